/*
 * Loads one PKCS#11 module and builds its function table by looking up each export by name and
 * storing the address at that member's offset. initPkcs11Dll drives this: it drops an earlier
 * load, opens the library under the lock, has loadPkcs11Functions fill the table, and undoes the
 * load when a required entry is missing. Callers work on the copy that getFunctionList gives them,
 * so a later close does not clear the pointers they hold. Separate from this, a static table sorts
 * modules into kinds by their manufacturer text.
 */
#include "readers/pkcs11/Pkcs11BaseDll.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/threads/CwlThInvocation.h"
#include "foundation/threads/ThreadKQ04.h"
#include "platform/Refusals.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Ties an export's name to the byte offset of its pointer in CK_FUNCTION_LIST, so that one loop
// can fill members of many different function types.
struct EntryPoint {
    const char* name;
    std::size_t offset;
};

// The look-up string and the offset come from one token, so a row cannot store one function's
// address in another's place.
#define PKCS11_ENTRY(name) { #name, offsetof(CK_FUNCTION_LIST, name) }

// The 68 entry points in the order of CK_FUNCTION_LIST.
const EntryPoint entryPoints[Pkcs11BaseDll::entryPointCount] = {
    PKCS11_ENTRY(C_Initialize),          PKCS11_ENTRY(C_Finalize),
    PKCS11_ENTRY(C_GetInfo),             PKCS11_ENTRY(C_GetFunctionList),
    PKCS11_ENTRY(C_GetSlotList),         PKCS11_ENTRY(C_GetSlotInfo),
    PKCS11_ENTRY(C_GetTokenInfo),        PKCS11_ENTRY(C_GetMechanismList),
    PKCS11_ENTRY(C_GetMechanismInfo),    PKCS11_ENTRY(C_InitToken),
    PKCS11_ENTRY(C_InitPIN),             PKCS11_ENTRY(C_SetPIN),
    PKCS11_ENTRY(C_OpenSession),         PKCS11_ENTRY(C_CloseSession),
    PKCS11_ENTRY(C_CloseAllSessions),    PKCS11_ENTRY(C_GetSessionInfo),
    PKCS11_ENTRY(C_GetOperationState),   PKCS11_ENTRY(C_SetOperationState),
    PKCS11_ENTRY(C_Login),               PKCS11_ENTRY(C_Logout),
    PKCS11_ENTRY(C_CreateObject),        PKCS11_ENTRY(C_CopyObject),
    PKCS11_ENTRY(C_DestroyObject),       PKCS11_ENTRY(C_GetObjectSize),
    PKCS11_ENTRY(C_GetAttributeValue),   PKCS11_ENTRY(C_SetAttributeValue),
    PKCS11_ENTRY(C_FindObjectsInit),     PKCS11_ENTRY(C_FindObjects),
    PKCS11_ENTRY(C_FindObjectsFinal),    PKCS11_ENTRY(C_EncryptInit),
    PKCS11_ENTRY(C_Encrypt),             PKCS11_ENTRY(C_EncryptUpdate),
    PKCS11_ENTRY(C_EncryptFinal),        PKCS11_ENTRY(C_DecryptInit),
    PKCS11_ENTRY(C_Decrypt),             PKCS11_ENTRY(C_DecryptUpdate),
    PKCS11_ENTRY(C_DecryptFinal),        PKCS11_ENTRY(C_DigestInit),
    PKCS11_ENTRY(C_Digest),              PKCS11_ENTRY(C_DigestUpdate),
    PKCS11_ENTRY(C_DigestKey),           PKCS11_ENTRY(C_DigestFinal),
    PKCS11_ENTRY(C_SignInit),            PKCS11_ENTRY(C_Sign),
    PKCS11_ENTRY(C_SignUpdate),          PKCS11_ENTRY(C_SignFinal),
    PKCS11_ENTRY(C_SignRecoverInit),     PKCS11_ENTRY(C_SignRecover),
    PKCS11_ENTRY(C_VerifyInit),          PKCS11_ENTRY(C_Verify),
    PKCS11_ENTRY(C_VerifyUpdate),        PKCS11_ENTRY(C_VerifyFinal),
    PKCS11_ENTRY(C_VerifyRecoverInit),   PKCS11_ENTRY(C_VerifyRecover),
    PKCS11_ENTRY(C_DigestEncryptUpdate), PKCS11_ENTRY(C_DecryptDigestUpdate),
    PKCS11_ENTRY(C_SignEncryptUpdate),   PKCS11_ENTRY(C_DecryptVerifyUpdate),
    PKCS11_ENTRY(C_GenerateKey),         PKCS11_ENTRY(C_GenerateKeyPair),
    PKCS11_ENTRY(C_WrapKey),             PKCS11_ENTRY(C_UnwrapKey),
    PKCS11_ENTRY(C_DeriveKey),           PKCS11_ENTRY(C_SeedRandom),
    PKCS11_ENTRY(C_GenerateRandom),      PKCS11_ENTRY(C_GetFunctionStatus),
    PKCS11_ENTRY(C_CancelFunction),      PKCS11_ENTRY(C_WaitForSlotEvent),
};

