// Sequential reading from memory.
#include "foundation/store/MemInpStore.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace storetest;

TEST(MemInpStore, ReadsInOrder)
{
    // Numbers are read with the lowest byte first: 78 56 34 12 becomes 0x12345678.
    const BYTE raw[] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 'x'};
    MemInpStore in(ByteBuffer(raw, sizeof raw));
    EXPECT_EQ(in.readU32(), 0x12345678u);
    EXPECT_EQ(in.readU16(), 0xABCD);
    EXPECT_FALSE(in.atEnd());
    char c = 0;
    ASSERT_TRUE(in.getChar(c));
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(in.atEnd());
    EXPECT_FALSE(in.hasError());

    c = '?';
    // Reaching the end is not an error; reading past it is, and c keeps its value.
    EXPECT_FALSE(in.getChar(c));
    EXPECT_EQ(c, '?');
    EXPECT_TRUE(in.hasError());
}

TEST(MemInpStore, ShortReadCopiesWhatIsLeftAndKeepsThePosition)
{
    MemInpStore in(fromText("abcdefgh"));
    char out[8] = {};
    // A complete read returns 1, not the byte count; a short one returns the bytes it copied.
    EXPECT_EQ(in.read(out, 5), 1u);
    EXPECT_EQ(std::string(out, 5), "abcde");

    char rest[8] = {};
    EXPECT_EQ(in.read(rest, 8), 3u);
    EXPECT_EQ(std::string(rest, 3), "fgh");
    EXPECT_TRUE(in.hasError());
    EXPECT_EQ(in.getPosition(), 5u);

    // Steps back from 5 to 3, and reading works again after the error.
    EXPECT_EQ(in.unread(2), 2u);
    EXPECT_EQ(in.read(rest, 2), 1u);
    EXPECT_EQ(std::string(rest, 2), "de");
}

TEST(MemInpStore, UnreadBeforeTheStartReadsNothing)
{
    MemInpStore in(fromText("ab"));
    // Moves before the start, which then counts as the end.
    in.unread(5);
    char out[4] = {};
    EXPECT_EQ(in.read(out, 1), 0u);
    EXPECT_TRUE(in.hasError());
    EXPECT_TRUE(in.atEnd());
}
