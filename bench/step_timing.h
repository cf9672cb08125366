#pragma once

// Times one step of work many times over and prints its median, p99 and minimum, after three
// runs that warm the caches. For the benches that time a step in-process.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

inline void measure(const char* what, int runs, const std::function<void()>& step) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 3; ++i) step();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %6.3f ms  p99 %6.3f ms  min %6.3f ms\n", what, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.front());
}
