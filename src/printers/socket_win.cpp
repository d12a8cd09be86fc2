#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2bth.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <stdexcept>

#include "printers/platform_win.h"

namespace billing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kNetworkUnavailable[] = "Local printer networking is unavailable.";
constexpr char kConnectFailed[] = "Printer connection failed. Check its power, pairing and address.";
constexpr char kConnectTimedOut[] = "Printer did not connect within 8 seconds.";
constexpr char kConnectRefused[] = "Printer connection was refused.";

constexpr long kConnectSeconds = std::chrono::duration_cast<std::chrono::seconds>(kPrinterTimeout).count();
constexpr DWORD kSendTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(kPrinterTimeout).count();

// The Serial Port Profile service class, 00001101-0000-1000-8000-00805F9B34FB.
constexpr GUID kSerialPortService = {0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
constexpr USHORT kAfBth = 32;
constexpr int kBthProtoRfcomm = 3;

static_assert(AF_BTH == kAfBth && BTHPROTO_RFCOMM == kBthProtoRfcomm);
// The packed layout that the Bluetooth stack reads.
static_assert(sizeof(SOCKADDR_BTH) == 30);
static_assert(offsetof(SOCKADDR_BTH, addressFamily) == 0);
static_assert(offsetof(SOCKADDR_BTH, btAddr) == 2);
static_assert(offsetof(SOCKADDR_BTH, serviceClassId) == 10);
static_assert(offsetof(SOCKADDR_BTH, port) == 26);

// One WSAStartup, matched by exactly one WSACleanup whichever way the call ends.
class WinsockSession {
public:
    WinsockSession() {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error(kNetworkUnavailable);
        if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
            WSACleanup();
            throw std::runtime_error(kNetworkUnavailable);
        }
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    ~WinsockSession() { WSACleanup(); }
};

bool isIn(SOCKET socket, fd_set& set) { return FD_ISSET(socket, &set) != 0; }

// The socket's pending error: 0 when none, -1 when it cannot be read.
int pendingError(SOCKET socket) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) return -1;
    return error;
}

bool setSendTimeout(SOCKET socket, DWORD milliseconds) {
    return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&milliseconds),
                      sizeof milliseconds) == 0;
}

timeval timevalOf(std::chrono::milliseconds wait) {
    timeval limit{};
    limit.tv_sec = static_cast<long>(wait.count() / 1000);
    limit.tv_usec = static_cast<long>((wait.count() % 1000) * 1000);
    return limit;
}

// Connects with an 8-second limit and leaves the socket blocking with an
// 8-second send timeout.
void connectWithTimeout(SOCKET socket, const sockaddr* address, int length) {
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) throw std::runtime_error(kConnectFailed);
    if (connect(socket, address, length) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) throw std::runtime_error(kConnectFailed);
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval limit{kConnectSeconds, 0};
        const int ready = select(0, nullptr, &writable, &failed, &limit);
        if (ready == 0) throw std::runtime_error(kConnectTimedOut);
        // Windows reports a refused connection in the exception set; its
        // pending error is what tells a refusal from a printer that is silent.
        const int pending = pendingError(socket);
        if (pending > 0) throw std::runtime_error(kConnectRefused);
        if (ready == SOCKET_ERROR || pending < 0 || isIn(socket, failed) || !isIn(socket, writable)) {
            throw std::runtime_error(kConnectTimedOut);
        }
    }
    u_long blocking = 0;
    if (ioctlsocket(socket, FIONBIO, &blocking) != 0 || !setSendTimeout(socket, kSendTimeoutMs)) {
        throw std::runtime_error(kConnectFailed);
    }
}

// A connected socket and the Winsock session it lives in (closed first).
//
// Every piece of a receipt has one deadline. sendSome waits for room with
// select for what is left of it, then sends in blocking mode with the send
// timeout cut to what is left, so a printer that stops reading fails at the
// deadline of the piece it stalled on, while a slow printer that keeps
// reading goes on.
class WinsockStream final : public ReceiptStream {
public:
    WinsockStream(int family, int type, int protocol) : socket_(::socket(family, type, protocol)) {
        if (socket_ == INVALID_SOCKET) throw std::runtime_error(kConnectFailed);
    }
    WinsockStream(const WinsockStream&) = delete;
    WinsockStream& operator=(const WinsockStream&) = delete;
    ~WinsockStream() override { closesocket(socket_); }

    void connectTo(const sockaddr* address, int length) { connectWithTimeout(socket_, address, length); }

    std::size_t sendSome(ByteView bytes, Clock::time_point deadline) override {
        if (bytes.empty()) return 0;
        const auto left = remaining(deadline);
        if (left.count() <= 0) return 0;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket_, &writable);
        timeval limit = timevalOf(left);
        if (select(0, nullptr, &writable, nullptr, &limit) != 1 || !isIn(socket_, writable)) return 0;
        const auto rest = remaining(deadline);
        if (rest.count() <= 0 || !setSendTimeout(socket_, static_cast<DWORD>(rest.count()))) return 0;
        const int count = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int sent = send(socket_, reinterpret_cast<const char*>(bytes.data()), count, 0);
        return sent > 0 ? static_cast<std::size_t>(sent) : 0;
    }

private:
    // Rounded up, so that a wait never ends just before the deadline.
    static std::chrono::milliseconds remaining(Clock::time_point deadline) {
        return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    }

    WinsockSession session_;  // declared first: cleaned up after the socket is closed
    SOCKET socket_;
};

class WinsockConnector final : public StreamConnector {
public:
    std::unique_ptr<ReceiptStream> connectTcp(std::uint32_t ipv4, std::uint16_t port) override {
        auto stream = std::make_unique<WinsockStream>(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(ipv4);
        stream->connectTo(reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return stream;
    }

    std::unique_ptr<ReceiptStream> connectRfcomm(std::uint64_t address) override {
        auto stream = std::make_unique<WinsockStream>(kAfBth, SOCK_STREAM, kBthProtoRfcomm);
        const SOCKADDR_BTH device = rfcommAddress(address);
        stream->connectTo(reinterpret_cast<const sockaddr*>(&device), sizeof device);
        return stream;
    }
};

}  // namespace

SOCKADDR_BTH rfcommAddress(std::uint64_t device) noexcept {
    SOCKADDR_BTH address{};
    address.addressFamily = kAfBth;
    address.btAddr = device;
    address.serviceClassId = kSerialPortService;
    address.port = 0;
    return address;
}

std::unique_ptr<StreamConnector> makeWinsockConnector() { return std::make_unique<WinsockConnector>(); }

}  // namespace billing
