#include "platform/PosixWrite.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

bool writeAll(int fd, const void* data, std::size_t count)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int createExclusive(const std::string& path, mode_t mode)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Makes the rename itself durable; a folder that cannot be flushed changes nothing.
void flushFolder(const std::string& path)
{
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

ReplaceResult failed(ReplaceResult result, const char* step, int error)
{
    result.ok = false;
    result.step = step;
    result.error = error;
    errno = error;
    return result;
}

} // namespace

std::string hiddenTemporaryName(const std::string& target, unsigned attempt)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const std::function<bool(int fd)>& write)
{
    ReplaceResult result;
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return failed(result, "target", S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    const std::optional<mode_t> mode = rule.mode ? rule.mode(replacing ? &old : nullptr) : std::nullopt;
    // Made no wider than its final mode, even for the moment before that is set.
    const mode_t createMode = mode ? (*mode & 0777) : 0666;

    int fd = -1;
    int error = EEXIST;
    for (unsigned attempt = 0; attempt < 100 && fd < 0 && rule.temporaryName; ++attempt) {
        const std::string name = rule.temporaryName(path, attempt);
        if (name.empty())
            break;
        fd = createExclusive(name, createMode);
        if (fd < 0 && errno == EEXIST && rule.removeLeftover) {
            struct stat there {};
            if (::lstat(name.c_str(), &there) == 0 && !S_ISDIR(there.st_mode) && ::unlink(name.c_str()) == 0)
                fd = createExclusive(name, createMode);
        }
        error = errno;
        if (fd >= 0)
            result.temporary = name;
        else if (error != EEXIST)
            break;
    }
    if (fd < 0)
        return failed(result, "create", error);

    const char* step = nullptr;
    if (mode && ::fchmod(fd, *mode) != 0)
        step = "mode";
    else if (!write(fd))
        step = "write";
    else if (::fsync(fd) != 0)
        step = "flush";
    error = step ? errno : 0;
    if (::close(fd) != 0 && !step) {
        step = "close";
        error = errno;
    }
    if (!step && ::rename(result.temporary.c_str(), path.c_str()) != 0) {
        step = "rename";
        error = errno;
    }
    if (step) {
        ::unlink(result.temporary.c_str());
        return failed(result, step, error);
    }
    flushFolder(path);
    result.ok = true;
    return result;
}

ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const void* data, std::size_t size)
{
    return replaceFile(path, rule, [data, size](int fd) { return writeAll(fd, data, size); });
}

FileLock::FileLock(const std::string& lockFile, int waitMilliseconds)
{
    const int file = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (file < 0)
        return;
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
