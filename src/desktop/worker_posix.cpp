/*
 * Starts work on a detached std::thread whose closure owns it and swallows its exceptions; a
 * failure to create the thread becomes std::runtime_error.
 */
#include <stdexcept>
#include <system_error>
#include <thread>

#include "desktop/worker.h"

namespace billing {

void startDetachedWorker(std::function<void()> work) {
    try {
        std::thread([owned = std::move(work)]() noexcept {
            try {
                owned();
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error&) {
        throw std::runtime_error("no thread");
    }
}

}  // namespace billing
