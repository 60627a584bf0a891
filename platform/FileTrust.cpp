/*
 * Judges from owner and mode bits whether another user could change a file or folder. Both openers
 * run fstat on the descriptor they hold, so the verdict is about the object opened, even if its
 * path is replaced meanwhile.
 */
#include "platform/FileTrust.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::string foreignReason(const struct stat& st, bool stickyRootFolder)
{
    // The owner is tested first because an owner can change the mode at will, so tight mode bits
    // prove nothing under a foreign uid.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return "owned by user " + std::to_string(st.st_uid);
    if (stickyRootFolder && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0)
        return {};
    // Mode 0666 is reported as writable by others, 0664 as writable by its group.
    if ((st.st_mode & S_IWOTH) != 0)
        return "writable by others";
    if ((st.st_mode & S_IWGRP) != 0)
        return "writable by its group";
    return {};
}

bool isPrivateFolder(const std::string& folder, bool makePrivate, std::string& why)
{
    why.clear();
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)  // a folder that may be entered but not listed (0711)
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOTDIR ? "not a folder" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    // When fchmod fails, as it does on an O_PATH descriptor, foreignReason judges the unchanged
    // mode. After a successful fchmod why stays empty.
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!makePrivate || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0 || ::fchmod(fd, 0700) != 0)
        why = foreignReason(st);
    ::close(fd);
    return why.empty();
}

int openOwnFile(const std::string& path, std::string& why)
{
    why.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP)
            why = "a symbolic link";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else
        why = foreignReason(st);
    if (!why.empty()) {
        ::close(fd);
        return -1;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace platform
