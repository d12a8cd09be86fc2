// The benchmark's private network, its emulator processes and the figures
// it reads about itself from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "printer_bench.h"

// The process environment, passed unchanged to each spawned emulator.
extern char** environ;

namespace billing::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Returns false if opening, writing or flushing failed.
bool writeProcFile(const char* path, const char* value) {
    std::ofstream out(path);
    out << value;
    out.flush();
    return static_cast<bool>(out);
}

// The whole file (empty when it cannot be read).
template <class Buffer>
Buffer readAll(const fs::path& path) {
    Buffer out;
    // O_CLOEXEC keeps this descriptor out of any process spawned while it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried. Any other error ends the loop and keeps what
        // was read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.insert(out.end(), chunk, chunk + got);
    }
    ::close(fd);
    return out;
}

std::string readText(const fs::path& path) { return readAll<std::string>(path); }

// A "Name:   1234 kB" line of /proc/self/status.
long statusField(std::string_view name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The character after the name must be ':', so a field whose name merely starts with the
        // same letters cannot match. strtol skips the spaces and stops at " kB". The function
        // returns -1 when the field is absent.
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace

// Moves the whole process into a new network namespace, which needs CAP_SYS_ADMIN. The new
// namespace's loopback starts down, so it is brought up and kPrinterAddress is added to it as a
// /32. Returns an empty string on success, or the first step that failed.
std::string enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("cannot make a private network (unshare: ") + std::strerror(errno) +
               "); run as root";
    }
    const std::string address = "ip addr add " + std::string(kPrinterAddress) + "/32 dev lo";
    for (const std::string& command : {std::string("ip link set lo up"), address}) {
        // std::system runs each command through the shell, and any nonzero status stops the setup.
        if (std::system(command.c_str()) != 0) return "failed: " + command;
    }
    // A printer's small buffers, in this network only: faults show after
    // tens of kilobytes instead of megabytes.
    if (!writeProcFile("/proc/sys/net/ipv4/tcp_wmem", "4096 16384 65536") ||
        !writeProcFile("/proc/sys/net/ipv4/tcp_rmem", "4096 65536 65536")) {
        return "cannot set the private network's socket buffers";
    }
    return {};
}

// ---- EmulatorProcess ----------------------------------------------------------

EmulatorProcess::EmulatorProcess(fs::path program, fs::path folder, std::uint16_t port, std::string mode,
                                 std::vector<std::string> extra)
    : program_(std::move(program)), folder_(std::move(folder)), port_(port), mode_(std::move(mode)),
      extra_(std::move(extra)) {}

EmulatorProcess::~EmulatorProcess() { stop(); }

// Launches the emulator with stdout going to emulator.log and stderr to emulator.err. It then
// polls the log every 10 ms, for up to 10 s, until "ready " appears. Returns an empty string on
// success, or the reason it failed.
std::string EmulatorProcess::start() {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return "cannot create " + folder_.string() + ": " + ec.message();
    const std::string log = (folder_ / "emulator.log").string();
    const std::string errors = (folder_ / "emulator.err").string();
    std::vector<std::string> args = {program_.string(),
                                     "--listen",
                                     std::string(kPrinterAddress) + ":" + std::to_string(port_),
                                     "--out",
                                     (folder_ / "jobs").string(),
                                     "--mode",
                                     mode_,
                                     "--no-preview"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    std::vector<char*> argv;
    // The pointers come from args, which outlives the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so program_ must be a usable path. It returns an error
    // number instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "cannot start " + program_.string() + ": " + std::strerror(spawned);
    pid_ = pid;

    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        if (readText(log).find("ready ") != std::string::npos) return {};
        int status = 0;
        // A child that has already exited is reaped here and pid_ is cleared, so stop will not
        // signal it later.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return "the " + mode_ + " emulator stopped: " + readText(errors);
        }
        std::this_thread::sleep_for(10ms);
    }
    // pid_ stays set on a timeout, so the destructor still stops the child.
    return "the " + mode_ + " emulator was not ready within 10 s";
}

// Counts the lines starting with "job " in the emulator log, rereading the whole file on each
// call.
std::size_t EmulatorProcess::jobsFinished() const {
    std::istringstream lines(readText(folder_ / "emulator.log"));
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("job ")) ++count;
    }
    return count;
}

// Polls every 20 ms and returns false once the deadline passes.
bool EmulatorProcess::waitForJobs(std::size_t count, Clock::time_point deadline) const {
    while (jobsFinished() < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Sorted so the order is stable. A missing or unreadable folder gives an empty list.
std::vector<fs::path> EmulatorProcess::jobFiles() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder_ / "jobs", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".bin") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Sends SIGTERM first. If the child has not exited within 8 s, it sends SIGKILL and waits for it.
// Clearing pid_ makes a second call, such as the one from the destructor, do nothing.
void EmulatorProcess::stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + 8s;
    int status = 0;
    // waitpid returns 0 while the child is still running. Either the child's pid or an error ends
    // the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

// ---- ProcessGauge ----------------------------------------------------------

struct ProcessGauge::State {
    // State lives on the heap and the sampler holds a raw pointer to it. The destructor joins the
    // sampler before state_ is freed.
    std::atomic<bool> stopping{false};
    std::atomic<int> peak{0};
};

ProcessGauge::ProcessGauge() : state_(std::make_unique<State>()) {
    state_->peak = threadsNow();
    // Samples the thread count every 2 ms and raises peak by compare-and-swap. A failed exchange
    // reloads seen, and the loop ends once now is no longer above it.
    sampler_ = std::thread([state = state_.get()] {
        while (!state->stopping) {
            const int now = threadsNow();
            int seen = state->peak;
            while (now > seen && !state->peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(2ms);
        }
    });
}

ProcessGauge::~ProcessGauge() {
    state_->stopping = true;
    sampler_.join();
}

void ProcessGauge::beginPhase() {
    // The peak restarts from the present count, so each phase reports only its own threads.
    state_->peak = threadsNow();
    // "5" resets the peak resident size (VmHWM) to the present one.
    writeProcFile("/proc/self/clear_refs", "5");
}

// The sampler can miss a rise during its last 2 ms sleep, so the current count is included.
int ProcessGauge::peakThreads() const { return std::max(state_->peak.load(), threadsNow()); }

long ProcessGauge::peakRssKb() const { return statusField("VmHWM"); }

long ProcessGauge::rssKb() { return statusField("VmRSS"); }

// Counts the entries in /proc/self/task, one per thread including the sampler, skipping "." and
// "..". Returns -1 if the folder cannot be opened.
int ProcessGauge::threadsNow() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
    return count;
}

Bytes readFile(const fs::path& path) { return readAll<Bytes>(path); }

}  // namespace billing::bench
