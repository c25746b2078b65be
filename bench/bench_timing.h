// Timing shared by the benchmark programs: processor time of the calling
// thread, and the median of a call's processor time over some rounds.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

// Processor milliseconds the calling thread has used.
inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The median processor milliseconds of rounds calls of call (at least one).
template <typename Call>
double MedianMs(int rounds, Call &&call) {
    std::vector<double> ms;
    for (int i = 0; i < std::max(1, rounds); ++i) {
        const double start = ThreadCpuMs();
        call();
        ms.push_back(ThreadCpuMs() - start);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
