#include "platform/ProgramFolder.h"

#include "platform/Locations.h"
#include "platform/LockedFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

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

// Why a link found in a folder (open as `folderFd`, its status `folder`) is not followed; none
// when it may be. The one table of every road that meets a link (the program's folders, a file
// opened following links, a save's way and its name, a library's path and what the loader opens
// for it): a link is judged by who can move it.
// - A folder only root and the holder can write (the holder's rule, foreignRefusal): nobody else
//   can change where a name in it leads, and any link is followed, whoever owns it (a vendor's
//   archive unpacked as root leaves links of another user id; the system's library folders).
// - A folder others can write, sticky or not: none, whoever owns it. Whoever writes the folder
//   can rename a link into it under any free name; the sticky bit keeps them from removing or
//   renaming entries of others there, not from moving one in. A link of the holder's or of
//   root's, made in a team folder (an administrator's `ln -s`, a set-up script) where it points
//   wherever it pointed, can be renamed into /tmp under the name the holder is about to save to,
//   and is still that link there. In a sticky folder of root's or the holder's, the holder's and
//   root's are told as links others could have moved in, another user's as hers (she may put
//   one leading elsewhere in its place at any time); any link in a folder without the sticky bit,
//   or in another user's sticky folder (she may move every entry of it), as one in a folder where
//   others can replace it.
RefusalReason linkRefusal(const struct stat& link, int folderFd, const struct stat& folder)
{
    if (!refuses(foreignRefusal(folderFd, folder)))
        return {};
    const bool guarded = (folder.st_mode & S_ISVTX) != 0 && (folder.st_uid == 0 || folder.st_uid == ::geteuid());
    if (!guarded)
        return {RefusalKind::symbolicLinkInSharedFolder, -1, {}};
    if (link.st_uid != 0 && link.st_uid != ::geteuid())
        return {RefusalKind::symbolicLinkOfUserInStickyFolder, static_cast<long long>(link.st_uid), {}};
    return {RefusalKind::symbolicLinkMovedIntoStickyFolder, -1, {}};
}

// Why a folder of the walk (on the way, or the folder itself) is not taken: the holder's rule.
// A sticky folder that others can write is told as that, whatever lets them write it: it is meant
// to be shared (/tmp), so what to change is the place, never the folder.
RefusalReason folderRefusal(int fd, const struct stat& st, bool onTheWay)
{
    const RefusalReason why = foreignRefusal(fd, st, onTheWay);
    if (refuses(why) && why.kind != RefusalKind::ownedByUser && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)
        return {RefusalKind::stickySharedFolder, -1, {}};
    return why;
}

