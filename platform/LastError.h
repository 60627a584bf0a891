// The thread's last system error, in the Win32 shape, with the system's message texts.
#pragma once

#include "platform/Win32Types.h"

#include <cerrno>
#include <string>

// Two number spaces share the last error, kept apart so that every code prints its own text:
// - errno values as they are; the Win32 codes with an errno counterpart are that value;
// - the Win32 codes without one, marked by PLATFORM_WIN32_ERROR (bit 29, the Win32 bit for
//   codes of an application's own, which no system code uses), so that, for example, the
//   sharing violation 32 is never taken for EPIPE.
// Messages print the number through platform::errorNumber (32 for the sharing violation).
#define PLATFORM_WIN32_ERROR 0x20000000L

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L              // ENOENT
#define ERROR_ACCESS_DENIED 13L              // EACCES
#define ERROR_INVALID_PARAMETER 22L          // EINVAL
#define ERROR_NOT_ENOUGH_QUOTA static_cast<DWORD>(ENOMEM)
#define ERROR_NO_SYSTEM_RESOURCES static_cast<DWORD>(ENOBUFS)
#define ERROR_PATH_NOT_FOUND (PLATFORM_WIN32_ERROR | 3L)
#define ERROR_SHARING_VIOLATION (PLATFORM_WIN32_ERROR | 32L)
#define ERROR_INSUFFICIENT_BUFFER (PLATFORM_WIN32_ERROR | 122L)
#define ERROR_MOD_NOT_FOUND (PLATFORM_WIN32_ERROR | 126L)
#define ERROR_PROC_NOT_FOUND (PLATFORM_WIN32_ERROR | 127L)
#define ERROR_MORE_DATA (PLATFORM_WIN32_ERROR | 234L)
#define ERROR_NO_UNICODE_TRANSLATION (PLATFORM_WIN32_ERROR | 1113L)

DWORD GetLastError();
void SetLastError(DWORD error);

namespace platform {

// Sets the thread's last error from errno and returns it.
DWORD setLastErrorFromErrno();
// The message text of an error (UTF-8), without a trailing line end: the Win32 text of a
// marked Win32 code, the system's text of an errno value.
std::string systemErrorText(DWORD error);
// The number as messages show it: the errno value, or the Win32 code without its mark.
inline int errorNumber(DWORD error)
{
    return static_cast<int>(error & ~static_cast<DWORD>(PLATFORM_WIN32_ERROR));
}

} // namespace platform
