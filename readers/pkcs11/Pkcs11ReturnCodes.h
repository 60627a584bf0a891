// Cryptoki return values as trace text.
#pragma once

#include "readers/pkcs11/Cryptoki.h"

class CwlInvocation;

// The standard's name of a return value of PKCS#11 version 2.20 ("CKR_PIN_LOCKED"), or null
// for any other value: CKR_VENDOR_DEFINED stands for 0x80000000 alone, and values the 2.20 list
// does not have (CKR_FUNCTION_REJECTED, CKR_NO_EVENT, vendor codes above 0x80000000) have no
// name here.
const char* ckRvName(CK_RV rv);

// Writes "<functionName> : CKR_RV == <name>" into the scope, while the scope traces and the
// value has a name.
void traceCkRv(CwlInvocation* scope, const char* functionName, CK_RV rv);
