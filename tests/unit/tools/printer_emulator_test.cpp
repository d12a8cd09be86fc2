// The emulator as a user runs it: a real process on 127.0.0.1 and a free
// port, watched through its output lines and from a client socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

// The environment handed to posix_spawn for the emulator.
extern char** environ;

namespace billing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLineWait = 10s;  // generous: the machine may be busy with other builds

struct Output {
    int exitCode = -1;
    std::string text;
};

// Runs the emulator with `args`, its output read line by line.
class Emulator {
public:
    explicit Emulator(const fs::path& out, std::vector<std::string> args = {}, bool waitReady = true) {
        std::vector<std::string> all = {BILLING_EMULATOR, "--listen", "127.0.0.1:0", "--out", out.string()};
        all.insert(all.end(), args.begin(), args.end());
        int pipeFds[2];
        // O_CLOEXEC keeps both pipe ends out of the emulator. Only the write end duplicated onto
        // its stdout survives, because dup2 clears the flag on the new descriptor.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        // The pointers refer into `all`, which must outlive the posix_spawn call.
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        output_ = pipeFds[0];
        // Checked only after the file actions are destroyed and the write end is closed, so both
        // are released before throwing.
        if (spawned != 0) throw std::runtime_error("cannot start the emulator");
        if (!waitReady) return;
        const std::string ready = line();
        if (ready.rfind("ready 127.0.0.1:", 0) != 0) throw std::runtime_error("no ready line: " + ready);
        // The port is the text after the first colon; stoi stops at the first non-digit.
        port_ = static_cast<std::uint16_t>(std::stoi(ready.substr(ready.find(':') + 1)));
    }

    ~Emulator() {
        // A zero pid means wait or stop has already reaped the process.
        if (pid_ > 0) stop();
        ::close(output_);
    }

    std::uint16_t port() const { return port_; }

    // The next output line, "" when none comes within the wait.
    std::string line(std::chrono::milliseconds wait = kLineWait) {
        // A single read can bring several lines; the extra lines stay in buffered_ for later
        // calls. The remaining time is recomputed on each pass, so one call waits at most `wait`.
        // A timeout, poll error or end of file all yield "".
        const auto deadline = Clock::now() + wait;
        while (true) {
            const std::size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string text = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fd{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) != 1) return "";
            char chunk[4096];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0) return "";
            buffered_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // SIGTERM, then the exit code (-1 if it had to be killed).
    int stop() {
        ::kill(pid_, SIGTERM);
        return wait();
    }

    // Checks every 10 ms without blocking, for up to 10 seconds, then kills and reaps the process.
    // Exit codes come back unchanged; death by a signal, or the forced kill, gives -1. Clearing
    // pid_ keeps the destructor from signalling a process that is already reaped.
    int wait() {
        int status = 0;
        const auto deadline = Clock::now() + 10s;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = 0;
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    int output_ = -1;
    std::uint16_t port_ = 0;
    std::string buffered_;
};

class Socket {
public:
    // SOCK_CLOEXEC keeps this client socket out of emulators spawned later.
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() { ::close(fd_); }
    int fd() const { return fd_; }

    void setOption(int level, int name, const void* value, socklen_t size) {
        // gtest's ASSERT returns from the current function, which is why setOption returns void.
        ASSERT_EQ(::setsockopt(fd_, level, name, value, size), 0);
    }

    // 0 when connected, else the error.
    int connectTo(std::uint16_t port) {
        const sockaddr_in addr = loopback(port);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    }

    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

    // Sends everything; 0 when done, else the error that stopped it.
    int sendAll(ByteView bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // Loops over partial sends. MSG_NOSIGNAL turns a write to a reset connection into
            // EPIPE rather than a SIGPIPE that would end the test process. When SO_SNDTIMEO is
            // set, a timed-out send returns its error here too.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0) return errno;
            sent += static_cast<std::size_t>(n);
        }
        return 0;
    }

private:
    int fd_;
};

