/*
 * Opens a shared library and looks up its exports, keeping the first failure as text, which
 * finishOpening turns into a closed, null handle.
 */
#include "support/TestLibraryHandle.h"

#include <dlfcn.h>

TestLibraryHandle::TestLibraryHandle(const std::string& path) : libraryPath(path)
{
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        failure = reason != nullptr ? reason : "cannot open " + path;
    }
}

bool TestLibraryHandle::isLoaded(const std::string& path)
{
    // RTLD_NOLOAD loads nothing, but a hit still takes a reference, which the dlclose below gives
    // back.
    void* loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr)
        return false;
    ::dlclose(loaded);
    return true;
}

TestLibraryHandle::~TestLibraryHandle()
{
    if (handle != nullptr)
        ::dlclose(handle);
}

void* TestLibraryHandle::symbol(const char* name)
{
    void* address = handle != nullptr ? ::dlsym(handle, name) : nullptr;
    if (address == nullptr && failure.empty())
        failure = std::string("control export missing: ") + name;
    return address;
}

bool TestLibraryHandle::finishOpening()
{
    if (!failure.empty() && handle != nullptr) {
        ::dlclose(handle);
        // Nulled so that the destructor does not close the library a second time.
        handle = nullptr;
    }
    return handle != nullptr;
}
