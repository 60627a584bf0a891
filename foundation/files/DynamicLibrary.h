// A library loaded at run time (PC/SC, CT-API and PKCS#11 modules):
//
//     DynamicLibrary lib;
//     if (!lib.open("ctapi.dll"))      // mapped to libctapi.so / ctapi.so, see platform/DynLib.h
//         return false;                // the reason is in the thread's error chain
//     auto init = reinterpret_cast<CT_INIT_FN>(lib.getProcAddress("CT_init"));
//     ...
//     lib.close();
//
// The object keeps only the module handle, not the name it was opened with. Open each object
// once; closing is explicit (the destructor does not free the library). A reader library
// (CT-API, PKCS#11) goes by openChecked alone and stays loaded for the life of the process:
// close lets go of the handle and unloads nothing (platform/DynLib.h).
#pragma once

#include "platform/DynLib.h"
#include "platform/Win32Types.h"

#include <string>

class DynamicLibrary {
public:
    DynamicLibrary() = default;

    // Loads the library. On failure records "LoadLibrary(%s) failed; errno=%d; error=%s".
    bool open(const std::string& name);
    // Loads the reader library `name` (a bare name resolved in `folders`, or in the loader's
    // folders read for this load) only from a file nobody but root and the user can change and
    // that exports the interface's functions (platform::loadCheckedLibrary); what became of it
    // in `load`. A refused file or a relative path is recorded as "library refused: %s (%s)"
    // (both as platform::shownPath shows them), any other failure as open's. `beforeItRuns` is
    // called right before any of its code can run (platform::loadCheckedLibrary).
    bool openChecked(const std::string& name, const platform::LibraryInterface& interface, platform::LibraryLoad& load,
                     platform::LibraryFolders* folders = nullptr, const platform::BeforeLibraryRuns& beforeItRuns = {});
    // The function's address, or null with "GetProcAddress(%s) failed, errno=%d/%s" recorded.
    FARPROC getProcAddress(const std::string& functionName);
    // The loaded library's file name; "No library loaded" without one.
    bool getFileName(std::string& out);
    // Frees the library (a reader library: lets go of it); "not open" when there is none.
    bool close();

    bool isOpen() const { return module != nullptr; }
    HMODULE getHandle() const { return module; }

private:
    HMODULE module = nullptr;
};
