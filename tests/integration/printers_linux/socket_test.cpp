// TCP and RFCOMM bodies against real sockets: every way a printer fails,
// in a network namespace of the test's own whose small socket buffers make a
// printer that stops reading felt at once.
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>

#include "printers/bluetooth_bluez.h"
#include "printers/jobs.h"
#include "printers/socket_posix.h"
#include "private_network.h"
#include "support/test_support.h"
#include "tcp_peer.h"

namespace billing::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Mode = TcpPeer::Mode;

// The exact text every failed print case below must end with.
constexpr std::string_view kPrintingStopped = "Printing stopped. Check the printer before retrying.";

// Empty once the namespace was entered; the starting text makes every network test skip if the
// environment never ran.
std::string noNetworkReason = "not set up";

// A gtest environment runs SetUp once before any test, so the namespace is entered before the
// std::async threads that later inherit it.
class PrivateNetwork : public ::testing::Environment {
public:
    void SetUp() override {
        noNetworkReason = enterPrivateNetwork();
        // A send to a closed connection must not end the process: the
        // default action is kept so that a stray SIGPIPE fails the test.
        ::signal(SIGPIPE, SIG_DFL);
    }
};
// Registering at static initialisation puts the environment in place before RUN_ALL_TESTS; gtest
// takes ownership of it.
const auto* const privateNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// Skips the current test, with the reason, when the namespace could not be entered.
#define REQUIRE_PRIVATE_NETWORK() \
    if (!noNetworkReason.empty()) GTEST_SKIP() << "needs a network namespace: " << noNetworkReason

// Gives each byte a position-dependent value, so lost, duplicated or reordered bytes fail the
// comparison: i=1 gives 131, i=2 gives 262, which truncates to 6, and i=256 gives 33537, which
// truncates to 1.
Bytes receiptBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    return bytes;
}

// Loopback by default, which is the only address reachable in the namespace.
Json tcpPrinter(std::uint16_t port, const char* host = "127.0.0.1") {
    return {{"transport", "tcp"}, {"host", host}, {"port", port}};
}

struct Outcome {
    std::string error;  // "" when it succeeded
    Json result;
    double seconds = 0;
};

// Runs one send with a new connector and turns any std::exception into its text; the time is
// measured either way, so slow failures can be bounded too.
Outcome attempt(const Json& config, const Bytes& data, int copies, bool isPrint) {
    PosixConnector connector;
    Outcome outcome;
    const auto started = Clock::now();
    try {
        outcome.result = sendReceiptOverSocket(config, data, copies, isPrint, connector);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return outcome;
}

// Counts the entries in /proc/self/fd; ".", ".." and the directory's own descriptor add the same
// amount each time, which cancels out in a before/after comparison.
std::size_t openDescriptors() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dir != nullptr && ::readdir(dir) != nullptr) ++count;
    if (dir != nullptr) ::closedir(dir);
    return count;
}

TEST(TcpConnect, EachFailureHasItsOwnSentenceAndTime) {
    REQUIRE_PRIVATE_NETWORK();
    TcpPeer silent(Mode::neverAccept);
    TcpPeer listening(Mode::record);
    // The peer is destroyed on return, so its port is left with nothing listening and a connect to
    // it is refused.
    const std::uint16_t refusedPort = [] {
        TcpPeer gone(Mode::record);  // a port that nothing listens on any more
        return gone.port();
    }();
    struct Case {
        const char* name;
        Json config;
        std::string error;
        // The window in seconds that the outcome's time must fall in; "never answers" must take
        // between 7.95 and 9 seconds.
        double fastest, slowest;
    } cases[] = {
        {"refused", tcpPrinter(refusedPort), std::string(kConnectRefused), 0, 1},
        // This namespace has no route beyond loopback: the kernel says so at once.
        {"no route", tcpPrinter(9100, "10.77.9.9"), std::string(kConnectFailed), 0, 1},
        {"never answers", tcpPrinter(silent.port()), std::string(kConnectTimedOut), 7.95, 9},
        {"answers", tcpPrinter(listening.port()), "", 0, 1},
    };
    // All cases run at once, so the slow timeout does not add to the others; c is captured by
    // reference, which is safe because cases outlives every get() below.
    std::vector<std::future<Outcome>> running;
    for (const auto& c : cases)
        running.push_back(std::async(std::launch::async, [&c] { return attempt(c.config, {}, 1, false); }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const Outcome outcome = running[i].get();
        ::testing::Test::RecordProperty(c.name, std::to_string(outcome.seconds));
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_GE(outcome.seconds, c.fastest);
        EXPECT_LE(outcome.seconds, c.slowest);
        if (c.error.empty()) {
            EXPECT_EQ(outcome.result, (Json{{"status", "connected"}}));
        }
    }
    // Only "answers" connects to listening, so exactly one connection must arrive within 2
    // seconds, and it must be empty.
    const auto connections = listening.connections(1, 2s);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].empty()) << "a connection test sends nothing";
}

