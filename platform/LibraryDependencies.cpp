#include "platform/LibraryDependencies.h"

#include "platform/LoaderConfiguration.h"
#include "platform/LockedFiles.h"
#include "platform/ProgramFolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The loader's built-in folders, whose files are the system's.
bool isSystemFolder(const std::string& path)
{
    static const std::vector<std::string> system = systemLibraryDirectories();
    return std::find(system.begin(), system.end(), withoutTrailingSlashes(path)) != system.end();
}

// The platform names the loader may give $PLATFORM and use as a legacy capability subfolder:
// the kernel's (AT_PLATFORM), and on x86-64 those glibc before 2.37 set in its place for some
// Intel processors.
std::vector<std::string> platformNames()
{
    std::vector<std::string> names;
    if (const auto* kernel = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM)); kernel != nullptr && *kernel)
        names.emplace_back(kernel);
#if defined(__x86_64__)
    for (const char* name : {"haswell", "xeon_phi"})
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.emplace_back(name);
#endif
    return names;
}

// Whether this glibc still searches the legacy capability subfolders (removed in 2.37).
bool legacyCapabilities()
{
    static const bool legacy = [] {
        int major = 0;
        int minor = 0;
        return std::sscanf(::gnu_get_libc_version(), "%d.%d", &major, &minor) == 2 &&
               (major < 2 || (major == 2 && minor < 37));
    }();
    return legacy;
}

// The legacy subfolder names in the loader's order of their places in a path: "tls", the
// platform, the capability bits' names highest first (on x86-64 "avx512_1", "x86_64").
std::vector<std::vector<std::string>> legacySlots()
{
    std::vector<std::vector<std::string>> slots = {{"tls"}};
    if (std::vector<std::string> names = platformNames(); !names.empty())
        slots.push_back(std::move(names));
#if defined(__x86_64__)
    slots.push_back({"avx512_1"});
    slots.push_back({"x86_64"});
#endif
    return slots;
}

bool isFolderAt(int fd, const std::string& relative)
{
    struct stat st {};
    return ::fstatat(fd, relative.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The legacy subfolders below `relative` that are there, deepest first as the loader searches
// them, each name from the slots from `slot` on. A name may stand in two slots (on x86-64
// "x86_64" is the platform's and a capability's): each subfolder is looked at once (`probed`).
void addLegacy(int fd, const std::vector<std::vector<std::string>>& slots, std::size_t slot,
               const std::string& relative, std::vector<std::string>& out, std::map<std::string, bool>& probed)
{
    for (std::size_t s = slot; s < slots.size(); ++s)
        for (const std::string& name : slots[s]) {
            const std::string sub = relative.empty() ? name : relative + "/" + name;
            const auto known = probed.try_emplace(sub, false);
            if (known.second)
                known.first->second = isFolderAt(fd, sub);
            if (!known.first->second)
                continue;
            addLegacy(fd, slots, s + 1, sub, out, probed);
            if (std::find(out.begin(), out.end(), sub) == out.end())
                out.push_back(sub);
        }
}

DependencyRefusal refusalOf(const ProgramFolder& folder)
{
    return {folder.reason(), folder.failedAt(), {}, {}};
}

// Why what the loader would open at `asked` (a folder of a search path, a dependency named by
// path), missing from `missing` (its first step that is not there) on, may not stay missing:
// another user could make it there. Every step before it passed the walk as a step on the way,
// so the folder that would hold it is refused only as the last folder: a sticky folder others
// can write (/tmp), where any of them may make it. That is told as the path the loader would
// open, missing where others can make it, never as the shared folder: it is meant to be shared.
DependencyRefusal missingRefusal(FolderWalks& walks, const std::string& missing, const std::string& asked)
{
    const ProgramFolder holder = walks.last(parentOf(missing));
    if (holder || !holder.refused())
        return {};
    if (holder.reason().kind == RefusalKind::stickySharedFolder)
        return {{RefusalKind::missingWhereOthersCanMake, -1, {}}, asked, {}, {}};
    return refusalOf(holder);
}

} // namespace

std::string DependencyRefusal::words() const
{
    std::string why = reasonWords(reason);
    if (!folder.empty())
        why = "directory " + folder + " " + why;
    if (!dependency.empty())
        why = "dependency " + dependency + " of " + neededBy + ": " + why;
    return why;
}

std::vector<std::string> capabilitySubfolders(int folderFd, std::vector<std::string>& judged)
{
    std::vector<std::string> places;
    if (isFolderAt(folderFd, "glibc-hwcaps")) {
        judged.push_back("glibc-hwcaps");
        std::vector<std::string> levels;
        const int fd = ::openat(folderFd, "glibc-hwcaps", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != ".." && isFolderAt(::dirfd(dir), name))
                    levels.push_back(name);
            }
            ::closedir(dir);
        } else if (fd >= 0) {
            ::close(fd);
        }
        // The highest level first, as the loader searches them.
        std::sort(levels.rbegin(), levels.rend());
        for (const std::string& level : levels)
            places.push_back("glibc-hwcaps/" + level);
    }
    if (legacyCapabilities()) {
        std::map<std::string, bool> probed;
        addLegacy(folderFd, legacySlots(), 0, {}, places, probed);
    }
    return places;
}

