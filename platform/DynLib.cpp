#include "platform/DynLib.h"

#include "platform/ElfLibrary.h"
#include "platform/ExitGuard.h"
#include "platform/LastError.h"
#include "platform/LibraryDependencies.h"
#include "platform/Locations.h"
#include "platform/LockedFiles.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"
#include "platform/TextConv.h"
#include "platform/ThreadObject.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Per thread; platform/ThreadObject.h says why it is no plain thread_local string.
thread_local platform::ThreadObject<std::string> loaderError;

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
// file it maps. The device that list shows is not compared with stat's: it is the file system's
// own (the inode's super block), while stat reports the device the file system gives the file;
// on btrfs (every subvolume, the top level too) the two differ, and on overlayfs of older kernels
// the list shows the layer's device where stat shows the overlay's.
struct Mapping {
    unsigned long from = 0;
    unsigned long to = 0;
    unsigned long inode = 0;
    // The list's device (major, minor): compared only with another mapping's, never with stat's.
    unsigned int major = 0;
    unsigned int minor = 0;
};

// The kernel's look-up of the one mapping that holds an address, asked of an open
// /proc/self/maps (PROCMAP_QUERY, Linux 6.11), as the kernel declares it: the system's headers
// may be older than the kernel the program runs on. It gives what a line of the list gives.
struct MappingQuery {
    std::uint64_t size;
    std::uint64_t flags;
    std::uint64_t address;
    std::uint64_t from;
    std::uint64_t to;
    std::uint64_t protection;
    std::uint64_t pageSize;
    std::uint64_t offset;
    std::uint64_t inode;
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t nameSize;
    std::uint32_t buildIdSize;
    std::uint64_t name;
    std::uint64_t buildId;
};
static_assert(sizeof(MappingQuery) == 104, "the kernel's struct procmap_query");
constexpr unsigned long mappingQueryRequest = _IOWR('f', 17, MappingQuery);

// Test hooks (platform::setMappingListReadForTests): the list's buffer, with the query not asked;
// and whether the compare's page is placed above the loaded object instead (mapComparePage).
// The lines the thread's last read of the list went through (mappingListLinesForTests).
std::size_t listBufferForTests = 0;
bool comparePageAboveForTests = false;
thread_local std::size_t listLinesForTests = 0;

// Reads a hexadecimal (base 16) or decimal (base 10) number at `at`, moving past it; false when
// none is there.
bool readNumber(const char*& at, const char* end, unsigned base, unsigned long& value)
{
    const char* const first = at;
    value = 0;
    for (; at < end; ++at) {
        unsigned digit = 0;
        if (*at >= '0' && *at <= '9')
            digit = static_cast<unsigned>(*at - '0');
        else if (base == 16 && *at >= 'a' && *at <= 'f')
            digit = static_cast<unsigned>(*at - 'a' + 10);
        else
            break;
        value = value * base + digit;
    }
    return at != first;
}

// One line of the list, "from-to perms offset major:minor inode name", read up to the space
// after its inode number (which the kernel always writes); `end` may cut it after that (a long
// name), and a line cut before it is not read.
bool readMapping(const char* at, const char* end, Mapping& mapping)
{
    const auto skip = [&](char c) {
        if (at >= end || *at != c)
            return false;
        ++at;
        return true;
    };
    const auto skipField = [&] {
        while (at < end && *at != ' ')
            ++at;
        return skip(' ');
    };
    unsigned long major = 0;
    unsigned long minor = 0;
    if (!readNumber(at, end, 16, mapping.from) || !skip('-') || !readNumber(at, end, 16, mapping.to) || !skip(' ') ||
        !skipField() || !skipField() || !readNumber(at, end, 16, major) || !skip(':') ||
        !readNumber(at, end, 16, minor) || !skip(' ') || !readNumber(at, end, 10, mapping.inode) || !skip(' '))
        return false;
    mapping.major = static_cast<unsigned int>(major);
    mapping.minor = static_cast<unsigned int>(minor);
    return true;
}

