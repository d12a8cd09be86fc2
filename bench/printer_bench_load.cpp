// Load on healthy printers: 1,000 receipts to one printer, then 500 at once
// to five printers with retries of used job ids among them.
#include <cstdio>
#include <set>

#include "printer_bench.h"

namespace billing::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The exact error a retry of a used job id must receive.
constexpr std::string_view kAlreadyAttempted =
    "This job was already attempted. Check the printer before making another copy.";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double mib(long kb) { return static_cast<double>(kb) / 1024.0; }

// One event per request and the outcome it should have: "sent" for a print
// that went out, or the exact error text.
struct EventTally {
    std::size_t lost = 0;        // no event
    std::size_t duplicated = 0;  // more than one
    std::size_t wrong = 0;       // not the outcome expected
    // Seconds from submit to first event, one entry for each request that has both.
    std::vector<double> seconds;
    // Time of the latest first event, used as the end point for throughput.
    Clock::time_point last{};
};

// Checks each expected printerId. A request with no event counts as lost, and one with several
// counts once as duplicated. The first event is compared with the expected outcome: an ok event
// needs result.status equal to it, and a failed event needs error equal to it.
EventTally tallyEvents(const Desk& desk, const std::map<std::uint64_t, std::string>& expected) {
    EventTally tally;
    for (const auto& [id, outcome] : expected) {
        const auto found = desk.events().find(id);
        if (found == desk.events().end() || found->second.empty()) {
            ++tally.lost;
            continue;
        }
        if (found->second.size() > 1) ++tally.duplicated;
        const Delivered& first = found->second.front();
        const Json& event = first.event;
        const bool ok = event.value("ok", false);
        const bool matches = ok ? (event.contains("result") && !event.contains("error") &&
                                   event["result"].value("status", std::string()) == outcome)
                                : (!event.contains("result") && event.value("error", std::string()) == outcome);
        if (!matches) {
            // The post-increment compares the old count, so exactly the first three wrong events
            // are printed.
            if (tally.wrong++ < 3) std::printf("  unexpected event for %llu: %s\n",
                                               static_cast<unsigned long long>(id), wireForm(event).c_str());
        }
        if (const auto at = desk.submittedAt(id)) tally.seconds.push_back(seconds(first.at - *at));
        tally.last = std::max(tally.last, first.at);
    }
    return tally;
}

// Returns the number of failed checks, from 0 to 4.
int reportEvents(const EventTally& tally, std::size_t expected, std::size_t strays) {
    std::printf("  events: %zu expected; lost %zu, duplicated %zu, wrong outcome %zu, stray %zu\n", expected,
                tally.lost, tally.duplicated, tally.wrong, strays);
    int failures = 0;
    if (tally.lost) failures += reportFailure(std::to_string(tally.lost) + " requests got no event");
    if (tally.duplicated) failures += reportFailure(std::to_string(tally.duplicated) + " requests got more than one event");
    if (tally.wrong) failures += reportFailure(std::to_string(tally.wrong) + " events had the wrong outcome");
    if (strays) failures += reportFailure(std::to_string(strays) + " events or dialogs addressed to no request");
    return failures;
}

// Runs two checks. The first needs exactly expected intact receipts from exactly expected files.
// The second needs no corrupt, missing, repeated or misdelivered ones.
int reportArrival(const Arrival& arrival, std::size_t expected, const char* where) {
    std::printf("  %s: %zu connections recorded, %zu intact of %zu; corrupt or interleaved %zu, missing %zu, "
                "printed twice %zu, misdelivered %zu\n",
                where, arrival.files, arrival.intact, expected, arrival.corrupt, arrival.missing,
                arrival.duplicated, arrival.unexpected);
    int failures = 0;
    if (arrival.intact != expected || arrival.files != expected) {
        failures += reportFailure(std::string(where) + ": not every receipt arrived intact exactly once");
    }
    if (arrival.corrupt || arrival.missing || arrival.duplicated || arrival.unexpected) {
        failures += reportFailure(std::string(where) + ": corrupt, missing, repeated or misdelivered receipts");
    }
    return failures;
}