// Seeded, so each test gets the same bytes on every run; each byte keeps the low 8 bits of one
// generator output.
Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

Bytes readBytes(const fs::path& path) {
    const std::string text = test::readFileText(path);
    return Bytes(text.begin(), text.end());
}

// The line the emulator prints when a job ends. Job 1 of 1000 bytes with extra ", then reset"
// gives "job 1: 1000 bytes, then reset -> DIR/job-0001.bin", with the number in the file name
// padded to four digits.
std::string jobLine(unsigned job, std::size_t bytes, const fs::path& out, const char* extra = "") {
    char name[32];
    std::snprintf(name, sizeof name, "job-%04u.bin", job);
    return "job " + std::to_string(job) + ": " + std::to_string(bytes) + " bytes" + extra + " -> " +
           (out / name).string();
}

TEST(PrinterEmulator, RefuseModeRefusesConnections) {
    test::TempDir dir;
    Emulator emulator(dir.path(), {"--mode", "refuse"});
    Socket client;
    // Refuse mode still announces a ready port, but nothing accepts connections on it.
    EXPECT_EQ(client.connectTo(emulator.port()), ECONNREFUSED);
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, BlackholeModeLetsConnectionAttemptsTimeOut) {
    test::TempDir dir;
    Emulator emulator(dir.path(), {"--mode", "blackhole"});
    Socket client;
    // Non-blocking, so connect returns EINPROGRESS at once, and poll can show that the handshake
    // does not finish within one second. The emulator prints no job line either.
    ASSERT_EQ(::fcntl(client.fd(), F_SETFL, O_NONBLOCK), 0);
    EXPECT_EQ(client.connectTo(emulator.port()), EINPROGRESS);
    pollfd wait{client.fd(), POLLOUT, 0};
    EXPECT_EQ(::poll(&wait, 1, 1000), 0) << "the connection was answered";
    EXPECT_EQ(emulator.line(100ms), "");
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, AcceptCloseModeClosesAtOnce) {
    test::TempDir dir;
    Emulator emulator(dir.path(), {"--mode", "accept-close"});
    Socket client;
    ASSERT_EQ(client.connectTo(emulator.port()), 0);
    // The two-second receive timeout bounds the wait; recv returning 0 is the emulator's orderly
    // close.
    const timeval limit{2, 0};
    client.setOption(SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    EXPECT_EQ(::recv(client.fd(), &byte, 1, 0), 0);
    EXPECT_EQ(emulator.line(), "job 1: closed at once");
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, ResetAfterModeReadsNBytesThenResets) {
    test::TempDir dir;
    Emulator emulator(dir.path(), {"--mode", "reset-after", "--bytes", "1000"});
    // Default buffers: the emulator's Ethernet-sized segments keep even a
    // loopback sender inside send() when the reset comes.
    Socket client;
    // The send timeout keeps sendAll from blocking forever if no reset arrives. Whether ECONNRESET
    // or EPIPE comes back depends on when the reset is seen. Only the first 1000 bytes reach the
    // job file.
    const timeval limit{5, 0};
    client.setOption(SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ASSERT_EQ(client.connectTo(emulator.port()), 0);
    const Bytes receipt = randomBytes(1 << 20, 1);
    const int error = client.sendAll(receipt);
    EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << std::strerror(error);
    EXPECT_EQ(emulator.line(), jobLine(1, 1000, dir.path(), ", then reset"));
    EXPECT_EQ(readBytes(dir / "job-0001.bin"), Bytes(receipt.begin(), receipt.begin() + 1000));
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, StallModeNeverReads) {
    test::TempDir dir;
    Emulator emulator(dir.path(), {"--mode", "stall"});
    Socket client;  // default buffers, as the app's own socket has
    ASSERT_EQ(client.connectTo(emulator.port()), 0);
    EXPECT_EQ(emulator.line(), "job 1: accepted, not reading");
    ASSERT_EQ(::fcntl(client.fd(), F_SETFL, O_NONBLOCK), 0);
    // For a second the sender pushes whatever the connection takes; a
    // reader would have taken the whole megabyte, a stalled one takes what
    // the buffers hold (about 70 KB here) and then nothing more.
    const Bytes receipt = randomBytes(1 << 20, 2);
    std::size_t sent = 0;
    // Non-blocking sends fail with EAGAIN once the buffers are full. The loop then sleeps 50 ms
    // and tries again until the second is over or everything is sent.
    for (const auto until = Clock::now() + 1s; Clock::now() < until && sent < receipt.size();) {
        const ssize_t n = ::send(client.fd(), receipt.data() + sent, receipt.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        ASSERT_EQ(errno, EAGAIN);
        std::this_thread::sleep_for(50ms);
    }
    // 256 KiB is well above what the buffers hold and far below the megabyte a reader would take.
    // Nothing was read, so no job file exists.
    EXPECT_LT(sent, 256u * 1024);
    EXPECT_FALSE(fs::exists(dir / "job-0001.bin"));
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, SlowModeReadsAtItsRate) {
    test::TempDir dir;
    Emulator emulator(dir.path(), {"--mode", "slow", "--rate", "20000"});
    Socket client;
    ASSERT_EQ(client.connectTo(emulator.port()), 0);
    const Bytes receipt = randomBytes(10000, 3);
    const auto start = Clock::now();
    ASSERT_EQ(client.sendAll(receipt), 0);
    ::shutdown(client.fd(), SHUT_WR);
    const timeval limit{10, 0};
    client.setOption(SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    EXPECT_EQ(::recv(client.fd(), &byte, 1, 0), 0);  // the emulator read it all and closed
    const auto took = Clock::now() - start;
    // The rate implies 500 ms. The lower bound sits below that to allow for timing slack, and 5 s
    // bounds it from above.
    EXPECT_GE(took, 400ms);  // 10,000 bytes at 20,000 a second
    EXPECT_LT(took, 5s);
    EXPECT_EQ(emulator.line(), jobLine(1, receipt.size(), dir.path()));
    EXPECT_EQ(readBytes(dir / "job-0001.bin"), receipt);
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, OkModeRecordsConcurrentConnectionsByteExact) {
    test::TempDir dir;
    Emulator emulator(dir.path(), {"--no-preview"});
    // The sizes 300,000, 4096 and 1 are distinct, so each job line can be matched to its receipt
    // by size.
    const std::vector<Bytes> receipts = {randomBytes(300000, 4), randomBytes(4096, 5), randomBytes(1, 6)};
    std::vector<std::unique_ptr<Socket>> clients;
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        clients.push_back(std::make_unique<Socket>());
        ASSERT_EQ(clients.back()->connectTo(emulator.port()), 0);
    }
    // Interleaved pieces: every connection is open while the others send.
    for (std::size_t offset = 0; offset < receipts[0].size(); offset += 1000) {
        for (std::size_t i = 0; i < receipts.size(); ++i) {
            if (offset >= receipts[i].size()) continue;
            const std::size_t size = std::min<std::size_t>(1000, receipts[i].size() - offset);
            ASSERT_EQ(clients[i]->sendAll(ByteView(receipts[i]).subspan(offset, size)), 0);
        }
    }
    // Closing the sockets ends the three jobs, and their lines may come in any order.
    clients.clear();
    std::map<std::size_t, fs::path> files;  // by size: the receipts differ in size
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        const std::string line = emulator.line();
        const std::size_t arrow = line.find(" -> ");
        ASSERT_NE(arrow, std::string::npos) << line;
        // The size is the number after ": ", where stoul stops at the following space; the path is
        // everything after the arrow.
        files[std::stoul(line.substr(line.find(": ") + 2))] = line.substr(arrow + 4);
    }
    for (const Bytes& receipt : receipts) {
        ASSERT_TRUE(files.count(receipt.size())) << receipt.size();
        EXPECT_EQ(readBytes(files[receipt.size()]), receipt);
        // --no-preview means no .png next to any job file.
        EXPECT_FALSE(fs::exists(fs::path(files[receipt.size()]).replace_extension(".png")));
    }
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, OkModeWritesReadablePreviews) {
    test::TempDir dir;
    Emulator emulator(dir.path());
    const Bytes receipt = readBytes(fs::path(BILLING_FIXTURES_DIR) / "escpos" / "sample-receipt.bin");
    {
        Socket client;
        ASSERT_EQ(client.connectTo(emulator.port()), 0);
        ASSERT_EQ(client.sendAll(receipt), 0);
    }
    EXPECT_EQ(emulator.line(), jobLine(1, receipt.size(), dir.path()));
    EXPECT_EQ(test::readFileText(dir / "job-0001.txt"),
              test::readFileText(fs::path(BILLING_FIXTURES_DIR) / "escpos" / "sample-receipt.txt"));

    const std::string png = test::readFileText(dir / "job-0001.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Reads the four bytes at `at` as a big-endian unsigned number.
    auto bigEndian = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    // After the 8-byte PNG signature and the header chunk's length and type fields, the width sits
    // at offset 16 and the height at 20. The expected width is 384 + 56 = 440 pixels.
    EXPECT_EQ(bigEndian(16), 32u * 12 + 2 * (16 + 12));  // 58 mm roll: 384 dots, paper edge and desk
    EXPECT_GT(bigEndian(20), 400u);                       // a receipt, not an empty strip
    EXPECT_LT(bigEndian(20), 2000u);
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, NumbersContinueAfterEarlierJobs) {
    test::TempDir dir;
    // An earlier job-0007.bin makes the next job number 8, and that file stays untouched.
    test::writeFile(dir / "job-0007.bin", "earlier");
    Emulator emulator(dir.path());
    {
        Socket client;
        ASSERT_EQ(client.connectTo(emulator.port()), 0);
        ASSERT_EQ(client.sendAll(test::toBytes("x\n")), 0);
    }
    EXPECT_EQ(emulator.line(), jobLine(8, 2, dir.path()));
    EXPECT_EQ(test::readFileText(dir / "job-0007.bin"), "earlier");
    EXPECT_EQ(emulator.stop(), 0);
}

TEST(PrinterEmulator, StopsCleanlyWithConnectionsOpen) {
    test::TempDir dir;
    Emulator emulator(dir.path());
    Socket client;
    ASSERT_EQ(client.connectTo(emulator.port()), 0);
    ASSERT_EQ(client.sendAll(test::toBytes("partial")), 0);
    // Gives the emulator time to read the bytes before SIGTERM; they must be saved even though the
    // connection is still open.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(emulator.stop(), 0);
    EXPECT_EQ(test::readFileText(dir / "job-0001.bin"), "partial");
}

TEST(PrinterEmulator, CommandLineErrorsAndHelp) {
    test::TempDir dir;
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--help"}, 0},
        {{"--mode", "sideways"}, 2},
        {{"--bytes"}, 2},
        {{"--rate", "0"}, 2},
        {{"--listen", "localhost:9100"}, 2},
        {{"--listen", "127.0.0.1:65536"}, 2},
        {{"--colour"}, 2},
    };
    for (const auto& c : cases) {
        Emulator emulator(dir.path(), c.args, false);
        EXPECT_EQ(emulator.wait(), c.exitCode) << c.args[0];
    }

    // A port already taken: the emulator says so and fails.
    Emulator first(dir.path());
    Emulator second(dir.path(), {"--listen", "127.0.0.1:" + std::to_string(first.port())}, false);
    EXPECT_EQ(second.wait(), 1);
}

}  // namespace
}  // namespace billing
