// bench_printers: receipt printing under load and under every printer fault,
// end to end from the dispatcher to emulated printers in a private network.
// Run by hand as root; prints figures and exits 0 when every check held.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printer_bench.h"

namespace fs = std::filesystem;
using namespace billing::bench;

namespace {

constexpr const char* kUsage =
    "Usage: bench_printers [--emulator PROGRAM] [--keep]\n"
    "  --emulator PROGRAM  billing-printer-emulator to use (default: beside this program)\n"
    "  --keep              keep the recorded jobs even when every check held\n";

}  // namespace

int main(int argc, char** argv) {
    fs::path emulator = fs::read_symlink("/proc/self/exe").parent_path() / "billing-printer-emulator";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep") {
            keep = true;
        } else if (arg == "--emulator" && i + 1 < argc) {
            emulator = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // First, while this is the only thread: the network belongs to the
    // calling thread, and every later thread and process inherits it.
    if (const auto problem = enterPrivateNetwork(); !problem.empty()) {
        std::fprintf(stderr, "bench_printers: %s\n", problem.c_str());
        return 1;
    }
    char scratch[] = "/tmp/bench_printers.XXXXXX";
    if (!::mkdtemp(scratch)) {
        std::fprintf(stderr, "bench_printers: cannot make a scratch folder: %s\n", std::strerror(errno));
        return 1;
    }

    const auto start = Clock::now();
    ProcessGauge gauge;
    Desk desk;
    Lab lab{emulator, fs::path(scratch), desk, gauge};
    int failures = 0;
    for (auto* phase : {runThroughput, runFivePrinters, runFaultMatrix}) {
        failures += phase(lab);
        std::fflush(stdout);
    }
    std::printf("whole run: %.1f s; %s\n", std::chrono::duration<double>(Clock::now() - start).count(),
                failures == 0 ? "every check held" : (std::to_string(failures) + " checks FAILED").c_str());
    if (failures == 0 && !keep) {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    } else {
        std::printf("recorded jobs kept in %s\n", scratch);
    }
    return failures == 0 ? 0 : 1;
}
