/*
 * Pins down what callers can observe of ByteBuffer, ByteVec and SecretByteVec: size and capacity
 * after each operation, when a block is kept, which positions stop the process, and the texts and
 * errors of the helper functions. Most inputs are built with bytes and compared through contents.
 * Tests that need files or a fatal stop use ScratchDirTest, where a child process writes its trace
 * into a directory that the parent reads afterwards. The SecretByteVec tests collect each zeroed
 * block in g_wiped through an observer that is installed and removed around each test.
 */
#include "foundation/core/ByteBuffer.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A buffer of the given bytes, built like ByteBuffer(pointer, n): capacity n + 100.
ByteBuffer bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> raw(values.begin(), values.end());
    return ByteBuffer(raw.data(), static_cast<int>(raw.size()));
}

// Widened to int so that results compare directly with int lists and failures print as numbers. An
// empty buffer without a block gives an empty vector.
std::vector<int> contents(const ByteBuffer& b)
{
    return std::vector<int>(b.data(), b.data() + b.size());
}

// A private directory that also takes the error report files (common application data).
class ScratchDirTest : public ::testing::Test {
protected:
    // Called inside a death statement: trace every scope into this directory.
    void traceEverything() const
    {
        // A death statement runs in a child process, so these process-wide settings end with it
        // and only the file stays for the parent. If the trace cannot be opened, the parent's
        // search for the expected text fails.
        std::string err;
        setTraceFile((dir / "trace.txt").c_str(), "w", err);
        ContextCpp::getInstance()->setOptions("all");
    }
    std::string traceText() const { return readText(dir / "trace.txt"); }
    // Every error report file written by a fatal stop.
    std::string reportText() const { return errorReportFiles(dir); }

    // The order of these members matters: they are initialised from top to bottom, and both
    // members below need the path of scratch. They are destroyed in reverse, so data goes before
    // the directory does.
    ScratchDir scratch;
    EnvOverride data{"XDG_DATA_HOME", scratch.path()};
    fs::path dir{scratch.path()};
};

} // namespace

// --- Growth and shrink rules ---------------------------------------------------------

TEST(ByteBufferGrowth, DefaultBufferIsEmptyAndFirstAppendReservesHundredMore)
{
    ByteBuffer b;
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.errorFlag(), 0);

    // The new size is 1, and 100 more bytes are reserved: 1 + 100 = 101.
    b.append(0x42);
    EXPECT_EQ(b.size(), 1);
    EXPECT_EQ(b.capacity(), 101);
    EXPECT_EQ(b[0], 0x42);
}

TEST(ByteBufferGrowth, AppendsReallocateOncePerHundredBytes)
{
    ByteBuffer b;
    int reallocations = 0;
    const BYTE* block = nullptr;
    for (int i = 0; i < 1000; ++i) {
        b.append(static_cast<BYTE>(i));
        // A changed address counts as a reallocation. append moves only when the block is full, at
        // the sizes 1, 102, 203 and so on up to 910, which makes ten moves and a last capacity of
        // 910 + 100 = 1010.
        if (b.data() != block) {
            ++reallocations;
            block = b.data();
        }
    }
    EXPECT_EQ(reallocations, 10);
    EXPECT_EQ(b.capacity(), 1010);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(b[i], static_cast<BYTE>(i));
}

TEST(ByteBufferGrowth, ResizeToZeroShrinksOnlyLargeBlocks)
{
    // The rows lie on both sides of the limit: a capacity of 1023 survives resize(0), while one of
    // 1024 is replaced by a block of 100.
    struct Case {
        int grownTo;      // resize from empty to this size
        int capacity;     // capacity that gives
        int afterClear;   // capacity after resize(0)
    } cases[] = {
        {1024, 1124, 100},
        {923, 1023, 1023},
        {924, 1024, 100},
        {1, 101, 101},
    };
    for (const Case& c : cases) {
        ByteBuffer b;
        b.resize(c.grownTo);
        ASSERT_EQ(b.capacity(), c.capacity) << c.grownTo;
        const BYTE* block = b.data();
        b.resize(0);
        EXPECT_EQ(b.size(), 0);
        EXPECT_EQ(b.capacity(), c.afterClear) << c.grownTo;
        // The address is compared only where the capacity stays.
        if (c.afterClear == c.capacity) {
            EXPECT_EQ(b.data(), block) << "a small block is kept for reuse";
        }
    }
}

