// The Winsock streams under Wine, against loopback listeners in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "printers/jobs.h"
#include "printers/platform_win.h"
#include "win/printers/loopback_win.h"

namespace billing {
namespace {

using namespace std::chrono_literals;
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

// What the portable sender does with a stream: pieces of 4,096 bytes, each
// with one deadline of 8 seconds. Returns when the piece that failed started,
// or nothing when every byte went out.
std::optional<Clock::time_point> sendPieces(ReceiptStream& stream, ByteView data, int copies) {
    for (int copy = 0; copy < copies; ++copy) {
        for (std::size_t offset = 0; offset < data.size(); offset += kSendPieceBytes) {
            ByteView piece = data.subspan(offset, std::min(kSendPieceBytes, data.size() - offset));
            const auto start = Clock::now();
            const auto deadline = start + kPrinterTimeout;
            while (!piece.empty()) {
                const std::size_t sent = stream.sendSome(piece, deadline);
                if (sent == 0) return start;
                piece = piece.subspan(sent);
            }
        }
    }
    return std::nullopt;
}

std::string connectError(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "connected";
}

StreamConnector& connector() { return systemPrinterPlatform().connector(); }

TEST(WinsockStream, CopiesArriveBackToBackOverOneConnection) {
    const OwnWinsock winsock;
    Listener printer;
    auto received = std::async(std::launch::async, [&] {
        const Socket connection = printer.accept();
        return test::readAll(connection.get());
    });
    const Bytes data = patternOf(100'000);
    {
        const auto stream = connector().connectTcp(kLoopback, printer.port());
        EXPECT_FALSE(sendPieces(*stream, data, 3));
    }
    Bytes expected;
    for (int copy = 0; copy < 3; ++copy) expected.insert(expected.end(), data.begin(), data.end());
    const Bytes got = received.get();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// The slow cases run side by side, so the test takes about as long as the
// slowest of them.
TEST(WinsockStream, ConnectAndSendLimits) {
    const OwnWinsock winsock;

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

    auto connectCase = [&](std::function<void()> attempt) {
        return std::async(std::launch::async, [attempt] {
            const auto start = Clock::now();
            std::string message = connectError(attempt);
            return std::make_pair(message, secondsSince(start));
        });
    };
    auto refused = connectCase([&] { connector().connectTcp(kLoopback, closedPort); });
    auto unanswered = connectCase([&] { connector().connectTcp(kLoopback, silent.port()); });
    auto rfcomm = connectCase([&] { connector().connectRfcomm(0x0011'2233'4455); });

    std::promise<void> senderDone;
    auto stalledPrinter = std::async(std::launch::async, [&, done = senderDone.get_future()] {
        const Socket connection = stalled.accept();
        char first[1000];
        recv(connection.get(), first, sizeof first, 0);
        done.wait();  // holds the connection open, reading nothing
    });
    auto stalledSend = std::async(std::launch::async, [&] {
        std::pair<double, double> result{-1.0, -1.0};  // failed piece, whole send
        try {
            const auto stream = connector().connectTcp(kLoopback, stalled.port());
            const auto start = Clock::now();
            const auto failedPiece = sendPieces(*stream, patternOf(16 * kMaxReceiptBytes), 1);
            result = {failedPiece ? secondsSince(*failedPiece) : -1.0, secondsSince(start)};
        } catch (const std::runtime_error&) {
        }
        senderDone.set_value();
        return result;
    });

    auto slowPrinter = std::async(std::launch::async, [&] {
        const Socket connection = slow.accept();
        return test::readAll(connection.get(), 2e6);
    });
    const Bytes slowData = patternOf(24 * kMaxReceiptBytes);
    auto slowSend = std::async(std::launch::async, [&] {
        const auto start = Clock::now();
        bool sent = false;
        {
            const auto stream = connector().connectTcp(kLoopback, slow.port());
            sent = !sendPieces(*stream, slowData, 1);
        }
        return std::make_pair(sent, secondsSince(start));
    });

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

    const auto [pieceSeconds, stalledSeconds] = stalledSend.get();
    EXPECT_GE(pieceSeconds, 7.9) << "the stalled piece must get its whole deadline";
    EXPECT_LT(pieceSeconds, 9.0);  // filling the buffers before it takes as long as the machine needs
    stalledPrinter.get();

    const auto [slowSent, slowSeconds] = slowSend.get();
    std::printf("refused %.3f s, unanswered %.3f s, rfcomm %.3f s, stalled piece %.3f s of %.3f s, slow %.3f s\n",
                refusedSeconds, unansweredSeconds, rfcommSeconds, pieceSeconds, stalledSeconds, slowSeconds);
    EXPECT_TRUE(slowSent);
    EXPECT_GT(slowSeconds, 8.5) << "the transfer must outlast one deadline to show it is per piece";
    const Bytes slowReceived = slowPrinter.get();
    EXPECT_EQ(slowReceived.size(), slowData.size());
    EXPECT_TRUE(slowReceived == slowData);
}

// Every connector call brackets its Winsock use with its own start-up and
// clean-up: once the test ends its own session, Winsock is not initialised.
TEST(WinsockStream, EveryCallEndsItsWinsockSession) {
    {
        const OwnWinsock winsock;
        Listener printer;
        auto received = std::async(std::launch::async, [&] {
            const Socket connection = printer.accept();
            return test::readAll(connection.get());
        });
        {
            const auto stream = connector().connectTcp(kLoopback, printer.port());
            const Bytes data = patternOf(10);
            EXPECT_FALSE(sendPieces(*stream, data, 1));
        }
        EXPECT_EQ(received.get().size(), 10u);
        const std::uint16_t closedPort = printer.port();
        printer.close();
        EXPECT_THROW(connector().connectTcp(kLoopback, closedPort), std::runtime_error);
        EXPECT_THROW(connector().connectRfcomm(1), std::runtime_error);
    }
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int error = WSAGetLastError();
    if (probe != INVALID_SOCKET) closesocket(probe);
    EXPECT_EQ(probe, INVALID_SOCKET);
    EXPECT_EQ(error, WSANOTINITIALISED);
}

}  // namespace
}  // namespace billing