// Prints the median, the 99th percentile and the maximum, all in milliseconds.
void reportLatency(const EventTally& tally) {
    std::printf("  time per job (request to event): median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                percentile(tally.seconds, 50) * 1e3, percentile(tally.seconds, 99) * 1e3,
                percentile(tally.seconds, 100) * 1e3);
}

void reportProcess(const ProcessGauge& gauge, int threadsBefore, long rssBefore) {
    std::printf("  peak threads: %d (before: %d, counting the main thread and the sampler); "
                "peak RSS: %.1f MiB (before: %.1f MiB)\n",
                gauge.peakThreads(), threadsBefore, mib(gauge.peakRssKb()), mib(rssBefore));
}

// 1,000 receipts of 2 KB to one printer, either all at once or each after
// the previous one's event.
int throughputRun(Lab& lab, bool burst, std::uint64_t firstId, std::uint16_t port) {
    constexpr unsigned kReceipts = 1000;
    constexpr std::size_t kSize = 2048;
    const char* name = burst ? "all at once" : "one at a time";
    std::printf("throughput, %s: %u receipts of %zu bytes to one printer\n", name, kReceipts, kSize);
    // Each run gets one "ok" emulator in its own folder, stopped when printer leaves scope.
    EmulatorProcess printer(lab.emulator, lab.folder / (burst ? "burst" : "serial"), port, "ok");
    if (const auto problem = printer.start(); !problem.empty()) return reportFailure(problem);

    // Each run has its own fixed seed for its job ids.
    std::mt19937_64 random(burst ? 1 : 2);
    // Indexed by sequence, with slot 0 unused. The vector is sized up front, so the pointers
    // stored in expectedReceipts stay valid.
    std::vector<Bytes> receipts(kReceipts + 1);
    std::vector<Json> requests;
    std::map<unsigned, Expected> expectedReceipts;
    std::map<std::uint64_t, std::string> expectedEvents;
    for (unsigned seq = 1; seq <= kReceipts; ++seq) {
        receipts[seq] = makeReceipt(seq, kSize);
        // printerId is firstId + seq; for example, the burst run uses 100001 to 101000.
        requests.push_back(printRequest(firstId + seq, randomJobId(random), port, receipts[seq]));
        expectedReceipts[seq] = {&receipts[seq], 1};
        expectedEvents[firstId + seq] = "sent";
    }

    Desk& desk = lab.desk;
    const std::size_t eventsBefore = desk.eventCount();
    const int threadsBefore = ProcessGauge::threadsNow();
    const long rssBefore = ProcessGauge::rssKb();
    lab.gauge.beginPhase();
    const auto start = Clock::now();
    const auto deadline = start + 60s;
    // In a burst, each request goes out with only a non-blocking pump in between. In the serial
    // run, each request waits for its own event, and the loop gives up at the deadline.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        desk.submit(requests[i]);
        if (burst) {
            desk.pump(0ms);
        } else if (!desk.waitForEvents(eventsBefore + i + 1, deadline)) {
            break;
        }
    }
    // Waits for any answers still outstanding, against the same 60 s deadline.
    desk.waitForEvents(eventsBefore + kReceipts, deadline);
    // The printer can still be writing after the events arrive, so the recorded jobs are awaited
    // separately.
    const bool recorded = printer.waitForJobs(kReceipts, Clock::now() + 30s);
    const auto allRecorded = Clock::now();

    const EventTally tally = tallyEvents(desk, expectedEvents);
    int failures = reportEvents(tally, kReceipts, desk.strays());
    if (!recorded) failures += reportFailure("the printer did not finish every connection within 30 s");
    failures += reportArrival(checkArrival(printer.jobFiles(), expectedReceipts), kReceipts, "printer");
    // Throughput to the last event; for example, 1000 receipts with the last event at 0.5 s give
    // 2000 per second.
    const double toEvents = seconds(tally.last - start);
    std::printf("  receipts per second: %.0f to the last event (%.2f s), %.0f to the last one recorded by the "
                "printer (%.2f s)\n",
                kReceipts / toEvents, toEvents, kReceipts / seconds(allRecorded - start),
                seconds(allRecorded - start));
    reportLatency(tally);
    reportProcess(lab.gauge, threadsBefore, rssBefore);
    return failures;
}

