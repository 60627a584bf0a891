// The file name of a loaded module in the Win32 shape.
#pragma once

#include "platform/Win32Types.h"

// Copies the path of the module (a handle from LoadLibraryA, or null for the executable)
// into the buffer, terminated. Returns the number of characters copied without the
// terminator. A buffer too small gets the cut, terminated path; the result is then `size`
// and the last error ERROR_INSUFFICIENT_BUFFER. 0 on failure, with the last error set.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
