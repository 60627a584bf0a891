/*
 * Looks up the current user's default mail profile name in the registry and leaves it in the
 * caller's buffer as a zero-terminated string.
 */
#include "app/wInstall.h"

#include "foundation/core/ContextCpp.h"
#include "platform/Registry.h"

namespace {

constexpr const char* PROFILES_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";

} // namespace

bool wInstall::getOfficePath(char* buffer, DWORD size)
{
    CTX_SCOPE("wInstall::getOfficePath");
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, PROFILES_KEY, 0, KEY_READ, &key);
    if (rc == 0) {
        DWORD type = 0;
        DWORD length = size;
        rc = RegQueryValueExA(key, "DefaultProfile", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &length);
        RegCloseKey(key);
        if (rc == 0 && (type != REG_SZ || length == 0 || length > size))
            rc = 13;  // ERROR_INVALID_DATA
        // The test above guarantees 1 <= length <= size, so this index lies within the buffer.
        if (rc == 0)
            buffer[length - 1] = 0;
    }
    const bool ok = rc == 0;
    if (!ok) {
        // A rejected value may already have been copied in, so the buffer is emptied again and a
        // failing call leaves an empty string.
        buffer[0] = 0;
        ctxPrintf(ctx, "ERROR: RegQueryValueExA return %d", static_cast<int>(rc));
    }
    ctxPrintf(ctx, "return %s", ok ? "true" : "false");
    return ok;
}
