#pragma once
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "printers/transport.h"

namespace billing {

// The connection sentences, shared by the TCP and RFCOMM bodies.
inline constexpr std::string_view kConnectFailed = "Printer connection failed. Check its power, pairing and address.";
inline constexpr std::string_view kConnectTimedOut = "Printer did not connect within 8 seconds.";
inline constexpr std::string_view kConnectRefused = "Printer connection was refused.";

// A socket descriptor with one owner; closed when the owner goes.
class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd) noexcept : fd_(fd) {}
    SocketFd(SocketFd&& other) noexcept : fd_(other.release()) {}
    SocketFd& operator=(SocketFd&& other) noexcept;
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    ~SocketFd();

    int get() const noexcept { return fd_; }
    int release() noexcept;

private:
    int fd_ = -1;
};

// A non-blocking stream socket that is closed on exec; raises the
// connect-at-once sentence when the system cannot make one (no Bluetooth in
// the kernel, no descriptors left).
SocketFd openStreamSocket(int family, int protocol);

// Connects `socket` to `address` by `deadline`: a refusal or any other error
// the connection completes with is "refused", only a real timeout is the
// 8-second sentence, and a connect that fails at once is "failed".
std::unique_ptr<ReceiptStream> connectStreamSocket(SocketFd socket, const sockaddr* address, socklen_t length,
                                                   std::chrono::steady_clock::time_point deadline);

// A connected stream over a socket: each call waits for room until the
// deadline and never raises SIGPIPE.
std::unique_ptr<ReceiptStream> makeSocketStream(SocketFd socket);

// Bluetooth: RFCOMM to the Serial Port channel that the device's SDP server
// reports (channel 1 when it reports none). Lives in rfcomm_bluez.cpp.
std::unique_ptr<ReceiptStream> connectRfcommStream(std::uint64_t address);

// TCP and RFCOMM through POSIX sockets.
class PosixConnector final : public StreamConnector {
public:
    std::unique_ptr<ReceiptStream> connectTcp(std::uint32_t ipv4, std::uint16_t port) override;
    std::unique_ptr<ReceiptStream> connectRfcomm(std::uint64_t address) override { return connectRfcommStream(address); }
};

}  // namespace billing
