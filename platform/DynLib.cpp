#include "platform/DynLib.h"

#include "platform/LastError.h"
#include "platform/Locations.h"
#include "platform/ProgramFolder.h"
#include "platform/TextConv.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
thread_local std::string loaderError;

// The files loaded through a descriptor: the loader knows them as "/proc/self/fd/N", the
// program by the path that was checked. Counted like the loader's own references.
struct CheckedLibrary {
    std::string path;
    int references = 0;
};
std::mutex checkedLock;
std::map<void*, CheckedLibrary>& checkedLibraries()
{
    static auto* libraries = new std::map<void*, CheckedLibrary>();
    return *libraries;
}

platform::LibraryCheckHook checkHook = nullptr;

// Whether the loaded object is the descriptor's file: the mapping that holds the object's
// dynamic section comes from the file's device and inode (/proc/self/maps). The loader hands
// out an object it already holds under the same name (it remembers every name an object was
// opened by), so a "/proc/self/fd/N" used before may stand for another file.
bool objectIsFile(void* handle, const struct stat& file)
{
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return false;
    const auto address = reinterpret_cast<unsigned long>(map->l_ld);
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    bool same = false;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0;
        unsigned long to = 0;
        unsigned long offset = 0;
        unsigned long inode = 0;
        unsigned major = 0;
        unsigned minor = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s %lx %x:%x %lu", &from, &to, perms, &offset, &major, &minor, &inode) == 7 &&
            from <= address && address < to) {
            same = makedev(major, minor) == file.st_dev && inode == file.st_ino;
            break;
        }
    }
    std::fclose(maps);
    return same;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

namespace platform {

std::vector<std::string> libraryFileNames(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return {};
    if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".dll") {
        const std::string base = name.substr(0, name.size() - 4);
        return {"lib" + lower(base) + ".so", base + ".so"};
    }
    return {name};
}

std::vector<std::string> systemLibraryDirectories()
{
    std::vector<std::string> dirs;
    const std::string multiarch = PALVORIN_LIBRARY_ARCHITECTURE;
    if (!multiarch.empty()) {
        dirs.push_back("/usr/lib/" + multiarch);
        dirs.push_back("/lib/" + multiarch);
    }
    dirs.push_back("/usr/lib");
    dirs.push_back("/lib");
    return dirs;
}

std::vector<std::string> fixedLibraryDirectories()
{
    std::vector<std::string> dirs = systemLibraryDirectories();
    const std::string exeDir = executableDir();
    if (!exeDir.empty())
        dirs.push_back(exeDir);
    return dirs;
}

bool isTrustedLibraryDirectory(const std::string& directory, std::string& why)
{
    if (directory.empty() || directory[0] != '/') {
        why = "not an absolute path";
        return false;
    }
    // Judged on a descriptor of its own, from which its access list is read too.
    const int fd = ::open(directory.c_str(), O_PATH | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        why = "cannot be read";
        return false;
    }
    if (!S_ISDIR(st.st_mode))
        why = "not a directory";
    else
        why = foreignReason(fd, st);
    ::close(fd);
    return why.empty();
}

std::vector<std::string> libraryCandidates(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return {name};
    const std::vector<std::string> names = libraryFileNames(name);
    std::vector<std::string> candidates = names;
    const std::string exeDir = executableDir();
    if (!exeDir.empty())
        for (const std::string& n : names)
            candidates.push_back(exeDir + "/" + n);
    return candidates;
}

std::string lastLoaderError() { return loaderError; }

bool isTrustedLibraryPath(const std::string& path, std::string& resolved, std::string& why)
{
    resolved.clear();
    if (path.empty() || path[0] != '/') {
        why = "not an absolute path";
        return false;
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    resolved = real;
    std::free(real);
    // Every directory from the root down to the file's own.
    for (std::size_t slash = 0; slash != std::string::npos && slash < resolved.size();
         slash = resolved.find('/', slash + 1)) {
        const std::string directory = slash == 0 ? "/" : resolved.substr(0, slash);
        const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            why = "directory " + directory + " cannot be read";
            return false;
        }
        // A directory of root's with the sticky bit (/tmp) passes: there nobody else can rename
        // or remove the entries that lead on.
        why = platform::foreignReason(fd, st, true);
        ::close(fd);
        if (!why.empty()) {
            why = "directory " + directory + " " + why;
            return false;
        }
    }
    why.clear();
    return true;
}

