// One PKCS#11 module loaded at run time.
//
// Pkcs11BaseDll loads the module file, resolves its Cryptoki entry points one by one by name
// into a function table of the standard's layout (version and the 68 entry points of
// CK_FUNCTION_LIST, from C_Initialize to C_WaitForSlotEvent) and lets go of it again. The module
// is a reader library (platform/DynLib.h): it sees the PIN at C_Login, so it is loaded only
// when the file and every folder on its path belong to root or the user and nobody else can
// write them (the holder's rule, access lists included), through the descriptor that was
// checked; a bare name is looked up in the loader's folders. Once loaded it stays loaded for
// the life of the process; a later load hands out the same instance.
// The module's own C_GetFunctionList table is asked for its version only; no call goes through
// it.
//
//     Pkcs11BaseDll dll("/usr/lib/softhsm/libsofthsm2.so");
//     if (!dll.initPkcs11Dll())             // "ERROR pkcs11 dll LOAD FAILED !!!" ...
//         return false;
//     CK_FUNCTION_LIST table;
//     dll.getFunctionList(table);            // callers work on a copy
//     ...
//     dll.closePkcs11Dll();                  // lets go of it; the module stays loaded
//
// The owner of a loaded module is Pkcs11ControllOne, which calls C_Initialize and
// C_Finalize. The lock guards loading, resolving and letting go only; calls into the module are
// serialised by the caller.
//
// Also here: the manufacturer table, by which a module's CK_INFO is classified into a module
// kind.
#pragma once

#include "foundation/files/DynamicLibrary.h"
#include "platform/DynLib.h"
#include "platform/Sync.h"
#include "readers/pkcs11/Cryptoki.h"

#include <string>

// Module kinds. The controller traces the names of kinds 2 to 9 ("module: %s"); kind 0 is a
// refused module; kind 7 is named but no manufacturer row yields it; kind 10 has no trace name.
enum Pkcs11ModuleKind : int {
    PKCS11_MODULE_ID_NONE = 0,
    PKCS11_MODULE_ID_UNKNOWN = 2,
    PKCS11_MODULE_ID_SMARTP11 = 3,
    PKCS11_MODULE_ID_ALADDIN_LT = 4,
    PKCS11_MODULE_ID_AET_EUROPE_BV = 5,
    PKCS11_MODULE_ID_SIGNTRUST = 6,
    PKCS11_MODULE_ID_ETOKEN = 7,
    PKCS11_MODULE_ID_ZKA = 8,
    PKCS11_MODULE_ID_PERSONAL = 9,
    PKCS11_MODULE_ID_OPENLIMIT = 10,
};

// One row of the manufacturer table: a module whose CK_INFO.manufacturerID starts with the first
// prefixLength bytes of the template's manufacturerID (blank-padded to 32 bytes) is of this
// kind. Only manufacturerID is filled in the template; a prefix length outside 0..32 counts
// as 32.
struct Pkcs11ManufacturerRow {
    int moduleKind;
    int prefixLength;
    CK_INFO info;
};

// The eight rows, searched in order. The last one (prefix length 0) matches every module.
// The row for kind 8 is matched by a module with a blank manufacturerID whose file is called
// "zka_pkcs11.dll": the controller writes the file name into a blank manufacturerID first.
class Pkcs11ManufacturerTable {
public:
    static constexpr int rowCount = 8;
    // The row at index i (0 <= i < rowCount; any other index gives the last row).
    static const Pkcs11ManufacturerRow& row(int i);
};

class Pkcs11BaseDll {
public:
    static constexpr int entryPointCount = 68;
    // The entry point's name at position i of CK_FUNCTION_LIST (0 <= i < entryPointCount),
    // else null.
    static const char* entryPointName(int i);
    // The entry point at position i of a function table (null for a position outside the
    // table).
    static void* entryPoint(const CK_FUNCTION_LIST& table, int i);

    // Stores the path (may be empty) and clears the table; loads nothing.
    explicit Pkcs11BaseDll(const std::string& path);
    // Takes and releases the lock once and destroys it. The owner calls closePkcs11Dll first.
    ~Pkcs11BaseDll();
    Pkcs11BaseDll(const Pkcs11BaseDll&) = delete;
    Pkcs11BaseDll& operator=(const Pkcs11BaseDll&) = delete;

    // Drops any earlier load, loads the module (DynamicLibrary::openChecked with
    // platform::pkcs11Interface: only a file that exports C_GetFunctionList) and resolves its
    // entry points. False for an empty path (without a load attempt), a file that is not loaded
    // (a refused one traced as "PKCS#11 module refused: %s (%s)"), or a module without one of
    // C_Initialize, C_Finalize, C_GetInfo, C_GetSlotList and C_GetSlotInfo; the object then
    // lets go of it.
    bool initPkcs11Dll();
    // What became of the last load initPkcs11Dll tried: the file, and why it was not loaded
    // (failure none for a module that loaded, or when no load was tried).
    const platform::LibraryLoad& getLibraryLoad() const { return load; }
    // Clears the table and lets go of the module, if one is loaded (it stays loaded).
    void closePkcs11Dll();
    // Copies the whole table (version and 68 entry points) to `out`; always true. All zero
    // while nothing is loaded.
    bool getFunctionList(CK_FUNCTION_LIST& out);
    const std::string& getPath() const { return path; }

    // The module kind of the first manufacturer row that matches info.manufacturerID, or 0.
    static int classifyPkcs11Module(const CK_INFO& info);

private:
    bool loadPkcs11Functions();

    CK_FUNCTION_LIST function_list;
    DynamicLibrary library;
    platform::LibraryLoad load;
    std::string path;
    LPCRITICAL_SECTION lock = nullptr;
};
