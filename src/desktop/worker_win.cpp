#include <windows.h>
#include <process.h>

#include <memory>
#include <stdexcept>

#include "desktop/worker.h"

namespace billing {

namespace {

unsigned __stdcall runWorker(void* parameter) noexcept {
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
    try {
        (*work)();
    } catch (...) {
    }
    return 0;
}

}  // namespace

// Not std::thread: the threads library of the toolchain can start a detached
// thread with its closure already taken away when many threads start and end
// at once (seen under load as a worker called with a null closure). The C
// runtime's own thread start has no such shared bookkeeping.
void startDetachedWorker(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    const auto handle = _beginthreadex(nullptr, 0, runWorker, owned.get(), 0, nullptr);
    if (handle == 0) throw std::runtime_error("no thread");
    owned.release();
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace billing
