/*
 * Works out from the environment where the program's data lies, finds the running program's own
 * path, and makes folders or checks the length of paths. The data folders take an environment
 * variable or a default under homeDir, and the desktop folder is looked up through userDataDir.
 * Nothing is cached: each call reads the environment again, so a changed variable counts from the
 * next call on.
 */
#include "platform/Locations.h"

#include "platform/LockedFiles.h"
#include "platform/PosixWrite.h"
#include "platform/ProgramFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A variable set to an empty text counts as unset.
std::string envOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : fallback;
}

std::string stripTrailingSlash(std::string path)
{
    // Stops at one character, so "/" stays the root instead of becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string homeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return stripTrailingSlash(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return stripTrailingSlash(pw->pw_dir);
    return "/tmp";
}

std::string userDataDir() { return stripTrailingSlash(envOr("XDG_CONFIG_HOME", homeDir() + "/.config")); }

std::string commonDataDir() { return stripTrailingSlash(envOr("XDG_DATA_HOME", homeDir() + "/.local/share")); }

std::string stateDir() { return stripTrailingSlash(envOr("XDG_STATE_HOME", homeDir() + "/.local/state")); }

std::string desktopFolder()
{
    // Read as every file named by a path is; far more than it holds.
    std::string text;
    const std::string file = userDataDir() + "/user-dirs.dirs";
    // O_NONBLOCK keeps a FIFO at this name from holding up the open until a writer comes.
    if (const int fd = openFileAt(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); fd >= 0) {
        if (!readUpTo(fd, 1 << 20, text))
            text.clear();
        ::close(fd);
    }
    std::istringstream dirs(text);
    const std::string home = homeDir();
    for (std::string line; std::getline(dirs, line);) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        // The size check keeps the opening quote from passing as the closing one: the key alone,
        // 17 characters, also ends in a quote, and the length taken below would wrap under zero.
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With a home of /home/u, "$HOME/Desk" becomes /home/u/Desk.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        value = stripTrailingSlash(value);
        if (!value.empty() && value[0] == '/' && isFolder(value))
            return value;
    }
    const std::string desktop = home + "/Desktop";
    return isFolder(desktop) ? desktop : home;
}

std::string currentDirectory()
{
    // With a null buffer and size 0, glibc allocates as much as the path needs; the caller frees
    // it.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return {};
    std::string result(cwd);
    std::free(cwd);
    return result;
}

bool makeDirectories(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    // Makes one prefix per turn, parents first: "/a/b" gives "/a", then "/a/b".
    std::string current;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        const std::size_t next = path.find('/', pos + 1);
        current = path.substr(0, next);
        if (!current.empty() && current != "/") {
            if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST)
                return false;
        }
        pos = next;
    }
    // EEXIST also comes for a file of that name, so only this look tells whether a folder stands
    // there.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string privateTempDir()
{
    const ProgramFolder folder = temporaryFolder(RefusedContent::temporaryFiles);
    return folder ? folder.path() : std::string();
}

std::string executablePath()
{
    char buffer[4096];
    // readlink adds no NUL, so the text is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string executableDir()
{
    const std::string exe = executablePath();
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

bool pathWithinSystemLimits(const std::string& path)
{
    // PATH_MAX counts the closing NUL, hence >= here but > for NAME_MAX below.
    if (path.size() >= PATH_MAX)
        return false;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash - start > NAME_MAX)
            return false;
        start = slash + 1;
    }
    return true;
}

} // namespace platform
