#include "support/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace bench {

double bestMilliseconds(int repeats, const std::function<void()>& fn)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < std::max(1, repeats); ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void runScaling(const std::string& title, long first, long last, const std::function<double(long)>& measure,
                double limitMs)
{
    std::printf("%s\n", title.c_str());
    std::printf("  %10s  %10s  %11s  %10s\n", "elements", "total ms", "ns/element", "x previous");
    double previousPerElement = 0;
    for (long n = first; n <= last; n *= 2) {
        const double ms = measure(n);
        const double perElement = ms * 1e6 / static_cast<double>(n);
        if (previousPerElement > 0)
            std::printf("  %10ld  %10.2f  %11.1f  %10.2f\n", n, ms, perElement, perElement / previousPerElement);
        else
            std::printf("  %10ld  %10.2f  %11.1f  %10s\n", n, ms, perElement, "-");
        std::fflush(stdout);
        previousPerElement = perElement;
        if (ms > limitMs && n * 2 <= last) {
            std::printf("  (stopped: %ld elements took more than %.0f ms)\n", n, limitMs);
            break;
        }
    }
}

void printSingle(const std::string& label, double milliseconds)
{
    std::printf("  %s: %.2f ms\n", label.c_str(), milliseconds);
    std::fflush(stdout);
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::clamp(q, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(rank);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double weight = rank - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * weight;
}

} // namespace bench
