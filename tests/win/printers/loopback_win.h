#pragma once
// Winsock helpers for the tests: the test's own Winsock session and loopback
// listeners that play the printer.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace billing::test {

inline constexpr std::uint32_t kLoopback = 0x7F00'0001;  // 127.0.0.1

class OwnWinsock {
public:
    OwnWinsock() {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    }
    OwnWinsock(const OwnWinsock&) = delete;
    OwnWinsock& operator=(const OwnWinsock&) = delete;
    ~OwnWinsock() { WSACleanup(); }
};

class Socket {
public:
    explicit Socket(SOCKET handle = INVALID_SOCKET) : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Socket() { reset(); }

    SOCKET get() const { return handle_; }
    SOCKET release() {
        const SOCKET handle = handle_;
        handle_ = INVALID_SOCKET;
        return handle;
    }
    void reset(SOCKET handle = INVALID_SOCKET) {
        if (handle_ != INVALID_SOCKET) closesocket(handle_);
        handle_ = handle;
    }

private:
    SOCKET handle_;
};

// A TCP listener on 127.0.0.1 with a port of the system's choosing.
// `receiveBuffer` (when not 0) is inherited by accepted connections, so that
// little data is in flight to a printer that stops reading.
class Listener {
public:
    explicit Listener(int backlog = SOMAXCONN, int receiveBuffer = 0)
        : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        if (socket_.get() == INVALID_SOCKET) throw std::runtime_error("socket failed");
        if (receiveBuffer > 0) {
            setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                       sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kLoopback);
        int length = sizeof address;
        if (bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            listen(socket_.get(), backlog) != 0 ||
            getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("listener failed");
        }
        port_ = ntohs(address.sin_port);
    }

    std::uint16_t port() const { return port_; }
    void close() { socket_.reset(); }

    // Waits at most 20 seconds, so that a test whose client failed still ends.
    Socket accept() const {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_.get(), &readable);
        timeval wait{20, 0};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1) return Socket();
        return Socket(::accept(socket_.get(), nullptr, nullptr));
    }

    // Connects to itself until the kernel's queue is full, so that further
    // connection attempts are left unanswered.
    std::vector<Socket> fillQueue() const {
        std::vector<Socket> parked;
        for (int i = 0; i < 16; ++i) {
            Socket client(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
            u_long nonBlocking = 1;
            ioctlsocket(client.get(), FIONBIO, &nonBlocking);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port_);
            address.sin_addr.s_addr = htonl(kLoopback);
            connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(client.get(), &writable);
            timeval wait{1, 0};
            const bool connected = select(0, nullptr, &writable, nullptr, &wait) == 1;
            parked.push_back(std::move(client));
            if (!connected) break;  // this one is already left unanswered
        }
        return parked;
    }

private:
    Socket socket_;
    std::uint16_t port_ = 0;
};

// Reads until the peer closes, at most `bytesPerSecond` on average when given.
inline std::vector<std::uint8_t> readAll(SOCKET socket, double bytesPerSecond = 0) {
    std::vector<std::uint8_t> received;
    std::vector<char> buffer(65536);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int count = recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (count <= 0) break;
        received.insert(received.end(), buffer.begin(), buffer.begin() + count);
        if (bytesPerSecond > 0) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(received.size() / bytesPerSecond)));
        }
    }
    return received;
}

}  // namespace billing::test
