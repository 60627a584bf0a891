// Every name a test program's filter gives must match one of its tests, and the filter must leave
// a test to run. A list of names (a CTest entry's --gtest_filter, GTEST_FILTER) that still names a
// test by a name it no longer has would run nothing in its place and pass, so a renamed test would
// drop out of the run silently; a list that names nothing at all (an empty one, "::", "-": a list
// made from names that came to nothing) or leaves nothing to run ("-*") would pass having run
// nothing. Instead the program says why and runs nothing.
//
//     ::testing::InitGoogleTest(&argc, argv);
//     if (!everyFilterNameMatchesATest())
//         return 1;
//     return RUN_ALL_TESTS();
#pragma once

#include <string>
#include <vector>

// What is wrong with a filter (GoogleTest's form: positive patterns, then '-' and negative ones,
// each list separated by ':', with the wildcards '*' and '?') for a program with the tests
// `testNames` ("Suite.Name"), read as GoogleTest reads it: a filter without '-' whose list is
// empty selects nothing; with '-', an empty positive list stands for '*'; an empty pattern
// matches no test; a test whose suite or name begins with DISABLED_ runs only when asked for.
struct FilterFaults {
    std::vector<std::string> withoutATest;  // the patterns that match no test, in the order given
    bool namesNothing = false;              // no pattern at all ("", "::", "-", ":-:")
    bool selectsNothing = false;            // no test would run ("", "-*", "A-A", "DISABLED_*")

    bool any() const { return !withoutATest.empty() || namesNothing || selectsNothing; }
};
FilterFaults filterFaults(const std::string& filter, const std::vector<std::string>& testNames,
                          bool alsoRunDisabled = false);

// The running program's filter against its registered tests; prints why to stderr (each name that
// matches no test, a filter that names none or selects none) and returns false when it is wrong.
bool everyFilterNameMatchesATest();
