/*
 * Keeps the loaded PKCS#11 modules in one list and forwards Cryptoki calls to the module that a
 * number names. addSlot enters a module only after its init has succeeded, and eraseSlot takes it
 * out again by path. The C_ methods get their function pointer from entry, which reads it from a
 * copy of the module's table, and most leave the call and its trace to callModule. An unknown
 * number or a missing entry point gives CKR_GENERAL_ERROR without a call. No lock is taken here,
 * so callers have to keep their calls apart.
 */
#include "readers/pkcs11/Pkcs11Controll.h"

#include "foundation/threads/CwlThInvocation.h"
#include "readers/pkcs11/Pkcs11ReturnCodes.h"

namespace {

// The notification callback of every session: the system asks for no notifications.
CK_RV notifyNothing(CK_SESSION_HANDLE, CK_NOTIFICATION, void*)
{
    // CKR_OK lets the module carry on; by the standard, CKR_CANCEL from this callback would ask it
    // to abort the operation.
    return CKR_OK;
}

} // namespace

// Searches by the module's own number, not by list position, so numbers stay valid when another
// module goes. With 1, 2 and 3 loaded and 2 erased, number 3 is still found, now at index 1.
Pkcs11ControllOne* Pkcs11Controll::findModule(int number) const
{
    for (Pkcs11ControllOne* module : modules)
        if (module->getModuleNumber() == number)
            return module;
    return nullptr;
}

// Compares the path texts exactly, so two spellings of one file count as two modules. The index
// holds only until the list changes.
int Pkcs11Controll::findPath(const std::string& path) const
{
    for (int i = 0; i < modules.count(); ++i)
        if (modules.at(i)->getPath() == path)
            return i;
    return -1;
}

bool Pkcs11Controll::addSlot(const std::string& path, bool onlyRemoveAbleDevices, bool onlyHwSlots,
                             platform::LibraryLoad* load)
{
    CwlThInvocation inv("Pkcs11Controll::addSlot");
    traceMessage(&inv, "trying to add slot (%s)", path.c_str());
    // Cleared before the duplicate check, so a path that is already listed does not come back with
    // the record of an earlier call.
    if (load != nullptr)
        *load = platform::LibraryLoad{};
    if (hasModule(path)) {
        traceMessage(&inv, "pkcs11 slot already exist");
        return false;
    }
    // The number is provisional, as the counter moves only after init succeeds. With the counter
    // at 2, a failed module was number 3 and the next one is number 3 again. eraseSlot does not
    // lower the counter, so it does not free a number for reuse.
    auto* module = new Pkcs11ControllOne(moduleCounter + 1, path);
    module->setSlotFilter(onlyRemoveAbleDevices, onlyHwSlots);
    if (!module->init()) {
        traceMessage(&inv, "Pkcs11ControllOne::init () failed");
        // The record lives in the module, so it is copied out before the delete.
        if (load != nullptr)
            *load = module->getLibraryLoad();
        delete module;
        return false;
    }
    ++moduleCounter;
    modules.add(module);
    return true;
}

bool Pkcs11Controll::eraseSlot(const std::string& path)
{
    CwlThInvocation inv("Pkcs11Controll::eraseSlot");
    traceMessage(&inv, "trying to erase slot (%s)", path.c_str());
    const int index = findPath(path);
    if (index < 0)
        return false;
    traceMessage(&inv, "eraseing");
    modules.removeAt(index);
    return true;
}

bool Pkcs11Controll::hasModule(const std::string& path) const
{
    return findPath(path) >= 0;
}

// Gives the numbers in list order; after an eraseSlot they can have gaps, so they do not serve as
// indexes.
void Pkcs11Controll::getModuleNumbers(std::vector<int>& out) const
{
    out.clear();
    for (const Pkcs11ControllOne* module : modules)
        out.push_back(module->getModuleNumber());
}

// For an unknown number the result is false and `out` keeps its old content; the two getters that
// follow treat their outputs the same way.
bool Pkcs11Controll::getModulePath(int number, std::string& out) const
{
    const Pkcs11ControllOne* module = findModule(number);
    if (module == nullptr)
        return false;
    out = module->getPath();
    return true;
}

