#include <cstdio>

#include "bench.h"

int main() {
    benchBase64();
    // Figures already printed must survive a later benchmark that fails.
    std::fflush(stdout);
    benchBundle();
    std::fflush(stdout);
    benchJson();
    std::fflush(stdout);
    benchBackup();
    return 0;
}
