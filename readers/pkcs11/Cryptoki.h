// The Cryptoki declarations of the PKCS#11 back-end: p11-kit's pkcs11.h in its compatibility
// form (CK_INFO, CK_FUNCTION_LIST, CKR_OK ...), with the platform's default packing and a
// 64-bit CK_ULONG. Include this header, never pkcs11.h directly.
//
// The header also declares the Cryptoki functions themselves (C_Initialize ...). Nothing here
// links against a module: every call goes through a function table filled at run time
// (Pkcs11BaseDll).
#pragma once

#include <p11-kit/pkcs11.h>

#include <climits>

static_assert(sizeof(CK_ULONG) * CHAR_BIT == 64, "the back-end expects a 64-bit CK_ULONG");
