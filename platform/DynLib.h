// Run-time loading of shared libraries in the Win32 shape.
// A name "NAME.dll" from the program's tables is looked up as "libname.so" (lower case) and
// as "NAME.so", first in the system library directories, then in the executable's directory.
// Any other name without a slash is tried as given in the same places; a path is used as given.
//
// Code that must not load whatever the dynamic loader's search path offers (the CT-API reader
// search, which runs the initialisation code of every library it tries) resolves names itself:
// libraryFileNames gives the mapped file names, fixedLibraryDirectories the places to look, and
// isTrustedLibraryDirectory says whether a directory is safe to load from.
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

} // namespace platform