std::vector<std::string> expandLoaderTokens(const std::string& entry, const std::string& origin)
{
    static const std::vector<std::string> platforms = platformNames();
    std::vector<std::string> libNames = {"lib", "lib64"};
    if (const std::string multiarch = PALVORIN_LIBRARY_ARCHITECTURE; !multiarch.empty())
        libNames.push_back("lib/" + multiarch);
    // The entry cut into its text and its tokens, once.
    enum class Token { text, origin, lib, platform };
    struct Piece {
        Token token;
        std::string text;
    };
    std::vector<Piece> pieces;
    bool usesLib = false;
    bool usesPlatform = false;
    for (std::size_t i = 0; i < entry.size();) {
        std::size_t length = 0;
        Token token = Token::text;
        if (entry[i] == '$') {
            for (const auto& [name, kind] : {std::pair<std::string, Token> {"ORIGIN", Token::origin},
                                             {"LIB", Token::lib},
                                             {"PLATFORM", Token::platform}}) {
                const std::string braced = "{" + name + "}";
                if (entry.compare(i + 1, braced.size(), braced) == 0)
                    length = 1 + braced.size();
                else if (entry.compare(i + 1, name.size(), name) == 0 &&
                         (i + 1 + name.size() >= entry.size() ||
                          !(std::isalnum(static_cast<unsigned char>(entry[i + 1 + name.size()])) ||
                            entry[i + 1 + name.size()] == '_')))
                    length = 1 + name.size();
                if (length != 0) {
                    token = kind;
                    break;
                }
            }
        }
        if (length == 0) {
            if (pieces.empty() || pieces.back().token != Token::text)
                pieces.push_back({Token::text, {}});
            pieces.back().text += entry[i++];
            continue;
        }
        usesLib = usesLib || token == Token::lib;
        usesPlatform = usesPlatform || token == Token::platform;
        pieces.push_back({token, {}});
        i += length;
    }
    // The loader gives a token one value for the whole entry (and for every entry): its $LIB and
    // its $PLATFORM, whichever of their names they are here. One expansion for each pair of
    // names the entry uses, each made in one pass: a number of tokens costs their length, never
    // the product of their names.
    const std::vector<std::string> noName = {std::string()};
    const std::vector<std::string>& libs = usesLib ? libNames : noName;
    const std::vector<std::string>& platformValues =
        usesPlatform && !platforms.empty() ? platforms : noName;
    std::vector<std::string> results;
    for (const std::string& lib : libs)
        for (const std::string& platform : platformValues) {
            std::string expanded;
            for (const Piece& piece : pieces)
                switch (piece.token) {
                case Token::text: expanded += piece.text; break;
                case Token::origin: expanded += origin; break;
                case Token::lib: expanded += lib; break;
                case Token::platform: expanded += platform; break;
                }
            if (std::find(results.begin(), results.end(), expanded) == results.end())
                results.push_back(std::move(expanded));
        }
    return results;
}

// Whether the loader, searching, would take the file at `path`: it opens the name and passes
// over what is not an ELF object for this process, and so does this probe. It only finds where
// the search ends; every folder searched was judged before (the system's or the holder's, none
// that another user can change), and a file taken from outside the system's is then judged on
// the checked road.
bool isLoadableCandidate(const std::string& path)
{
    const int fd = openFileAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    unsigned char header[64] = {};
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    return got > 0 && elfHeaderIsForThisProcess(header, static_cast<std::size_t>(got));
}

DependencyRefusal LibraryDependencies::judge(const std::string& loaderName, const ElfLibrary& library,
                                             std::pair<dev_t, ino_t> file)
{
    seen.insert(file);
    dependencyFiles = 0;
    return judgeObject(loaderName, library, {}, 0, {});
}

DependencyRefusal LibraryDependencies::judgeFolder(const std::string& path, Folder& folder)
{
    folder.path = path;
    folder.system = isSystemFolder(path);
    const ProgramFolder judged = walks.last(path);
    if (!judged) {
        if (judged.refused())
            return refusalOf(judged);
        // Not there: nothing to search, if nobody else can make it.
        return judged.error() == ENOENT ? missingRefusal(walks, judged.failedAt(), path) : DependencyRefusal {};
    }
    folder.system = folder.system || isSystemFolder(judged.realPath());
    std::vector<std::string> judgedToo;
    const std::vector<std::string> subfolders = capabilitySubfolders(judged.fd(), judgedToo);
    judgedToo.insert(judgedToo.end(), subfolders.begin(), subfolders.end());
    for (const std::string& relative : judgedToo) {
        const ProgramFolder sub = judged.subfolder(relative);
        if (!sub && sub.refused())
            return refusalOf(sub);
    }
    for (const std::string& relative : subfolders)
        folder.places.push_back(joined(path, relative));
    folder.places.push_back(path);
    return {};
}

