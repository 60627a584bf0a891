/*
 * Runs directory listing and recursive directory creation against real files in a scratch
 * directory. A DirectoryKV05 object keeps its search open between listFiles calls, so a listing
 * with a count limit goes on where the last call stopped, while a finished search or another
 * suffix makes it start over. Results are added to the caller's list as full paths, with 1
 * returned on success and -1 when there is nothing to search. Failed directory creation is checked
 * through the error text recorded in the fixture's trace context.
 */
#include "foundation/files/DirectoryKV05.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"

#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class DirectoryKV05Test : public ::testing::Test {
protected:
    ScratchDir dir;
    TraceContextGuard guard{"DirectoryKV05Test"};
    // Initialised from guard, so it must stay declared after it: members are initialised in
    // declaration order.
    TraceContext* ctx = guard.context();

    std::string path(const std::string& name) const { return dir / name; }
    // ASSERT_EQ in a helper leaves only the helper; the calling test runs on after a failed mkdir.
    void makeDir(const std::string& name) const { ASSERT_EQ(::mkdir(path(name).c_str(), 0755), 0) << name; }
    void makeFiles(std::initializer_list<const char*> names) const
    {
        for (const char* name : names)
            writeText(path(name), "x");
    }
    // The file system promises no order for directory entries, so listings are sorted before they
    // are compared.
    std::vector<std::string> sorted(std::vector<std::string> list) const
    {
        std::sort(list.begin(), list.end());
        return list;
    }
};

