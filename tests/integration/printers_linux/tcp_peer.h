#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/bytes.h"

namespace billing::test {

// A printer on the other end of a TCP connection, listening on an address
// of this machine (port chosen by the system), in one of the ways a real
// printer behaves or fails.
class TcpPeer {
public:
    enum class Mode {
        record,           // reads everything until the sender closes
        stall,            // accepts and never reads
        slow,             // reads `amount` bytes per second
        resetAfter,       // reads `amount` bytes, then resets the connection
        closeAfter,       // reads `amount` bytes, then closes with data unread (the kernel resets)
        acceptThenClose,  // closes as soon as it accepts
        finThenReset,     // reads `amount` bytes, ends its side (FIN), then resets
        neverAccept,      // a full backlog: further connections are never answered
    };

    explicit TcpPeer(Mode mode, std::size_t amount = 0, const char* address = "127.0.0.1");
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // The bytes of each connection that has ended, in the order they ended;
    // waits until `count` have ended or the time is up.
    std::vector<Bytes> connections(std::size_t count, std::chrono::milliseconds wait);
    std::size_t accepted() const { return accepted_; }

private:
    void acceptLoop();
    void serve(int fd);

    Mode mode_;
    std::size_t amount_;
    int listener_ = -1;
    int parked_ = -1;  // neverAccept: the connection that fills the backlog
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Bytes> finished_;
    std::vector<std::thread> threads_;
};

}  // namespace billing::test
