/*
 * Opens a library with dlopen and looks up its control exports by name, so that a test calls
 * straight into the instance the code under test uses. The constructor does the binding and ends
 * with a reset; log() and logOf() then read back through the bound callLog pointer. Failures are
 * kept as text instead of thrown and leave the pointers concerned null, so isOpen() has to be
 * checked before a member is called.
 */
#include "sim/fakepcsc/FakePcscLibrary.h"

#include <dlfcn.h>

#include <sstream>
#include <vector>

std::string FakePcscLibrary::fullPath()
{
    return PALVORIN_FAKEPCSC;
}

std::string FakePcscLibrary::noControlPath()
{
    return PALVORIN_FAKEPCSC_NOCONTROL;
}

std::string FakePcscLibrary::noRawPath()
{
    return PALVORIN_FAKEPCSC_NORAW;
}

template <class Function>
void FakePcscLibrary::resolve(Function& member, const char* name)
{
    void* address = handle != nullptr ? ::dlsym(handle, name) : nullptr;
    // The first missing name wins: if addReader and callLog are both absent, error() names
    // addReader, which is resolved earlier.
    if (address == nullptr && failure.empty())
        failure = std::string("control export missing: ") + name;
    member = reinterpret_cast<Function>(address);
}

FakePcscLibrary::FakePcscLibrary(const std::string& path) : libraryPath(path)
{
    // Once loaded, the library stays in the process (its state is reset by each handle, below):
    // loading an instrumented library anew for every bench cost the hostile-card sweeps more
    // under the sanitizers than the runs themselves.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        failure = reason != nullptr ? reason : "cannot open " + path;
        return;
    }
    resolve(reset, "fakepcsc_reset");
    resolve(stopService, "fakepcsc_stopService");
    resolve(startService, "fakepcsc_startService");
    resolve(setHandleBase, "fakepcsc_setHandleBase");
    resolve(addReader, "fakepcsc_addReader");
    resolve(removeReader, "fakepcsc_removeReader");
    resolve(removeCard, "fakepcsc_removeCard");
    resolve(insertCard, "fakepcsc_insertCard");
    resolve(setStateMask, "fakepcsc_setStateMask");
    resolve(setReaderListBytes, "fakepcsc_setReaderListBytes");
    resolve(setFeatureBytes, "fakepcsc_setFeatureBytes");
    resolve(addFeature, "fakepcsc_addFeature");
    resolve(addControlAnswer, "fakepcsc_addControlAnswer");
    resolve(scriptResult, "fakepcsc_scriptResult");
    resolve(clearResult, "fakepcsc_clearResult");
    resolve(setReportedLength, "fakepcsc_setReportedLength");
    resolve(callCount, "fakepcsc_callCount");
    resolve(callLog, "fakepcsc_callLog");
    resolve(clearLog, "fakepcsc_clearLog");
    resolve(contextCount, "fakepcsc_contextCount");
    resolve(connectionCount, "fakepcsc_connectionCount");
    resolve(handleProtocol, "fakepcsc_handleProtocol");
    if (reset != nullptr)
        reset();
}

FakePcscLibrary::~FakePcscLibrary()
{
    if (handle != nullptr)
        ::dlclose(handle);
}

std::string FakePcscLibrary::log() const
{
    if (callLog == nullptr)
        return std::string();
    // Asks for the length with a null buffer first, then fills: a 20-character log gets 21 zeroed
    // bytes, the last one for the terminator.
    std::vector<char> text(callLog(nullptr, 0) + 1);
    callLog(text.data(), text.size());
    return text.data();
}

std::string FakePcscLibrary::logOf(const std::string& function) const
{
    std::istringstream in(log());
    std::string line;
    std::string out;
    while (std::getline(in, line))
        if (line.compare(0, function.size() + 1, function + "(") == 0)
            out += line + "\n";
    return out;
}