// The job list must still hold the newest ids after a thousand random ones, so
// a retry of any of the newest ten is refused (sent where nothing listens, so
// a wrongly accepted retry prints nothing). Returns the failures.
int probeJobWindow(Desk& desk, const std::vector<Json>& requests, std::uint64_t& nextId) {
    constexpr std::size_t kNewest = 100;
    constexpr std::size_t kRetries = 10;
    constexpr std::uint16_t kNobody = 9199;
    // The desk's live job list. requests must hold at least kNewest entries.
    const auto& remembered = desk.jobs().attemptedPrintJobs();
    std::size_t held = 0;
    // Counts how many of the last 100 requests' job ids the list still holds.
    for (std::size_t i = requests.size() - kNewest; i < requests.size(); ++i) {
        held += remembered.contains(requests[i]["job"].get<std::string>()) ? 1 : 0;
    }
    std::vector<std::uint64_t> ids;
    for (std::size_t i = requests.size() - kRetries; i < requests.size(); ++i) {
        // Keeps the same job id under a fresh printerId, so this answer is filed apart from the
        // original's.
        Json retry = requests[i];
        retry["printerId"] = ++nextId;
        retry["config"]["port"] = kNobody;
        ids.push_back(nextId);
        desk.submit(retry);
    }
    // Waits for ten more events than have arrived so far.
    desk.waitForEvents(desk.eventCount() + kRetries, Clock::now() + 10s);
    std::size_t refused = 0;
    for (const auto id : ids) {
        const auto found = desk.events().find(id);
        if (found != desk.events().end() &&
            found->second.front().event.value("error", std::string()) == kAlreadyAttempted) {
            ++refused;
        }
    }
    std::printf("  job list: holds %zu of the newest %zu job ids; retrying each of the newest %zu: "
                "%zu refused, %zu attempted again\n",
                held, kNewest, kRetries, refused, kRetries - refused);
    // One failure if any of the newest ids was forgotten and one if any retry was not refused, so
    // the result is 0 to 2.
    return (held == kNewest ? 0 : 1) + (refused == kRetries ? 0 : 1);
}

}  // namespace

