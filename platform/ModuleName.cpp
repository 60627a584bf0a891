/*
 * Gives the path of a loaded module, trying the path recorded when the library was checked before
 * the dynamic linker's own entry, and reports through both the return value and the last error.
 */
#include "platform/ModuleName.h"

#include "platform/DynLib.h"
#include "platform/LastError.h"
#include "platform/Locations.h"

#include <cstring>
#include <string>
#include <utility>

#include <dlfcn.h>
#include <link.h>


DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path;
    if (module == nullptr) {
        path = platform::executablePath();
    } else if (std::string checked = platform::checkedLibraryPath(module); !checked.empty()) {
        // A reader library: the real path that was checked.
        path = std::move(checked);
    } else {
        struct link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The main program's entry has an empty name.
        path = (map->l_name && *map->l_name) ? map->l_name : platform::executablePath();
    }
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // Equal counts as too small, as the terminator needs a byte. "/bin/app" has 8 characters: size
    // 8 stores 7 and returns 8, size 9 stores all and also returns 8, so only the last error tells
    // the two apart.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