DependencyRefusal LibraryDependencies::judgeFile(const std::string& path, const std::vector<Folder>& inherited,
                                                 int depth, const std::string& neededBy, bool found)
{
    const auto about = [&](DependencyRefusal refusal) {
        refusal.dependency = path;
        refusal.neededBy = neededBy;
        return refusal;
    };
    const CheckedFile checked = openCheckedFileFollowingLinks(path, walks);
    if (checked.fd < 0) {
        if (checked.refused)
            return about({checked.reason, checked.failedAt, {}, {}});
        // A file named by its path that is not there: the loader fails or (a filter) goes on
        // without it, if nobody else can put it there. One that cannot be opened, it cannot open.
        if (!found && (checked.error == ENOENT || checked.error == ENOTDIR))
            return about(missingRefusal(walks, checked.failedAt, path));
        return {};
    }
    const struct stat& st = checked.status;
    const bool known = !seen.insert({st.st_dev, st.st_ino}).second;
    if (known) {
        ::close(checked.fd);
        return {};
    }
    const ElfLibrary library = readElfLibrary(checked.fd, st);
    ::close(checked.fd);
    // One the loader would take (or that is no library and fails the load) whose dependencies
    // cannot all be followed: refused as a whole.
    if (!library.readable || depth > maxDepth || ++dependencyFiles > maxFiles)
        return about({{RefusalKind::libraryDependencyUnchecked, -1, {}}, {}, {}, {}});
    if (!library.forThisProcess)
        return {};
    return judgeObject(path, library, inherited, depth, neededBy);
}

DependencyRefusal LibraryDependencies::judgeObject(const std::string& loaderName, const ElfLibrary& library,
                                                   const std::vector<Folder>& inherited, int depth,
                                                   const std::string& neededBy)
{
    // A refusal of the object's own folders names it as the dependency it is.
    const auto own = [&](DependencyRefusal refusal) {
        if (!neededBy.empty() && refusal.dependency.empty()) {
            refusal.dependency = loaderName;
            refusal.neededBy = neededBy;
        }
        return refusal;
    };
    const std::string origin = parentOf(loaderName);
    const DependencyRefusal relativeFolder {{RefusalKind::libraryRelativeSearchPath, -1, {}}, {}, {}, {}};
    std::vector<Folder> folders;
    for (const std::string& entry : library.searchPath) {
        if (entry.empty())
            return own(relativeFolder);
        for (const std::string& expanded : expandLoaderTokens(entry, origin)) {
            if (expanded.empty() || expanded[0] != '/')
                return own(relativeFolder);
            Folder folder;
            if (DependencyRefusal refusal = judgeFolder(expanded, folder))
                return own(refusal);
            folders.push_back(std::move(folder));
        }
    }
    // Where its names are looked for: its RPATH and those of the objects that needed it, or its
    // RUNPATH alone; what its own dependencies inherit: an RPATH, not a RUNPATH.
    std::vector<Folder> passedOn = library.runPath ? std::vector<Folder> {} : folders;
    passedOn.insert(passedOn.end(), inherited.begin(), inherited.end());
    const std::vector<Folder>& searched = library.runPath ? folders : passedOn;

    for (const std::vector<std::string>* entries : {&library.needed, &library.auxiliary, &library.filters})
        for (const std::string& entry : *entries) {
            const std::vector<std::string> names =
                entry.find('$') == std::string::npos ? std::vector<std::string> {entry} : expandLoaderTokens(entry, origin);
            for (const std::string& name : names) {
                if (name.find('/') != std::string::npos) {
                    if (name[0] != '/')
                        return {{RefusalKind::libraryRelativeDependency, -1, {}}, {}, entry, loaderName};
                    if (DependencyRefusal refusal = judgeFile(name, passedOn, depth + 1, loaderName, false))
                        return refusal;
                    continue;
                }
                // The files of the name the search meets before it reaches the system's: every
                // one in a capability subfolder (which of them this processor's loader takes is
                // its own to know), and the first one in a folder itself, which it takes.
                bool taken = false;
                for (const Folder& folder : searched) {
                    for (const std::string& place : folder.places) {
                        const std::string candidate = joined(place, name);
                        if (!isLoadableCandidate(candidate))
                            continue;
                        if (folder.system) {
                            taken = true;
                            break;
                        }
                        if (DependencyRefusal refusal = judgeFile(candidate, passedOn, depth + 1, loaderName, true))
                            return refusal;
                        if (place == folder.path) {
                            taken = true;
                            break;
                        }
                    }
                    if (taken)
                        break;
                }
            }
        }
    return {};
}

} // namespace platform
