// The rule of the program's folders: how a folder is reached step by step (what is refused on
// the way and at the end, which links are followed), how a file is opened in it, that the
// folder stays the one that was checked whatever happens to its path, that every path it hands
// on names what it reached (a home that is a link too), where the private temporary folder goes;
// and the holder's saves by path, whose folder is reached the same way.
#include "platform/ProgramFolder.h"

#include "platform/Locations.h"

#include "support/AccessList.h"
#include "support/EnvOverride.h"
#include "support/LinkChain.h"
#include "support/OtherUser.h"
#include "support/ScopedUmask.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

void makeFolder(const std::string& path, mode_t mode)
{
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A link of the given owner (lchown; the test's own user when none is given).
void makeLink(const std::string& target, const std::string& path, std::optional<uid_t> owner = std::nullopt)
{
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    if (owner) {
        ASSERT_EQ(::lchown(path.c_str(), *owner, static_cast<gid_t>(-1)), 0) << path;
    }
}

std::string readAll(int fd)
{
    std::string text;
    EXPECT_TRUE(platform::readUpTo(fd, 1 << 16, text));
    ::close(fd);
    return text;
}

// What a set-up case asks for: a test's own user may do it, only root may, only root with
// another user to give things to, or a group whose one member is the holder.
enum class Needs { nothing, root, otherUser, privateGroup };

bool available(Needs needs)
{
    if (needs == Needs::privateGroup)
        return holdersPrivateGroup().has_value();
    return needs == Needs::nothing || (::geteuid() == 0 && (needs == Needs::root || otherUser()));
}

// The names of a folder's entries, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The rule of a save with one fixed temporary name beside the target and an exact mode.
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

// A folder or file given to a group (chown), then its mode set.
void giveToGroup(const std::string& path, gid_t group, mode_t mode)
{
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

} // namespace

namespace platform {

// A reason as failures show it: its words.
void PrintTo(const RefusalReason& reason, std::ostream* out)
{
    *out << '"' << reasonWords(reason) << '"';
}

void PrintTo(NotAFile found, std::ostream* out)
{
    static const char* const names[] = {"none",   "link",   "folder",       "fifo",
                                        "device", "socket", "tooManyLinks", "linkLoop"};
    *out << names[static_cast<int>(found)];
}

} // namespace platform

// The user database's answers for the tests' groups, counted, in place of the real one for the
// life of the object.
class GroupAnswers {
public:
    explicit GroupAnswers(std::map<gid_t, platform::GroupMembers> answers) : answers_(std::move(answers))
    {
        platform::setGroupLookupForTests([this](gid_t group) {
            ++asked_[group];
            const auto found = answers_.find(group);
            return found == answers_.end() ? platform::GroupMembers::others : found->second;
        });
    }
    ~GroupAnswers() { platform::setGroupLookupForTests(nullptr); }
    GroupAnswers(const GroupAnswers&) = delete;
    GroupAnswers& operator=(const GroupAnswers&) = delete;

    // How often each group was asked about.
    const std::map<gid_t, int>& asked() const { return asked_; }

private:
    std::map<gid_t, platform::GroupMembers> answers_;
    std::map<gid_t, int> asked_;
};

// Each step of the way is checked on its descriptor; the row names the step that is refused
// (relative to the scratch folder) and why, or none when the folder is reached.
TEST(ProgramFolder, EachStepOfTheWayIsCheckedAndOnlyTrustedLinksAreFollowed)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    const std::optional<uid_t> other = otherUser();
    const std::string theirs = other ? "owned by user " + std::to_string(*other) : "";
    const std::string theirLink = other ? "a symbolic link of user " + std::to_string(*other) + " in a sticky folder" : "";
    const std::string sticky = "a sticky folder others can write";
    struct Row {
        const char* what;
        Needs needs;
        std::function<void()> arrange;
        std::string reach;     // below the scratch folder
        std::string failedAt;  // below the scratch folder; empty: reached
        std::string why;
    };
    const Row rows[] = {
        {"a step on the way writable by others", Needs::nothing, [&] { makeFolder(s + "/open", 0777); },
         "open/x", "open", "writable by others"},
        {"a step on the way writable by its group, which holds another user", Needs::otherUser,
         [&] {
             makeFolder(s + "/group", 0770);
             giveToGroup(s + "/group", *othersGroup(), 0770);
         },
         "group/x", "group", "writable by its group"},
        {"the folder itself writable by its group, which holds another user", Needs::otherUser,
         [&] {
             makeFolder(s + "/group2", 0775);
             giveToGroup(s + "/group2", *othersGroup(), 0775);
         },
         "group2", "group2", "writable by its group"},
        {"a step and the folder writable by the holder's private group", Needs::privateGroup,
         [&] {
             makeFolder(s + "/private", 0775);
             makeFolder(s + "/private/x", 0775);
             giveToGroup(s + "/private", *holdersPrivateGroup(), 0775);
             giveToGroup(s + "/private/x", *holdersPrivateGroup(), 0775);
         },
         "private/x", "", ""},
        {"a sticky folder of root's named with a trailing \".\"", Needs::root,
         [&] { makeFolder(s + "/sticky3", 01777); }, "sticky3/.", "sticky3", sticky},
        {"a sticky folder of root's reached through \"..\"", Needs::root,
         [&] {
             makeFolder(s + "/sticky4", 01777);
             makeFolder(s + "/sticky4/x", 0700);
         },
         "sticky4/x/..", "sticky4", sticky},
        {"the folder itself writable by others", Needs::nothing, [&] { makeFolder(s + "/open2", 0757); }, "open2",
         "open2", "writable by others"},
        {"a sticky folder of root's on the way", Needs::root,
         [&] {
             makeFolder(s + "/sticky", 01777);
             makeFolder(s + "/sticky/x", 0700);
         },
         "sticky/x", "", ""},
        {"a sticky folder of root's as the folder", Needs::root, [&] { makeFolder(s + "/sticky2", 01777); },
         "sticky2", "sticky2", sticky},
        {"a sticky folder of its group's as the folder", Needs::otherUser,
         [&] {
             makeFolder(s + "/sticky5", 01770);
             giveToGroup(s + "/sticky5", *othersGroup(), 01770);
         },
         "sticky5", "sticky5", sticky},
        {"another user's folder", Needs::otherUser,
         [&] {
             makeFolder(s + "/theirs", 0755);
             ASSERT_EQ(::chown((s + "/theirs").c_str(), *other, static_cast<gid_t>(-1)), 0);
         },
         "theirs/x", "theirs", theirs},
        {"another user's link at the last step", Needs::otherUser,
         [&] {
             makeFolder(s + "/shared", 01777);
             makeFolder(s + "/mine", 0700);
             makeLink(s + "/mine", s + "/shared/link", other);
         },
         "shared/link", "shared/link", theirLink},
        {"another user's link at a step on the way", Needs::otherUser,
         [&] {
             makeFolder(s + "/shared2", 01777);
             makeFolder(s + "/mine2", 0700);
             makeLink(s + "/mine2", s + "/shared2/link", other);
         },
         "shared2/link/x", "shared2/link", theirLink},
        {"root's link (the holder's: the tests run as root) in a sticky folder of root's", Needs::root,
         [&] {
             makeFolder(s + "/shared3", 01777);
             makeFolder(s + "/mine3", 0700);
             makeLink(s + "/mine3", s + "/shared3/link");
         },
         "shared3/link", "shared3/link", "a symbolic link in a sticky folder, which others could have moved in"},
        {"another user's link in the holder's folder", Needs::otherUser,
         [&] {
             makeFolder(s + "/home3", 0700);
             makeFolder(s + "/mine4", 0700);
             makeLink(s + "/mine4", s + "/home3/link", other);
         },
         "home3/link", "", ""},
        {"the holder's link in the holder's folder, relative and absolute", Needs::nothing,
         [&] {
             makeFolder(s + "/home", 0700);
             makeFolder(s + "/home/real", 0700);
             makeFolder(s + "/target", 0700);
             makeLink("real", s + "/home/relative");
             makeLink(s + "/target", s + "/home/relative/absolute");
         },
         "home/relative/absolute", "", ""},
        {"the holder's link to a way others can write", Needs::nothing,
         [&] {
             makeFolder(s + "/home2", 0700);
             makeFolder(s + "/open3", 0777);
             makeFolder(s + "/open3/x", 0700);
             makeLink(s + "/open3/x", s + "/home2/link");
         },
         "home2/link", "open3", "writable by others"},
        {"a file where a folder belongs", Needs::nothing, [&] { writeText(s + "/file", "x"); }, "file/x", "file",
         "not a folder"},
        {"a FIFO where a folder belongs", Needs::nothing, [&] { ASSERT_EQ(::mkfifo((s + "/fifo").c_str(), 0600), 0); },
         "fifo", "fifo", "not a folder"},
    };
    platform::FolderWalks walks(platform::RefusedContent::settings);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!available(row.needs)) {
            if (otherUserRequired())
                ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
            continue;
        }
        row.arrange();
        const platform::ProgramFolder folder(s + "/" + row.reach, platform::RefusedContent::settings);
        if (row.failedAt.empty()) {
            EXPECT_TRUE(folder) << folder.failedAt() << ": " << folder.why();
            EXPECT_EQ(folder.path(), s + "/" + row.reach);
        } else {
            EXPECT_FALSE(folder);
            EXPECT_TRUE(folder.refused());
            EXPECT_EQ(folder.failedAt(), s + "/" + row.failedAt);
            EXPECT_EQ(folder.why(), row.why);
        }
        // Kept for one task (a library's load, which walks many paths through the same folders),
        // the walk gives the same answer: asked first as a step on the way (where a sticky folder
        // of root's passes), then as the folder, twice.
        const std::string path = s + "/" + row.reach;
        (void)walks.onTheWay(path);
        for (int ask = 0; ask < 2; ++ask) {
            const platform::ProgramFolder kept = walks.last(path);
            EXPECT_EQ(static_cast<bool>(kept), static_cast<bool>(folder));
            EXPECT_EQ(kept.refused(), folder.refused());
            EXPECT_EQ(kept.failedAt(), folder.failedAt());
            EXPECT_EQ(kept.why(), folder.why());
            EXPECT_EQ(kept.realPath(), folder.realPath());
            EXPECT_EQ(kept.error(), folder.error());
        }
    }
}

