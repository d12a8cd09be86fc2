#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"

// With no argument every benchmark runs; "backup [rounds]" runs only the
// safety backup, for repeated measurements on a busy machine.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "backup") == 0) {
        benchBackup(argc > 2 ? std::atoi(argv[2]) : 17);
        return 0;
    }
    benchBase64();
    // Figures already printed must survive a later benchmark that fails.
    std::fflush(stdout);
    benchBundle();
    std::fflush(stdout);
    benchJson();
    std::fflush(stdout);
    benchBackup(17);
    return 0;
}