bool Pkcs11Controll::getModuleKind(int number, int& out) const
{
    const Pkcs11ControllOne* module = findModule(number);
    if (module == nullptr)
        return false;
    out = module->getModuleKind();
    return true;
}

bool Pkcs11Controll::getSlotFilter(int number, bool& onlyRemoveAbleDevices, bool& onlyHwSlots) const
{
    const Pkcs11ControllOne* module = findModule(number);
    if (module == nullptr)
        return false;
    module->getSlotFilter(onlyRemoveAbleDevices, onlyHwSlots);
    return true;
}

// Asks once with a fixed array instead of querying the count first. On every false `ids` is empty,
// and a module that reports no slots counts as false too.
bool Pkcs11Controll::getPkcs11ReaderIDs(int number, std::vector<CK_SLOT_ID>& ids, bool tokenPresent)
{
    CwlThInvocation inv("Pkcs11Controll::getPkcs11ReaderIDs");
    ids.clear();
    if (findModule(number) == nullptr)
        return false;

    // Marks the array elements that the module has not written; this relies on no real slot having
    // the all-ones ID.
    constexpr CK_SLOT_ID unfilled = ~static_cast<CK_SLOT_ID>(0);
    CK_SLOT_ID slots[maxSlotIds];
    for (CK_SLOT_ID& slot : slots)
        slot = unfilled;
    CK_ULONG count = maxSlotIds;
    const CK_RV rv = C_GetSlotList(number, tokenPresent ? CK_TRUE : CK_FALSE, slots, &count);
    traceCkRv(&inv, "C_GetSlotList", rv);
    // A count above maxSlotIds would make the code below read past the array. More slots than fit
    // therefore give false, not a shortened list.
    if (rv != CKR_OK || count == 0 || count > static_cast<CK_ULONG>(maxSlotIds))
        return false;

    // Some modules fill their slots but leave the count as it was given.
    if (count == static_cast<CK_ULONG>(maxSlotIds)) {
        // The first element still marked ends the list: if the module wrote two IDs, slots[2] is
        // unfilled and the count becomes 2. In a full array no mark is found and the count stands.
        for (CK_ULONG i = 0; i < count; ++i) {
            if (slots[i] == unfilled) {
                count = i;
                break;
            }
        }
    }
    ids.assign(slots, slots + count);
    return true;
}

// The member pointer selects the function and also fixes the return type:
// &CK_FUNCTION_LIST::C_Login yields a CK_C_Login, so no cast is needed. Null means an unknown
// module number, a table that could not be had, or an entry point that the module lacks.
template <class Function>
Function Pkcs11Controll::entry(int number, Function CK_FUNCTION_LIST::*member) const
{
    Pkcs11ControllOne* module = findModule(number);
    // A local copy is enough, since only the function's address leaves this method.
    CK_FUNCTION_LIST table;
    if (module == nullptr || !module->getFunctionList(table))
        return nullptr;
    return table.*member;
}

// Arguments go through by value, so the module writes straight into the memory that the caller's
// pointers name. `name` serves the trace only; `member` decides what is called, so the two must be
// kept in agreement at each call. A result line is traced only when the module was really called,
// which tells its own CKR_GENERAL_ERROR from the one returned here.
template <class Function, class... Args>
CK_RV Pkcs11Controll::callModule(CwlThInvocation& scope, int number, const char* name,
                                 Function CK_FUNCTION_LIST::*member, Args... args)
{
    Function function = entry(number, member);
    if (function == nullptr)
        return CKR_GENERAL_ERROR;
    const CK_RV rv = function(args...);
    traceCkRv(&scope, name, rv);
    return rv;
}

// Null pointers are passed on unchecked because a null pSlotList is the standard's way to ask for
// the count alone.
CK_RV Pkcs11Controll::C_GetSlotList(int number, CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList,
                                    CK_ULONG_PTR pulCount)
{
    CwlThInvocation inv("Pkcs11Controll::C_GetSlotList");
    return callModule(inv, number, "C_GetSlotList", &CK_FUNCTION_LIST::C_GetSlotList, tokenPresent, pSlotList,
                      pulCount);
}

