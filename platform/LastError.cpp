/*
 * Keeps a last error for each thread, so a failure in one cannot overwrite another's, and turns
 * error numbers into text, from a built-in switch for marked codes and from strerror_r for the
 * rest.
 */
#include "platform/LastError.h"

#include <cerrno>
#include <cstring>

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

namespace platform {

DWORD setLastErrorFromErrno()
{
    // Call this right after the failure: another library call in between may change errno.
    lastError = static_cast<DWORD>(errno);
    return lastError;
}

std::string systemErrorText(DWORD error)
{
    if (error & static_cast<DWORD>(PLATFORM_WIN32_ERROR)) {
        switch (error) {
        case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
        case ERROR_SHARING_VIOLATION:
            return "The process cannot access the file because it is being used by another process.";
        case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
        case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
        case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
        case ERROR_MORE_DATA: return "More data is available.";
        case ERROR_NO_UNICODE_TRANSLATION:
            return "No mapping for the Unicode character exists in the target multi-byte code page.";
        // The mark is stripped for display: 0x20000005 prints as "Unknown error 5".
        default: return "Unknown error " + std::to_string(errorNumber(error));
        }
    }
    char buffer[512];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = ::strerror_r(static_cast<int>(error), buffer, sizeof buffer);
    // The text may lie in the stack buffer, so it is copied into a string before returning.
    return text ? std::string(text) : std::string();
}

} // namespace platform
