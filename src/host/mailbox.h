#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace billing {

// Carries texts from worker threads to the UI thread. Workers may outlive the
// window and even the message loop, so the mailbox is never destroyed while
// the process runs (see processMailbox), and once closed it drops what it is
// given instead of queueing it where nobody will ever look.
class Mailbox {
public:
    // `wake` asks the UI thread to call drain() soon; it is called from worker
    // threads, at most once per batch, and must be thread-safe.
    explicit Mailbox(std::function<void()> wake) : wake_(std::move(wake)) {}

    // Any thread. False when the mailbox is closed and the text was dropped.
    bool post(std::string text);

    // UI thread: hands every waiting text to `deliver`, in posting order.
    void drain(const std::function<void(std::string&&)>& deliver);

    // UI thread, at shutdown: frees what is waiting and drops all later posts.
    void close();

private:
    std::mutex mutex_;
    std::deque<std::string> waiting_;
    bool wakePending_ = false;
    bool closed_ = false;
    std::function<void()> wake_;
};

}  // namespace billing
