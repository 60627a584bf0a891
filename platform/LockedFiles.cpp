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
    // Descriptors of held files that an open by name met (the name came to stand for one of them
    // after it was looked at): closing one would let go of the lock, so each stays open while its
    // file is held, and is closed once it is let go (its lock has gone already). One whose file
    // could not be told stays open while any file is held.
    struct Kept {
        FileId file;
        bool known;
        int fd;
    };
    std::vector<Kept> kept;
};

Held& held()
{
    static Held* const files = new Held;  // never destroyed: a worker may still open a file at the exit
    return *files;
}

// How many files are held: none is the common case, answered without the mutex.
std::atomic<std::size_t> heldCount{0};
std::atomic<bool> withoutProc{false};

void closeKeepingErrno(int fd)
{
    const int error = errno;
    ::close(fd);
    errno = error;
}

// Judges `fd`, which an open by name gave: true when it is none of the files held (`st` its
// status); else false with errno EBUSY (or fstat's), the descriptor kept open while its file is
// held. Judged and kept under one lock, so that a file let go meanwhile leaves nothing open.
bool judged(int fd, struct stat& st)
{
    const bool known = ::fstat(fd, &st) == 0;
    const int error = known ? EBUSY : errno;
    Held& files = held();
    {
        const std::lock_guard<std::mutex> guard(files.mutex);
        if (known && files.files.count({st.st_dev, st.st_ino}) == 0)
            return true;
        if (!files.files.empty()) {
            files.kept.push_back({{st.st_dev, st.st_ino}, known, fd});
            errno = error;
            return false;
        }
    }
    ::close(fd);  // none is held: its close lets go of no lock
    errno = error;
    return false;
}

