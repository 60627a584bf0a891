#include "platform/ProgramFolder.h"

#include "platform/Locations.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int maxLinks = 40;
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// A folder entered without following a link at its name. One that may be entered but not
// listed (0711) is opened for lookups only.
int openFolderAt(int at, const char* name)
{
    const int fd = ::openat(at, name, folderFlags);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A folder named by a path the holder gives (its home, "/"), links in it followed.
int openFolderByPath(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The path made absolute (from the current folder), without repeated or trailing slashes.
std::string normalised(const std::string& path)
{
    std::string full = !path.empty() && path[0] == '/' ? path : currentDirectory() + "/" + path;
    std::string out;
    for (const char c : full)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::deque<std::string> components(const std::string& relative)
{
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        // "." names the folder it is in: dropped here, so that the step before it is the one
        // checked as the last ("/tmp/." is /tmp, which may not hold the files).
        if (end > start && relative.compare(start, end - start, ".") != 0)
            parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Why a link found in a folder (open as `holderFd`, its status `holder`) is not followed; none
// when it may be.
RefusalReason linkRefusal(const struct stat& link, int holderFd, const struct stat& holder)
{
    if (link.st_uid != 0 && link.st_uid != ::geteuid())
        return {RefusalKind::symbolicLinkOfUser, static_cast<long long>(link.st_uid), {}};
    if (refuses(foreignRefusal(holderFd, holder)))
        return {RefusalKind::symbolicLinkInSharedFolder, -1, {}};
    return {};
}

} // namespace

ProgramFolder::ProgramFolder(const std::string& path, FolderUse use, Make make)
    : path_(normalised(path)), use_(std::move(use))
{
    const std::string home = normalised(homeDir());
    const bool inHome = home != "/" && (path_ == home || path_.compare(0, home.size() + 1, home + "/") == 0);
    std::string anchor = inHome ? home : std::string("/");
    int start = openFolderByPath(anchor);
    if (start < 0 && errno == ENOENT && inHome) {  // no home yet: from the root, where it is made
        anchor = "/";
        start = openFolderByPath(anchor);
    }
    if (start < 0) {
        if (errno == ENOTDIR)
            refuse(anchor, {RefusalKind::notFolder, -1, {}});
        else
            fail(anchor, errno);
        return;
    }
    struct stat st {};
    if (::fstat(start, &st) != 0) {
        fail(anchor, errno);
        ::close(start);
        return;
    }
    walk(start, st, anchor, path_.substr(anchor == "/" ? 1 : anchor.size()), make, true);
}

ProgramFolder::~ProgramFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ProgramFolder::ProgramFolder(ProgramFolder&& other) noexcept
{
    *this = std::move(other);
}

ProgramFolder& ProgramFolder::operator=(ProgramFolder&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
        path_ = std::move(other.path_);
        realPath_ = std::move(other.realPath_);
        use_ = std::move(other.use_);
        status_ = other.status_;
        refused_ = other.refused_;
        failedAt_ = std::move(other.failedAt_);
        why_ = std::move(other.why_);
        reason_ = std::move(other.reason_);
        error_ = other.error_;
    }
    return *this;
}

void ProgramFolder::fail(const std::string& at, int error)
{
    refused_ = false;
    failedAt_ = at;
    why_ = std::strerror(error);
    reason_ = {};
    error_ = error;
}

void ProgramFolder::refuse(const std::string& at, const RefusalReason& reason)
{
    refused_ = true;
    failedAt_ = at;
    why_ = reasonWords(reason);
    reason_ = reason;
    error_ = 0;
    // The one place that tells: whoever asked for the folder cannot forget to.
    if (!use_.told)
        return;
    const std::string item = use_.item.empty() ? path_ : use_.item;
    noteRefusal(Refusal{item, at == item ? std::string() : at, reason, use_.lost, {}, {}});
}

// Walks the steps of `relative` from the open folder `start` (taken over) at the path `reached`.
void ProgramFolder::walk(int start, struct stat startStatus, std::string reached, const std::string& relative,
                         Make make, bool followLinks)
{
    int current = start;
    struct stat currentStatus = startStatus;
    std::deque<std::string> steps = components(relative);
    int links = 0;
    // Whether the folder itself is a link's target (a link at the last step): then it is what the
    // link names, not the program's own, and its mode is left as it is.
    bool lastThroughLink = false;
    const auto stop = [&](const std::string& at, int error) {
        ::close(current);
        fail(at, error);
    };
    const auto refused = [&](const std::string& at, const RefusalReason& reason) {
        ::close(current);
        refuse(at, reason);
    };
    // The start is a step like the others: on the way, or the folder itself.
    if (!S_ISDIR(currentStatus.st_mode))
        return refused(reached, {RefusalKind::notFolder, -1, {}});
    if (const RefusalReason why = foreignRefusal(current, currentStatus, !steps.empty()); refuses(why))
        return refused(reached, why);
    while (!steps.empty()) {
        const std::string name = steps.front();
        steps.pop_front();
        const std::string here = name == ".." ? parentOf(reached) : joined(reached, name);
        int next = openFolderAt(current, name.c_str());
        if (next < 0 && errno == ENOENT && make != Make::no && name != "..") {
            const bool made = ::mkdirat(current, name.c_str(), 0700) == 0;
            if (!made && errno != EEXIST)
                return stop(here, errno);
            next = openFolderAt(current, name.c_str());
            // 0700 whatever the umask took away.
            if (made && next >= 0)
                (void)::fchmod(next, 0700);
        }
        if (next < 0) {
            const int error = errno;
            struct stat entry {};
            if ((error == ELOOP || error == ENOTDIR) && ::fstatat(current, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISLNK(entry.st_mode))
                    return refused(here, {RefusalKind::notFolder, -1, {}});
                if (!followLinks)
                    return refused(here, {RefusalKind::symbolicLink, -1, {}});
                if (const RefusalReason why = linkRefusal(entry, current, currentStatus); refuses(why))
                    return refused(here, why);
                if (steps.empty())
                    lastThroughLink = true;
                char target[PATH_MAX];
                const ssize_t length = ::readlinkat(current, name.c_str(), target, sizeof target);
                if (++links > maxLinks || length <= 0 || length >= static_cast<ssize_t>(sizeof target))
                    return stop(here, ELOOP);
                std::deque<std::string> rest = components(std::string(target, static_cast<std::size_t>(length)));
                steps.insert(steps.begin(), rest.begin(), rest.end());
                if (target[0] == '/') {
                    const int root = openFolderByPath("/");
                    if (root < 0 || ::fstat(root, &currentStatus) != 0)
                        return stop("/", errno);
                    ::close(current);
                    current = root;
                    reached = "/";
                }
                continue;
            }
            return stop(here, error);
        }
        struct stat st {};
        if (::fstat(next, &st) != 0) {
            const int error = errno;
            ::close(next);
            return stop(here, error);
        }
        const bool last = steps.empty();
        // The holder's own folder left open to others by an earlier version is closed, but only
        // where nobody else could have written it and it was reached without a link at its name;
        // one that others could write is refused below.
        if (last && !lastThroughLink && make == Make::privately && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) != 0 && foreignReason(next, st).empty() && ::fchmod(next, st.st_mode & 07700) == 0)
            st.st_mode &= 07700;
        ::close(current);
        current = next;
        currentStatus = st;
        reached = here;
        if (const RefusalReason why = foreignRefusal(current, st, !last); refuses(why))
            return refused(here, why);
    }
    fd_ = current;
    status_ = currentStatus;
    realPath_ = reached;
}

std::string ProgramFolder::filePath(const std::string& name) const
{
    return joined(path_, name);
}

int ProgramFolder::openFile(const std::string& name, std::string& why) const
{
    RefusalReason reason;
    const int fd = openFile(name, reason);
    why = refuses(reason) ? reasonWords(reason) : std::string();
    return fd;
}

int ProgramFolder::openFile(const std::string& name, RefusalReason& reason) const
{
    reason = {};
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 && errno != ELOOP)
        return -1;
    if (fd < 0)
        reason = {RefusalKind::symbolicLink, -1, {}};
    else if (::fstat(fd, &st) != 0)
        reason = {RefusalKind::other, -1, std::strerror(errno)};
    else if (!S_ISREG(st.st_mode))
        reason = {RefusalKind::notRegularFile, -1, {}};
    else
        reason = foreignRefusal(fd, st);
    if (refuses(reason)) {
        if (fd >= 0)
            ::close(fd);
        if (use_.told)
            noteRefusal(Refusal{filePath(name), {}, reason, use_.lost, {}, {}});
        errno = EACCES;
        return -1;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int ProgramFolder::createFile(const std::string& name, mode_t mode) const
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
}

void makeOwnFilePrivate(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0 && foreignReason(fd, st).empty())
        (void)::fchmod(fd, st.st_mode & 07700);
}

