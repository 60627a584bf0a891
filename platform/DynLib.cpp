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
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Whether the loaded object is the descriptor's file: the mapping that holds the object's
// dynamic section comes from the file's device and inode (/proc/self/maps). The loader hands
// out an object it already holds under the same name, which may be another file than the one
// the path names now.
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

    // What the file is, read from the checked descriptor before any of its code runs: the
    // interface's functions looked up, and all that the loader will open for it judged.
    const ElfLibrary elf = readElfLibrary(fd, interface.functions);
    ::close(fd);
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
    if (!objectIsFile(handle, st)) {
        // The loader handed back a module it holds under that name: one this program keeps is
        // what was judged when it was loaded. Any other (a file swapped in by root or the holder
        // after the check) is not handed out.
        if (isReaderLibrary(handle)) {
            if (!handOutKept(handle))
                return fail(LibraryFailure::noInterface, {interface.missing, -1, {}}, {}, real, ERROR_PROC_NOT_FOUND);
            return handOut(handle);
        }
        // Not handed out, but not unloaded either: if the loader mapped it just now, its
        // constructors ran and may have started threads that would run on into unmapped code.
        load.failure = LibraryFailure::notLoadable;
        load.reason = libraryFailureReason(load.failure);
        loaderError = real + ": changed while it was loaded";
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
