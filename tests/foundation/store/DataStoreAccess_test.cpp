// Store cursors: loading windows, pattern search, replacement and the write cursor.
#include "foundation/store/DataStoreAccess.h"

#include "foundation/store/DataStoreFile.h"

#include "StoreTestSupport.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace storetest;

namespace {

// Fixture for the cursor tests: a trace context for error texts and a scratch directory in which
// the file stores keep their one file, s.bin.
class DataStoreAccessTest : public ::testing::Test {
protected:
    TraceContextGuard guard{"DataStoreAccessTest"};
    TraceContext* ctx = guard.context();
    ScratchDir dir;

    // Writes the content and gives the store its name without opening the file. The name is fixed,
    // so a second call in one test overwrites the file that an earlier store refers to.
    RP<DataStoreFile> fileWith(const std::string& content)
    {
        writeText((dir / "s.bin"), content);
        RP<DataStoreFile> store(new DataStoreFile);
        store->getFile().setFileName(UniString((dir / "s.bin")));
        return store;
    }
    std::string fileContent() { return readText((dir / "s.bin")); }
};

const BYTE* b(const char* s)
{
    return reinterpret_cast<const BYTE*>(s);
}

// A byte-buffer store whose n-th write (counted from 1 after arming) fails once.
class FlakyStore : public DataStoreByteBuffer {
public:
    explicit FlakyStore(const ByteBuffer& bytes) : DataStoreByteBuffer(bytes) {}
    // While failOnWrite is 0 nothing is counted or refused. Once armed, the counter keeps rising
    // past the failing write, so just that one write fails and later ones go through.
    bool storeWrite(unsigned pos, unsigned length, const BYTE* bytes) override
    {
        if (failOnWrite && ++writes == failOnWrite)
            return false;
        return DataStoreByteBuffer::storeWrite(pos, length, bytes);
    }
    int failOnWrite = 0;
    int writes = 0;
};

} // namespace

// The position is both the start of the search and its result. In "abcbc" the pattern "bc" starts
// at 1 and 3, which gives 2 and then 4. Calling again with the returned position therefore
// continues one byte after the last match start, and a failed search leaves the position as it
// was.
TEST(FindBytes, SetsThePositionOnePastTheMatchStart)
{
    const BYTE* hay = b("abcbc");
    unsigned pos = 0;
    ASSERT_TRUE(findBytes(pos, 5, hay, 2, b("bc")));
    EXPECT_EQ(pos, 2u);
    ASSERT_TRUE(findBytes(pos, 5, hay, 2, b("bc")));
    EXPECT_EQ(pos, 4u);
    EXPECT_FALSE(findBytes(pos, 5, hay, 2, b("bc")));
    EXPECT_EQ(pos, 4u);
    pos = 0;
    // The end is exclusive: with 4, the match at indexes 2 and 3 still fits.
    ASSERT_TRUE(findBytes(pos, 4, hay, 2, b("cb")));
    EXPECT_EQ(pos, 3u);
    pos = 0;
    EXPECT_FALSE(findBytes(pos, 2, hay, 3, b("abc"))); // the end cuts the match
}