// A file opened following links whose name another writer of its folder swaps with a link, as
// fast as it can: a link put at the name between the look at it and the open is judged as a link
// at the name on the next round (the holder's own, in her own folder: followed), never refused as
// a link where none is followed, the words for the program's own files.
TEST(ProgramFolder, ALinkSwappedInAtAFilesNameIsJudgedAsALink)
{
    const ScratchDir scratch;
    const std::string own = scratch / "own";
    makeFolder(own, 0700);
    writeText(own + "/file.txt", "file");
    writeText(own + "/target.txt", "target");
    makeLink("target.txt", own + "/link");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            (void)::renameat2(AT_FDCWD, (own + "/file.txt").c_str(), AT_FDCWD, (own + "/link").c_str(), RENAME_EXCHANGE);
    });
    int opened = 0;
    std::map<std::string, int> failed;
    for (int round = 0; round < 3000; ++round) {
        const platform::CheckedFile file = platform::openCheckedFileFollowingLinks(
            own + "/file.txt", platform::FolderUse::probe(platform::RefusedContent::settings));
        if (file.fd >= 0) {
            ++opened;
            ::close(file.fd);
        } else {
            ++failed[file.why];
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(opened, 3000);
    EXPECT_TRUE(failed.empty()) << failed.begin()->first << " (" << failed.begin()->second << " times)";
}

// Missing steps are made (0700) only when asked; privately, the holder's own folder that is
// open to others is closed. A loop of links ends as an error, no refusal.
TEST(ProgramFolder, MakingMissingStepsAndClosingTheFolder)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    const platform::ProgramFolder missing(s + "/a/b", platform::RefusedContent::settings);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.refused());
    EXPECT_EQ(missing.failedAt(), s + "/a");
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_FALSE(pathExists(s + "/a"));

    const platform::ProgramFolder made(s + "/a/b/", platform::RefusedContent::settings, platform::ProgramFolder::Make::missing);
    ASSERT_TRUE(made) << made.why();
    EXPECT_EQ(made.path(), s + "/a/b");
    EXPECT_EQ(modeOf(s + "/a"), 0700u);
    EXPECT_EQ(modeOf(s + "/a/b"), 0700u);

    // Made 0700 whatever the umask takes away.
    std::optional<ScopedUmask> strict(std::in_place, 0277);
    const platform::ProgramFolder underUmask(s + "/u/v", platform::RefusedContent::settings, platform::ProgramFolder::Make::missing);
    strict.reset();
    EXPECT_TRUE(underUmask) << underUmask.why();
    EXPECT_EQ(modeOf(s + "/u"), 0700u);
    EXPECT_EQ(modeOf(s + "/u/v"), 0700u);

    // Privately, the holder's folder that others may read is closed; one that others could have
    // written is refused as it is, never taken over by closing it.
    ASSERT_EQ(::chmod((s + "/a/b").c_str(), 0755), 0);
    EXPECT_TRUE(platform::ProgramFolder(s + "/a/b", platform::RefusedContent::settings, platform::ProgramFolder::Make::missing));
    EXPECT_EQ(modeOf(s + "/a/b"), 0755u);
    EXPECT_TRUE(platform::ProgramFolder(s + "/a/b", platform::RefusedContent::settings, platform::ProgramFolder::Make::privately));
    EXPECT_EQ(modeOf(s + "/a/b"), 0700u);
    ASSERT_EQ(::chmod((s + "/a/b").c_str(), 0757), 0);
    const platform::ProgramFolder open(s + "/a/b", platform::RefusedContent::settings, platform::ProgramFolder::Make::privately);
    EXPECT_FALSE(open);
    EXPECT_EQ(open.why(), "writable by others");
    EXPECT_EQ(modeOf(s + "/a/b"), 0757u);
    if (const std::optional<gid_t> group = holdersPrivateGroup()) {
        giveToGroup(s + "/a/b", *group, 0775);  // an earlier version's, under umask 002
        EXPECT_TRUE(platform::ProgramFolder(s + "/a/b", platform::RefusedContent::settings, platform::ProgramFolder::Make::privately));
        EXPECT_EQ(modeOf(s + "/a/b"), 0700u);
    } else if (otherUserRequired()) {
        ADD_FAILURE() << "no private group of the holder's (CI=true)";
    }
    ASSERT_EQ(::chmod((s + "/a/b").c_str(), 0700), 0);

    ASSERT_EQ(::symlink("loop", (s + "/a/loop").c_str()), 0);
    const platform::ProgramFolder loop(s + "/a/loop", platform::RefusedContent::settings);
    EXPECT_FALSE(loop);
    EXPECT_FALSE(loop.refused());
    EXPECT_EQ(loop.error(), ELOOP);
}