CK_RV Pkcs11Controll::C_GetSlotInfo(int number, CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo)
{
    CwlThInvocation inv("Pkcs11Controll::C_GetSlotInfo");
    // Checked before the module is looked up, so a null pInfo does not reach the module.
    if (pInfo == nullptr)
        return CKR_GENERAL_ERROR;
    return callModule(inv, number, "C_GetSlotInfo", &CK_FUNCTION_LIST::C_GetSlotInfo, slotID, pInfo);
}

CK_RV Pkcs11Controll::C_GetTokenInfo(int number, CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
    CwlThInvocation inv("Pkcs11Controll::C_GetTokenInfo");
    if (pInfo == nullptr)
        return CKR_GENERAL_ERROR;
    return callModule(inv, number, "C_GetTokenInfo", &CK_FUNCTION_LIST::C_GetTokenInfo, slotID, pInfo);
}

CK_RV Pkcs11Controll::C_OpenSession(int number, CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession)
{
    CwlThInvocation inv("Pkcs11Controll::C_OpenSession");
    const CK_C_OpenSession function = entry(number, &CK_FUNCTION_LIST::C_OpenSession);
    if (function == nullptr)
        return CKR_GENERAL_ERROR;
    // The null is the application pointer that the module would hand to notifyNothing, which
    // ignores it. The flags go through unchanged, so the caller must set CKF_SERIAL_SESSION, which
    // the standard requires.
    const CK_RV rv = function(slotID, flags, nullptr, &notifyNothing, phSession);
    traceCkRv(&inv, "C_OpenSession", rv);
    // Runs after a failed call as well and then shows what the caller had stored, so the handle
    // should be initialised beforehand. Handle 0x1A is traced as 0000001A.
    if (phSession != nullptr)
        traceMessage(&inv, "hSession == %.8lX", static_cast<unsigned long>(*phSession));
    return rv;
}

CK_RV Pkcs11Controll::C_CloseSession(int number, CK_SESSION_HANDLE hSession)
{
    CwlThInvocation inv("Pkcs11Controll::C_CloseSession");
    return callModule(inv, number, "C_CloseSession", &CK_FUNCTION_LIST::C_CloseSession, hSession);
}

// The module writes values and lengths into pTemplate. Some results other than CKR_OK still leave
// usable entries: by the standard an attribute that cannot be read gets the length
// CK_UNAVAILABLE_INFORMATION, which Pkcs11AttributeList::fromTemplate turns into an empty value.
CK_RV Pkcs11Controll::C_GetAttributeValue(int number, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                          CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    CwlThInvocation inv("Pkcs11Controll::C_GetAttributeValue");
    return callModule(inv, number, "C_GetAttributeValue", &CK_FUNCTION_LIST::C_GetAttributeValue, hSession,
                      hObject, pTemplate, ulCount);
}

// Starts a search that stays active in the session until C_FindObjectsFinal; by the standard a
// second start before that fails with CKR_OPERATION_ACTIVE.
CK_RV Pkcs11Controll::C_FindObjectsInit(int number, CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                        CK_ULONG ulCount)
{
    CwlThInvocation inv("Pkcs11Controll::C_FindObjectsInit");
    return callModule(inv, number, "C_FindObjectsInit", &CK_FUNCTION_LIST::C_FindObjectsInit, hSession, pTemplate,
                      ulCount);
}

// Each call continues where the last one stopped, and a count of 0 marks the end. Five matches
// fetched with a maximum of 2 come as 2, 2, 1 and then 0.
CK_RV Pkcs11Controll::C_FindObjects(int number, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                    CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount)
{
    CwlThInvocation inv("Pkcs11Controll::C_FindObjects");
    return callModule(inv, number, "C_FindObjects", &CK_FUNCTION_LIST::C_FindObjects, hSession, phObject,
                      ulMaxObjectCount, pulObjectCount);
}

