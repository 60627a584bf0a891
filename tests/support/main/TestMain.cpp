// The main() of the test programs: the process moves into a private home of its own (see
// PrivateHome.h), then runs its tests. Refusals noted for the holder (platform/Refusals.h) are
// forgotten before each test, so that none of an earlier test is told in a later one. A filter
// entry that matches no test fails the run (FilterNames.h).
#include "support/main/FilterNames.h"
#include "support/main/PrivateHome.h"

#include "platform/Refusals.h"

#include <gtest/gtest.h>

namespace {

class ForgetRefusals : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { platform::forgetRefusalsForTests(); }
};

} // namespace

int main(int argc, char** argv)
{
    PrivateHome home;
    if (home.root().empty())
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    if (!everyFilterNameMatchesATest())
        return 1;
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetRefusals);
    return RUN_ALL_TESTS();
}
