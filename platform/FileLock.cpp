#include "platform/FileLock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int lockFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

} // namespace

FileLock::FileLock(int folder, const std::string& name, int waitMilliseconds)
{
    const int file = ::openat(folder, name.c_str(), lockFlags, 0600);
    if (file < 0 && (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EOPNOTSUPP)) {
        refused = "not a regular file";
        return;
    }
    take(file, waitMilliseconds);
}

void FileLock::take(int file, int waitMilliseconds)
{
    if (file < 0)
        return;
    struct stat st {};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (S_ISREG(st.st_mode) == 0 && st.st_mode != 0)
            refused = "not a regular file";
        ::close(file);
        errno = EINVAL;
        return;
    }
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
