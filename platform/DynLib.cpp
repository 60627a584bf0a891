#include "platform/DynLib.h"

#include "platform/ElfLibrary.h"
#include "platform/LastError.h"
#include "platform/LibraryDependencies.h"
#include "platform/Locations.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
thread_local std::string loaderError;

// The reader libraries of the process: loaded once, never unloaded (platform/DynLib.h), known
// by the path that was checked and by their file: the loader keeps every object's file mapped,
// so no other file takes its device and inode while the process lives. The loader knows each by
// the checked path it was loaded by (byPath), and hands it out for that path whatever file is
// there now. Each keeps the functions its symbol table was asked for and whether it offered them.
struct ReaderLibraries {
    std::mutex lock;
    std::set<void*> modules;
    std::map<void*, std::string> checkedPaths;
    std::map<std::pair<dev_t, ino_t>, void*> byFile;
    std::map<std::string, void*> byPath;
    std::map<void*, std::map<std::string, bool>> functions;
};
ReaderLibraries& readerLibraries()
{
    static auto* libraries = new ReaderLibraries();
    return *libraries;
}

// Whether the kept module offers the interface's functions: as its symbol table said when it
// was loaded, or, for a function not asked for then, as the loaded module defines it (a function
// symbol of its own under that name). Called with the libraries' lock held.
bool keptModuleOffers(ReaderLibraries& libraries, void* module, const platform::LibraryInterface& interface)
{
    std::map<std::string, bool>& known = libraries.functions[module];
    for (const std::string& function : interface.functions) {
        auto found = known.find(function);
        if (found == known.end()) {
            struct link_map* map = nullptr;
            void* owner = nullptr;
            void* entry = nullptr;
            Dl_info info {};
            void* address = ::dlsym(module, function.c_str());
            const bool mine = address != nullptr && ::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 &&
                              ::dladdr1(address, &info, &owner, RTLD_DL_LINKMAP) != 0 && owner == map &&
                              ::dladdr1(address, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr &&
                              info.dli_sname != nullptr && function == info.dli_sname;
            const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
            const bool offered = mine && (ELF64_ST_TYPE(symbol->st_info) == STT_FUNC ||
                                          ELF64_ST_TYPE(symbol->st_info) == STT_GNU_IFUNC);
            found = known.emplace(function, offered).first;
        }
        if (!found->second)
            return false;
    }
    return true;
}

platform::LibraryCheckHook checkHook = nullptr;

// A mapping of this process as /proc/self/maps lists it: its range and the inode number of the
// file it maps. The device that list shows is not read: it is the file system's own (the inode's
// super block), while stat reports the device the file system gives the file; on btrfs (every
// subvolume, the top level too) the two differ, and on overlayfs of older kernels the list
// shows the layer's device where stat shows the overlay's.
struct Mapping {
    unsigned long from = 0;
    unsigned long to = 0;
    unsigned long inode = 0;
    // The list's device field as text: compared only with another mapping's, never with stat's.
    char device[16] = {};
};

// The mapping that holds `address`; none when /proc/self/maps cannot be read or lists none.
std::optional<Mapping> mappingAt(const void* address)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // Lines end at a newline only: the kernel escapes one in a file's name.
    const auto wanted = reinterpret_cast<unsigned long>(address);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        Mapping mapping;
        if (std::sscanf(line.c_str(), "%lx-%lx %*s %*x %15s %lu", &mapping.from, &mapping.to, mapping.device,
                        &mapping.inode) == 4 &&
            mapping.from <= wanted && wanted < mapping.to)
            return mapping;
    }
    return std::nullopt;
}

// The mapping's entry in /proc/self/map_files: a link to the file it maps.
std::string mapFilesEntry(const Mapping& mapping)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/map_files/%lx-%lx", mapping.from, mapping.to);
    return name;
}

enum class Sameness { same, other, unknown };

