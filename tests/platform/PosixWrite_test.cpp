// Replacing a file as a whole inside an open folder: the bytes go to a temporary file beside the
// target (named by the caller's rule), which is flushed and renamed over the target, with the
// mode the caller's rule gives; any failure leaves the old file byte for byte and no temporary
// file behind. (The road by path, which reaches the folder and follows links, is tested with
// platform/ProgramFolder.h.)
#include "platform/PosixWrite.h"

#include "support/ScopedUmask.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// replaceFileIn for the file `name` of the folder at `folder`, open for the call; errno as it
// left it.
platform::ReplaceResult replaceIn(const std::string& folder, const std::string& name, const platform::ReplaceRule& rule,
                                  const std::function<bool(int)>& write)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const platform::ReplaceResult result = platform::replaceFileIn(fd, folder, name, rule, write, true);
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
}

platform::ReplaceResult replaceIn(const std::string& folder, const std::string& name, const platform::ReplaceRule& rule,
                                  const std::string& bytes)
{
    return replaceIn(folder, name, rule, [&bytes](int fd) { return platform::writeAll(fd, bytes.data(), bytes.size()); });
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
        const platform::ReplaceResult result = replaceIn(dir.path(), "file.txt", fixedName("file.txt.new", c.mode), bytes);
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
    const platform::ReplaceResult result = replaceIn(dir.path(), "protocol.txt", rule, "new");
    ASSERT_TRUE(result) << result.step << " " << result.error;
    EXPECT_EQ(result.temporary, dir / (".protocol.txt." + std::to_string(::getpid()) + "-1"));
    EXPECT_EQ(seen, std::optional<mode_t>(0640));
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(readText(dir / "victim"), "untouched");
}

// Every name the system takes, 255 bytes included, is written through a hidden temporary name it
// takes too: the name's beginning as far as it fits beside the process's number and the attempt,
// never cut inside a character (a drive that takes only UTF-8 names would refuse it).
TEST(ReplaceFile, ANameOfTheSystemsLengthGetsATemporaryNameTheSystemTakes)
{
    std::string umlauts;  // 125 umlauts and "x.txt": 255 bytes
    for (int i = 0; i < 125; ++i)
        umlauts += "\xC3\xA4";
    umlauts += "x.txt";
    const struct {
        const char* what;
        std::string name;
    } rows[] = {
        {"a short name", "Bericht.txt"},
        {"240 bytes", std::string(236, 'b') + ".txt"},
        {"255 bytes", std::string(251, 'b') + ".txt"},
        {"255 bytes of umlauts", umlauts},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_LE(row.name.size(), 255u);
        ScratchDir dir;
        const std::string tail = "." + std::to_string(::getpid()) + "-7";
        const std::string temporary = platform::hiddenTemporaryName(dir / row.name, 7);
        ASSERT_EQ(temporary.rfind(dir.path() + "/.", 0), 0u);
        const std::string name = temporary.substr(dir.path().size() + 1);
        EXPECT_LE(name.size(), 255u);
        ASSERT_GT(name.size(), 1 + tail.size());
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
        const std::string kept = name.substr(1, name.size() - 1 - tail.size());
        EXPECT_EQ(row.name.rfind(kept, 0), 0u);  // the name's beginning
        // Cut between two characters: what follows the part kept begins a character.
        EXPECT_TRUE(kept.size() == row.name.size() || (static_cast<unsigned char>(row.name[kept.size()]) & 0xC0) != 0x80);
        if (row.name.size() + 1 + tail.size() <= 255) {
            EXPECT_EQ(kept, row.name);  // whole where it fits
        }

        platform::ReplaceRule rule;
        rule.temporaryName = platform::hiddenTemporaryName;
        const platform::ReplaceResult result = replaceIn(dir.path(), row.name, rule, "new");
        EXPECT_TRUE(result) << result.step << " " << std::strerror(result.error);
        EXPECT_EQ(dir.names(), std::vector<std::string>{row.name});
    }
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
        ASSERT_TRUE(replaceIn(dir.path(), "a.ini", fixedName("a.ini.new"), "new"));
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
        std::string target = "a.ini";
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
            target = "folder";
            ASSERT_EQ(::mkdir((dir / target).c_str(), 0700), 0);
            names = {"a.ini", "folder"};
        }
        writeText(dir / "a.ini", oldBytes);
        ASSERT_EQ(::chmod((dir / "a.ini").c_str(), 0640), 0);
        errno = 0;
        const platform::ReplaceResult result = replaceIn(dir.path(), target, fixedName("a.ini.new", 0600), write);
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
