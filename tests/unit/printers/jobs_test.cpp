/*
 * Tests PrinterJobs as the page reaches it through the Dispatcher. Requests enter via
 * handleWebMessage; answers given on the UI thread land in FakeHost::posted, while background
 * workers' answers are drained from the host's worker outbox. One FakeHost and one FakePlatform
 * are shared by the dispatcher, the jobs object and the workers. The platform's printers, spool,
 * connect and settings fields script what the system does and record what was sent or opened.
 * Cases cover job-id rules, once-only attempts with oldest-first forgetting, per-action threading,
 * transports, failure prefixes, the receipt size cap, sixty concurrent workers, and
 * runPrinterWorker called directly.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/dispatcher.h"
#include "content/assets.h"
#include "printer_fakes.h"
#include "printers/jobs.h"
#include "printers/texts.h"
#include "support/fake_host.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::FakeHost;
using test::FakePlatform;

// Prefixed to worker failures of print actions only. Connect and scan failures arrive bare, as do
// print refusals given on the UI thread.
constexpr std::string_view kPrefix = "Print status is unconfirmed. Check the printer before retrying. ";
// The answer when a job id is already in the attempted set, whatever happened to the earlier
// attempt.
constexpr std::string_view kAlreadyAttempted =
    "This job was already attempted. Check the printer before making another copy.";

// Workers may still be returning from the outbox when a test ends, so what
// they reach lives for the whole process, as the desktop's own does.
template <class T>
T& keptForProcess() {
    // The vector is never deleted, so every object made here stays alive until the process exits,
    // even after its fixture is destroyed. Each call makes a fresh object.
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    auto object = std::make_shared<T>();
    kept->push_back(object);
    return *object;
}

std::string jobId(int n) {
    const std::string number = std::to_string(n);
    // Pads to ten digits: jobId(7) is "receipt-0000000007", 18 characters, inside the 16–80 length
    // that job ids must have.
    return "receipt-" + std::string(10 - number.size(), '0') + number;
}

class PrinterJobsTest : public testing::Test {
protected:
    // "Receipts" is the default system printer. spool.installed lists both names so raw spooling
    // to either works, and the handler routes every printer op to jobs.
    PrinterJobsTest() {
        platform.printers = {{"Receipts", true}, {"Office", false}};
        platform.spool.installed = {"Receipts", "Office"};
        dispatcher.setPrinterHandler([this](const Json& request, Host& h) { jobs.handlePrinterRequest(request, h); });
    }

    // One printer request as the page sends it; the UI thread's events.
    std::vector<Json> send(Json request) {
        // Forces the op that routes to the printer handler. posted is cleared first so the result
        // holds only this request's UI-thread answers.
        request["op"] = "printer";
        host.posted.clear();
        dispatcher.handleWebMessage(startUrl(), true, wireForm(request));
        std::vector<Json> events;
        for (const auto& text : host.posted) events.push_back(Json::parse(text));
        return events;
    }

    // The workers' events: waits (bounded) for `count`, then a little more
    // so that an extra event would be seen too.
    std::vector<Json> workerEvents(std::size_t count) {
        // Polls every 2 ms until `count` events arrive or 60 s pass, then waits 20 ms and drains
        // once more. That extra drain lets a test assert an exact count; with count 0 only the 20
        // ms wait runs.
        std::vector<Json> events;
        // Generous: sixty threads under Wine on a loaded machine can take long to
        // be scheduled, and a missing answer is what this waits to prove.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
            for (const auto& text : host.takeFromWorkers()) events.push_back(Json::parse(text));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const auto& text : host.takeFromWorkers()) events.push_back(Json::parse(text));
        return events;
    }

    // Requires no UI-thread answer and exactly one worker answer. Returns null Json when none
    // came, so the caller's comparison fails instead of indexing an empty vector.
    Json workerEvent(Json request) {
        EXPECT_TRUE(send(std::move(request)).empty());
        const auto events = workerEvents(1);
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? Json() : events[0];
    }

    // Always printerId 3 and a fixed private host with no port, so the default port applies.
    Json tcpPrint(std::string job, std::string_view data) {
        return {{"printerId", 3}, {"action", "print"}, {"job", std::move(job)}, {"data", data},
                {"config", {{"transport", "tcp"}, {"host", "192.168.1.50"}}}};
    }

    static Json failed(std::uint64_t printerId, std::string_view error) {
        return {{"event", "printer-result"}, {"printerId", printerId}, {"ok", false}, {"error", error}};
    }
    static Json succeeded(std::uint64_t printerId, Json result) {
        return {{"event", "printer-result"}, {"printerId", printerId}, {"ok", true}, {"result", std::move(result)}};
    }

    // Both come from keptForProcess so workers still running after the test reach live objects.
    // They are declared before jobs and dispatcher, which are built from them in declaration
    // order.
    FakeHost& host = keptForProcess<FakeHost>();
    FakePlatform& platform = keptForProcess<FakePlatform>();
    std::vector<Json> handedToDocuments;
    bool documentBusy = false;
    // System-transport prints are handed to the first callback, recorded in handedToDocuments. The
    // second callback reports documentBusy, which turns the jobs action's status from "idle" to
    // "preparing".
    PrinterJobs jobs{platform, {[this](const Json& request, Host&) { handedToDocuments.push_back(request); },
                                [this] { return documentBusy; }}};
    Dispatcher dispatcher{host};
};

// Ids must be 16 to 80 characters drawn from the 63-character alphabet; repeats are allowed, as
// alphabet + "0" shows. '_', '.', space, non-ASCII and an embedded NUL are refused.
TEST(PrintJobIds, LengthAndAlphabet) {
    const std::string alphabet(kPrintJobIdAlphabet);
    EXPECT_EQ(alphabet.size(), 63u);
    const std::pair<std::string, bool> cases[] = {
        {std::string(15, 'a'), false}, {std::string(16, 'a'), true},  {std::string(80, 'Z'), true},
        {std::string(81, 'Z'), false}, {alphabet, true},               {alphabet + "0", true},
        {"abcdefghijklmno_", false},   {"abcdefghijklmno.", false},    {"abcdefghijklmno ", false},
        {"abcdefghijklmnoé", false},   {"", false},                    {std::string("abcdefghijklmno\0", 16), false},
    };
    for (const auto& [job, valid] : cases) EXPECT_EQ(isValidPrintJobId(job), valid) << job;
}

TEST_F(PrinterJobsTest, AnswersOnTheUiThread) {
    const PrinterTexts& texts = printerTexts();
    // info, jobs and settings are answered synchronously through posted; none of them reaches a
    // worker.
    EXPECT_EQ(send({{"printerId", 4}, {"action", "info"}}),
              std::vector<Json>{succeeded(4, {{"platform", texts.platform}, {"system", true}, {"bluetooth", true},
                                               {"tcp", true}, {"usb", false}})});
    EXPECT_EQ(send({{"printerId", 4}, {"action", "jobs"}}),
              std::vector<Json>{succeeded(4, {{"status", "idle"}, {"note", texts.jobsNote}})});
    documentBusy = true;
    EXPECT_EQ(send({{"printerId", 4}, {"action", "jobs"}}),
              std::vector<Json>{succeeded(4, {{"status", "preparing"}, {"note", texts.jobsNote}})});

    const std::pair<const char*, SettingsPage> pages[] = {
        {"printing", SettingsPage::printing}, {"bluetooth", SettingsPage::bluetooth}, {"wifi", SettingsPage::wifi}};
    // Each kind maps to exactly one settings page, and the platform records which page was opened.
    for (const auto& [kind, page] : pages) {
        platform.settingsOpened.clear();
        EXPECT_EQ(send({{"printerId", 5}, {"action", "settings"}, {"kind", kind}}),
                  std::vector<Json>{succeeded(5, {{"status", "opened"}})});
        EXPECT_EQ(platform.settingsOpened, std::vector<SettingsPage>{page});
    }
    platform.settingsOpened.clear();
    // Kinds are case-sensitive and never partial; unknown or missing kinds open nothing.
    for (const char* kind : {"Printing", "", "network"}) {
        EXPECT_EQ(send({{"printerId", 5}, {"action", "settings"}, {"kind", kind}}),
                  std::vector<Json>{failed(5, "Unknown printer settings page.")});
    }
    EXPECT_EQ(send({{"printerId", 5}, {"action", "settings"}}),
              std::vector<Json>{failed(5, "Unknown printer settings page.")});
    EXPECT_TRUE(platform.settingsOpened.empty());

    // Unknown actions, including case variants and a trailing space, fail before the job id is
    // recorded.
    for (const char* action : {"cancel", "", "Print", "scan "}) {
        EXPECT_EQ(send({{"printerId", 6}, {"action", action}, {"job", jobId(1)}}),
                  std::vector<Json>{failed(6, "Unknown printer action.")});
    }
    EXPECT_TRUE(jobs.attemptedPrintJobs().empty());
    EXPECT_TRUE(workerEvents(0).empty());
}

// With no printerId, a successful answer is dropped entirely, while a failure becomes a host
// dialog instead of an event.
TEST_F(PrinterJobsTest, WithoutAPrinterIdOnlyFailuresAreShown) {
    EXPECT_TRUE(send({{"action", "info"}}).empty());
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_TRUE(send({{"action", "cancel"}}).empty());
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].second, "Unknown printer action.");
}

TEST_F(PrinterJobsTest, ConnectToASystemPrinterOpensPrinterSettings) {
    const PrinterTexts& texts = printerTexts();
    // A system connect opens the printing settings page whether the target is an installed name or
    // empty. A case-different name fails with selectInstalled, and a list failure is reported as
    // is.
    for (const char* target : {"Receipts", ""}) {
        platform.settingsOpened.clear();
        EXPECT_EQ(send({{"printerId", 2}, {"action", "connect"}, {"config", {{"transport", "system"}, {"target", target}}}}),
                  std::vector<Json>{succeeded(2, {{"status", "opened"}})});
        EXPECT_EQ(platform.settingsOpened, std::vector<SettingsPage>{SettingsPage::printing});
    }
    platform.settingsOpened.clear();
    EXPECT_EQ(send({{"printerId", 2}, {"action", "connect"}, {"config", {{"transport", "system"}, {"target", "receipts"}}}}),
              std::vector<Json>{failed(2, texts.selectInstalled)});
    platform.listFailure = std::string(texts.listUnavailable);
    EXPECT_EQ(send({{"printerId", 2}, {"action", "connect"}, {"config", {{"transport", "system"}, {"target", "Office"}}}}),
              std::vector<Json>{failed(2, texts.listUnavailable)});
    // A missing config surfaces the JSON library's out_of_range text, not a rule sentence.
    EXPECT_EQ(send({{"printerId", 2}, {"action", "connect"}}),
              std::vector<Json>{failed(2, "[json.exception.out_of_range.403] key 'config' not found")});
    EXPECT_TRUE(platform.settingsOpened.empty());
    EXPECT_TRUE(jobs.attemptedPrintJobs().empty());
    EXPECT_TRUE(workerEvents(0).empty());
}

TEST_F(PrinterJobsTest, BadJobIdsAreRefusedBeforeAnythingElse) {
    for (const std::string& job : {std::string(15, 'a'), std::string(81, 'a'), std::string("abcdefghijklmnop_"),
                                   std::string("abcdefghij.klmnop"), std::string()}) {
        EXPECT_EQ(send({{"printerId", 1}, {"action", "print"}, {"job", job}}),
                  std::vector<Json>{failed(1, "Invalid print job.")});
    }
    EXPECT_EQ(send({{"printerId", 1}, {"action", "print"}, {"job", 12345}}),
              std::vector<Json>{failed(1, "[json.exception.type_error.302] type must be string, but is number")});
    EXPECT_TRUE(jobs.attemptedPrintJobs().empty());
}

// The job id is recorded as soon as it passes the id check, so a UI-thread refusal, a worker
// failure and a hand-off to document printing all block reuse.
TEST_F(PrinterJobsTest, AJobIsAttemptedOnceWhateverBecameOfIt) {
    // No config: refused on the UI thread, but the job is spent.
    EXPECT_EQ(send({{"printerId", 1}, {"action", "print"}, {"job", jobId(1)}}),
              std::vector<Json>{failed(1, "[json.exception.out_of_range.403] key 'config' not found")});
    EXPECT_EQ(send(tcpPrint(jobId(1), "QUJD")), std::vector<Json>{failed(3, kAlreadyAttempted)});

    // Failed on the worker: spent as well.
    platform.connect.connectFailure = "Printer connection was refused.";
    EXPECT_EQ(workerEvent(tcpPrint(jobId(2), "QUJD")), failed(3, std::string(kPrefix) + "Printer connection was refused."));
    platform.connect.connectFailure.clear();
    EXPECT_EQ(send(tcpPrint(jobId(2), "QUJD")), std::vector<Json>{failed(3, kAlreadyAttempted)});

    // Handed to document printing: spent before it sees the request.
    Json system = {{"printerId", 8}, {"action", "print"}, {"job", jobId(3)}, {"config", {{"transport", "system"}}}};
    EXPECT_TRUE(send(system).empty());
    ASSERT_EQ(handedToDocuments.size(), 1u);
    EXPECT_EQ(handedToDocuments[0]["job"], jobId(3));
    EXPECT_EQ(send(system), std::vector<Json>{failed(8, kAlreadyAttempted)});
    EXPECT_EQ(handedToDocuments.size(), 1u);

    // None of these attempts delivered bytes, and no worker answer is left over.
    EXPECT_TRUE(platform.connect.log->bytes.empty());
    EXPECT_TRUE(workerEvents(0).empty());
}

TEST_F(PrinterJobsTest, TheOldestOfMoreThanAHundredJobsIsForgotten) {
    // Recorded out of byte order, as random ids are: the oldest goes, not the smallest.
    std::vector<std::string> ids;
    // Since 37 and 101 are coprime, i*37+50 mod 101 visits 0..100 once each. The first id is
    // "job-1050-abcdefghij", while the smallest is "job-1000-abcdefghij".
    for (int i = 0; i < 101; ++i) ids.push_back("job-" + std::to_string(1000 + (i * 37 + 50) % 101) + "-abcdefghij");
    const std::string oldest = ids.front();
    const std::string smallest = *std::min_element(ids.begin(), ids.end());
    ASSERT_NE(oldest, smallest);
    for (const auto& id : ids) {
        EXPECT_TRUE(send({{"printerId", 1}, {"action", "print"}, {"job", id}}).size() == 1);  // no config
    }
    // At 100 entries the 101st insertion evicts the first one inserted.
    EXPECT_EQ(jobs.attemptedPrintJobs().size(), 100u);
    EXPECT_FALSE(jobs.attemptedPrintJobs().contains(oldest));
    for (const auto& id : ids) {
        if (id == oldest) continue;
        EXPECT_EQ(send({{"printerId", 1}, {"action", "print"}, {"job", id}}),
                  std::vector<Json>{failed(1, kAlreadyAttempted)});
    }
    // Accepted again; the set is full, so the next oldest goes.
    EXPECT_EQ(send({{"printerId", 1}, {"action", "print"}, {"job", oldest}}),
              std::vector<Json>{failed(1, "[json.exception.out_of_range.403] key 'config' not found")});
    EXPECT_TRUE(jobs.attemptedPrintJobs().contains(oldest));
    EXPECT_FALSE(jobs.attemptedPrintJobs().contains(ids[1]));
    EXPECT_EQ(jobs.attemptedPrintJobs().size(), 100u);
    EXPECT_EQ(send({{"printerId", 1}, {"action", "print"}, {"job", oldest}}),
              std::vector<Json>{failed(1, kAlreadyAttempted)});

    // A new job smaller than every recorded one is refused the second time too.
    const std::string newSmallestInByteOrder = "----0000-abcdefghij";
    EXPECT_EQ(send(tcpPrint(newSmallestInByteOrder, "QUJD")).size(), 0u);
    EXPECT_EQ(workerEvents(1).size(), 1u);
    EXPECT_EQ(send(tcpPrint(newSmallestInByteOrder, "QUJD")), std::vector<Json>{failed(3, kAlreadyAttempted)});
    // Only the accepted attempt sent bytes; "QUJD" decodes to "ABC".
    EXPECT_EQ(platform.connect.log->bytes, test::toBytes("ABC"));
}

TEST_F(PrinterJobsTest, ScanListsByTheTopLevelTransport) {
    platform.devices = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "TM", true}};
    // Only a top-level "transport": "bluetooth" selects the Bluetooth list. A transport inside
    // config is ignored and yields the system list.
    const Json bluetooth = workerEvent({{"printerId", 9}, {"action", "scan"}, {"transport", "bluetooth"}});
    EXPECT_EQ(bluetooth, succeeded(9, buildBluetoothList(platform.devices)));

    const Json system = workerEvent({{"printerId", 9}, {"action", "scan"}, {"config", {{"transport", "bluetooth"}}}});
    EXPECT_EQ(system, succeeded(9, buildSystemPrinterList(platform.printers)));

    // Scan failures carry no prefix because scan is not a print.
    platform.listFailure = std::string(printerTexts().listUnavailable);
    EXPECT_EQ(workerEvent({{"printerId", 9}, {"action", "scan"}}), failed(9, printerTexts().listUnavailable));
}

TEST_F(PrinterJobsTest, WorkersConnectAndPrintThroughTheConfiguredTransport) {
    const Json tcp = {{"transport", "tcp"}, {"host", "10.0.0.7"}, {"port", 9101}};
    EXPECT_EQ(workerEvent({{"printerId", 1}, {"action", "connect"}, {"config", tcp}}),
              succeeded(1, {{"status", "connected"}}));
    Json print = {{"printerId", 1}, {"action", "print"}, {"job", jobId(1)}, {"data", "SGVsbG8="}, {"config", tcp}};
    // Two copies send "Hello" twice, and the fake records two TCP connects, one per copy.
    print["config"]["copies"] = 2;
    EXPECT_EQ(workerEvent(print), succeeded(1, {{"status", "sent"}}));
    EXPECT_EQ(platform.connect.log->bytes, test::toBytes("HelloHello"));
    EXPECT_EQ(platform.connect.tcpConnects.size(), 2u);

    // Raw spooling writes the bytes once; the fake spooler's job number 41 is echoed back.
    const Json raw = {{"transport", "windows-raw"}, {"target", "Receipts"}};
    EXPECT_EQ(workerEvent({{"printerId", 2}, {"action", "connect"}, {"config", raw}}),
              succeeded(2, {{"status", "connected"}}));
    EXPECT_EQ(workerEvent({{"printerId", 2}, {"action", "print"}, {"job", jobId(2)}, {"data", "SGVsbG8="}, {"config", raw}}),
              succeeded(2, {{"status", "queued"}, {"spoolerJob", 41}}));
    EXPECT_EQ(platform.spool.written, test::toBytes("Hello"));

    const Json bluetooth = {{"transport", "bluetooth"}, {"target", "00:11:22:33:44:55"}};
    // With no printerId, the worker still answers, under printerId 0. The target address parses
    // into the 48-bit integer 0x001122334455. Empty data sends nothing, so the log keeps the ten
    // bytes from the two copies above.
    EXPECT_EQ(workerEvent({{"action", "print"}, {"job", jobId(3)}, {"data", ""}, {"config", bluetooth}}),
              succeeded(0, {{"status", "sent"}}));
    EXPECT_EQ(platform.connect.rfcommConnects, std::vector<std::uint64_t>{0x001122334455ULL});
    EXPECT_EQ(platform.connect.log->bytes.size(), 10u);  // the empty receipt sent nothing
}

TEST_F(PrinterJobsTest, WorkerFailuresCarryThePrefixOnlyForPrints) {
    const Json tcp = {{"transport", "tcp"}, {"host", "10.0.0.7"}};
    // The same connect failure text arrives bare for connect but prefixed for print.
    platform.connect.connectFailure = "Printer did not connect within 8 seconds.";
    EXPECT_EQ(workerEvent({{"printerId", 7}, {"action", "connect"}, {"config", tcp}}),
              failed(7, "Printer did not connect within 8 seconds."));
    EXPECT_EQ(workerEvent({{"printerId", 7}, {"action", "print"}, {"job", jobId(1)}, {"config", tcp}}),
              failed(7, std::string(kPrefix) + "Printer did not connect within 8 seconds."));
    platform.connect.connectFailure.clear();

    struct Case {
        Json config;
        std::string data;
        std::string error;
    };
    // Decoding and config rules run on the worker for prints, so even rule failures carry the
    // prefix. Ids start at 10 so none collide with jobs already attempted.
    const Case cases[] = {
        {tcp, "QUJ!", "Invalid encoding"},
        {{{"transport", "tcp"}, {"host", "127.0.0.1"}},
         "",
         "Use the printer's private IPv4 address and a port from 1024 to 65535."},
        {{{"transport", "bluetooth"}, {"brand", "canon"}}, "", "Canon printers use System print, not ESC/POS."},
        {{{"transport", "bluetooth"}, {"target", "00:11"}}, "", "Select a paired Bluetooth printer."},
        {{{"transport", "windows-raw"}, {"target", "Gone"}}, "", std::string(printerTexts().selectInstalled)},
        {{{"transport", "bluetooth"}, {"copies", 0}}, "", "Choose between 1 and 9 copies."},
    };
    int n = 10;
    for (const auto& c : cases) {
        EXPECT_EQ(workerEvent({{"printerId", 7}, {"action", "print"}, {"job", jobId(n++)}, {"data", c.data},
                               {"config", c.config}}),
                  failed(7, std::string(kPrefix) + c.error))
            << c.config;
    }
    EXPECT_TRUE(platform.connect.log->bytes.empty());
}

TEST_F(PrinterJobsTest, AMegabyteReceiptIsSentAndOneByteMoreIsRefused) {
    // 349,525 full groups give 1,048,575 bytes; "AA==" adds one, "AAA=" two.
    const std::string exact(kMaxReceiptBytes / 3 * 4 + 4, 'A');
    Json print = tcpPrint(jobId(1), std::string(exact, 0, exact.size() - 4) + "AA==");
    EXPECT_EQ(workerEvent(print), succeeded(3, {{"status", "sent"}}));
    EXPECT_EQ(platform.connect.log->bytes.size(), kMaxReceiptBytes);

    Json tooLarge = tcpPrint(jobId(2), std::string(exact, 0, exact.size() - 4) + "AAA=");
    EXPECT_EQ(workerEvent(tooLarge), failed(3, std::string(kPrefix) + "Receipt is too large. Use System print instead."));
    // The oversized receipt is refused before connecting: neither the byte count nor the connect
    // count moves.
    EXPECT_EQ(platform.connect.log->bytes.size(), kMaxReceiptBytes);
    EXPECT_EQ(platform.connect.tcpConnects.size(), 1u);
}

TEST_F(PrinterJobsTest, EveryConcurrentWorkerAnswersExactlyOnce) {
    platform.connect.behaviour.maxPerCall = 7;
    constexpr int kWorkers = 60;
    for (int i = 1; i <= kWorkers; ++i) {
        const Json config = {{"transport", "tcp"}, {"host", "192.168.1.50"}};
        // i % 3 == 0 connects, 1 prints "Hello", and 2 prints undecodable "!". Ids 1..60 give
        // twenty of each. printerId is overwritten because tcpPrint always sets 3.
        Json request = i % 3 == 0 ? Json{{"printerId", i}, {"action", "connect"}, {"config", config}}
                                  : tcpPrint(jobId(i), i % 3 == 1 ? "SGVsbG8=" : "!");
        request["printerId"] = i;
        EXPECT_TRUE(send(request).empty());
    }
    const auto events = workerEvents(kWorkers);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kWorkers));
    std::set<std::uint64_t> answered;
    for (const auto& event : events) {
        const auto id = event["printerId"].get<std::uint64_t>();
        // Each printerId must appear once: no worker may answer twice or be lost.
        EXPECT_TRUE(answered.insert(id).second) << id;
        const Json expected = id % 3 == 0   ? succeeded(id, {{"status", "connected"}})
                              : id % 3 == 1 ? succeeded(id, {{"status", "sent"}})
                                            : failed(id, std::string(kPrefix) + "Invalid encoding");
        EXPECT_EQ(event, expected);
    }
    // Twenty "Hello" prints of five bytes each.
    EXPECT_EQ(platform.connect.log->bytes.size(), 5u * 20);
}

TEST(PrinterWorker, AnswersOnceEvenWhenItsResultCannotBeSent) {
    FakeHost& host = keptForProcess<FakeHost>();
    FakePlatform& platform = keptForProcess<FakePlatform>();
    const Json tcp = {{"transport", "tcp"}, {"host", "10.0.0.7"}};

    platform.printers = {{"Bad \xff name", false}};
    // Results are read right after these calls with no waiting, so runPrinterWorker leaves its
    // answer in the outbox before returning.
    runPrinterWorker({{"printerId", 4}, {"action", "scan"}}, host.outbox(), platform);
    platform.connect.connectFailure = "Queue \xfe is gone.";
    runPrinterWorker({{"printerId", 5}, {"action", "print"}, {"config", tcp}}, host.outbox(), platform);
    platform.printers.clear();
    runPrinterWorker({{"printerId", "x"}, {"action", "scan"}}, host.outbox(), platform);

    const auto texts = host.takeFromWorkers();
    ASSERT_EQ(texts.size(), 3u);
    const Json first = Json::parse(texts[0]);
    EXPECT_EQ(first["printerId"], 4);
    EXPECT_EQ(first["ok"], false);
    // A printer name that is not UTF-8 makes the success answer unsendable, so a failure
    // mentioning invalid UTF-8 is sent in its place.
    EXPECT_NE(first["error"].get<std::string>().find("invalid UTF-8"), std::string::npos) << texts[0];
    // A failure text that is not UTF-8 keeps what is readable of it.
    EXPECT_EQ(Json::parse(texts[1]), Json({{"event", "printer-result"}, {"printerId", 5}, {"ok", false},
                                           {"error", std::string(kPrefix) + "Queue \xEF\xBF\xBD is gone."}}));
    // A printerId that is not a number is answered as 0.
    EXPECT_EQ(Json::parse(texts[2]), Json({{"event", "printer-result"}, {"printerId", 0}, {"ok", true},
                                           {"result", buildSystemPrinterList({})}}));
}

}  // namespace
}  // namespace billing
