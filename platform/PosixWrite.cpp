#include "platform/PosixWrite.h"

#include "platform/LockedFiles.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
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

bool readUpTo(int fd, std::size_t limit, std::string& out)
{
    out.clear();
    char buffer[8192];
    while (out.size() < limit) {
        const std::size_t want = limit - out.size() < sizeof buffer ? limit - out.size() : sizeof buffer;
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

int createExclusive(int folder, const std::string& name, mode_t mode)
{
    return ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
}

ReplaceResult failed(ReplaceResult result, const char* step, int error)
{
    result.ok = false;
    result.step = step;
    result.error = error;
    errno = error;
    return result;
}

// The rule's temporary path for an attempt as a name inside the folder; empty when the rule
// gives none or one outside the folder.
std::string temporaryNameIn(const ReplaceRule& rule, const std::string& prefix, const std::string& target,
                            unsigned attempt)
{
    const std::string path = rule.temporaryName(target, attempt);
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return {};
    const std::string name = path.substr(prefix.size());
    return name.find('/') == std::string::npos ? name : std::string();
}

// What stands at a name that is no regular file, by its status (the link itself, not followed).
NotAFile notAFile(mode_t mode)
{
    if (S_ISLNK(mode))
        return NotAFile::link;
    if (S_ISDIR(mode))
        return NotAFile::folder;
    if (S_ISFIFO(mode))
        return NotAFile::fifo;
    if (S_ISSOCK(mode))
        return NotAFile::socket;
    return NotAFile::device;
}

// What a link at the name to replace is.
enum class AtName {
    refuseLink,   // refused (ELOOP)
    replaceName,  // replaced itself, as when no file were there: never read or followed
};

// Replaces the file `name` of the open folder; `prefix` is the folder's path with its final
// slash ("" for the current folder named by a bare name), which the rule's names begin with.
ReplaceResult replaceCore(int folder, const std::string& prefix, const std::string& name, const ReplaceRule& rule,
                          const std::function<bool(int fd)>& write, AtName atLink)
{
    ReplaceResult result;
    const std::string target = prefix + name;
    struct stat old {};
    bool replacing = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && S_ISLNK(old.st_mode) && atLink == AtName::replaceName) {
        replacing = false;
    } else if (replacing && !S_ISREG(old.st_mode)) {
        result.notAFile = notAFile(old.st_mode);
        result.notAFileAt = target;
        return failed(result, "target", S_ISDIR(old.st_mode) ? EISDIR : S_ISLNK(old.st_mode) ? ELOOP : EINVAL);
    }
    // A file this process holds a lock on (a driver's running first call, platform/LockedFiles.h)
    // keeps its name: renamed over, the lock would stay on a file no start could find any more.
    if (replacing && isLockedFile(old))
        return failed(result, "target", EBUSY);
    const std::optional<mode_t> mode = rule.mode ? rule.mode(replacing ? &old : nullptr) : std::nullopt;
    // Made no wider than its final mode, even for the moment before that is set.
    const mode_t createMode = mode ? (*mode & 0777) : 0666;

    int fd = -1;
    int error = EEXIST;
    std::string temporary;
    for (unsigned attempt = 0; attempt < 100 && fd < 0 && rule.temporaryName; ++attempt) {
        temporary = temporaryNameIn(rule, prefix, target, attempt);
        if (temporary.empty())
            break;
        fd = createExclusive(folder, temporary, createMode);
        if (fd < 0 && errno == EEXIST && rule.removeLeftover) {
            struct stat there {};
            if (::fstatat(folder, temporary.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(there.st_mode) &&
                ::unlinkat(folder, temporary.c_str(), 0) == 0)
                fd = createExclusive(folder, temporary, createMode);
        }
        error = errno;
        if (fd >= 0)
            result.temporary = prefix + temporary;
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
    if (!step && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        step = "rename";
        error = errno;
    }
    if (step) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return failed(result, step, error);
    }
    (void)::fsync(folder);  // makes the rename itself durable; a folder that cannot be flushed changes nothing
    result.ok = true;
    return result;
}

} // namespace

std::string hiddenTemporaryName(const std::string& target, unsigned attempt)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string tail = "." + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    std::size_t kept = name.size();
    if (1 + kept + tail.size() > NAME_MAX) {
        kept = NAME_MAX > 1 + tail.size() ? NAME_MAX - 1 - tail.size() : 0;
        // Never inside a character: a drive that takes only UTF-8 names (FAT, exFAT) would refuse it.
        while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
            --kept;
    }
    return folder + "." + name.substr(0, kept) + tail;
}

ReplaceResult replaceFileIn(int folder, const std::string& folderPath, const std::string& name,
                            const ReplaceRule& rule, const std::function<bool(int fd)>& write, bool replaceLink)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        ReplaceResult result;
        return failed(result, "target", EINVAL);
    }
    const std::string prefix = folderPath.empty() || folderPath.back() == '/' ? folderPath : folderPath + "/";
    return replaceCore(folder, prefix, name, rule, write,
                       replaceLink ? AtName::replaceName : AtName::refuseLink);
}

} // namespace platform
