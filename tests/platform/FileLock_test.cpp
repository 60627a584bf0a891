// Lock files: made 0600 by mode whatever the umask, taken in turns, and one that an earlier
// version left unopenable to the holder mended where it is the holder's own, told otherwise.
#include "platform/FileLock.h"
#include "platform/WriteAccess.h"

#include "support/OtherUser.h"
#include "support/ScopedUmask.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

int openFolder(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

// A new lock file is 0600 under any umask; one of the holder's that an earlier version made by
// the umask is made 0600 too, unless it has a second name, which is not the program's to change.
TEST(FileLock, LockFilesArePrivateByMode)
{
    const ScratchDir scratch;
    const int folder = openFolder(scratch.path());
    ASSERT_GE(folder, 0);
    for (const mode_t mask : {0277, 0, 022}) {
        SCOPED_TRACE(mask);
        ::unlink((scratch / "a.lock").c_str());
        const ScopedUmask umask(mask);
        const platform::FileLock lock(folder, "a.lock");
        EXPECT_TRUE(lock);
        EXPECT_EQ(modeOf(scratch / "a.lock"), 0600u);
    }
    writeText(scratch / "b.lock", "");
    ASSERT_EQ(::chmod((scratch / "b.lock").c_str(), 0644), 0);
    writeText(scratch / "shared.txt", "");
    ASSERT_EQ(::chmod((scratch / "shared.txt").c_str(), 0644), 0);
    ASSERT_EQ(::link((scratch / "shared.txt").c_str(), (scratch / "c.lock").c_str()), 0);
    {
        const platform::FileLock b(folder, "b.lock");
        const platform::FileLock c(folder, "c.lock");
        EXPECT_TRUE(b);
        EXPECT_TRUE(c);
    }
    EXPECT_EQ(modeOf(scratch / "b.lock"), 0600u);
    EXPECT_EQ(modeOf(scratch / "shared.txt"), 0644u);
    ::close(folder);
}

// As a user whom permissions bind: a lock file of the holder's left 0400 is made 0600 and
// taken; one with a second name, or another user's, is refused with the reason, and left as it
// is.
TEST(FileLock, ALockFileTheHolderCannotOpenIsMendedOrRefused)
{
    const std::optional<uid_t> user = unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "cannot drop privileges to another user: not run";
    const ScratchDir scratch;
    const std::string folder = scratch / "folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    writeText(folder + "/old.lock", "");
    writeText(folder + "/elsewhere", "");
    ASSERT_EQ(::link((folder + "/elsewhere").c_str(), (folder + "/two.lock").c_str()), 0);
    writeText(folder + "/theirs.lock", "");
    for (const char* name : {"", "/old.lock", "/elsewhere"}) {
        ASSERT_EQ(::chown((folder + name).c_str(), *user, static_cast<gid_t>(-1)), 0) << name;
    }
    ASSERT_EQ(::chmod((folder + "/old.lock").c_str(), 0400), 0);
    ASSERT_EQ(::chmod((folder + "/elsewhere").c_str(), 0400), 0);
    ASSERT_EQ(::chmod((folder + "/theirs.lock").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0711), 0);
    const bool asRoot = ::geteuid() == 0;
    using platform::RefusalKind;
    const int code = runAsUnprivileged([&] {
        const int fd = openFolder(folder);
        if (fd < 0)
            return 8;
        const platform::FileLock old(fd, "old.lock");
        const platform::FileLock two(fd, "two.lock");
        const platform::FileLock other(fd, "theirs.lock");
        int result = 0;
        if (!old || platform::refuses(old.refusal()))
            result |= 1;
        if (two || two.refusal() != platform::RefusalReason{RefusalKind::secondName, -1, {}})
            result |= 2;
        if (asRoot && (other || other.refusal() != platform::RefusalReason{RefusalKind::ownedByUser, 0, {}}))
            result |= 4;
        ::close(fd);
        return result;
    });
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0700), 0);
    if (code == -1)
        GTEST_SKIP() << "cannot drop privileges to another user: not run";
    EXPECT_EQ(code, 0) << "1: the holder's 0400 lock file not taken, 2: one with two names not refused, "
                          "4: another user's not refused";
    EXPECT_EQ(modeOf(folder + "/old.lock"), 0600u);
    EXPECT_EQ(modeOf(folder + "/elsewhere"), 0400u);
    EXPECT_EQ(modeOf(folder + "/theirs.lock"), 0600u);
}