#undef PKCS11_ENTRY

// The table is the version followed by the entry points, one pointer each, without gaps.
static_assert(sizeof(CK_FUNCTION_LIST) ==
              offsetof(CK_FUNCTION_LIST, C_Initialize) + Pkcs11BaseDll::entryPointCount * sizeof(FARPROC));
// The last pointer must lie 67 pointers after the first. With 8-byte pointers and C_Initialize at
// offset 8 that is 8 + 67 * 8 = 544, and the whole table takes 552 bytes.
static_assert(offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent) ==
              offsetof(CK_FUNCTION_LIST, C_Initialize) + (Pkcs11BaseDll::entryPointCount - 1) * sizeof(FARPROC));
// Addresses are copied bytewise between FARPROC and the typed members, which needs pointers of
// equal size.
static_assert(sizeof(FARPROC) == sizeof(CK_C_Initialize));

// The short form of a row, from which ManufacturerRows builds the blank-padded template.
struct ManufacturerText {
    int moduleKind;
    int prefixLength;
    const char* manufacturerID;
};

// Order matters: the first match wins, so a row placed after the last one, whose length is 0,
// would not be reached. Length 5 compares only "OPENL" of the OPENLiMiT text, while 32 compares
// the padding too: "SmartTrust" must be followed by 22 blanks. Keep rowCount equal to the number
// of rows, since a row left out would hold a null text, which strlen cannot take.
const ManufacturerText manufacturerTexts[Pkcs11ManufacturerTable::rowCount] = {
    {PKCS11_MODULE_ID_SMARTP11, 32, "SmartTrust"},
    {PKCS11_MODULE_ID_ALADDIN_LT, 32, "Aladdin Ltd."},
    {PKCS11_MODULE_ID_SIGNTRUST, 9, "SignTrust"},
    {PKCS11_MODULE_ID_AET_EUROPE_BV, 32, "A.E.T. Europe B.V."},
    {PKCS11_MODULE_ID_ZKA, 14, "zka_pkcs11.dll"},
    {PKCS11_MODULE_ID_PERSONAL, 5, "Nexus"},
    {PKCS11_MODULE_ID_OPENLIMIT, 5, "OPENLiMiT SignCubes GmbH"},
    {PKCS11_MODULE_ID_UNKNOWN, 0, ""},
};

// The full templates, built once from manufacturerTexts when Pkcs11ManufacturerTable::row is first
// called.
struct ManufacturerRows {
    Pkcs11ManufacturerRow rows[Pkcs11ManufacturerTable::rowCount];

