// Run-time loading of shared libraries in the Win32 shape.
// A name "NAME.dll" from the program's tables is looked up as "libname.so" (lower case) and as
// "NAME.so", first in the system library directories, then in the executable's directory.
// Any other name without a slash is tried as given in the same places; a path is used as given.
//
// Reader libraries (CT-API libraries and PKCS#11 modules) go one road, which this file owns:
//
// - A bare name is resolved once, by resolveLibraryName, to one absolute file: the first of its
//   file names in the folders the system's loader searches (platform/LoaderConfiguration.h: its
//   configuration, then its built-in folders; never LD_LIBRARY_PATH), then the executable's
//   directory, skipping a file whose ELF header is not of this process's class and machine, as
//   the loader does. Those folders are read once per LibraryFolders, and only for a bare name:
//   a path from the root reads no configuration. A relative path stands for nothing.
// - loadCheckedLibrary loads a file only when nobody but root and the user can change it: the
//   path is walked as the program's own folders are (platform/ProgramFolder.h,
//   openCheckedFileFollowingLinks: every folder and link as written, root's or the holder's and
//   writable by nobody else, then the real file, checked on its open descriptor). A library
//   this program checked and keeps is looked up first: the same file (device and inode), or
//   the module the loader holds under the checked path (a file put there since, a driver's
//   update, is used from the next start); it is handed out as what was judged when it was
//   loaded, if it offers the interface asked for. Any other file is read from that descriptor
//   as the loader reads it (platform/ElfLibrary.h), before any of its code runs: its hash
//   table must lead to the functions of the interface asked for (CT_init, CT_data and
//   CT_close; C_GetFunctionList), and all that the loader will open for it must pass the same
//   rule (platform/LibraryDependencies.h: its RUNPATH/RPATH folders and the capability
//   subfolders searched in them, dependencies named by path, and the dependencies it takes from
//   outside the system's folders, judged the same way). The loader is then given the checked
//   real path, so that $ORIGIN and dladdr work as with the system's loader, and the object it
//   loaded must be the descriptor's file, or a module this program keeps; nobody but root and
//   the holder can change what that path names. The loaded object and the descriptor are
//   compared as the kernel reports the file each maps (/proc/self/map_files: by stat where the
//   process may follow those links, else by their text and the inode number), on every file
//   system: a btrfs subvolume's device in stat is not the one /proc/self/maps shows. Where they
//   cannot be compared (no /proc), the object is not handed out. GetModuleFileNameA of such
//   a library gives that path. It is the one load of every reader library: a CT-API library
//   sees the PIN in VERIFY, a PKCS#11 module at C_Login, and either runs its code as the user
//   from the moment it is loaded. Every refusal by the holder's rule is noted for the holder
//   (platform/Refusals.h) by the load itself; one for a dependency names the dependency and the
//   library that needs it.
// - A reader library once loaded stays loaded for the life of the process: its initialisation
//   may have started a thread that runs in its code, and unmapping that code ends the program.
//   FreeLibrary of such a module lets go of the handle and unloads nothing; a later load of the
//   same file hands out the same module. Closing its sessions (CT_close, C_Finalize) is its
//   callers' business.
#pragma once

#include "platform/LoaderConfiguration.h"
#include "platform/Refusals.h"
#include "platform/Win32Types.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR symbol);
BOOL FreeLibrary(HMODULE module);

namespace platform {

// The file names tried for a library name, in order.
std::vector<std::string> libraryCandidates(const std::string& name);
// The loader's text for the thread's last failed LoadLibrary or GetProcAddress.
std::string lastLoaderError();

// The file names a library name stands for, without directory: "NAME.dll" gives "libname.so"
// and "NAME.so"; any other name itself. Empty for a path (a name with a slash).
std::vector<std::string> libraryFileNames(const std::string& name);
// The directories a bare library name is looked up in: the loader's folders, then the
// executable's directory. Never the current directory.
std::vector<std::string> fixedLibraryDirectories();

// The folders bare names are looked up in, read once, when the first bare name needs them, and
// kept: one reading for a search or a start and every reader it loads.
class LibraryFolders {
public:
    using Reader = std::function<std::vector<std::string>()>;
    // `reader` gives the folders (fixedLibraryDirectories when none is given; then the folders
    // the loader's configuration lists that the rule refused are kept too).
    explicit LibraryFolders(Reader reader = {});
    // The folders, read on the first call. Any thread.
    std::vector<std::string> folders();
    // The folders the loader's configuration lists that the rule refused, which are not
    // searched (platform/LoaderConfiguration.h), read with folders(). Any thread.
    std::vector<RefusedLibraryFolder> refusedFolders();

private:
    void readOnce();

