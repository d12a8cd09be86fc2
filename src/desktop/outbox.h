#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace billing {

// The one way back from a worker thread to the UI thread. Workers may outlive
// the window, the message loop and even main(), so each desktop creates its
// outbox once and never destroys it; a worker holds it by reference for as
// long as it runs. Once closed it drops what it is given instead of queueing
// it where nobody will ever look.
class Outbox {
public:
    // `wake` asks the UI thread to call drain() soon; it is called from worker
    // threads, at most once per batch, and must be thread-safe and not throw.
    explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Any thread. False when the outbox is closed (or out of memory) and the
    // text was dropped.
    bool post(std::string text) noexcept;

    // UI thread: hands every waiting text to `deliver`, in posting order.
    void drain(const std::function<void(std::string&&)>& deliver);

    // UI thread, at shutdown: frees what is waiting and drops all later posts.
    void close() noexcept;

private:
    std::mutex mutex_;
    std::deque<std::string> waiting_;
    bool wakePending_ = false;
    bool closed_ = false;
    std::function<void()> wake_;
};

}  // namespace billing
