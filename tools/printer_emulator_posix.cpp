// The emulator's sockets: one listener, one thread per reading connection,
// and a self-pipe that turns SIGINT/SIGTERM into an orderly stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "printer_emulator.h"
#include "receipt_png.h"

namespace billing::emulator {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper bound for one recv call; reset-after and slow modes lower it further per read.
constexpr std::size_t kReadBytes = 65536;
// 16u << 20 is 16 MiB; bytes past this still go to the .bin file but not into the preview copy.
constexpr std::size_t kPreviewLimit = 16u << 20;  // bytes kept in memory for the preview
// Applied only when the mode is not ok, together with kEthernetSegment, so faulty modes push back
// on the sender sooner.
constexpr int kSmallReceiveBuffer = 4096;
constexpr int kEthernetSegment = 1460;
// How long stop() waits for reading threads to finish their files before reporting them
// unfinished.
constexpr auto kStopWait = 5s;

// Set by prepareStop to the pipe's write end and put back to -1 by the destructor; the handler
// writes here and the loop's poll sees the pipe's read end become readable.
int wakeWriteEnd = -1;  // the signal handler's only way to the loop

// Does nothing but write(), which may be called from a signal handler. The pipe is nonblocking, so
// if it is full the write fails instead of blocking, and a wake byte is already waiting then.
void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeWriteEnd, &byte, 1);
}

std::string errorText(int error) { return std::strerror(error); }

// The modes that read and record data; only these need the output folder and the job numbering
// taken from disk.
bool reads(FaultMode mode) {
    return mode == FaultMode::ok || mode == FaultMode::slow || mode == FaultMode::resetAfter;
}