    ManufacturerRows()
    {
        for (int i = 0; i < Pkcs11ManufacturerTable::rowCount; ++i) {
            const ManufacturerText& text = manufacturerTexts[i];
            Pkcs11ManufacturerRow& row = rows[i];
            std::memset(&row, 0, sizeof row);
            row.moduleKind = text.moduleKind;
            row.prefixLength = text.prefixLength;
            // Cryptoki pads this field with blanks and does not terminate it, so the zeros of the
            // memset above would fail a 32-byte comparison.
            std::memset(row.info.manufacturerID, ' ', sizeof row.info.manufacturerID);
            // Copies the letters without the terminating zero and at most the field's size:
            // "Nexus" gives 5 letters followed by 27 blanks.
            std::memcpy(row.info.manufacturerID, text.manufacturerID,
                        std::min(std::strlen(text.manufacturerID), sizeof row.info.manufacturerID));
        }
    }
};

} // namespace

const Pkcs11ManufacturerRow& Pkcs11ManufacturerTable::row(int i)
{
    // A local static is initialised once, even when several threads make the first call together.
    static const ManufacturerRows table;
    if (i < 0 || i >= rowCount)
        i = rowCount - 1;
    return table.rows[i];
}

const char* Pkcs11BaseDll::entryPointName(int i)
{
    return i >= 0 && i < entryPointCount ? entryPoints[i].name : nullptr;
}

void* Pkcs11BaseDll::entryPoint(const CK_FUNCTION_LIST& table, int i)
{
    if (i < 0 || i >= entryPointCount)
        return nullptr;
    FARPROC address;
    // The members have different function types, so the pointer is read bytewise at its offset. An
    // entry that the module lacks reads as null.
    std::memcpy(&address, reinterpret_cast<const char*>(&table) + entryPoints[i].offset, sizeof address);
    return reinterpret_cast<void*>(address);
}

Pkcs11BaseDll::Pkcs11BaseDll(const std::string& path) : path(path)
{
    createCriticalSection(lock);
    // Null pointers throughout mean "nothing loaded", which is what getFunctionList then hands
    // out.
    std::memset(&function_list, 0, sizeof function_list);
}

Pkcs11BaseDll::~Pkcs11BaseDll()
{
    // Waits until a thread that holds the lock has left it, before the lock is destroyed.
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
}

bool Pkcs11BaseDll::initPkcs11Dll()
{
    CwlThInvocation inv("Pkcs11BaseDll::initPkcs11Dll");
    closePkcs11Dll();
    // Drops the record of an earlier attempt, so that an empty path does not leave an old failure
    // in getLibraryLoad.
    load = platform::LibraryLoad{};
    if (path.empty())
        return false;

    enterCriticalSection(lock);
    // The one load of a reader library, judged by the holder's rule before anything of the
    // module runs: one that another user could change, or that does not export
    // C_GetFunctionList, is not loaded.
    if (!library.openChecked(path, platform::pkcs11Interface(), load)) {
        // Only these two failures get a line with the reason; the others show just the general
        // line below.
        if (load.failure == platform::LibraryFailure::refused || load.failure == platform::LibraryFailure::notAbsolute)
            traceMessage(&inv, "PKCS#11 module refused: %s (%s)", platform::shownPath(path).c_str(),
                         platform::shownPath(platform::reasonWords(load.reason, load.folder)).c_str());
        traceMessage(&inv, "ERROR pkcs11 dll LOAD FAILED !!!");
        leaveCriticalSection(lock);
        return false;
    }
    traceMessage(&inv, "pkcs11 dll LOAD SUCCESS !!!");
    if (loadPkcs11Functions()) {
        leaveCriticalSection(lock);
        traceMessage(&inv, "initPkcs11Dll () success");
        return true;
    }
    // closePkcs11Dll takes the lock itself, so it is released first. The close also wipes the
    // partly filled table.
    leaveCriticalSection(lock);
    closePkcs11Dll();
    traceMessage(&inv, "initPkcs11Dll () failed");
    return false;
}

