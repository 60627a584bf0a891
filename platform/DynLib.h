// Run-time loading of shared libraries in the Win32 shape.
// A name "NAME.dll" from the program's tables is looked up as "libname.so" (lower case) and
// as "NAME.so", first in the system library directories, then in the executable's directory.
// Any other name without a slash is tried as given in the same places; a path is used as given.
//
// Code that must not load whatever the dynamic loader's search path offers (the CT-API reader
// search, which runs the initialisation code of every library it tries) resolves names itself:
// libraryFileNames gives the mapped file names, fixedLibraryDirectories the places to look, and
// isTrustedLibraryDirectory says whether a directory is safe to load from.
//
// Loading a library runs its initialisation code. loadCheckedLibrary loads a file only when
// nobody but root and the user can change it: the path is resolved once (links followed to
// the real file), every directory from the root down must belong to root or the effective user
// and be writable by nobody else (a root-owned directory with the sticky bit, like /tmp, passes),
// and so must the file itself, checked on an open descriptor with fstat. The loader then opens
// that descriptor's file (through /proc/self/fd/N), so a file swapped in after the check is
// never what loads. GetModuleFileNameA of such a library gives the checked path.
#pragma once

#include "platform/Win32Types.h"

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
// The system library directories, most specific first: /usr/lib/<multiarch>, /lib/<multiarch>
// (when the build knows its multiarch triplet), /usr/lib, /lib.
std::vector<std::string> systemLibraryDirectories();
// The directories a bare library name is looked up in: the system library directories, then the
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

// Whether the library file at `path` is one that a user other than root and the holder could
// change: the file itself (owner, write bits by foreignReason's rule) or a directory on its way
// (isTrustedLibraryPath); `why` says which and why ("writable by others", "owned by user 1001",
// "directory /opt/x writable by others"). False when there is no file there to judge (missing,
// not reachable, not a regular file), whose load then fails on its own. Nothing is loaded.
bool othersCanChangeLibrary(const std::string& path, std::string& why);

enum class LibraryTrust {
    // Found by a search or under a built-in name: a file that fails the checks is not loaded.
    required,
    // Named by the user: loaded even when it fails the checks (the reason is left in `why`).
    // A name without a slash goes the ordinary way of LoadLibraryA.
    warnOnly,
};
// Loads the library at `path` after the checks above, through the descriptor that was checked.
// Null when refused or when it does not load (lastLoaderError says why; `why` holds the reason
// of a refusal). With warnOnly a loaded library may come with a reason in `why` as a warning.
HMODULE loadCheckedLibrary(const std::string& path, LibraryTrust trust, std::string& why);
// The checked path of a library loadCheckedLibrary loaded; empty for any other module.
std::string checkedLibraryPath(HMODULE module);

// Test hook: called with the resolved path after the file passed its checks, right before it
// is loaded (a test swaps the file there).
using LibraryCheckHook = void (*)(const std::string& resolved);
void setLibraryCheckHookForTests(LibraryCheckHook hook);

} // namespace platform