ReplaceResult ProgramFolder::replaceFile(const std::string& name, const ReplaceRule& rule,
                                         const std::function<bool(int fd)>& write) const
{
    if (fd_ < 0) {
        ReplaceResult result;
        result.step = "target";
        result.error = errno = EBADF;
        return result;
    }
    return replaceFileIn(fd_, path_, name, rule, write, false);
}

bool ProgramFolder::removeFile(const std::string& name) const
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT;
}

std::vector<ProgramFolder::Entry> ProgramFolder::entries() const
{
    std::vector<Entry> out;
    const int listing = fd_ < 0 ? -1 : ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name != "." && name != ".." && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            out.push_back(Entry{name, st});
    }
    ::closedir(dir);
    return out;
}

ProgramFolder ProgramFolder::subfolder(const std::string& relative, Make make, bool followLinks) const
{
    ProgramFolder folder;
    folder.use_ = use_.told ? FolderUse(use_.lost) : FolderUse::probe(use_.lost);
    folder.path_ = joined(path_, relative);
    while (folder.path_.size() > 1 && folder.path_.back() == '/')
        folder.path_.pop_back();
    const int start = fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (start < 0) {
        folder.fail(path_, fd_ < 0 ? EBADF : errno);
        return folder;
    }
    folder.walk(start, status_, path_, relative, make, followLinks);
    return folder;
}

