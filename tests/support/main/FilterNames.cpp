/*
 * Checks a test filter against a list of test names, with its own copy of GoogleTest's wildcard
 * and DISABLED_ rules. filterFaults does the judging from its arguments alone: it splits the
 * filter at the first '-', tries the patterns on the names and collects what is wrong.
 * everyFilterNameMatchesATest feeds it the registered tests and GoogleTest's flags, and turns the
 * result into messages and a yes or no. Since it reads those flags, it has to be called after
 * InitGoogleTest has parsed the command line.
 */
#include "support/main/FilterNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// GoogleTest's wildcards: '*' any run of characters, '?' one character.
bool matches(const char* pattern, const char* name)
{
    // The last '*' seen and the place in the name where its run ends so far. One remembered star
    // is enough, as letting an earlier one take more never opens a match the last one cannot
    // reach.
    const char* star = nullptr;
    const char* afterStar = nullptr;
    while (*name) {
        if (*pattern == '?' || (*pattern && *pattern != '*' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            afterStar = name;
        } else if (star) {
            // On a mismatch the last '*' takes one more character and the rest of the pattern
            // starts over: "*ab" on "aab" fails at the second 'a', then the star takes the first
            // 'a' and "ab" fits.
            pattern = star + 1;
            name = ++afterStar;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may be left in the pattern: "Row*" matches "Row", "Row?"
    // does not.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// The patterns of one list (separated by ':'), the empty ones left out: an empty pattern matches
// no test name.
void splitPatterns(const std::string& list, std::vector<std::string>& into)
{
    std::size_t start = 0;
    while (start <= list.size()) {
        // Without a further ':' find gives npos, which min turns into the end of the list, so the
        // last pattern is cut there and the next start ends the loop. "A::B" gives "A" and "B".
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            into.push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& name)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return matches(pattern.c_str(), name.c_str()); });
}

// GoogleTest's rule: a test whose suite or name is DISABLED_..., or .../DISABLED_..., is disabled.
bool disabled(const std::string& testName)
{
    const std::vector<std::string> rule = {"DISABLED_*", "*/DISABLED_*"};
    // Without a dot, npos makes substr take the whole name as the suite, and the second check is
    // skipped.
    const std::size_t dot = testName.find('.');
    return matchesAny(rule, testName.substr(0, dot)) ||
           (dot != std::string::npos && matchesAny(rule, testName.substr(dot + 1)));
}

} // namespace

FilterFaults filterFaults(const std::string& filter, const std::vector<std::string>& testNames, bool alsoRunDisabled)
{
    std::vector<std::string> positive;
    std::vector<std::string> negative;
    const std::size_t dash = filter.find('-');
    splitPatterns(filter.substr(0, dash), positive);
    // Everything after the first '-' is the negative list (further dashes are part of it).
    if (dash != std::string::npos)
        splitPatterns(filter.substr(dash + 1), negative);
    const bool everyTest = dash == 0;  // "-..." stands for "*-..." ("::-..." does not)
    FilterFaults faults;
    faults.namesNothing = filter.find_first_not_of(":-") == std::string::npos;
    // For an empty list of tests this is true whatever the filter says.
    faults.selectsNothing = std::none_of(testNames.begin(), testNames.end(), [&](const std::string& name) {
        return (everyTest || matchesAny(positive, name)) && !matchesAny(negative, name) &&
               (alsoRunDisabled || !disabled(name));
    });
    // Disabled tests count as matches here, so a pattern that fits just a disabled test is not
    // reported as stale, though it may still select nothing.
    for (const std::vector<std::string>* list : {&positive, &negative})
        for (const std::string& pattern : *list)
            if (std::none_of(testNames.begin(), testNames.end(),
                             [&](const std::string& name) { return matches(pattern.c_str(), name.c_str()); }))
                faults.withoutATest.push_back(pattern);
    return faults;
}

bool everyFilterNameMatchesATest()
{
    const ::testing::UnitTest& program = *::testing::UnitTest::GetInstance();
    std::vector<std::string> names;
    for (int s = 0; s < program.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *program.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
            names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(t)->name());
    }
    const std::string filter = GTEST_FLAG_GET(filter);
    const FilterFaults faults = filterFaults(filter, names, GTEST_FLAG_GET(also_run_disabled_tests));
    for (const std::string& name : faults.withoutATest)
        std::fprintf(stderr, "the test filter's entry %s matches no test of this program (renamed or removed?)\n",
                     name.c_str());
    // A stale entry already explains an empty selection, so the last message is left out when one
    // was printed above.
    if (faults.namesNothing)
        std::fprintf(stderr, "the test filter \"%s\" names no test (an empty list of tests?)\n", filter.c_str());
    else if (faults.selectsNothing && faults.withoutATest.empty())
        std::fprintf(stderr, "the test filter \"%s\" leaves none of this program's %zu tests to run\n",
                     filter.c_str(), names.size());
    return !faults.any();
}