CK_RV Pkcs11Controll::C_FindObjectsFinal(int number, CK_SESSION_HANDLE hSession)
{
    CwlThInvocation inv("Pkcs11Controll::C_FindObjectsFinal");
    return callModule(inv, number, "C_FindObjectsFinal", &CK_FUNCTION_LIST::C_FindObjectsFinal, hSession);
}

// By the standard the login holds for all sessions that the application has with the token, not
// just for hSession. A null pPin asks a token with its own PIN entry to collect the PIN itself.
CK_RV Pkcs11Controll::C_Login(int number, CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                              CK_ULONG ulPinLen)
{
    CwlThInvocation inv("Pkcs11Controll::C_Login");
    const CK_C_Login function = entry(number, &CK_FUNCTION_LIST::C_Login);
    if (function == nullptr)
        return CKR_GENERAL_ERROR;
    // Traced before the call, so the handle is on record even while the module waits for the user.
    // Neither the PIN nor its length is traced here; keep it that way when adding lines.
    traceMessage(&inv, "hSession == %.8lX", static_cast<unsigned long>(hSession));
    const CK_RV rv = function(hSession, userType, pPin, ulPinLen);
    traceCkRv(&inv, "C_Login", rv);
    return rv;
}

// Ends the login for every session of the application with this token, so other users of the same
// token are affected too.
CK_RV Pkcs11Controll::C_Logout(int number, CK_SESSION_HANDLE hSession)
{
    CwlThInvocation inv("Pkcs11Controll::C_Logout");
    return callModule(inv, number, "C_Logout", &CK_FUNCTION_LIST::C_Logout, hSession);
}

// Through callModule only the name and the result are traced, not the two PINs.
CK_RV Pkcs11Controll::C_SetPIN(int number, CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                               CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen)
{
    CwlThInvocation inv("Pkcs11Controll::C_SetPIN");
    return callModule(inv, number, "C_SetPIN", &CK_FUNCTION_LIST::C_SetPIN, hSession, pOldPin, ulOldLen, pNewPin,
                      ulNewLen);
}

// Fixes mechanism and key for the C_Sign that must follow in the same session.
CK_RV Pkcs11Controll::C_SignInit(int number, CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                 CK_OBJECT_HANDLE hKey)
{
    CwlThInvocation inv("Pkcs11Controll::C_SignInit");
    return callModule(inv, number, "C_SignInit", &CK_FUNCTION_LIST::C_SignInit, hSession, pMechanism, hKey);
}

// A null pSignature asks for the length only and keeps the operation active, as does
// CKR_BUFFER_TOO_SMALL. By the standard any other result ends it, and the next signature needs a
// new C_SignInit. A 2048-bit RSA key gives 256 bytes.
CK_RV Pkcs11Controll::C_Sign(int number, CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                             CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    CwlThInvocation inv("Pkcs11Controll::C_Sign");
    return callModule(inv, number, "C_Sign", &CK_FUNCTION_LIST::C_Sign, hSession, pData, ulDataLen, pSignature,
                      pulSignatureLen);
}

CK_RV Pkcs11Controll::C_DecryptInit(int number, CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                    CK_OBJECT_HANDLE hKey)
{
    CwlThInvocation inv("Pkcs11Controll::C_DecryptInit");
    return callModule(inv, number, "C_DecryptInit", &CK_FUNCTION_LIST::C_DecryptInit, hSession, pMechanism, hKey);
}

// *pulDataLen holds the buffer's size going in and the plaintext's length coming out, so it must
// be set before each call. The plaintext can be shorter than the input: 256 bytes of RSA with
// PKCS#1 v1.5 padding hold at most 245. A null pData asks for the length, as in C_Sign.
CK_RV Pkcs11Controll::C_Decrypt(int number, CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData,
                                CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen)
{
    CwlThInvocation inv("Pkcs11Controll::C_Decrypt");
    return callModule(inv, number, "C_Decrypt", &CK_FUNCTION_LIST::C_Decrypt, hSession, pEncryptedData,
                      ulEncryptedDataLen, pData, pulDataLen);
}