int openCheckedFile(const std::string& path, std::string& why, RefusedContent lost)
{
    why.clear();
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A refusal on the way names the file: that is what the holder loses.
    const ProgramFolder folder(slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1),
                               FolderUse(lost, path));
    if (!folder) {
        if (folder.refused())
            why = reasonWords(folder.reason(), folder.failedAt());
        errno = folder.error();
        return -1;
    }
    return folder.openFile(name, why);
}

CheckedFile openCheckedFileFollowingLinks(const std::string& path, const FolderUse& use)
{
    CheckedFile file;
    std::string current = path;
    for (int links = 0;; ++links) {
        const std::size_t slash = current.rfind('/');
        if (current.empty() || current[0] != '/' || slash + 1 >= current.size()) {
            file.why = std::strerror(file.error = ENOENT);
            return file;
        }
        const std::string name = current.substr(slash + 1);
        const ProgramFolder folder(slash == 0 ? std::string("/") : current.substr(0, slash), use);
        if (!folder) {
            file.refused = folder.refused();
            file.failedAt = folder.failedAt();
            file.reason = folder.reason();
            if (file.refused)
                file.folder = folder.failedAt();
            file.why = folder.why();
            file.error = folder.error();
            return file;
        }
        const std::string here = joined(folder.realPath(), name);
        struct stat entry {};
        if (::fstatat(folder.fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
            if (const RefusalReason why = linkRefusal(entry, folder.fd(), folder.status()); refuses(why)) {
                file.refused = true;
                file.failedAt = here;
                file.reason = why;
                file.folder = here == path ? std::string() : here;
                file.why = reasonWords(why);
                if (use.told)
                    noteRefusal(Refusal{use.item.empty() ? path : use.item, here == path ? std::string() : here, why,
                                        use.lost, {}, {}});
                return file;
            }
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(folder.fd(), name.c_str(), target, sizeof target);
            if (links >= maxLinks || length <= 0 || length >= static_cast<ssize_t>(sizeof target)) {
                file.failedAt = here;
                file.why = std::strerror(file.error = ELOOP);
                return file;
            }
            const std::string to(target, static_cast<std::size_t>(length));
            current = to[0] == '/' ? to : joined(folder.realPath(), to);
            continue;
        }
        RefusalReason why;
        file.fd = folder.openFile(name, why);
        if (file.fd < 0) {
            file.refused = refuses(why);
            file.error = file.refused ? 0 : errno;
            file.failedAt = here;
            file.realPath = here;
            file.reason = why;
            file.why = file.refused ? reasonWords(why) : std::strerror(file.error);
            return file;
        }
        file.realPath = here;
        return file;
    }
}

ProgramFolder temporaryFolder(RefusedContent lost)
{
    std::vector<std::string> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        candidates.push_back(std::string(runtime) + "/palvorin");
    const char* tmp = std::getenv("TMPDIR");
    candidates.push_back(std::string(tmp && *tmp ? tmp : "/tmp") + "/palvorin-" + std::to_string(::getuid()));
    candidates.push_back(commonDataDir() + "/Palvorin/tmp");
    ProgramFolder first;
    for (const std::string& candidate : candidates) {
        ProgramFolder folder(candidate, lost, ProgramFolder::Make::privately);
        const struct stat& st = folder.status();
        if (folder && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
            // Root's, or one that could not be closed: no private folder of the holder's.
            ::close(folder.fd_);
            folder.fd_ = -1;
            folder.refuse(folder.path(), st.st_uid != ::geteuid()
                                             ? RefusalReason{RefusalKind::ownedByUser, static_cast<long long>(st.st_uid), {}}
                                             : RefusalReason{RefusalKind::openToOthers, -1, {}});
        }
        if (folder)
            return folder;
        if (first.failedAt().empty())
            first = std::move(folder);
    }
    return first;
}

} // namespace platform
