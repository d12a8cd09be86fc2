// TCP printers over POSIX sockets, and the connect and send steps that the
// RFCOMM body shares.
#include "printers/socket_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "util/failure.h"

namespace billing {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll(), rounded up so that a wait
// never ends just before it; 0 once it has passed.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 24 * 60 * 60 * 1000));
}

// One poll for `events` until the deadline; 0 when it passed, retried when a
// signal interrupts it.
short waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready > 0) return entry.revents;
        if (ready == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

class SocketStream final : public ReceiptStream {
public:
    explicit SocketStream(SocketFd socket) : socket_(std::move(socket)) {}

    std::size_t sendSome(ByteView bytes, Clock::time_point deadline) override {
        for (;;) {
            const short ready = waitFor(socket_.get(), POLLOUT, deadline);
            if (ready == 0) return 0;  // the printer stopped taking bytes
            // Even with an error pending, send() is what reports it; it never
            // blocks and never raises SIGPIPE here.
            const ssize_t sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) return static_cast<std::size_t>(sent);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (Clock::now() >= deadline) return 0;
                continue;
            }
            return 0;
        }
    }

private:
    SocketFd socket_;
};

}  // namespace

SocketFd& SocketFd::operator=(SocketFd&& other) noexcept {
    if (this != &other) {
        SocketFd old(release());
        fd_ = other.release();
    }
    return *this;
}

SocketFd::~SocketFd() {
    if (fd_ >= 0) ::close(fd_);
}

int SocketFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

SocketFd openStreamSocket(int family, int protocol) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) fail(kConnectFailed);
    return SocketFd(fd);
}

std::unique_ptr<ReceiptStream> connectStreamSocket(SocketFd socket, const sockaddr* address, socklen_t length,
                                                   Clock::time_point deadline) {
    if (::connect(socket.get(), address, length) == 0) return makeSocketStream(std::move(socket));
    // A signal does not stop a non-blocking connect; it goes on in the background.
    if (errno != EINPROGRESS && errno != EINTR) fail(kConnectFailed);

    const short ready = waitFor(socket.get(), POLLOUT, deadline);
    if (ready == 0) fail(kConnectTimedOut);
    // Linux reports a refused or unreachable peer as POLLERR/POLLHUP with the
    // reason in SO_ERROR: that is a refusal, not a timeout.
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0 || (ready & POLLOUT) == 0) fail(kConnectRefused);
    return makeSocketStream(std::move(socket));
}

std::unique_ptr<ReceiptStream> makeSocketStream(SocketFd socket) {
    return std::make_unique<SocketStream>(std::move(socket));
}

std::unique_ptr<ReceiptStream> PosixConnector::connectTcp(std::uint32_t ipv4, std::uint16_t port) {
    const auto deadline = Clock::now() + kPrinterTimeout;
    SocketFd socket = openStreamSocket(AF_INET, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ipv4);
    return connectStreamSocket(std::move(socket), reinterpret_cast<const sockaddr*>(&address), sizeof(address),
                               deadline);
}

}  // namespace billing
