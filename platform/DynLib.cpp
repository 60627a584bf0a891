#include "platform/DynLib.h"

#include "platform/LastError.h"
#include "platform/Locations.h"
#include "platform/TextConv.h"

#include <algorithm>
#include <cctype>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
thread_local std::string loaderError;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

namespace platform {

std::vector<std::string> libraryFileNames(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return {};
    if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".dll") {
        const std::string base = name.substr(0, name.size() - 4);
        return {"lib" + lower(base) + ".so", base + ".so"};
    }
    return {name};
}

std::vector<std::string> systemLibraryDirectories()
{
    std::vector<std::string> dirs;
    const std::string multiarch = PALVORIN_LIBRARY_ARCHITECTURE;
    if (!multiarch.empty()) {
        dirs.push_back("/usr/lib/" + multiarch);
        dirs.push_back("/lib/" + multiarch);
    }
    dirs.push_back("/usr/lib");
    dirs.push_back("/lib");
    return dirs;
}

std::vector<std::string> fixedLibraryDirectories()
{
    std::vector<std::string> dirs = systemLibraryDirectories();
    const std::string exeDir = executableDir();
    if (!exeDir.empty())
        dirs.push_back(exeDir);
    return dirs;
}

bool isTrustedLibraryDirectory(const std::string& directory, std::string& why)
{
    if (directory.empty() || directory[0] != '/') {
        why = "not an absolute path";
        return false;
    }
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) {
        why = "cannot be read";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "not a directory";
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        why = "owned by user " + std::to_string(st.st_uid);
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = (st.st_mode & S_IWOTH) != 0 ? "writable by others" : "writable by its group";
        return false;
    }
    why.clear();
    return true;
}

std::vector<std::string> libraryCandidates(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return {name};
    const std::vector<std::string> names = libraryFileNames(name);
    std::vector<std::string> candidates = names;
    const std::string exeDir = executableDir();
    if (!exeDir.empty())
        for (const std::string& n : names)
            candidates.push_back(exeDir + "/" + n);
    return candidates;
}

std::string lastLoaderError() { return loaderError; }

} // namespace platform

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name) {
        loaderError = "empty library name";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string firstError;
    for (const std::string& candidate : platform::libraryCandidates(name)) {
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            loaderError.clear();
            return handle;
        }
        const char* err = ::dlerror();
        if (firstError.empty() && err)
            firstError = err;
    }
    loaderError = firstError.empty() ? std::string("cannot load ") + name : firstError;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR name)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(platform::wideToUtf8(std::wstring_view(name)).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR symbol)
{
    if (!module || !symbol) {
        loaderError = !module ? "no library loaded" : "no symbol name";
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(module, symbol);
    if (!address) {
        const char* err = ::dlerror();
        loaderError = err ? err : std::string("symbol not found: ") + symbol;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
        return FALSE;
    return ::dlclose(module) == 0 ? TRUE : FALSE;
}
