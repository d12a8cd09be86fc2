// The CUPS bodies against a private CUPS server whose raw queues feed a TCP
// printer of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "printers/cups_spooler.h"
#include "printers/jobs.h"
#include "printers/texts.h"
#include "private_cupsd.h"
#include "tcp_peer.h"

namespace billing::test {
namespace {

using namespace std::chrono_literals;

// The title every job is expected to carry on the server.
constexpr std::string_view kDocumentName = "Billing thermal receipt";

// Every byte value, then a run that differs per receipt.
Bytes receiptBytes(std::size_t size, std::uint8_t seed = 0) {
    // The first 256 bytes run through every value in order, and later bytes depend on the seed.
    // For i = 512 and seed 1: 512*31 + 7 + 1 = 15880, whose low byte is 8.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i < 256 ? i : (i * 31 + seed * 7 + (i >> 9)));
    return bytes;
}

// The copies laid end to end, which is the stream the printer should receive for that many copies.
Bytes repeated(const Bytes& bytes, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// A "windows-raw" printer names a spooler queue, so the spooler path is taken instead of a direct
// socket.
Json rawPrinter(std::string_view queue) { return {{"transport", "windows-raw"}, {"target", queue}}; }

std::string text(std::string_view sentence) { return std::string(sentence); }

// The members are built in order, so the recording printer exists and has a port before any queue
// is pointed at it.
class CupsTest : public ::testing::Test {
protected:
    TcpPeer printer{TcpPeer::Mode::record};
    PrivateCupsd cupsd;
    CupsSpooler spooler;
};

TEST_F(CupsTest, ListsQueuesWithTheDefaultAndWithoutInstances) {
    // Added in non-sorted order and including a non-ASCII name. Bravo becomes the server default
    // below.
    for (const char* name : {"Bravo", "Alpha", "Kassen-Drücker"}) cupsd.addRawQueue(name, "127.0.0.1", printer.port());
    cupsd.setDefault("Bravo");
    std::filesystem::create_directories(cupsd.home() / ".cups");
    const std::vector<SystemPrinterRecord> serverDefault{{"Alpha", false}, {"Bravo", true}, {"Kassen-Drücker", false}};
    const std::vector<SystemPrinterRecord> instanceDefault{{"Alpha", true}, {"Bravo", false}, {"Kassen-Drücker", false}};
    // Dest lines naming instances must add no records. A Default line naming an instance moves the
    // default to its base queue, Alpha.
    struct Case {
        const char* lpoptions;  // the user's own choices
        std::vector<SystemPrinterRecord> expected;
    } cases[] = {
        {"", serverDefault},
        {"Dest Alpha/draft\nDest Kassen-Drücker/wide cpi=12\n", serverDefault},
        {"Default Alpha/draft\n", instanceDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lpoptions);
        writeFile(cupsd.home() / ".cups/lpoptions", std::string_view(c.lpoptions));
        // Records come back sorted by name, whatever order the queues were added in.
        const auto records = cupsPrinters();
        ASSERT_EQ(records.size(), c.expected.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].name, c.expected[i].name);
            EXPECT_EQ(records[i].isDefault, c.expected[i].isDefault) << records[i].name;
        }
    }
}

// Q000 to Q199 are created; %03d keeps every name at four characters.
TEST_F(CupsTest, InstalledMeansAmongTheFirst150ByExactName) {
    char name[8];
    for (int i = 0; i < 200; ++i) {
        std::snprintf(name, sizeof(name), "Q%03d", i);
        cupsd.addRawQueue(name, "127.0.0.1", printer.port());
    }
    cupsd.setDefault("Q120");
    const auto records = cupsPrinters();
    ASSERT_EQ(records.size(), 200u);
    EXPECT_EQ(records.front().name, "Q000");
    EXPECT_EQ(records.back().name, "Q199");
    // What the page is shown: the first 150, the default marked.
    const Json list = listWindowsPrinters(systemPrinterPlatform());
    const Json& devices = list.at("devices");
    ASSERT_EQ(devices.size(), kMaxSystemPrinters);
    EXPECT_EQ(devices[149].at("id"), "Q149");
    // The default, Q120, lies inside the cut, so it is marked and carries the default note.
    EXPECT_EQ(devices[120], (Json{{"id", "Q120"}, {"name", "Q120"}, {"transport", "system"}, {"isDefault", true},
                                  {"note", printerTexts().defaultPrinterNote}}));
    EXPECT_EQ(devices[0].at("isDefault"), false);
    // Being installed needs an exact, case-sensitive name with no trimming, among the first 150.
    // Q150 exists on the server but still counts as not installed.
    const std::pair<const char*, bool> cases[] = {
        {"Q000", true}, {"Q149", true}, {"Q150", false}, {"Q199", false},
        {"q000", false}, {"Q00", false}, {"Q000 ", false}, {"", false},
    };
    for (const auto& [queue, installed] : cases) EXPECT_EQ(spooler.isInstalled(queue), installed) << queue;
}

TEST_F(CupsTest, NoQueuesIsAnEmptyListAndNoServerIsUnavailable) {
    // With a working server and no queues, both calls answer normally: an empty list and false.
    EXPECT_TRUE(cupsPrinters().empty());
    EXPECT_FALSE(spooler.isInstalled("Receipt"));

    ::setenv("CUPS_SERVER", (cupsd.home() / "no-server.sock").c_str(), 1);
    // With CUPS_SERVER pointing at a missing socket, listing and the installed check fail with
    // listUnavailable, and open returns null. All three must finish in under a second.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([] { cupsPrinters(); }), text(printerTexts().listUnavailable));
    EXPECT_EQ(errorOf([&] { spooler.isInstalled("Receipt"); }), text(printerTexts().listUnavailable));
    EXPECT_EQ(spooler.open("Receipt"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(CupsTest, CopiesArriveAsOneRawStreamByteForByte) {
    cupsd.addRawQueue("Receipt", "127.0.0.1", printer.port());
    // An odd size of 70,001 bytes, so three copies arrive as 210,003 bytes in one stream.
    const Bytes receipt = receiptBytes(70'001);
    const Json result = spoolReceipt(rawPrinter("Receipt"), receipt, 3, true, spooler);

    const auto jobs = cupsd.jobs("Receipt");
    ASSERT_EQ(jobs.size(), 1u);
    // The result carries the server's own job id.
    EXPECT_EQ(result, (Json{{"status", "queued"}, {"spoolerJob", jobs[0].id}}));
    EXPECT_EQ(jobs[0].title, kDocumentName);
    EXPECT_EQ(jobs[0].format, "application/vnd.cups-raw");
    // Waits up to 20 seconds for the single connection the raw queue makes.
    const auto arrived = printer.connections(1, 20s);
    ASSERT_EQ(arrived.size(), 1u) << "one job, one connection";
    EXPECT_TRUE(arrived[0] == repeated(receipt, 3)) << arrived[0].size() << " bytes arrived";
}

TEST_F(CupsTest, ConnectionTestCreatesNoJob) {
    cupsd.addRawQueue("Receipt", "127.0.0.1", printer.port());
    // A connection test with no data reports "connected". The pause gives any late job or
    // connection time to show before checking there is none.
    EXPECT_EQ(spoolReceipt(rawPrinter("Receipt"), {}, 1, false, spooler), (Json{{"status", "connected"}}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(cupsd.jobs("Receipt").empty());
    EXPECT_EQ(printer.accepted(), 0u);
}

TEST_F(CupsTest, MissingOrRejectingQueueIsRefusedWithoutAJob) {
    cupsd.addRawQueue("Receipt", "127.0.0.1", printer.port());
    cupsd.addRawQueue("Closed", "127.0.0.1", printer.port());
    cupsd.rejectJobs("Closed");
    const Bytes receipt = receiptBytes(300);
    struct Case {
        const char* queue;
        bool print;
        std::string error;
    } cases[] = {
        {"Missing", false, text(printerTexts().selectInstalled)},
        {"Missing", true, text(printerTexts().selectInstalled)},
        {"Closed", false, text(printerTexts().cannotOpen)},
        {"Closed", true, text(printerTexts().cannotOpen)},
    };
    // A missing queue is refused with selectInstalled and a rejecting queue with cannotOpen, for
    // printing and for the connection test alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.queue) + (c.print ? " print" : " connect"));
        EXPECT_EQ(errorOf([&] { spoolReceipt(rawPrinter(c.queue), receipt, 1, c.print, spooler); }), c.error);
    }
    EXPECT_EQ(spooler.open("Missing"), nullptr);

    // A queue that stops accepting between the check and the job refuses the job.
    auto session = spooler.open("Receipt");
    // The session opens while the queue still accepts; the queue then rejects before the document
    // starts.
    ASSERT_NE(session, nullptr);
    cupsd.rejectJobs("Receipt");
    // A start refused by the server yields job id 0.
    EXPECT_EQ(session->startDocument(kDocumentName), 0u);
    // The session is released first, so nothing it holds can leave a job behind before the queues
    // are checked.
    session.reset();
    EXPECT_TRUE(cupsd.jobs("Receipt").empty());
    EXPECT_TRUE(cupsd.jobs("Closed").empty());
    EXPECT_EQ(printer.accepted(), 0u);
}

TEST_F(CupsTest, ConcurrentJobsEachUseTheirOwnConnection) {
    cupsd.addRawQueue("Receipt", "127.0.0.1", printer.port());
    // Six threads share one spooler. Sizes of 20,000+i and seed i make each receipt distinct, and
    // each is printed twice.
    constexpr int kJobs = 6;
    std::vector<Bytes> receipts;
    for (int i = 0; i < kJobs; ++i) receipts.push_back(receiptBytes(20'000 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i)));
    std::vector<Json> results(kJobs);
    std::vector<std::thread> workers;
    for (int i = 0; i < kJobs; ++i)
        workers.emplace_back([&, i] {
            try {
                results[static_cast<std::size_t>(i)] = spoolReceipt(rawPrinter("Receipt"), receipts[static_cast<std::size_t>(i)], 2, true, spooler);
            } catch (const std::exception& e) {
                // The message is stored as a JSON string, so the is_object check below fails and
                // shows it.
                results[static_cast<std::size_t>(i)] = e.what();
            }
        });
    for (auto& worker : workers) worker.join();

    std::set<std::uint64_t> jobIds;
    for (const auto& result : results) {
        ASSERT_TRUE(result.is_object()) << result;
        jobIds.insert(result.at("spoolerJob").get<std::uint64_t>());
    }
    // Each thread got its own server job.
    EXPECT_EQ(jobIds.size(), static_cast<std::size_t>(kJobs));
    auto arrived = printer.connections(kJobs, 30s);
    ASSERT_EQ(arrived.size(), static_cast<std::size_t>(kJobs));
    // Multisets ignore arrival order but still require each receipt's two copies to arrive whole
    // in a connection of their own.
    std::multiset<Bytes> expected, got(arrived.begin(), arrived.end());
    for (const auto& receipt : receipts) expected.insert(repeated(receipt, 2));
    EXPECT_TRUE(got == expected) << "every receipt arrived whole and on its own";
}

// A server that takes no request body above 4 KiB: a receipt of some KiB
// reaches it but is not confirmed; one of 1 MiB breaks the write.
class SmallRequestCupsTest : public ::testing::Test {
protected:
    TcpPeer printer{TcpPeer::Mode::record};
    // The extra line sets the server's request size limit to 4 KiB.
    PrivateCupsd cupsd{"MaxRequestSize 4k\n"};
    CupsSpooler spooler;
};

// A 16 KiB receipt is sent but never confirmed, and a 1 MiB receipt breaks during the write. Each
// case must report its own sentence and leave exactly one job, already cancelled.
TEST_F(SmallRequestCupsTest, UnconfirmedOrBrokenJobIsCancelled) {
    struct Case {
        const char* queue;
        std::size_t size;
        const char* error;
    } cases[] = {
        {"Finish", 16 * 1024, "The print queue could not confirm the job. Check the printer before retrying."},
        {"Write", 1'048'576, "Spooling stopped. Check the printer before retrying."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        cupsd.addRawQueue(c.queue, "127.0.0.1", printer.port());
        EXPECT_EQ(errorOf([&] { spoolReceipt(rawPrinter(c.queue), receiptBytes(c.size), 1, true, spooler); }), c.error);
        const auto jobs = cupsd.jobs(c.queue);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED) << "a job that failed must not stay held or pending";
    }
    // The pause lets any late delivery show; none may reach the printer.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(printer.accepted(), 0u);
}

}  // namespace
}  // namespace billing::test
