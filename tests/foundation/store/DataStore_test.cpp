// Byte-buffer stores, sub-stores, the range copy and the shared store bodies.
#include "foundation/store/DataStore.h"

#include "foundation/store/DataStoreAccess.h"
#include "foundation/store/DataStoreFile.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace storetest;

namespace {

// Gives each test a trace context of its own. The guard has to be declared before ctx, because
// members are initialised in declaration order and ctx is taken from it; errorText(ctx) then reads
// the error left by the last failed call.
class DataStoreTest : public ::testing::Test {
protected:
    TraceContextGuard guard{"DataStoreTest"};
    TraceContext* ctx = guard.context();
};

// The byte at index i has the value i, so a value read through a window tells which source offset
// it came from. This holds up to 256 bytes, after which the cast wraps.
ByteBuffer digits(int n)
{
    ByteBuffer b;
    for (int i = 0; i < n; ++i)
        b.append(static_cast<BYTE>(i));
    return b;
}

} // namespace

TEST_F(DataStoreTest, ByteStoreReadsAndBlocks)
{
    ByteBuffer buffer = fromText("0123456789");
    // The store works on this buffer itself, not on a copy, which is why the block pointer can be
    // compared with buffer.data() below.
    DataStoreByteBufferRef store(buffer);
    EXPECT_EQ(store.size(), 10u);

    BYTE out[10] = {};
    // Ranges are half open: 2 to 5 yields the three bytes at 2, 3 and 4.
    ASSERT_TRUE(store.storeRead(2, 5, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "234");

    // An empty range is a failure for storeRead but allowed for the read block.
    EXPECT_FALSE(store.storeRead(4, 4, out));
    EXPECT_EQ(errorText(ctx), "from >= to");
    const BYTE* block = nullptr;
    ASSERT_TRUE(store.storeGetReadBlock(4, 4, block));
    EXPECT_EQ(block, buffer.data() + 4);

    // An end of 11 on 10 bytes refuses the whole range; the two bytes that do exist are not
    // delivered as a short read.
    EXPECT_FALSE(store.storeRead(8, 11, out));
    EXPECT_EQ(errorText(ctx), "stream size to short");
    EXPECT_FALSE(store.storeGetReadBlock(8, 11, block));
    EXPECT_FALSE(store.storeGetReadBlock(5, 4, block));
}

TEST_F(DataStoreTest, ByteStoreWriteEdgeCases)
{
    // A write may grow the buffer only when it starts exactly at the end: 10 + 2 is accepted,
    // while 9 + 2 = 11 is refused with the content unchanged. An empty write succeeds at any
    // position, even 50, but the read-only check comes before that shortcut.
    struct Case {
        const char* name;
        bool readOnly;
        unsigned pos;
        std::string bytes;
        bool ok;
        std::string content; // after the call
        std::string error;   // "" when ok
    } cases[] = {
        {"at the end grows", false, 10, "ab", true, "0123456789ab", ""},
        {"inside", false, 3, "xy", true, "012xy56789", ""},
        {"one before the end running past", false, 9, "xy", false, "0123456789",
         "pos+sizeBuf(11) > buffer size(10)"},
        {"beyond the end", false, 12, "x", false, "0123456789", "pos+sizeBuf(13) > buffer size(10)"},
        {"empty write beyond the end", false, 50, "", true, "0123456789", ""},
        {"read-only refuses an empty write", true, 3, "", false, "0123456789", "no write access"},
        {"read-only refuses a write", true, 3, "x", false, "0123456789", "no write access"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer buffer = fromText("0123456789");
        DataStoreByteBufferRef store(buffer);
        store.setReadOnly(c.readOnly);
        // Drops the error of the previous row; a succeeding row would otherwise still show the old
        // text where "" is expected.
        ctxSetError(ctx, nullptr);
        EXPECT_EQ(store.storeWrite(c.pos, static_cast<unsigned>(c.bytes.size()),
                                   reinterpret_cast<const BYTE*>(c.bytes.data())),
                  c.ok);
        EXPECT_EQ(textOf(buffer), c.content);
        EXPECT_EQ(errorText(ctx), c.error);
    }
}

TEST_F(DataStoreTest, ByteStoreWriteBlockEraseAndAppend)
{
    ByteBuffer buffer = fromText("01234");
    DataStoreByteBufferRef store(buffer);

    BYTE* block = nullptr;
    // The buffer grows from 5 to 8 bytes before the pointer is handed out, so the caller fills the
    // new bytes through the block.
    ASSERT_TRUE(store.storeGetWriteBlock(5, 8, block)); // at the end: grows
    EXPECT_EQ(buffer.size(), 8);
    std::memcpy(block, "567", 3);
    // A start of 6 lies inside the 8 bytes, so the end of 9 is refused rather than growing the
    // buffer.
    EXPECT_FALSE(store.storeGetWriteBlock(6, 9, block));
    EXPECT_EQ(errorText(ctx), "to.atUI (9) > buffer.size (8)");
    EXPECT_FALSE(store.storeGetWriteBlock(4, 3, block));
    EXPECT_EQ(errorText(ctx), "from 4 > to 3");

    ASSERT_TRUE(store.append(fromText("89")));
    EXPECT_EQ(textOf(buffer), "0123456789");

    // Removes the bytes at 2, 3 and 4 and closes the gap, leaving 7 bytes.
    ASSERT_TRUE(store.storeErase(2, 5));
    EXPECT_EQ(textOf(buffer), "0156789");
    EXPECT_FALSE(store.storeErase(3, 2));
    EXPECT_EQ(errorText(ctx), "from(3) > to(2)");
    // A start beyond the bytes is an error, not a fatal stop of the buffer.
    EXPECT_FALSE(store.storeErase(7, 9));
    EXPECT_EQ(textOf(buffer), "0156789");

    // With the flag set, erase, write block, append and clear must each fail and leave the bytes
    // as they were, although the ranges themselves are valid.
    store.setReadOnly(true);
    EXPECT_FALSE(store.storeErase(0, 1));
    EXPECT_EQ(errorText(ctx), "no write access");
    EXPECT_FALSE(store.storeGetWriteBlock(0, 1, block));
    EXPECT_EQ(errorText(ctx), "no write access");
    EXPECT_FALSE(store.append(fromText("x")));
    EXPECT_EQ(textOf(buffer), "0156789");
    EXPECT_FALSE(store.clear());
    EXPECT_EQ(errorText(ctx), "no write access");
    EXPECT_EQ(textOf(buffer), "0156789");

    store.setReadOnly(false);
    ASSERT_TRUE(store.clear());
    EXPECT_EQ(buffer.size(), 0);
}

TEST_F(DataStoreTest, ByteStoreSubStoreIsACopy)
{
    DataStoreByteBuffer store(fromText("0123456789"));
    RP<DataStore> sub;
    // Unlike the window of DataStoreSubStore, this sub-store has its own bytes: after the parent's
    // byte 3 becomes 'x', the sub-store still reads '3'.
    ASSERT_TRUE(store.storeSubStore(sub, 3, 6));
    ASSERT_FALSE(sub.isNull());
    BYTE out[3];
    ASSERT_TRUE(sub->storeRead(0, 3, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "345");
    ASSERT_TRUE(store.storeWrite(3, 1, reinterpret_cast<const BYTE*>("x")));
    ASSERT_TRUE(sub->storeRead(0, 1, out));
    EXPECT_EQ(out[0], '3');

    // sub still holds the store from the successful call, so the null checks prove that a failed
    // call resets the output reference.
    EXPECT_FALSE(store.storeSubStore(sub, 6, 3));
    EXPECT_TRUE(sub.isNull());
    EXPECT_EQ(errorText(ctx), "from > to");
    EXPECT_FALSE(store.storeSubStore(sub, 6, 11));
    EXPECT_TRUE(sub.isNull());
    EXPECT_EQ(errorText(ctx), "stream size to short sub");
}

TEST_F(DataStoreTest, ByteBufferStoreCopiesBytesOnly)
{
    DataStoreByteBuffer a(fromText("abc"));
    DataStoreByteBuffer b(a);
    EXPECT_EQ(textOf(b.getBuffer()), "abc");
    EXPECT_NE(b.getBuffer().data(), a.getBuffer().data());

    DataStoreByteBuffer c;
    // The flag belongs to the target object: assigning from the writable a replaces the bytes even
    // though c is read-only, and c stays read-only afterwards.
    c.setReadOnly(true);
    c.addRef(); // count 1: the assignment must not change it
    c = a;
    EXPECT_EQ(textOf(c.getBuffer()), "abc");
    EXPECT_TRUE(c.isReadOnly());
    EXPECT_EQ(c.getRefCount(), 1);
    // Pairs with the addRef above, since c lives on the stack and its count was raised by hand.
    c.detachRef();
}

TEST_F(DataStoreTest, SubStoreWindow)
{
    ByteBuffer bytes = digits(100);
    DataStoreByteBufferRef source(bytes);
    DataStoreSubStore sub;
    // Positions passed to the sub-store count from the window's start, so reading at 2 in the
    // window 10 to 20 delivers source byte 12.
    ASSERT_TRUE(sub.storeSetSubStore(&source, 10, 20));
    EXPECT_EQ(sub.size(), 10u);

    BYTE out[10];
    ASSERT_TRUE(sub.storeRead(2, 5, out));
    EXPECT_EQ(out[0], 12);
    // The window's 10 bytes set the limit, not the 100 of the source. The error text gives the
    // requested range first and then the window.
    EXPECT_FALSE(sub.storeRead(5, 12, out));
    EXPECT_EQ(errorText(ctx), "out of range (5, 12) (10, 20)");

    // Erasing only narrows the window. Four bytes at the front move the start from 10 to 14, and
    // the source keeps its bytes, as the last check of this test confirms.
    ASSERT_TRUE(sub.storeErase(0, 4));
    EXPECT_EQ(sub.getWindowStart(), 14u);
    EXPECT_EQ(sub.getWindowEnd(), 20u);
    // The window is now 6 bytes long, so 3 to 5 touches neither edge and would leave a hole that a
    // single start and end cannot describe.
    EXPECT_FALSE(sub.storeErase(3, 5));
    EXPECT_EQ(errorText(ctx), "could only earse data at begin or end (3, 5) (14, 20)");
    // The range ends at the window's size of 6, so this counts as an erase at the end: 20 - 2 =
    // 18.
    ASSERT_TRUE(sub.storeErase(4, 6));
    EXPECT_EQ(sub.getWindowEnd(), 18u);

    // Clearing pulls the end back to the start, which stays at 14.
    ASSERT_TRUE(sub.clear());
    EXPECT_EQ(sub.getWindowStart(), 14u);
    EXPECT_EQ(sub.getWindowEnd(), 14u);
    EXPECT_TRUE(bytes == digits(100));
}

TEST_F(DataStoreTest, SubStoreWritesThroughToTheSource)
{
    ByteBuffer bytes = fromText("0123456789");
    DataStoreByteBufferRef source(bytes);
    DataStoreSubStore sub;
    ASSERT_TRUE(sub.storeSetSubStore(&source, 2, 6));

    // Window position 1 is source position 2 + 1 = 3, so "34" is overwritten in the source.
    ASSERT_TRUE(sub.storeWrite(1, 2, reinterpret_cast<const BYTE*>("ab")));
    EXPECT_EQ(textOf(bytes), "012ab56789");
    // 3 + 2 = 5 exceeds the window's 4 bytes. The source does have a byte there, but it lies
    // outside the window.
    EXPECT_FALSE(sub.storeWrite(3, 2, reinterpret_cast<const BYTE*>("xy")));
    EXPECT_EQ(errorText(ctx), "out of range (3, 5) (2, 6)");
    // A write at the window's end needs the window to end at the source's end.
    EXPECT_FALSE(sub.storeWrite(4, 1, reinterpret_cast<const BYTE*>("x")));
    EXPECT_EQ(errorText(ctx), "invalid write to end, subStoreTo(6) != s(10)");
    EXPECT_EQ(textOf(bytes), "012ab56789");

    DataStoreSubStore tail;
    // This window ends where the source ends, so an append can grow the source from 10 to 12 bytes
    // and the window's end moves along with it.
    ASSERT_TRUE(tail.storeSetSubStore(&source, 7, 10));
    ASSERT_TRUE(tail.append(fromText("XY")));
    EXPECT_EQ(tail.getWindowEnd(), 12u);
    EXPECT_EQ(textOf(bytes), "012ab56789XY");
    BYTE* block = nullptr;
    // The window 7 to 12 holds 5 bytes, so a block starting at 5 begins at the end and grows both
    // source and window by one.
    ASSERT_TRUE(tail.storeGetWriteBlock(5, 6, block));
    *block = 'Z';
    EXPECT_EQ(textOf(bytes), "012ab56789XYZ");
    EXPECT_EQ(tail.size(), 6u);

    tail.setReadOnly(true);
    EXPECT_FALSE(tail.storeWrite(0, 1, reinterpret_cast<const BYTE*>("x")));
    EXPECT_EQ(errorText(ctx), "no write access");
}

TEST_F(DataStoreTest, SubStoreOfSubStoreAndSetErrors)
{
    ByteBuffer bytes = digits(100);
    DataStoreByteBufferRef source(bytes);
    DataStoreSubStore sub;
    ASSERT_TRUE(sub.storeSetSubStore(&source, 10, 20));

    RP<DataStore> inner;
    // Offsets add up through the nesting: 10 from the outer window plus 2 from the inner one gives
    // source byte 12.
    ASSERT_TRUE(sub.storeSubStore(inner, 2, 4));
    const BYTE* block = nullptr;
    ASSERT_TRUE(inner->storeGetReadBlock(0, 2, block));
    EXPECT_EQ(block[0], 12);
    EXPECT_EQ(block[1], 13);
    EXPECT_FALSE(sub.storeSubStore(inner, 5, 11));
    EXPECT_EQ(errorText(ctx), "out of range (5, 11) (10, 20)");

    EXPECT_FALSE(sub.storeSetSubStore(nullptr, 0, 1));
    EXPECT_EQ(errorText(ctx), "empty store");
    EXPECT_FALSE(sub.storeSetSubStore(&source, 5, 4));
    EXPECT_EQ(errorText(ctx), "invalid sub store range 5 > 4");
    // A failed set leaves the sub-store without a source, even though it was bound to one before.
    EXPECT_EQ(sub.getSource(), nullptr);
    BYTE out[1];
    // The missing source is reported before the empty range 0 to 0 is looked at.
    EXPECT_FALSE(sub.storeRead(0, 0, out));
    EXPECT_EQ(errorText(ctx), "no src");
}

TEST_F(DataStoreTest, CopyRanges)
{
    ByteBuffer src = fromText("0123456789");
    ByteBuffer dst = fromText("abc");
    DataStoreByteBufferRef source(src), target(dst);

    // An empty source range succeeds before the target is touched, so the position 99 beyond its 3
    // bytes does not matter.
    EXPECT_TRUE(DataStoreAccess::copy(&source, 5, 5, &target, 99));
    EXPECT_EQ(textOf(dst), "abc");
    // Position 3 is the end of the target, so the copy appends; the next one starts at 1 and
    // overwrites "bc" in place.
    ASSERT_TRUE(DataStoreAccess::copy(&source, 2, 5, &target, 3));
    EXPECT_EQ(textOf(dst), "abc234");
    ASSERT_TRUE(DataStoreAccess::copy(&source, 0, 2, &target, 1));
    EXPECT_EQ(textOf(dst), "a01234");

    EXPECT_FALSE(DataStoreAccess::copy(&source, 5, 4, &target, 0));
    EXPECT_EQ(errorText(ctx), "srcFrom > srcTo");
    EXPECT_FALSE(DataStoreAccess::copy(nullptr, &target));
    EXPECT_EQ(errorText(ctx), "from == NULL");
    EXPECT_FALSE(DataStoreAccess::copy(&source, nullptr));
    EXPECT_EQ(errorText(ctx), "to == NULL");

    ByteBuffer whole;
    DataStoreByteBufferRef wholeStore(whole);
    // Without ranges the whole source is copied, and the empty target grows to hold it.
    ASSERT_TRUE(DataStoreAccess::copy(&source, &wholeStore));
    EXPECT_TRUE(whole == src);
}

// A store writing its own bytes into itself: growing moves the storage, so the source is
// found again after the growth (AddressSanitizer reports a read of the old block otherwise).
TEST_F(DataStoreTest, WritingAStoresOwnBytesIntoItself)
{
    const std::string text = patternBytes(200); // beyond the spare capacity: the append moves
    ByteBuffer bytes = fromText(text);
    DataStoreByteBufferRef store(bytes);
    // The argument is the very buffer that the store grows.
    ASSERT_TRUE(store.append(bytes));
    EXPECT_EQ(textOf(bytes), text + text);

    ByteBuffer copied = fromText(text);
    DataStoreByteBufferRef copyStore(copied);
    ASSERT_TRUE(DataStoreAccess::copy(&copyStore, 0, 200, &copyStore, 200));
    EXPECT_EQ(textOf(copied), text + text);

    // Overlapping ranges inside the store.
    ByteBuffer digitsBuffer = fromText("0123456789");
    DataStoreByteBufferRef digitStore(digitsBuffer);
    // Bytes 0 to 6 land on 2 to 8. A plain forward copy would read bytes it had already
    // overwritten and give "0101010189".
    ASSERT_TRUE(DataStoreAccess::copy(&digitStore, 0, 6, &digitStore, 2));
    EXPECT_EQ(textOf(digitsBuffer), "0101234589");
}

TEST_F(DataStoreTest, ReadBlockMaxSChecksItsArguments)
{
    DataStoreByteBuffer store(fromText("0123456789"));
    BYTE buf[4];
    unsigned pos = 2, count = 0;
    // pos is advanced by the count delivered, and each call gives at most 4 bytes up to the end at
    // 9: first 2 to 6, then 6 to 9.
    ASSERT_TRUE(store.storeReadBlockMaxS(10, pos, 9, count, 4, buf));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(pos, 6u);
    ASSERT_TRUE(store.storeReadBlockMaxS(10, pos, 9, count, 4, buf));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(pos, 9u);
    // With pos at the end the call fails instead of returning a count of 0, so a reading loop has
    // to compare pos with the end first.
    EXPECT_FALSE(store.storeReadBlockMaxS(10, pos, 9, count, 4, buf));
    EXPECT_EQ(errorText(ctx), "countBytes <= 0");
    // Makes the range non-empty again, so that the failure comes from the buffer size.
    pos = 0;
    EXPECT_FALSE(store.storeReadBlockMaxS(10, pos, 9, count, 0, buf));
    EXPECT_EQ(errorText(ctx), "bufSize <= 0");
}

TEST_F(DataStoreTest, BlockAccessIsNotSupportedByDefault)
{
    DataStoreFile file;
    const BYTE* r = nullptr;
    BYTE* w = nullptr;
    EXPECT_FALSE(file.storeHasReadBlock());
    EXPECT_FALSE(file.storeGetReadBlock(0, 0, r));
    EXPECT_EQ(errorText(ctx), "not supported");
    EXPECT_FALSE(file.storeGetWriteBlock(0, 0, w));
    EXPECT_EQ(errorText(ctx), "not supported");
}

TEST_F(DataStoreTest, ContentStoreIsATemporaryFile)
{
    DataStoreByteBuffer store(fromText("content bytes"));
    RP<DataStoreFile> content;
    ASSERT_TRUE(store.getContentStore(content));
    ASSERT_FALSE(content.isNull());
    // Kept as a separate string because the path is still needed after the store is released.
    const std::string path = content->getFile().getFileName().getAnsiString();
    EXPECT_NE(path.find("DataStoreGetContentStore"), std::string::npos);
    BYTE out[13];
    ASSERT_TRUE(content->storeRead(0, 13, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 13), "content bytes");

    RP<DataStoreFile> same;
    // A file store hands out itself, so both references share one object and one file.
    ASSERT_TRUE(content->getContentStore(same));
    EXPECT_EQ(same.get(), content.get());
    // Giving up one of the two references must keep the file; releasing the last one deletes it.
    same = nullptr;
    EXPECT_TRUE(pathExists(path));
    content = nullptr;
    EXPECT_FALSE(pathExists(path));
}
