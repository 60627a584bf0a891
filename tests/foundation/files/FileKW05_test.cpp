/*
 * Runs FileKW05 against real files in a scratch directory and checks the results, the bytes on
 * disk and the error texts left in the trace context. Copies of a FileKW05 share one handle, which
 * carries the name, mode and stream, so several tests act through one object and look through
 * another. Ranges are half-open, from posFrom up to but not including posTo. Write failures come
 * from a replaceable write function, and a forked child plays the other process holding a file.
 */
#include "foundation/files/FileKW05.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FileKW05Test : public ::testing::Test {
protected:
    ScratchDir dir;
    TraceContextGuard guard{"FileKW05Test"};
    // Members are initialised in declaration order, so guard must stay above ctx, which takes its
    // value from it. dir comes first and is therefore destroyed last, after the guard and any file
    // a derived fixture adds.
    TraceContext* ctx = guard.context();

    std::string path(const std::string& name) const { return dir / name; }
};

TEST_F(FileKW05Test, OpenModesAndHandleReuse)
{
    const std::string name = path("a.bin");
    FileKW05 file;
    file.setFileName(name);

    // FS_READWRITECREATE creates the file and is remembered as FS_READWRITE, so a later
    // FS_READWRITE keeps the same stream.
    ASSERT_TRUE(file.open(FS_READWRITECREATE));
    EXPECT_EQ(file.getMode(), FS_READWRITE);
    EXPECT_TRUE(pathExists(name));
    // The stream pointer is kept so that the next open can be shown to reuse the stream instead of
    // replacing it.
    FILE* created = file.getHandle()->getStream();
    ASSERT_TRUE(file.write(0, 5, "hello"));
    EXPECT_TRUE(file.open(FS_READWRITE));
    EXPECT_EQ(file.getHandle()->getStream(), created);

    // FS_READ closes and reopens; opening FS_READ again changes nothing.
    ASSERT_TRUE(file.open(true));
    EXPECT_EQ(file.getMode(), FS_READ);
    FILE* reading = file.getHandle()->getStream();
    EXPECT_TRUE(file.open(FS_READ));
    EXPECT_EQ(file.getHandle()->getStream(), reading);
    char bytes[5] = {};
    ASSERT_TRUE(file.read(0, 5, bytes));
    EXPECT_EQ(std::string(bytes, 5), "hello");

    // FS_READWRITE from FS_READ reopens for writing; the content stays.
    ASSERT_TRUE(file.open(false));
    EXPECT_EQ(file.getMode(), FS_READWRITE);
    EXPECT_EQ(readText(name), "hello");

    // Mode 0 closes; FS_READWRITECREATE is never the remembered mode, so it always reopens
    // and empties the file.
    EXPECT_TRUE(file.open(0));
    EXPECT_FALSE(file.isOpen());
    ASSERT_TRUE(file.open(FS_READWRITECREATE));
    EXPECT_EQ(readText(name), "");
    ASSERT_TRUE(file.write(0, 2, "hi"));
    ASSERT_TRUE(file.open(FS_READWRITECREATE));
    EXPECT_EQ(readText(name), "");
}

TEST_F(FileKW05Test, OpenFailures)
{
    FileKW05 unnamed;
    EXPECT_FALSE(unnamed.open(FS_READ));
    EXPECT_EQ(errorText(ctx), "Filename is empty!");
    // Closing a closed handle ("opening" with 0) succeeds.
    EXPECT_TRUE(unnamed.open(0));

    FileKW05 missing;
    missing.setFileName(path("missing.bin"));
    EXPECT_FALSE(missing.open(FS_READ));
    EXPECT_EQ(errorText(ctx), "Opening (" + path("missing.bin") + ",rb) failed! Errno=2 No such file or directory");
    EXPECT_FALSE(missing.isOpen());
    // FS_READWRITE needs an existing file; among the modes used here, creating one is left to
    // FS_READWRITECREATE.
    EXPECT_FALSE(missing.open(FS_READWRITE));
    EXPECT_FALSE(pathExists(path("missing.bin")));
}