TEST(ByteBufferGrowth, ResizeReallocatesAtCapacityAndKeepsBytes)
{
    ByteBuffer b = bytes({1, 2, 3});
    ASSERT_EQ(b.capacity(), 103);
    const BYTE* block = b.data();

    b.resize(50);  // below the capacity: same block
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(b.capacity(), 103);

    b.resize(103);  // equal to the capacity: reallocates to n + 100
    EXPECT_EQ(b.capacity(), 203);
    EXPECT_EQ(b.size(), 103);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[2], 3);

    b.resize(-7);  // negative counts as 0
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.capacity(), 203);

    b.resize(0);  // already empty: nothing happens, even to a large block
    ByteBuffer large;
    large.resize(2000);
    // setSize(0) empties the buffer but leaves its block of 2000 + 100 bytes, so the resize(0)
    // after it meets a buffer that is already empty and the shrink rule does not apply.
    large.setSize(0);
    large.resize(0);
    EXPECT_EQ(large.capacity(), 2100);
}

TEST(ByteBufferGrowth, ResizeWithValueSetsOnlyAddedBytes)
{
    ByteBuffer b = bytes({1, 2});
    b.resize(5, 0xEE);
    EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 0xEE, 0xEE, 0xEE}));
    // When the size goes down no bytes are added, so the value 0x11 must not show up anywhere.
    b.resize(1, 0x11);
    EXPECT_EQ(contents(b), (std::vector<int>{1}));
}

TEST(ByteBufferGrowth, SetSizeStaysInBlockUntilCapacity)
{
    ByteBuffer b = bytes({1, 2, 3});
    const BYTE* block = b.data();
    // A size equal to the capacity still fits here, whereas resize(103) on such a buffer
    // reallocates. One byte more moves the data to a block of 104 + 100.
    b.setSize(103);
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(b.size(), 103);
    b.setSize(0);  // no shrink rule on this road
    EXPECT_EQ(b.capacity(), 103);
    b.setSize(104);
    EXPECT_EQ(b.capacity(), 204);
}

// --- Construction, copies and assignment -----------------------------------------------

TEST(ByteBufferCopy, ConstructorsReserveHundredBytes)
{
    const BYTE raw[] = {9, 8, 7};
    ByteBuffer a(raw, 3);
    EXPECT_EQ(contents(a), (std::vector<int>{9, 8, 7}));
    EXPECT_EQ(a.capacity(), 103);

    // A negative length counts as 0 but still reserves the 100 bytes, unlike the default
    // constructor, which allocates nothing.
    ByteBuffer negative(raw, -4);
    EXPECT_EQ(negative.size(), 0);
    EXPECT_EQ(negative.capacity(), 100);

    ByteBuffer big;
    // Leaves 3 bytes in a block of 600, since the shrink rule applies to size 0 only. The copy
    // takes its capacity from the size, 3 + 100, and not from the source's block.
    big.resize(500);
    big.resize(3);
    ByteBuffer copied(big);
    EXPECT_EQ(copied.size(), 3);
    EXPECT_EQ(copied.capacity(), 103);
    EXPECT_NE(copied.data(), big.data());
}

