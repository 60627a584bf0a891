/*
 * Takes one PKCS#11 module from its path to a classified, usable state and back. init loads it
 * through dll, works on a copy of the function table, calls C_Initialize and C_GetInfo, and
 * derives the module kind; clear reverses this. Two flags carry the state between calls: loaded
 * gates what getModuleKind and getFunctionList hand out, and PKC_do_final records that a
 * C_Finalize is owed.
 */
#include "readers/pkcs11/Pkcs11ControllOne.h"

#include "foundation/files/File.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/pkcs11/Pkcs11ReturnCodes.h"

#include <algorithm>
#include <cstring>

namespace {

struct ModuleKindName {
    int kind;
    const char* name;
};

const ModuleKindName moduleKindNames[] = {
    {PKCS11_MODULE_ID_UNKNOWN, "PKCS11_MODULE_ID_UNKNOWN"},
    {PKCS11_MODULE_ID_SMARTP11, "PKCS11_MODULE_ID_SMARTP11"},
    {PKCS11_MODULE_ID_ALADDIN_LT, "PKCS11_MODULE_ID_ALADDIN_LT"},
    {PKCS11_MODULE_ID_AET_EUROPE_BV, "PKCS11_MODULE_ID_AET_EUROPE_BV"},
    {PKCS11_MODULE_ID_SIGNTRUST, "PKCS11_MODULE_ID_SIGNTRUST"},
    {PKCS11_MODULE_ID_ETOKEN, "PKCS11_MODULE_ID_ETOKEN"},
    {PKCS11_MODULE_ID_ZKA, "PKCS11_MODULE_ID_ZKA"},
    {PKCS11_MODULE_ID_PERSONAL, "PKCS11_MODULE_ID_PERSONAL"},
};

// True only for blanks (0x20): a field left at the zero bytes that init's memset wrote does not
// count as blank.
bool allBlank(const CK_UTF8CHAR* text, std::size_t n)
{
    return std::all_of(text, text + n, [](CK_UTF8CHAR c) { return c == ' '; });
}

} // namespace

const char* Pkcs11ControllOne::moduleKindName(int kind)
{
    for (const ModuleKindName& row : moduleKindNames)
        if (row.kind == kind)
            return row.name;
    return nullptr;
}

Pkcs11ControllOne::Pkcs11ControllOne(int moduleNumber, const std::string& path)
    : moduleNumber(moduleNumber), dll(path)
{
}

Pkcs11ControllOne::~Pkcs11ControllOne()
{
    clear();
}

bool Pkcs11ControllOne::init()
{
    CwlThInvocation inv("Pkcs11ControllOne::init");
    // A repeated init first finalizes the previous run, so C_Initialize is not called twice
    // without a C_Finalize between.
    clear();
    PKC_module_id = PKCS11_MODULE_ID_NONE;
    PKC_do_final = false;

    loaded = dll.initPkcs11Dll();
    CK_FUNCTION_LIST table;
    dll.getFunctionList(table);

    if (table.C_Initialize == nullptr) {
        traceMessage(&inv, "C_Initialize == NULL");
        return false;
    }
    // Under PKCS#11 a null argument tells the module that the application will not call it from
    // several threads at once, so callers must serialize their calls.
    CK_RV rv = table.C_Initialize(nullptr);
    traceCkRv(&inv, "C_Initialize", rv);
    if (rv != CKR_OK) {
        // PKC_do_final is still false here, so this clear closes dll without calling C_Finalize.
        clear();
        traceMessage(&inv, "C_Initialize : failed");
        return false;
    }
    // Set before any later check can fail, so that each clear from here on finalizes the module.
    PKC_do_final = true;
    traceMessage(&inv, "function_listVersion : V%i.%i", table.version.major, table.version.minor);

    if (table.C_GetInfo == nullptr) {
        traceMessage(&inv, "C_GetInfo == NULL");
        return false;
    }
    CK_INFO info;
    std::memset(&info, 0, sizeof info);
    rv = table.C_GetInfo(&info);
    traceCkRv(&inv, "C_GetInfo", rv);
    if (rv != CKR_OK) {
        clear();
        return false;
    }
    traceMessage(&inv, "cryptokiVersion    : V%i.%i", info.cryptokiVersion.major, info.cryptokiVersion.minor);
    // CK_INFO text fields are padded with blanks and have no terminating zero; the precision of 32
    // stops the read at the field's end.
    traceMessage(&inv, "manufacturerID     : %.32s", reinterpret_cast<const char*>(info.manufacturerID));
    traceMessage(&inv, "libraryVersion     : V%i.%i", info.libraryVersion.major, info.libraryVersion.minor);
    traceMessage(&inv, "libraryDescription : %.32s", reinterpret_cast<const char*>(info.libraryDescription));

    // A module without a manufacturer is known by its file name (the manufacturer table has a
    // row for one such file).
    if (allBlank(info.manufacturerID, sizeof info.manufacturerID)) {
        // Only the name's bytes are overwritten, so the blank padding remains: a 7-character name
        // is followed by 25 blanks. A name of 32 characters or more is not copied and the field
        // stays blank.
        const std::string fileName = File::fileName(dll.getPath());
        if (fileName.size() < sizeof info.manufacturerID)
            std::memcpy(info.manufacturerID, fileName.data(), fileName.size());
    }

    // Version 1.x leaves PKC_module_id at the NONE set on entry, so the check below refuses it
    // together with modules classified as NONE.
    if (info.cryptokiVersion.major < 2)
        traceMessage(&inv, "wrong cryptokiVersion");
    else
        PKC_module_id = Pkcs11BaseDll::classifyPkcs11Module(info);

    if (PKC_module_id == PKCS11_MODULE_ID_NONE) {
        clear();
        traceMessage(&inv, "PKC_module_id == 0");
        return false;
    }
    if (const char* name = moduleKindName(PKC_module_id))
        traceMessage(&inv, "module: %s", name);
    traceMessage(&inv, "C_Initialize : success");
    return loaded;
}

void Pkcs11ControllOne::clear()
{
    CwlThInvocation inv("Pkcs11ControllOne::clear");
    if (!PKC_do_final) {
        traceMessage(&inv, "PKC_do_final == false");
    } else {
        // The table must be fetched before closePkcs11Dll below. A failing C_Finalize is only
        // traced; the state is reset regardless.
        CK_FUNCTION_LIST table;
        dll.getFunctionList(table);
        if (table.C_Finalize == nullptr) {
            traceMessage(&inv, "function_list.C_Finalize == NULL");
        } else {
            const CK_RV rv = table.C_Finalize(nullptr);
            traceCkRv(&inv, "C_Finalize", rv);
        }
    }
    loaded = false;
    PKC_do_final = false;
    dll.closePkcs11Dll();
}

int Pkcs11ControllOne::getModuleKind() const
{
    // clear does not reset PKC_module_id, so loaded has to hide the kind of an earlier run.
    return loaded ? PKC_module_id : PKCS11_MODULE_ID_NONE;
}

bool Pkcs11ControllOne::getFunctionList(CK_FUNCTION_LIST& out)
{
    if (!loaded)
        return false;
    return dll.getFunctionList(out);
}

void Pkcs11ControllOne::setSlotFilter(bool removable, bool hardware)
{
    onlyRemoveAbleDevices = removable;
    onlyHwSlots = hardware;
}

void Pkcs11ControllOne::getSlotFilter(bool& removable, bool& hardware) const
{
    removable = onlyRemoveAbleDevices;
    hardware = onlyHwSlots;
}