TEST_F(FileKW05Test, CopiesShareOneHandle)
{
    writeText(path("shared.txt"), "0123456789");
    FileKW05 a;
    a.setFileName(path("shared.txt"));
    ASSERT_TRUE(a.open(FS_READWRITE));
    {
        FileKW05 b(a);
        FileKW05 c;
        c = b;
        c = c; // assignment to itself changes nothing
        EXPECT_EQ(a.getHandle(), c.getHandle());
        // The holders are a, b and c. Assigning c to itself must neither add a reference nor drop
        // one, or the handle would outlive its holders or go too early.
        EXPECT_EQ(a.getHandle()->getRefCount(), 3);
        // Positions 2 and 3 are replaced, so the first four bytes turn from 0123 into 01ab.
        // Reading them through a proves that both objects work on the same file.
        ASSERT_TRUE(c.write(2, 4, "ab"));
        char bytes[4] = {};
        ASSERT_TRUE(a.read(0, 4, bytes));
        EXPECT_EQ(std::string(bytes, 4), "01ab");

        // Another path through any holder closes the shared stream.
        c.setFileName(path("other.txt"));
        EXPECT_FALSE(a.isOpen());
        // The name lives in the shared handle too, so a reports the path that was set through c.
        EXPECT_EQ(a.getFileName().getAnsiString(), path("other.txt"));
        // The same path again keeps an open stream.
        c.setFileName(path("shared.txt"));
        ASSERT_TRUE(c.open(FS_READ));
        c.setFileName(path("shared.txt"));
        EXPECT_TRUE(a.isOpen());
    }
    // b and c have left their scope; giving up their references must not close the stream a still
    // uses.
    EXPECT_EQ(a.getHandle()->getRefCount(), 1);
    EXPECT_TRUE(a.isOpen());
}

TEST_F(FileKW05Test, RangeErrorsCarryTheirTexts)
{
    writeText(path("six.bin"), "abcdef");
    // All three objects name the same six-byte file but differ in state: never opened, open for
    // reading, open for writing. Each case picks the one whose state should make the call fail.
    FileKW05 closed;
    closed.setFileName(path("six.bin"));
    FileKW05 reading;
    reading.setFileName(path("six.bin"));
    ASSERT_TRUE(reading.open(FS_READ));
    FileKW05 writing;
    writing.setFileName(path("six.bin"));
    ASSERT_TRUE(writing.open(FS_READWRITE));

    // Sixteen bytes leave room for the longest request in the table, ten bytes, even if a short
    // read stores what it got.
    char buffer[16] = {};
    ByteBuffer whole;
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so everything a case
        // needs has to come in as a parameter.
        bool (*run)(FileKW05& closed, FileKW05& reading, FileKW05& writing, char* buffer, ByteBuffer& whole);
        const char* text;
    };
    // The texts give the length and the start, not the two positions: reading 8 to 9 asks for 9 -
    // 8 = 1 byte at 8. An empty range such as 3 to 3 is refused just like a reversed one.
    const Case cases[] = {
        {"read closed", [](FileKW05& c, FileKW05&, FileKW05&, char* b, ByteBuffer&) { return c.read(0, 1, b); },
         "no handle"},
        {"read whole closed", [](FileKW05& c, FileKW05&, FileKW05&, char*, ByteBuffer& w) { return c.read(w); },
         "no handle"},
        {"read empty range", [](FileKW05&, FileKW05& r, FileKW05&, char* b, ByteBuffer&) { return r.read(3, 3, b); },
         "posFrom 3 >= 3 posTo"},
        {"read reversed", [](FileKW05&, FileKW05& r, FileKW05&, char* b, ByteBuffer&) { return r.read(4, 2, b); },
         "posFrom 4 >= 2 posTo"},
        {"read past end", [](FileKW05&, FileKW05& r, FileKW05&, char* b, ByteBuffer&) { return r.read(0, 10, b); },
         "could not read 10 bytes at 0"},
        {"read beyond end", [](FileKW05&, FileKW05& r, FileKW05&, char* b, ByteBuffer&) { return r.read(8, 9, b); },
         "could not read 1 bytes at 8"},
        {"write closed", [](FileKW05& c, FileKW05&, FileKW05&, char*, ByteBuffer&) { return c.write(0, 1, "x"); },
         "no handle"},
        {"write read-only", [](FileKW05&, FileKW05& r, FileKW05&, char*, ByteBuffer&) { return r.write(0, 1, "x"); },
         "no write access"},
        {"write empty range", [](FileKW05&, FileKW05&, FileKW05& w, char*, ByteBuffer&) { return w.write(5, 5, "x"); },
         "posFrom 5 >= 5 posTo"},
        {"append closed",
         [](FileKW05& c, FileKW05&, FileKW05&, char*, ByteBuffer&) { return c.writeAppend(1, "x"); }, "no handle"},
        {"append read-only",
         [](FileKW05&, FileKW05& r, FileKW05&, char*, ByteBuffer&) { return r.writeAppend(1, "x"); },
         "no write access"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.run(closed, reading, writing, buffer, whole));
        EXPECT_EQ(errorText(ctx), c.text);
    }
    // The refused writes must not have touched the file, even though one of the objects had it
    // open for writing.
    EXPECT_EQ(readText(path("six.bin")), "abcdef");
    // A failed read leaves the file open and usable.
    ASSERT_TRUE(reading.read(1, 3, buffer));
    EXPECT_EQ(std::string(buffer, 2), "bc");
}

