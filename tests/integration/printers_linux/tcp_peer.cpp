/*
 * Plays the far end of a printer's TCP link for tests. The constructor binds a listening socket on
 * a port the system picks and, except in neverAccept, starts an accept thread that gives each
 * connection its own serving thread. Each serving thread records the bytes it reads, acts out the
 * mode, then appends those bytes to finished_ under mutex_ and wakes connections(). The destructor
 * writes one byte to the wake pipe and never reads it back, so wake_[0] stays readable and every
 * poll in every thread sees the stop.
 */
#include "tcp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace billing::test {

namespace {

// SO_LINGER turned on with a zero timeout makes close() drop unsent data and send a reset (RST)
// instead of the orderly FIN.
void closeWithReset(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    ::close(fd);
}

}  // namespace

TcpPeer::TcpPeer(Mode mode, std::size_t amount, const char* address) : mode_(mode), amount_(amount) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Left zero, sin_port asks bind for any free port, which getsockname then reads back into
    // port_.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &where.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0)
        throw std::runtime_error(std::string("bind ") + address);
    socklen_t size = sizeof(where);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size);
    port_ = ntohs(where.sin_port);
    if (mode_ == Mode::neverAccept) {
        // Backlog 0 holds one connection that nobody accepts; the kernel then
        // drops every further SYN, like a printer that never answers.
        ::listen(listener_, 0);
        parked_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes this handshake by itself, so connect returns without any accept; no
        // accept thread is started, and finished_ stays empty for this mode.
        if (::connect(parked_, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0)
            throw std::runtime_error("could not fill the backlog");
        return;
    }
    ::listen(listener_, 64);
    threads_.emplace_back([this] { acceptLoop(); });
}

TcpPeer::~TcpPeer() {
    stopping_ = true;
    if (::write(wake_[1], "x", 1) < 0) {
    }
    // The accept thread joins its serving threads before it returns, so after this loop no thread
    // can still use the descriptors closed below.
    for (auto& thread : threads_) thread.join();
    if (parked_ >= 0) ::close(parked_);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::vector<Bytes> TcpPeer::connections(std::size_t count, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // On timeout this returns whatever has ended so far, which may be fewer than count.
    ended_.wait_for(lock, wait, [&] { return finished_.size() >= count; });
    return finished_;
}

void TcpPeer::acceptLoop() {
    std::vector<std::thread> servers;
    for (;;) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply tried again.
        if (::poll(entries, 2, -1) < 0) continue;
        if (entries[1].revents != 0) break;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        servers.emplace_back([this, fd] { serve(fd); });
    }
    for (auto& server : servers) server.join();
}

void TcpPeer::serve(int fd) {
    Bytes received;
    auto stopped = [&] {
        pollfd entry{wake_[0], POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    };
    // Reads up to `limit` bytes (everything when 0) until the sender ends.
    auto readUpTo = [&](std::size_t limit) {
        std::uint8_t buffer[65536];
        while (limit == 0 || received.size() < limit) {
            pollfd entries[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(entries, 2, -1);
            if (entries[1].revents != 0) return false;
            // Never asks for more than the limit leaves, so resetAfter and closeAfter stop at
            // exactly amount_ bytes: with amount_ 100 and 60 already received, want is 40.
            const std::size_t want = limit == 0 ? sizeof(buffer) : std::min(sizeof(buffer), limit - received.size());
            const ssize_t got = ::recv(fd, buffer, want, 0);
            // 0 is the sender's orderly end and a negative value is an error; both end the read
            // without reaching the limit.
            if (got <= 0) return false;
            received.insert(received.end(), buffer, buffer + got);
        }
        return true;
    };
    switch (mode_) {
        case Mode::record:
            readUpTo(0);
            ::close(fd);
            break;
        case Mode::stall:
            while (!stopped()) {
                pollfd entry{wake_[0], POLLIN, 0};
                ::poll(&entry, 1, -1);
            }
            closeWithReset(fd);
            break;
        case Mode::slow: {
            // A steady trickle: one small read every few milliseconds.
            const std::size_t piece = 1024;
            // With amount_ 10240 bytes per second, each 1024-byte piece is followed by 1,000,000 *
            // 1024 / 10240 = 100,000 µs, a tenth of a second.
            const auto pause = std::chrono::microseconds(1'000'000 * piece / amount_);
            auto next = std::chrono::steady_clock::now();
            for (;;) {
                std::uint8_t buffer[piece];
                pollfd entries[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                ::poll(entries, 2, -1);
                if (entries[1].revents != 0) break;
                const ssize_t got = ::recv(fd, buffer, piece, 0);
                if (got <= 0) break;
                received.insert(received.end(), buffer, buffer + got);
                // Advancing a fixed deadline, instead of sleeping a fixed time after each read,
                // keeps the average rate even when recv or scheduling takes a while.
                next += pause;
                std::this_thread::sleep_until(next);
            }
            ::close(fd);
            break;
        }
        case Mode::resetAfter:
            readUpTo(amount_);
            closeWithReset(fd);
            break;
        case Mode::closeAfter:
            readUpTo(amount_);
            ::close(fd);
            break;
        case Mode::acceptThenClose:
            ::close(fd);
            break;
        case Mode::finThenReset:
            readUpTo(amount_);
            ::shutdown(fd, SHUT_WR);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            closeWithReset(fd);
            break;
        case Mode::neverAccept:
            ::close(fd);
            break;
    }
    // A connection's bytes are added only when its thread finishes, so finished_ follows the order
    // of ending, not of accepting.
    std::lock_guard lock(mutex_);
    finished_.push_back(std::move(received));
    ended_.notify_all();
}

}  // namespace billing::test
