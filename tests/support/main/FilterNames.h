// Every name a test program's filter gives must match one of its tests. A list of names (a
// CTest entry's --gtest_filter, GTEST_FILTER) that still names a test by a name it no longer has
// would run nothing in its place and pass, so a renamed test would drop out of the run silently;
// instead the program names each such entry and runs nothing.
//
//     ::testing::InitGoogleTest(&argc, argv);
//     if (!everyFilterNameMatchesATest())
//         return 1;
//     return RUN_ALL_TESTS();
#pragma once

#include <string>
#include <vector>

// The patterns of `filter` (GoogleTest's form: positive patterns, then '-' and negative ones,
// each list separated by ':', with the wildcards '*' and '?') that match none of `testNames`
// ("Suite.Name"), in the order given. An empty positive list stands for '*'.
std::vector<std::string> filterNamesWithoutATest(const std::string& filter, const std::vector<std::string>& testNames);

// The running program's filter against its registered tests; prints each name that matches no
// test to stderr and returns false when there is one.
bool everyFilterNameMatchesATest();
