// Leaves fifty printer workers blocked (half on a printer that stopped
// reading, half on one that never answers), closes the outbox as the desktop
// does at shutdown, and returns from main. The process must end at once with
// 0, and in the sanitizer build without a report: nothing a worker still
// holds may be destroyed under it.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "desktop/outbox.h"
#include "printers/jobs.h"
#include "private_network.h"
#include "tcp_peer.h"

using namespace billing;
using namespace billing::test;

namespace {

constexpr int kSkipped = 77;
constexpr int kWorkers = 50;

// Alive until the process ends, like the desktop's own: the workers must
// still be blocked on them when main() returns.
TcpPeer* stalled = nullptr;
TcpPeer* silent = nullptr;
Outbox* outbox = nullptr;

}  // namespace

int main() {
    if (const auto why = enterPrivateNetwork(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return kSkipped;
    }
    if (const auto why = addLoopbackAddress("10.77.0.1/32"); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return kSkipped;
    }
    stalled = new TcpPeer(TcpPeer::Mode::stall, 0, "10.77.0.1");
    silent = new TcpPeer(TcpPeer::Mode::neverAccept, 0, "10.77.0.1");
    outbox = new Outbox([] {});

    const std::string data(400'000, 'A');  // 300,000 bytes: far more than the small buffers hold
    for (int i = 0; i < kWorkers; ++i) {
        const TcpPeer& printer = i % 2 ? *stalled : *silent;
        char job[40];
        std::snprintf(job, sizeof(job), "blocked-worker-%04d-job", i);
        dispatchPrinter(Json{{"op", "printer"},
                             {"printerId", i + 1},
                             {"action", "print"},
                             {"job", job},
                             {"data", data},
                             {"config", {{"transport", "tcp"}, {"host", "10.77.0.1"}, {"port", printer.port()}}}},
                        *outbox, systemPrinterPlatform());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stalled->accepted() < kWorkers / 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (stalled->accepted() < kWorkers / 2) {
        std::printf("only %zu of %d workers reached the stalled printer\n", stalled->accepted(), kWorkers / 2);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // their sends now wait for room
    outbox->close();
    std::printf("returning from main with %d workers blocked\n", kWorkers);
    return 0;
}