// A file is opened in the folder without following a link and without waiting on a FIFO, and
// checked on its descriptor.
TEST(ProgramFolder, FilesAreOpenedInTheFolderAndCheckedOnTheirDescriptor)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    writeText(s + "/victim", "the holder's own");
    const platform::ProgramFolder folder(s, platform::RefusedContent::settings);
    ASSERT_TRUE(folder);
    const std::optional<uid_t> other = otherUser();
    struct Row {
        const char* what;
        Needs needs;
        std::function<void(const std::string& path)> arrange;
        std::string why;  // empty: opened
    };
    const Row rows[] = {
        {"a file of the holder's", Needs::nothing, [](const std::string& p) { writeText(p, "settings"); }, ""},
        {"a link", Needs::nothing, [&](const std::string& p) { makeLink(s + "/victim", p); }, "a symbolic link"},
        {"a FIFO", Needs::nothing, [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"a file its group can write, which holds another user", Needs::otherUser,
         [](const std::string& p) {
             writeText(p, "settings");
             giveToGroup(p, *othersGroup(), 0660);
         },
         "writable by its group"},
        {"a file the holder's private group can write", Needs::privateGroup,
         [](const std::string& p) {
             writeText(p, "settings");
             giveToGroup(p, *holdersPrivateGroup(), 0664);
         },
         ""},
        {"another user's file", Needs::otherUser,
         [&](const std::string& p) {
             writeText(p, "settings");
             ASSERT_EQ(::chown(p.c_str(), *other, static_cast<gid_t>(-1)), 0);
         },
         other ? "owned by user " + std::to_string(*other) : ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!available(row.needs)) {
            if (otherUserRequired())
                ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
            continue;
        }
        const std::string name = "f" + std::to_string(n++);
        row.arrange(s + "/" + name);
        std::string why;
        const int fd = folder.openFile(name, why);
        EXPECT_EQ(why, row.why);
        if (row.why.empty()) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(readAll(fd), "settings");
        } else {
            EXPECT_EQ(fd, -1);
        }
        std::string pathWhy;
        const int byPath = platform::openCheckedFile(s + "/" + name, pathWhy, platform::RefusedContent::settings);
        EXPECT_EQ(pathWhy, row.why);
        if (byPath >= 0)
            ::close(byPath);
    }
    std::string why;
    errno = 0;
    EXPECT_EQ(folder.openFile("missing", why), -1);
    EXPECT_EQ(why, "");
    EXPECT_EQ(errno, ENOENT);

    // A refused folder on the way names it.
    const std::string open = s + "/open";
    makeFolder(open, 0777);
    writeText(open + "/file", "settings");
    EXPECT_EQ(platform::openCheckedFile(open + "/file", why, platform::RefusedContent::settings), -1);
    EXPECT_EQ(why, "folder " + open + " writable by others");
}

// Once reached, the folder is the one held open: what later stands at its path (a link to a
// folder of the holder's) is neither read nor written; a link at a file's name is not written
// through; a file swapped for a link again and again is read as itself or refused, never
// through the link.
TEST(ProgramFolder, TheFolderThatWasCheckedIsTheOneUsed)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    makeFolder(s + "/victim", 0700);
    writeText(s + "/victim/settings", "the holder's own");
    makeFolder(s + "/held", 0700);
    writeText(s + "/held/settings", "checked");
    const platform::ProgramFolder folder(s + "/held", platform::RefusedContent::settings);
    ASSERT_TRUE(folder);
    ASSERT_EQ(::rename((s + "/held").c_str(), (s + "/moved").c_str()), 0);
    makeLink(s + "/victim", s + "/held");

    std::string why;
    EXPECT_EQ(readAll(folder.openFile("settings", why)), "checked");
    platform::ReplaceRule rule;
    rule.temporaryName = platform::hiddenTemporaryName;
    const auto write = [](const char* text) {
        return [text](int fd) { return platform::writeAll(fd, text, std::strlen(text)); };
    };
    ASSERT_TRUE(folder.replaceFile("settings", rule, write("new")));
    EXPECT_EQ(readText(s + "/moved/settings"), "new");
    EXPECT_EQ(readText(s + "/victim/settings"), "the holder's own");

    makeLink(s + "/victim/settings", s + "/moved/linked");
    const platform::ReplaceResult linked = folder.replaceFile("linked", rule, write("new"));
    EXPECT_FALSE(linked);
    EXPECT_STREQ(linked.step, "target");
    EXPECT_EQ(linked.error, ELOOP);
    EXPECT_EQ(readText(s + "/victim/settings"), "the holder's own");

    writeText(s + "/moved/real", "real");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string name = s + "/moved/swapped";
        while (!stop) {
            ::unlink(name.c_str());
            ::link((s + "/moved/real").c_str(), name.c_str());
            ::unlink(name.c_str());
            ::symlink((s + "/victim/settings").c_str(), name.c_str());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const int fd = folder.openFile("swapped", why);
        if (fd >= 0) {
            EXPECT_EQ(readAll(fd), "real");
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(readText(s + "/victim/settings"), "the holder's own");
}

// The private temporary folder: under XDG_RUNTIME_DIR, else TMPDIR, else the data folder, the
// first that is reached by the rule and is the holder's own; it is made, or closed, to 0700.
TEST(ProgramFolder, ThePrivateTemporaryFolderGoesWhereItsParentIsSafe)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    const std::string uid = std::to_string(::getuid());
    const std::optional<uid_t> other = otherUser();
    struct Row {
        const char* what;
        Needs needs;
        std::optional<std::string> runtime;
        std::string tmp;
        std::function<void()> arrange;
        std::string expected;  // below the scratch folder
    };
    const Row rows[] = {
        {"the runtime folder", Needs::nothing, s + "/run", s + "/tmp", [] {}, "run/palvorin"},
        {"a file where the runtime folder's belongs", Needs::nothing, s + "/run2", s + "/tmp",
         [&] {
             makeFolder(s + "/run2", 0700);
             writeText(s + "/run2/palvorin", "x");
         },
         "tmp/palvorin-" + uid},
        {"no runtime folder", Needs::nothing, std::nullopt, s + "/tmp", [] {}, "tmp/palvorin-" + uid},
        {"the holder's own folder there, open to others", Needs::nothing, std::nullopt, s + "/tmp",
         [&] { ASSERT_EQ(::chmod((s + "/tmp/palvorin-" + uid).c_str(), 0755), 0); }, "tmp/palvorin-" + uid},
        {"a shared folder that is not sticky", Needs::nothing, std::nullopt, s + "/shared",
         [&] { makeFolder(s + "/shared", 0777); }, "data/Palvorin/tmp"},
        {"a sticky folder of root's", Needs::root, std::nullopt, s + "/sticky",
         [&] { makeFolder(s + "/sticky", 01777); }, "sticky/palvorin-" + uid},
        {"another user's folder in the sticky folder", Needs::otherUser, std::nullopt, s + "/sticky2",
         [&] {
             makeFolder(s + "/sticky2", 01777);
             makeFolder(s + "/sticky2/palvorin-" + uid, 0700);
             ASSERT_EQ(::chown((s + "/sticky2/palvorin-" + uid).c_str(), *other, static_cast<gid_t>(-1)), 0);
         },
         "data/Palvorin/tmp"},
        {"another user's link in the sticky folder", Needs::otherUser, std::nullopt, s + "/sticky3",
         [&] {
             makeFolder(s + "/sticky3", 01777);
             makeLink(s + "/tmp/palvorin-" + uid, s + "/sticky3/palvorin-" + uid, other);
         },
         "data/Palvorin/tmp"},
    };
    makeFolder(s + "/tmp", 0700);
    EnvOverride data("XDG_DATA_HOME", s + "/data");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!available(row.needs)) {
            if (otherUserRequired())
                ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
            continue;
        }
        EnvOverride runtime("XDG_RUNTIME_DIR", row.runtime);
        EnvOverride tmp("TMPDIR", row.tmp);
        row.arrange();
        const platform::ProgramFolder folder = platform::temporaryFolder(platform::RefusedContent::settings);
        ASSERT_TRUE(folder) << folder.failedAt() << ": " << folder.why();
        EXPECT_EQ(folder.path(), s + "/" + row.expected);
        EXPECT_EQ(platform::privateTempDir(), s + "/" + row.expected);
        EXPECT_EQ(modeOf(s + "/" + row.expected), 0700u);
        EXPECT_EQ(folder.status().st_uid, ::geteuid());
    }
}