TEST_F(DataStoreAccessTest, FindNextAcrossAWindowBoundary)
{
    std::string content(1500, '.');
    // The pair straddles index 1000, so the first 1000 bytes end between X and Y. A search that
    // forgot the tail of the previous window would miss it; with block size 1 a block is even
    // shorter than the pattern.
    content[999] = 'X';
    content[1000] = 'Y';
    RP<DataStoreFile> file = fileWith(content);
    DataStoreByteBuffer memory(fromText(content));

    struct Case {
        const char* name;
        DataStore* store;
        unsigned blockSize;
    } cases[] = {
        {"file, default block", file.get(), DataStoreRAccess::defaultBlockSize},
        {"file, block 1", file.get(), 1},
        {"memory", &memory, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataStoreRAccess access(c.store, c.blockSize);
        unsigned pos = 0;
        // Starts as true to show that the call itself resets the flag.
        bool error = true;
        ASSERT_TRUE(access.findNext(2, b("XY"), pos, error, 1500));
        EXPECT_FALSE(error);
        EXPECT_EQ(pos, 1000u);
        EXPECT_FALSE(access.findNext(2, b("XY"), pos, error, 1500));
        EXPECT_FALSE(error);
        pos = 0;
        EXPECT_FALSE(access.findNext(2, b("XY"), pos, error, 1000)); // the end cuts the match
        EXPECT_FALSE(error);
    }
}

TEST_F(DataStoreAccessTest, FindNextBeyondTheStoreSetsTheErrorFlag)
{
    RP<DataStoreFile> file = fileWith("abcdef");
    DataStoreRAccess access(file.get());
    unsigned pos = 0;
    bool error = false;
    // The end of 10 lies beyond the 6 stored bytes. The flag tells this failure from a plain "not
    // found", which also returns false.
    EXPECT_FALSE(access.findNext(1, b("z"), pos, error, 10));
    EXPECT_TRUE(error);
}

TEST_F(DataStoreAccessTest, PointersAndBytes)
{
    const std::string content = patternBytes(3000);
    RP<DataStoreFile> file = fileWith(content);
    DataStoreRAccess access(file.get(), 100);
    const BYTE* p = nullptr;
    ASSERT_TRUE(access.getPointer(2000, 10, p));
    EXPECT_EQ(std::memcmp(p, content.data() + 2000, 10), 0);
    // The window loaded for position 2000 keeps some bytes before it, so stepping back by 4 works
    // too.
    ASSERT_TRUE(access.getPointer(1996, 4, p)); // within the look-behind
    EXPECT_EQ(std::memcmp(p, content.data() + 1996, 4), 0);
    EXPECT_EQ(access.getByte(2999), static_cast<BYTE>(content[2999]));
    EXPECT_FALSE(access.hasError());

    // 0 is also a valid byte value, so only hasError tells a failed read from a stored zero.
    EXPECT_EQ(access.getByte(3000), 0);
    EXPECT_TRUE(access.hasError());
    EXPECT_EQ(errorText(ctx), "less data");

    DataStoreRAccess none;
    EXPECT_FALSE(none.getPointer(0, 1, p));
    EXPECT_EQ(errorText(ctx), "no stream");

    // A store with block access is pointed at, not copied.
    ByteBuffer bytes = fromText("0123456789");
    DataStoreByteBufferRef memory(bytes);
    DataStoreRAccess direct(&memory);
    ASSERT_TRUE(direct.getPointer(3, 2, p));
    // The same address proves that no copy was made; such a pointer is only good while the buffer
    // keeps its storage.
    EXPECT_EQ(p, bytes.data() + 3);
}

TEST_F(DataStoreAccessTest, ReplaceExamples)
{
    struct Case {
        const char* name;
        // The range is half-open and a match must lie wholly inside it; to = 0 stands for the end
        // of the store. With 0 to 4 the range holds "abca", so only the first "ab" of "abcab" is
        // replaced and the result is "Qcab". An empty range, an empty pattern or no match counts
        // as success without a change.
        unsigned from, to;
        const char* oldText;
        const char* newText;
        bool ok;
        const char* result;
    } cases[] = {
        {"longer", 0, 0, "ab", "xyz", true, "xyzcxyz"},
        {"equal length", 0, 0, "ab", "yz", true, "yzcyz"},
        {"shorter", 0, 0, "ab", "", true, "c"},
        {"within a range", 1, 5, "ab", "Q", true, "abcQ"},
        {"range cuts the match", 0, 4, "ab", "Q", true, "Qcab"},
        {"from = to", 2, 2, "ab", "xyz", true, "abcab"},
        {"no match", 0, 0, "zz", "xyz", true, "abcab"},
        {"empty pattern", 0, 0, "", "xyz", true, "abcab"},
        {"to < from", 4, 2, "ab", "xyz", false, "abcab"},
        {"to beyond the size", 0, 9, "ab", "xyz", false, "abcab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataStoreByteBuffer memory(fromText("abcab"));
        EXPECT_EQ(memory.replace(c.from, c.to, c.oldText, c.newText), c.ok);
        EXPECT_EQ(textOf(memory.getBuffer()), c.result);

        // The same table runs on a file store, which must give the same results as the store in
        // memory.
        RP<DataStoreFile> file = fileWith("abcab");
        EXPECT_EQ(file->replace(c.from, c.to, c.oldText, c.newText), c.ok);
        EXPECT_EQ(fileContent(), c.result);
    }
}

TEST_F(DataStoreAccessTest, ReplaceMessages)
{
    DataStoreByteBuffer memory(fromText("abcab"));
    EXPECT_FALSE(memory.replace(4, 2, "ab", "x"));
    EXPECT_EQ(errorText(ctx), "invalid position in stream given: pos(4) > to(2)");
    EXPECT_FALSE(memory.replace(0, 9, "ab", "x"));
    EXPECT_EQ(errorText(ctx), "invalid size for stream given: to(9) > fullSize(5)");
    memory.setReadOnly(true);
    // Equal lengths would allow overwriting in place, yet the read-only flag refuses this as well.
    EXPECT_FALSE(memory.replace(0, 0, "ab", "yz"));
    EXPECT_EQ(errorText(ctx), "no write access");
    EXPECT_EQ(textOf(memory.getBuffer()), "abcab");
}

TEST_F(DataStoreAccessTest, ReplaceAcrossSearchWindows)
{
    // Matches on both sides of the 1000-byte search windows of a file store.
    std::string content(2500, '.');
    // Position 999 overwrites the second byte written at 998, leaving "aab" there: a lone "a" and
    // then a match across the 1000-byte boundary. That makes four matches, at 0, 999, 1997 and
    // 2498, the last one ending with the file.
    for (unsigned at : {0u, 998u, 999u, 1997u, 2498u})
        content.replace(at, 2, "ab");
    std::string expected = content;
    // Continues behind the inserted "xyz", as a replacement is not searched again.
    for (std::size_t at = expected.find("ab"); at != std::string::npos; at = expected.find("ab", at + 3))
        expected.replace(at, 2, "xyz");
    RP<DataStoreFile> file = fileWith(content);
    ASSERT_TRUE(file->replace(0, 0, "ab", "xyz"));
    EXPECT_EQ(fileContent(), expected);
}

// A large rebuild copy of a file store goes beside the file, not into the RAM-backed private
// temporary directory, and is gone afterwards.
TEST_F(DataStoreAccessTest, LargeRebuildCopyLiesBesideTheFile)
{
    RP<DataStoreFile> file = fileWith("abcab");
    // The trace file has a directory of its own, so that the final listing of dir shows only what
    // the replacement left behind.
    ScratchDir traceDir;
    std::vector<std::string> lines;
    {
        TraceCapture trace(traceDir / "trace.wri", "nohdr tfmCreateTempName");
        DataStoreRAccess access(file.get());
        // With a limit of 0 even this 5-byte store is rebuilt through a temporary file instead of
        // in memory.
        access.setReplaceInMemoryLimit(0);
        ASSERT_TRUE(access.replace(0, 0, 2, reinterpret_cast<const BYTE*>("ab"), 3,
                                   reinterpret_cast<const BYTE*>("xyz")));
        lines = trace.lines();
    }
    EXPECT_EQ(fileContent(), "xyzcxyz");
    const std::string created = "Created tmp-name=" + dir.path() + "/";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(created, 0) == 0; }))
        << (lines.empty() ? std::string("no trace") : lines[0]);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"s.bin"});
}