// The mappings that hold `first` and `second`; none when /proc/self/maps cannot be read or
// lists no mapping for either.
//
// What this costs must not grow with the process: every reader library kept adds mappings, and
// a scan of all of them for each first load makes N readers cost N². So the kernel is asked for
// the two mappings by their addresses (PROCMAP_QUERY, a tree look-up, however many mappings
// there are). A kernel without that query (before 6.11, or a sandbox that refuses the ioctl)
// gets one read of /proc/self/maps that stops once it has both mappings, or has passed the
// address of one it has not found (the list is sorted by address), in a fixed buffer without a
// copy per line: its cost is the lines up to the later of the two by address. The compare maps
// its page of the checked file below the loaded object where it can (mapComparePage), so that
// the read stops at the loaded object's line, whatever comes after it.
std::optional<std::pair<Mapping, Mapping>> mappingsAt(const void* first, const void* second)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer {fd};
    const unsigned long wanted[2] = {reinterpret_cast<unsigned long>(first), reinterpret_cast<unsigned long>(second)};
    Mapping found[2];
    listLinesForTests = 0;
    bool asked = listBufferForTests == 0;
    for (int i = 0; i < 2 && asked; ++i) {
        MappingQuery query {};
        query.size = sizeof query;
        query.address = wanted[i];
        if (::ioctl(fd, mappingQueryRequest, &query) != 0) {
            // No mapping there: the list would not show one either.
            if (errno == ENOENT)
                return std::nullopt;
            asked = false;
            break;
        }
        found[i].from = query.from;
        found[i].to = query.to;
        found[i].inode = query.inode;
        found[i].major = query.major;
        found[i].minor = query.minor;
    }
    if (asked)
        return std::make_pair(found[0], found[1]);

    // The query is not there: the list, read from its start (the descriptor's offset is still 0).
    // Lines end at a newline only: the kernel escapes one in a file's name.
    bool have[2] = {false, false};
    std::vector<char> buffer(listBufferForTests != 0 ? listBufferForTests : 65536);
    std::size_t filled = 0;
    bool skipping = false; // the rest of a line too long for the buffer, read already
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        filled += static_cast<std::size_t>(got);
        std::size_t at = 0;
        while (at < filled) {
            const char* const line = buffer.data() + at;
            const auto* newline = static_cast<const char*>(std::memchr(line, '\n', filled - at));
            if (newline == nullptr && (at > 0 || filled < buffer.size()))
                break; // the rest of the line comes with the next read
            const char* const end = newline != nullptr ? newline : buffer.data() + filled;
            if (!skipping)
                ++listLinesForTests;
            Mapping mapping;
            if (!skipping && readMapping(line, end, mapping)) {
                bool passed = true;
                for (int i = 0; i < 2; ++i) {
                    if (!have[i] && mapping.from <= wanted[i] && wanted[i] < mapping.to) {
                        found[i] = mapping;
                        have[i] = true;
                    }
                    passed = passed && (have[i] || wanted[i] < mapping.from);
                }
                if (have[0] && have[1])
                    return std::make_pair(found[0], found[1]);
                if (passed)
                    return std::nullopt;
            }
            skipping = newline == nullptr;
            at = newline != nullptr ? static_cast<std::size_t>(newline + 1 - buffer.data()) : filled;
        }
        std::memmove(buffer.data(), buffer.data() + at, filled - at);
        filled -= at;
    }
}