TEST(ByteBufferCopy, AssignmentCopiesDeeplyAndKeepsAFittingBlock)
{
    ByteBuffer src = bytes({1, 2, 3});
    ByteBuffer dst = bytes({4, 5, 6});  // capacity 103 == 3 + 100
    const BYTE* block = dst.data();
    dst = src;
    EXPECT_EQ(contents(dst), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(dst.data(), block);
    src[0] = 99;
    EXPECT_EQ(dst[0], 1);

    // Here the old capacity of 1100 is not the 3 + 100 that the source calls for, so the large
    // block is given up and not reused.
    ByteBuffer other;
    other.resize(1000);
    other = src;
    EXPECT_EQ(other.capacity(), 103);

    // Assigning through a reference is still a self-assignment, without the compiler warning that
    // a plain `dst = dst` can raise.
    ByteBuffer& self = dst;
    dst = self;
    EXPECT_EQ(contents(dst), (std::vector<int>{1, 2, 3}));
}

TEST(ByteBufferCopy, AssignCopyToSwapTailAndCopy)
{
    ByteBuffer a = bytes({1, 2, 3, 4});
    ByteBuffer b = bytes({7});

    b.assign(a);
    EXPECT_EQ(contents(b), contents(a));
    b.assign(b);  // a self-assignment keeps the bytes
    EXPECT_EQ(contents(b), contents(a));

    ByteBuffer c = bytes({5, 5, 5, 5, 5, 5});
    a.copyTo(c);
    EXPECT_EQ(contents(c), contents(a));

    ByteBuffer d = bytes({8});
    // swap exchanges the blocks themselves: d must end up with the very address that a had, with
    // no bytes copied.
    const BYTE* aBlock = a.data();
    a.swap(d);
    EXPECT_EQ(contents(a), (std::vector<int>{8}));
    EXPECT_EQ(contents(d), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(d.data(), aBlock);

    EXPECT_EQ(contents(d.copy()), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(contents(d.tail(1)), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(contents(d.tail(3)), (std::vector<int>{4}));
    // Positions at or past the end, and negative ones, give an empty buffer here, whereas the same
    // values used as an index stop the process.
    EXPECT_EQ(d.tail(4).size(), 0);   // tail(size)
    EXPECT_EQ(d.tail(40).size(), 0);
    EXPECT_EQ(d.tail(-1).size(), 0);
}

TEST(ByteBufferCopy, ByteVecForms)
{
    const BYTE raw[] = {1, 2, 3};
    ByteVec sized(5);
    EXPECT_EQ(sized.size(), 5);

    ByteVec v(raw, 3);
    EXPECT_EQ(v.end() - v.begin(), 3);
    v.append(raw, 2);
    v.append(bytes({9}));
    v.append(static_cast<BYTE>(0x10));
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3, 1, 2, 9, 0x10}));

    ByteVec w;
    w = v;
    EXPECT_EQ(contents(w), contents(v));
    w.assign(raw + 1, 2);
    EXPECT_EQ(contents(w), (std::vector<int>{2, 3}));
    // The source lies in the block being overwritten: from {2, 3} the byte 3 has to reach the
    // front unharmed.
    w.assign(w.data() + 1, 1);  // from inside itself
    EXPECT_EQ(contents(w), (std::vector<int>{3}));
    ByteBuffer plain = bytes({4, 4});
    w = plain;
    EXPECT_EQ(contents(w), (std::vector<int>{4, 4}));
    w.clear();
    EXPECT_EQ(w.size(), 0);

    std::vector<int> seen;
    // The loop works through begin() and end(), so it also checks that they span exactly the size.
    for (BYTE x : v)
        seen.push_back(x);
    EXPECT_EQ(seen, contents(v));
}

// --- Editing ---------------------------------------------------------------------------

TEST(ByteBufferEdit, InsertAtEndInPlaceAndInMiddleReallocates)
{
    ByteBuffer b = bytes({1, 2, 3});  // capacity 103
    const BYTE more[] = {4, 5};
    const BYTE* block = b.data();
    b.insert(3, more, 2);  // pos == size with room: in place
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3, 4, 5}));

    b.insert(1, more, 2);  // middle: always a new block of size + n + 100
    EXPECT_NE(b.data(), block);
    EXPECT_EQ(b.capacity(), 107);
    EXPECT_EQ(contents(b), (std::vector<int>{1, 4, 5, 2, 3, 4, 5}));

    b.insert(0, more, 0);  // n == 0: nothing
    EXPECT_EQ(b.size(), 7);
}

TEST(ByteBufferEdit, InsertForms)
{
    // Step by step: 30; 30 'A' 'B'; F0 F1 in front; 7 8 9 at position 2; one 7 at the end; two EE
    // at position 1; 55 in front. In the form with three numbers the count comes before the value.
    ByteBuffer b;
    b.insert(0, static_cast<BYTE>(0x30));
    b.insert(1, "AB");
    b.insert(0, bytes({0xF0, 0xF1}));
    const BYTE range[] = {7, 8, 9};
    b.insert(2, range, range + 3);
    b.insert(b.data() + b.size(), range, range + 1);
    b.insert(1, 2, static_cast<BYTE>(0xEE));
    const BYTE head[] = {0x55};
    b.prepend(head, 1);
    EXPECT_EQ(contents(b), (std::vector<int>{0x55, 0xF0, 0xEE, 0xEE, 0xF1, 7, 8, 9, 0x30, 'A', 'B', 7}));

    ByteBuffer self = bytes({1, 2, 3});
    // The bytes inserted are those from before the call: {1}, then {1, 2, 3}, then the rest {2,
    // 3}. Reading the source after the tail has moved would give other bytes.
    self.insert(1, self);  // the source is the buffer itself
    EXPECT_EQ(contents(self), (std::vector<int>{1, 1, 2, 3, 2, 3}));
    self.insert(self.size(), self.data(), 2);
    EXPECT_EQ(contents(self), (std::vector<int>{1, 1, 2, 3, 2, 3, 1, 1}));
}

