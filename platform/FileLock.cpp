#include "platform/FileLock.h"

#include "platform/LockedFiles.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int openFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool refusedKind(int error)
{
    return error == ELOOP || error == EISDIR || error == ENXIO || error == EOPNOTSUPP;
}

} // namespace

FileLock::FileLock(int folder, const std::string& name, int waitMilliseconds)
{
    int file = -1;
    // A lock file removed between the two opens is made again.
    for (int attempt = 0; attempt < 8 && file < 0; ++attempt) {
        // Made by the umask; take() gives it 0600.
        file = ::openat(folder, name.c_str(), openFlags | O_CREAT | O_EXCL, 0600);
        if (file >= 0 || errno != EEXIST)
            break;
        file = openFileAt(folder, name.c_str(), openFlags);
        if (file < 0 && errno == EACCES)
            file = reopenPrivately(folder, name);
        if (file < 0 && errno != ENOENT)
            break;
    }
    if (file < 0 && refused.kind == RefusalKind::none && refusedKind(errno)) {
        refused = {RefusalKind::notRegularFile, -1, {}};
        return;
    }
    take(file, waitMilliseconds);
}

int FileLock::reopenPrivately(int folder, const std::string& name)
{
    const int path = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (path < 0 || ::fstat(path, &st) != 0) {
        const int error = errno;
        if (path >= 0)
            ::close(path);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        refused = {RefusalKind::notRegularFile, -1, {}};
    else if (st.st_uid != ::geteuid())
        refused = {RefusalKind::ownedByUser, static_cast<long long>(st.st_uid), {}};
    else if (st.st_nlink != 1)
        refused = {RefusalKind::secondName, -1, {}};
    // The file checked is the one changed and opened, whatever its name stands for meanwhile
    // (the descriptor's link in /proc leads to it; it is followed, so no O_NOFOLLOW there).
    const std::string held = "/proc/self/fd/" + std::to_string(path);
    int file = -1;
    if (refused.kind == RefusalKind::none && ::chmod(held.c_str(), 0600) != 0)
        refused = {RefusalKind::other, -1, std::strerror(errno)};
    else if (refused.kind == RefusalKind::none && (file = openFileAt(AT_FDCWD, held.c_str(), openFlags & ~O_NOFOLLOW)) < 0)
        refused = {RefusalKind::other, -1, std::strerror(errno)};
    ::close(path);
    errno = EACCES;
    return file;
}

void FileLock::take(int file, int waitMilliseconds)
{
    if (file < 0)
        return;
    struct stat st {};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (S_ISREG(st.st_mode) == 0 && st.st_mode != 0)
            refused = {RefusalKind::notRegularFile, -1, {}};
        ::close(file);
        errno = EINVAL;
        return;
    }
    // The holder's lock file, new or made by the umask of an earlier version, is made private
    // as the files it guards are; one with a second name is not the program's own to change.
    if (st.st_uid == ::geteuid() && st.st_nlink == 1 && (st.st_mode & 07777) != 0600)
        (void)::fchmod(file, 0600);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
            fd = file;
            return;
        }
        const int error = errno;
        if (error == EWOULDBLOCK && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (error == EINTR)
            continue;
        ::close(file);
        errno = error;
        return;
    }
}

FileLock::~FileLock()
{
    if (fd >= 0)
        ::close(fd);  // releases the lock
}

} // namespace platform
