/*
 * Tests the two receipt paths. sendReceiptOverSocket parses a TCP or Bluetooth target from a JSON
 * config, connects through a StreamConnector and streams the copies in pieces. spoolReceipt checks
 * the queue name and writes the copies into one spooler document. FakeConnector and FakeSpooler
 * record every connect, call and step. Each test makes a call and compares what was recorded: the
 * byte sequence, the user-facing sentence a failure produces, and whether streams and sessions
 * were closed.
 */
#include <gtest/gtest.h>

#include "printer_fakes.h"
#include "printers/texts.h"
#include "printers/transport.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::errorOf;
using test::FakeConnector;
using test::FakeSpooler;

constexpr std::string_view kPrintingStopped = "Printing stopped. Check the printer before retrying.";
const Json kTcp = {{"transport", "tcp"}, {"host", "192.168.1.50"}};
const Json kBluetooth = {{"transport", "bluetooth"}, {"target", "00:11:22:33:44:55"}};

// Byte i is i*7 plus one for each whole 256-byte block, truncated to 8 bits. Consecutive blocks
// therefore differ (byte 0 is 0, byte 256 is 1), so a piece sent at the wrong offset shows up.
Bytes patternBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

// Colons may appear anywhere, doubled or at the ends, and are ignored. Exactly twelve hex digits
// of either case are needed, and the first pair becomes the top byte. Dashes, a leading space, a
// 0x prefix and too few or too many digits are refused.
TEST(BluetoothTarget, TwelveHexDigitsWithColonsAnywhereFirstPairMostSignificant) {
    const char* same[] = {"00:11:22:33:44:55", "001122334455", "0:0:1:1:2:2:3:3:4:4:5:5", ":001122334455:",
                          "00::11:22:33:44:55"};
    for (const char* target : same) EXPECT_EQ(parseBluetoothTarget(target), 0x001122334455ULL) << target;
    EXPECT_EQ(parseBluetoothTarget("aB:cD:eF:01:23:45"), 0xABCDEF012345ULL);
    EXPECT_EQ(parseBluetoothTarget("FF:FF:FF:FF:FF:FF"), 0xFFFFFFFFFFFFULL);
    const char* refused[] = {"00:11:22:33:44",    "00:11:22:33:44:5G", "00:11:22:33:44:55:66", "",
                             "00-11-22-33-44-55", " 00:11:22:33:44:55", "0x0011223344556",    "00:11:22:33:44:5"};
    for (const char* target : refused) EXPECT_EQ(parseBluetoothTarget(target), std::nullopt) << target;
}

// A connection test (isPrint false) with empty data still connects and reports "connected".
// Targets that fail to parse, or are missing, get the pairing sentence before the connector is
// called, so the count stays at one.
TEST(BluetoothTarget, RfcommConnectGetsTheParsedAddressAndBadTargetsNeverConnect) {
    FakeConnector connector;
    EXPECT_EQ(sendReceiptOverSocket(kBluetooth, {}, 1, false, connector), Json({{"status", "connected"}}));
    ASSERT_EQ(connector.rfcommConnects.size(), 1u);
    EXPECT_EQ(connector.rfcommConnects[0], 0x001122334455ULL);

    for (const char* target : {"00:11:22:33:44", "00:11:22:33:44:5G"}) {
        const Json config = {{"transport", "bluetooth"}, {"target", target}};
        EXPECT_EQ(errorOf([&] { sendReceiptOverSocket(config, {}, 1, true, connector); }),
                  "Select a paired Bluetooth printer.");
    }
    EXPECT_EQ(errorOf([&] { sendReceiptOverSocket({{"transport", "bluetooth"}}, {}, 1, true, connector); }),
              "Select a paired Bluetooth printer.");
    EXPECT_EQ(connector.rfcommConnects.size(), 1u);
}

TEST(TcpTarget, AddressAndPortReachTheConnector) {
    EXPECT_EQ(parseIPv4("192.168.1.50"), 0xC0A80132u);
    EXPECT_EQ(parseIPv4("0.0.0.0"), 0u);
    for (const char* text : {"192.168.1", "192.168.1.256", "192.168.01.5", "a.b.c.d", "1.2.3.4 "}) {
        EXPECT_EQ(parseIPv4(text), std::nullopt) << text;
    }

    FakeConnector connector;
    sendReceiptOverSocket(kTcp, {}, 1, false, connector);
    Json withPort = kTcp;
    withPort["port"] = 9101;
    sendReceiptOverSocket(withPort, {}, 1, false, connector);
    // With no "port" key the connection goes to port 9100; an explicit port is passed through.
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> expected = {{0xC0A80132u, 9100}, {0xC0A80132u, 9101}};
    EXPECT_EQ(connector.tcpConnects, expected);

    Json unparsable = kTcp;
    unparsable["host"] = "printer.local";
    // Host names are not resolved: they are refused like any address that does not parse, and no
    // connect is made.
    EXPECT_EQ(errorOf([&] { sendReceiptOverSocket(unparsable, {}, 1, true, connector); }), "Invalid printer address.");
    EXPECT_EQ(connector.tcpConnects.size(), 2u);
}

