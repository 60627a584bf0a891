/*
 * Names attribute types by a linear table search and writes whole templates into a trace scope.
 * traceTemplate asks ckaName for each entry's type and falls back to fixed texts where there is no
 * name. It reads an entry's value only when the length is not zero and the pointer is not null,
 * and then only its first bytes.
 */
#include "readers/pkcs11/Pkcs11AttributeTypes.h"

#include "foundation/core/UniString.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// One row of the table; CKA_ROW makes number and text from the same token, so the two cannot drift
// apart.
struct AttributeTypeName {
    CK_ATTRIBUTE_TYPE type;
    const char* name;
};

// The bare argument expands to its number while #name keeps its spelling: CKA_ROW(CKA_CLASS)
// becomes { 0, "CKA_CLASS" }.
#define CKA_ROW(name) { name, #name }

// 0x180 has no row here, and that is what leads it to the ecParams branch of traceTemplate.
const AttributeTypeName attributeTypeNames[] = {
    CKA_ROW(CKA_CLASS),
    CKA_ROW(CKA_TOKEN),
    CKA_ROW(CKA_PRIVATE),
    CKA_ROW(CKA_LABEL),
    CKA_ROW(CKA_APPLICATION),
    CKA_ROW(CKA_VALUE),
    CKA_ROW(CKA_OBJECT_ID),
    CKA_ROW(CKA_CERTIFICATE_TYPE),
    CKA_ROW(CKA_ISSUER),
    CKA_ROW(CKA_SERIAL_NUMBER),
    CKA_ROW(CKA_AC_ISSUER),
    CKA_ROW(CKA_OWNER),
    CKA_ROW(CKA_ATTR_TYPES),
    CKA_ROW(CKA_TRUSTED),
    CKA_ROW(CKA_KEY_TYPE),
    CKA_ROW(CKA_SUBJECT),
    CKA_ROW(CKA_ID),
    CKA_ROW(CKA_SENSITIVE),
    CKA_ROW(CKA_ENCRYPT),
    CKA_ROW(CKA_DECRYPT),
    CKA_ROW(CKA_WRAP),
    CKA_ROW(CKA_UNWRAP),
    CKA_ROW(CKA_SIGN),
    CKA_ROW(CKA_SIGN_RECOVER),
    CKA_ROW(CKA_VERIFY),
    CKA_ROW(CKA_VERIFY_RECOVER),
    CKA_ROW(CKA_DERIVE),
    CKA_ROW(CKA_START_DATE),
    CKA_ROW(CKA_END_DATE),
    CKA_ROW(CKA_MODULUS),
    CKA_ROW(CKA_MODULUS_BITS),
    CKA_ROW(CKA_PUBLIC_EXPONENT),
    CKA_ROW(CKA_PRIVATE_EXPONENT),
    CKA_ROW(CKA_PRIME_1),
    CKA_ROW(CKA_PRIME_2),
    CKA_ROW(CKA_EXPONENT_1),
    CKA_ROW(CKA_EXPONENT_2),
    CKA_ROW(CKA_COEFFICIENT),
    CKA_ROW(CKA_PRIME),
    CKA_ROW(CKA_SUBPRIME),
    CKA_ROW(CKA_BASE),
    CKA_ROW(CKA_PRIME_BITS),
    CKA_ROW(CKA_SUB_PRIME_BITS),
    CKA_ROW(CKA_VALUE_BITS),
    CKA_ROW(CKA_VALUE_LEN),
    CKA_ROW(CKA_EXTRACTABLE),
    CKA_ROW(CKA_LOCAL),
    CKA_ROW(CKA_NEVER_EXTRACTABLE),
    CKA_ROW(CKA_ALWAYS_SENSITIVE),
    CKA_ROW(CKA_KEY_GEN_MECHANISM),
    CKA_ROW(CKA_MODIFIABLE),
    CKA_ROW(CKA_EC_POINT),
    CKA_ROW(CKA_SECONDARY_AUTH),
    CKA_ROW(CKA_AUTH_PIN_FLAGS),
    CKA_ROW(CKA_HW_FEATURE_TYPE),
    CKA_ROW(CKA_RESET_ON_INIT),
    CKA_ROW(CKA_HAS_RESET),
    CKA_ROW(CKA_VENDOR_DEFINED),
};

#undef CKA_ROW

// CKA_ECDSA_PARAMS and CKA_EC_PARAMS.
constexpr CK_ATTRIBUTE_TYPE ecParams = 0x180;
// Values of this length or more are traced with their first maxTracedValue bytes and "...".
constexpr CK_ULONG maxTracedValue = 20;

} // namespace

const char* ckaName(CK_ATTRIBUTE_TYPE type)
{
    // The first matching row wins. The result is a string literal, so a caller neither frees nor
    // copies it.
    for (const AttributeTypeName& row : attributeTypeNames)
        if (row.type == type)
            return row.name;
    return nullptr;
}

void traceTemplate(CwlInvocation* scope, const CK_ATTRIBUTE* array, CK_ULONG count)
{
    // Leaves before any formatting, so an inactive scope costs no hex dumps.
    if (scope == nullptr || !scope->isActive() || array == nullptr)
        return;
    traceMessage(scope, "/*----------seTrace-template-beginn-----------*");
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& entry = array[i];
        if (const char* name = ckaName(entry.type)) {
            traceMessage(scope, "TYP : %s", name);
            traceMessage(scope, "%s", "");
        } else if (entry.type == ecParams) {
            traceMessage(scope, "TYP : CKA_ECDSA_PARAMS or CKA_EC_PARAMS");
        } else {
            traceMessage(scope, "TYP : UNKNOWN");
        }

        // Length is tested before the pointer, so an empty value with a null pointer counts as
        // empty. The next branch is then left with null pointers that carry a length, as after a
        // length query.
        if (entry.ulValueLen == 0) {
            traceMessage(scope, "ulValueLen == 0");
        } else if (entry.pValue == nullptr) {
            traceMessage(scope, "pValue == NULL : ulValueLen == %lu", static_cast<unsigned long>(entry.ulValueLen));
        } else {
            // A 256-byte value shows 20 bytes, a 5-byte value all 5. As the result is at most 20,
            // the cast to int below cannot overflow.
            const CK_ULONG shown = entry.ulValueLen < maxTracedValue ? entry.ulValueLen : maxTracedValue;
            UniString dump;
            dump.setHexDump(static_cast<const unsigned char*>(entry.pValue), static_cast<int>(shown), true);
            traceMessage(scope, "%s", dump.c_str());
            if (entry.ulValueLen >= maxTracedValue)
                traceMessage(scope, "...");
            traceMessage(scope, "%s", "");
        }
    }
    traceMessage(scope, "\n/*----------seTrace-template-end---------------*");
}
