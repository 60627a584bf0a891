// Run-time loading of shared libraries in the Win32 shape.
// A name "NAME.dll" from the program's tables is looked up as "libname.so" (lower case) and
// as "NAME.so", first in the system library directories, then in the executable's directory.
// Any other name without a slash is tried as given in the same places; a path is used as given.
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

} // namespace platform
