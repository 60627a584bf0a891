/*
 * Checks the static helpers of File: first the pure text functions on paths, then the operations
 * that change a scratch directory. A typical test sets up files, makes one call, and compares its
 * result, its FileResult, the error text in ctx or the captured trace, and what is left on disk.
 * Renames also obey RenameFileConstraints, a singleton shared by the whole process, so a test that
 * changes it must put it back. The current directory is shared in the same way.
 */
#include "foundation/files/File.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileTest : public ::testing::Test {
protected:
    ScratchDir dir;
    TraceContextGuard guard{"FileTest"};
    TraceContext* ctx = guard.context();

    std::string path(const std::string& name) const { return dir / name; }
    // An ASSERT needs a function returning void, and when it fails it leaves only this helper; the
    // calling test is marked as failed but runs on.
    void makeDir(const std::string& name) const { ASSERT_EQ(::mkdir(path(name).c_str(), 0755), 0) << name; }

    // Entries of the scratch directory, sorted.
    std::vector<std::string> entries(const std::string& sub = "") const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? dir.path() : path(sub)))
            names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so only a sorted list can be compared with a
        // literal one.
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string currentDirectory()
{
    // With a null buffer and size 0, glibc allocates the result itself, so it must be freed here.
    // On failure the pointer is null, the result becomes empty, and free accepts the null.
    char* cwd = ::getcwd(nullptr, 0);
    std::string result = cwd ? cwd : "";
    std::free(cwd);
    return result;
}

TEST(FilePathTexts, Normalising)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The leading quote goes even when no closing one follows, so a lone quote becomes empty.
    // stripDoubleQuotes differs: it removes quotes only in pairs.
    const Case cases[] = {
        {"\"/data/a b.txt\"", "/data/a b.txt"},
        {"\"/data/a.txt", "/data/a.txt"}, // no closing quote: the last character stays
        {"\"", ""},
        {"\"\"", ""},
        {"dir\\sub\\f.txt", "dir/sub/f.txt"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getFileNameWithoutDQ(c.in), c.out) << c.in;
}