// Both transports share one send path: whatever the connector hands back
// gets the same pieces, copies and sentences.
class SendReceipt : public testing::TestWithParam<Json> {};

// 10,000 bytes split as 4096 + 4096 + 1808. Each copy is split on its own, so no piece straddles
// two copies. All three copies go over one stream, which is closed once.
TEST_P(SendReceipt, CopiesGoBackToBackInPiecesOfAtMost4096Bytes) {
    FakeConnector connector;
    const Bytes data = patternBytes(10'000);
    EXPECT_EQ(sendReceiptOverSocket(GetParam(), data, 3, true, connector), Json({{"status", "sent"}}));

    Bytes expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(connector.log->bytes, expected);
    std::vector<std::size_t> offered;
    for (const auto& call : connector.log->calls) offered.push_back(call.offered);
    const std::vector<std::size_t> pieces = {4096, 4096, 1808, 4096, 4096, 1808, 4096, 4096, 1808};
    EXPECT_EQ(offered, pieces);
    EXPECT_EQ(connector.log->streamsClosed, 1);
}

// kMaxReceiptBytes of data goes out in 256 sendSome calls over a stream that takes everything
// offered, with no byte lost.
TEST_P(SendReceipt, ALargestReceiptGoesOutWhole) {
    FakeConnector connector;
    const Bytes data = patternBytes(kMaxReceiptBytes);
    sendReceiptOverSocket(GetParam(), data, 1, true, connector);
    EXPECT_EQ(connector.log->bytes, data);
    EXPECT_EQ(connector.log->calls.size(), 256u);
}

// Empty data with isPrint set still reports "sent" without any sendSome call, and with isPrint
// false even 100 bytes are not sent. Each call opens and closes its own stream, hence two closes.
TEST_P(SendReceipt, EmptyDataAndConnectionTestsSendNothing) {
    FakeConnector connector;
    EXPECT_EQ(sendReceiptOverSocket(GetParam(), {}, 3, true, connector), Json({{"status", "sent"}}));
    const Bytes data = patternBytes(100);
    EXPECT_EQ(sendReceiptOverSocket(GetParam(), data, 1, false, connector), Json({{"status", "connected"}}));
    EXPECT_TRUE(connector.log->calls.empty());
    EXPECT_EQ(connector.log->streamsClosed, 2);
}

// maxPerCall 1000 turns the first 4096-byte piece into offers of 4096, 3096, 2096, 1096 and 96,
// all under the deadline set when that piece started. The 904-byte remainder gets a new deadline
// no earlier than the first. Both deadlines lie within kPrinterTimeout of the send's start and
// end.
TEST_P(SendReceipt, APieceKeepsOneDeadlineWhileTheRestGoesOut) {
    FakeConnector connector;
    connector.behaviour.maxPerCall = 1000;  // a printer that reads slowly but keeps reading
    const auto before = std::chrono::steady_clock::now();
    sendReceiptOverSocket(GetParam(), patternBytes(5000), 1, true, connector);
    const auto after = std::chrono::steady_clock::now();

    const auto& calls = connector.log->calls;
    ASSERT_EQ(calls.size(), 6u);  // 4096 in five calls, then 904 in one
    const std::size_t offered[] = {4096, 3096, 2096, 1096, 96, 904};
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].offered, offered[i]) << i;
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(calls[i].deadline, calls[0].deadline) << i;
    EXPECT_GE(calls[0].deadline, before + kPrinterTimeout);
    EXPECT_LE(calls[0].deadline, after + kPrinterTimeout);
    EXPECT_GE(calls[5].deadline, calls[0].deadline);  // the next piece gets a deadline of its own
    EXPECT_LE(calls[5].deadline, after + kPrinterTimeout);
}

// Three copies of 5000 bytes make 15,000, so every stopAfter tried stops the send, including
// 12,000, which falls in the third copy. The log holds exactly stopAfter bytes because the stream
// takes up to that total and then returns 0, which becomes kPrintingStopped. The stream is still
// closed once.
TEST_P(SendReceipt, AStreamThatStopsFailsWithTheSentenceAndCloses) {
    for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{4096}, std::size_t{5000}, std::size_t{12'000}}) {
        FakeConnector connector;
        connector.behaviour.stopAfter = stopAfter;
        connector.behaviour.maxPerCall = 3000;
        EXPECT_EQ(errorOf([&] { sendReceiptOverSocket(GetParam(), patternBytes(5000), 3, true, connector); }),
                  kPrintingStopped)
            << stopAfter;
        EXPECT_EQ(connector.log->bytes.size(), stopAfter);
        EXPECT_EQ(connector.log->streamsClosed, 1);
    }
}

// The connector's exception text reaches the caller as it is, and no sendSome call follows.
TEST_P(SendReceipt, ConnectionFailuresPassThroughUnchanged) {
    FakeConnector connector;
    connector.connectFailure = "Printer did not connect within 8 seconds.";
    EXPECT_EQ(errorOf([&] { sendReceiptOverSocket(GetParam(), patternBytes(10), 1, true, connector); }),
              connector.connectFailure);
    EXPECT_TRUE(connector.log->calls.empty());
}