TEST(ByteBufferEdit, EraseRanges)
{
    // The range is half open, from `from` up to but not including `to`. An empty or reversed range
    // changes nothing, and an end past the size is cut back.
    struct Case {
        unsigned int from, to;
        std::vector<int> expect;
    } cases[] = {
        {3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // empty range
        {5, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // from > to
        {2, 15, {0, 1}},                         // end cut to the size
        {2, 5, {0, 1, 5, 6, 7, 8, 9}},
        {0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {7, 10, {0, 1, 2, 3, 4, 5, 6}},          // to == size truncates
        {0, 10, {}},
    };
    for (const Case& c : cases) {
        ByteBuffer b;
        for (int i = 0; i < 10; ++i)
            b.append(static_cast<BYTE>(i));
        b.eraseUI(c.from, c.to);
        EXPECT_EQ(contents(b), c.expect) << c.from << ".." << c.to;
    }

    ByteBuffer big;
    big.resize(1500);
    // The block of 1600 bytes is above the limit, so emptying the buffer replaces it by one of
    // 100.
    big.eraseUI(0, 1500);  // through resize(0): the shrink rule applies
    EXPECT_EQ(big.capacity(), 100);

    ByteBuffer s = bytes({1, 2, 3, 4});
    // The signed forms ignore negative arguments: these three calls leave all four bytes in place.
    s.erase(-1, 2);
    s.erase(1, -2);
    s.eraseAt(-1);
    EXPECT_EQ(s.size(), 4);
    s.erase(1, 3);
    EXPECT_EQ(contents(s), (std::vector<int>{1, 4}));
    s.eraseAt(0);
    EXPECT_EQ(contents(s), (std::vector<int>{4}));
}

TEST(ByteBufferEdit, FillAndLeadingZeros)
{
    ByteBuffer b = bytes({1, 2, 3, 4});
    b.fill(0xAA);
    EXPECT_EQ(contents(b), (std::vector<int>{0xAA, 0xAA, 0xAA, 0xAA}));
    // Sets positions 1 and 2 only, as the end is exclusive.
    b.fill(1, 3, 0x00);
    EXPECT_EQ(contents(b), (std::vector<int>{0xAA, 0, 0, 0xAA}));
    ByteBuffer empty;
    empty.fill(0x11);
    // The range 0..0 is valid even in a buffer without a block and must not stop the process.
    empty.fill(0, 0, 0x11);
    EXPECT_EQ(empty.size(), 0);

    // Only zeros in front of a non-zero byte go: {0, 7, 0} keeps its last zero, and a buffer of
    // zeros alone stays as it is.
    struct Case {
        std::vector<int> in, out;
    } cases[] = {
        {{0, 0, 1}, {1}},
        {{0, 0}, {0, 0}},
        {{5, 0}, {5, 0}},
        {{0, 7, 0}, {7, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        ByteBuffer z;
        for (int v : c.in)
            z.append(static_cast<BYTE>(v));
        z.removeLeadingZeros();
        EXPECT_EQ(contents(z), c.out);
    }
}

TEST(ByteBufferEdit, Equality)
{
    ByteBuffer a = bytes({1, 2});
    EXPECT_TRUE(a == bytes({1, 2}));
    EXPECT_FALSE(a == bytes({1, 2, 3}));
    EXPECT_FALSE(a == bytes({1, 3}));
    EXPECT_TRUE(ByteBuffer() == ByteBuffer());
    const BYTE raw[] = {1, 2};
    EXPECT_TRUE(a.equals(raw, 2));
    // The length is part of the comparison, so a matching prefix is not enough.
    EXPECT_FALSE(a.equals(raw, 1));
}

// --- Bounds ----------------------------------------------------------------------------

TEST(ByteBufferBounds, PositionAtSizeIsAllowedForPointersAndInsert)
{
    ByteBuffer b = bytes({1, 2, 3});
    // The position just past the last byte is valid for a pointer or an insert, though not for an
    // index. The differently typed literals exercise the int, unsigned, std::size_t and long
    // arguments.
    EXPECT_EQ(b.bufferPtr(3), b.data() + 3);
    EXPECT_EQ(b.bufferPtr(3u), b.data() + 3);
    EXPECT_EQ(b.bufferPtr(std::size_t{0}), b.data());
    ByteBuffer empty;
    // A buffer that never had a block returns its null data pointer for position 0.
    EXPECT_EQ(empty.bufferPtr(0), nullptr);
    b.insert(3, static_cast<BYTE>(4));
    EXPECT_EQ(b.at(3), 4);
    EXPECT_EQ(b[std::size_t{3}], 4);
    EXPECT_EQ(b[3L], 4);
}

using ByteBufferDeathTest = ScratchDirTest;

TEST_F(ByteBufferDeathTest, IndexAtSizeIsFatal)
{
    ByteBuffer b = bytes({1, 2, 3});
    // The empty pattern accepts whatever the child prints, so this line proves only that it
    // stopped. The cause is checked through the trace and the error report, which the child leaves
    // in the directory.
    EXPECT_DEATH({ traceEverything(); b[3u]; }, "");
    EXPECT_NE(traceText().find("i=3, sizeBuffer=3"), std::string::npos) << traceText();
    std::string report = reportText();
    EXPECT_NE(report.find("errorByteBuffer"), std::string::npos) << report;
    EXPECT_NE(report.find("ByteBuffer::operator[]"), std::string::npos) << report;
}

TEST_F(ByteBufferDeathTest, SignedIndexFormsAreFatal)
{
    ByteBuffer b = bytes({1, 2, 3});
    const ByteBuffer& cb = b;
    EXPECT_DEATH({ traceEverything(); b[-1]; }, "");
    EXPECT_NE(traceText().find("i=-1"), std::string::npos) << traceText();
    // The remaining forms run untraced and are checked only for stopping the process: index at the
    // size, const access, a std::size_t position and an empty buffer.
    EXPECT_DEATH(b[3], "");
    EXPECT_DEATH(cb.at(3), "");
    EXPECT_DEATH(b.at(std::size_t{7}), "");
    ByteBuffer empty;
    EXPECT_DEATH(empty[0], "");
}

TEST_F(ByteBufferDeathTest, InsertPastSizeIsFatal)
{
    ByteBuffer b = bytes({1, 2, 3});
    const BYTE x = 9;
    // Position 3 would append; 4 is the first that leaves a gap and must stop the process.
    EXPECT_DEATH({ traceEverything(); b.insert(4, &x, 1); }, "");
    EXPECT_NE(traceText().find("pos=4, sizeBuffer=3"), std::string::npos) << traceText();
    EXPECT_NE(reportText().find("ByteBuffer::insert"), std::string::npos);
    EXPECT_DEATH(b.insert(-1, &x, 1), "");
}

TEST_F(ByteBufferDeathTest, EraseFromSizeIsFatal)
{
    ByteBuffer b = bytes({1, 2, 3});
    // A start at the size is fatal when the range is not empty, while an end past the size is
    // merely cut, as EraseRanges shows.
    EXPECT_DEATH({ traceEverything(); b.eraseUI(3, 4); }, "");
    EXPECT_NE(traceText().find("from=3"), std::string::npos) << traceText();
    EXPECT_NE(reportText().find("ByteBuffer::eraseUI"), std::string::npos);
    EXPECT_DEATH(b.eraseAt(3), "");
}

TEST_F(ByteBufferDeathTest, PointerPastSizeIsFatal)
{
    ByteBuffer b = bytes({1, 2, 3});
    EXPECT_DEATH({ traceEverything(); b.bufferPtr(4); }, "");
    EXPECT_NE(traceText().find("p=4"), std::string::npos) << traceText();
    EXPECT_DEATH(b.bufferPtr(-1), "");
    EXPECT_DEATH(b.bufferPtr(4u), "");
    // Unlike eraseUI, fill does not cut an end that lies past the size: 5 in a buffer of 3 stops
    // the process.
    EXPECT_DEATH(b.fill(2, 5, 0), "");
}

// --- Hex and bit texts -------------------------------------------------------------------

TEST(ByteBufferText, HexAndBitTexts)
{
    EXPECT_EQ(hexDigit(0), '0');
    EXPECT_EQ(hexDigit(9), '9');
    EXPECT_EQ(hexDigit(10), 'A');
    EXPECT_EQ(hexDigit(15), 'F');

    // n is the number of low bits that count: 0x30 with 5 bits is 0x30 & 0x1F = 0x10, and 0xFF
    // with 7 bits is 0x7F. Two digits are written even for a small value.
    struct HexCase {
        BYTE b;
        int n;
        const char* text;
    } hexCases[] = {{0xAB, 8, "AB"}, {0x30, 5, "10"}, {0xFF, 5, "1F"}, {0xFF, 7, "7F"}, {0x05, 8, "05"}};
    for (const HexCase& c : hexCases) {
        // Starting from a non-empty string shows that the result replaces the old text and is not
        // appended to it.
        std::string out = "previous";
        byte2hex(c.b, c.n, out);
        EXPECT_EQ(out, c.text);
    }

    std::string hex = "old";
    bytes2hexString(bytes({0x0A, 0xFF}), hex);
    // Each byte is followed by a blank, the last one too.
    EXPECT_EQ(hex, "0A FF ");
    EXPECT_EQ(bytes2hexString(ByteBuffer()), "");

    std::string bits = "old";
    bytes2bitString(bytes({0x81}), bits);
    EXPECT_EQ(bits, "10000001");
    EXPECT_EQ(bytes2bitString(bytes({0x01, 0xF0})), "0000000111110000");
    // Room for the seven bits of the longest text below and its terminating zero, which the string
    // comparison relies on.
    char small[8];
    byte2bitString(3, 0x05, small);
    EXPECT_STREQ(small, "101");
    byte2bitString(7, 0xFE, small);
    EXPECT_STREQ(small, "1111110");

    EXPECT_EQ(lowBits(0xFF, 7), 0x7Fu);
    EXPECT_EQ(lowBits(0xA5, 8), 0xA5u);
    EXPECT_EQ(lowBits(0xA5, 4), 0x05u);
}

TEST(ByteBufferText, BigEndianUnsigned)
{
    // Reads from pos to the end of the buffer, most significant byte first. In the last row the
    // first of five bytes would be shifted by 32, which counts as 0, so 0x01 and 0x02 meet in the
    // lowest byte and give 3.
    struct Case {
        std::vector<int> in;
        int pos;
        DWORD value;
    } cases[] = {
        {{0x12, 0x34, 0x56, 0x78}, 0, 0x12345678u},
        {{0x12, 0x34, 0x56, 0x78}, 2, 0x5678u},
        {{0xFF}, 0, 0xFFu},
        {{0x12, 0x34}, 2, 0u},   // at the size
        {{0x12, 0x34}, 9, 0u},
        {{}, 0, 0u},
        {{0x01, 0x00, 0x00, 0x00, 0x02}, 0, 0x00000003u},  // shifts are taken modulo 32
    };
    for (const Case& c : cases) {
        ByteBuffer b;
        for (int v : c.in)
            b.append(static_cast<BYTE>(v));
        // The starting value must vanish in each row, which shows that the output is set to 0 even
        // when no byte is left to read.
        DWORD out = 0xDEADBEEF;
        bytes2uint(b, c.pos, out);
        EXPECT_EQ(out, c.value) << c.pos;
    }
}

// --- compareByteVec ----------------------------------------------------------------------

TEST_F(ScratchDirTest, CompareByteVecResultDoesNotDependOnTracing)
{
    EXPECT_FALSE(compareByteVec(bytes({1, 2}), bytes({1, 2, 3})));
    EXPECT_TRUE(compareByteVec(bytes({1, 2}), bytes({1, 2})));
    EXPECT_TRUE(compareByteVec(ByteBuffer(), ByteBuffer()));

    // Traced, in a child so that the process-wide trace settings stay untouched here.
    EXPECT_EXIT(
        {
            traceEverything();
            bool shorter = compareByteVec(bytes({1, 2}), bytes({1, 2, 3}));
            bool differs = compareByteVec(bytes({1, 2, 3}), bytes({1, 5}));
            bool same = compareByteVec(bytes({4}), bytes({4}));
            std::exit(!shorter && !differs && same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The first pair differs in length only and gives 2/3. The second gives 3/2 and also the
    // differing byte at index 1, so the common bytes are compared even when the sizes do not
    // match.
    std::string trace = traceText();
    EXPECT_NE(trace.find("ByteVec size (2/3)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("ByteVec size (3/2)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("(b1[1]=2) != (b2[1]=5)"), std::string::npos) << trace;
    EXPECT_NE(trace.find(std::string(64, '-')), std::string::npos);
    EXPECT_EQ(trace.find("b1[0]"), std::string::npos) << "only the first difference is written";
}

// --- Files -------------------------------------------------------------------------------

using ByteBufferFile = ScratchDirTest;

TEST_F(ByteBufferFile, WriteThenReadRoundTrip)
{
    CTX_SCOPE("ByteBufferFile");
    ByteBuffer data;
    // The cast keeps the low eight bits. As 7 is odd, i * 7 runs through all 256 byte values, zero
    // and line ends included, so a text conversion or a stop at a zero byte would show up.
    for (int i = 0; i < 5000; ++i)
        data.append(static_cast<BYTE>(i * 7));
    std::string path = (dir / "data.bin").string();
    ASSERT_TRUE(writeFile(data, path));

    // Old content in the target shows that reading replaces it and does not append.
    ByteBuffer back = bytes({1, 2, 3});
    ASSERT_TRUE(readFile(back, path));
    EXPECT_TRUE(back == data);

    // Overwriting replaces the whole content and leaves no temporary file behind.
    ASSERT_TRUE(writeFile(bytes({0x41}), path.c_str()));
    EXPECT_EQ(readText(path), "A");
    // Counts whatever the directory holds; tracing is off in this test, so data.bin has to be the
    // only entry.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(ByteBufferFile, WriteKeepsModeAndFollowsLinks)
{
    CTX_SCOPE("ByteBufferFile");
    fs::path real = dir / "real.bin";
    ASSERT_TRUE(writeFile(bytes({1}), real.string()));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // Writing through the link has to change the target's content and leave the link itself in
    // place. Replacing the link by a new file, or the target by one with default permissions,
    // would fail the checks below.
    fs::create_symlink(real, dir / "link.bin");

    ASSERT_TRUE(writeFile(bytes({2, 3}), (dir / "link.bin").string()));
    EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    EXPECT_EQ(readText(real), std::string("\x02\x03", 2));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ByteBufferFile, WriteFailures)
{
    // The scope provides ctx, through which errorText reads the message of the call that has just
    // failed.
    CTX_SCOPE("ByteBufferFile");
    EXPECT_FALSE(writeFile(bytes({1}), ""));
    EXPECT_EQ(errorText(ctx), "no pathname specified");

    // The folder "no" does not exist, and writeFile does not create it.
    std::string missingDir = (dir / "no" / "such.bin").string();
    EXPECT_FALSE(writeFile(bytes({1}), missingDir));
    EXPECT_EQ(errorText(ctx), "fopen(" + missingDir + ",..) failed");

    // An empty buffer leaves an empty file and reports it.
    fs::path target = dir / "emptied.bin";
    ASSERT_TRUE(writeFile(bytes({1, 2, 3}), target.string()));
    EXPECT_FALSE(writeFile(ByteBuffer(), target.string()));
    EXPECT_EQ(errorText(ctx), "data is empty");
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);

    // This Linux device opens normally but refuses written data as if the disk were full, so the
    // error arises after the open. The 2 in the message is the number of bytes; where the device
    // is missing, the step is left out.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(writeFile(bytes({1, 2}), "/dev/full"));
        EXPECT_EQ(errorText(ctx), "fwrite(/dev/full, 2,..) failed");
    }
}

TEST_F(ByteBufferFile, ReadFailuresAndEmptyFile)
{
    CTX_SCOPE("ByteBufferFile");
    ByteBuffer out = bytes({1, 2, 3});
    EXPECT_FALSE(readFile(out, ""));
    EXPECT_EQ(errorText(ctx), "No pathname specified!");

    std::string missing = (dir / "missing.bin").string();
    EXPECT_FALSE(readFile(out, missing));
    EXPECT_EQ(errorText(ctx), "Could not open " + missing + "!");

    // A file of 0 bytes empties the buffer.
    fs::path empty = dir / "empty.bin";
    std::ofstream(empty).close();
    ASSERT_TRUE(readFile(out, empty.string()));
    EXPECT_EQ(out.size(), 0);

    // A file that opens but cannot be read whole is a failure, not a success.
    ByteBuffer fromDir = bytes({4});
    // On Linux a directory can be opened for reading, but the read itself fails. The old byte 4
    // must be gone afterwards, so a failed read leaves no stale content.
    EXPECT_FALSE(readFile(fromDir, dir.string()));
    EXPECT_EQ(errorText(ctx), "Could not read " + dir.string() + "!");
    EXPECT_EQ(fromDir.size(), 0);
}

// ---------------------------------------------------------------------------------------
// SecretByteVec: every block it gives up is zeroed first.

namespace {

struct WipedBlock {
    std::vector<BYTE> bytes;  // the block's contents right after the zeroing
};
// Global because the observer is a plain function and can carry no state of its own.
std::vector<WipedBlock> g_wiped;

void recordWiped(const void* storage, std::size_t bytes)
{
    // Copies the bytes at once: the pointer is of no use later, when the block may already have
    // been released.
    const BYTE* p = static_cast<const BYTE*>(storage);
    g_wiped.push_back({std::vector<BYTE>(p, p + bytes)});
}

class SecretByteVecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops the records of an earlier test before the observer goes in, so that the counts in
        // each test start at 0.
        g_wiped.clear();
        ByteBuffer::setWipeObserver(&recordWiped);
    }
    // Without this, buffers wiped in later tests would go on being recorded.
    void TearDown() override { ByteBuffer::setWipeObserver(nullptr); }

    static bool allZero(const WipedBlock& b)
    {
        for (BYTE v : b.bytes)
            if (v != 0)
                return false;
        return true;
    }
};

} // namespace

TEST_F(SecretByteVecTest, GrowthZeroesTheOldBlock)
{
    SecretByteVec secret;
    const BYTE pin[] = {'1', '2', '3', '4'};
    secret.append(pin, 4);
    // Taken before the move, because the whole old block has to be zeroed, its reserve included,
    // and not just the four bytes in use.
    int oldCapacity = secret.capacity();
    std::vector<BYTE> more(200, 0x55);
    secret.append(more.data(), static_cast<int>(more.size()));  // beyond the capacity: moves
    ASSERT_FALSE(g_wiped.empty());
    EXPECT_EQ(g_wiped.front().bytes.size(), static_cast<std::size_t>(oldCapacity));
    EXPECT_TRUE(allZero(g_wiped.front()));
    EXPECT_EQ(secret.size(), 204);
    EXPECT_EQ(secret[0], '1');
}

TEST_F(SecretByteVecTest, ShrinkClearAndDestructionZeroTheBytes)
{
    {
        SecretByteVec secret(reinterpret_cast<const BYTE*>("12345678"), 8);
        // Zeroing happens three times in this block: here for the 4 dropped bytes, in clear() for
        // those still in use, and in the destructor. The append between the last two fits the
        // existing block and adds no record.
        secret.resize(4);  // the dropped tail is zeroed in place
        ASSERT_EQ(g_wiped.size(), 1u);
        EXPECT_EQ(g_wiped.back().bytes.size(), 4u);
        // Read through data(), because position 4 is now at the size and an index there would stop
        // the process.
        EXPECT_EQ(secret.data()[4], 0);
        secret.clear();
        ASSERT_EQ(g_wiped.size(), 2u);
        EXPECT_EQ(secret.data()[0], 0);
        secret.append(reinterpret_cast<const BYTE*>("99"), 2);
    }
    ASSERT_EQ(g_wiped.size(), 3u);  // the destructor zeroes the whole block
    for (const WipedBlock& b : g_wiped)
        EXPECT_TRUE(allZero(b));
}

TEST_F(SecretByteVecTest, PlainBuffersAreNotWipedAndSwapKeepsSecretsInWipingStorage)
{
    {
        ByteVec plain(reinterpret_cast<const BYTE*>("abc"), 3);
        plain.clear();
    }
    EXPECT_TRUE(g_wiped.empty());

    ByteVec plain(reinterpret_cast<const BYTE*>("abc"), 3);
    {
        SecretByteVec secret(reinterpret_cast<const BYTE*>("1234"), 4);
        // The duty to wipe moves with the block: plain, though declared as a ByteVec, now holds
        // "1234" and has to zero it.
        secret.swap(plain);
    }
    // Removes anything recorded while secret was destroyed, so that the count below belongs to
    // plain.clear() alone.
    g_wiped.clear();
    plain.clear();  // now holds the secret bytes, so it wipes them
    EXPECT_EQ(g_wiped.size(), 1u);
}

namespace {

// The VmFlags of the mapping that holds the address (from /proc/self/smaps), "" when none.
std::string mappingFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    // In smaps a mapping starts with a line "from-to ..." in hex, and its attribute lines follow,
    // VmFlags among them. The flag remembers across those lines whether the last range held the
    // address.
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (line.find("VmFlags:") == 0) {
            if (inside)
                return line;
        } else if (range >> std::hex >> from >> dash >> to && dash == '-') {
            // The end address is exclusive. Attribute lines do not get here, as they fail to parse
            // as two hex numbers with a dash between them.
            inside = from <= at && at < to;
        }
    }
    return {};
}

} // namespace

// A secret of a page or more is kept out of core dumps while it lives; the pages go back to
// the ordinary setting when it is released.
TEST_F(SecretByteVecTest, LargeSecretsAreKeptOutOfCoreDumps)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const void* inner = nullptr;
    {
        SecretByteVec secret(static_cast<int>(3 * page));
        // Rounds up to the first page boundary after the start of the data, as the block may begin
        // in the middle of a page: with pages of 4096 bytes, 0x1010 gives 0x2000. Three pages of
        // data are enough for that page to lie wholly inside the block.
        inner = reinterpret_cast<const void*>((reinterpret_cast<std::uintptr_t>(secret.data()) + page) & ~(page - 1));
        // "dd" is the kernel's mark for memory left out of core dumps.
        EXPECT_NE(mappingFlags(inner).find(" dd"), std::string::npos) << mappingFlags(inner);
    }
    // The allocator may hand out the pages that secret has just released. The check then also
    // shows that the mark was taken off them; left on, it would spread to ordinary data.
    ByteVec plain(static_cast<int>(3 * page));
    const void* plainInner =
        reinterpret_cast<const void*>((reinterpret_cast<std::uintptr_t>(plain.data()) + page) & ~(page - 1));
    EXPECT_EQ(mappingFlags(plainInner).find(" dd"), std::string::npos) << mappingFlags(plainInner);
}