    std::mutex lock;
    Reader reader;
    bool read = false;
    std::vector<std::string> list;
    std::vector<RefusedLibraryFolder> refused;
};

// Why a reader library was not loaded.
enum class LibraryFailure {
    none,
    notFound,     // no such file; a bare name in none of the folders
    tooManyLinks, // more than 40 symbolic links on its path (at its name, or on its way)
    linkLoop,     // the symbolic links at its name lead back to one already followed
    notAbsolute,  // a relative path: nothing the holder's rule can judge
    refused,      // a file, a folder or link on its way, or a folder its dependencies come
                  // from, that another user could change; a bare name found only in a folder
                  // of the loader's that the rule refused
    notReadable,  // the user may not read it
    notLoadable,  // no library of this process's kind, or one the loader does not take
    noInterface,  // a library without the functions of the interface asked for
    pathTooLong,  // its path, or the real path its links lead to, is longer than the system
                  // takes one (pathWithinSystemLimits): the loader could not open it by it.
                  // Noted for the holder as a refusal is, whoever asked.
};
// The reason of a failure that is not the holder's rule's nor the interface's (notFound:
// libraryNotFound, tooManyLinks: libraryTooManyLinks, linkLoop: libraryLinkLoop, notAbsolute:
// libraryRelative, notReadable: libraryNotReadable, notLoadable: libraryNotLoadable,
// pathTooLong: libraryPathTooLong); kind none for none, refused and noInterface.
RefusalReason libraryFailureReason(LibraryFailure failure);

// What a reader library must offer before it is loaded: the functions its dynamic symbol table
// exports, and the reason given for a file without one of them.
struct LibraryInterface {
    std::vector<std::string> functions;
    RefusalKind missing;  // libraryWithoutCtApi, libraryWithoutPkcs11
};
// CT_init, CT_data and CT_close.
const LibraryInterface& ctApiInterface();
// C_GetFunctionList.
const LibraryInterface& pkcs11Interface();

// The one resolution of a library name to the file it stands for: a path from the root as it
// stands (none when nothing is there); a bare name as the first regular file (links followed)
// of its file names (libraryFileNames) in `folders` that is an ELF object of this process's
// class and machine, each folder tried with every name before the next; a relative path as none
// (notAbsolute). A bare name found in none of them but in a folder of the loader's that the rule
// refused when the folders were read (LibraryFolders::refusedFolders) is judged there again: the
// file there when the folder passes now (the holder mended it), else refused with `file` the
// file there, `reason` and `folder` the refusal on its way. `file` is empty unless the failure is
// none or refused. Only a bare name reads `folders`.
struct LibraryFile {
    std::string file;
    LibraryFailure failure = LibraryFailure::none;
    RefusalReason reason;  // why not, as libraryFailureReason, or the rule's record
    std::string folder;    // the folder or link on the way that the rule refused
};
LibraryFile resolveLibraryName(const std::string& name, LibraryFolders& folders);
LibraryFile resolveLibraryName(const std::string& name, const std::vector<std::string>& folders);
// The same in the fixed library directories, read for this call (a bare name only).
LibraryFile resolveLibraryName(const std::string& name);

// What became of a load.
struct LibraryLoad {
    HMODULE module = nullptr;  // loaded for the life of the process; null when not loaded
    std::string file;          // the file the name stood for (links not followed); empty for none
    LibraryFailure failure = LibraryFailure::none;
    // Why not, as a record: the holder's rule's reason (writableByOthers, ownedByUser with the
    // user, writableByGroup with the group...), the interface's missing kind, a dependency's
    // (libraryRelativeDependency, libraryDependencyUnchecked, or the rule's on its way), or
    // libraryFailureReason's; kind none when loaded. Its words, for the trace only:
    // reasonWords(reason, folder).
    RefusalReason reason;
    // The folder or link on its way, or the folder its dependencies come from, that the rule
    // refused; empty when it was the file itself (or no refusal).
    std::string folder;
    // A refusal met on the way to a dependency (platform/LibraryDependencies.h): the dependency
    // (its path, or its entry as written) and the library whose entry named it; else empty.
    std::string dependency;
    std::string neededBy;
};
// Resolves `name` (resolveLibraryName in `folders`, or in the fixed library directories read
// for this load when none are given), judges the file, every folder and link on its path and
// all that the loader will open for it by the rule above, looks the interface's functions up
// from the checked descriptor, and loads the file by its checked real path (or hands out the
// module kept for it). Not loaded when refused (noted for the holder under `name`:
// platform::noteLibraryRefusal), without the interface, or when it does not load
// (lastLoaderError says what the loader said). Loaded, `name` and its file are no longer noted
// as refused (platform::noteLibraryLoaded). `beforeItRuns`, when given, is called with the
// checked real path once the file has passed every check and shown the interface's functions,
// right before the loader maps it (`maps` true: its initialisation runs) or the module kept for
// it is handed out (false: nothing of it runs until the caller calls it): the caller's last word
// before any of its code can run (a driver's note, platform/DriverNotes.h). It is not called for
// a file that is not loaded.
using BeforeLibraryRuns = std::function<void(const std::string& file, bool maps)>;
LibraryLoad loadCheckedLibrary(const std::string& name, const LibraryInterface& interface,
                               LibraryFolders* folders = nullptr, const BeforeLibraryRuns& beforeItRuns = {});
// The checked path of a library loadCheckedLibrary loaded; empty for any other module.
std::string checkedLibraryPath(HMODULE module);
// Whether `module` is a reader library, which stays loaded.
bool isReaderLibrary(HMODULE module);

// Test hook: called with the real path after the file passed its checks, right before it is
// loaded (a test swaps the file there).
using LibraryCheckHook = void (*)(const std::string& resolved);
void setLibraryCheckHookForTests(LibraryCheckHook hook);

// Test hook: with a size other than 0, the loaded object's mapping and the checked file's are
// found in /proc/self/maps read with a buffer of that many bytes (at least a line's fields up to
// its inode number, about 80), as on a kernel that cannot be asked for a mapping by its address;
// 0 asks the kernel first again. With `pageAfterTheObject`, the page of the checked file that
// the compare maps is put above the loaded object, so that the list shows it after the loaded
// object's mapping (as where no page below the object is free and the kernel puts it higher).
void setMappingListReadForTests(std::size_t bufferSize, bool pageAfterTheObject = false);
// Test hook: how many lines of /proc/self/maps the calling thread's last compare of a loaded
// object with its checked file read (0 where the kernel was asked), so that a test sees what
// that read costs grow, or not, with the mappings of the process.
std::size_t mappingListLinesForTests();

} // namespace platform
