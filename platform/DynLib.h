// Run-time loading of shared libraries in the Win32 shape.
// A name "NAME.dll" from the program's tables is looked up as "libname.so" (lower case) and as
// "NAME.so", first in the system library directories, then in the executable's directory.
// Any other name without a slash is tried as given in the same places; a path is used as given.
//
// Reader libraries (CT-API libraries and PKCS#11 modules) go one road, which this file owns:
//
// - A bare name is resolved once, by resolveLibraryName, to one absolute file: the first of its
//   file names in the folders the system's loader searches (the folders its configuration
//   /etc/ld.so.conf names, through its include lines, then the multiarch defaults; never
//   LD_LIBRARY_PATH), then the executable's directory. A relative path stands for nothing.
// - loadCheckedLibrary loads a file only when nobody but root and the user can change it: the
//   path is resolved once (links followed to the real file), every directory from the root down
//   must belong to root or the effective user and be writable by nobody else (a root-owned
//   directory with the sticky bit, like /tmp, passes), and so must the file itself, checked on
//   an open descriptor with fstat. The loader then opens that descriptor's file (through
//   /proc/self/fd/N), so a file swapped in after the check is never what loads.
//   GetModuleFileNameA of such a library gives the checked path. It is the one load of every
//   reader library: a CT-API library sees the PIN in VERIFY, a PKCS#11 module at C_Login, and
//   either runs its code as the user from the moment it is loaded.
// - A reader library once loaded stays loaded for the life of the process: its initialisation
//   may have started a thread that runs in its code, and unmapping that code ends the program.
//   FreeLibrary of such a module lets go of the handle and unloads nothing; a later load of the
//   same file hands out the same module. Closing its sessions (CT_close, C_Finalize) is its
//   callers' business.
#pragma once

#include "platform/Win32Types.h"

#include <string>
#include <string_view>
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
// The system library directories, most specific first: /usr/lib/<multiarch>, /lib/<multiarch>
// (when the build knows its multiarch triplet), /usr/lib, /lib.
std::vector<std::string> systemLibraryDirectories();
// The environment variable that names another loader configuration than /etc/ld.so.conf (tests).
inline constexpr const char* loaderConfigurationVariable = "PALVORIN_LD_SO_CONF";
// One line of a loader configuration that counts: a folder, or a pattern of an "include" line.
struct LoaderConfigurationEntry {
    bool include = false;
    std::string path;  // absolute, no NUL; a folder without a trailing slash
};
// One loader configuration text read as the loader's cache builder reads it, in its order: "#"
// starts a comment; a line is a folder (an old "=TYPE" after it dropped; relative ones are
// skipped), "include" and patterns (a relative one put after `base`, the including file's
// folder with its slash), or "hwcap" and anything (ignored).
std::vector<LoaderConfigurationEntry> parseLoaderConfiguration(std::string_view text, const std::string& base);
// The folders the system's loader searches for a bare name, in its order and each once: the
// absolute folders its configuration file names (blank lines and "#" comments skipped,
// "include" lines followed: their patterns, relative ones to the including file's folder, each
// match in name order, each file once; "hwcap" lines ignored), then the system library
// directories. A file that cannot be read, or that is no regular file of at most 1 MiB, adds
// nothing. LD_LIBRARY_PATH plays no part.
std::vector<std::string> loaderLibraryDirectories();
// The directories a bare library name is looked up in: the loader's folders, then the
// executable's directory. Never the current directory.
std::vector<std::string> fixedLibraryDirectories();
// Whether libraries may be loaded from `directory`: an absolute path naming a directory (links
// followed) that belongs to root or to the effective user and that neither its group nor others
// can write. Otherwise false, with the reason in `why`.
bool isTrustedLibraryDirectory(const std::string& directory, std::string& why);

// Whether `path` (absolute) resolves to a file below directories that only root or the user
// can change (see above). `resolved` is the real path when there is one; otherwise false and
// empty. The reason in `why` ("directory /x writable by others", "not an absolute path" …).
bool isTrustedLibraryPath(const std::string& path, std::string& resolved, std::string& why);

// Why a reader library was not loaded.
enum class LibraryFailure {
    none,
    notFound,     // no such file; a bare name in none of the folders
    notAbsolute,  // a relative path: nothing the holder's rule can judge
    refused,      // a file, or a folder on its way, that another user could change
    notReadable,  // the user may not read it
    notLoadable,  // no library the loader takes
};
// The reasons in the words a refusal note keeps (platform/Refusals.h) for the failures that
// are not the holder's rule's own reasons.
inline constexpr const char* libraryNotFoundReason = "not found";
inline constexpr const char* libraryRelativeReason = "a relative path";
inline constexpr const char* libraryNotReadableReason = "cannot be read";
inline constexpr const char* libraryNotLoadableReason = "not a library";
// And a CT-API library that loaded without CT_init, CT_data or CT_close.
inline constexpr const char* libraryWithoutCtApiReason = "no CT-API functions";
// The reason above of a failure other than none and refused (whose reason is the rule's own);
// empty for those two.
const char* libraryFailureReason(LibraryFailure failure);

// The one resolution of a library name to the file it stands for: a path from the root as it
// stands (none when nothing is there); a bare name as the first regular file (links followed) of its file names
// (libraryFileNames) in `folders`, each folder tried with every name before the next; a relative
// path as none (notAbsolute). `file` is empty unless the failure is none.
struct LibraryFile {
    std::string file;
    LibraryFailure failure = LibraryFailure::none;
};
LibraryFile resolveLibraryName(const std::string& name, const std::vector<std::string>& folders);
// The same in the fixed library directories.
LibraryFile resolveLibraryName(const std::string& name);

enum class LibraryTrust {
    // Found by a search or under a built-in name, or a reader the holder configured: a file
    // that fails the checks is not loaded.
    required,
    // Loaded even when it fails the checks (the reason is left in `why`).
    warnOnly,
};
// What became of a load.
struct LibraryLoad {
    HMODULE module = nullptr;  // loaded for the life of the process; null when not loaded
    std::string file;          // the file the name stood for (links not followed); empty for none
    LibraryFailure failure = LibraryFailure::none;
    // Why not: the holder's rule's reason ("writable by others", "owned by user 1001",
    // "directory /opt/x writable by others", "a relative path") or one of the reasons above; with
    // warnOnly, the rule's reason for a library loaded all the same.
    std::string why;
};
// Resolves `name` (resolveLibraryName), judges the file and every folder on its path by the
// rule above, once, and loads the file through the descriptor that was checked. Not loaded when
// refused or when it does not load (lastLoaderError says what the loader said).
LibraryLoad loadCheckedLibrary(const std::string& name, LibraryTrust trust);
// The checked path of a library loadCheckedLibrary loaded; empty for any other module.
std::string checkedLibraryPath(HMODULE module);
// Whether `module` is a reader library, which stays loaded.
bool isReaderLibrary(HMODULE module);

// Test hook: called with the resolved path after the file passed its checks, right before it
// is loaded (a test swaps the file there).
using LibraryCheckHook = void (*)(const std::string& resolved);
void setLibraryCheckHookForTests(LibraryCheckHook hook);

} // namespace platform
