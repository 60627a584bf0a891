// Cryptoki attribute types as trace text, and the trace of an attribute template.
#pragma once

#include "readers/pkcs11/Cryptoki.h"

class CwlInvocation;

// The standard's name of an attribute type of PKCS#11 version 2.20 ("CKA_ID"), or null for a
// type without one here: CKA_VENDOR_DEFINED stands for 0x80000000 alone, and 0x180 (named twice
// by the standard, CKA_ECDSA_PARAMS and CKA_EC_PARAMS) has no single name.
const char* ckaName(CK_ATTRIBUTE_TYPE type);

// Writes the template into the scope, while the scope traces: a begin line, per entry a line
// "TYP : <name>" (followed by an empty line for a named type) and its value (a hex dump with
// the printable characters of at most the first 20 bytes, a line "..." when there are 20 or
// more, then an empty line; "ulValueLen == 0" or "pValue == NULL : ulValueLen == <n>" for a
// missing value), and an end line.
void traceTemplate(CwlInvocation* scope, const CK_ATTRIBUTE* array, CK_ULONG count);
