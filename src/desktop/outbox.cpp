/*
 * Texts queue under the mutex. post wakes the UI thread only for the first text since the last
 * drain, and drain swaps the queue out so delivery runs unlocked.
 */
#include "desktop/outbox.h"

namespace billing {

bool Outbox::post(std::string text) noexcept {
    bool wake = false;
    try {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        waiting_.push_back(std::move(text));
        wake = !wakePending_;
        wakePending_ = true;
    } catch (...) {
        // A worker has no one to tell; the text is lost like a closed outbox's.
        return false;
    }
    // Called after the lock is released, so the wake callback never runs holding the mutex.
    if (wake) {
        try {
            wake_();
        } catch (...) {
        }
    }
    return true;
}

void Outbox::drain(const std::function<void(std::string&&)>& deliver) {
    std::deque<std::string> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(waiting_);
        // Cleared under the same lock, so the first post after this swap wakes again.
        wakePending_ = false;
    }
    for (auto& text : batch) deliver(std::move(text));
}

void Outbox::close() noexcept {
    std::deque<std::string> dropped;
    try {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(waiting_);
    } catch (...) {
    }
}

}  // namespace billing
