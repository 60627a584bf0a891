#include "platform/LockedFiles.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Held {
    std::mutex mutex;
    std::multiset<FileId> files;
    // Descriptors of held files that an open by name met where /proc is missing: never closed,
    // as closing one would let go of the lock.
    std::vector<int> kept;
};

Held& held()
{
    static Held* const files = new Held;  // never destroyed: a worker may still open a file at the exit
    return *files;
}

// How many files are held: none is the common case, answered without the mutex.
std::atomic<std::size_t> heldCount{0};
std::atomic<bool> withoutProc{false};

void keep(int fd)
{
    Held& files = held();
    const std::lock_guard<std::mutex> guard(files.mutex);
    files.kept.push_back(fd);
}

// Opens `path` by its name once more and judges what it opened: where /proc is missing, and for
// a link that leads nowhere that O_CREAT makes the file for. O_TRUNC waits until the file is
// judged.
int openByName(int folder, const char* path, int flags, mode_t mode)
{
    const int fd = ::openat(folder, path, flags & ~O_TRUNC, mode);
    if (fd < 0)
        return -1;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || isLockedFile(st)) {
        const int error = known ? EBUSY : errno;
        keep(fd);  // not known to be none of them: never closed
        errno = error;
        return -1;
    }
    if ((flags & O_TRUNC) != 0 && S_ISREG(st.st_mode) && (flags & O_ACCMODE) != O_RDONLY && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Judges the object open as the O_PATH descriptor `at` and opens it for real with `flags`.
int reopen(int at, int folder, const char* path, int flags, mode_t mode)
{
    struct stat st {};
    if (::fstat(at, &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {  // O_NOFOLLOW, and a link at the name
        errno = ELOOP;
        return -1;
    }
    if (isLockedFile(st)) {
        errno = EBUSY;
        return -1;
    }
    if (!withoutProc.load()) {
        // The object judged: the descriptor's link in /proc leads to it, whatever its name
        // stands for meanwhile. A link, so no O_NOFOLLOW; the object is there, so no O_CREAT
        // (and O_EXCL, without it, keeps its meaning for a block device).
        const std::string link = "/proc/self/fd/" + std::to_string(at);
        const int fd = ::open(link.c_str(), flags & ~(O_CREAT | O_NOFOLLOW));
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
    return openByName(folder, path, flags, mode);
}

} // namespace

void holdLockedFile(dev_t device, ino_t inode)
{
    Held& files = held();
    const std::lock_guard<std::mutex> guard(files.mutex);
    files.files.insert({device, inode});
    ++heldCount;
}

void letGoOfLockedFile(dev_t device, ino_t inode)
{
    Held& files = held();
    const std::lock_guard<std::mutex> guard(files.mutex);
    if (const auto it = files.files.find({device, inode}); it != files.files.end()) {
        files.files.erase(it);
        --heldCount;
    }
}

bool isLockedFile(dev_t device, ino_t inode)
{
    if (heldCount.load() == 0)
        return false;
    Held& files = held();
    const std::lock_guard<std::mutex> guard(files.mutex);
    return files.files.count({device, inode}) != 0;
}

int openFileAt(int folder, const char* path, int flags, mode_t mode)
{
    // A folder, an O_PATH descriptor and a new file are none of the files held; nor is anything
    // while none is held.
    if ((flags & (O_PATH | O_DIRECTORY)) != 0 || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) ||
        heldCount.load() == 0)
        return ::openat(folder, path, flags, mode);
    for (int round = 0; round < 3; ++round) {
        const int at = ::openat(folder, path, O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW));
        if (at < 0) {
            if (errno != ENOENT || (flags & O_CREAT) == 0)
                return -1;
            const int made = ::openat(folder, path, flags | O_EXCL, mode);
            if (made >= 0 || errno != EEXIST)
                return made;
            continue;  // made meanwhile, or a link that leads nowhere: looked at again
        }
        const int fd = reopen(at, folder, path, flags, mode);
        const int error = errno;
        ::close(at);  // an O_PATH descriptor: its close lets go of no lock
        errno = error;
        return fd;
    }
    // A link that leads nowhere, through which O_CREAT makes the file.
    return openByName(folder, path, flags, mode);
}

std::FILE* openFileStream(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int flags = 0;
    std::string base;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; base = "r"; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; base = "w"; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; base = "a"; break;
    default: errno = EINVAL; return nullptr;
    }
    // The modifiers glibc takes, up to a ",ccs=" part.
    for (const char* c = mode + 1; *c != '\0' && *c != ','; ++c) {
        if (*c == '+')
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (*c == 'e')
            flags |= O_CLOEXEC;
        else if (*c == 'x')
            flags |= O_EXCL;
    }
    if ((flags & O_ACCMODE) == O_RDWR)
        base += '+';
    const int fd = openFileAt(AT_FDCWD, path, flags, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, base.c_str());
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool namesLockedFile(const char* path)
{
    if (path == nullptr || heldCount.load() == 0)
        return false;
    const int at = ::open(path, O_PATH | O_CLOEXEC);
    if (at < 0)
        return false;
    struct stat st {};
    const bool locked = ::fstat(at, &st) == 0 && isLockedFile(st);
    ::close(at);
    return locked;
}

void setWithoutProcForTests(bool without)
{
    withoutProc = without;
}

} // namespace platform