// Whether the loaded object is the checked file, open as `fd`: the mapping that holds the
// object's dynamic section (the loader's link map's l_ld) against a mapping of the descriptor
// made here, each as the kernel reports the file it maps. The loader hands out an object it
// already holds under the same name, which may be another file than the one the path names now,
// and the path may name another file by the time the loader opens it.
//
// Both sides are mappings, not the descriptor's fstat: overlayfs of older kernels (before about
// 6.6) maps the layer's file (its device and inode, its path) for a file opened on the overlay,
// and does so alike for both mappings. Two roads, by what the kernel lets this process see:
// - stat through /proc/self/map_files gives the device and inode stat reports, on every file
//   system; it compares exactly. Following those links needs CAP_CHECKPOINT_RESTORE or
//   CAP_SYS_ADMIN (EPERM otherwise, on every kernel), so it is root's road only.
// - Every other user (a holder's ordinary start) may read the links' text, not follow them. Then
//   the two mappings are the same file when /proc/self/maps gives both the same device and
//   inode number (the list's device of one mapping against the other's, each the file system's
//   own) and the links name one path. The inode number alone is not enough: it repeats across
//   btrfs subvolumes, which share the list's device (a subvolume renamed into the place of
//   another holds a file of the same number at the same name); the path alone neither: a file
//   put at the name since. Two files of one number and device named by one path are possible
//   only with the same file system mounted over a folder on the way, or a subvolume renamed
//   there and back between the two readings: only root and the holder can do either, who can
//   change the library anyway. A
//   file deleted since shows " (deleted)" after its path, in both links alike.
// Where neither can be read (no /proc, a sandbox that hides it, kernels before 4.3, which show
// the links to root only), the loaded object cannot be told from another: unknown, and the
// caller refuses it, saying why (`why`): an object nobody compared may be another file than
// the one judged.
Sameness objectIsFile(void* handle, int fd, std::string& why)
{
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        why = "the loader gives no link map";
        return Sameness::unknown;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t length = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
    void* own = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (own == MAP_FAILED) {
        why = std::string("the checked file cannot be mapped: ") + std::strerror(errno);
        return Sameness::unknown;
    }
    const std::optional<Mapping> loaded = mappingAt(map->l_ld);
    const std::optional<Mapping> checked = mappingAt(own);
    Sameness result = Sameness::unknown;
    if (!loaded || !checked) {
        why = "/proc/self/maps lists no mapping of it";
    } else {
        const std::string loadedEntry = mapFilesEntry(*loaded);
        const std::string checkedEntry = mapFilesEntry(*checked);
        struct stat loadedFile {};
        struct stat checkedFile {};
        int error = 0;
        if (::stat(loadedEntry.c_str(), &loadedFile) == 0 && ::stat(checkedEntry.c_str(), &checkedFile) == 0) {
            result = loadedFile.st_dev == checkedFile.st_dev && loadedFile.st_ino == checkedFile.st_ino ? Sameness::same
                                                                                                        : Sameness::other;
        } else if ((error = errno) == EPERM || error == EACCES) {
            const auto linkText = [&error](const std::string& entry) {
                char text[PATH_MAX + 32];
                const ssize_t got = ::readlink(entry.c_str(), text, sizeof text);
                if (got > 0 && got < static_cast<ssize_t>(sizeof text))
                    return std::string(text, static_cast<std::size_t>(got));
                error = got < 0 ? errno : ENAMETOOLONG;
                return std::string();
            };
            const std::string loadedPath = linkText(loadedEntry);
            const std::string checkedPath = linkText(checkedEntry);
            if (loadedPath.empty() || checkedPath.empty())
                why = std::string("/proc/self/map_files cannot be read: ") + std::strerror(error);
            else
                result = loaded->inode == checked->inode && std::strcmp(loaded->device, checked->device) == 0 &&
                                 loadedPath == checkedPath
                             ? Sameness::same
                             : Sameness::other;
        } else {
            why = std::string("/proc/self/map_files cannot be read: ") + std::strerror(error);
        }
    }
    ::munmap(own, length);
    return result;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void addFolder(std::vector<std::string>& folders, std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder[0] == '/' && std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
}

platform::LibraryFailure failureOfErrno(int error)
{
    if (error == EACCES || error == EPERM)
        return platform::LibraryFailure::notReadable;
    if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG)
        return platform::LibraryFailure::notFound;
    return platform::LibraryFailure::notLoadable;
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

std::vector<std::string> fixedLibraryDirectories()
{
    std::vector<std::string> dirs = loaderLibraryDirectories();
    const std::string exeDir = executableDir();
    if (!exeDir.empty())
        addFolder(dirs, exeDir);
    return dirs;
}

LibraryFolders::LibraryFolders(Reader reader) : reader(std::move(reader)) {}

void LibraryFolders::readOnce()
{
    if (read)
        return;
    if (reader) {
        list = reader();
    } else {
        LoaderFolders loader = loaderLibraryFolders();
        list = std::move(loader.folders);
        refused = std::move(loader.refused);
        if (const std::string exeDir = executableDir(); !exeDir.empty())
            addFolder(list, exeDir);
    }
    read = true;
}

std::vector<std::string> LibraryFolders::folders()
{
    std::lock_guard<std::mutex> guard(lock);
    readOnce();
    return list;
}

std::vector<RefusedLibraryFolder> LibraryFolders::refusedFolders()
{
    std::lock_guard<std::mutex> guard(lock);
    readOnce();
    return refused;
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

RefusalReason libraryFailureReason(LibraryFailure failure)
{
    switch (failure) {
    case LibraryFailure::notFound: return {RefusalKind::libraryNotFound, -1, {}};
    case LibraryFailure::notAbsolute: return {RefusalKind::libraryRelative, -1, {}};
    case LibraryFailure::notReadable: return {RefusalKind::libraryNotReadable, -1, {}};
    case LibraryFailure::notLoadable: return {RefusalKind::libraryNotLoadable, -1, {}};
    case LibraryFailure::none:
    case LibraryFailure::refused:
    case LibraryFailure::noInterface: break;
    }
    return {};
}

const LibraryInterface& ctApiInterface()
{
    static const LibraryInterface interface {{"CT_init", "CT_data", "CT_close"}, RefusalKind::libraryWithoutCtApi};
    return interface;
}

const LibraryInterface& pkcs11Interface()
{
    static const LibraryInterface interface {{"C_GetFunctionList"}, RefusalKind::libraryWithoutPkcs11};
    return interface;
}

LibraryFile resolveLibraryName(const std::string& name, LibraryFolders& folders)
{
    const auto failed = [](LibraryFailure failure) {
        return LibraryFile{{}, failure, libraryFailureReason(failure), {}};
    };
    if (!name.empty() && name[0] == '/') {
        // A path from the root stands for what is there; only a file that is missing for sure
        // is none (one that cannot be reached is left to the load to tell).
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return failed(LibraryFailure::notFound);
        return {name, LibraryFailure::none, {}, {}};
    }
    if (name.find('/') != std::string::npos)
        return failed(LibraryFailure::notAbsolute);
    if (name.empty())
        return failed(LibraryFailure::notFound);
    const auto inFolder = [&](const std::string& folder) {
        for (const std::string& fileName : libraryFileNames(name)) {
            const std::string path = folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
            if (isLoadableCandidate(path))
                return path;
        }
        return std::string();
    };
    for (const std::string& folder : folders.folders())
        if (!folder.empty() && folder[0] == '/')
            if (std::string path = inFolder(folder); !path.empty())
                return {path, LibraryFailure::none, {}, {}};
    // Found only in a folder the rule refused when the folders were read: judged again (the
    // holder may have mended it since, as the box advised); still refused, that is why, not a
    // missing file.
    for (const RefusedLibraryFolder& refused : folders.refusedFolders()) {
        if (refused.path.empty() || refused.path[0] != '/')
            continue;
        const std::string path = inFolder(refused.path);
        if (path.empty())
            continue;
        const ProgramFolder judged(refused.path, FolderUse::probe(RefusedContent::libraryFolder));
        if (judged)
            return {path, LibraryFailure::none, {}, {}};
        if (judged.refused())
            return {path, LibraryFailure::refused, judged.reason(), judged.failedAt()};
    }
    return failed(LibraryFailure::notFound);
}

LibraryFile resolveLibraryName(const std::string& name, const std::vector<std::string>& folders)
{
    LibraryFolders given([&folders] { return folders; });
    return resolveLibraryName(name, given);
}

LibraryFile resolveLibraryName(const std::string& name)
{
    LibraryFolders fixed;
    return resolveLibraryName(name, fixed);
}

LibraryLoad loadCheckedLibrary(const std::string& name, const LibraryInterface& interface, LibraryFolders* folders,
                               const BeforeLibraryRuns& beforeItRuns)
{
    LibraryLoad load;
    auto fail = [&](LibraryFailure failure, const RefusalReason& reason, const std::string& folder,
                    const std::string& what, DWORD code) {
        load.failure = failure;
        load.reason = refuses(reason) ? reason : libraryFailureReason(failure);
        load.folder = folder;
        loaderError = what + ": " + reasonWords(load.reason, load.folder) +
                      (load.dependency.empty() ? std::string()
                                               : ", dependency " + load.dependency + " of " + load.neededBy);
        // A refusal is the holder's to hear of, whoever asked for the library: under the name
        // as it was asked for (a reader's stored name), with the file it stood for.
        if (failure == LibraryFailure::refused)
            noteLibraryRefusal(name, load.file, load.reason, load.folder, load.dependency, load.neededBy);
        SetLastError(code);
        return load;
    };
    LibraryFolders fixed;
    const LibraryFile found = resolveLibraryName(name, folders != nullptr ? *folders : fixed);
    if (found.failure != LibraryFailure::none) {
        load.file = found.file;
        return fail(found.failure, found.reason, found.folder, name,
                    found.failure == LibraryFailure::notAbsolute || found.failure == LibraryFailure::refused
                        ? ERROR_ACCESS_DENIED
                        : ERROR_MOD_NOT_FOUND);
    }
    load.file = found.file;

    // The path as written, every folder and link on it, then the file, by the holder's rule.
    const CheckedFile checked = openCheckedFileFollowingLinks(found.file, FolderUse::probe(RefusedContent::readerLibrary));
    if (checked.fd < 0) {
        // A folder, a device or a FIFO where the library should be is no library.
        struct stat entry {};
        if (checked.refused && checked.failedAt == checked.realPath &&
            ::lstat(checked.realPath.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode))
            return fail(LibraryFailure::notLoadable, {}, {}, found.file, ERROR_MOD_NOT_FOUND);
        if (checked.refused)
            return fail(LibraryFailure::refused, checked.reason, checked.folder, found.file, ERROR_ACCESS_DENIED);
        return fail(failureOfErrno(checked.error), {}, {}, found.file, ERROR_MOD_NOT_FOUND);
    }
    const int fd = checked.fd;
    const std::string& real = checked.realPath;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail(LibraryFailure::notReadable, {}, {}, real, ERROR_MOD_NOT_FOUND);
    }

    // A library this program checked and keeps, looked up first: the same file, or the module
    // the loader holds under the checked path (a file put there since is used from the next
    // start). It is what was judged when it was loaded.
    const auto handOutKept = [&](void* kept) {
        ReaderLibraries& libraries = readerLibraries();
        std::lock_guard<std::mutex> guard(libraries.lock);
        return keptModuleOffers(libraries, kept, interface);
    };
    // Loaded (what was refused before was mended, or it was loaded before): no longer shown as
    // not loaded.
    const auto handOut = [&](void* module) {
        load.module = module;
        noteLibraryLoaded(name, found.file);
        loaderError.clear();
        SetLastError(ERROR_SUCCESS);
        return load;
    };
    void* handle = nullptr;
    {
        ReaderLibraries& libraries = readerLibraries();
        std::lock_guard<std::mutex> guard(libraries.lock);
        if (const auto known = libraries.byFile.find({st.st_dev, st.st_ino}); known != libraries.byFile.end())
            handle = known->second;
        else if (const auto named = libraries.byPath.find(real); named != libraries.byPath.end())
            handle = named->second;
    }
    if (handle != nullptr) {
        ::close(fd);
        if (!handOutKept(handle))
            return fail(LibraryFailure::noInterface, {interface.missing, -1, {}}, {}, real, ERROR_PROC_NOT_FOUND);
        if (beforeItRuns)
            beforeItRuns(real, false);
        return handOut(handle);
    }

    // The descriptor stays open until the loaded object was compared with it (objectIsFile).
    struct Descriptor {
        int fd;
        ~Descriptor() { ::close(fd); }
    } const held {fd};
    // What the file is, read from the checked descriptor before any of its code runs: the
    // interface's functions looked up, and all that the loader will open for it judged.
    const ElfLibrary elf = readElfLibrary(fd, interface.functions);
    if (!elf.readable || !elf.forThisProcess)
        return fail(LibraryFailure::notLoadable, {}, {}, real, ERROR_MOD_NOT_FOUND);
    for (const std::string& function : interface.functions)
        if (!elf.exports(function))
            return fail(LibraryFailure::noInterface, {interface.missing, -1, {}}, {}, real, ERROR_PROC_NOT_FOUND);
    LibraryDependencies dependencies;
    if (const DependencyRefusal refusal = dependencies.judge(real, elf, {st.st_dev, st.st_ino})) {
        // Noted as its record: the folder refused, and the dependency it lay on the way to.
        load.dependency = refusal.dependency;
        load.neededBy = refusal.neededBy;
        return fail(LibraryFailure::refused, refusal.reason, refusal.folder, real, ERROR_ACCESS_DENIED);
    }

    if (beforeItRuns)
        beforeItRuns(real, true);
    if (checkHook != nullptr)
        checkHook(real);
    // By the checked real path: nobody but root and the holder can change what it names, and the
    // loader takes the library's own folder for $ORIGIN from it.
    handle = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* err = ::dlerror();
        load.failure = LibraryFailure::notLoadable;
        load.reason = libraryFailureReason(load.failure);
        loaderError = real + ": " + (err != nullptr ? err : "cannot load");
        SetLastError(ERROR_MOD_NOT_FOUND);
        return load;
    }
    std::string unknown;
    const Sameness sameness = objectIsFile(handle, fd, unknown);
    if (sameness != Sameness::same) {
        // The loader handed back a module it holds under that name: one this program keeps is
        // what was judged when it was loaded. Any other (a file swapped in by root or the holder
        // after the check), or one that cannot be told from another, is not handed out.
        if (isReaderLibrary(handle)) {
            if (!handOutKept(handle))
                return fail(LibraryFailure::noInterface, {interface.missing, -1, {}}, {}, real, ERROR_PROC_NOT_FOUND);
            return handOut(handle);
        }
        // Not handed out, but not unloaded either: if the loader mapped it just now, its
        // constructors ran and may have started threads that would run on into unmapped code.
        load.failure = LibraryFailure::notLoadable;
        load.reason = libraryFailureReason(load.failure);
        loaderError = real + (sameness == Sameness::other
                                  ? std::string(": changed while it was loaded")
                                  : ": the loaded object cannot be compared with the file checked (" + unknown + ")");
        SetLastError(ERROR_MOD_NOT_FOUND);
        return load;
    }
    {
        ReaderLibraries& libraries = readerLibraries();
        std::lock_guard<std::mutex> guard(libraries.lock);
        libraries.modules.insert(handle);
        libraries.checkedPaths.emplace(handle, real);
        libraries.byFile.emplace(std::make_pair(st.st_dev, st.st_ino), handle);
        libraries.byPath.emplace(real, handle);
        for (const std::string& function : interface.functions)
            libraries.functions[handle].emplace(function, true);
    }
    return handOut(handle);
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