// Expects an open library and is called with the lock held by initPkcs11Dll; it takes no lock
// itself. On false the table stays partly filled until the caller closes the module.
bool Pkcs11BaseDll::loadPkcs11Functions()
{
    CwlThInvocation inv("Pkcs11BaseDll::loadPkcs11Functions");
    CTX_SCOPE("Pkcs11BaseDll::loadPkcs11Functions");

    // A missing entry point is not an error of the thread (most modules lack a few), so the
    // loader's record of each failed look-up is dropped again: the thread's error chain is
    // left as it was.
    ErrorInfo* before = ctxGetError(ctx);
    // Our own reference keeps the earlier error alive should a failed look-up replace it in the
    // context; it is given back after the restore.
    if (before != nullptr)
        before->addRef();
    for (const EntryPoint& entry : entryPoints) {
        FARPROC address = library.getProcAddress(entry.name);
        // A missing export is stored as null, so users of the table must test a pointer before
        // calling through it.
        std::memcpy(reinterpret_cast<char*>(&function_list) + entry.offset, &address, sizeof address);
    }
    ctxSetError(ctx, before);
    if (before != nullptr)
        before->releaseRef();

    // Only these five are required here; a module without, say, C_SetPIN still loads, and its
    // pointer stays null.
    if (function_list.C_Initialize == nullptr || function_list.C_Finalize == nullptr ||
        function_list.C_GetInfo == nullptr || function_list.C_GetSlotList == nullptr ||
        function_list.C_GetSlotInfo == nullptr) {
        traceMessage(&inv, "ERROR pkcs11 LOAD_FUNCTION FAILED !!!");
        return false;
    }

    // Version 0.0 stands when the module does not hand out its own table. The standard allows
    // C_GetFunctionList before C_Initialize, so asking at this point is permitted.
    function_list.version.major = 0;
    function_list.version.minor = 0;
    if (function_list.C_GetFunctionList != nullptr) {
        CK_FUNCTION_LIST* moduleList = nullptr;
        if (function_list.C_GetFunctionList(&moduleList) == CKR_OK && moduleList != nullptr)
            function_list.version = moduleList->version;
    }
    return true;
}

void Pkcs11BaseDll::closePkcs11Dll()
{
    CwlThInvocation inv("Pkcs11BaseDll::closePkcs11Dll");
    std::memset(&function_list, 0, sizeof function_list);
    enterCriticalSection(lock);
    // With nothing open this does nothing, so initPkcs11Dll can call the method before its first
    // load.
    if (library.isOpen())
        library.close();
    leaveCriticalSection(lock);
}

bool Pkcs11BaseDll::getFunctionList(CK_FUNCTION_LIST& out)
{
    std::memcpy(&out, &function_list, sizeof out);
    return true;
}

// Compares raw bytes from the start of the field, case included. "Nexus" with any ending gives
// PKCS11_MODULE_ID_PERSONAL through its 5-byte prefix. A text that fits no named row reaches the
// last one, where comparing 0 bytes always succeeds, and gives PKCS11_MODULE_ID_UNKNOWN.
int Pkcs11BaseDll::classifyPkcs11Module(const CK_INFO& info)
{
    for (int i = 0; i < Pkcs11ManufacturerTable::rowCount; ++i) {
        const Pkcs11ManufacturerRow& row = Pkcs11ManufacturerTable::row(i);
        // Starting from the field's full size keeps memcmp inside both 32-byte fields when a row's
        // length is out of range.
        std::size_t n = sizeof info.manufacturerID;
        if (row.prefixLength >= 0 && row.prefixLength <= 32)
            n = static_cast<std::size_t>(row.prefixLength);
        if (std::memcmp(row.info.manufacturerID, info.manufacturerID, n) == 0)
            return row.moduleKind;
    }
    return PKCS11_MODULE_ID_NONE;
}
