// The thread's last system error, in the Win32 shape, with the system's message texts.
#pragma once

#include "platform/Win32Types.h"

#include <string>

// Error numbers are errno values; the few Win32 codes the code names map onto them.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 13L
#define ERROR_INVALID_PARAMETER 22L
#define ERROR_MORE_DATA 234L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L

DWORD GetLastError();
void SetLastError(DWORD error);

namespace platform {

// Sets the thread's last error from errno and returns it.
DWORD setLastErrorFromErrno();
// The system's message text for an error number (UTF-8), without a trailing line end.
std::string systemErrorText(DWORD error);

} // namespace platform
