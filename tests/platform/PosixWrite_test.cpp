// Replacing a file as a whole: the bytes go to a temporary file beside the target (named by the
// caller's rule), which is flushed and renamed over the target, with the mode the caller's rule
// gives; any failure leaves the old file byte for byte and no temporary file behind.
#include "platform/PosixWrite.h"

#include "support/OtherUser.h"
#include "support/ScopedUmask.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An old file whose bytes include a zero and a line break.
const std::string oldBytes("old\0bytes\r\n", 11);

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

platform::ReplaceRule fixedName(const std::string& name, std::optional<mode_t> mode = std::nullopt)
{
    platform::ReplaceRule rule;
    rule.temporaryName = [name](const std::string& target, unsigned attempt) {
        return attempt == 0 ? target.substr(0, target.rfind('/') + 1) + name : std::string();
    };
    rule.removeLeftover = true;
    rule.mode = [mode](const struct stat*) { return mode; };
    return rule;
}

mode_t currentUmask()
{
    return ScopedUmask(022).previous();
}

} // namespace

TEST(ReplaceFile, WritesTheBytesWithTheRulesModeAndLeavesNoTemporaryFile)
{
    struct Case {
        const char* what;
        bool existing;
        std::optional<mode_t> mode;
        mode_t expected;
    };
    const Case cases[] = {
        {"new file, umask mode", false, std::nullopt, 0666 & ~currentUmask()},
        {"new file, exact mode", false, 0600, 0600},
        {"old file, exact mode", true, 0640, 0640},
        {"old file widened past the umask", true, 0666, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string target = dir / "file.txt";
        if (c.existing) {
            writeText(target, oldBytes);
            ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
        }
        const std::string bytes("new\0content", 11);
        const platform::ReplaceResult result =
            platform::replaceFile(target, fixedName("file.txt.new", c.mode), bytes.data(), bytes.size());
        ASSERT_TRUE(result) << result.step << " " << result.error;
        EXPECT_EQ(result.temporary, dir / "file.txt.new");
        EXPECT_EQ(readText(target), bytes);
        EXPECT_EQ(modeOf(target), c.expected);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"file.txt"});
    }
}

// The rule's mode function sees the old file's status, and a taken name (here a link planted
// at it) moves on to the next name without being followed.
TEST(ReplaceFile, TheRuleSeesTheOldFileAndATakenNameMovesOnWithoutFollowingIt)
{
    ScratchDir dir;
    const std::string target = dir / "protocol.txt";
    writeText(target, oldBytes);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    writeText(dir / "victim", "untouched");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), platform::hiddenTemporaryName(target, 0).c_str()), 0);

    platform::ReplaceRule rule;
    rule.temporaryName = platform::hiddenTemporaryName;
    std::optional<mode_t> seen;
    rule.mode = [&seen](const struct stat* old) -> std::optional<mode_t> {
        if (old != nullptr)
            seen = old->st_mode & 07777;
        return 0600;
    };
    const platform::ReplaceResult result = platform::replaceFile(target, rule, "new", 3);
    ASSERT_TRUE(result) << result.step << " " << result.error;
    EXPECT_EQ(result.temporary, dir / (".protocol.txt." + std::to_string(::getpid()) + "-1"));
    EXPECT_EQ(seen, std::optional<mode_t>(0640));
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(readText(dir / "victim"), "untouched");
}

// A file or a link left at a fixed temporary name by an earlier write that did not end is
// removed (a link is not followed); the write goes on.
TEST(ReplaceFile, ALeftoverAtTheFixedNameIsRemoved)
{
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        ScratchDir dir;
        writeText(dir / "a.ini", oldBytes);
        writeText(dir / "victim", "untouched");
        if (link)
            ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "a.ini.new").c_str()), 0);
        else
            writeText(dir / "a.ini.new", "half a file");
        ASSERT_TRUE(platform::replaceFile(dir / "a.ini", fixedName("a.ini.new"), "new", 3));
        EXPECT_EQ(readText(dir / "a.ini"), "new");
        EXPECT_EQ(readText(dir / "victim"), "untouched");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.ini", "victim"}));
    }
}