TEST_F(DirectoryKV05Test, ListFilesBySuffix)
{
    makeDir("logs");
    // A directory whose name fits the suffix; it is in none of the expected lists, as only files
    // are reported.
    makeDir("logs/d.txt");
    makeFiles({"logs/a.txt", "logs/b.TXT", "logs/c.txt2", "logs/e.log", "logs/noext", "logs/.hidden.txt"});
    const std::string logs = path("logs");

    struct Case {
        const char* suffix;
        bool isExtension;
        std::vector<std::string> names;
    };
    // With isExtension true the text is the part after the dot, and "*" even takes noext. With
    // false it is a pattern for the whole name: "*.txt?" needs one more character after "txt", so
    // c.txt2 fits and a.txt does not. Letter case is ignored both ways. The names are written in
    // sorted order to match sorted().
    const Case cases[] = {
        {"txt", true, {".hidden.txt", "a.txt", "b.TXT"}},
        {"*", true, {".hidden.txt", "a.txt", "b.TXT", "c.txt2", "e.log", "noext"}},
        {"a*", false, {"a.txt"}},
        {"?.LOG", false, {"e.log"}},
        {"*.txt?", false, {"c.txt2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        DirectoryKV05 directory;
        std::vector<std::string> list;
        // A count of -1 sets no limit, so one call runs to the end and leaves no search open.
        EXPECT_EQ(directory.listFiles(logs, c.suffix, list, -1, c.isExtension), 1);
        std::vector<std::string> expected;
        for (const std::string& name : c.names)
            expected.push_back(logs + "/" + name);
        EXPECT_EQ(sorted(list), expected);
        EXPECT_FALSE(directory.isSearchOpen());
    }

    // With a trailing separator no second one is written.
    DirectoryKV05 directory;
    std::vector<std::string> list;
    EXPECT_EQ(directory.listFiles(logs + "/", "log", list, -1, true), 1);
    EXPECT_EQ(list, std::vector<std::string>{logs + "/e.log"});
}

TEST_F(DirectoryKV05Test, NothingToList)
{
    makeDir("empty");
    makeFiles({"plain.txt"});
    DirectoryKV05 directory;
    // The element already present shows that neither failing calls nor a call that finds no files
    // clear the caller's list.
    std::vector<std::string> list{"kept"};
    EXPECT_EQ(directory.listFiles("", "txt", list, -1, true), -1);
    EXPECT_EQ(directory.listFiles(path("missing"), "txt", list, -1, true), -1);
    EXPECT_EQ(directory.listFiles(path("empty"), "txt", list, -1, true), -1);
    EXPECT_EQ(directory.listFiles(path("plain.txt"), "txt", list, -1, true), -1);
    // "*" also finds the directory's own "." and "..", which are passed over.
    EXPECT_EQ(directory.listFiles(path("empty"), "*", list, -1, false), 1);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
}

TEST_F(DirectoryKV05Test, PagingGoesOnAndRestarts)
{
    makeDir("five");
    makeFiles({"five/1.dat", "five/2.dat", "five/3.dat", "five/4.dat", "five/5.dat", "five/x.txt"});
    const std::string five = path("five");
    DirectoryKV05 directory;

    // Five matching files in pages of two give 2, 2 and 1. The third call runs out of entries
    // before its page is full, which closes the search, so the fourth begins again.
    std::vector<std::vector<std::string>> calls(4);
    EXPECT_EQ(directory.listFiles(five, "dat", calls[0], 2, true), 1);
    EXPECT_TRUE(directory.isSearchOpen());
    EXPECT_EQ(directory.listFiles(five, "dat", calls[1], 2, true), 1);
    EXPECT_TRUE(directory.isSearchOpen());
    EXPECT_EQ(directory.listFiles(five, "dat", calls[2], 2, true), 1);
    EXPECT_FALSE(directory.isSearchOpen());
    EXPECT_EQ(directory.listFiles(five, "dat", calls[3], 2, true), 1);

    EXPECT_EQ(calls[0].size(), 2u);
    EXPECT_EQ(calls[1].size(), 2u);
    EXPECT_EQ(calls[2].size(), 1u);
    std::set<std::string> all;
    for (int i = 0; i < 3; ++i)
        all.insert(calls[i].begin(), calls[i].end());
    // The three pages hold 2 + 2 + 1 = 5 names, so five distinct ones mean that no file was
    // repeated or skipped between calls.
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(calls[3], calls[0]); // a finished search starts again from the beginning

    // Another suffix closes the running search; the old suffix then starts afresh.
    std::vector<std::string> other;
    EXPECT_EQ(directory.listFiles(five, "txt", other, 1, true), 1);
    EXPECT_EQ(other, std::vector<std::string>{five + "/x.txt"});
    std::vector<std::string> again;
    EXPECT_EQ(directory.listFiles(five, "dat", again, 2, true), 1);
    EXPECT_EQ(again, calls[0]);

    // A count of 0 examines one file per call.
    DirectoryKV05 single;
    std::vector<std::string> one;
    EXPECT_EQ(single.listFiles(five, "dat", one, 0, true), 1);
    EXPECT_EQ(one.size(), 1u);
}

TEST_F(DirectoryKV05Test, RelativeDirectoryIsTakenBelowTheCurrentOne)
{
    makeDir("rel");
    makeFiles({"rel/a.txt"});
    // With a null buffer getcwd allocates the text itself, so it has to be released with free.
    char* before = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // Read back after chdir instead of using dir.path(), because getcwd returns the path with
    // symbolic links resolved and the two texts may differ.
    char* cwd = ::getcwd(nullptr, 0);
    const std::string current = cwd;
    std::free(cwd);
    DirectoryKV05 directory;
    std::vector<std::string> list;
    // The result is only stored here and checked after the old working directory is back, since
    // chdir affects the whole process and would disturb later tests.
    const int result = directory.listFiles("rel", "txt", list, -1, true);
    ASSERT_EQ(::chdir(before), 0);
    std::free(before);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(list, std::vector<std::string>{current + "/rel/a.txt"});
}

TEST_F(DirectoryKV05Test, CreateDirectoryRecursive)
{
    DirectoryKV05 directory;
    // A directory that already exists counts as success.
    EXPECT_TRUE(directory.createDirectoryRecursive(UniString(dir.path())));
    ASSERT_TRUE(directory.createDirectoryRecursive(UniString(path("a/b/c"))));
    for (const char* part : {"a", "a/b", "a/b/c"})
        EXPECT_TRUE(File::isDirectory(UniString(path(part)))) << part;

    // Below a file: fails at that part.
    writeText(path("a/f"), "x");
    // The message names a/f and not a/f/g: creation goes part by part from the top and stops at
    // the first one that fails.
    EXPECT_FALSE(directory.createDirectoryRecursive(UniString(path("a/f/g"))));
    EXPECT_EQ(errorText(ctx), "mkdir(" + path("a/f") + ",..) failed with return-code=-1 / File exists");

    // A part that cannot be made: the parts made before it stay.
    const std::string tooLong(300, 'n');
    // 300 characters exceed the 255-byte name limit of common Linux file systems, so mkdir fails
    // on the second part after "made" has been created.
    EXPECT_FALSE(directory.createDirectoryRecursive(UniString(path("made/" + tooLong + "/x"))));
    EXPECT_EQ(errorText(ctx), "mkdir(" + path("made/" + tooLong) + ",..) failed with return-code=-1 / File name too long");
    EXPECT_TRUE(File::isDirectory(UniString(path("made"))));

    // A relative path.
    char* before = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // Backslashes separate parts as well, so this creates r1 and r2 inside it, below the current
    // directory.
    const bool relative = directory.createDirectoryRecursive(UniString("r1\\r2"));
    ASSERT_EQ(::chdir(before), 0);
    std::free(before);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(File::isDirectory(UniString(path("r1/r2"))));
}

TEST(DirectoryKV05Paths, NoUncPaths)
{
    // Neither spelling of a server and share path is taken as UNC, be it with backslashes or
    // slashes.
    EXPECT_FALSE(File::isUncPath(UniString("\\\\server\\share\\dir")));
    EXPECT_FALSE(File::isUncPath(UniString("//server/share")));
}

} // namespace