TEST_F(FileKW05Test, WriteAppendReadAndSize)
{
    FileKW05 file;
    file.setFileName(path("data.bin"));
    ASSERT_TRUE(file.open(FS_READWRITECREATE));
    ASSERT_TRUE(file.write(0, 6, "abcdef"));
    // The content goes from abcdef to abXYef, and the append then adds six bytes, which makes the
    // 12 expected below.
    ASSERT_TRUE(file.write(2, 4, "XY"));
    ASSERT_TRUE(file.writeAppend(6, "ghijkl"));
    // Every write reaches the file at once.
    EXPECT_EQ(readText(path("data.bin")), "abXYefghijkl");

    // The size of an open file keeps the stream's position.
    char byte = 0;
    // A read in the middle moves the position away from the end, so a size() that seeks to the end
    // without coming back would show.
    ASSERT_TRUE(file.read(3, 4, &byte));
    const long position = std::ftell(file.getHandle()->getStream());
    DWORD size = 0;
    ASSERT_TRUE(file.size(size));
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::ftell(file.getHandle()->getStream()), position);

    ByteBuffer whole;
    ASSERT_TRUE(file.read(whole));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole.data()), whole.size()), "abXYefghijkl");
    ASSERT_TRUE(file.close());

    // The size of a closed file is measured without opening the handle.
    size = 0;
    ASSERT_TRUE(file.size(size));
    EXPECT_EQ(size, 12u);
    EXPECT_FALSE(file.isOpen());

    FileKW05 missing;
    missing.setFileName(path("none.bin"));
    // Starting from 7 shows that a failed size() sets the output to 0 instead of leaving it.
    size = 7;
    EXPECT_FALSE(missing.size(size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(errorText(ctx), "fopen (" + path("none.bin") + ") failed");

    writeText(path("empty.bin"), "");
    FileKW05 empty;
    empty.setFileName(path("empty.bin"));
    ASSERT_TRUE(empty.open(FS_READ));
    // The buffer starts with three bytes: reading an empty file has to succeed and also drop the
    // old content.
    ByteBuffer nothing(reinterpret_cast<const BYTE*>("xyz"), 3);
    EXPECT_TRUE(empty.read(nothing));
    EXPECT_EQ(nothing.size(), 0);
}

TEST_F(FileKW05Test, CreateAndDelete)
{
    writeText(path("old.txt"), "keep");
    FileKW05 existing;
    existing.setFileName(path("old.txt"));
    EXPECT_FALSE(existing.create());
    EXPECT_EQ(errorText(ctx), "file exists");
    EXPECT_EQ(readText(path("old.txt")), "keep");
    ASSERT_TRUE(existing.open(FS_READ));
    EXPECT_FALSE(existing.create());
    // The file still exists, yet the text is about the open handle, so that check comes before the
    // one for an existing file.
    EXPECT_EQ(errorText(ctx), "fileHandle->isOpened ()");

    FileKW05 fresh;
    fresh.setFileName(path("new.txt"));
    EXPECT_FALSE(fresh.exists());
    ASSERT_TRUE(fresh.create());
    EXPECT_TRUE(fresh.isOpen());
    EXPECT_EQ(fresh.getMode(), FS_READWRITE);
    EXPECT_TRUE(fresh.exists());
    ASSERT_TRUE(fresh.write(0, 2, "hi"));
    // Deleting works on an open file and leaves the object closed. The name stays set, which is
    // why the second deleteFile can report it.
    ASSERT_TRUE(fresh.deleteFile());
    EXPECT_FALSE(fresh.isOpen());
    EXPECT_FALSE(pathExists(path("new.txt")));

    EXPECT_FALSE(fresh.deleteFile());
    EXPECT_EQ(errorText(ctx), "file " + path("new.txt") + " doesnt exists");

    FileKW05 inMissingDir;
    inMissingDir.setFileName(path("no/such/dir.txt"));
    EXPECT_FALSE(inMissingDir.create());
    // errno 2 means a directory on the way is missing; create() does not make parent directories.
    EXPECT_EQ(errorText(ctx), "fopen (" + path("no/such/dir.txt") + ") failed errno=2");
}

TEST_F(FileKW05Test, IsFileAndBackslashPaths)
{
    writeText(path("f.txt"), "x");
    ::mkdir(path("sub").c_str(), 0700);
    EXPECT_TRUE(FileKW05::isFile(UniString(path("f.txt"))));
    EXPECT_FALSE(FileKW05::isFile(UniString(path("sub"))));

    // A missing file, or a path through a missing directory or through a file, is no error.
    ctxSetError(ctx, nullptr);
    EXPECT_FALSE(FileKW05::isFile(UniString(path("missing.txt"))));
    EXPECT_FALSE(FileKW05::isFile(UniString(path("nodir/missing.txt"))));
    EXPECT_FALSE(FileKW05::isFile(UniString(path("f.txt/inner"))));
    EXPECT_EQ(ctxGetError(ctx), nullptr);

    // A backslash in input is a separator.
    std::string windowsStyle = path("sub") + "\\g.txt";
    FileKW05 file;
    file.setFileName(UniString(windowsStyle));
    ASSERT_TRUE(file.open(FS_READWRITECREATE));
    EXPECT_TRUE(pathExists(path("sub/g.txt")));
    EXPECT_TRUE(FileKW05::isFile(UniString(windowsStyle)));
    EXPECT_TRUE(File::isDirectory(UniString(dir.path() + "\\sub")));

    // No such file exists, so longPath has to succeed and hand back the name unchanged without
    // finding it on disk.
    UniString shortName(path("PROGRA~1"));
    EXPECT_TRUE(FileKW05::longPath(shortName));
    EXPECT_EQ(shortName.getAnsiString(), path("PROGRA~1"));
}

TEST_F(FileKW05Test, StripDoubleQuotes)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Quotes go only as a pair. A single quote character is not a pair with itself and stays,
    // while two quotes in a row leave an empty text.
    const Case cases[] = {{"\"/a/b.txt\"", "/a/b.txt"}, {"\"", "\""}, {"\"\"", ""}, {"\"abc", "\"abc"},
                          {"abc\"", "abc\""}, {"plain", "plain"}};
    for (const Case& c : cases) {
        UniString spare;
        const UniString input(c.in);
        EXPECT_EQ(stripDoubleQuotes(input, spare).getAnsiString(), c.out) << c.in;
    }
}

