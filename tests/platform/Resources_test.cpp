/*
 * Registers one three-byte resource and checks that lookup by type and id ignores the type's
 * letter case, and that a wrong id or type gives null.
 */
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Resources, FoundByTypeAndId)
{
    static const unsigned char bytes[] = {1, 2, 3};
    platform::registerResource("Language", 130, bytes, sizeof bytes);

    HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(130), "LANGUAGE");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, res), 3u);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(nullptr, res)), bytes, 3), 0);
    // The text "#130" names the same integer id 130.
    EXPECT_EQ(FindResourceA(nullptr, "#130", "language"), res);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(130), L"LANGUAGE"), res);

    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(131), "LANGUAGE"), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(130), "certs"), nullptr);
}