// Many concurrent printers need many descriptors; take what the system allows.
void raiseDescriptorLimit() {
    // Lifts the soft descriptor limit to the hard limit; failure is ignored and the current limit
    // stays.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Owns the listener, the wake pipe and the held connections; the main thread runs setup, the poll
// loop and acceptance, while one detached thread per reading connection runs serve, and mutex_
// with idle_ lets stop() wait for those threads.
class Emulator {
public:
    Emulator(const EmulatorOptions& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err) {}

    // Clearing wakeWriteEnd means a later signal writes to -1 and fails, rather than reaching a
    // descriptor number the process may reuse.
    ~Emulator() {
        for (int fd : held_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
        wakeWriteEnd = -1;
    }

    // Order matters: the job numbering is read before any accept, the signal pipe exists before
    // the loop polls it, the ready line follows bind so it can name the real port, and picture
    // caches are freed only when stop() confirms no thread is still drawing.
    int run() {
        if (reads(options_.mode)) {
            std::error_code ec;
            fs::create_directories(options_.outDir, ec);
            if (ec) return fail("cannot create the folder " + options_.outDir.string() + ": " + ec.message());
            // Numbering continues after the highest recorded job: with job-0007.bin on disk the
            // first new connection becomes job 8, because acceptAll pre-increments.
            nextJob_ = lastJobNumber(options_.outDir);
        }
        if (!prepareStop()) return fail("cannot prepare for signals: " + errorText(errno));
        raiseDescriptorLimit();
        if (!openListener()) return kExitFailed;
        // port_ is the bound port, so with port 0 this line names the port the kernel picked.
        say("ready " + options_.address + ":" + std::to_string(port_) + " mode " + std::string(modeName(options_.mode)));
        loop();
        if (stop()) escpos::releasePictureCaches();
        say("stopped");
        return kExitOk;
    }

private:
    EmulatorOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    // Serialises say and fail, which reading threads call concurrently with the main thread.
    std::mutex outputMutex_;
    // wake_[0] is polled by loop; wake_[1] is written by the signal handler.
    int wake_[2] = {-1, -1};
    int listener_ = -1;
    std::uint16_t port_ = 0;
    unsigned nextJob_ = 0;
    std::vector<int> held_;  // stalled and parked connections, closed at exit

    // Guards reading_ and running_; idle_ is notified each time running_ drops.
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> reading_;  // connections a thread is reading
    int running_ = 0;        // threads not finished yet
    // Written by stop() on the main thread and read by reading threads, hence atomic.
    std::atomic<bool> stopping_{false};

    void say(const std::string& line) {
        std::lock_guard lock(outputMutex_);
        out_ << line << '\n';
        out_.flush();
    }

    int fail(const std::string& problem) {
        std::lock_guard lock(outputMutex_);
        err_ << "billing-printer-emulator: " << problem << '\n';
        err_.flush();
        return kExitFailed;
    }

    bool prepareStop() {
        // Nonblocking so the handler's write never blocks; close-on-exec keeps both ends out of
        // child processes.
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        wakeWriteEnd = wake_[1];
        struct sigaction action{};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART resumes most interrupted calls; loop and record still retry on EINTR for
        // calls that are not restarted.
        action.sa_flags = SA_RESTART;
        struct sigaction ignore{};
        // With SIGPIPE ignored, writing to a connection the peer has closed returns an error
        // instead of ending the process.
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0 &&
               sigaction(SIGPIPE, &ignore, nullptr) == 0;
    }

    // Builds an IPv4 socket address for options_.address with the port in network byte order.
    sockaddr_in address(std::uint16_t port) const {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr);
        return addr;
    }

    bool openListener() {
        // Holds the requested port, not the bound one, because it is used only in error messages.
        const std::string where = options_.address + ":" + std::to_string(options_.port);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // fail returns kExitFailed, so this comparison reports the problem and yields false in one
        // step.
        if (listener_ < 0) return fail("cannot make a socket: " + errorText(errno)) == kExitOk;
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (options_.mode != FaultMode::ok) {
            // Like a printer on Ethernet: the sender's buffers are sized from
            // the segment size, and loopback's 64 KB segments would let a
            // megabyte vanish into them. Accepted sockets inherit both.
            ::setsockopt(listener_, IPPROTO_TCP, TCP_MAXSEG, &kEthernetSegment, sizeof kEthernetSegment);
            ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &kSmallReceiveBuffer, sizeof kSmallReceiveBuffer);
        }
        sockaddr_in addr = address(options_.port);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            return fail("cannot listen on " + where + ": " + errorText(errno)) == kExitOk;
        }
        // Reads the address back, which is how a requested port 0 becomes the real port in port_.
        socklen_t length = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        // Bound but never listening: the port stays ours and every SYN is answered with a reset.
        if (options_.mode == FaultMode::refuse) return true;
        // Blackhole uses backlog 0 so that parkConnections can fill the queue with a single
        // pending connection.
        const int backlog = options_.mode == FaultMode::blackhole ? 0 : options_.backlog;
        if (::listen(listener_, backlog) != 0) return fail("cannot listen on " + where + ": " + errorText(errno)) == kExitOk;
        // Runs before the loop starts, so the queue is full before the ready line is printed.
        if (options_.mode == FaultMode::blackhole) parkConnections();
        return true;
    }

    // A listener with backlog 0 holds one connection that nobody accepts;
    // once it holds it, the kernel drops every further SYN. Park connections
    // until a probe gets no answer.
    void parkConnections() {
        sockaddr_in target = address(port_);
        if (target.sin_addr.s_addr == htonl(INADDR_ANY)) target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // At most 8 probes; each one that completes is kept open in held_, and the first probe
        // that does not complete within 200 ms shows the queue is full.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (probe < 0) return;
            ::connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof target);
            pollfd wait{probe, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // The connection counts as established only if the socket became writable in time and
            // SO_ERROR reports no error.
            if (::poll(&wait, 1, 200) == 1 && ::getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                error == 0) {
                held_.push_back(probe);
                continue;
            }
            ::close(probe);
            return;
        }
        // Reached only when all 8 probes connected, so the kernel was still answering.
        fail("warning: the listen queue did not fill; connections may still be answered");
    }

    void loop() {
        // Refuse and blackhole never accept; their loop only waits for the stop signal.
        const bool accepting = options_.mode != FaultMode::refuse && options_.mode != FaultMode::blackhole;
        while (true) {
            // Entry 0 is the wake pipe and entry 1 the listener; passing a count of 1 leaves the
            // listener out.
            pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            if (::poll(fds, accepting ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                fail("poll failed: " + errorText(errno));
                return;
            }
            // Any event on the pipe, data or error, ends the loop; the wake byte is never read
            // since the loop does not run again.
            if (fds[0].revents != 0) return;
            if (accepting && (fds[1].revents & POLLIN)) acceptAll();
        }
    }

    void acceptAll() {
        while (true) {
            // The listener is nonblocking, so this loop drains every pending connection and ends
            // on EAGAIN; the accepted socket is blocking, so a reading thread's recv waits for
            // data.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // On descriptor or memory exhaustion the listener stays readable, so the 50 ms
                // pause keeps poll from spinning; other errors, including EAGAIN, just go back to
                // poll.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    fail("cannot accept: " + errorText(errno));
                    std::this_thread::sleep_for(50ms);
                }
                return;
            }
            // Every accepted connection gets a job number, including closed and stalled ones, so
            // the numbers in the log stay consecutive.
            const unsigned job = ++nextJob_;
            switch (options_.mode) {
                case FaultMode::acceptClose:
                    ::close(fd);
                    say("job " + std::to_string(job) + ": closed at once");
                    break;
                case FaultMode::stall:
                    held_.push_back(fd);
                    say("job " + std::to_string(job) + ": accepted, not reading");
                    break;
                default: {
                    {
                        // Registered before the thread exists, so stop() can already shut the
                        // connection down and waits for the thread.
                        std::lock_guard lock(mutex_);
                        reading_.insert(fd);
                        ++running_;
                    }
                    try {
                        std::thread([this, fd, job] { serve(fd, job); }).detach();
                    } catch (const std::system_error& e) {
                        fail("cannot start a thread for job " + std::to_string(job) + ": " + e.what());
                        finished(fd, true);
                    }
                }
            }
        }
    }

    // The slow reader's pace: bytes may be read once their time has come.
    void waitForTurn(std::chrono::steady_clock::time_point start, std::size_t total) const {
        // Bytes already read are due at start + total / rate seconds: with rate 2048 and total
        // 4096, the next read may begin 2 s after start.
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(total) / options_.rate));
        // Sleeps in slices of at most 50 ms so a stop is noticed promptly; once stopping_ is set
        // it returns at once and the reader drains freely.
        while (!stopping_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= due) return;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, 50ms));
        }
    }

    // Every path decrements running_ and notifies idle_, so stop() sees the thread finish even
    // when record threw.
    void serve(int fd, unsigned job) noexcept {
        try {
            record(fd, job);
        } catch (const std::exception& e) {
            fail("job " + std::to_string(job) + ": " + e.what());
            finished(fd, true);
        }
        std::lock_guard lock(mutex_);
        --running_;
        idle_.notify_all();
    }

    // Takes the connection out of the stop list and closes it, with a reset
    // when asked to.
    void finished(int fd, bool reset) {
        {
            std::lock_guard lock(mutex_);
            // A connection already finished is left alone, so the catch in serve cannot close a
            // descriptor twice after record closed it.
            if (reading_.erase(fd) == 0) return;
        }
        if (reset) {
            // Linger on with a zero timeout makes close send a reset instead of an orderly close.
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(fd);
    }

    void record(int fd, unsigned job) {
        const fs::path bin = jobFile(options_.outDir, job);
        // Truncates, so a job number reused after a restart overwrites that job's old file.
        std::ofstream file(bin, std::ios::binary | std::ios::trunc);
        if (!file) throw std::runtime_error("cannot write " + bin.string());
        std::vector<std::uint8_t> buffer(kReadBytes);
        Bytes kept;
        std::size_t total = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool resetting = options_.mode == FaultMode::resetAfter;
        // Reset-after stops at exactly resetBytes; every other reading mode runs until the peer
        // closes, an error occurs, or stop() shuts the socket.
        while (!resetting || total < options_.resetBytes) {
            std::size_t want = buffer.size();
            // With resetBytes 1000 and total 600, at most 400 more bytes are requested, so the
            // count never overshoots.
            if (resetting) want = std::min(want, options_.resetBytes - total);
            if (options_.mode == FaultMode::slow) {
                waitForTurn(start, total);
                // A twentieth of the rate per read matches the 50 ms pacing slices: rate 2048
                // gives reads of up to 102 bytes; the floor of 1 keeps rates below 20 reading.
                want = std::min(want, std::max<std::size_t>(1, options_.rate / 20));
            }
            const ssize_t got = ::recv(fd, buffer.data(), want, 0);
            if (got < 0 && errno == EINTR) continue;
            // 0 means the peer closed or stop() shut the socket down; negative means an error
            // other than EINTR.
            if (got <= 0) break;
            const auto count = static_cast<std::size_t>(got);
            file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(count));
            // The preview copy may pass kPreviewLimit by up to one read, since the check is made
            // before appending.
            if (options_.previews && kept.size() < kPreviewLimit) kept.insert(kept.end(), buffer.begin(), buffer.begin() + got);
            total += count;
        }
        // A sender that closes before resetBytes, or a stop, ends the connection normally instead
        // of with a reset.
        const bool reset = resetting && total == options_.resetBytes && !stopping_;
        // The connection closes before previews are drawn, so the sender is not kept waiting on
        // rendering.
        finished(fd, reset);
        file.close();
        if (!file) throw std::runtime_error("cannot write " + bin.string());
        // A failed preview is reported but does not fail the job; the .bin file and the job line
        // remain.
        try {
            if (options_.previews) writePreviews(bin, kept, options_.columns);
        } catch (const std::exception& e) {
            fail("job " + std::to_string(job) + ": no preview: " + e.what());
        }
        say("job " + std::to_string(job) + ": " + std::to_string(total) + " bytes" + (reset ? ", then reset" : "") +
            " -> " + bin.string());
    }

    // Reading threads see the end of their connection and finish their
    // files; false when some did not finish in time.
    bool stop() {
        // Set before shutting sockets down so a slow reader stops pacing and drains what is left.
        stopping_ = true;
        std::unique_lock lock(mutex_);
        // shutdown makes each blocked recv return 0, so reading threads leave their loops and
        // close their connections through finished.
        for (int fd : reading_) ::shutdown(fd, SHUT_RDWR);
        // wait_for releases mutex_ while waiting, which lets finishing threads take it to erase
        // themselves and decrement running_.
        if (!idle_.wait_for(lock, kStopWait, [this] { return running_ == 0; })) {
            fail("stopping with " + std::to_string(running_) + " connections unfinished");
            return false;
        }
        return true;
    }
};

}  // namespace

// The emulator is a temporary; its destructor closes the listener, pipe and held connections once
// run returns.
int runEmulator(const EmulatorOptions& options, std::ostream& out, std::ostream& err) {
    return Emulator(options, out, err).run();
}

}  // namespace billing::emulator