// The path of the folder open as `fd` as the kernel names it (/proc/self/fd), when that path
// leads to the same folder now; empty otherwise (no /proc, a folder removed or moved). The text
// a walk takes for its start, so that every path it reports names what it reached.
std::string objectPath(int fd)
{
    char text[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), text, sizeof text);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof text) || text[0] != '/')
        return {};
    const std::string path(text, static_cast<std::size_t>(length));
    struct stat named {};
    struct stat held {};
    if (::lstat(path.c_str(), &named) != 0 || ::fstat(fd, &held) != 0 || !S_ISDIR(named.st_mode) ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return {};
    return path;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

ProgramFolder::ProgramFolder(const std::string& path, FolderUse use, Make make)
    : path_(normalised(path)), use_(std::move(use))
{
    reach(make);
}

ProgramFolder::ProgramFolder(const std::string& path, SaveWay)
    : path_(normalised(path)), use_(FolderUse::probe(RefusedContent::settings)), saveWay_(true)
{
    reach(Make::no);
}

ProgramFolder::ProgramFolder(const std::string& path, FolderUse use, LinkHolder)
    : path_(normalised(path)), use_(std::move(use)), stickyLast_(true)
{
    reach(Make::no);
}

void ProgramFolder::reach(Make make)
{
    // From the holder's home when the folder lies in it (a save's way from the root). HOME is
    // opened by its path, which may run through links (autofs and NFS homes); the walk's text
    // is taken from the folder opened, so that ".." and relative links lead where the text says.
    const std::string home = normalised(homeDir());
    const bool inHome = !saveWay_ && home != "/" && (path_ == home || path_.compare(0, home.size() + 1, home + "/") == 0);
    std::string anchor = "/";
    std::string relative = path_.substr(1);
    int start = -1;
    if (inHome) {
        start = openFolderByPath(home);
        if (start < 0 && errno != ENOENT) {  // no home yet (ENOENT): from the root, where it is made
            if (errno == ENOTDIR)
                refuse(home, {RefusalKind::notFolder, -1, {}});
            else
                fail(home, errno);
            return;
        }
        // Without a text of its own (no /proc), the home is reached from the root like any folder.
        if (const std::string real = start < 0 ? std::string() : objectPath(start); !real.empty()) {
            anchor = real;
            relative = path_.substr(home.size());
        } else if (start >= 0) {
            ::close(start);
            start = -1;
        }
    }
    if (start < 0)
        start = openFolderByPath(anchor);
    if (start < 0) {
        fail(anchor, errno);
        return;
    }
    struct stat st {};
    if (::fstat(start, &st) != 0) {
        fail(anchor, errno);
        ::close(start);
        return;
    }
    walk(start, st, anchor, relative, make, true);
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
        saveWay_ = other.saveWay_;
        stickyLast_ = other.stickyLast_;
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
    if (const RefusalReason why =
            saveWay_ ? RefusalReason{} : folderRefusal(current, currentStatus, stickyLast_ || !steps.empty());
        refuses(why))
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
            if (error != ELOOP && error != ENOTDIR)
                return stop(here, error);
            // What stands at the name, judged and read on one descriptor: whoever can write the
            // folder may put another thing there at any moment.
            const int at = ::openat(current, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            struct stat entry {};
            if (at < 0 || ::fstat(at, &entry) != 0) {
                const int gone = errno;
                if (at >= 0)
                    ::close(at);
                return stop(here, gone);
            }
            if (S_ISDIR(entry.st_mode)) {
                // A folder put there since the first look: the step is taken again (as often as
                // links are followed, no more).
                ::close(at);
                if (++links > maxLinks)
                    return stop(here, ELOOP);
                steps.push_front(name);
                continue;
            }
            if (!S_ISLNK(entry.st_mode) && saveWay_) {  // no folder to save in: no rule of the holder's
                ::close(at);
                return stop(here, ENOTDIR);
            }
            RefusalReason why;
            if (!S_ISLNK(entry.st_mode))
                why = {RefusalKind::notFolder, -1, {}};
            else if (!followLinks)
                why = {RefusalKind::symbolicLink, -1, {}};
            else
                why = linkRefusal(entry, current, currentStatus);
            char target[PATH_MAX];
            const ssize_t length = refuses(why) ? 0 : ::readlinkat(at, "", target, sizeof target);
            ::close(at);
            if (refuses(why))
                return refused(here, why);
            if (steps.empty())
                lastThroughLink = true;
            if (++links > maxLinks || length <= 0 || length >= static_cast<ssize_t>(sizeof target))
                return stop(here, ELOOP);
            std::deque<std::string> rest = components(std::string(target, static_cast<std::size_t>(length)));
            steps.insert(steps.begin(), rest.begin(), rest.end());
            if (target[0] == '/') {
                const int root = openFolderByPath("/");
                if (root < 0 || ::fstat(root, &currentStatus) != 0) {
                    const int error = errno;
                    if (root >= 0)
                        ::close(root);
                    return stop("/", error);
                }
                ::close(current);
                current = root;
                reached = "/";
            }
            continue;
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
        if (const RefusalReason why = saveWay_ ? RefusalReason{} : folderRefusal(current, st, stickyLast_ || !last);
            refuses(why))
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

int ProgramFolder::openFile(const std::string& name, RefusalReason& reason, struct stat* status) const
{
    reason = {};
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // Never a file this process holds locked (a driver's live note: EBUSY, platform/LockedFiles.h).
    const int fd = openFileAt(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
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
    // Of the flags F_SETFL sets, the file was opened with O_NONBLOCK alone: cleared, it leaves
    // none (one call, no F_GETFL first).
    (void)::fcntl(fd, F_SETFL, 0);
    if (status != nullptr)
        *status = st;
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

namespace {
std::atomic<EntryStatusHook> entryStatusHook{nullptr};
} // namespace

void setEntryStatusHookForTests(EntryStatusHook hook)
{
    entryStatusHook = hook;
}

std::vector<ProgramFolder::Entry> ProgramFolder::entries(const std::function<bool(const std::string& name)>& wanted) const
{
    std::vector<Entry> out;
    const int listing = fd_ < 0 ? -1 : ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return out;
    }
    // The names first, the status then of those wanted alone: a large folder costs one listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && (!wanted || wanted(name)))
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    const EntryStatusHook hook = entryStatusHook;
    for (std::string& name : names) {
        if (hook)
            hook(name);
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            out.push_back(Entry{std::move(name), st});
    }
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
    folder.walk(start, status_, realPath_, relative, make, followLinks);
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

ProgramFolder ProgramFolder::copy() const
{
    ProgramFolder folder;
    folder.path_ = path_;
    folder.realPath_ = realPath_;
    folder.use_ = use_;
    folder.saveWay_ = saveWay_;
    folder.stickyLast_ = stickyLast_;
    folder.status_ = status_;
    folder.refused_ = refused_;
    folder.failedAt_ = failedAt_;
    folder.why_ = why_;
    folder.reason_ = reason_;
    folder.error_ = error_;
    if (fd_ >= 0) {
        folder.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (folder.fd_ < 0)
            folder.fail(path_, errno);
    }
    return folder;
}

ProgramFolder FolderWalks::onTheWay(const std::string& path)
{
    for (const auto& [asked, folder] : reached_)
        if (asked == path)
            return folder.copy();
    ProgramFolder folder(path, use_, ProgramFolder::LinkHolder{});
    if (reached_.size() >= kept)
        return folder;
    reached_.emplace_back(path, folder.copy());
    return folder;
}

ProgramFolder FolderWalks::last(const std::string& path)
{
    // The walk to a folder of files and the walk to a step on the way differ only in the rule
    // for the folder reached: as a step, a sticky folder of root's passes; as the last, it is
    // refused as one others can write, and any other refusal of it is the same on both.
    ProgramFolder folder = onTheWay(path);
    folder.stickyLast_ = false;
    if (folder)
        if (const RefusalReason why = folderRefusal(folder.fd(), folder.status(), false); refuses(why)) {
            // As the walk that refuses its last step leaves it: nothing reached.
            const std::string at = folder.realPath_;
            ::close(folder.fd_);
            folder.fd_ = -1;
            folder.realPath_.clear();
            folder.status_ = {};
            folder.refuse(at, why);
        }
    return folder;
}

CheckedFile openCheckedFileFollowingLinks(const std::string& path, const FolderUse& use)
{
    return ProgramFolder::openFollowingLinks(path, use, nullptr);
}

CheckedFile openCheckedFileFollowingLinks(const std::string& path, FolderWalks& walks)
{
    return ProgramFolder::openFollowingLinks(path, walks.use(), &walks);
}

CheckedFile ProgramFolder::openFollowingLinks(const std::string& path, const FolderUse& use, FolderWalks* walks)
{
    CheckedFile file;
    std::string current = path;
    // The links followed at the name, by where they stand: one met again leads round in a loop.
    std::set<std::string> followed;
    const auto refusedAt = [&](const std::string& at, const RefusalReason& why) {
        file.refused = true;
        file.failedAt = at;
        file.reason = why;
        file.folder = at == path ? std::string() : at;
        file.why = reasonWords(why);
        if (use.told)
            noteRefusal(Refusal{use.item.empty() ? path : use.item, file.folder, why, use.lost, {}, {}});
        return file;
    };
    for (int links = 0;; ++links) {
        const std::size_t slash = current.rfind('/');
        if (current.empty() || current[0] != '/' || slash + 1 >= current.size()) {
            file.why = std::strerror(file.error = ENOENT);
            return file;
        }
        const std::string name = current.substr(slash + 1);
        // The folder reached as a step on the way: a link at the name may lie in a sticky folder.
        const std::string folderPath = slash == 0 ? std::string("/") : current.substr(0, slash);
        ProgramFolder folder = walks != nullptr ? walks->onTheWay(folderPath)
                                                : ProgramFolder(folderPath, use, ProgramFolder::LinkHolder{});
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
        // A link at the name is judged and read on one descriptor. What is no link there at a
        // first look is opened as a file below (without following a link, judged on its own
        // descriptor): a link put there since fails that open and is looked at again, as a link
        // at the name, on the next round.
        struct stat entry {};
        const bool maybeLink = ::fstatat(folder.fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0
                                   ? errno != ENOENT
                                   : S_ISLNK(entry.st_mode);
        const int at = maybeLink ? ::openat(folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (at >= 0 && ::fstat(at, &entry) == 0 && S_ISLNK(entry.st_mode)) {
            const RefusalReason why = linkRefusal(entry, folder.fd(), folder.status());
            char target[PATH_MAX];
            const ssize_t length = refuses(why) ? 0 : ::readlinkat(at, "", target, sizeof target);
            ::close(at);
            if (refuses(why))
                return refusedAt(here, why);
            file.linkLoop = !followed.insert(here).second;
            if (file.linkLoop || links >= maxLinks || length <= 0 || length >= static_cast<ssize_t>(sizeof target)) {
                file.failedAt = here;
                file.why = std::strerror(file.error = ELOOP);
                return file;
            }
            const std::string to(target, static_cast<std::size_t>(length));
            current = to[0] == '/' ? to : joined(folder.realPath(), to);
            continue;
        }
        if (at >= 0)
            ::close(at);
        // The file's own folder passes the rule as the last folder of a walk does.
        if (const RefusalReason why = folderRefusal(folder.fd(), folder.status(), false); refuses(why)) {
            folder.refuse(folder.realPath(), why);
            file.refused = true;
            file.failedAt = file.folder = folder.failedAt();
            file.reason = why;
            file.why = folder.why();
            return file;
        }
        RefusalReason why;
        // Told here, once it is known that no link came between the two looks.
        folder.use_.told = false;
        file.fd = folder.openFile(name, why, &file.status);
        if (file.fd < 0 && why.kind == RefusalKind::symbolicLink) {
            if (links < maxLinks)
                continue;
            file.failedAt = here;
            file.why = std::strerror(file.error = ELOOP);
            return file;
        }
        if (file.fd < 0 && refuses(why) && use.told)
            noteRefusal(Refusal{folder.filePath(name), {}, why, use.lost, {}, {}});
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

namespace {

// What stands at `name` in `folder`, looked at and read on one descriptor: whether it is a link,
// why the table of links does not follow it there (kind none: it is followed), and the text it
// holds (empty when it cannot be read).
struct LinkAtName {
    bool link = false;
    RefusalReason why;
    std::string target;
};
LinkAtName linkAtName(const ProgramFolder& folder, const std::string& name)
{
    LinkAtName found;
    const int fd = ::openat(folder.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return found;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
        found.link = true;
        found.why = linkRefusal(st, folder.fd(), folder.status());
        char buffer[PATH_MAX];
        const ssize_t length = ::readlinkat(fd, "", buffer, sizeof buffer);
        if (length > 0 && length < static_cast<ssize_t>(sizeof buffer))
            found.target.assign(buffer, static_cast<std::size_t>(length));
    }
    ::close(fd);
    return found;
}

ReplaceResult failedReplace(const char* step, int error)
{
    ReplaceResult result;
    result.step = step;
    result.error = errno = error;
    return result;
}

} // namespace

// The folder is reached by the checked walk where it and every step to it pass the holder's rule,
// else by the save's way (from "/", a link on the way judged by the table of links, one it does
// not follow refusing the save). The name itself is then looked at on one descriptor: a link
// there that the table lets be followed in that folder (any link where only root and the holder
// can write) stands for the file it names, read through the descriptor it was judged on. Any
// other is replaced itself, the holder's own and root's in /tmp too (another user may have moved
// it there from a folder she can write): the save writes a new file at the name, the file the
// link named keeps its bytes, and the result says so for the holder. Whatever another user puts
// there between two looks, the rename changes only the name, in the folder the holder named.
ReplaceResult replaceFile(const std::string& given, const ReplaceRule& rule, const std::function<bool(int fd)>& write)
{
    std::string path = given;
    // The links followed, by where they stand: one met again leads round in a loop.
    std::set<std::string> followed;
    for (int links = 0;; ++links) {
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string prefix = path.substr(0, path.size() - name.size());
        if (name.empty() || name == "." || name == "..")
            return failedReplace("target", EISDIR);
        // Only a look: a folder that fails the rule is no refusal here.
        ProgramFolder folder(folderOf(path), FolderUse::probe(RefusedContent::settings));
        if (!folder) {
            folder = ProgramFolder(folderOf(path), ProgramFolder::SaveWay{});
            if (!folder) {
                ReplaceResult result = failedReplace(folder.refused() ? "folder" : "create",
                                                     folder.refused() ? EACCES : folder.error());
                if (folder.refused()) {
                    result.refusedAt = folder.failedAt();
                    result.refusal = folder.reason();
                }
                return result;
            }
        }
        const LinkAtName at = linkAtName(folder, name);
        // Relative to the folder reached, by its own path.
        const std::string target =
            at.target.empty() || at.target[0] == '/' ? at.target : joined(folder.realPath(), at.target);
        if (at.link && !refuses(at.why)) {
            // Nothing is replaced at the end of a chain the save does not follow to its end (the
            // 41st link is no file to write in place of), and the result says which it was: a
            // chain too long or a loop, both beginning at the name the holder chose, or a link
            // whose text cannot be read.
            const std::string here = joined(folder.realPath(), name);
            const bool loop = !followed.insert(here).second;
            if (loop || links >= maxLinks || target.empty()) {
                ReplaceResult result = failedReplace("target", ELOOP);
                result.notAFile = target.empty() ? NotAFile::link : loop ? NotAFile::linkLoop : NotAFile::tooManyLinks;
                result.notAFileAt = target.empty() ? here : given;
                return result;
            }
            path = target;
            continue;
        }
        ReplaceResult result = replaceFileIn(folder.fd(), prefix, name, rule, write, true);
        if (at.link) {
            result.linkAt = joined(folder.realPath(), name);
            result.linkRefusal = at.why;
            result.linkTarget = target;
        }
        errno = result.error;
        return result;
    }
}

ReplaceResult replaceFile(const std::string& path, const ReplaceRule& rule, const void* data, std::size_t size)
{
    return replaceFile(path, rule, [data, size](int fd) { return writeAll(fd, data, size); });
}

ProgramFolder temporaryFolder(RefusedContent lost, TemporaryChoice* choice)
{
    std::vector<std::string> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        candidates.push_back(std::string(runtime) + "/palvorin");
    const char* tmp = std::getenv("TMPDIR");
    candidates.push_back(std::string(tmp && *tmp ? tmp : "/tmp") + "/palvorin-" + std::to_string(::getuid()));
    candidates.push_back(commonDataDir() + "/Palvorin/tmp");
    // Each candidate is walked without telling; its refusal is told once it is known what it
    // costs: a temporary folder not used when a later one is, the caller's loss when none is.
    ProgramFolder first;
    std::vector<Refusal> passedOver;
    for (std::size_t at = 0; at < candidates.size(); ++at) {
        const std::string& candidate = candidates[at];
        ProgramFolder folder(candidate, FolderUse::probe(lost), ProgramFolder::Make::privately);
        const struct stat& st = folder.status();
        if (folder && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
            // Root's, or one that could not be closed: no private folder of the holder's.
            ::close(folder.fd_);
            folder.fd_ = -1;
            folder.refuse(folder.path(), st.st_uid != ::geteuid()
                                             ? RefusalReason{RefusalKind::ownedByUser, static_cast<long long>(st.st_uid), {}}
                                             : RefusalReason{RefusalKind::openToOthers, -1, {}});
        }
        if (folder.refused())
            passedOver.push_back(Refusal{folder.path(), folder.failedAt() == folder.path() ? std::string() : folder.failedAt(),
                                         folder.reason(), RefusedContent::temporaryFiles, {}, {}});
        if (folder) {
            if (choice != nullptr) {
                choice->lasting = at + 1 == candidates.size();
                for (const Refusal& refusal : passedOver)
                    choice->passedOver.push_back(
                        PassedOver{refusal.folder.empty() ? refusal.path : refusal.folder, refusal.reason});
            } else {
                // Each told with the place taken instead.
                for (Refusal& refusal : passedOver) {
                    refusal.keptIn = folder.path();
                    noteRefusal(refusal);
                }
            }
            folder.use_ = FolderUse(lost);  // what is refused in it from now on is the caller's loss
            return folder;
        }
        if (first.failedAt().empty())
            first = std::move(folder);
    }
    for (Refusal& refusal : passedOver) {
        refusal.lost = lost;
        noteRefusal(refusal);
    }
    first.use_ = FolderUse(lost);
    return first;
}

} // namespace platform
