/*
 * Queues texts under one mutex; post calls the wake function, outside the lock, only for the first
 * text after each drain.
 */
#include "host/mailbox.h"

namespace billing {

bool Mailbox::post(std::string text) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        waiting_.push_back(std::move(text));
        wake = !wakePending_;
        wakePending_ = true;
    }
    if (wake) wake_();
    return true;
}

void Mailbox::drain(const std::function<void(std::string&&)>& deliver) {
    std::deque<std::string> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(waiting_);
        // Clearing the flag under the lock means a post that races with the delivery below wakes
        // the UI thread again.
        wakePending_ = false;
    }
    for (auto& text : batch) deliver(std::move(text));
}

void Mailbox::close() {
    // Declared before the lock, so the dropped texts are freed after the lock is released.
    std::deque<std::string> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(waiting_);
}

}  // namespace billing
