/*
 * Checks that two 32-byte fills succeed and differ, and that a null buffer of size zero succeeds.
 */
#include "platform/SecureRandom.h"

#include <gtest/gtest.h>

#include <array>

TEST(SecureRandom, FillsAndDiffers)
{
    std::array<unsigned char, 32> a{}, b{};
    ASSERT_TRUE(platform::secureRandom(a.data(), a.size()));
    ASSERT_TRUE(platform::secureRandom(b.data(), b.size()));
    EXPECT_NE(a, b);
    EXPECT_TRUE(platform::secureRandom(nullptr, 0));
}
