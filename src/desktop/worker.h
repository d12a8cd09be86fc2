#pragma once
#include <functional>

namespace billing {

// Starts `work` on a thread of its own that nobody joins: a worker owns what
// it needs and reports through the outbox, so the UI thread never waits on
// it, and it may still be running when the program ends. What `work` raises
// is dropped at the thread's edge; it should have answered through the outbox.
// Raises std::runtime_error when no thread can be had; `work` is then never
// called and the caller still owes its answer.
void startDetachedWorker(std::function<void()> work);

}  // namespace billing