bool othersCanChangeLibrary(const std::string& path, std::string& why)
{
    why.clear();
    std::string resolved;
    std::string directoryWhy;
    const bool directoriesSafe = isTrustedLibraryPath(path, resolved, directoryWhy);
    const int fd = resolved.empty() ? -1 : ::open(resolved.c_str(), O_PATH | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    why = platform::foreignReason(fd, st);
    ::close(fd);
    if (why.empty() && !directoriesSafe)
        why = directoryWhy;
    return !why.empty();
}

HMODULE loadCheckedLibrary(const std::string& path, LibraryTrust trust, std::string& why)
{
    why.clear();
    std::string resolved;
    std::string directoryWhy;
    const bool directoriesSafe = isTrustedLibraryPath(path, resolved, directoryWhy);
    if (resolved.empty()) {
        // Not an absolute path, or no file to resolve: refused, or left to the ordinary way
        // (a bare name is looked up in the fixed places; a missing file fails there).
        if (trust == LibraryTrust::required) {
            why = directoryWhy;
            loaderError = path + ": " + why;
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return LoadLibraryA(path.c_str());
    }
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        loaderError = resolved + ": " + why;
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if ((why = platform::foreignReason(fd, st)).empty() && !directoriesSafe)
        why = directoryWhy;
    if (!why.empty() && (trust == LibraryTrust::required || !S_ISREG(st.st_mode))) {
        ::close(fd);
        loaderError = resolved + ": " + why;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (checkHook != nullptr)
        checkHook(resolved);

    // The loader opens the descriptor's file, the one just checked, whatever the path now
    // names. Should the name stand for an object loaded earlier, another number is taken.
    int loadFd = fd;
    void* handle = nullptr;
    std::string failure;
    for (int attempt = 0; attempt < 16 && handle == nullptr && failure.empty(); ++attempt) {
        const std::string name = "/proc/self/fd/" + std::to_string(loadFd);
        handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* err = ::dlerror();
            failure = err ? err : "cannot load";
        } else if (!objectIsFile(handle, st)) {
            ::dlclose(handle);
            handle = nullptr;
            const int next = ::fcntl(fd, F_DUPFD_CLOEXEC, loadFd + 1);
            if (loadFd != fd)
                ::close(loadFd);
            if (next < 0)
                failure = "no free descriptor";
            loadFd = next;
        }
    }
    if (loadFd != fd && loadFd >= 0)
        ::close(loadFd);
    ::close(fd);
    if (handle == nullptr) {
        loaderError = resolved + ": " + (failure.empty() ? std::string("cannot load") : failure);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(checkedLock);
        CheckedLibrary& entry = checkedLibraries()[handle];
        if (entry.references == 0)
            entry.path = resolved;
        ++entry.references;
    }
    loaderError.clear();
    SetLastError(ERROR_SUCCESS);
    return handle;
}

std::string checkedLibraryPath(HMODULE module)
{
    std::lock_guard<std::mutex> guard(checkedLock);
    const auto found = checkedLibraries().find(module);
    return found == checkedLibraries().end() ? std::string() : found->second.path;
}

void setLibraryCheckHookForTests(LibraryCheckHook hook) { checkHook = hook; }

} // namespace platform

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name) {
        loaderError = "empty library name";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string firstError;
    for (const std::string& candidate : platform::libraryCandidates(name)) {
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            loaderError.clear();
            return handle;
        }
        const char* err = ::dlerror();
        if (firstError.empty() && err)
            firstError = err;
    }
    loaderError = firstError.empty() ? std::string("cannot load ") + name : firstError;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(platform::wideToUtf8(std::wstring_view(name)).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR symbol)
{
    if (!module || !symbol) {
        loaderError = !module ? "no library loaded" : "no symbol name";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(module, symbol);
    if (!address) {
        const char* err = ::dlerror();
        loaderError = err ? err : std::string("symbol not found: ") + symbol;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(checkedLock);
        const auto found = checkedLibraries().find(module);
        if (found != checkedLibraries().end() && --found->second.references <= 0)
            checkedLibraries().erase(found);
    }
    return ::dlclose(module) == 0 ? TRUE : FALSE;
}
