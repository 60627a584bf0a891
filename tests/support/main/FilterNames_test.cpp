#include "support/main/FilterNames.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* filter;
    std::vector<std::string> without;
    bool namesNothing = false;
    bool selectsNothing = false;
    bool alsoRunDisabled = false;
};

// Each filter read as GoogleTest 1.12 reads it (what it runs for each of these filters was
// looked at): what it names that no test has, and whether it names or runs anything at all.
TEST(FilterNames, EveryEntryThatMatchesNoTestIsNamed)
{
    const std::vector<std::string> tests = {"Palvorin.Flow01_NoCard", "PalvorinClosing.Flow14_CtrlCWhileItClosesEndsAtOnce",
                                            "Rows/TableTest.Row/0", "Rows/TableTest.Row/1", "DISABLED_Later.Flow20",
                                            "Later.DISABLED_Flow21"};
    const FilterCase cases[] = {
        {"*", {}},
        {"Palvorin.Flow01_NoCard:PalvorinClosing.Flow14_CtrlCWhileItClosesEndsAtOnce", {}},
        // A renamed flow still listed under its old name.
        {"Palvorin.Flow01_NoCard:PalvorinClosing.Flow14_SecondSignalEndsAtOnce",
         {"PalvorinClosing.Flow14_SecondSignalEndsAtOnce"}},
        {"PalvorinKeys.*", {"PalvorinKeys.*"}, false, true},
        {"Palvorin*.*:Rows/TableTest.Row/?", {}},
        {"Rows/TableTest.Row/?9", {"Rows/TableTest.Row/?9"}, false, true},
        // A name is matched whole, not as a part.
        {"Palvorin.Flow01", {"Palvorin.Flow01"}, false, true},
        {"alvorin.Flow01_NoCard", {"alvorin.Flow01_NoCard"}, false, true},
        // Names after '-' are a list too: one that names no test is as stale.
        {"-Rows/*", {}},
        {"*-Palvorin.Flow02_Gone", {"Palvorin.Flow02_Gone"}},
        {"Gone.A:Palvorin.*-Gone.B", {"Gone.A", "Gone.B"}},
        {"::Palvorin.Flow01_NoCard::", {}},
        // A list that names nothing: GoogleTest runs nothing for an empty positive list without
        // '-', and every test for "-" alone; either way a list made of nothing.
        {"", {}, true, true},
        {"::", {}, true, true},
        {"-", {}, true, false},
        {":-:", {}, true, true},  // ":" before '-' is no '*'
        // Names that match, but leave nothing to run.
        {"-*", {}, false, true},
        {"Rows/*-Rows/*", {}, false, true},
        {"::-Rows/*", {}, false, true},
        // Disabled tests run only when asked for.
        {"DISABLED_Later.*:Later.DISABLED_*", {}, false, true},
        {"DISABLED_Later.*:Later.DISABLED_*", {}, false, false, true},
        {"*Later.*-Later.DISABLED_Flow21", {}, false, true},
    };
    for (const FilterCase& c : cases) {
        const FilterFaults faults = filterFaults(c.filter, tests, c.alsoRunDisabled);
        EXPECT_EQ(faults.withoutATest, c.without) << "filter " << c.filter;
        EXPECT_EQ(faults.namesNothing, c.namesNothing) << "filter " << c.filter;
        EXPECT_EQ(faults.selectsNothing, c.selectsNothing) << "filter " << c.filter;
    }
}

} // namespace