std::string linkOf(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether the caller may write the object `path` names (with O_NOFOLLOW: the name itself).
bool mayWrite(int folder, const char* path, int flags)
{
    return ::faccessat(folder, path, W_OK, AT_EACCESS | ((flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0)) == 0;
}

// Whether an object judged is opened once more through its descriptor's link in /proc/self/fd:
// not where /proc is missing, nor for O_NOFOLLOW, which openat keeps among the descriptor's
// status flags (F_GETFL) but such an open cannot carry (the link would not be followed: ELOOP).
// Those go by the name, and their descriptor is judged.
bool throughProc(int flags)
{
    return (flags & O_NOFOLLOW) == 0 && !withoutProc.load();
}

// What the open by name answers when the name came to stand for another object between the two
// opens of a truncation by hand: the whole open is tried again.
constexpr int movedMeanwhile = -2;

// O_TRUNC's part of openat, for `fd`: the object the name stood for, opened without O_TRUNC,
// judged none of the files held, and `st` its status. Gives the descriptor to hand out, or -1
// with errno (and `fd` closed). Through /proc the kernel does it all: the object is opened once
// more through the descriptor's link with the caller's flags (O_TRUNC with the write access it
// asks for even with O_RDONLY, a folder's EISDIR, an append-only file's EPERM), and that
// descriptor handed out. Otherwise the same is done by hand: a folder gives EISDIR, a regular
// file is truncated (opened for writing by the name once more, and judged, when the caller's
// descriptor is read-only), and anything else only asks for write access.
int truncateOpened(int fd, const struct stat& st, int folder, const char* path, int flags)
{
    if ((flags & O_TRUNC) == 0)
        return fd;
    if (throughProc(flags)) {
        const int again = ::open(linkOf(fd).c_str(), flags & ~O_CREAT);
        if (again >= 0 || errno != ENOENT) {
            closeKeepingErrno(fd);  // none of the files held: its close lets go of no note's lock
            return again;
        }
    }
    const bool readOnly = (flags & O_ACCMODE) == O_RDONLY;
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    if (S_ISREG(st.st_mode) && !readOnly) {
        if (::ftruncate(fd, 0) != 0) {
            closeKeepingErrno(fd);
            return -1;
        }
        return fd;
    }
    if (S_ISREG(st.st_mode)) {
        const int writer = ::openat(folder, path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (flags & O_NOFOLLOW));
        struct stat now {};
        if (writer < 0 || !judged(writer, now)) {
            closeKeepingErrno(fd);
            return -1;
        }
        const bool same = now.st_dev == st.st_dev && now.st_ino == st.st_ino;
        const bool truncated = same && ::ftruncate(writer, 0) == 0;
        const int error = errno;
        ::close(writer);
        if (!truncated) {
            ::close(fd);
            errno = error;
            return same ? -1 : movedMeanwhile;
        }
        return fd;
    }
    // A FIFO or a device: O_TRUNC does nothing to it, but asks for write access.
    if (readOnly && !mayWrite(folder, path, flags)) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

// Opens `path` by its name with the caller's flags, O_TRUNC aside, and judges what it opened:
// for O_CREAT on an object that is there (the kernel's rules for creating, such as those for a
// file of another user in a sticky folder, look at the name), for a link that leads nowhere that
// O_CREAT makes the file for, for O_NOFOLLOW and where /proc is missing. Whatever object the
// name stands for by then is judged: one of the files held (a name changed since the look) is
// kept open while it is held (closing it would let go of the lock) and refused with EBUSY; any
// other is truncated as asked, only now. O_TRUNC asks for write access even with O_RDONLY, which
// the open without it does not: a FIFO or device the caller may not write is refused before it
// is opened (a FIFO would wait for a writer first), as openat refuses it.
int openByName(int folder, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) == O_RDONLY) {
        struct stat there {};
        const int look = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
        if (::fstatat(folder, path, &there, look) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode) &&
            !mayWrite(folder, path, flags))
            return -1;
    }
    const int fd = ::openat(folder, path, flags & ~O_TRUNC, mode);
    struct stat st {};
    if (fd < 0 || !judged(fd, st))
        return -1;
    return truncateOpened(fd, st, folder, path, flags);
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
    if ((flags & O_CREAT) == 0 && throughProc(flags)) {
        // The object judged: the descriptor's link in /proc leads to it, whatever its name
        // stands for meanwhile (O_EXCL, without O_CREAT, keeps its meaning for a block device).
        const int fd = ::open(linkOf(at).c_str(), flags);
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
    std::vector<int> closing;
    Held& files = held();
    {
        const std::lock_guard<std::mutex> guard(files.mutex);
        if (const auto it = files.files.find({device, inode}); it != files.files.end()) {
            files.files.erase(it);
            --heldCount;
        }
        // The descriptors kept of a file no longer held: its lock has gone already.
        std::erase_if(files.kept, [&](const Held::Kept& kept) {
            const bool free = kept.known ? files.files.count(kept.file) == 0 : files.files.empty();
            if (free)
                closing.push_back(kept.fd);
            return free;
        });
    }
    for (const int fd : closing)
        ::close(fd);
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
        int fd = -1;
        if (at < 0) {
            if (errno != ENOENT || (flags & O_CREAT) == 0)
                return -1;
            fd = ::openat(folder, path, flags | O_EXCL, mode);
            if (fd >= 0 || errno != EEXIST)
                return fd;
            if (round < 2)
                continue;  // made meanwhile, or a link that leads nowhere: looked at again
            // A link that leads nowhere, through which O_CREAT makes the file.
            fd = openByName(folder, path, flags, mode);
        } else {
            fd = reopen(at, folder, path, flags, mode);
            closeKeepingErrno(at);  // an O_PATH descriptor: its close lets go of no lock
        }
        if (fd != movedMeanwhile)
            return fd;
    }
    // The name stood for another object at each look (a truncation without /proc).
    errno = EAGAIN;
    return -1;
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
    } else if ((flags & O_ACCMODE) != O_RDONLY) {
        std::setvbuf(file, nullptr, _IONBF, 0);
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
