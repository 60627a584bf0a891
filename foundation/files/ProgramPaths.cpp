/*
 * Finds the paths the running program needs: its temporary directory, the directory and file name
 * of its executable or of a loaded module, and its installation directory. getExecDir and
 * getExecName both get a full path from modulePath and keep their half of it. getInstallationPath
 * asks the registry first and falls back to getExecDir. No state is kept here, so the functions
 * need no order of calls.
 */
#include "foundation/files/ProgramPaths.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"
#include "foundation/files/FileKW05.h"
#include "platform/DynLib.h"
#include "platform/LastError.h"
#include "platform/Locations.h"
#include "platform/Registry.h"
#include "platform/Sync.h"
#include "platform/WideFormat.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <link.h>

UniString getTempPath()
{
    const std::string directory = platform::privateTempDir();
    if (directory.empty())
        return UniString();
    UniString path(directory);
    File::addPathSeparator(path);
    FileKW05::longPath(path);
    return path;
}

namespace {

// The full path of the executable, or of the loaded module of that name.
bool modulePath(TraceContext* ctx, const std::string& moduleName, std::string& path)
{
    if (moduleName.empty()) {
        path = platform::executablePath();
    } else {
        path.clear();
        bool found = false;
        for (const std::string& candidate : platform::libraryCandidates(moduleName)) {
            // RTLD_NOLOAD yields a handle only for a library that is already in the process, so
            // asking loads nothing. Success still adds a reference, which the dlclose below gives
            // back; the path is copied out of the link map before that.
            void* handle = ::dlopen(candidate.c_str(), RTLD_LAZY | RTLD_NOLOAD);
            if (!handle)
                continue;
            found = true;
            link_map* map = nullptr;
            if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
                path = map->l_name;
            ::dlclose(handle);
            break;
        }
        // A module that is loaded but has no path in its link map passes this check and fails at
        // the empty path check below.
        if (!found) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            ctxError(ctx, "Could not get handle for %s, error=%d", moduleName.c_str(),
                     platform::errorNumber(ERROR_MOD_NOT_FOUND));
            return false;
        }
    }
    if (path.empty()) {
        ctxError(ctx, "GetModuleFilename FAILED!!!");
        return false;
    }
    ctxPrintf(ctx, "ModuleName:%s", path.c_str());
    return true;
}

} // namespace

bool getExecDir(const std::string& moduleName, std::string& directory)
{
    CTX_SCOPE("getExecDir");
    std::string path;
    if (!modulePath(ctx, moduleName, path))
        return false;
    directory = File::dirName(path);
    ctxPrintf(ctx, "Path:%s", directory.c_str());
    return true;
}

bool getExecName(const std::string& moduleName, std::string& fileName)
{
    CTX_SCOPE("getExecName");
    std::string path;
    if (!modulePath(ctx, moduleName, path))
        return false;
    fileName = File::fileName(path);
    ctxPrintf(ctx, "Path:%s", fileName.c_str());
    return true;
}

std::string getInstallationPath(const std::string& name)
{
    CTX_SCOPE("getInstallationPath");
    std::string result;
    HKEY key = nullptr;
    const std::string keyPath = "SOFTWARE\\" + name;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // The path whole, up to the system's limit (PATH_MAX with its terminating zero).
        DWORD size = 0;
        DWORD type = REG_NONE;
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS
            && (type == REG_SZ || type == REG_EXPAND_SZ) && size <= PATH_MAX) {
            // One zero byte more than the value needs. For "/opt/app" stored with its terminating
            // zero, size is 9 and the buffer has 10 bytes, so 9 < 10 holds and strnlen gives 8
            // characters.
            std::vector<BYTE> buffer(size + 1, 0);
            if (RegQueryValueExA(key, name.c_str(), nullptr, &type, buffer.data(), &size) == ERROR_SUCCESS
                && size < buffer.size()) {
                // The text ends at its first zero, or with the bytes the value has.
                const char* text = reinterpret_cast<const char*>(buffer.data());
                result.assign(text, ::strnlen(text, size));
                result = File::nativePath(result);
            }
        }
        RegCloseKey(key);
    }
    // A missing key, a value of another type or over the limit, a failed read and an empty text
    // all leave result empty and lead here.
    if (result.empty() && !getExecDir(std::string(), result))
        result.clear();
    if (!result.empty())
        result = File::addPathSeparator(result);
    return result;
}

std::string getInstallationPath()
{
    return getInstallationPath(getProgramName());
}

void currentThreadId(DWORD& value)
{
    value = GetCurrentThreadId();
}

void sleepMs(DWORD milliseconds)
{
    Sleep(milliseconds);
}

int lastErrno()
{
    return errno;
}
