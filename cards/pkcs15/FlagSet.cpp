/*
 * Decodes BIT STRINGs into texts of '0' and '1' and answers questions about single bits from them.
 * The three parse methods share parseBits and differ only in scope name and error texts. toText
 * and the dump methods ask isSet for each index of their name table, so a text shorter than the
 * table needs no extra check.
 */
#include "cards/pkcs15/FlagSet.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/threads/CwlThInvocation.h"

namespace Pkcs15 {

// The index is the bit number, so entries must keep their places: the text "001" has bit 2 set and
// reads as "sign".
const char* const KeyUsageFlags::names[nameCount] = {
    "encrypt", "decrypt", "sign",   "signRecover",   "wrap",
    "unwrap",  "verify",  "verifyRecover", "derive", "nonRepudiation",
};

// nameCount must match the number of entries: a larger count would leave null pointers at the end,
// which dump would pass to %s.
const char* const PinFlags::names[nameCount] = {
    "case_sensitive",      "local",         "change_disabled", "unblock_disabled",
    "initialized",         "needs_padding", "unblockingPin",   "soPin",
    "disable_allowed",     "integrity_protected", "confidentiality_protected", "exchangeRefData",
};

bool FlagSet::isSet(int position) const
{
    // The range tests come before the indexing. For "101" positions 0 and 2 are set, 1 is clear
    // and 3 is past the end, hence false.
    return position >= 0 && static_cast<std::size_t>(position) < flags.size() && flags[position] == '1';
}

bool FlagSet::parseBits(TraceContext* caller, const char* scopeName, const ASN1Object& node,
                        const char* noBitString, const char* cannotDecode)
{
    CTX_LIGHT_SCOPE(caller, scopeName);
    if (!node.isBitString()) {
        ctxError(ctx, "%s", noBitString);
        return false;
    }
    // Decoded into a local, so flags keeps its former value on failure.
    std::string text;
    if (!decodeValueText(node, text)) {
        ctxError(ctx, "%s", cannotDecode);
        return false;
    }
    flags = text;
    ctxPrintf(ctx, "flags=%s", flags.c_str());
    return true;
}

bool KeyUsageFlags::parse(TraceContext* caller, const ASN1Object& node)
{
    return parseBits(caller, "KeyUsageFlags::parse", node, "no bit-string", "can't decode bit-string");
}

std::string KeyUsageFlags::toText() const
{
    std::string text;
    for (int i = 0; i < nameCount; ++i) {
        if (!isSet(i))
            continue;
        // The separator goes before each name except the first, so "101" becomes "encrypt|sign".
        if (!text.empty())
            text += "|";
        text += names[i];
    }
    return text;
}

void KeyUsageFlags::dump(CwlInvocation* scope) const
{
    for (int i = 0; i < nameCount; ++i)
        if (isSet(i))
            traceMessage(scope, "%15.15s : TRUE", names[i]);
}

bool PinFlags::parse(TraceContext* caller, const ASN1Object& node)
{
    return parseBits(caller, "PinFlags::parse", node, "No bit-string", "Can't decode bit-string");
}

void PinFlags::dump(CwlInvocation* scope) const
{
    // %15.15s cuts as well as pads: "confidentiality_protected" appears as "confidentiality".
    for (int i = 0; i < nameCount; ++i)
        traceMessage(scope, "%15.15s : %s", names[i], isSet(i) ? "TRUE" : "FALSE");
}

bool CommonObjectFlags::parse(TraceContext* caller, const ASN1Object& node)
{
    return parseBits(caller, "CommonObjectFlags::parse", node, "no bit-string", "can't decode bit-string");
}

}  // namespace Pkcs15
