/*
 * Makes, opens, fills and removes a chain of folders whose whole path may be too long for a system
 * call. Inside the chain each call gets one short name relative to a descriptor of the parent
 * folder. The constructor first computes the path as a string of the exact length, then splits it
 * into the names it creates.
 */
#include "support/DeepFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names below the base, in order.
std::vector<std::string> namesOf(const std::string& relative)
{
    std::vector<std::string> names;
    // Starts behind the leading slash: "/vvv/ww" gives "vvv" and "ww".
    std::size_t at = 1;
    while (at < relative.size()) {
        std::size_t slash = relative.find('/', at);
        if (slash == std::string::npos)
            slash = relative.size();
        names.push_back(relative.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}

// Removes everything inside the open folder `fd` (taken over), name by name.
void emptyFolder(int fd)
{
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    // The names are gathered before anything is removed, because what readdir shows of a folder
    // changed during the reading is unspecified. Each level stays open while the one below is
    // emptied, so the descriptors in use grow with the depth.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    const int at = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        // A symbolic link to a folder is not followed: the link itself is unlinked.
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            const int inner = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0)
                emptyFolder(inner);
            ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(at, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

} // namespace

DeepFolder::DeepFolder(const std::string& base, std::size_t length) : base_(base)
{
    std::string relative;
    // Each round adds ten bytes and leaves at least two for the last slash and letter. With a base
    // of 10 bytes and a length of 40, two rounds reach 30 and the last name gets 9 letters. The
    // length must exceed the base by at least 2.
    while (base.size() + relative.size() + 11 < length)
        relative += "/" + std::string(9, 'v');
    relative += "/" + std::string(length - base.size() - relative.size() - 1, 'w');
    path_ = base + relative;
    const std::vector<std::string> names = namesOf(relative);
    first_ = names.front();
    int at = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        if (at < 0)
            break;
        // A folder already there is used as it is, and the destructor empties it too.
        if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
            ADD_FAILURE() << "mkdirat " << name << ": " << std::strerror(errno);
        const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    if (at < 0)
        ADD_FAILURE() << "cannot make a folder of " << length << " bytes below " << base;
    else
        ::close(at);
}

DeepFolder::~DeepFolder()
{
    const int base = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0)
        return;
    const int first = ::openat(base, first_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (first >= 0)
        emptyFolder(first);
    ::unlinkat(base, first_.c_str(), AT_REMOVEDIR);
    ::close(base);
}

// The caller closes the descriptor returned.
int DeepFolder::open() const
{
    int at = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : namesOf(path_.substr(base_.size()))) {
        if (at < 0)
            return -1;
        const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    return at;
}

std::string DeepFolder::copyIn(const std::string& source, const std::string& name) const
{
    const int folder = open();
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = folder < 0 ? -1 : ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    bool copied = from >= 0 && to >= 0;
    char buffer[65536];
    // Reading 0 bytes ends the loop with copied still true; a read error or a short write ends it
    // with false.
    for (ssize_t got = 0; copied && (got = ::read(from, buffer, sizeof buffer)) != 0;)
        copied = got > 0 && ::write(to, buffer, static_cast<std::size_t>(got)) == got;
    if (to >= 0)
        ::fchmod(to, 0755);  // whatever the umask
    for (const int fd : {folder, from, to})
        if (fd >= 0)
            ::close(fd);
    EXPECT_TRUE(copied) << source << " into a folder of " << path_.size() << " bytes";
    return path_ + "/" + name;
}

std::string deepPathTo(const std::string& folder, std::size_t length, const std::string& name)
{
    std::string path = folder;
    // With a folder of 10 bytes, the name "/f" and a length of 40, two rounds reach 30, then a
    // slash, 7 letters and the name fill up the rest.
    while (path.size() + 10 + 1 + name.size() <= length)
        path += "/" + std::string(9, 'v');
    path += "/" + std::string(length - path.size() - 1 - name.size(), 'w');
    return path + name;
}

std::wstring deepPathOf(std::size_t length, wchar_t letter)
{
    std::wstring path;
    // A length of 25 gives two names of nine letters and a last one of 4.
    while (path.size() + 11 < length)
        path += L"/" + std::wstring(9, letter);
    return path + L"/" + std::wstring(length - path.size() - 1, letter);
}