TEST(FilePathTexts, SplittingTable)
{
    struct Case {
        const char* path;
        const char* name;
        const char* dir;
        const char* extension;      // lower-cased
        const char* rawExtension;   // as written
    };
    // The extension is what follows the last dot of the name alone, so the dot in /my.dir/readme
    // does not count, and a trailing dot gives none. A file directly under the root keeps / as its
    // directory, while /data/ splits into /data and an empty name.
    const Case cases[] = {
        {"\"/data/a.txt\"", "a.txt", "/data", "txt", "txt"},
        {"dir/sub/b.bin", "b.bin", "dir/sub", "bin", "bin"},
        {"dir\\sub\\c.TXT", "c.TXT", "dir/sub", "txt", "TXT"},
        {"a.txt", "a.txt", "", "txt", "txt"},
        {"/a.txt", "a.txt", "/", "txt", "txt"},
        {"/my.dir/readme", "readme", "/my.dir", "", ""},
        {"/d/Archive.TAR.GZ", "Archive.TAR.GZ", "/d", "gz", "GZ"},
        {"/data/", "", "/data", "", ""},
        {"name.", "name.", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(File::fileName(c.path), c.name);
        // The UniString overload has to agree with the std::string one on every row.
        EXPECT_EQ(File::fileName(UniString(c.path)).getAnsiString(), c.name);
        EXPECT_EQ(File::dirName(c.path), c.dir);
        EXPECT_EQ(File::fileExtension(c.path, true), c.extension);
        EXPECT_EQ(File::fileExtension(c.path, false), c.rawExtension);
    }
}

TEST(FilePathTexts, RemoveFileExtension)
{
    // The flag says whether the dot goes too, and the number says how many extensions to take off:
    // two turn a.tar.gz into a, while one without its dot leaves a.tar. with the dot. Zero and
    // negative counts change nothing.
    EXPECT_EQ(File::removeFileExtension("a.tar.gz", true, 2), "a");
    EXPECT_EQ(File::removeFileExtension("a.tar.gz", false, 1), "a.tar.");
    EXPECT_EQ(File::removeFileExtension("a.tar.gz", true, 0), "a.tar.gz");
    EXPECT_EQ(File::removeFileExtension("a.tar.gz", true, -1), "a.tar.gz");
    EXPECT_EQ(File::removeFileExtension("name.", true, 1), "name.");
    // Three extensions are asked for, but the search must not go beyond the name into my.dir.
    EXPECT_EQ(File::removeFileExtension("/my.dir/readme", true, 3), "/my.dir/readme");
    EXPECT_EQ(File::removeFileExtension("/d/Report.TXT", true, 1), "/d/Report");
}

TEST(FilePathTexts, SeparatorsAndLowerCase)
{
    EXPECT_EQ(File::pathSeparator(), "/");
    EXPECT_EQ(File::addPathSeparator(std::string("/a")), "/a/");
    EXPECT_EQ(File::addPathSeparator(std::string("/a/")), "/a/");
    EXPECT_EQ(File::addPathSeparator(std::string("a\\")), "a\\");
    // An empty path stays empty; adding a separator would turn it into the root directory.
    EXPECT_EQ(File::addPathSeparator(std::string()), "");
    UniString wide("/tmp");
    File::addPathSeparator(wide);
    EXPECT_EQ(wide.getAnsiString(), "/tmp/");
    File::addPathSeparator(wide);
    EXPECT_EQ(wide.getAnsiString(), "/tmp/");
    UniString empty;
    File::addPathSeparator(empty);
    EXPECT_TRUE(empty.isEmpty());

    EXPECT_TRUE(File::endsWithSeparator(""));
    EXPECT_TRUE(File::endsWithSeparator("/a/"));
    EXPECT_TRUE(File::endsWithSeparator("a\\"));
    EXPECT_FALSE(File::endsWithSeparator("/a"));

    // The bytes C3 and 84 form one UTF-8 character, and changing either alone would break it.
    std::string text = "AbC-Z\xC3\x84"; // "AbC-ZÄ": only A to Z change
    tolower(text);
    EXPECT_EQ(text, "abc-z\xC3\x84");
}

TEST_F(FileTest, FileExist)
{
    writeText(path("f.txt"), "x");
    makeDir("d");
    // Capturing starts before the calls, because the empty path at the end is reported only
    // through its trace line and its false result.
    TraceCapture trace(path("trace.txt"));
    EXPECT_TRUE(File::fileExist(path("f.txt")));
    EXPECT_TRUE(File::fileExist("\"" + path("f.txt") + "\""));
    EXPECT_FALSE(File::fileExist(path("d")));
    EXPECT_FALSE(File::fileExist(path("missing")));
    EXPECT_FALSE(File::fileExist(""));
    EXPECT_TRUE(trace.hasLine("path.empty()"));
}

TEST_F(FileTest, RemoveMissingFileReportsErrno)
{
    FileResult status = FR_OK;
    const std::string missing = path("missing.txt");
    EXPECT_FALSE(File::remove(missing, status));
    EXPECT_EQ(status, FR_NOT_FOUND);
    EXPECT_EQ(errorText(ctx), "unlink " + missing + " errno:2");

    writeText(path("f.txt"), "x");
    // A path in quotes works here too, and status goes from FR_NOT_FOUND back to FR_OK on success.
    EXPECT_TRUE(File::remove("\"" + path("f.txt") + "\"", status));
    EXPECT_EQ(status, FR_OK);
    EXPECT_FALSE(pathExists(path("f.txt")));

    // A directory is no file to remove.
    makeDir("d");
    EXPECT_FALSE(File::remove(path("d"), status));
    // A directory is neither missing nor a matter of permissions, so the general FR_FAILED is
    // returned.
    EXPECT_EQ(status, FR_FAILED);
}

TEST_F(FileTest, WithoutPermissionAccessIsDenied)
{
    // Root passes the permission checks, so the calls below would succeed and the expected
    // failures could not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    makeDir("ro");
    // The file is written while ro still allows it. Removing or renaming an entry needs write
    // permission on its directory, not on the file, so mode 0500 on ro blocks both. The last step
    // gives that permission back so the entry can be removed again.
    writeText(path("ro/f.txt"), "x");
    ::chmod(path("ro").c_str(), 0500);
    FileResult status = FR_OK;
    EXPECT_FALSE(File::remove(path("ro/f.txt"), status));
    EXPECT_EQ(status, FR_ACCESS_DENIED);
    EXPECT_EQ(errorText(ctx), "unlink " + path("ro/f.txt") + " errno:13");
    {
        // Renaming is tried once with the default constraints.
        TraceCapture trace(path("trace.txt"));
        EXPECT_FALSE(File::renameFile(UniString(path("ro/f.txt")), UniString(path("g.txt")), status));
        EXPECT_EQ(status, FR_ACCESS_DENIED);
        EXPECT_TRUE(trace.hasLine("error, errno=13"));
    }
    ::chmod(path("ro").c_str(), 0700);
}

TEST_F(FileTest, RenameOntoAnExistingFileReplacesIt)
{
    writeText(path("from.txt"), "new");
    writeText(path("to.txt"), "old");
    FileResult status = FR_FAILED;
    TraceCapture trace(path("trace.txt"));
    ASSERT_TRUE(File::renameFile(UniString(path("from.txt")), UniString(path("to.txt")), status));
    EXPECT_EQ(status, FR_OK);
    EXPECT_TRUE(trace.hasLine("success"));
    EXPECT_EQ(readText(path("to.txt")), "new");
    EXPECT_FALSE(pathExists(path("from.txt")));

    // The short form normalises the source (quotes, backslashes).
    writeText(path("q.txt"), "q");
    ASSERT_TRUE(File::renameFile(UniString("\"" + dir.path() + "\\q.txt\""), UniString(path("r.txt"))));
    EXPECT_EQ(readText(path("r.txt")), "q");
}

TEST_F(FileTest, RenameOntoAFullDirectoryCannotRemoveIt)
{
    makeDir("src");
    makeDir("dst");
    writeText(path("dst/keep.txt"), "k");
    FileResult status = FR_OK;
    EXPECT_FALSE(File::renameFile(UniString(path("src")), UniString(path("dst")), status));
    // On Linux 21 is EISDIR, the answer to unlinking a directory, so the text is about removing
    // the target and not about a failed rename.
    EXPECT_EQ(errorText(ctx), "Can't remove existing file " + path("dst") + ", errno=21");
    EXPECT_EQ(readText(path("dst/keep.txt")), "k");
}

TEST_F(FileTest, RenameFailureAndRetries)
{
    // renameFile consults this same instance, so the values set below take effect without being
    // passed in.
    RenameFileConstraints* constraints = RenameFileConstraints::getInstance();
    const std::string missing = path("missing.txt");
    FileResult status = FR_OK;
    {
        TraceCapture trace(path("trace1.txt"));
        EXPECT_FALSE(File::renameFile(UniString(missing), UniString(path("x.txt")), status));
        EXPECT_EQ(status, FR_NOT_FOUND);
        EXPECT_TRUE(trace.hasLine("error, errno=2"));
        // With the defaults a failure is final, and no retry may show in the trace.
        EXPECT_EQ(trace.text().find("retry"), std::string::npos);
    }
    // Searching with rfind from position 0 tests the beginning only; whatever follows the last
    // slash is left open.
    EXPECT_EQ(errorText(ctx).rfind("path=" + missing + ", newFile=" + path("x.txt") + ", errno 2, from File::renameFile/", 0),
              0u)
        << errorText(ctx);

    constraints->retryOnFailure = true;
    constraints->maxRetries = 2;
    {
        TraceCapture trace(path("trace2.txt"));
        EXPECT_FALSE(File::renameFile(UniString(missing), UniString(path("x.txt")), status));
        const std::string text = trace.text();
        int retries = 0;
        // Two retry lines in a row share the newline between them. Going on at at + 1 still finds
        // the second, while skipping the whole match would step over its first newline and miss
        // it.
        for (std::size_t at = text.find("\nretry\n"); at != std::string::npos; at = text.find("\nretry\n", at + 1))
            ++retries;
        EXPECT_EQ(retries, 2);
    }
    // Back to the defaults, or the renames in later tests would be retried too.
    constraints->retryOnFailure = false;
    constraints->maxRetries = 1;
}

TEST_F(FileTest, ProtectedDirectoryRefusesRenames)
{
    RenameFileConstraints* constraints = RenameFileConstraints::getInstance();
    makeDir("Keep");
    writeText(path("Keep/a.txt"), "a");
    // The directory is stored in lower case and with its trailing separator. Keep/a.txt is refused
    // all the same, so the case of the file's path is ignored in the comparison.
    UniString protectedDir(path("keep/"));
    protectedDir.toLower();
    constraints->protectedDirectory = protectedDir;
    EXPECT_TRUE(constraints->hasProtectedDirectory());
    EXPECT_FALSE(constraints->isRenameAllowed(UniString(path("Keep/a.txt"))));
    // Only files directly inside the directory are protected, not those in a subdirectory.
    EXPECT_TRUE(constraints->isRenameAllowed(UniString(path("Keep/sub/a.txt"))));

    FileResult status = FR_OK;
    EXPECT_FALSE(File::renameFile(UniString(path("Keep/a.txt")), UniString(path("b.txt")), status));
    EXPECT_EQ(status, FR_OK); // not written when refused
    EXPECT_EQ(errorText(ctx), "Rename File " + path("Keep/a.txt") + " to " + path("b.txt") + " not allowed");
    EXPECT_TRUE(pathExists(path("Keep/a.txt")));
    // Released with the other singletons at exit; a later use starts from the defaults.
    constraints->retryOnFailure = true;
    // The old constraints pointer must not be used after this call; getInstance has to be asked
    // again. Dropping the instance also lifts the protection, which would otherwise reach into
    // later tests.
    CleanUpSingleton::cleanUpAll();
    RenameFileConstraints* fresh = RenameFileConstraints::getInstance();
    EXPECT_FALSE(fresh->hasProtectedDirectory());
    EXPECT_FALSE(fresh->retryOnFailure);
    EXPECT_EQ(fresh->maxRetries, 1);
    EXPECT_EQ(fresh->retryDelayMs, 1);
}

TEST_F(FileTest, RenameAcrossFileSystemsCopiesAndRemoves)
{
    // The word struct is needed because stat is also the name of a function. Different st_dev
    // values show that the two directories lie on different file systems, where a plain rename
    // fails with EXDEV and the content has to be copied.
    struct stat here {}, shm {};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    ScratchDir other("/dev/shm");
    const std::string target = other / "moved.txt";
    writeText(path("src.txt"), "payload");
    FileResult status = FR_FAILED;
    const bool moved = File::renameFile(UniString(path("src.txt")), UniString(target), status);
    ASSERT_TRUE(moved);
    EXPECT_EQ(status, FR_OK);
    EXPECT_EQ(readText(target), "payload");
    // A move that only copied would leave the source behind.
    EXPECT_FALSE(pathExists(path("src.txt")));
}

TEST_F(FileTest, CopyReplacesTheDestinationWhole)
{
    const UniString same(path("a.txt"));
    // Neither path exists, yet the error is about equal names, so the names are compared before
    // any file is opened.
    EXPECT_FALSE(File::copy(same, UniString(path("a.txt"))));
    EXPECT_EQ(errorText(ctx), "src filename equals dest filename.");
    EXPECT_FALSE(pathExists(path("a.txt")));

    // The extra 17 bytes leave a last block that is only partly filled.
    std::string big(1024 * 1024 + 17, '\0'); // more than one copy block
    // The low byte of i * 7 repeats every 256 bytes, and i / 4096 shifts the pattern by one for
    // each 4 KiB. Byte 0 is 0 and byte 4096 is 1, so neighbouring pages that were swapped or
    // repeated would not compare equal.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 4096);
    writeText(path("big.bin"), big);
    ASSERT_TRUE(File::copy(UniString(path("big.bin")), UniString(path("copy.bin"))));
    EXPECT_EQ(readText(path("copy.bin")), big);

    // An existing destination is replaced and keeps its permissions.
    writeText(path("src.txt"), "new");
    writeText(path("dst.txt"), "old content");
    ::chmod(path("dst.txt").c_str(), 0640);
    ASSERT_TRUE(File::copy(UniString(path("src.txt")), UniString(path("dst.txt"))));
    EXPECT_EQ(readText(path("dst.txt")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path("dst.txt").c_str(), &st), 0);
    // Under the usual umask of 022 a new file gets 0644, so 0640 can only have come from the old
    // destination.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A failed copy leaves the old destination and no stray file.
    EXPECT_FALSE(File::copy(UniString(path("missing.txt")), UniString(path("dst.txt"))));
    EXPECT_EQ(readText(path("dst.txt")), "new");
    EXPECT_FALSE(File::copy(UniString(path("src.txt")), UniString(path("nodir/dst.txt"))));
    // Comparing the whole directory would reveal a temporary file left by either failed copy: the
    // one without a source and the one without a target directory.
    EXPECT_EQ(entries(), (std::vector<std::string>{"big.bin", "copy.bin", "dst.txt", "src.txt"}));
}

TEST_F(FileTest, CreateDirectory)
{
    // Missing parents are created along the way, and a directory that is already there counts as
    // success in the next call.
    ASSERT_TRUE(File::createDirectory(UniString(path("a/b/c"))));
    EXPECT_TRUE(File::isDirectory(UniString(path("a/b/c"))));
    EXPECT_TRUE(File::createDirectory(UniString(path("a/b/c"))));
    EXPECT_TRUE(File::createDirectory(UniString(dir.path() + "\\w\\x")));
    EXPECT_TRUE(File::isDirectory(UniString(path("w/x"))));

    writeText(path("file"), "x");
    EXPECT_FALSE(File::createDirectory(UniString(path("file/sub"))));
    // 17 is EEXIST: the plain file in the middle of the path is in the way, while the text names
    // the full path that was asked for.
    EXPECT_EQ(errorText(ctx), "Creating directory " + path("file/sub") + " failed (Error=17)");
}

TEST_F(FileTest, ListDirectoriesByPath)
{
    std::vector<std::string> list;
    EXPECT_EQ(File::listDirectories("", list), -1);
    EXPECT_EQ(File::listDirectories(path("missing"), list), -1);
    EXPECT_TRUE(list.empty());

    makeDir("top");
    // The result 1 means success and is not a count: it is the same for this empty directory and
    // for the two subdirectories below.
    EXPECT_EQ(File::listDirectories(path("top"), list), 1);
    EXPECT_TRUE(list.empty());

    makeDir("top/a");
    makeDir("top/b.d");
    writeText(path("top/f.txt"), "x");
    // The link points to a directory but must not be listed, and neither must the plain file. b.d
    // shows that a dot in the name does not matter.
    ASSERT_EQ(::symlink(path("top/a").c_str(), path("top/link").c_str()), 0);
    EXPECT_EQ(File::listDirectories(path("top"), list), 1);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{path("top/a"), path("top/b.d")}));

    // A relative directory is listed below the current directory, which stays as it was.
    const std::string before = currentDirectory();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // Read back instead of taken from dir.path(), because getcwd returns the path with symbolic
    // links resolved, and the listed names are expected to start with exactly that text.
    const std::string cwd = currentDirectory();
    list.clear();
    EXPECT_EQ(File::listDirectories("top", list), 1);
    EXPECT_EQ(currentDirectory(), cwd);
    EXPECT_EQ(File::listDirectories("missing", list), -1);
    // A failed listing must not leave the process in another directory either.
    EXPECT_EQ(currentDirectory(), cwd);
    ASSERT_EQ(::chdir(before.c_str()), 0);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{cwd + "/top/a", cwd + "/top/b.d"}));
}