// Write access as the kernel grants it: with an access ACL the group bits are its mask, and a
// named user or group entry that can write (with the mask) makes a step, the folder or a file
// writable by that user or group. An entry for the holder, or for a group whose one member is
// the holder, is harmless; so is any entry the mask takes write from. The ACL is read from the
// descriptor that was checked, an O_PATH one too.
TEST(ProgramFolder, AnAccessListEntryThatLetsAnotherUserOrGroupWriteIsRefused)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    NEED_ACLS(s);
    const uid_t holder = ::geteuid();
    const std::string other = std::to_string(holder == 4242 ? 4243 : 4242);
    const gid_t own = ::getegid();
    const gid_t shared = own == 5001 ? 5002 : 5001;  // a group another user belongs to
    const gid_t unknown = own == 5003 ? 5004 : 5003;
    const gid_t alone = own == 5005 ? 5006 : 5005;   // a group whose one member is the holder
    const GroupAnswers database({{own, platform::GroupMembers::others},
                                 {shared, platform::GroupMembers::others},
                                 {unknown, platform::GroupMembers::unknownGroup},
                                 {alone, platform::GroupMembers::holderAlone}});
    const std::string me = std::to_string(holder);
    struct Row {
        const char* what;
        std::string at;       // below the scratch folder: the folder given an ACL
        std::string entries;  // setfacl -m
        std::string reach;    // below the scratch folder
        std::string why;      // empty: reached
        std::optional<gid_t> group = std::nullopt;  // the folder's owning group, when given
    };
    const Row rows[] = {
        {"a step on the way with a write entry for another user", "u1", "u:" + other + ":rwx", "u1/x",
         "writable by user " + other + " through its access list"},
        {"the folder with a write entry for another group", "g1", "g:" + std::to_string(shared) + ":rwx", "g1",
         "writable by group " + std::to_string(shared) + " through its access list"},
        {"the folder with a write entry for a group the user database does not know", "g2",
         "g:" + std::to_string(unknown) + ":rwx", "g2",
         "writable by group " + std::to_string(unknown) +
             " through its access list, which the user database does not know"},
        {"entries for the holder and the holder's private group alone", "h1",
         "u:" + me + ":rwx,g:" + std::to_string(alone) + ":rwx", "h1/x", ""},
        {"another user's entry the mask takes write from", "m1", "u:" + other + ":rwx,m::r-x", "m1", ""},
        {"the holder's entry widens the mask, the owning group cannot write", "o1", "u:" + me + ":rwx,g::r-x",
         "o1", ""},
        {"the owning group can write through the mask", "o2", "g::rwx", "o2", "writable by its group"},
        // A user private group harmless by itself, beside a write entry for another user.
        {"the holder's private group owns it, another user has a write entry", "p1", "u:" + other + ":rwx", "p1",
         "writable by user " + other + " through its access list", alone},
        {"the holder's private group owns it and can write, another user only reads", "p2",
         "g::rwx,u:" + other + ":r-x", "p2", "", alone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.group && !available(Needs::root))
            continue;  // only root gives a folder to another group
        makeFolder(s + "/" + row.at, 0755);
        makeFolder(s + "/" + row.at + "/x", 0700);
        if (row.group) {
            ASSERT_EQ(::chown((s + "/" + row.at).c_str(), static_cast<uid_t>(-1), *row.group), 0);
        }
        ASSERT_TRUE(setAccessList(s + "/" + row.at, row.entries));
        const platform::ProgramFolder folder(s + "/" + row.reach, platform::RefusedContent::settings);
        if (row.why.empty()) {
            EXPECT_TRUE(folder) << folder.failedAt() << ": " << folder.why();
        } else {
            EXPECT_FALSE(folder);
            EXPECT_TRUE(folder.refused());
            EXPECT_EQ(folder.failedAt(), s + "/" + row.at);
            EXPECT_EQ(folder.why(), row.why);
        }
    }

    // Files, opened in the folder and by their path; and an item held by an O_PATH descriptor.
    makeFolder(s + "/files", 0700);
    const platform::ProgramFolder files(s + "/files", platform::RefusedContent::settings);
    ASSERT_TRUE(files);
    const std::pair<std::string, std::string> fileRows[] = {
        {"u:" + other + ":rw", "writable by user " + other + " through its access list"},
        {"u:" + me + ":rw", ""},
    };
    int n = 0;
    for (const auto& [entries, expected] : fileRows) {
        SCOPED_TRACE(entries);
        const std::string name = "f" + std::to_string(n++);
        writeText(s + "/files/" + name, "settings");
        ASSERT_EQ(::chmod((s + "/files/" + name).c_str(), 0600), 0);
        ASSERT_TRUE(setAccessList(s + "/files/" + name, entries));
        std::string why;
        const int fd = files.openFile(name, why);
        EXPECT_EQ(why, expected);
        if (fd >= 0)
            ::close(fd);
        EXPECT_EQ(fd >= 0, expected.empty());
        const int byPath = platform::openCheckedFile(s + "/files/" + name, why, platform::RefusedContent::settings);
        EXPECT_EQ(why, expected);
        if (byPath >= 0)
            ::close(byPath);
    }
    const int handle = ::open((s + "/u1").c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(handle, &st), 0);
    EXPECT_EQ(platform::foreignReason(handle, st), "writable by user " + other + " through its access list");
    ::close(handle);
}

// The user database is asked once per group and process, and only about a step its group may
// write: six such steps, walked twice, ask once; steps nobody but the holder may write ask
// nothing. What it answers decides the reason.
TEST(ProgramFolder, TheUserDatabaseIsAskedOncePerGroupAndOnlyForGroupWritableSteps)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    {
        const GroupAnswers database({{::getegid(), platform::GroupMembers::holderAlone}});
        std::string path = s;
        for (const char* step : {"a", "b", "c", "d", "e", "f"}) {
            path += std::string("/") + step;
            makeFolder(path, 0775);
        }
        writeText(path + "/settings", "settings");
        ASSERT_EQ(::chmod((path + "/settings").c_str(), 0664), 0);
        for (int walk = 0; walk < 2; ++walk) {
            const platform::ProgramFolder folder(path, platform::RefusedContent::settings);
            ASSERT_TRUE(folder) << folder.failedAt() << ": " << folder.why();
            std::string why;
            const int fd = folder.openFile("settings", why);
            EXPECT_GE(fd, 0) << why;
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_EQ(database.asked(), (std::map<gid_t, int>{{::getegid(), 1}}));
    }
    {
        const GroupAnswers database({});
        makeFolder(s + "/p", 0700);
        makeFolder(s + "/p/q", 0755);
        EXPECT_TRUE(platform::ProgramFolder(s + "/p/q", platform::RefusedContent::settings));
        EXPECT_TRUE(database.asked().empty());
    }
    const std::pair<platform::GroupMembers, std::string> answers[] = {
        {platform::GroupMembers::holderAlone, ""},
        {platform::GroupMembers::others, "writable by its group"},
        {platform::GroupMembers::unknownGroup, "writable by its group, which the user database does not know"},
        {platform::GroupMembers::holderNotListed,
         "writable by its group, whose members the user database does not list"},
    };
    makeFolder(s + "/g", 0770);
    for (const auto& [members, why] : answers) {
        SCOPED_TRACE(why);
        const GroupAnswers database({{::getegid(), members}});
        const platform::ProgramFolder folder(s + "/g", platform::RefusedContent::settings);
        EXPECT_EQ(folder.why(), why);
    }
}

