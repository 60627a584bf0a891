// Timing and the scaling table of the benchmarks.
//
//     bench::runScaling("ASN.1 parser, flat SEQUENCE of NULL", 1024, 262144, [](long n) {
//         const ByteBuffer der = flatSequence(n);
//         return bench::bestTimes(3, [&] { ASN1Object node; node.parse(der); });
//     });
//
// prints one row per size (doubling from the first to the last):
//
//     elements    total ms   ns/element   x previous     wall ms
//         1024        0.21        205.1            -        0.22
//         2048        0.42        204.9         1.00        0.61
//
// The times are the thread's CPU time, which other work on a busy machine hardly moves; the
// wall time stands beside them. The "x previous" column compares the CPU time per element
// with the row before: about 1 for work that grows linearly, about 2 for work that grows
// with the square of the size.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// The shortest of `repeats` runs of fn, wall clock, in milliseconds.
double bestMilliseconds(int repeats, const std::function<void()>& fn);

// The CPU time of the calling thread, in milliseconds since an arbitrary start.
double threadCpuMilliseconds();

// Thread CPU time and wall time of a run, in milliseconds.
struct Times {
    double cpu = 0;
    double wall = 0;
};

// The shortest thread CPU time and the shortest wall time of `repeats` runs of fn.
Times bestTimes(int repeats, const std::function<void()>& fn);

// Runs measure(n) for n = first, 2 first, 4 first ... up to last and prints the table. Stops
// after a size that took longer than limitMs (a quadratic return would otherwise run for
// hours) and says so.
void runScaling(const std::string& title, long first, long last, const std::function<Times(long)>& measure,
                double limitMs = 10000);
// The same for sizes given one by one (the stop as above, in CPU time).
void runScaling(const std::string& title, const std::vector<long>& sizes, const std::function<Times(long)>& measure,
                double limitMs = 10000);

// One result line: "  <label>: <ms> ms".
void printSingle(const std::string& label, double milliseconds);
// One result line: "  <label>: <cpu> ms thread CPU (<wall> ms wall)".
void printSingle(const std::string& label, const Times& times);

// The q-quantile (0 <= q <= 1) of the values, interpolated between the two nearest ranks:
// 0.5 gives the median. 0 for an empty list.
double quantile(std::vector<double> values, double q);

} // namespace bench
