#include "support/pkcs11/FakeP11Module.h"

#include <dlfcn.h>

#include <vector>

std::string FakeP11Module::fullPath()
{
    return PALVORIN_FAKEP11;
}

std::string FakeP11Module::requiredOnlyPath()
{
    return PALVORIN_FAKEP11_REQUIRED;
}

std::string FakeP11Module::noSlotInfoPath()
{
    return PALVORIN_FAKEP11_NOSLOTINFO;
}

template <class Function>
void FakeP11Module::resolve(Function& member, const char* name)
{
    void* address = handle != nullptr ? ::dlsym(handle, name) : nullptr;
    if (address == nullptr && failure.empty())
        failure = std::string("control export missing: ") + name;
    member = reinterpret_cast<Function>(address);
}

FakeP11Module::FakeP11Module(const std::string& path) : libraryPath(path)
{
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        failure = reason != nullptr ? reason : "cannot open " + path;
        return;
    }
    resolve(reset, "fakep11_reset");
    resolve(setCryptokiVersion, "fakep11_setCryptokiVersion");
    resolve(setManufacturerID, "fakep11_setManufacturerID");
    resolve(setLibraryDescription, "fakep11_setLibraryDescription");
    resolve(setLibraryVersion, "fakep11_setLibraryVersion");
    resolve(setFunctionListVersion, "fakep11_setFunctionListVersion");
    resolve(addSlot, "fakep11_addSlot");
    resolve(setSlotFlags, "fakep11_setSlotFlags");
    resolve(setSlotListLeavesCount, "fakep11_setSlotListLeavesCount");
    resolve(setToken, "fakep11_setToken");
    resolve(setTokenFlags, "fakep11_setTokenFlags");
    resolve(getTokenFlags, "fakep11_getTokenFlags");
    resolve(setPins, "fakep11_setPins");
    resolve(setPinTries, "fakep11_setPinTries");
    resolve(userPinEquals, "fakep11_userPinEquals");
    resolve(addObject, "fakep11_addObject");
    resolve(setAttribute, "fakep11_setAttribute");
    resolve(setAttributeSensitive, "fakep11_setAttributeSensitive");
    resolve(removeObject, "fakep11_removeObject");
    resolve(scriptResult, "fakep11_scriptResult");
    resolve(clearResult, "fakep11_clearResult");
    resolve(setKeyResult, "fakep11_setKeyResult");
    resolve(setReportedLength, "fakep11_setReportedLength");
    resolve(callCount, "fakep11_callCount");
    resolve(callLog, "fakep11_callLog");
    resolve(clearLog, "fakep11_clearLog");
    resolve(isInitialized, "fakep11_isInitialized");
    resolve(sessionCount, "fakep11_sessionCount");
    resolve(loginState, "fakep11_loginState");
    if (!failure.empty()) {
        ::dlclose(handle);
        handle = nullptr;
        return;
    }
    reset();
}

FakeP11Module::~FakeP11Module()
{
    if (handle != nullptr)
        ::dlclose(handle);
}

std::string FakeP11Module::log() const
{
    if (callLog == nullptr)
        return {};
    std::vector<char> text(callLog(nullptr, 0) + 1);
    callLog(text.data(), text.size());
    return std::string(text.data());
}