// Every failure leaves the old file byte for byte with its mode, and nothing of its own.
TEST(ReplaceFile, AFailureLeavesTheOldFileByteForByte)
{
    struct Case {
        const char* what;
        const char* step;
        int error;
    };
    const Case cases[] = {
        {"a folder at the temporary name", "create", EEXIST},
        {"the write fails", "write", ENOSPC},
        {"the target is a folder", "target", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string target = dir / "a.ini";
        std::vector<std::string> names{"a.ini"};
        std::function<bool(int)> write = [](int fd) { return platform::writeAll(fd, "new bytes", 9); };
        if (std::string(c.step) == "create") {
            ASSERT_EQ(::mkdir((dir / "a.ini.new").c_str(), 0700), 0);
            writeText(dir / "a.ini.new/keep", "x");
            names.push_back("a.ini.new");
        } else if (std::string(c.step) == "write") {
            write = [](int fd) {
                (void)platform::writeAll(fd, "half", 4);
                errno = ENOSPC;
                return false;
            };
        } else {
            target = dir / "folder";
            ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
            names = {"a.ini", "folder"};
        }
        writeText(dir / "a.ini", oldBytes);
        ASSERT_EQ(::chmod((dir / "a.ini").c_str(), 0640), 0);
        errno = 0;
        const platform::ReplaceResult result = platform::replaceFile(target, fixedName("a.ini.new", 0600), write);
        EXPECT_FALSE(result);
        EXPECT_STREQ(result.step, c.step);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(readText(dir / "a.ini"), oldBytes);
        EXPECT_EQ(modeOf(dir / "a.ini"), 0640u);
        EXPECT_EQ(dir.names(), names);
        if (std::string(c.step) == "create") {
            EXPECT_EQ(readText(dir / "a.ini.new/keep"), "x");
        }
    }
}

// A link the holder set at the target's name stands for the file it names: that file is
// replaced in its own folder (through a relative link and a chain of two), the link stays, and
// nothing is left beside either. Another user's link is not followed: it is replaced itself.
TEST(ReplaceFile, TheHoldersLinkIsWrittenThroughAndKept)
{
    ScratchDir links;
    ScratchDir files;
    writeText(files / "Protokoll.txt", oldBytes);
    ASSERT_EQ(::chmod((files / "Protokoll.txt").c_str(), 0640), 0);
    ASSERT_EQ(::symlink((files / "Protokoll.txt").c_str(), (links / "absolute.txt").c_str()), 0);
    ASSERT_EQ(::symlink("absolute.txt", (links / "chain.txt").c_str()), 0);
    platform::ReplaceRule rule;
    rule.temporaryName = platform::hiddenTemporaryName;
    rule.mode = [](const struct stat* old) -> std::optional<mode_t> {
        return old != nullptr ? std::optional<mode_t>(old->st_mode & 0666) : std::nullopt;
    };
    for (const char* link : {"absolute.txt", "chain.txt"}) {
        SCOPED_TRACE(link);
        const std::string bytes = std::string("through ") + link;
        const platform::ReplaceResult result = platform::replaceFile(links / link, rule, bytes.data(), bytes.size());
        ASSERT_TRUE(result) << result.step << " " << result.error;
        EXPECT_EQ(readText(files / "Protokoll.txt"), bytes);
        EXPECT_EQ(modeOf(files / "Protokoll.txt"), 0640u);
        struct stat st {};
        ASSERT_EQ(::lstat((links / link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(links.names(), (std::vector<std::string>{"absolute.txt", "chain.txt"}));
        EXPECT_EQ(files.names(), std::vector<std::string>{"Protokoll.txt"});
    }

    const std::optional<uid_t> other = otherUser();
    if (!other) {
        if (otherUserRequired())
            FAIL() << "needs root and the user \"nobody\" (CI=true)";
        return;
    }
    ASSERT_EQ(::lchown((links / "absolute.txt").c_str(), *other, static_cast<gid_t>(-1)), 0);
    ASSERT_TRUE(platform::replaceFile(links / "absolute.txt", rule, "theirs", 6));
    struct stat st {};
    ASSERT_EQ(::lstat((links / "absolute.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readText(links / "absolute.txt"), "theirs");
    EXPECT_EQ(readText(files / "Protokoll.txt"), "through chain.txt");
}

// A link is followed only where its folder, and every step to it, is one that nobody but root
// and the holder can write: anywhere else its owner could be another user a moment later. Each
// row saves to `save` and names the one file that holds the bytes afterwards; every other file
// keeps its old bytes, and every link not followed is replaced by the saved file itself.
TEST(ReplaceFile, ALinkIsFollowedOnlyWhereItsFolderPassesTheHoldersRule)
{
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, target (below the scratch folder)
        std::string save;
        std::string written;
    };
    const Row rows[] = {
        {"a relative link through \"..\" in a folder of the holder's", {{"own/up.txt", "../kept/file.txt"}},
         "own/up.txt", "kept/file.txt"},
        {"a link in a folder others can write", {{"team/out.txt", "@/kept/file.txt"}}, "team/out.txt",
         "team/out.txt"},
        {"a link in the holder's folder below one others can write",
         {{"team/inner/out.txt", "@/kept/file.txt"}}, "team/inner/out.txt", "team/inner/out.txt"},
        {"a chain whose second link lies in a folder others can write",
         {{"own/first.txt", "@/team/second.txt"}, {"team/second.txt", "@/kept/file.txt"}}, "own/first.txt",
         "team/second.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        for (const auto& [folder, mode] : {std::pair<const char*, mode_t>{"own", 0700}, {"kept", 0700},
                                           {"team", 0777}, {"team/inner", 0700}}) {
            ASSERT_EQ(::mkdir((dir / folder).c_str(), mode), 0);
            ASSERT_EQ(::chmod((dir / folder).c_str(), mode), 0);
        }
        writeText(dir / "kept/file.txt", "old");
        for (const auto& [name, target] : row.links) {
            const std::string to = target[0] == '@' ? dir.path() + target.substr(1) : target;
            ASSERT_EQ(::symlink(to.c_str(), (dir / name).c_str()), 0) << name;
        }
        const platform::ReplaceResult result =
            platform::replaceFile(dir / row.save, fixedName(".saving", 0600), "new", 3);
        ASSERT_TRUE(result) << result.step << " " << result.error;
        EXPECT_EQ(readText(dir / row.written), "new");
        for (const char* other : {"kept/file.txt", "team/out.txt", "team/inner/out.txt", "team/second.txt"}) {
            struct stat st {};
            if (row.written != other && ::lstat((dir / other).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                EXPECT_EQ(readText(dir / other), "old") << other;
            }
        }
        struct stat st {};
        ASSERT_EQ(::lstat((dir / row.written).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// Another user who can write the folder of the holder's link swaps her own link into its name
// (renameat2 RENAME_EXCHANGE) as fast as she can, beside a loop of saves to that name: no save
// ever writes outside the folder the holder named, and each one succeeds.
TEST(ReplaceFile, ALinkSwappedInByAnotherUserNeverLeadsTheSaveOutOfTheFolder)
{
    NEED_OTHER_USER(other);
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string precious = dir / "precious.txt";
    writeText(precious, "precious");
    const std::string team = dir / "team";
    ASSERT_EQ(::mkdir(team.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(team.c_str(), 0777), 0);
    const std::string name = team + "/out.txt";
    const std::string theirs = team + "/theirs";
    const OtherUserProcess swapper([&] {
        const uid_t me = ::getuid();
        for (;;) {
            // Her link at a name of her own, made again when a save took it away; swapped in
            // at the holder's name and back.
            struct stat st {};
            if (::lstat(theirs.c_str(), &st) != 0 || st.st_uid != me) {
                (void)::unlink(theirs.c_str());
                (void)::symlink(precious.c_str(), theirs.c_str());
            }
            (void)::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE);
            (void)::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE);
        }
    });
    ASSERT_TRUE(swapper.started());
    const std::string mine = team + "/mine";
    platform::ReplaceRule rule;
    rule.temporaryName = platform::hiddenTemporaryName;
    rule.mode = [](const struct stat*) { return std::optional<mode_t>(0600); };
    int failures = 0;
    for (int save = 0; save < 100; ++save) {
        // The holder's link, pointing into the same folder, is put back at the name each time.
        ::unlink(mine.c_str());
        ASSERT_EQ(::symlink((team + "/real.txt").c_str(), mine.c_str()), 0);
        ASSERT_EQ(::rename(mine.c_str(), name.c_str()), 0);
        const std::string bytes = "save " + std::to_string(save);
        if (!platform::replaceFile(name, rule, bytes.data(), bytes.size()))
            ++failures;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(readText(precious), "precious");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"precious.txt", "team"}));
}