// Only what is the program's own is tightened: a folder that a link at its name leads to is
// what the link names and keeps its mode (one reached through a link on the way is the
// program's), and a file with a second name keeps its mode; both are used as they are.
TEST(ProgramFolder, OnlyWhatIsTheProgramsOwnIsTightened)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    makeFolder(s + "/home", 0700);
    makeFolder(s + "/www", 0755);
    makeFolder(s + "/share", 0700);
    makeFolder(s + "/share/Palvorin", 0755);
    makeLink(s + "/www", s + "/home/Palvorin");
    makeLink(s + "/share", s + "/home/share");
    const struct {
        const char* what;
        std::string reach;   // below the scratch folder
        std::string folder;  // where it leads
        unsigned mode;
    } rows[] = {
        {"a link at the folder's name", "home/Palvorin", "www", 0755u},
        {"a link on the way", "home/share/Palvorin", "share/Palvorin", 0700u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const platform::ProgramFolder folder(s + "/" + row.reach, platform::RefusedContent::settings, platform::ProgramFolder::Make::privately);
        EXPECT_TRUE(folder) << folder.why();
        EXPECT_EQ(modeOf(s + "/" + row.folder), row.mode);
    }
    const platform::ProgramFolder onTheWay(s + "/home/share/Palvorin", platform::RefusedContent::settings);
    ASSERT_TRUE(onTheWay);

    writeText(s + "/share/Palvorin/lc.cfg", "widths");
    ASSERT_EQ(::chmod((s + "/share/Palvorin/lc.cfg").c_str(), 0644), 0);
    writeText(s + "/www/shared.txt", "shared");
    ASSERT_EQ(::chmod((s + "/www/shared.txt").c_str(), 0644), 0);
    ASSERT_EQ(::link((s + "/www/shared.txt").c_str(), (s + "/share/Palvorin/two.cfg").c_str()), 0);
    for (const auto& [name, mode] : {std::pair<std::string, unsigned>{"lc.cfg", 0600u}, {"two.cfg", 0644u}}) {
        SCOPED_TRACE(name);
        std::string why;
        const int fd = onTheWay.openFile(name, why);
        ASSERT_GE(fd, 0) << why;
        platform::makeOwnFilePrivate(fd);
        ::close(fd);
        EXPECT_EQ(modeOf(s + "/share/Palvorin/" + name), mode);
    }
    EXPECT_EQ(modeOf(s + "/www/shared.txt"), 0644u);
}

// A home that is a link (autofs and NFS homes: /home/u -> /data/users/u): "..", typed or in a
// relative link of the holder's, leads from the folder the home is, and the path handed on
// names that folder's neighbour, where the file judged lies, never the neighbour of the link.
TEST(ProgramFolder, WithTheHomeALinkEveryPathNamesWhatWasReached)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    for (const char* folder : {"data", "data/users", "data/users/u", "data/users/u/lib", "data/users/nachbar", "home",
                               "home/nachbar"})
        makeFolder(s + "/" + folder, 0700);
    writeText(s + "/data/users/nachbar/lib.so", "judged");
    writeText(s + "/home/nachbar/lib.so", "another file");
    makeLink(s + "/data/users/u", s + "/home/u");
    makeLink("../../nachbar/lib.so", s + "/data/users/u/lib/reader.so");
    const EnvOverride home("HOME", s + "/home/u");
    const std::string judged = s + "/data/users/nachbar/lib.so";
    for (const std::string& typed : {s + "/home/u/../nachbar/lib.so", s + "/home/u/lib/reader.so"}) {
        SCOPED_TRACE(typed);
        const platform::CheckedFile file =
            platform::openCheckedFileFollowingLinks(typed, platform::FolderUse(platform::RefusedContent::readerLibrary));
        ASSERT_GE(file.fd, 0) << file.failedAt << ": " << file.why;
        EXPECT_EQ(file.realPath, judged);
        EXPECT_EQ(readAll(file.fd), "judged");
    }
    const platform::ProgramFolder up(s + "/home/u/..", platform::RefusedContent::settings);
    ASSERT_TRUE(up) << up.failedAt() << ": " << up.why();
    EXPECT_EQ(up.realPath(), s + "/data/users");
    const platform::ProgramFolder lib(s + "/home/u/lib", platform::RefusedContent::settings);
    ASSERT_TRUE(lib) << lib.failedAt() << ": " << lib.why();
    EXPECT_EQ(lib.realPath(), s + "/data/users/u/lib");
    const platform::ProgramFolder neighbour = lib.subfolder("../../nachbar");
    ASSERT_TRUE(neighbour) << neighbour.failedAt() << ": " << neighbour.why();
    EXPECT_EQ(neighbour.realPath(), s + "/data/users/nachbar");
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// A temporary folder passed over is told as such, and the caller's loss only when no candidate
// is left: with the runtime folder refused, the next one is taken, named as the place taken
// instead, and nothing the caller needs is told lost; with every one refused, each is told with
// the caller's loss and no place.
TEST(ProgramFolder, ATemporaryFolderPassedOverIsToldAsNotUsed)
{
    const ScratchDir scratch;
    const std::string s = scratch.path();
    const std::string uid = std::to_string(::getuid());
    makeFolder(s + "/run", 0777);
    makeFolder(s + "/tmp", 0777);
    makeFolder(s + "/data", 0700);
    const EnvOverride runtime("XDG_RUNTIME_DIR", s + "/run");
    const EnvOverride data("XDG_DATA_HOME", s + "/data");
    using platform::RefusedContent;
    struct Told {
        std::string path;
        std::string folder;
        RefusedContent lost;
        std::string keptIn {};
        bool operator==(const Told&) const = default;
    };
    const auto told = [] {
        std::vector<Told> out;
        for (const platform::Refusal& r : platform::takeRefusals())
            out.push_back({r.path, r.folder, r.lost, r.keptIn});
        return out;
    };
    {
        const EnvOverride tmp("TMPDIR", s + "/data");
        const platform::ProgramFolder folder = platform::temporaryFolder(RefusedContent::mailAttachment);
        ASSERT_TRUE(folder) << folder.failedAt() << ": " << folder.why();
        EXPECT_EQ(folder.path(), s + "/data/palvorin-" + uid);
        EXPECT_EQ(told(), (std::vector<Told>{{s + "/run/palvorin", s + "/run", RefusedContent::temporaryFiles,
                                              s + "/data/palvorin-" + uid}}));
        // A file refused in the folder taken is the caller's loss.
        ASSERT_EQ(::symlink("elsewhere", (folder.filePath("attachment.txt")).c_str()), 0);
        std::string why;
        EXPECT_LT(folder.openFile("attachment.txt", why), 0);
        EXPECT_EQ(told(), (std::vector<Told>{{folder.filePath("attachment.txt"), "", RefusedContent::mailAttachment}}));
    }
    platform::forgetRefusalsForTests();
    ASSERT_EQ(::chmod((s + "/data").c_str(), 0777), 0);
    const EnvOverride tmp("TMPDIR", s + "/tmp");
    const platform::ProgramFolder none = platform::temporaryFolder(RefusedContent::mailAttachment);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.failedAt(), s + "/run");
    EXPECT_EQ(told(), (std::vector<Told>{{s + "/run/palvorin", s + "/run", RefusedContent::mailAttachment},
                                         {s + "/tmp/palvorin-" + uid, s + "/tmp", RefusedContent::mailAttachment},
                                         {s + "/data/Palvorin/tmp", s + "/data", RefusedContent::mailAttachment}}));
}

// ---- saving by path ----

// A link the holder set at the target's name stands for the file it names: that file is
// replaced in its own folder (through a relative link and a chain of two), the link stays, and
// nothing is left beside either.
TEST(ReplaceFileByPath, TheHoldersLinkIsWrittenThroughAndKept)
{
    const std::string oldBytes("old\0bytes\r\n", 11);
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

    // A bare name is saved in the current folder, the rule's names bare too.
    const std::string before = platform::currentDirectory();
    ASSERT_EQ(::chdir(links.path().c_str()), 0);
    const platform::ReplaceResult bare = platform::replaceFile("bare.txt", fixedName("bare.txt.new", 0600), "bare", 4);
    ASSERT_EQ(::chdir(before.c_str()), 0);
    ASSERT_TRUE(bare) << bare.step << " " << bare.error;
    EXPECT_EQ(bare.temporary, "bare.txt.new");
    EXPECT_EQ(readText(links / "bare.txt"), "bare");
    ASSERT_EQ(::unlink((links / "bare.txt").c_str()), 0);
}

