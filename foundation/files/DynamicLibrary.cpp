/*
 * Wraps one library handle: the open methods set it, getProcAddress and getFileName use it, and
 * close gives it up. Both ways of opening end in recordLoad, which records an error for a null
 * handle and turns the handle into the result. The handle is the one state kept between calls, so
 * a successful open must come before a function is looked up. Failures are recorded where they
 * occur, and the caller sees false or null.
 */
#include "foundation/files/DynamicLibrary.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/text/TextConversions.h"
#include "platform/DynLib.h"
#include "platform/LastError.h"
#include "platform/ModuleName.h"
#include "platform/Refusals.h"

#include <string>
#include <vector>

namespace {

// The system's text for the last loader error, with the loader's own explanation (which
// names the file or symbol and the cause) when it has one.
std::string loaderErrorText(DWORD code)
{
    std::string text = systemErrorText(code);
    const std::string detail = platform::lastLoaderError();
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

// Records a failed load of `name` ("LoadLibrary(%s) failed ...", or the refusal when there is
// one) and the outcome; whether the module is there.
bool recordLoad(TraceContext* ctx, const std::string& name, HMODULE module, const platform::LibraryLoad* load = nullptr)
{
    if (module == nullptr) {
        // Read first, since the recording calls below may change the last error.
        const DWORD code = GetLastError();
        // Only openChecked passes load. A refusal is explained by its reason; the other failures
        // are explained by the error code and the loader's text.
        if (load != nullptr &&
            (load->failure == platform::LibraryFailure::refused || load->failure == platform::LibraryFailure::notAbsolute))
            ctxError(ctx, "library refused: %s (%s)", platform::shownPath(name).c_str(),
                     platform::shownPath(platform::reasonWords(load->reason, load->folder)).c_str());
        else
            ctxError(ctx, "LoadLibrary(%s) failed; errno=%d; error=%s", name.c_str(), platform::errorNumber(code),
                     loaderErrorText(code).c_str());
    }
    ctxPrintf(ctx, "rc=%s", module != nullptr ? "true" : "false");
    return module != nullptr;
}

} // namespace

bool DynamicLibrary::open(const std::string& name)
{
    CTX_SCOPE("DynamicLibrary::open");
    // Overwrites the handle whatever the outcome: a failed open leaves null, and a module held
    // before is not freed.
    module = LoadLibraryA(name.c_str());
    return recordLoad(ctx, name, module);
}

bool DynamicLibrary::openChecked(const std::string& name, const platform::LibraryInterface& interface,
                                 platform::LibraryLoad& load, platform::LibraryFolders* folders,
                                 const platform::BeforeLibraryRuns& beforeItRuns)
{
    CTX_SCOPE("DynamicLibrary::openChecked");
    load = platform::loadCheckedLibrary(name, interface, folders, beforeItRuns);
    module = load.module;
    return recordLoad(ctx, name, module, &load);
}

FARPROC DynamicLibrary::getProcAddress(const std::string& functionName)
{
    CTX_SCOPE("DynamicLibrary::getProcAddress");
    FARPROC address = GetProcAddress(module, functionName.c_str());
    if (address == nullptr) {
        const DWORD code = GetLastError();
        ctxError(ctx, "GetProcAddress(%s) failed, errno=%d/%s", functionName.c_str(), platform::errorNumber(code),
                 loaderErrorText(code).c_str());
    }
    return address;
}

bool DynamicLibrary::getFileName(std::string& out)
{
    CTX_SCOPE("DynamicLibrary::getFileName");
    if (module == nullptr) {
        ctxError(ctx, "No library loaded");
        return false;
    }
    // The path whole, however long: a buffer that a path fills is too small for it.
    std::vector<char> buffer(1024);
    for (;;) {
        // A path that is cut off gives n equal to the buffer size, so only a smaller n means a
        // whole path. One of 1500 characters fills 1024, then fits into 2048. out is changed on
        // success alone.
        const DWORD n = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            ctxError(ctx, "GetModuleFileName() failed, errno=%d", static_cast<int>(GetLastError()));
            return false;
        }
        if (n < buffer.size()) {
            out.assign(buffer.data(), n);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool DynamicLibrary::close()
{
    CTX_SCOPE("DynamicLibrary::close");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "h=%p", module);
    if (module == nullptr) {
        new FormlessError(ctx, ErrorInfo::CREATE, "not open");
        return false;
    }
    ctxPrintf(ctx, "Freeing library...");
    // Asked while the handle is still valid; after FreeLibrary it may no longer name a module.
    const bool kept = platform::isReaderLibrary(module);
    FreeLibrary(module);
    // With the handle null, a second close reports "not open" instead of freeing again.
    module = nullptr;
    ctxPrintf(ctx, kept ? "Library kept loaded." : "Library closed.");
    return true;
}
