#include "support/main/FilterNames.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* filter;
    std::vector<std::string> without;
};

TEST(FilterNames, EveryEntryThatMatchesNoTestIsNamed)
{
    const std::vector<std::string> tests = {"Palvorin.Flow01_NoCard", "PalvorinClosing.Flow14_CtrlCWhileItClosesEndsAtOnce",
                                            "Rows/TableTest.Row/0", "Rows/TableTest.Row/1"};
    const FilterCase cases[] = {
        {"", {}},
        {"*", {}},
        {"Palvorin.Flow01_NoCard:PalvorinClosing.Flow14_CtrlCWhileItClosesEndsAtOnce", {}},
        // A renamed flow still listed under its old name.
        {"Palvorin.Flow01_NoCard:PalvorinClosing.Flow14_SecondSignalEndsAtOnce",
         {"PalvorinClosing.Flow14_SecondSignalEndsAtOnce"}},
        {"PalvorinKeys.*", {"PalvorinKeys.*"}},
        {"Palvorin*.*:Rows/TableTest.Row/?", {}},
        {"Rows/TableTest.Row/?9", {"Rows/TableTest.Row/?9"}},
        // A name is matched whole, not as a part.
        {"Palvorin.Flow01", {"Palvorin.Flow01"}},
        {"alvorin.Flow01_NoCard", {"alvorin.Flow01_NoCard"}},
        // Names after '-' are a list too: one that names no test is as stale.
        {"-Rows/*", {}},
        {"*-Palvorin.Flow02_Gone", {"Palvorin.Flow02_Gone"}},
        {"Gone.A:Palvorin.*-Gone.B", {"Gone.A", "Gone.B"}},
        {"::Palvorin.Flow01_NoCard::", {}},
    };
    for (const FilterCase& c : cases)
        EXPECT_EQ(filterNamesWithoutATest(c.filter, tests), c.without) << "filter " << c.filter;
}

} // namespace