// What stands at a save's name that is no file is named in the result, and nothing is replaced.
// A chain of the holder's links is followed to its end as far as 40 links (the file at the end
// written, every link kept), never further: at 41 links neither the 41st link nor any before it
// is replaced by the new file. Links that come back to one already followed are a loop, told as
// such before 40, also where the loop begins behind the name. A FIFO, a device (the end of the
// holder's link to /dev/null), a socket and a folder are told as what they are. Each refusal, at
// the step "target", names the path where it stood: for a chain or a loop, the name given, where
// it begins.
TEST(ReplaceFileByPath, WhatStandsAtTheNameInsteadOfAFileIsNamedAndKept)
{
    using platform::NotAFile;
    // Link i of a chain of n at "save" (i = 0) or "link<i>", each to the next by a relative
    // path, the last one to "end.txt".
    const auto chain = [](int n) {
        return [n](const std::string& dir) {
            writeText(dir + "/end.txt", "old");
            makeLinkChain(
                dir, n, [](int i) { return i == 0 ? std::string("save") : "link" + std::to_string(i); }, "end.txt");
        };
    };
    struct Row {
        const char* what;
        std::function<void(const std::string& dir)> arrange;
        NotAFile found;       // none: saved
        std::string at;       // where it stood: below the folder, or from the root
        int error = 0;
        std::string written = {};  // saved: the file that holds the new bytes
    };
    const Row rows[] = {
        {"a chain of 40 links", chain(40), NotAFile::none, "", 0, "end.txt"},
        {"a chain of 41 links", chain(41), NotAFile::tooManyLinks, "save", ELOOP},
        {"a link to itself", [](const std::string& dir) { makeLink("save", dir + "/save"); }, NotAFile::linkLoop,
         "save", ELOOP},
        {"two links to each other",
         [](const std::string& dir) {
             makeLink(dir + "/other", dir + "/save");
             makeLink("save", dir + "/other");
         },
         NotAFile::linkLoop, "save", ELOOP},
        {"a loop behind the name",
         [](const std::string& dir) {
             makeLink("a", dir + "/save");
             makeLink("b", dir + "/a");
             makeLink("a", dir + "/b");
         },
         NotAFile::linkLoop, "save", ELOOP},
        {"a FIFO", [](const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/save").c_str(), 0600), 0); },
         NotAFile::fifo, "save", EINVAL},
        {"the holder's link to a device", [](const std::string& dir) { makeLink("/dev/null", dir + "/save"); },
         NotAFile::device, "/dev/null", EINVAL},
        {"a socket",
         [](const std::string& dir) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address {};
             address.sun_family = AF_UNIX;
             const std::string path = dir + "/save";
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         NotAFile::socket, "save", EINVAL},
        {"a folder", [](const std::string& dir) { makeFolder(dir + "/save", 0700); }, NotAFile::folder, "save",
         EISDIR},
    };
    // Every entry of the folder with what it is: a link's text, a file's bytes, else its kind.
    const auto entries = [](const std::string& dir) {
        std::vector<std::string> out;
        for (const std::string& name : namesIn(dir)) {
            const std::string path = dir + "/" + name;
            struct stat st {};
            EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
            char target[PATH_MAX] = {};
            const ssize_t length = S_ISLNK(st.st_mode) ? ::readlink(path.c_str(), target, sizeof target) : 0;
            if (S_ISLNK(st.st_mode))
                out.push_back(name + " -> " + std::string(target, static_cast<std::size_t>(std::max<ssize_t>(0, length))));
            else if (S_ISREG(st.st_mode))
                out.push_back(name + " = " + readText(path));
            else
                out.push_back(name + " kind " + std::to_string(st.st_mode & S_IFMT));
        }
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        row.arrange(dir.path());
        std::vector<std::string> before = entries(dir.path());
        const platform::ReplaceResult result = platform::replaceFile(dir / "save", fixedName(".saving", 0600), "new", 3);
        EXPECT_EQ(result.notAFile, row.found);
        if (row.found == NotAFile::none) {
            ASSERT_TRUE(result) << result.step << " " << result.error;
            EXPECT_TRUE(result.notAFileAt.empty());
            std::replace(before.begin(), before.end(), row.written + " = old", row.written + " = new");
        } else {
            EXPECT_FALSE(result);
            EXPECT_STREQ(result.step, "target");
            EXPECT_EQ(result.error, row.error);
            EXPECT_EQ(result.notAFileAt, row.at[0] == '/' ? row.at : dir / row.at);
            EXPECT_TRUE(result.temporary.empty());
        }
        // Nothing else written, no link replaced, nothing left beside them.
        EXPECT_EQ(entries(dir.path()), before);
    }
}

// A link is judged by who can move it, on the save's way and at its name alike: in a folder only
// root and the holder can write, any link is followed, whoever owns it; in a folder others can
// write, none: a sticky folder of root's (the holder's link here is root's too: the tests run as
// root; DynLib_test's table of every road has a holder who is not root as well), one without the
// sticky bit (all of them, or a group with another user in it), another user's sticky folder
// (she may move every entry of it). A link on the way that is not followed refuses the save,
// naming it and why; one at the name is replaced itself, and the result names it, why, and the
// file it led to. The table: each kind of folder with a link of the holder's and one of another
// user's, on the way ("<folder>/docs" to the holder's folder "kept") and at the name
// ("<folder>/out.txt" to its file); then chains and relative links. Each row saves to `save` and
// names the one file that holds the bytes afterwards (none: refused at `refusedAt`) and why a
// link was not followed (on the way, or at the name written); every other file keeps its old
// bytes.
TEST(ReplaceFileByPath, ALinkIsFollowedWhereNobodyElseCanMoveIt)
{
    const std::optional<uid_t> other = otherUser();
    using Kind = platform::RefusalKind;
    struct Link {
        std::string name;    // below the scratch folder
        std::string target;  // "@" for the scratch folder
        bool theirs = false;
    };
    struct Row {
        std::string what;
        Needs needs;
        std::vector<Link> links;
        std::string save;
        std::string written;    // empty: refused
        std::string refusedAt;  // the link refused on the way
        Kind refusal = Kind::none;  // why a link on the way, or at the name written, was not followed
    };
    struct FolderKind {
        const char* name;  // below the scratch folder (made for every row)
        const char* what;
        Needs needs;
        Kind theirs;  // on the way: why another user's link there is not followed (none: it is)
        Kind holders; // and the holder's
    };
    const FolderKind kinds[] = {
        {"own", "the holder's folder", Needs::nothing, Kind::none, Kind::none},
        {"sticky", "a sticky folder of root's", Needs::root, Kind::symbolicLinkOfUserInStickyFolder,
         Kind::symbolicLinkMovedIntoStickyFolder},
        {"team", "a folder all can write", Needs::nothing, Kind::symbolicLinkInSharedFolder,
         Kind::symbolicLinkInSharedFolder},
        {"group", "a folder its group can write, another user in it", Needs::otherUser,
         Kind::symbolicLinkInSharedFolder, Kind::symbolicLinkInSharedFolder},
        {"hers", "another user's sticky folder", Needs::otherUser, Kind::symbolicLinkInSharedFolder,
         Kind::symbolicLinkInSharedFolder},
    };
    std::vector<Row> rows;
    for (const FolderKind& kind : kinds)
        for (const bool theirs : {false, true}) {
            const std::string folder = kind.name;
            const std::string whose = std::string(theirs ? "another user's" : "the holder's") + " link in " + kind.what;
            const Needs needs = theirs ? Needs::otherUser : kind.needs;
            const Kind why = theirs ? kind.theirs : kind.holders;
            rows.push_back({whose + ", on the way", needs, {{folder + "/docs", "@/kept", theirs}},
                            folder + "/docs/file.txt", why == Kind::none ? "kept/file.txt" : "",
                            folder + "/docs", why});
            rows.push_back({whose + ", at the name", needs, {{folder + "/out.txt", "@/kept/file.txt", theirs}},
                            folder + "/out.txt", why == Kind::none ? "kept/file.txt" : folder + "/out.txt", "", why});
        }
    const std::vector<Row> chains = {
        {"a relative link through \"..\" in a folder of the holder's", Needs::nothing,
         {{"own/up.txt", "../kept/file.txt"}}, "own/up.txt", "kept/file.txt", "", Kind::none},
        {"a link in the holder's folder below one all can write", Needs::nothing,
         {{"team/inner/out.txt", "@/kept/file.txt"}}, "team/inner/out.txt", "kept/file.txt", "", Kind::none},
        {"a chain whose second link lies in a folder all can write", Needs::nothing,
         {{"own/first.txt", "@/team/second.txt"}, {"team/second.txt", "@/kept/file.txt"}}, "own/first.txt",
         "team/second.txt", "", Kind::symbolicLinkInSharedFolder},
        {"the holder's relative link on the way, in a folder all can write", Needs::nothing,
         {{"team/docs", "../kept"}}, "team/docs/file.txt", "", "team/docs", Kind::symbolicLinkInSharedFolder},
        {"another user's link in a sticky folder behind the holder's", Needs::otherUser,
         {{"own/docs", "@/sticky/docs"}, {"sticky/docs", "@/kept", true}}, "own/docs/file.txt", "", "sticky/docs",
         Kind::symbolicLinkOfUserInStickyFolder},
    };
    rows.insert(rows.end(), chains.begin(), chains.end());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!available(row.needs)) {
            if (otherUserRequired())
                ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
            continue;
        }
        ScratchDir dir;
        for (const auto& [folder, mode] : {std::pair<const char*, mode_t>{"own", 0700}, {"kept", 0700},
                                           {"sticky", 01777}, {"team", 0777}, {"team/inner", 0700}})
            makeFolder(dir / folder, mode);
        if (other) {
            makeFolder(dir / "group", 0770);
            giveToGroup(dir / "group", *othersGroup(), 0770);
            makeFolder(dir / "hers", 01777);
            ASSERT_EQ(::chown((dir / "hers").c_str(), *other, static_cast<gid_t>(-1)), 0);
        }
        writeText(dir / "kept/file.txt", "old");
        for (const Link& link : row.links)
            makeLink(link.target[0] == '@' ? dir.path() + link.target.substr(1) : link.target, dir / link.name,
                     link.theirs ? other : std::nullopt);
        const platform::ReplaceResult result =
            platform::replaceFile(dir / row.save, fixedName(".saving", 0600), "new", 3);
        const long long owner = row.refusal == Kind::symbolicLinkOfUserInStickyFolder ? static_cast<long long>(*other) : -1;
        const platform::RefusalReason why{row.refusal, owner, {}};
        if (row.written.empty()) {
            EXPECT_FALSE(result);
            EXPECT_STREQ(result.step, "folder");
            EXPECT_EQ(result.error, EACCES);
            EXPECT_EQ(result.refusedAt, dir / row.refusedAt);
            EXPECT_EQ(result.refusal, why);
        } else {
            // A link replaced at the name: named, with why and the file it led to.
            EXPECT_EQ(result.linkAt, row.refusal == Kind::none ? std::string() : dir / row.written);
            EXPECT_EQ(result.linkRefusal, why);
            EXPECT_EQ(result.linkTarget, row.refusal == Kind::none ? std::string() : dir / "kept/file.txt");
            ASSERT_TRUE(result) << result.step << " " << result.error;
            EXPECT_EQ(readText(dir / row.written), "new");
            struct stat st {};
            ASSERT_EQ(::lstat((dir / row.written).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        // Every link not replaced is still there, and every other file keeps its bytes.
        for (const Link& link : row.links) {
            struct stat st {};
            if (link.name != row.written) {
                EXPECT_EQ(::lstat((dir / link.name).c_str(), &st), 0) << link.name;
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.name;
            }
        }
        if (row.written != "kept/file.txt") {
            EXPECT_EQ(readText(dir / "kept/file.txt"), "old");
        }
        EXPECT_EQ(namesIn(dir / "kept"), std::vector<std::string>{"file.txt"});
    }
    // The save's own refusals go to its caller, who tells them with the failed save.
    EXPECT_TRUE(platform::takeRefusals().empty());

    // A file where a folder of the way belongs is no refusal: there is no folder to save in.
    ScratchDir dir;
    makeFolder(dir / "team", 0777);
    writeText(dir / "team/file", "old");
    const platform::ReplaceResult noFolder = platform::replaceFile(dir / "team/file/x.txt", fixedName(".saving"), "new", 3);
    EXPECT_FALSE(noFolder);
    EXPECT_STREQ(noFolder.step, "create");
    EXPECT_EQ(noFolder.error, ENOTDIR);
    EXPECT_FALSE(platform::refuses(noFolder.refusal));
    EXPECT_EQ(readText(dir / "team/file"), "old");
}

// Links in a team folder another user shares, the holder's own and root's (an administrator's
// `ln -s`), which that user renames into a sticky folder of root's (as /tmp) under the names the
// holder then saves to: the sticky bit does not keep anyone from moving an entry in, so there
// they are no more to rely on than in the team folder, whoever made them. A save at a link's
// name never writes the file it led to: the holder's own link is replaced by the new file, and
// so is root's where root is the holder; root's, where the holder is not root, stays (the
// sticky bit keeps her from replacing root's entry) and nothing is saved. Each result names the
// link, why, and the file it led to. A save below a link to her documents folder, hers or
// root's, is refused, naming the link and why.
TEST(ReplaceFileByPath, LinksMovedIntoAStickyFolderByAnotherUserAreNotFollowed)
{
    NEED_OTHER_USER(other);
    const std::optional<uid_t> holder = spareHolder();
    ASSERT_TRUE(holder.has_value()) << "no free user id for a second holder";
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string documents = dir / "Documents";
    const std::string report = documents + "/report.txt";
    makeFolder(documents, 0700);
    writeText(report, "the holder's own");
    makeFolder(dir / "team", 0777);
    makeFolder(dir / "tmp", 01777);
    makeLink(report, dir / "team/report.txt", holder);
    makeLink(documents, dir / "team/docs", holder);
    makeLink(report, dir / "team/admin-report.txt");
    makeLink(documents, dir / "team/admin-docs");
    for (const std::string& path : {documents, report})
        ASSERT_EQ(::chown(path.c_str(), *holder, static_cast<gid_t>(-1)), 0) << path;

    const std::pair<const char*, const char*> moves[] = {{"team/report.txt", "tmp/Bericht.txt"},
                                                          {"team/docs", "tmp/docs"},
                                                          {"team/admin-report.txt", "tmp/Protokoll.txt"},
                                                          {"team/admin-docs", "tmp/admin"}};
    EXPECT_EQ(runAsUnprivileged([&] {
                  for (const auto& [from, to] : moves)
                      if (::rename((dir / from).c_str(), (dir / to).c_str()) != 0)
                          return 1;
                  return 0;
              }),
              0);
    for (const auto& [from, to] : moves) {
        struct stat moved {};
        ASSERT_EQ(::lstat((dir / to).c_str(), &moved), 0) << to;
        ASSERT_TRUE(S_ISLNK(moved.st_mode)) << to;
    }

    // What a holder's saves give: whether each succeeded (or the step and error where it
    // failed), where and why it was refused on the way, and the link it met at the name.
    const std::string movedIn = "a symbolic link in a sticky folder, which others could have moved in";
    const auto save = [&](const std::string& path) {
        const platform::ReplaceResult result = platform::replaceFile(path, fixedName(".saving", 0600), "saved", 5);
        return (result ? std::string("saved") : std::string("failed at ") + result.step + " " + std::to_string(result.error)) +
               ", refused at " + result.refusedAt + ": " + platform::reasonWords(result.refusal) + ", link at " +
               result.linkAt + " to " + result.linkTarget + ": " + platform::reasonWords(result.linkRefusal) + "\n";
    };
    const std::optional<std::string> saves = runAsSpareHolder([&] {
        std::string text;
        for (const char* path : {"tmp/Bericht.txt", "tmp/docs/report.txt", "tmp/Protokoll.txt", "tmp/admin/report.txt"})
            text += save(dir / path);
        return text;
    });
    ASSERT_TRUE(saves.has_value()) << "the holder's child did not report";
    EXPECT_EQ(*saves, "saved, refused at : , link at " + (dir / "tmp/Bericht.txt") + " to " + report + ": " + movedIn +
                          "\nfailed at folder " + std::to_string(EACCES) + ", refused at " + (dir / "tmp/docs") + ": " +
                          movedIn + ", link at  to : \n" + "failed at rename " + std::to_string(EPERM) +
                          ", refused at : , link at " + (dir / "tmp/Protokoll.txt") + " to " + report + ": " + movedIn +
                          "\nfailed at folder " + std::to_string(EACCES) + ", refused at " + (dir / "tmp/admin") +
                          ": " + movedIn + ", link at  to : \n");
    struct stat saved {};
    ASSERT_EQ(::lstat((dir / "tmp/Bericht.txt").c_str(), &saved), 0);
    EXPECT_TRUE(S_ISREG(saved.st_mode));
    EXPECT_EQ(saved.st_uid, *holder);
    EXPECT_EQ(readText(dir / "tmp/Bericht.txt"), "saved");
    ASSERT_EQ(::lstat((dir / "tmp/Protokoll.txt").c_str(), &saved), 0);
    EXPECT_TRUE(S_ISLNK(saved.st_mode));
    EXPECT_EQ(readText(report), "the holder's own");
    EXPECT_EQ(namesIn(documents), std::vector<std::string>{"report.txt"});

    // Root as the holder: root's link at the name is replaced, root's link on the way refuses.
    EXPECT_EQ(save(dir / "tmp/Protokoll.txt") + save(dir / "tmp/admin/report.txt"),
              "saved, refused at : , link at " + (dir / "tmp/Protokoll.txt") + " to " + report + ": " + movedIn +
                  "\nfailed at folder " + std::to_string(EACCES) + ", refused at " + (dir / "tmp/admin") + ": " +
                  movedIn + ", link at  to : \n");
    ASSERT_EQ(::lstat((dir / "tmp/Protokoll.txt").c_str(), &saved), 0);
    EXPECT_TRUE(S_ISREG(saved.st_mode));
    EXPECT_EQ(readText(dir / "tmp/Protokoll.txt"), "saved");
    EXPECT_EQ(readText(report), "the holder's own");
    EXPECT_EQ(namesIn(documents), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(namesIn(dir / "tmp"), (std::vector<std::string>{"Bericht.txt", "Protokoll.txt", "admin", "docs"}));
}

// Another user who can write the folder of the holder's link swaps her own link into its name
// (renameat2 RENAME_EXCHANGE) as fast as she can, beside a loop of saves to that name: no save
// ever writes outside the folder the holder named, and each one succeeds.
TEST(ReplaceFileByPath, ALinkSwappedInByAnotherUserNeverLeadsTheSaveOutOfTheFolder)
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

// Another user who can write the holder's team folder swaps the holder's subfolder there with a
// link to the holder's documents (renameat2 RENAME_EXCHANGE) as fast as she can, beside the
// holder's saves into the subfolder: no save writes outside the subfolder, and a save that meets
// the link is refused, naming it and why. Whose link it is makes no difference in a folder she
// can write without the sticky bit: the holder's own, in a folder its group (she is in it) can
// write, or hers, in one an access-list entry lets her write.
TEST(ReplaceFileByPath, ALinkSwappedForTheSubfolderInASharedFolderNeverTakesTheSave)
{
    NEED_OTHER_USER(other);
    ASSERT_TRUE(othersGroup().has_value());
    const platform::RefusalReason shared{platform::RefusalKind::symbolicLinkInSharedFolder, -1, {}};
    platform::ReplaceRule rule;
    rule.temporaryName = platform::hiddenTemporaryName;
    rule.mode = [](const struct stat*) { return std::optional<mode_t>(0600); };
    // The race in a scratch folder whose team folder `open` lets her write; the link to the
    // documents is `theirs`, made by the holder (`holders`) or by her.
    const auto race = [&](const ScratchDir& dir, const std::function<void(const std::string& team)>& open,
                          bool holders) {
        const std::string documents = dir / "Documents";
        makeFolder(documents, 0700);
        writeText(documents + "/report.txt", "the holder's own");
        const std::string team = dir / "team";
        makeFolder(team, 0755);
        open(team);
        makeFolder(team + "/sub", 0700);
        const std::string theirs = team + "/theirs";
        if (holders)
            makeLink(documents, theirs);
        const std::string subPath = team + "/sub";
        int saved = 0;
        int refused = 0;
        {
            const OtherUserProcess swapper([&] {
                if (!holders)
                    (void)::symlink(documents.c_str(), theirs.c_str());
                for (;;)
                    (void)::renameat2(AT_FDCWD, subPath.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE);
            });
            ASSERT_TRUE(swapper.started());
            struct stat st {};
            for (int wait = 0; wait < 1000 && ::lstat(theirs.c_str(), &st) != 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // At least 150 saves, and on until both outcomes were met (at most 5,000). Each save
            // waits a moment first: on one busy core the swapper runs only while the holder
            // waits, and a run of saves within one time slice would all meet the same name.
            for (int save = 0; save < 5000 && (save < 150 || saved == 0 || refused == 0); ++save) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                const std::string bytes = "save " + std::to_string(save);
                const platform::ReplaceResult result =
                    platform::replaceFile(subPath + "/report.txt", rule, bytes.data(), bytes.size());
                if (result) {
                    ++saved;
                    continue;
                }
                ++refused;
                EXPECT_STREQ(result.step, "folder");
                EXPECT_EQ(result.refusedAt, subPath);
                EXPECT_EQ(result.refusal, shared);
            }
        }
        EXPECT_GT(saved, 0);
        EXPECT_GT(refused, 0);
        EXPECT_EQ(readText(documents + "/report.txt"), "the holder's own");
        EXPECT_EQ(namesIn(documents), std::vector<std::string>{"report.txt"});
        // The subfolder, under whichever name the swaps left it, holds the last save and nothing else.
        EXPECT_EQ(namesIn(team), (std::vector<std::string>{"sub", "theirs"}));
        struct stat st {};
        const std::string sub = ::lstat(subPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? subPath : theirs;
        EXPECT_EQ(namesIn(sub), std::vector<std::string>{"report.txt"});
        EXPECT_EQ(readText(sub + "/report.txt").rfind("save ", 0), 0u);

        // The link standing still at the name: refused.
        if (sub == subPath) {
            ASSERT_EQ(::renameat2(AT_FDCWD, subPath.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE), 0);
        }
        const platform::ReplaceResult still = platform::replaceFile(subPath + "/report.txt", rule, "x", 1);
        EXPECT_FALSE(still);
        EXPECT_EQ(still.refusedAt, subPath);
        EXPECT_EQ(still.refusal, shared);
        EXPECT_EQ(readText(documents + "/report.txt"), "the holder's own");
    };
    {
        SCOPED_TRACE("the holder's link, in a folder its group can write");
        ScratchDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        race(dir, [&](const std::string& team) { giveToGroup(team, *othersGroup(), 0775); }, true);
    }
    SCOPED_TRACE("her link, in a folder an access-list entry lets her write");
    ScratchDir dir;
    NEED_ACLS(dir.path());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    race(dir, [&](const std::string& team) { ASSERT_TRUE(setAccessList(team, "u:" + std::to_string(*other) + ":rwx")); },
         false);
}