TEST_F(DataStoreAccessTest, FailedRebuildKeepsTheOldContent)
{
    // Writes of the rebuild of "abcab" -> "xyzcxyz": 1 "xyz", 2 "c", 3 "xyz".
    for (int failing : {1, 2, 3}) {
        SCOPED_TRACE(failing);
        FlakyStore store(fromText("abcab"));
        store.failOnWrite = failing;
        ctxSetError(ctx, nullptr);
        EXPECT_FALSE(store.replace(0, 0, "ab", "xyz"));
        EXPECT_EQ(textOf(store.getBuffer()), "abcab");
    }
    // Equal lengths: a failed overwrite is reported.
    FlakyStore store(fromText("abcab"));
    // Equal lengths are overwritten in place, one match at a time. The first write turns "abcab"
    // into "yzcab", the second, at position 3, fails. The first is not undone, unlike in the
    // rebuild above.
    store.failOnWrite = 2;
    EXPECT_FALSE(store.replace(0, 0, "ab", "yz"));
    EXPECT_EQ(errorText(ctx), "unable to replace at 3 size 2 data");
    EXPECT_EQ(textOf(store.getBuffer()), "yzcab");
}

TEST_F(DataStoreAccessTest, WriteCursorCollectsAndFlushes)
{
    ByteBuffer bytes;
    DataStoreByteBufferRef memory(bytes);
    {
        // The cursor lives in an inner block so that its destructor runs, after the flush, before
        // the final check of the bytes.
        DataStoreWAccess out(&memory, 4);
        ASSERT_TRUE(out.prepareBuffer(0, 3));
        std::memcpy(out.bufferAt(0), "abc", 3);
        out.markUsed(3);
        EXPECT_EQ(bytes.size(), 0); // nothing written yet
        // Positions here are store positions, not offsets into the 4-byte buffer. Bytes 3 to 6 do
        // not fit behind the 3 pending ones, so these are written first and the buffer then begins
        // at 3.
        ASSERT_TRUE(out.prepareBuffer(3, 3)); // does not fit: flushes, moves to 3
        EXPECT_EQ(textOf(bytes), "abc");
        std::memcpy(out.bufferAt(3), "def", 3);
        // markUsed takes the end position in the store, so 6 here and not the 3 bytes just added.
        out.markUsed(6);
        ASSERT_TRUE(out.flush());
        EXPECT_EQ(out.getUsed(), 0u);
        EXPECT_TRUE(out.flush());
    }
    EXPECT_EQ(textOf(bytes), "abcdef");

    DataStoreWAccess orphan(nullptr, 4);
    ASSERT_TRUE(orphan.prepareBuffer(0, 1));
    orphan.markUsed(1);
    EXPECT_FALSE(orphan.flush());
    EXPECT_EQ(errorText(ctx), "no stream");
    // A failed flush also drops the pending bytes. The cursor can then be destroyed without the
    // fatal check of the death test below.
    EXPECT_EQ(orphan.getUsed(), 0u);
}

TEST(DataStoreWAccessDeathTest, UnflushedCursorIsFatal)
{
    ScratchDir reports;
    // The statement runs in a child process, so the changed environment variable does not reach
    // the other tests. The cursor dies with one pending byte at the end of the block; the empty
    // pattern accepts whatever is printed.
    EXPECT_DEATH(
        {
            ::setenv("XDG_DATA_HOME", reports.path().c_str(), 1);
            ByteBuffer bytes;
            DataStoreByteBufferRef memory(bytes);
            DataStoreWAccess out(&memory, 4);
            out.prepareBuffer(0, 1);
            *out.bufferAt(0) = 'x';
            out.markUsed(1);
        },
        "");
    // The report directory belongs to the parent, which can therefore look for the file the child
    // wrote before it died.
    EXPECT_FALSE(errorReportFiles(reports.path()).empty()); // the error report
}