// Classifies each recorded file by the sequence in its marker. A file without a marker is corrupt,
// and a sequence not in expected is misdelivered. Otherwise the file must equal the receipt
// repeated copies times. Each expected sequence with no intact file counts as missing.
Arrival checkArrival(const std::vector<fs::path>& files, const std::map<unsigned, Expected>& expected) {
    Arrival arrival;
    arrival.files = files.size();
    std::map<unsigned, int> seen;
    for (const auto& file : files) {
        const Bytes bytes = readFile(file);
        const auto seq = receiptSequence(bytes);
        if (!seq) {
            ++arrival.corrupt;
            continue;
        }
        const auto found = expected.find(*seq);
        if (found == expected.end()) {
            ++arrival.unexpected;
            continue;
        }
        const Bytes& receipt = *found->second.receipt;
        // For example, 3 copies of a 5000-byte receipt need a 15000-byte file, compared at offsets
        // 0, 5000 and 10000.
        bool same = bytes.size() == receipt.size() * static_cast<std::size_t>(found->second.copies);
        for (std::size_t at = 0; same && at < bytes.size(); at += receipt.size()) {
            same = std::equal(receipt.begin(), receipt.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (!same) {
            ++arrival.corrupt;
            continue;
        }
        ++arrival.intact;
        // Every good file raises intact, so a repeated receipt both raises intact above the
        // expected count and counts as duplicated.
        if (++seen[*seq] > 1) ++arrival.duplicated;
    }
    for (const auto& entry : expected) {
        // A corrupt file never enters seen, so its sequence is also counted as missing.
        if (!seen.contains(entry.first)) ++arrival.missing;
    }
    return arrival;
}

// The burst run uses port 9100 with ids from 100001, then the serial run uses port 9101 with ids
// from 200001.
int runThroughput(Lab& lab) {
    int failures = throughputRun(lab, true, 100'000, 9100);
    // Flushes the first run's report before the second run starts.
    std::fflush(stdout);
    failures += throughputRun(lab, false, 200'000, 9101);
    return failures;
}

int runFivePrinters(Lab& lab) {
    constexpr unsigned kJobs = 500;
    constexpr unsigned kPrinters = 5;
    constexpr unsigned kRetryEvery = 10;
    constexpr unsigned kLateRetries = 10;
    constexpr std::uint64_t kFirstId = 300'000;
    constexpr std::uint16_t kFirstPort = 9201;
    std::printf("five printers: %u jobs at once (2-24 KB, 1-3 copies), a retry of the same job id after every "
                "%uth, then %u late retries\n",
                kJobs, kRetryEvery, kLateRetries);

    std::vector<std::unique_ptr<EmulatorProcess>> printers;
    for (unsigned p = 0; p < kPrinters; ++p) {
        const auto port = static_cast<std::uint16_t>(kFirstPort + p);
        printers.push_back(std::make_unique<EmulatorProcess>(lab.emulator,
                                                             lab.folder / ("printer-" + std::to_string(p + 1)),
                                                             port, "ok"));
        if (const auto problem = printers.back()->start(); !problem.empty()) return reportFailure(problem);
    }

    // The fixed seed makes receipt sizes and job ids the same on every run.
    std::mt19937_64 random(3);
    std::vector<Bytes> receipts(kJobs + 1);
    std::vector<std::map<unsigned, Expected>> expectedReceipts(kPrinters);
    std::map<std::uint64_t, std::string> expectedEvents;
    std::vector<Json> requests;  // the originals, by sequence - 1
    std::vector<Json> sendOrder;
    std::uint64_t nextId = kFirstId;
    for (unsigned seq = 1; seq <= kJobs; ++seq) {
        // Sequences go round-robin over the printers: seq 1 and seq 6 both go to printer 0 on port
        // 9201.
        const unsigned printer = (seq - 1) % kPrinters;
        // 13 is tested before 7: seq 91, divisible by both, gets 3 copies, while seq 14 gets 2.
        const int copies = seq % 13 == 0 ? 3 : seq % 7 == 0 ? 2 : 1;
        // Sizes run from 2048 to 2048 + 22527 = 24575 bytes.
        receipts[seq] = makeReceipt(seq, 2048 + random() % (22 * 1024));
        expectedReceipts[printer][seq] = {&receipts[seq], copies};
        // Originals and retries share one id counter, so ids and sequences drift apart after the
        // first retry.
        requests.push_back(printRequest(++nextId, randomJobId(random), static_cast<std::uint16_t>(kFirstPort + printer),
                                        receipts[seq], copies));
        expectedEvents[nextId] = "sent";
        sendOrder.push_back(requests.back());
        // Every tenth job is also sent again, so 500 originals and 50 retries make 550 requests.
        if (seq % kRetryEvery == 0) {
            // The same job again, while the first attempt is still under way.
            Json retry = requests.back();
            retry["printerId"] = ++nextId;
            expectedEvents[nextId] = std::string(kAlreadyAttempted);
            sendOrder.push_back(std::move(retry));
        }
    }

    Desk& desk = lab.desk;
    const std::size_t eventsBefore = desk.eventCount();
    const int threadsBefore = ProcessGauge::threadsNow();
    const long rssBefore = ProcessGauge::rssKb();
    lab.gauge.beginPhase();
    const auto start = Clock::now();
    for (const Json& request : sendOrder) {
        desk.submit(request);
        desk.pump(0ms);
    }
    // The result is not checked; tallyEvents later reports every request still without an event as
    // lost.
    desk.waitForEvents(eventsBefore + sendOrder.size(), start + 60s);
    const auto settled = Clock::now();

    // Retries after the first attempts finished: ids the job list still holds.
    const auto& remembered = desk.jobs().attemptedPrintJobs();
    std::size_t rememberedOfRun = 0;
    unsigned late = 0;
    // Walks the originals in sequence order and retries the first kLateRetries whose ids are still
    // held. rememberedOfRun counts all of the held ids.
    for (const Json& request : requests) {
        if (!remembered.contains(request["job"].get<std::string>())) continue;
        ++rememberedOfRun;
        if (late < kLateRetries) {
            Json retry = request;
            retry["printerId"] = ++nextId;
            expectedEvents[nextId] = std::string(kAlreadyAttempted);
            desk.submit(retry);
            ++late;
        }
    }
    // Waits for the late retries' events on top of the first batch.
    desk.waitForEvents(eventsBefore + sendOrder.size() + late, Clock::now() + 10s);

    bool recorded = true;
    const auto recordDeadline = Clock::now() + 30s;
    for (unsigned p = 0; p < kPrinters; ++p) {
        // The wait is called before testing recorded, so every printer is still awaited after one
        // has failed.
        recorded = printers[p]->waitForJobs(expectedReceipts[p].size(), recordDeadline) && recorded;
    }
    const EventTally tally = tallyEvents(desk, expectedEvents);
    std::size_t retries = 0;
    std::size_t refused = 0;
    for (const auto& [id, outcome] : expectedEvents) {
        if (outcome != kAlreadyAttempted) continue;
        ++retries;
        const auto found = desk.events().find(id);
        // A retry counts as refused only if it got exactly one event carrying the sentence.
        if (found != desk.events().end() && found->second.size() == 1 &&
            found->second.front().event.value("error", std::string()) == kAlreadyAttempted) {
            ++refused;
        }
    }
    int failures = reportEvents(tally, expectedEvents.size(), desk.strays());
    std::printf("  retries of a used job id: %zu sent, %zu refused with the sentence; ids still remembered: %zu "
                "of the run's %u (the list keeps %zu)\n",
                retries, refused, rememberedOfRun, kJobs, kMaxAttemptedPrintJobs);
    if (refused != retries) failures += reportFailure("a retry of a used job id was not refused");
    if (late < kLateRetries) failures += reportFailure("too few remembered ids for the late retries");
    if (!recorded) failures += reportFailure("a printer did not finish every connection within 30 s");
    Arrival total;
    for (unsigned p = 0; p < kPrinters; ++p) {
        const Arrival one = checkArrival(printers[p]->jobFiles(), expectedReceipts[p]);
        const std::string where = "printer " + std::to_string(p + 1);
        // Details for a printer are printed only when something is off. The totals below cover all
        // five printers.
        if (one.intact != expectedReceipts[p].size() || one.files != expectedReceipts[p].size() || one.corrupt ||
            one.missing || one.duplicated || one.unexpected) {
            failures += reportArrival(one, expectedReceipts[p].size(), where.c_str());
        }
        total.files += one.files;
        total.intact += one.intact;
        total.corrupt += one.corrupt;
        total.missing += one.missing;
        total.duplicated += one.duplicated;
        total.unexpected += one.unexpected;
    }
    std::printf("  all printers: %zu connections recorded, %zu intact of %u; corrupt or interleaved %zu, missing "
                "%zu, printed twice %zu, misdelivered %zu\n",
                total.files, total.intact, kJobs, total.corrupt, total.missing, total.duplicated, total.unexpected);
    // Rate of the first batch, measured from the first submit until it settled. The late retries
    // are not included.
    const double wall = seconds(settled - start);
    std::printf("  %zu requests answered in %.2f s (%.0f per second)\n", sendOrder.size(), wall,
                static_cast<double>(sendOrder.size()) / wall);
    reportLatency(tally);
    reportProcess(lab.gauge, threadsBefore, rssBefore);
    // Runs last, on the original requests, after the list has seen every job of the run.
    failures += probeJobWindow(desk, requests, nextId);
    return failures;
}

}  // namespace billing::bench
