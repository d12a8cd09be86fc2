#pragma once
// The receipt printer benchmark: jobs go through the real dispatcher, the
// once-only job list, detached workers and the desktop's own TCP transport
// to billing-printer-emulator processes inside a private network.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "printers/jobs.h"
#include "util/bytes.h"

namespace billing::bench {

using Clock = std::chrono::steady_clock;

// The printers' address inside the benchmark's own network.
inline constexpr std::string_view kPrinterAddress = "10.77.0.1";

// ---- Receipts ---------------------------------------------------------------

// Exactly `size` bytes of ESC/POS (at least 64): a header, "#SEQ=0000042#",
// item lines that differ from receipt to receipt, and a cut.
Bytes makeReceipt(unsigned sequence, std::size_t size);

// The sequence number of the first marker in `bytes`.
std::optional<unsigned> receiptSequence(ByteView bytes);

std::string encodeBase64(ByteView bytes);

// A fresh job id as the page makes one: 32 characters of the job alphabet.
std::string randomJobId(std::mt19937_64& random);

// A "print" request for the TCP printer at kPrinterAddress:port.
Json printRequest(std::uint64_t printerId, const std::string& job, std::uint16_t port, ByteView receipt,
                  int copies = 1);
Json connectRequest(std::uint64_t printerId, std::uint16_t port);

// ---- The UI thread's side ---------------------------------------------------

struct Delivered {
    Json event;
    Clock::time_point at;
};

// A desk that stands where the window would: a host whose outbox collects
// the workers' events, the dispatcher and the printer jobs. The calling
// thread plays the UI thread.
class Desk {
public:
    Desk();

    // One message from the page; its printerId must be new.
    void submit(const Json& request);
    // Delivers what the workers posted, waiting at most `wait` for the first.
    void pump(std::chrono::milliseconds wait);
    // Pumps until `total` events arrived in all or the deadline passed.
    bool waitForEvents(std::size_t total, Clock::time_point deadline);

    std::size_t eventCount() const { return eventCount_; }
    const std::map<std::uint64_t, std::vector<Delivered>>& events() const { return events_; }
    std::optional<Clock::time_point> submittedAt(std::uint64_t printerId) const;
    // Events addressed to no printer or not parsable, and attention dialogs.
    std::size_t strays() const;
    const PrinterJobs& jobs() const { return jobs_; }

private:
    class BenchHost;
    static BenchHost& processHost();
    void deliver(std::string&& text);

    BenchHost& host_;  // lives for the process: workers hold its outbox
    PrinterJobs jobs_;
    Dispatcher dispatcher_;
    std::map<std::uint64_t, Clock::time_point> submitted_;
    std::map<std::uint64_t, std::vector<Delivered>> events_;
    std::size_t eventCount_ = 0;
    std::size_t unaddressed_ = 0;
};

// ---- The Linux lab: private network, emulators, process figures -----------

// Moves this process (it must still have one thread) into a network of its
// own with `lo` up, kPrinterAddress on it and small socket buffers; the
// error text, empty on success.
std::string enterPrivateNetwork();

// One billing-printer-emulator process, its output in a log file.
class EmulatorProcess {
public:
    EmulatorProcess(std::filesystem::path program, std::filesystem::path folder, std::uint16_t port,
                    std::string mode, std::vector<std::string> extra = {});
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    // Starts it and waits for its ready line; the error text, empty on success.
    std::string start();
    // Connections it has finished with ("job N: ..." lines).
    std::size_t jobsFinished() const;
    bool waitForJobs(std::size_t count, Clock::time_point deadline) const;
    // The recorded job files, in job order.
    std::vector<std::filesystem::path> jobFiles() const;
    void stop();

    std::uint16_t port() const { return port_; }
    const std::string& mode() const { return mode_; }

private:
    std::filesystem::path program_;
    std::filesystem::path folder_;
    std::uint16_t port_;
    std::string mode_;
    std::vector<std::string> extra_;
    int pid_ = -1;
};

// Threads (entries of /proc/self/task, sampled every 2 ms) and peak resident
// memory of this process, per phase.
class ProcessGauge {
public:
    ProcessGauge();
    ~ProcessGauge();
    ProcessGauge(const ProcessGauge&) = delete;
    ProcessGauge& operator=(const ProcessGauge&) = delete;

    // Starts a phase: the peaks are counted afresh from now.
    void beginPhase();
    int peakThreads() const;
    long peakRssKb() const;     // VmHWM since beginPhase
    static long rssKb();        // VmRSS now
    static int threadsNow();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::thread sampler_;
};

Bytes readFile(const std::filesystem::path& path);

// ---- Phases ----------------------------------------------------------------

struct Lab {
    std::filesystem::path emulator;  // the billing-printer-emulator program
    std::filesystem::path folder;    // this run's scratch folder
    Desk& desk;
    ProcessGauge& gauge;
};

// Each prints its figures and returns the number of failed checks.
int runThroughput(Lab& lab);
int runFivePrinters(Lab& lab);
int runFaultMatrix(Lab& lab);

// What the emulator recorded against the receipts it should have received:
// each file must be exactly one receipt (times its copies), each receipt
// must arrive exactly once.
struct Arrival {
    std::size_t files = 0;
    std::size_t intact = 0;
    std::size_t corrupt = 0;     // no marker, or not byte for byte one receipt
    std::size_t missing = 0;     // expected, never arrived
    std::size_t duplicated = 0;  // arrived more than once
    std::size_t unexpected = 0;  // a receipt this printer should never have seen
};
struct Expected {
    const Bytes* receipt;
    int copies;
};
Arrival checkArrival(const std::vector<std::filesystem::path>& files, const std::map<unsigned, Expected>& expected);

// Prints the failed check; returns 1, to be added to the failure count.
int reportFailure(const std::string& what);

// Percentile of seconds (0..100), 0 for none.
double percentile(std::vector<double> values, double which);

}  // namespace billing::bench
