/* Control exports of the fake PKCS#11 module (see README.md beside this file).
 *
 * The module is a real shared library exporting the Cryptoki entry points by name. Tests open
 * it themselves (dlopen of the same path the code under test loads, so both see one instance),
 * script it through these functions, and read its call log afterwards.
 *
 * Every function is safe to call at any time, also while the module is not initialised. Texts
 * are NUL-terminated; fixed-width Cryptoki fields are filled with the text, padded with blanks
 * and cut at the field's width. Functions returning int give 0 on success and -1 for an unknown
 * slot or object.
 */
#ifndef PALVORIN_FAKEP11_CONTROL_H
#define PALVORIN_FAKEP11_CONTROL_H

#include <stddef.h>

#include <p11-kit/pkcs11.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the defaults: not initialised, no slots, no objects, no scripts, empty log,
 * cryptokiVersion 2.20, manufacturerID "Palvorin", function-list version 2.20. */
void fakep11_reset(void);

/* CK_INFO as C_GetInfo reports it. A null or empty manufacturer gives an all-blank field. */
void fakep11_setCryptokiVersion(CK_BYTE major, CK_BYTE minor);
void fakep11_setManufacturerID(const char* text);
void fakep11_setLibraryDescription(const char* text);
void fakep11_setLibraryVersion(CK_BYTE major, CK_BYTE minor);
/* The version in the table that C_GetFunctionList hands out. */
void fakep11_setFunctionListVersion(CK_BYTE major, CK_BYTE minor);

/* Slots, listed by C_GetSlotList in the order they were added. flags are CK_SLOT_INFO flags
 * (CKF_TOKEN_PRESENT, CKF_REMOVABLE_DEVICE, CKF_HW_SLOT). Adding an id that exists replaces that
 * slot. Each slot carries one token (used while CKF_TOKEN_PRESENT is set) with the defaults
 * label "Fake Token", flags CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED |
 * CKF_LOGIN_REQUIRED, PIN lengths 4 to 8, user PIN "123456", SO PIN "12345678", 3 tries. */
int fakep11_addSlot(CK_SLOT_ID id, const char* description, CK_FLAGS flags);
/* New slot flags; clearing CKF_TOKEN_PRESENT closes the slot's sessions (the token is gone). */
int fakep11_setSlotFlags(CK_SLOT_ID id, CK_FLAGS flags);
/* While set, C_GetSlotList fills the slot ids but leaves *pulCount as the caller gave it. */
void fakep11_setSlotListLeavesCount(int on);

/* The token of a slot. Token flags are CK_TOKEN_INFO flags; CKF_WRITE_PROTECTED makes
 * read/write sessions fail with CKR_TOKEN_WRITE_PROTECTED, CKF_USER_PIN_LOCKED makes user logins
 * fail with CKR_PIN_LOCKED, CKF_PROTECTED_AUTHENTICATION_PATH lets C_Login take a null PIN (the
 * "PIN pad" accepts it). */
int fakep11_setToken(CK_SLOT_ID slot, const char* label, CK_FLAGS flags, CK_ULONG minPinLen, CK_ULONG maxPinLen);
int fakep11_setTokenFlags(CK_SLOT_ID slot, CK_FLAGS flags);
CK_FLAGS fakep11_getTokenFlags(CK_SLOT_ID slot);
/* The PINs (null keeps the current one) and the tries of the user PIN. A wrong user PIN costs
 * one try: CKF_USER_PIN_COUNT_LOW is set after a failure, CKF_USER_PIN_FINAL_TRY when one try is
 * left, CKF_USER_PIN_LOCKED at none; a correct one restores the tries and clears those flags. */
int fakep11_setPins(CK_SLOT_ID slot, const char* userPin, const char* soPin);
int fakep11_setPinTries(CK_SLOT_ID slot, int tries);
/* 1 when the token's user PIN equals pin, 0 when not, -1 for an unknown slot. */
int fakep11_userPinEquals(CK_SLOT_ID slot, const char* pin);

/* Objects on a slot's token, with attributes as in C_CreateObject (values copied). Handles
 * start at 1 and are never reused. CKA_PRIVATE = CK_TRUE hides an object until the user is
 * logged in. The result is the handle, 0 for an unknown slot. */
CK_OBJECT_HANDLE fakep11_addObject(CK_SLOT_ID slot, const CK_ATTRIBUTE* attributes, CK_ULONG count);
/* Sets (adds or replaces) one attribute; a null value with length 0 sets an empty value. */
int fakep11_setAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, const void* value, CK_ULONG length);
/* C_GetAttributeValue answers CKR_ATTRIBUTE_SENSITIVE for this attribute. */
int fakep11_setAttributeSensitive(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
int fakep11_removeObject(CK_OBJECT_HANDLE object);

/* Scripted results. After `skip` further calls of `function` ("C_Login", "C_GetFunctionList",
 * ...) have run normally, the next `times` calls (times < 0: all) do nothing and answer rv.
 * A new script for the same function replaces the old one; fakep11_clearResult removes it. */
void fakep11_scriptResult(const char* function, int skip, int times, CK_RV rv);
void fakep11_clearResult(const char* function);
/* Key-bound results: C_SignInit, C_Sign, C_DecryptInit or C_Decrypt answer rv whenever the
 * operation uses this key (C_Sign and C_Decrypt: the key of their Init); the operation ends. */
int fakep11_setKeyResult(CK_OBJECT_HANDLE key, const char* function, CK_RV rv);
/* For "C_Sign" or "C_Decrypt": on success report this output length (0: the real one) while
 * writing at most the real length, never beyond the caller's buffer. */
void fakep11_setReportedLength(const char* function, CK_ULONG length);

/* The call log: one line per Cryptoki call, "Name(arg=value, ...) -> 0xRV". PIN values are
 * never logged, only whether a PIN pointer was given and its length. */
/* Calls of one entry point since the last reset or clearLog. */
unsigned long fakep11_callCount(const char* function);
/* Copies the log text (NUL-terminated, cut to size - 1) and returns its full length. */
size_t fakep11_callLog(char* buffer, size_t size);
/* Empties the log and sets every call count back to 0. */
void fakep11_clearLog(void);

/* The address of a PIN argument of the last call of `function` ("C_Login", "C_SetPIN",
 * "C_InitPIN"; index 0 the first PIN argument, 1 the second), null when none was given. Only
 * the address is kept, never the bytes: a test compares it with the buffers its code wiped. */
const void* fakep11_pinPointer(const char* function, int index);

/* State queries. */
int fakep11_isInitialized(void);
/* Open sessions of all slots. */
int fakep11_sessionCount(void);
/* CKU_USER, CKU_SO, or -1 when the slot's token is not logged in (-2 for an unknown slot). */
long fakep11_loginState(CK_SLOT_ID slot);

#ifdef __cplusplus
}
#endif

#endif