// A page of the checked file, open as `fd`, mapped for the compare (objectIsFile): below
// `loaded` (the loaded object's dynamic section) where a page is free there, else wherever the
// kernel puts it. MAP_FAILED (errno set) when the file cannot be mapped.
//
// Where the kernel cannot be asked for a mapping by its address, the two are found by reading
// /proc/self/maps, sorted by address, up to the later of them (mappingsAt). A page placed by the
// kernel goes to the highest free hole that fits, and with libraries kept there is one near the
// top, past nearly every line of the list: the read would grow with every library kept. A new
// object is placed below the older ones (mappings are made from the top down), so its lines
// come early, and a page below it puts nothing later. The first free page below the loaded
// object is found by steps that double (from inside the object out past its end): a mapping
// that would replace another is refused by the kernel (MAP_FIXED_NOREPLACE, Linux 4.17); an
// older kernel takes the address as a hint and puts the page elsewhere where it is taken, which
// is kept only where it lies below the object too. Any other refusal ends the search. Wherever
// the page lies, the compare is the same; only the read's length depends on it.
void* mapComparePage(const void* loaded, int fd, std::size_t length)
{
    // Down to the lowest address a mapping may have (vm.mmap_min_addr: refused below it).
    const std::uintptr_t object = reinterpret_cast<std::uintptr_t>(loaded) & ~(std::uintptr_t {length} - 1);
    const bool above = comparePageAboveForTests;
    for (std::uintptr_t distance = length; distance < object; distance *= 2) {
        void* const wanted = reinterpret_cast<void*>(above ? object + distance : object - distance);
        void* const got = ::mmap(wanted, length, PROT_READ, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
        const auto placed = reinterpret_cast<std::uintptr_t>(got);
        if (got != MAP_FAILED && (above ? placed > object : placed < object))
            return got;
        if (got != MAP_FAILED)
            ::munmap(got, length);
        else if (errno != EEXIST)
            break;
    }
    return ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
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
    void* own = mapComparePage(map->l_ld, fd, length);
    if (own == MAP_FAILED) {
        why = std::string("the checked file cannot be mapped: ") + std::strerror(errno);
        return Sameness::unknown;
    }
    const std::optional<std::pair<Mapping, Mapping>> mappings = mappingsAt(map->l_ld, own);
    const Mapping* const loaded = mappings ? &mappings->first : nullptr;
    const Mapping* const checked = mappings ? &mappings->second : nullptr;
    Sameness result = Sameness::unknown;
    if (!mappings) {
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
                result = loaded->inode == checked->inode && loaded->major == checked->major &&
                                 loaded->minor == checked->minor &&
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
    if (error == ELOOP)
        return platform::LibraryFailure::tooManyLinks;
    if (error == ENAMETOOLONG)
        return platform::LibraryFailure::pathTooLong;
    if (error == ENOENT || error == ENOTDIR)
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

std::string lastLoaderError() { return *loaderError; }

RefusalReason libraryFailureReason(LibraryFailure failure)
{
    switch (failure) {
    case LibraryFailure::notFound: return {RefusalKind::libraryNotFound, -1, {}};
    case LibraryFailure::tooManyLinks: return {RefusalKind::libraryTooManyLinks, -1, {}};
    case LibraryFailure::linkLoop: return {RefusalKind::libraryLinkLoop, -1, {}};
    case LibraryFailure::notAbsolute: return {RefusalKind::libraryRelative, -1, {}};
    case LibraryFailure::notReadable: return {RefusalKind::libraryNotReadable, -1, {}};
    case LibraryFailure::notLoadable: return {RefusalKind::libraryNotLoadable, -1, {}};
    case LibraryFailure::pathTooLong: return {RefusalKind::libraryPathTooLong, -1, {}};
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
        *loaderError = what + ": " + reasonWords(load.reason, load.folder) +
                      (load.dependency.empty() ? std::string()
                                               : ", dependency " + load.dependency + " of " + load.neededBy);
        // A refusal is the holder's to hear of, whoever asked for the library: under the name
        // as it was asked for (a reader's stored name), with the file it stood for. So is a path
        // the system cannot load by, which no other road would tell.
        if (failure == LibraryFailure::refused || failure == LibraryFailure::pathTooLong)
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
    // The folders walked for it are kept for what the loader will open for it (its search path
    // often is its own folder, where its dependencies lie too), for this load only.
    FolderWalks walks(RefusedContent::readerLibrary);
    const CheckedFile checked = openCheckedFileFollowingLinks(found.file, walks);
    if (checked.fd < 0) {
        // A folder, a device or a FIFO where the library should be is no library.
        struct stat entry {};
        if (checked.refused && checked.failedAt == checked.realPath &&
            ::lstat(checked.realPath.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode))
            return fail(LibraryFailure::notLoadable, {}, {}, found.file, ERROR_MOD_NOT_FOUND);
        if (checked.refused)
            return fail(LibraryFailure::refused, checked.reason, checked.folder, found.file, ERROR_ACCESS_DENIED);
        return fail(checked.linkLoop ? LibraryFailure::linkLoop : failureOfErrno(checked.error), {}, {}, found.file,
                    ERROR_MOD_NOT_FOUND);
    }
    const int fd = checked.fd;
    const std::string& real = checked.realPath;
    const struct stat& st = checked.status;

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
        loaderError->clear();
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
    // The walk reached it name by name, whatever the length of its path; the loader opens it by
    // its real path, which the system takes only up to its limit.
    if (!pathWithinSystemLimits(real))
        return fail(LibraryFailure::pathTooLong, {}, {}, real, static_cast<DWORD>(ENAMETOOLONG));
    // What the file is, read from the checked descriptor before any of its code runs: the
    // interface's functions looked up, and all that the loader will open for it judged.
    const ElfLibrary elf = readElfLibrary(fd, st, interface.functions);
    if (!elf.readable || !elf.forThisProcess)
        return fail(LibraryFailure::notLoadable, {}, {}, real, ERROR_MOD_NOT_FOUND);
    for (const std::string& function : interface.functions)
        if (!elf.exports(function))
            return fail(LibraryFailure::noInterface, {interface.missing, -1, {}}, {}, real, ERROR_PROC_NOT_FOUND);
    LibraryDependencies dependencies(walks);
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
        *loaderError = real + ": " + (err != nullptr ? err : "cannot load");
        SetLastError(ERROR_MOD_NOT_FOUND);
        return load;
    }
    // An exit() from now on is turned into the program's end before this library's static
    // destructors run (platform/ExitGuard.h).
    ExitGuard::registerAgain();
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
        *loaderError = real + (sameness == Sameness::other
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

void setMappingListReadForTests(std::size_t bufferSize, bool pageAfterTheObject)
{
    listBufferForTests = bufferSize;
    comparePageAboveForTests = pageAfterTheObject;
}

std::size_t mappingListLinesForTests() { return listLinesForTests; }

} // namespace platform

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name) {
        *loaderError = "empty library name";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string firstError;
    for (const std::string& candidate : platform::libraryCandidates(name)) {
        // The loader opens a path itself: a file this process holds locked (a driver's live
        // note, platform/LockedFiles.h) is never handed to it.
        if (candidate.find('/') != std::string::npos && platform::namesLockedFile(candidate.c_str())) {
            if (firstError.empty())
                firstError = candidate + ": " + std::strerror(EBUSY);
            continue;
        }
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            platform::ExitGuard::registerAgain();  // as for a reader library
            loaderError->clear();
            return handle;
        }
        const char* err = ::dlerror();
        if (firstError.empty() && err)
            firstError = err;
    }
    *loaderError = firstError.empty() ? std::string("cannot load ") + name : firstError;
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
        *loaderError = !module ? "no library loaded" : "no symbol name";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(module, symbol);
    if (!address) {
        const char* err = ::dlerror();
        *loaderError = err ? err : std::string("symbol not found: ") + symbol;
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
