// File stores: reading and writing by position, windows, streaming copies and erasing.
#include "foundation/store/DataStoreFile.h"

#include "foundation/store/DataStoreAccess.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using namespace storetest;

namespace {

// Fixture for the file store tests: a trace context whose error text is checked after refusals,
// and a scratch directory whose listing shows whether an operation left extra files.
class DataStoreFileTest : public ::testing::Test {
protected:
    TraceContextGuard guard{"DataStoreFileTest"};
    TraceContext* ctx = guard.context();
    ScratchDir dir;

    // A store on a new file holding `content`; the file stays closed.
    RP<DataStoreFile> storeWith(const std::string& name, const std::string& content)
    {
        writeText((dir / name), content);
        RP<DataStoreFile> store(new DataStoreFile);
        store->getFile().setFileName(UniString((dir / name)));
        return store;
    }
};

// A file store that records the length of every read.
class RecordingFileStore : public DataStoreFile {
public:
    // Records the length before reading, so a read that fails is listed too. The range is
    // half-open, hence to - from.
    bool storeRead(unsigned from, unsigned to, BYTE* dest) override
    {
        reads.push_back(to - from);
        return DataStoreFile::storeRead(from, to, dest);
    }
    std::vector<unsigned> reads;
};

// A file store whose erase fails at one step.
class FailingEraseStore : public DataStoreFile {
public:
    explicit FailingEraseStore(int step) : failAt(step) {}

protected:
    // Refuses the one step given to the constructor and allows the others, which sends storeErase
    // down its failure path at a chosen point.
    bool eraseStepAllowed(int step) override { return step != failAt; }

private:
    int failAt;
};

} // namespace

