#include "support/main/FilterNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// GoogleTest's wildcards: '*' any run of characters, '?' one character.
bool matches(const char* pattern, const char* name)
{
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
            pattern = star + 1;
            name = ++afterStar;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

void splitPatterns(const std::string& list, std::vector<std::string>& into)
{
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            into.push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::vector<std::string> filterNamesWithoutATest(const std::string& filter, const std::vector<std::string>& testNames)
{
    std::vector<std::string> patterns;
    const std::size_t dash = filter.find('-');
    splitPatterns(filter.substr(0, dash), patterns);
    if (dash != std::string::npos)
        splitPatterns(filter.substr(dash + 1), patterns);
    std::vector<std::string> without;
    for (const std::string& pattern : patterns) {
        bool found = false;
        for (const std::string& name : testNames)
            if ((found = matches(pattern.c_str(), name.c_str())))
                break;
        if (!found)
            without.push_back(pattern);
    }
    return without;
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
    const std::vector<std::string> without = filterNamesWithoutATest(GTEST_FLAG_GET(filter), names);
    for (const std::string& name : without)
        std::fprintf(stderr, "the test filter's entry %s matches no test of this program (renamed or removed?)\n",
                     name.c_str());
    return without.empty();
}
