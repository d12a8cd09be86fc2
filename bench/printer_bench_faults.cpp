// Every way an emulated printer can fail, all at once: each job must end
// with exactly one event, the right one, within the time the transport
// promises.
#include <cstdio>

#include "printer_bench.h"

namespace billing::bench {

using namespace std::chrono_literals;

namespace {

// The error texts a job must end with. For prints, hasOutcome puts kPrintUnconfirmedPrefix in
// front of them.
constexpr std::string_view kRefused = "Printer connection was refused.";
constexpr std::string_view kTimedOut = "Printer did not connect within 8 seconds.";
constexpr std::string_view kStopped = "Printing stopped. Check the printer before retrying.";
// One second beyond the eight seconds quoted in kTimedOut, so a blackholed connection can still
// meet the goal.
constexpr double kGoalSeconds = 9.0;
constexpr unsigned kPrintsPerMode = 8;
constexpr unsigned kConnectsPerMode = 2;

// One emulator mode together with the outcome each of its jobs must report.
struct FaultCase {
    std::string mode;
    std::vector<std::string> options;
    std::size_t receiptBytes;   // big enough for the fault to show past the network's buffers
    std::string printOutcome;   // "sent", or the error without the print prefix
    std::string connectOutcome; // "connected", or the error
    bool recordsReceipts;       // what it reads must be the receipts, intact
};

std::vector<FaultCase> faultCases() {
    // kLarge is 512 KiB, far above the 65536-byte maximum socket buffers that enterPrivateNetwork
    // sets, so a receipt this size cannot sit entirely in buffers.
    constexpr std::size_t kSmall = 2048;
    constexpr std::size_t kLarge = 512 * 1024;
    const std::string stopped(kStopped);
    // At 32768 bytes per second, the slow mode's 163840 bytes take 5 s, which is inside
    // kGoalSeconds. Only ok and slow expect recorded receipts; every other mode's prints must fail
    // with its error text.
    return {
        {"ok", {}, kSmall, "sent", "connected", true},
        {"refuse", {}, kSmall, std::string(kRefused), std::string(kRefused), false},
        {"blackhole", {}, kSmall, std::string(kTimedOut), std::string(kTimedOut), false},
        {"accept-close", {}, kLarge, stopped, "connected", false},
        {"reset-after", {"--bytes", "1000"}, kLarge, stopped, "connected", false},
        {"stall", {}, kLarge, stopped, "connected", false},
        // 160 KB at 32 KB/s: a printer that keeps reading, however slowly, gets its receipt.
        {"slow", {"--rate", "32768"}, 160 * 1024, "sent", "connected", true},
    };
}

// One submitted request: its printerId, the index of its mode in faultCases, and whether it was a
// print or a connection test.
struct Job {
    std::uint64_t printerId;
    std::size_t mode;
    bool print;
};

// A successful event must carry result.status equal to the expected outcome and no error. A failed
// event must carry no result and an error equal to the outcome, with kPrintUnconfirmedPrefix in
// front for prints. So a refused print passes only as that prefix followed by kRefused.
bool hasOutcome(const Json& event, bool print, const FaultCase& fault) {
    const std::string& outcome = print ? fault.printOutcome : fault.connectOutcome;
    if (event.value("ok", false)) {
        return !event.contains("error") && event.contains("result") &&
               event["result"].value("status", std::string()) == outcome;
    }
    const std::string expected = (print ? std::string(kPrintUnconfirmedPrefix) : std::string()) + outcome;
    return !event.contains("result") && event.value("error", std::string()) == expected;
}

}  // namespace

// Returns the number of failed checks.
int runFaultMatrix(Lab& lab) {
    constexpr std::uint64_t kFirstId = 400'000;
    constexpr std::uint16_t kFirstPort = 9300;
    const std::vector<FaultCase> cases = faultCases();
    std::printf("fault matrix: %u prints and %u connection tests per mode, every mode at once\n", kPrintsPerMode,
                kConnectsPerMode);

    std::vector<std::unique_ptr<EmulatorProcess>> printers;
    for (std::size_t m = 0; m < cases.size(); ++m) {
        // Mode m listens on port 9300 + m in its own folder; for example, stall is index 5 on port
        // 9305.
        printers.push_back(std::make_unique<EmulatorProcess>(
            lab.emulator, lab.folder / ("fault-" + cases[m].mode), static_cast<std::uint16_t>(kFirstPort + m),
            cases[m].mode, cases[m].options));
        // If one emulator fails to start, the unique_ptrs in printers destroy the ones already
        // started, and each destructor stops its process.
        if (const auto problem = printers.back()->start(); !problem.empty()) {
            return reportFailure(problem);
        }
    }

    // Requests go out round-robin across modes, so every printer is busy at once.
    std::mt19937_64 random(4);
    std::vector<std::vector<Bytes>> receipts(cases.size());
    std::vector<std::map<unsigned, Expected>> expectedReceipts(cases.size());
    std::vector<Job> jobs;
    std::vector<Json> requests;
    std::uint64_t nextId = kFirstId;
    unsigned seq = 0;
    // Ten rounds over the seven modes give 70 jobs. Rounds 0 to 7 are prints and rounds 8 and 9
    // are connection tests. Ids start at 400001, and receipt sequences run from 1 to 56 across all
    // modes.
    for (unsigned round = 0; round < kPrintsPerMode + kConnectsPerMode; ++round) {
        for (std::size_t m = 0; m < cases.size(); ++m) {
            const auto port = static_cast<std::uint16_t>(kFirstPort + m);
            const bool print = round < kPrintsPerMode;
            ++nextId;
            if (print) {
                receipts[m].push_back(makeReceipt(++seq, cases[m].receiptBytes));
                requests.push_back(printRequest(nextId, randomJobId(random), port, receipts[m].back()));
            } else {
                requests.push_back(connectRequest(nextId, port));
            }
            jobs.push_back({nextId, m, print});
        }
    }
    for (std::size_t m = 0; m < cases.size(); ++m) {
        // This map is filled only after all receipts exist, because it keeps pointers into
        // receipts[m]. Those pointers stay valid only once that vector has stopped growing.
        for (const Bytes& receipt : receipts[m]) expectedReceipts[m][*receiptSequence(receipt)] = {&receipt, 1};
    }

    Desk& desk = lab.desk;
    const std::size_t eventsBefore = desk.eventCount();
    const int threadsBefore = ProcessGauge::threadsNow();
    lab.gauge.beginPhase();
    const auto start = Clock::now();
    for (const Json& request : requests) {
        desk.submit(request);
        // Pumping after each submit hands answers over as they come, instead of leaving them
        // queued until every request is out.
        desk.pump(0ms);
    }
    // The result is not checked here. A request still unanswered after 30 s shows up below as a
    // job without an event.
    desk.waitForEvents(eventsBefore + requests.size(), start + 30s);
    const auto settled = Clock::now();

    int failures = 0;
    double worst = 0;
    std::printf("  %-13s %5s %7s %6s %9s %9s  outcome of a print\n", "mode", "jobs", "events", "right", "median",
                "worst");
    for (std::size_t m = 0; m < cases.size(); ++m) {
        std::size_t count = 0, events = 0, right = 0, extra = 0;
        std::vector<double> times;
        for (const Job& job : jobs) {
            if (job.mode != m) continue;
            ++count;
            const auto found = desk.events().find(job.printerId);
            if (found == desk.events().end() || found->second.empty()) continue;
            ++events;
            // Every event beyond the first for the same id is counted as extra. Only the first
            // event is judged and timed.
            extra += found->second.size() - 1;
            const Delivered& first = found->second.front();
            if (hasOutcome(first.event, job.print, cases[m])) {
                ++right;
            } else {
                std::printf("  unexpected event (%s, %s): %s\n", cases[m].mode.c_str(),
                            job.print ? "print" : "connect", wireForm(first.event).c_str());
            }
            if (const auto at = desk.submittedAt(job.printerId)) {
                times.push_back(std::chrono::duration<double>(first.at - *at).count());
            }
        }
        // The 100th percentile is the slowest job of this mode.
        const double modeWorst = percentile(times, 100);
        worst = std::max(worst, modeWorst);
        std::printf("  %-13s %5zu %7zu %6zu %8.3fs %8.3fs  %s\n", cases[m].mode.c_str(), count, events, right,
                    percentile(times, 50), modeWorst, cases[m].printOutcome.c_str());
        if (events != count) failures += reportFailure(cases[m].mode + ": requests without an event");
        if (extra) failures += reportFailure(cases[m].mode + ": requests with more than one event");
        if (right != events) failures += reportFailure(cases[m].mode + ": events with the wrong outcome");
        if (cases[m].recordsReceipts) {
            // Expects one finished job per receipt and one per connection test. The result is
            // ignored, because checkArrival below reports whatever did not arrive.
            printers[m]->waitForJobs(expectedReceipts[m].size() + kConnectsPerMode, Clock::now() + 10s);
            // A connection test is a connection of 0 bytes: only the receipts are compared.
            std::vector<std::filesystem::path> files;
            for (const auto& file : printers[m]->jobFiles()) {
                if (std::filesystem::file_size(file) > 0) files.push_back(file);
            }
            const Arrival arrival = checkArrival(files, expectedReceipts[m]);
            // Both counts must match. intact counts good receipts and files counts every non-empty
            // connection, so a missing, broken or extra recording fails the check.
            if (arrival.intact != expectedReceipts[m].size() || arrival.files != expectedReceipts[m].size()) {
                failures += reportFailure(cases[m].mode + ": " + std::to_string(arrival.intact) + " of " +
                                        std::to_string(expectedReceipts[m].size()) + " receipts arrived intact");
            }
        }
    }
    // Counted over the whole desk, so stray output from any mode fails the run once.
    if (desk.strays()) failures += reportFailure(std::to_string(desk.strays()) + " events addressed to no request");
    std::printf("  worst time per job: %.3f s (goal: at most %.0f s); all %zu jobs answered after %.2f s\n", worst,
                kGoalSeconds, jobs.size(), std::chrono::duration<double>(settled - start).count());
    // Each job is timed from submit to its first event, and the goal applies to the slowest job
    // across all modes.
    if (worst > kGoalSeconds) failures += reportFailure("a job took longer than the goal");
    std::printf("  peak threads: %d (before: %d); peak RSS: %.1f MiB\n", lab.gauge.peakThreads(), threadsBefore,
                static_cast<double>(lab.gauge.peakRssKb()) / 1024.0);
    return failures;
}

}  // namespace billing::bench