// Names each instance after the config's transport value, giving tcp and bluetooth.
INSTANTIATE_TEST_SUITE_P(Transports, SendReceipt, testing::Values(kTcp, kBluetooth),
                         [](const auto& transport) { return transport.param["transport"].template get<std::string>(); });

class SpoolReceipt : public testing::Test {
protected:
    // The installed queue names that the name checks compare against.
    SpoolReceipt() { spooler.installed = {"Receipts", "Office CANON Lbp", "Front"}; }

    // Builds a windows-raw config for the named queue and spools through the fixture's
    // FakeSpooler.
    Json spool(std::string_view target, ByteView data, int copies, bool isPrint) {
        return spoolReceipt({{"transport", "windows-raw"}, {"target", target}}, data, copies, isPrint, spooler);
    }
    // Spools the 7-byte text "receipt" as two copies and returns the error sentence, so successful
    // writes log "write 7" twice.
    std::string spoolError(std::string_view target, bool isPrint = true) {
        const Bytes data = test::toBytes("receipt");
        return errorOf([&] { spool(target, data, 2, isPrint); });
    }

    FakeSpooler spooler;
};

// The 10-byte receipt is written once per copy inside a single document named "Billing thermal
// receipt", and the spooler's default jobNumber of 41 comes back as spoolerJob.
TEST_F(SpoolReceipt, CopiesAreWrittenIntoOneNamedRawDocument) {
    const Bytes data = test::toBytes("\x1b@Hello\n\x1dV");
    EXPECT_EQ(spool("Receipts", data, 3, true), Json({{"status", "queued"}, {"spoolerJob", 41}}));
    const std::vector<std::string> steps = {
        "open Receipts", "start Billing thermal receipt", "write 10", "write 10", "write 10", "end", "close"};
    EXPECT_EQ(spooler.steps, steps);
    Bytes expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(spooler.written, expected);
}

// A connection test opens and closes the queue without starting a document.
TEST_F(SpoolReceipt, ConnectionTestOpensAndClosesWithoutAJob) {
    EXPECT_EQ(spool("Front", {}, 1, false), Json({{"status", "connected"}}));
    const std::vector<std::string> steps = {"open Front", "close"};
    EXPECT_EQ(spooler.steps, steps);
}

TEST_F(SpoolReceipt, RefusalsBeforeAnyJobExists) {
    const PrinterTexts& texts = printerTexts();
    // Name checks happen before open. A wrong-case name, an empty name and the installed "Office
    // CANON Lbp" are refused without any spooler step, the last one with the Canon sentence for
    // prints and tests alike.
    EXPECT_EQ(spoolError("receipts"), texts.selectInstalled);  // names are exact
    EXPECT_EQ(spoolError(""), texts.selectInstalled);
    EXPECT_EQ(spoolError("Office CANON Lbp"), "Canon printers require System print and their Canon driver.");
    EXPECT_EQ(spoolError("Office CANON Lbp", false), "Canon printers require System print and their Canon driver.");
    EXPECT_TRUE(spooler.steps.empty());

    // A failing installed-name listing surfaces as listUnavailable.
    spooler.listFailure = std::string(texts.listUnavailable);
    EXPECT_EQ(spoolError("Receipts"), texts.listUnavailable);
    spooler.listFailure.clear();

    spooler.openFails = true;
    EXPECT_EQ(spoolError("Receipts"), texts.cannotOpen);
    EXPECT_EQ(spoolError("Receipts", false), texts.cannotOpen);
    spooler.openFails = false;

    spooler.steps.clear();
    // Job number 0 means the queue refused the document: the session closes with no write and no
    // abort.
    spooler.jobNumber = 0;
    EXPECT_EQ(spoolError("Receipts"), texts.spoolerRejected);
    const std::vector<std::string> steps = {"open Receipts", "start Billing thermal receipt", "close"};
    EXPECT_EQ(spooler.steps, steps);
}

// A job that was started but not finished is cancelled, never left held.
TEST_F(SpoolReceipt, AStartedJobThatFailsIsAborted) {
    // writesBeforeFailure 1 lets the first copy's write succeed and fails the second. The started
    // job is then aborted before the session closes.
    spooler.writesBeforeFailure = 1;
    EXPECT_EQ(spoolError("Receipts"), "Spooling stopped. Check the printer before retrying.");
    std::vector<std::string> steps = {"open Receipts", "start Billing thermal receipt", "write 7", "write 7", "abort",
                                      "close"};
    EXPECT_EQ(spooler.steps, steps);

    spooler.steps.clear();
    spooler.writesBeforeFailure = INT32_MAX;
    // A failed endDocument also aborts the job, even though every write succeeded.
    spooler.endFails = true;
    EXPECT_EQ(spoolError("Receipts"), "The print queue could not confirm the job. Check the printer before retrying.");
    steps = {"open Receipts", "start Billing thermal receipt", "write 7", "write 7", "end", "abort", "close"};
    EXPECT_EQ(spooler.steps, steps);
}

}  // namespace
}  // namespace billing