TEST_F(DataStoreFileTest, ReadWriteAppendKeepTheFileClosed)
{
    RP<DataStoreFile> store = storeWith("a.bin", "0123456789");
    EXPECT_EQ(store->size(), 10u);
    BYTE out[4];
    ASSERT_TRUE(store->storeRead(3, 7, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "3456");
    // An empty range is an error for storeRead, while storeErase accepts one.
    EXPECT_FALSE(store->storeRead(4, 4, out));
    EXPECT_EQ(errorText(ctx), "from >= to");

    // Writes 4 bytes at position 8 of a 10-byte file: "89" is overwritten and the file grows to 12
    // bytes. The append then starts at 12.
    ASSERT_TRUE(store->storeWrite(8, 4, reinterpret_cast<const BYTE*>("abcd")));
    ASSERT_TRUE(store->append(fromText("XY")));
    EXPECT_FALSE(store->getFile().isOpen());
    EXPECT_EQ(readText((dir / "a.bin")), "01234567abcdXY");

    store->setReadOnly(true);
    EXPECT_FALSE(store->storeWrite(0, 1, reinterpret_cast<const BYTE*>("x")));
    EXPECT_EQ(errorText(ctx), "no write access");
    EXPECT_FALSE(store->append(fromText("x")));
    EXPECT_EQ(errorText(ctx), "no write access");
    store->setReadOnly(false);

    // A file its owner opened stays open.
    ASSERT_TRUE(store->setFile(UniString((dir / "a.bin")), false));
    ASSERT_TRUE(store->clear());
    EXPECT_TRUE(store->getFile().isOpen());
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(readText((dir / "a.bin")), "");
}

TEST_F(DataStoreFileTest, WindowsShareTheFile)
{
    RP<DataStoreFile> store = storeWith("w.bin", "0123456789");
    RP<DataStore> window;
    // The window is half-open, covering file positions 2 to 5 with the bytes "2345". Its own
    // positions start at 0, so reading 1 to 4 below gives "345".
    ASSERT_TRUE(store->storeSubStore(window, 2, 6));
    EXPECT_EQ(window->size(), 4u);
    BYTE out[4];
    ASSERT_TRUE(window->storeRead(1, 4, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "345");
    EXPECT_FALSE(window->storeRead(1, 5, out));
    EXPECT_EQ(errorText(ctx), "to > subStreamTo");

    RP<DataStore> inner;
    // Positions are relative to the outer window: 1 to 3 there is 3 to 5 in the file, which holds
    // "34".
    ASSERT_TRUE(window->storeSubStore(inner, 1, 3));
    ASSERT_TRUE(inner->storeRead(0, 2, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "34");
    EXPECT_FALSE(window->storeSubStore(inner, 1, 5));
    EXPECT_EQ(errorText(ctx), "to > subStreamTo");
    // The failed call also released the window that inner held before, so a caller must not expect
    // to keep the old one.
    EXPECT_TRUE(inner.isNull());
    EXPECT_FALSE(store->storeSubStore(inner, 3, 11));
    EXPECT_EQ(errorText(ctx), "stream size to short sub");
    EXPECT_FALSE(store->storeSubStore(inner, 3, 2));
    EXPECT_EQ(errorText(ctx), "from > to");

    // Writes go to the file; one at the window's end moves the end.
    ASSERT_TRUE(window->storeWrite(0, 2, reinterpret_cast<const BYTE*>("ab")));
    // Appending to a window overwrites what follows it in the file and inserts nothing: "67"
    // becomes "XY", the window's end moves from 6 to 8 and the file keeps its 10 bytes.
    ASSERT_TRUE(window->append(fromText("XY")));
    EXPECT_EQ(window->size(), 6u);
    EXPECT_EQ(readText((dir / "w.bin")), "01ab45XY89");
    // The window is now 6 bytes long. A write may start at its end but not beyond, as position 7
    // would leave a gap.
    EXPECT_FALSE(window->storeWrite(7, 1, reinterpret_cast<const BYTE*>("z")));
    EXPECT_EQ(errorText(ctx), "stream size to short sub");
}

TEST_F(DataStoreFileTest, WindowNeverClearsOrErasesTheFile)
{
    RP<DataStoreFile> store = storeWith("w.bin", "0123456789");
    RP<DataStore> window;
    ASSERT_TRUE(store->storeSubStore(window, 2, 6));
    EXPECT_FALSE(window->clear());
    EXPECT_FALSE(window->storeErase(0, 1));
    // The replacement is longer than the match, so it would have to move bytes outside the window;
    // it is refused like clear and erase.
    EXPECT_FALSE(window->replace(0, 0, "23", "xyz"));
    EXPECT_EQ(readText((dir / "w.bin")), "0123456789");
}

TEST_F(DataStoreFileTest, WindowBeyondTheFileIsCorrupt)
{
    RP<DataStoreFile> store = storeWith("c.bin", "0123456789");
    RP<DataStore> window;
    ASSERT_TRUE(store->storeSubStore(window, 2, 9));
    // Shrinks the file to 4 bytes behind the store's back, while the window still ends at 9. The
    // size is checked against the file on each request, not only when the window is made.
    writeText((dir / "c.bin"), "0123");
    // Preset to a value that cannot be the answer, to show that a failing storeSize sets it to 0.
    unsigned s = 99;
    EXPECT_FALSE(window->storeSize(s));
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(errorText(ctx), "subStreamTo > ssize stream corrupt");
}

TEST_F(DataStoreFileTest, CopyOfFiveMillionBytesStreamsInThreeBlocks)
{
    const std::string content = patternBytes(5000000);
    writeText((dir / "src.bin"), content);
    RecordingFileStore source;
    source.getFile().setFileName(UniString((dir / "src.bin")));
    RP<DataStoreFile> target(new DataStoreFile);
    ASSERT_TRUE(target->setFile(UniString((dir / "dst.bin")), static_cast<int>(FS_READWRITECREATE)));

    ASSERT_TRUE(DataStoreAccess::copy(&source, target.get()));
    // The reads prove that the copy goes block by block and not in one piece: 2 * 2048000 + 904000
    // = 5000000, the last read being cut to what is left.
    EXPECT_EQ(source.reads, (std::vector<unsigned>{2048000, 2048000, 904000}));
    // Releases the only reference to the target store, so its file is closed before it is read
    // back by name.
    target = nullptr;
    EXPECT_TRUE(readText((dir / "dst.bin")) == content);
}

TEST_F(DataStoreFileTest, CopyBeyondTheSourceFailsAfterWritingWhatThereIs)
{
    const std::string content = patternBytes(60);
    RP<DataStoreFile> source = storeWith("src.bin", content);
    RP<DataStoreFile> target = storeWith("dst.bin", "");
    // Asks for 100 bytes of a 60-byte source. The 60 are copied before the shortage is noticed, so
    // a false result does not mean that the target is unchanged.
    EXPECT_FALSE(DataStoreAccess::copy(source.get(), 0, 100, target.get(), 0));
    EXPECT_EQ(errorText(ctx), "countBytes <= 0");
    EXPECT_EQ(readText((dir / "dst.bin")), content);
}

TEST_F(DataStoreFileTest, EraseKeepsExactlyTheOtherBytes)
{
    // Ranges are half-open: 2 to 5 removes "234". Erasing 0 to 10 leaves an empty file, not a
    // missing one, and the empty range 4 to 4 succeeds without a change.
    struct Case {
        unsigned from, to;
        const char* remaining;
    } cases[] = {
        {2, 5, "0156789"}, {0, 3, "3456789"}, {7, 10, "0123456"}, {0, 10, ""}, {4, 4, "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "," << c.to);
        RP<DataStoreFile> store = storeWith("e.bin", "0123456789");
        ASSERT_TRUE(store->storeErase(c.from, c.to));
        EXPECT_EQ(readText((dir / "e.bin")), c.remaining);
        // No helper file may remain beside the original after a successful erase.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"e.bin"});
        EXPECT_FALSE(store->getFile().isOpen());
    }
}

TEST_F(DataStoreFileTest, EraseReopensAnOpenFile)
{
    writeText((dir / "o.bin"), "0123456789");
    DataStoreFile store;
    ASSERT_TRUE(store.setFile(UniString((dir / "o.bin")), true));
    ASSERT_TRUE(store.storeErase(2, 5));
    EXPECT_TRUE(store.getFile().isOpen());
    // The file comes back open in the mode it had before. Having been opened for reading does not
    // stop the erase; what forbids it is the store's own read-only flag.
    EXPECT_EQ(store.getFile().getMode(), static_cast<int>(FS_READ));
    BYTE out[7];
    ASSERT_TRUE(store.storeRead(0, 7, out));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), "0156789");
}

TEST_F(DataStoreFileTest, EraseRefusals)
{
    RP<DataStoreFile> store = storeWith("r.bin", "0123456789");
    EXPECT_FALSE(store->storeErase(5, 2));
    EXPECT_EQ(errorText(ctx), "from(5) > to(2)");
    // This flag belongs to the store and is independent of the file's access rights or open mode.
    store->setReadOnly(true);
    EXPECT_FALSE(store->storeErase(2, 5));
    EXPECT_EQ(errorText(ctx), "no write access");
    EXPECT_EQ(readText((dir / "r.bin")), "0123456789");
}

// Emptying is writing: a read-only store of each kind refuses it and keeps its bytes.
TEST_F(DataStoreFileTest, ReadOnlyStoresRefuseToBeEmptied)
{
    RP<DataStoreFile> file = storeWith("c.bin", "0123456789");
    ByteBuffer bytes = fromText("0123456789");
    DataStoreByteBufferRef memory(bytes);
    DataStoreSubStore window;
    ASSERT_TRUE(window.storeSetSubStore(&memory, 2, 8));
    // The window lies on the memory store, whose flag is set one round earlier. Each store gets
    // the flag itself before its own clear is tried.
    for (DataStore* store : {static_cast<DataStore*>(file.get()), static_cast<DataStore*>(&memory),
                             static_cast<DataStore*>(&window)}) {
        store->setReadOnly(true);
        ctxSetError(ctx, nullptr);
        EXPECT_FALSE(store->clear());
        EXPECT_EQ(errorText(ctx), "no write access");
        EXPECT_GT(store->size(), 0u);
    }
    EXPECT_FALSE(window.storeErase(0, 2));
    EXPECT_EQ(errorText(ctx), "no write access");
    // Still 8 - 2 = 6 bytes: the refused erase did not move the window's end.
    EXPECT_EQ(window.size(), 6u);
    EXPECT_EQ(readText((dir / "c.bin")), "0123456789");
    EXPECT_EQ(textOf(bytes), "0123456789");

    // Clearing succeeds once the flag is gone, which shows that the flag alone caused the refusal.
    file->setReadOnly(false);
    EXPECT_TRUE(file->clear());
    EXPECT_EQ(readText((dir / "c.bin")), "");
}

TEST_F(DataStoreFileTest, FailedEraseRestoresTheOriginalFile)
{
    // Each round breaks the erase at another step, so the way back to the original has to work
    // from each of these intermediate states.
    for (int step : {6, 7, 8, 9, 10}) {
        SCOPED_TRACE(step);
        writeText((dir / "f.bin"), "0123456789");
        FailingEraseStore store(step);
        ASSERT_TRUE(store.setFile(UniString((dir / "f.bin")), false));
        ctxSetError(ctx, nullptr);
        EXPECT_FALSE(store.storeErase(2, 5));
        EXPECT_EQ(readText((dir / "f.bin")), "0123456789");
        // The restored file must be the only one left, with no partial or renamed copy beside it.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"f.bin"});
        if (step == 6) {
            EXPECT_NE(errorText(ctx).find("failed to open "), std::string::npos);
        }
        // The store works on the restored file, open as before.
        EXPECT_TRUE(store.getFile().isOpen());
        BYTE out[10];
        ASSERT_TRUE(store.storeRead(0, 10, out));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 10), "0123456789");
    }
}

namespace {
// Has the signature of fwrite and behaves as on a full disk: no items written and errno set to
// ENOSPC.
std::size_t failingWrite(const void*, std::size_t, std::size_t, FILE*)
{
    errno = ENOSPC;
    return 0;
}
} // namespace

TEST_F(DataStoreFileTest, EraseOnAFullDiskRestoresTheOriginalFile)
{
    RP<DataStoreFile> store = storeWith("d.bin", "0123456789");
    FileKW05::setWriteFunction(failingWrite);
    const bool ok = store->storeErase(2, 5);
    // The write function is set for the whole class, not for one store, so it is put back right
    // after the call; later writes would otherwise fail too.
    FileKW05::setWriteFunction(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(readText((dir / "d.bin")), "0123456789");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"d.bin"});
}
