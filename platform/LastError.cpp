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
    lastError = static_cast<DWORD>(errno);
    return lastError;
}

std::string systemErrorText(DWORD error)
{
    switch (error) {
    case ERROR_MORE_DATA:
        return "More data is available.";
    case ERROR_MOD_NOT_FOUND:
        return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND:
        return "The specified procedure could not be found.";
    default:
        break;
    }
    char buffer[512];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = ::strerror_r(static_cast<int>(error), buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

} // namespace platform
