// All that the system's loader will open for a reader library, judged by the holder's rule
// (platform/ProgramFolder.h) before anything of the library runs:
//
//     platform::LibraryDependencies dependencies;
//     if (const platform::DependencyRefusal refusal = dependencies.judge(realPath, elf))
//         ... not loaded: refusal.reason, refusal.folder, refusal.dependency, refusal.neededBy ...
//
// What the loader opens for a library, and how each is judged (glibc, as Debian 12's 2.36 does):
// - Every folder of its search path (platform/ElfLibrary.h: RUNPATH, else RPATH) with $ORIGIN
//   (the folder of the name the object is loaded by), $LIB and $PLATFORM expanded (each name the
//   loader may give them, one per token for the whole entry): the folder must pass the rule; an
//   empty or relative entry (the working folder) refuses the library; a folder that is not there
//   passes only when the folder that would hold it passes as a last folder (in a sticky one that
//   others can write, any of them could make it: refused as "missing where others can make it",
//   naming the folder the loader would search).
// - Inside each such folder, before the folder itself, the subfolders the loader searches first,
//   each one that is there: glibc-hwcaps (and every folder in it, highest level first), then, for
//   a glibc before 2.37, the legacy capability subfolders ("tls", the platform, the capability
//   names, nested in the loader's order). Each must pass the rule as the folder does.
// - Every DT_NEEDED, DT_AUXILIARY and DT_FILTER entry with a slash (after $ORIGIN and the other
//   tokens are expanded) is opened as that path: an absolute one is walked as the library's own
//   path is (openCheckedFileFollowingLinks: the file and every folder and link on its way; a file
//   that is not there, as a missing folder above); a relative one (the working folder) refuses the
//   library ("a relative path for a dependency").
// - An entry without a slash is searched for in the object's folders: its RPATH and those of the
//   objects that needed it (unless it has a RUNPATH), else its RUNPATH, each with its capability
//   subfolders, then the loader's system folders. Every file of that name (a regular file of this
//   process's class and machine, as the loader takes) in a capability subfolder, and the first one
//   in a folder itself, that the search meets before a built-in system folder of the loader
//   (platform/LoaderConfiguration.h, systemLibraryDirectories) is judged as the library is: its
//   path walked, its own search path, entries and dependencies, to a depth of maxDepth. What the
//   loader takes from its built-in folders is the system's.
// LD_LIBRARY_PATH and the program's own search path belong to the program's start, which took
// its own libraries from them: what the loader finds there is not judged. The walks only look
// (FolderUse::probe): the caller notes the one refusal it gets for the library. Not thread-safe;
// one object per load.
#pragma once

#include "platform/ElfLibrary.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace platform {

// Why what the loader would open for a library may not be opened: reason kind none when all of
// it passes.
struct DependencyRefusal {
    RefusalReason reason;
    // The folder, link or file the rule refused (a folder of the search path, a capability
    // subfolder, a step on a dependency's way, or the dependency's file); empty for a reason that
    // is no rule's (a relative folder or path, a dependency that cannot be checked).
    std::string folder;
    // The dependency it was on the way to (its path, or the entry as written where no file stands
    // for it), and the library whose entry named it; both empty for the library's own folders.
    std::string dependency;
    std::string neededBy;

    explicit operator bool() const { return reason.kind != RefusalKind::none; }
    // The words for the trace and the loader's error: "directory /opt/x writable by others",
    // "dependency /opt/x/libdep.so of /opt/x/libreader.so: a relative folder for its dependencies".
    std::string words() const;
};

// The subfolders of a folder of a search path that this system's loader searches before the
// folder itself, relative to it, in its order, among those that are there in the folder open at
// `folderFd`; with them, in `judged`, each folder that holds them (glibc-hwcaps).
std::vector<std::string> capabilitySubfolders(int folderFd, std::vector<std::string>& judged);

// The expansions of one search path or dependency entry of an object whose folder is `origin`,
// as the loader makes them ($ORIGIN, $LIB, $PLATFORM, also in braces): the loader gives each
// token one value wherever it stands, so one expansion for each pair of the names it may give
// $LIB and $PLATFORM (at most nine), each in time linear in the entry.
std::vector<std::string> expandLoaderTokens(const std::string& entry, const std::string& origin);

// Whether the file at `path` is one the loader would take when it meets it in a search: a regular
// file (links followed) whose ELF header is of this process's class and machine.
bool isLoadableCandidate(const std::string& path);

class LibraryDependencies {
public:
    // How deep dependencies of dependencies are followed; one deeper refuses the library.
    static constexpr int maxDepth = 8;
    // How many dependency files one library may bring; one more refuses it.
    static constexpr std::size_t maxFiles = 256;

    // With folder walks of its own, kept for its one judge.
    LibraryDependencies() : walks(ownWalks) {}
    // Each folder taken from `walks`, which the library's own path was walked with: one load's.
    explicit LibraryDependencies(FolderWalks& walks) : walks(walks) {}
    LibraryDependencies(const LibraryDependencies&) = delete;
    LibraryDependencies& operator=(const LibraryDependencies&) = delete;

    // Judges what the loader opens for the library it loads as `loaderName` (an absolute path:
    // the checked real path), whose file is `library` (device and inode `file`).
    DependencyRefusal judge(const std::string& loaderName, const ElfLibrary& library,
                            std::pair<dev_t, ino_t> file);

private:
    // A folder of a search path, judged, with the places the loader searches in it in order:
    // its capability subfolders that are there, then itself.
    struct Folder {
        std::string path;
        bool system = false;
        std::vector<std::string> places;
    };
    DependencyRefusal judgeObject(const std::string& loaderName, const ElfLibrary& library,
                                  const std::vector<Folder>& inherited, int depth, const std::string& neededBy);
    DependencyRefusal judgeFolder(const std::string& path, Folder& folder);
    DependencyRefusal judgeFile(const std::string& path, const std::vector<Folder>& inherited, int depth,
                                const std::string& neededBy, bool found);

    // The folders walked in this load: the search path's folders and the dependencies' ways
    // through them are walked once each.
    FolderWalks ownWalks {RefusedContent::readerLibrary};
    FolderWalks& walks;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::size_t dependencyFiles = 0;  // the dependency files judged, the library not among them
};

} // namespace platform
