// The main() of the test programs: the process moves into a private home of its own (see
// PrivateHome.h), then runs its tests.
#include "support/main/PrivateHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    PrivateHome home;
    if (home.root().empty())
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
