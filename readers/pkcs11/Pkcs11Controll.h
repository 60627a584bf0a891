// The registry of loaded PKCS#11 modules and the only place from which Cryptoki functions are
// called.
//
// Each module path is loaded once (Pkcs11ControllOne) and addressed by its module number:
// the first module added gets 2, every later successful add one more, and numbers are never
// reused. The wrappers C_GetSlotList ... C_Decrypt take the module number followed by the
// Cryptoki function's own arguments, call the module through a copy of its function table
// and write the return value into their card-trace scope ("C_Login : CKR_RV == CKR_OK",
// Pkcs11ReturnCodes.h). They interpret nothing: the module's value comes back unchanged. A
// module number that is not registered, a module that is not loaded, or an entry point the
// module lacks gives CKR_GENERAL_ERROR (5) without any call and without a CKR line. PINs passed
// to C_Login and C_SetPIN are never traced.
//
//     Pkcs11Controll controll;
//     if (controll.addSlot(path, true, true)) {
//         std::vector<int> numbers;
//         controll.getModuleNumbers(numbers);
//         std::vector<CK_SLOT_ID> slots;
//         controll.getPkcs11ReaderIDs(numbers.back(), slots, false);
//         ...
//     }
//
// No lock of its own: the slot handler calls it under its slot lock.
#pragma once

#include "foundation/core/ObjList.h"
#include "readers/pkcs11/Cryptoki.h"
#include "readers/pkcs11/Pkcs11ControllOne.h"

#include <string>
#include <vector>

class CwlThInvocation;

class Pkcs11Controll {
public:
    // The most slot ids getPkcs11ReaderIDs asks a module for.
    static constexpr int maxSlotIds = 1000;

    Pkcs11Controll() = default;
    // Destroys (finalizes and lets go of) every module in list order; the modules stay loaded.
    ~Pkcs11Controll() = default;
    Pkcs11Controll(const Pkcs11Controll&) = delete;
    Pkcs11Controll& operator=(const Pkcs11Controll&) = delete;

    // Loads and initialises the module at `path` with the given slot filters. False, using up
    // no module number, when the path is registered already ("pkcs11 slot already exist") or
    // the module cannot be initialised. What became of the module file's load in `load` when
    // given (failure none unless the file was not loaded: refused by the holder's rule, not
    // found, not readable, no library).
    bool addSlot(const std::string& path, bool onlyRemoveAbleDevices, bool onlyHwSlots,
                 platform::LibraryLoad* load = nullptr);
    // Removes, finalizes and lets go of the module registered under `path` (it stays loaded);
    // false without one.
    bool eraseSlot(const std::string& path);
    // Paths are compared byte for byte (case-sensitive, no normalisation).
    bool hasModule(const std::string& path) const;

    // The numbers of all modules, in the order they were added.
    void getModuleNumbers(std::vector<int>& out) const;
    bool getModulePath(int number, std::string& out) const;
    // True when the number exists; `out` is that module's kind (0 while not loaded).
    bool getModuleKind(int number, int& out) const;
    bool getSlotFilter(int number, bool& onlyRemoveAbleDevices, bool& onlyHwSlots) const;
    // The module's slot ids in the module's order (all slots when tokenPresent is false). False
    // for an unknown number, a failed C_GetSlotList, no slots, or more than maxSlotIds slots.
    bool getPkcs11ReaderIDs(int number, std::vector<CK_SLOT_ID>& ids, bool tokenPresent);

    // The Cryptoki wrappers.
    CK_RV C_GetSlotList(int number, CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount);
    // A null pInfo gives CKR_GENERAL_ERROR without a call.
    CK_RV C_GetSlotInfo(int number, CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo);
    // A null pInfo gives CKR_GENERAL_ERROR without a call.
    CK_RV C_GetTokenInfo(int number, CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
    // Opens the session without an application pointer and with a notification callback that
    // does nothing; traces "hSession == %.8X" after the call.
    CK_RV C_OpenSession(int number, CK_SLOT_ID slotID, CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession);
    CK_RV C_CloseSession(int number, CK_SESSION_HANDLE hSession);
    CK_RV C_GetAttributeValue(int number, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                              CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
    CK_RV C_FindObjectsInit(int number, CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
    CK_RV C_FindObjects(int number, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                        CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount);
    CK_RV C_FindObjectsFinal(int number, CK_SESSION_HANDLE hSession);
    // Traces "hSession == %.8X" before the call; the PIN is not traced.
    CK_RV C_Login(int number, CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                  CK_ULONG ulPinLen);
    CK_RV C_Logout(int number, CK_SESSION_HANDLE hSession);
    // The PINs are not traced.
    CK_RV C_SetPIN(int number, CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                   CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen);
    CK_RV C_SignInit(int number, CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
    CK_RV C_Sign(int number, CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                 CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);
    CK_RV C_DecryptInit(int number, CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
    CK_RV C_Decrypt(int number, CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                    CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen);

private:
    Pkcs11ControllOne* findModule(int number) const;
    int findPath(const std::string& path) const;

    // Entry point `member` of module `number`, from a copy of its table; null when the module
    // is not registered or not loaded, or lacks the entry point.
    template <class Function>
    Function entry(int number, Function CK_FUNCTION_LIST::*member) const;
    // Calls entry point `member` of module `number` with the arguments and traces the result
    // under `name` in `scope`; CKR_GENERAL_ERROR without a call when entry() gives null.
    template <class Function, class... Args>
    CK_RV callModule(CwlThInvocation& scope, int number, const char* name, Function CK_FUNCTION_LIST::*member,
                     Args... args);

    int moduleCounter = 1;
    ObjList<Pkcs11ControllOne> modules;
};
