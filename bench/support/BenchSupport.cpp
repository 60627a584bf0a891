/*
 * Measures callables and prints how their cost grows with size. The timing functions run a
 * callable several times and keep the smallest figures, so that a run slowed by other work drops
 * out. runScaling takes one Times per size from the caller's measure, prints its row at once and
 * bases both growth and stopping on the CPU figure alone. The doubling overload only builds a size
 * list and hands it on.
 */
#include "support/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include <time.h>

namespace bench {

double bestMilliseconds(int repeats, const std::function<void()>& fn)
{
    double best = std::numeric_limits<double>::max();
    // At least one run happens even for a count of zero or less; otherwise best would stay at the
    // largest double.
    for (int i = 0; i < std::max(1, repeats); ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

double threadCpuMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Times bestTimes(int repeats, const std::function<void()>& fn)
{
    // The two minima are kept apart, so cpu and wall may come from different runs.
    Times best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int i = 0; i < std::max(1, repeats); ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Work that fn gives to other threads shows in the wall time but not here.
        const double cpuStart = threadCpuMilliseconds();
        fn();
        const double cpu = threadCpuMilliseconds() - cpuStart;
        const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
        best.cpu = std::min(best.cpu, cpu);
        best.wall = std::min(best.wall, wall.count());
    }
    return best;
}

void runScaling(const std::string& title, const std::vector<long>& sizes, const std::function<Times(long)>& measure,
                double limitMs)
{
    std::printf("%s\n", title.c_str());
    std::printf("  %10s  %10s  %11s  %10s  %10s\n", "elements", "total ms", "ns/element", "x previous", "wall ms");
    double previousPerElement = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const long n = sizes[i];
        const Times times = measure(n);
        // Milliseconds to nanoseconds per element: 0.5 ms over 1000 elements gives 500. A size
        // must not be 0, as it is the divisor.
        const double perElement = times.cpu * 1e6 / static_cast<double>(n);
        // Zero marks the first row, or a previous one that measured no CPU time; neither can be
        // divided by.
        if (previousPerElement > 0)
            std::printf("  %10ld  %10.2f  %11.1f  %10.2f  %10.2f\n", n, times.cpu, perElement,
                        perElement / previousPerElement, times.wall);
        else
            std::printf("  %10ld  %10.2f  %11.1f  %10s  %10.2f\n", n, times.cpu, perElement, "-", times.wall);
        std::fflush(stdout);
        previousPerElement = perElement;
        // After the last size nothing is left to skip, so no stop is reported.
        if (times.cpu > limitMs && i + 1 < sizes.size()) {
            std::printf("  (stopped: %ld elements took more than %.0f ms)\n", n, limitMs);
            break;
        }
    }
}

void runScaling(const std::string& title, long first, long last, const std::function<Times(long)>& measure,
                double limitMs)
{
    std::vector<long> sizes;
    // first must be positive, since doubling 0 never passes last. From 1000 to 5000 the sizes are
    // 1000, 2000 and 4000.
    for (long n = first; n <= last; n *= 2)
        sizes.push_back(n);
    runScaling(title, sizes, measure, limitMs);
}

void printSingle(const std::string& label, double milliseconds)
{
    std::printf("  %s: %.2f ms\n", label.c_str(), milliseconds);
    std::fflush(stdout);
}

void printSingle(const std::string& label, const Times& times)
{
    std::printf("  %s: %.2f ms thread CPU (%.2f ms wall)\n", label.c_str(), times.cpu, times.wall);
    std::fflush(stdout);
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Four values with q 0.5 give rank 1.5: halfway between indexes 1 and 2.
    const double rank = std::clamp(q, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(rank);
    // At q 1 below is already the last index, so above must stay on it.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double weight = rank - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * weight;
}

} // namespace bench