TEST_F(FileTest, DeleteFilesByExtension)
{
    makeDir("logs");
    makeDir("logs/sub");
    // The names mark the limits of the match: b.TXT goes because case is ignored, a.txt2 stays
    // because the whole extension must match, and the file called txt stays because it has no
    // extension.
    for (const char* name : {"logs/a.txt", "logs/b.TXT", "logs/a.txt2", "logs/b.log", "logs/txt", "logs/sub/c.txt",
                             "logs/sub/d.log"})
        writeText(path(name), "x");
    // A directory whose name ends in .txt must survive, since only files are deleted.
    makeDir("logs/d.txt");

    EXPECT_EQ(File::deleteFiles(path("logs"), "txt", false), 0);
    EXPECT_EQ(entries("logs"), (std::vector<std::string>{"a.txt2", "b.log", "d.txt", "sub", "txt"}));
    // Without the recursive flag the subdirectory is left alone; the second call, with it, removes
    // c.txt.
    EXPECT_EQ(entries("logs/sub"), (std::vector<std::string>{"c.txt", "d.log"}));

    EXPECT_EQ(File::deleteFiles(path("logs"), "txt", true), 0);
    EXPECT_EQ(entries("logs/sub"), (std::vector<std::string>{"d.log"}));
    // A missing directory also gives 0, so the result does not tell whether there was anything to
    // delete.
    EXPECT_EQ(File::deleteFiles(path("missing"), "txt", true), 0);
}

} // namespace