TEST_F(FileKW05Test, ExclusiveAccess)
{
    // Preset to true so that the false checked below must have been written by the failing call.
    bool exclusive = true;
    EXPECT_FALSE(FileKW05::hasExclusiveFileAccess(UniString(path("missing.txt")), exclusive));
    EXPECT_FALSE(exclusive);
    EXPECT_EQ(errorText(ctx), "CreateFile (): failes with (00000002)");

    writeText(path("held.txt"), "x");
    ASSERT_TRUE(FileKW05::hasExclusiveFileAccess(UniString(path("held.txt")), exclusive));
    EXPECT_TRUE(exclusive);

    {
        FileKW05 holder;
        holder.setFileName(path("held.txt"));
        // A holder in the same process counts as well, even one that only reads.
        ASSERT_TRUE(holder.open(FS_READ));
        ASSERT_TRUE(FileKW05::hasExclusiveFileAccess(UniString(path("held.txt")), exclusive));
        EXPECT_FALSE(exclusive);
    }

    // Another process holding the file open.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips destructors and exit handlers; otherwise the
    // copied fixture and test runner would clean up in the child as well. The stream stays open
    // until that exit.
    if (child == 0) {
        FILE* held = std::fopen(path("held.txt").c_str(), "rb");
        char c = held ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has tried to open the file; 'y' says it succeeded.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_TRUE(FileKW05::hasExclusiveFileAccess(UniString(path("held.txt")), exclusive));
    EXPECT_FALSE(exclusive);
    (void)!::write(release[1], &c, 1);
    // The wait has to follow the release byte, or parent and child would block on each other. It
    // has to precede the last check, because the child's hold on the file ends with its exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    ASSERT_TRUE(FileKW05::hasExclusiveFileAccess(UniString(path("held.txt")), exclusive));
    EXPECT_TRUE(exclusive);
}

TEST_F(FileKW05Test, DeleteOnDestroy)
{
    writeText(path("temp.bin"), "x");
    {
        FileKW05 a;
        a.setFileName(path("temp.bin"));
        a.setDeleteOnDestroy(true);
        ASSERT_TRUE(a.open(FS_READ));
        // With two holders of the handle, the file is expected to be gone once both have left the
        // scope.
        FileKW05 b(a);
    }
    EXPECT_FALSE(pathExists(path("temp.bin")));

    // The file already gone: the handle goes without complaint.
    writeText(path("gone.bin"), "x");
    {
        FileKW05 a;
        a.setFileName(path("gone.bin"));
        a.setDeleteOnDestroy(true);
        ::unlink(path("gone.bin").c_str());
        // Cleared inside the scope, just before a is destroyed, so that an error left by the
        // destructor would be seen after the brace.
        ctxSetError(ctx, nullptr);
    }
    EXPECT_EQ(ctxGetError(ctx), nullptr);
}

// A write that fails after putting part of its bytes into the stream, once, for lack of
// system resources; then writes normally.
int failures = 0;
int failingErrno = ENOBUFS;
std::size_t partialWrite(const void* data, std::size_t size, std::size_t count, FILE* stream)
{
    // Each failing call uses up one of failures, so the number set by a test is the number of
    // attempts that fail. With a size of 10, five bytes go into the stream before 0 is returned.
    if (failures > 0) {
        --failures;
        if (size > 1)
            std::fwrite(data, size / 2, 1, stream);
        // Set after the partial fwrite, which may change errno itself.
        errno = failingErrno;
        return 0;
    }
    return std::fwrite(data, size, count, stream);
}

// Swaps in partialWrite once a file of twenty x characters is open. The function is set for the
// class and not for one object, so TearDown must take it back or later tests would write through
// it.
class FileKW05WriteFault : public FileKW05Test {
protected:
    void SetUp() override
    {
        writeText(path("w.bin"), std::string(20, 'x'));
        file.setFileName(path("w.bin"));
        ASSERT_TRUE(file.open(FS_READWRITE));
        FileKW05::setWriteFunction(partialWrite);
    }
    void TearDown() override { FileKW05::setWriteFunction(nullptr); }

    FileKW05 file;
};

TEST_F(FileKW05WriteFault, RetryAfterPartialWriteStartsAtTheWritePosition)
{
    // The failed attempt leaves 01234 at positions 4 to 8. If the retry went on from there, the
    // file would read xxxx012340123456789x; going back to 4 first gives the expected text.
    failures = 1;
    failingErrno = ENOBUFS;
    ASSERT_TRUE(file.write(4, 14, "0123456789"));
    EXPECT_EQ(readText(path("w.bin")), "xxxx0123456789xxxxxx");

    // The same for appending: AB is already in the stream when the attempt fails, so the retry
    // must return to the old end at 20 or the file would end in ABABCD.
    failures = 1;
    failingErrno = ENOMEM;
    ASSERT_TRUE(file.writeAppend(4, "ABCD"));
    EXPECT_EQ(readText(path("w.bin")), "xxxx0123456789xxxxxxABCD");
}

TEST_F(FileKW05WriteFault, FailedWritesReportTheSystemError)
{
    // One failure was survived above and two are not, so a write gets a single retry after
    // ENOBUFS.
    failures = 2;
    failingErrno = ENOBUFS;
    EXPECT_FALSE(file.write(0, 10, "0123456789"));
    EXPECT_EQ(errorText(ctx), "could not write 10 bytes : block (0) : system err: 105 No buffer space available");

    // One failure is enough with EIO: this error is not retried, for a second attempt would have
    // succeeded.
    failures = 1;
    failingErrno = EIO;
    EXPECT_FALSE(file.write(0, 10, "0123456789"));
    EXPECT_EQ(errorText(ctx), "could not write 10 bytes : system err: 5 Input/output error");
}

TEST_F(FileKW05Test, WriteToAFullDeviceFails)
{
    FileKW05 full;
    full.setFileName("/dev/full");
    if (!full.open(FS_READWRITE))
        GTEST_SKIP() << "/dev/full cannot be opened";
    // fwrite takes the bytes into the stream's buffer; the failure shows when they are flushed.
    EXPECT_FALSE(full.write(0, 4, "abcd"));
    EXPECT_EQ(errorText(ctx), "could not write 4 bytes : system err: 28 No space left on device");
}

} // namespace
