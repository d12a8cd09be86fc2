// The Winsock streams under Wine, against loopback listeners in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "printers/jobs.h"
#include "printers/transport.h"
#include "win/printers/loopback_win.h"

namespace billing {
namespace {

using Clock = std::chrono::steady_clock;
using test::kLoopback;
using test::Listener;
using test::OwnWinsock;
using test::Socket;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Bytes patternOf(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

Bytes repeated(const Bytes& data, int copies) {
    Bytes all;
    for (int copy = 0; copy < copies; ++copy) all.insert(all.end(), data.begin(), data.end());
    return all;
}

StreamConnector& winsock() { return systemPrinterPlatform().connector(); }

Json tcpConfig(std::uint16_t port) { return {{"transport", "tcp"}, {"host", "127.0.0.1"}, {"port", port}}; }

// The real streams, with the time of their last progress and of their
// failure written down, to see how long the piece that failed was given.
struct SendTimes {
    Clock::time_point lastProgress{};
    Clock::time_point failed{};
};

class TimedStream final : public ReceiptStream {
public:
    TimedStream(std::unique_ptr<ReceiptStream> stream, SendTimes& times) : stream_(std::move(stream)), times_(times) {}
    std::size_t sendSome(ByteView bytes, Clock::time_point deadline) override {
        const std::size_t sent = stream_->sendSome(bytes, deadline);
        (sent > 0 ? times_.lastProgress : times_.failed) = Clock::now();
        return sent;
    }

private:
    std::unique_ptr<ReceiptStream> stream_;
    SendTimes& times_;
};

class TimedConnector final : public StreamConnector {
public:
    std::unique_ptr<ReceiptStream> connectTcp(std::uint32_t ipv4, std::uint16_t port) override {
        auto stream = std::make_unique<TimedStream>(winsock().connectTcp(ipv4, port), times);
        times.lastProgress = Clock::now();
        return stream;
    }
    std::unique_ptr<ReceiptStream> connectRfcomm(std::uint64_t address) override {
        return winsock().connectRfcomm(address);
    }
    SendTimes times;
};

// The text of what `attempt` raised, or "done".
std::string failureOf(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "done";
}

TEST(WinsockStream, CopiesArriveBackToBackOverOneConnection) {
    const OwnWinsock ownWinsock;
    const Bytes data = patternOf(100'000);
    const struct {
        const char* name;
        Bytes data;
        int copies;
        bool isPrint;
        const char* status;
    } cases[] = {
        {"three copies", data, 3, true, "sent"},
        {"empty receipt", Bytes(), 1, true, "sent"},
        {"connection test", Bytes(), 1, false, "connected"},
    };
    for (const auto& c : cases) {
        Listener printer;
        auto received = std::async(std::launch::async, [&] {
            const Socket connection = printer.accept();
            return test::readAll(connection.get());
        });
        const Json result = sendReceiptOverSocket(tcpConfig(printer.port()), c.data, c.copies, c.isPrint, winsock());
        EXPECT_EQ(result, (Json{{"status", c.status}})) << c.name;
        const Bytes got = received.get();
        EXPECT_EQ(got.size(), c.data.size() * static_cast<std::size_t>(c.copies)) << c.name;
        EXPECT_TRUE(got == repeated(c.data, c.copies)) << c.name;
    }
}

// The slow cases run side by side, so the test takes about as long as the
// slowest of them.
TEST(WinsockStream, ConnectAndSendLimits) {
    const OwnWinsock ownWinsock;

    Listener closed;
    const std::uint16_t closedPort = closed.port();
    closed.close();

    Listener silent(1);
    const auto parked = silent.fillQueue();
    ASSERT_LT(parked.size(), 16u) << "the listener's queue never filled";

    // Loopback buffers hold megabytes, so these two get more data than a
    // receipt may have: enough to fill every buffer on the way.
    // Stops reading after the first bytes: one 8-second deadline, then failure.
    Listener stalled(SOMAXCONN, 4096);
    // Reads 2 MB a second: the whole transfer takes longer than 8 seconds,
    // but every piece moves, so it is sent.
    Listener slow(SOMAXCONN, 4096);

    auto timed = [](std::function<void()> attempt) {
        return std::async(std::launch::async, [attempt] {
            const auto start = Clock::now();
            std::string message = failureOf(attempt);
            return std::make_pair(message, secondsSince(start));
        });
    };
    const Bytes none;
    auto refused = timed([&] { sendReceiptOverSocket(tcpConfig(closedPort), none, 1, false, winsock()); });
    auto unanswered = timed([&] { sendReceiptOverSocket(tcpConfig(silent.port()), none, 1, false, winsock()); });
    const Json bluetooth{{"transport", "bluetooth"}, {"target", "00:11:22:33:44:55"}};
    auto rfcomm = timed([&] { sendReceiptOverSocket(bluetooth, none, 1, false, winsock()); });

    std::promise<void> senderDone;
    auto stalledPrinter = std::async(std::launch::async, [&, done = senderDone.get_future()] {
        const Socket connection = stalled.accept();
        char first[1000];
        recv(connection.get(), first, sizeof first, 0);
        done.wait();  // holds the connection open, reading nothing
    });
    TimedConnector stalledConnector;
    const Bytes stalledData = patternOf(16 * kMaxReceiptBytes);
    auto stalledSend = timed([&] {
        try {
            sendReceiptOverSocket(tcpConfig(stalled.port()), stalledData, 1, true, stalledConnector);
        } catch (...) {
            senderDone.set_value();
            throw;
        }
        senderDone.set_value();
    });

    auto slowPrinter = std::async(std::launch::async, [&] {
        const Socket connection = slow.accept();
        return test::readAll(connection.get(), 2e6);
    });
    const Bytes slowData = patternOf(24 * kMaxReceiptBytes);
    auto slowSend = timed([&] { sendReceiptOverSocket(tcpConfig(slow.port()), slowData, 1, true, winsock()); });

    const auto [refusedText, refusedSeconds] = refused.get();
    EXPECT_EQ(refusedText, "Printer connection was refused.");
    EXPECT_LT(refusedSeconds, 2.0);

    const auto [unansweredText, unansweredSeconds] = unanswered.get();
    EXPECT_EQ(unansweredText, "Printer did not connect within 8 seconds.");
    EXPECT_GE(unansweredSeconds, 7.9);
    EXPECT_LT(unansweredSeconds, 9.5);

    // Wine has no Bluetooth sockets: the socket cannot even be created.
    const auto [rfcommText, rfcommSeconds] = rfcomm.get();
    EXPECT_EQ(rfcommText, "Printer connection failed. Check its power, pairing and address.");
    EXPECT_LT(rfcommSeconds, 2.0);

    // Filling the buffers first takes as long as the machine needs; the
    // piece that stalls then gets its 8 seconds and no more.
    const auto [stalledText, stalledSeconds] = stalledSend.get();
    stalledPrinter.get();
    const auto& times = stalledConnector.times;
    const double pieceSeconds = std::chrono::duration<double>(times.failed - times.lastProgress).count();
    EXPECT_EQ(stalledText, "Printing stopped. Check the printer before retrying.");
    EXPECT_GE(pieceSeconds, 7.9);
    EXPECT_LT(pieceSeconds, 9.0);

    const auto [slowText, slowSeconds] = slowSend.get();
    std::printf("refused %.3f s, unanswered %.3f s, rfcomm %.3f s, stalled piece %.3f s of %.3f s, slow %.3f s\n",
                refusedSeconds, unansweredSeconds, rfcommSeconds, pieceSeconds, stalledSeconds, slowSeconds);
    EXPECT_EQ(slowText, "done");
    EXPECT_GT(slowSeconds, 8.5) << "the transfer must outlast one deadline to show it is per piece";
    const Bytes slowReceived = slowPrinter.get();
    EXPECT_EQ(slowReceived.size(), slowData.size());
    EXPECT_TRUE(slowReceived == slowData);
}

// Every connector call brackets its Winsock use with its own start-up and
// clean-up: once the test ends its own session, Winsock is not initialised.
TEST(WinsockStream, EveryCallEndsItsWinsockSession) {
    {
        const OwnWinsock ownWinsock;
        Listener printer;
        auto received = std::async(std::launch::async, [&] {
            const Socket connection = printer.accept();
            return test::readAll(connection.get());
        });
        sendReceiptOverSocket(tcpConfig(printer.port()), patternOf(10), 1, true, winsock());
        EXPECT_EQ(received.get().size(), 10u);
        const std::uint16_t closedPort = printer.port();
        printer.close();
        EXPECT_THROW(winsock().connectTcp(kLoopback, closedPort), std::runtime_error);
        EXPECT_THROW(winsock().connectRfcomm(1), std::runtime_error);
    }
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int error = WSAGetLastError();
    if (probe != INVALID_SOCKET) closesocket(probe);
    EXPECT_EQ(probe, INVALID_SOCKET);
    EXPECT_EQ(error, WSANOTINITIALISED);
}

}  // namespace
}  // namespace billing
