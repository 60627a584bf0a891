// Timing and the scaling table of the benchmarks.
//
//     bench::runScaling("ASN.1 parser, flat SEQUENCE of NULL", 1024, 262144, [](long n) {
//         const ByteBuffer der = flatSequence(n);
//         return bench::bestMilliseconds(3, [&] { ASN1Object node; node.parse(der); });
//     });
//
// prints one row per size (doubling from the first to the last):
//
//     elements    total ms   ns/element   x previous
//         1024        0.21        205.1            -
//         2048        0.42        204.9         1.00
//
// The last column compares the time per element with the row before: about 1 for work that
// grows linearly, about 2 for work that grows with the square of the size.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// The shortest of `repeats` runs of fn, wall clock, in milliseconds.
double bestMilliseconds(int repeats, const std::function<void()>& fn);

// Runs measure(n) for n = first, 2 first, 4 first ... up to last and prints the table. Stops
// after a size that took longer than limitMs (a quadratic return would otherwise run for
// hours) and says so.
void runScaling(const std::string& title, long first, long last, const std::function<double(long)>& measure,
                double limitMs = 10000);

// One result line: "  <label>: <ms> ms".
void printSingle(const std::string& label, double milliseconds);

// The q-quantile (0 <= q <= 1) of the values, interpolated between the two nearest ranks:
// 0.5 gives the median. 0 for an empty list.
double quantile(std::vector<double> values, double q);

} // namespace bench
