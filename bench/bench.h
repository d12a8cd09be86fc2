#pragma once
#include <algorithm>
#include <chrono>

// Each benchmark prints its figures, one per line.
void benchBase64();
void benchBundle();
void benchJson();
void benchBackup(int rounds);

// The best of several runs: the figure least disturbed by the rest of the machine.
template <class Fn>
double bestSeconds(Fn&& fn, int runs = 7) {
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}