TEST(TcpSend, EachPrinterFaultEndsWithinItsTime) {
    REQUIRE_PRIVATE_NETWORK();
    const Bytes large = receiptBytes(1'048'576);
    // An odd size: 100003 is 24 pieces of 4,096 bytes plus 1,699, so the last piece is partial.
    const Bytes medium = receiptBytes(100'003);
    // A reader of 30 KB/s takes 12 s for this, yet every 4,096-byte piece
    // moves within the printer timeout: it must succeed.
    const Bytes slowReceipt = receiptBytes(360'000);
    // Each case has its own peer, and all of them stay open until the end of the test so their
    // ports remain valid while the sends run.
    TcpPeer reset(Mode::resetAfter, 1000), closeEarly(Mode::closeAfter, 1000), acceptClose(Mode::acceptThenClose),
        finReset(Mode::finThenReset, 1000), stall(Mode::stall), slow(Mode::slow, 30'000), copies(Mode::record),
        empty(Mode::record);
    // Four abrupt faults must fail within 2 seconds and a stalled reader between 7.95 and 9; the
    // slow reader must succeed in 8.5 to 30 seconds.
    struct Case {
        const char* name;
        TcpPeer& peer;
        const Bytes& data;
        int copies;
        std::string error;
        double fastest, slowest;
    } cases[] = {
        {"reset mid-receipt", reset, large, 1, std::string(kPrintingStopped), 0, 2},
        {"closed with data unread", closeEarly, large, 1, std::string(kPrintingStopped), 0, 2},
        {"closed on accept", acceptClose, large, 1, std::string(kPrintingStopped), 0, 2},
        {"end then reset", finReset, large, 1, std::string(kPrintingStopped), 0, 2},
        {"stops reading", stall, large, 1, std::string(kPrintingStopped), 7.95, 9},
        {"slow reader", slow, slowReceipt, 1, "", 8.5, 30},
        {"three copies", copies, medium, 3, "", 0, 5},
        {"no data", empty, Bytes(), 2, "", 0, 1},
    };
    // Run in parallel for the same reason as the connect cases; cases outlives every future.
    std::vector<std::future<Outcome>> running;
    for (const auto& c : cases)
        running.push_back(std::async(std::launch::async, [&c] {
            return attempt(tcpPrinter(c.peer.port()), c.data, c.copies, true);
        }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const Outcome outcome = running[i].get();
        ::testing::Test::RecordProperty(c.name, std::to_string(outcome.seconds));
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_GE(outcome.seconds, c.fastest);
        EXPECT_LE(outcome.seconds, c.slowest);
        // Failures are judged only by their message and time; successes also by the bytes the peer
        // received.
        if (!c.error.empty()) continue;
        EXPECT_EQ(outcome.result, (Json{{"status", "sent"}}));
        // Waits up to 20 seconds, enough for the 12-second slow reader to finish delivering.
        const auto arrived = c.peer.connections(1, 20s);
        ASSERT_EQ(arrived.size(), 1u) << "copies share one connection";
        Bytes expected;
        // The data repeated once for each copy: 3 × 100003 gives 300009 bytes, and empty data with
        // 2 copies gives 0 bytes over a single connection.
        for (int copy = 0; copy < c.copies; ++copy) expected.insert(expected.end(), c.data.begin(), c.data.end());
        // A plain == keeps gtest from printing up to a megabyte of bytes; only the size that
        // arrived is shown.
        EXPECT_TRUE(arrived[0] == expected) << arrived[0].size() << " bytes arrived";
    }
}

// Runs only where RFCOMM sockets cannot be created: the connector, a direct print and a worker
// print must each fail with kConnectFailed, within 1 second, and without any descriptor left open.
TEST(Rfcomm, WithoutBluetoothInTheKernelFailsAtOnceAndLeaksNothing) {
    const int probe = ::socket(AF_BLUETOOTH, SOCK_STREAM, BTPROTO_RFCOMM);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "this kernel has Bluetooth; the failure path cannot be reached";
    }
    // Counted after the probe, which opened nothing, so any later difference comes from the code
    // under test.
    const std::size_t before = openDescriptors();
    PosixConnector connector;
    const auto started = Clock::now();
    EXPECT_EQ(errorOf([&] { connector.connectRfcomm(0x001122334455); }), kConnectFailed);
    const Outcome print = attempt({{"transport", "bluetooth"}, {"target", "00:11:22:33:44:55"}}, receiptBytes(10), 1, true);
    EXPECT_EQ(print.error, kConnectFailed);
    // Through a worker: one event, with the sentence behind the print prefix.
    Outbox outbox([] {});
    // The worker reports through outbox instead of throwing, so its single event is checked below.
    runPrinterWorker(Json{{"op", "printer"}, {"printerId", 5}, {"action", "print"}, {"job", "rfcomm-without-kernel"},
                          {"config", {{"transport", "bluetooth"}, {"target", "00:11:22:33:44:55"}}}, {"data", "AAAA"}},
                     outbox, systemPrinterPlatform());
    std::vector<Json> events;
    // Each drained text is parsed as JSON, so the comparison ignores formatting.
    outbox.drain([&](std::string&& text) { events.push_back(Json::parse(text)); });
    ASSERT_EQ(events.size(), 1u);
    // The error is kPrintUnconfirmedPrefix followed by kConnectFailed, with nothing in between.
    EXPECT_EQ(events[0], (Json{{"event", "printer-result"}, {"ok", false}, {"printerId", 5},
                               {"error", std::string(kPrintUnconfirmedPrefix) + std::string(kConnectFailed)}}));
    // One bound for all three attempts together.
    EXPECT_LT(Clock::now() - started, 1s);
    EXPECT_EQ(openDescriptors(), before);
}

// Compares kernelBluetoothAddress with the bdaddr_t that str2ba fills from the text form, which
// stores the last pair of the text first.
TEST(Rfcomm, DeviceAddressReachesTheKernelLastPairFirst) {
    const struct {
        std::uint64_t address;
        const char* text;
    } cases[] = {
        {0x001122334455, "00:11:22:33:44:55"},
        {0xA1B2C3D4E5F6, "A1:B2:C3:D4:E5:F6"},
        {0x000000000001, "00:00:00:00:00:01"},
    };
    for (const auto& c : cases) {
        bdaddr_t expected{};
        // str2ba returns 0 when the text parses.
        ASSERT_EQ(str2ba(c.text, &expected), 0);
        const auto bytes = kernelBluetoothAddress(c.address);
        EXPECT_EQ(std::memcmp(bytes.data(), expected.b, bytes.size()), 0) << c.text;
    }
    // E.g. 0x001122334455 puts 0x55, its last pair, in byte 0.
    EXPECT_EQ(kernelBluetoothAddress(0x001122334455)[0], 0x55);
}

}  // namespace
}  // namespace billing::test
