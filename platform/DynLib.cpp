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
#include <set>
#include <sstream>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
thread_local std::string loaderError;

// The reader libraries of the process: loaded once, never unloaded (platform/DynLib.h). Those
// loaded through a descriptor are known to the loader as "/proc/self/fd/N" and to the program by
// the path that was checked, and by their file: the loader keeps every object's file mapped, so
// no other file takes its device and inode while the process lives.
struct ReaderLibraries {
    std::mutex lock;
    std::set<void*> modules;
    std::map<void*, std::string> checkedPaths;
    std::map<std::pair<dev_t, ino_t>, void*> byFile;
    // The numbers N of the names "/proc/self/fd/N" handed to the loader: it remembers every name
    // an object was opened by, for as long as the object stays, here for ever.
    std::set<int> namesGiven;
};
ReaderLibraries& readerLibraries()
{
    static auto* libraries = new ReaderLibraries();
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

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

void addFolder(std::vector<std::string>& folders, std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder[0] == '/' && std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
}

// The text of one loader configuration file, when it is a regular file of at most 1 MiB that
// this run has not read before (`read`: device and inode); a device, a FIFO, a folder or a file
// read already gives nothing, so an "include" of /dev/zero or of the including file ends.
bool readConfigurationText(const std::string& file, std::set<std::pair<dev_t, ino_t>>& read, std::string& text)
{
    constexpr off_t MAX_SIZE = 1 << 20;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_SIZE &&
              read.insert({st.st_dev, st.st_ino}).second;
    text.clear();
    if (ok) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            if (text.size() + static_cast<std::size_t>(got) > static_cast<std::size_t>(MAX_SIZE)) {
                ok = false;  // grown since fstat
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return ok;
}

// The folders one loader configuration file names, and those of the files it includes, each
// file read once. Includes nest at most 16 deep.
void readLoaderConfiguration(const std::string& file, int depth, std::set<std::pair<dev_t, ino_t>>& read,
                             std::vector<std::string>& folders)
{
    std::string text;
    if (depth > 16 || !readConfigurationText(file, read, text))
        return;
    const std::size_t slash = file.rfind('/');
    const std::string base = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    for (const platform::LoaderConfigurationEntry& entry : platform::parseLoaderConfiguration(text, base)) {
        if (!entry.include) {
            addFolder(folders, entry.path);
            continue;
        }
        glob_t matches {};
        if (::glob(entry.path.c_str(), 0, nullptr, &matches) == 0)
            for (std::size_t i = 0; i < matches.gl_pathc; ++i)
                readLoaderConfiguration(matches.gl_pathv[i], depth + 1, read, folders);
        ::globfree(&matches);
    }
}

platform::LibraryFailure failureOfErrno(int error)
{
    if (error == EACCES || error == EPERM)
        return platform::LibraryFailure::notReadable;
    if (error == ENOENT || error == ENOTDIR)
        return platform::LibraryFailure::notFound;
    return platform::LibraryFailure::notLoadable;
}

// The real path of `path` with every folder from the root down judged by the holder's rule;
// false with the reason otherwise, and the error of a path that does not resolve in `error`.
bool judgeFolders(const std::string& path, std::string& resolved, std::string& why, int& error)
{
    resolved.clear();
    error = 0;
    if (path.empty() || path[0] != '/') {
        why = "not an absolute path";
        return false;
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        error = errno;
        why = std::strerror(error);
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

// Loads the file open at `fd` (its status `st`, checked) by a "/proc/self/fd/N" the loader has
// never been given, so that it cannot stand for an object loaded before; the object is then
// made sure to be that file. Null with the loader's text in `failure` when it does not load.
void* loadDescriptor(int fd, const struct stat& st, std::string& failure)
{
    ReaderLibraries& libraries = readerLibraries();
    void* handle = nullptr;
    for (int attempt = 0; attempt < 16 && handle == nullptr && failure.empty(); ++attempt) {
        int loadFd = fd;
        {
            std::lock_guard<std::mutex> guard(libraries.lock);
            while (loadFd >= 0 && libraries.namesGiven.count(loadFd) != 0) {
                const int next = ::fcntl(fd, F_DUPFD_CLOEXEC, loadFd + 1);
                if (loadFd != fd)
                    ::close(loadFd);
                loadFd = next;
            }
            if (loadFd >= 0)
                libraries.namesGiven.insert(loadFd);
        }
        if (loadFd < 0) {
            failure = "no free descriptor";
            break;
        }
        const std::string name = "/proc/self/fd/" + std::to_string(loadFd);
        handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle == nullptr) {
            const char* err = ::dlerror();
            failure = err ? err : "cannot load";
            // A name the loader did not keep may be given again.
            std::lock_guard<std::mutex> guard(libraries.lock);
            libraries.namesGiven.erase(loadFd);
        } else if (!objectIsFile(handle, st)) {
            // Another's object by that name (loaded around this file's road): not this file.
            ::dlclose(handle);
            handle = nullptr;
        }
        if (loadFd != fd)
            ::close(loadFd);
    }
    return handle;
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

std::vector<LoaderConfigurationEntry> parseLoaderConfiguration(std::string_view text, const std::string& base)
{
    std::vector<LoaderConfigurationEntry> entries;
    std::istringstream in {std::string(text)};
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        if (line.compare(0, 7, "include") == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            std::istringstream patterns(line.substr(8));
            for (std::string pattern; patterns >> pattern;)
                if (pattern.find('\0') == std::string::npos)
                    entries.push_back({true, pattern[0] == '/' ? pattern : base + pattern});
            continue;
        }
        if (::strncasecmp(line.c_str(), "hwcap", 5) == 0 && line.size() > 5 && (line[5] == ' ' || line[5] == '\t'))
            continue;
        // A NUL would cut the folder short where it is used as a path.
        std::string folder = trimmed(line.substr(0, line.find('=')));
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty() && folder[0] == '/' && folder.find('\0') == std::string::npos)
            entries.push_back({false, std::move(folder)});
    }
    return entries;
}

std::vector<std::string> loaderLibraryDirectories()
{
    const char* setting = std::getenv(loaderConfigurationVariable);
    std::vector<std::string> folders;
    std::set<std::pair<dev_t, ino_t>> read;
    readLoaderConfiguration(setting != nullptr && *setting != '\0' ? setting : "/etc/ld.so.conf", 0, read, folders);
    for (const std::string& folder : systemLibraryDirectories())
        addFolder(folders, folder);
    return folders;
}

std::vector<std::string> fixedLibraryDirectories()
{
    std::vector<std::string> dirs = loaderLibraryDirectories();
    const std::string exeDir = executableDir();
    if (!exeDir.empty())
        addFolder(dirs, exeDir);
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

const char* libraryFailureReason(LibraryFailure failure)
{
    switch (failure) {
    case LibraryFailure::notFound: return libraryNotFoundReason;
    case LibraryFailure::notAbsolute: return libraryRelativeReason;
    case LibraryFailure::notReadable: return libraryNotReadableReason;
    case LibraryFailure::notLoadable: return libraryNotLoadableReason;
    case LibraryFailure::none:
    case LibraryFailure::refused: break;
    }
    return "";
}

bool isTrustedLibraryPath(const std::string& path, std::string& resolved, std::string& why)
{
    int error = 0;
    return judgeFolders(path, resolved, why, error);
}

LibraryFile resolveLibraryName(const std::string& name, const std::vector<std::string>& folders)
{
    if (!name.empty() && name[0] == '/') {
        // A path from the root stands for what is there; only a file that is missing for sure
        // is none (one that cannot be reached is left to the load to tell).
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return {{}, LibraryFailure::notFound};
        return {name, LibraryFailure::none};
    }
    if (name.find('/') != std::string::npos)
        return {{}, LibraryFailure::notAbsolute};
    if (!name.empty())
        for (const std::string& folder : folders) {
            if (folder.empty() || folder[0] != '/')
                continue;
            for (const std::string& fileName : libraryFileNames(name)) {
                const std::string path = folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
                struct stat st {};
                if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    return {path, LibraryFailure::none};
            }
        }
    return {{}, LibraryFailure::notFound};
}

LibraryFile resolveLibraryName(const std::string& name)
{
    return resolveLibraryName(name, fixedLibraryDirectories());
}

LibraryLoad loadCheckedLibrary(const std::string& name, LibraryTrust trust)
{
    LibraryLoad load;
    auto fail = [&](LibraryFailure failure, const std::string& why, const std::string& what, DWORD code) {
        load.failure = failure;
        load.why = why.empty() ? libraryFailureReason(failure) : why;
        loaderError = what + ": " + load.why;
        SetLastError(code);
        return load;
    };
    const LibraryFile found = resolveLibraryName(name);
    if (found.failure != LibraryFailure::none)
        return fail(found.failure, {}, name,
                    found.failure == LibraryFailure::notAbsolute ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND);
    load.file = found.file;

    std::string resolved;
    std::string directoryWhy;
    int error = 0;
    const bool directoriesSafe = judgeFolders(found.file, resolved, directoryWhy, error);
    if (resolved.empty())
        return fail(failureOfErrno(error), {}, found.file, ERROR_MOD_NOT_FOUND);
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return fail(failureOfErrno(error), {}, resolved, ERROR_MOD_NOT_FOUND);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(LibraryFailure::notLoadable, {}, resolved, ERROR_MOD_NOT_FOUND);
    }
    std::string why = platform::foreignReason(fd, st);
    if (why.empty() && !directoriesSafe)
        why = directoryWhy;
    if (!why.empty() && trust == LibraryTrust::required) {
        ::close(fd);
        return fail(LibraryFailure::refused, why, resolved, ERROR_ACCESS_DENIED);
    }

    // The same file loaded before: its module, as the loader would hand it out.
    void* handle = nullptr;
    {
        ReaderLibraries& libraries = readerLibraries();
        std::lock_guard<std::mutex> guard(libraries.lock);
        const auto known = libraries.byFile.find({st.st_dev, st.st_ino});
        if (known != libraries.byFile.end())
            handle = known->second;
    }
    if (handle == nullptr) {
        if (checkHook != nullptr)
            checkHook(resolved);
        // The loader opens the descriptor's file, the one just checked, whatever the path now
        // names.
        std::string failure;
        handle = loadDescriptor(fd, st, failure);
        if (handle == nullptr) {
            ::close(fd);
            load.failure = LibraryFailure::notLoadable;
            load.why = libraryNotLoadableReason;
            loaderError = resolved + ": " + (failure.empty() ? std::string("cannot load") : failure);
            SetLastError(ERROR_MOD_NOT_FOUND);
            return load;
        }
        ReaderLibraries& libraries = readerLibraries();
        std::lock_guard<std::mutex> guard(libraries.lock);
        libraries.modules.insert(handle);
        libraries.checkedPaths.emplace(handle, resolved);
        libraries.byFile.emplace(std::make_pair(st.st_dev, st.st_ino), handle);
    }
    ::close(fd);
    load.module = handle;
    load.why = why;  // a warning only (warnOnly)
    loaderError.clear();
    SetLastError(ERROR_SUCCESS);
    return load;
}

std::string checkedLibraryPath(HMODULE module)
{
    ReaderLibraries& libraries = readerLibraries();
    std::lock_guard<std::mutex> guard(libraries.lock);
    const auto found = libraries.checkedPaths.find(module);
    return found == libraries.checkedPaths.end() ? std::string() : found->second;
}

bool isReaderLibrary(HMODULE module)
{
    ReaderLibraries& libraries = readerLibraries();
    std::lock_guard<std::mutex> guard(libraries.lock);
    return libraries.modules.count(module) != 0;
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
    // A reader library stays: the handle is let go of, nothing is unloaded.
    if (platform::isReaderLibrary(module))
        return TRUE;
    return ::dlclose(module) == 0 ? TRUE : FALSE;
}
