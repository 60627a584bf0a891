/*
 * Reads one BOOLEAN into `flag`, under either of two identifiers.
 */
#include "x509/extensions/LiabilityLimitationFlag.h"

#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

bool LiabilityLimitationFlag::init(const ASN1Object& entry)
{
    CTX_SCOPE("LiabilityLimitationFlag::init");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur:\r\n%s", shortDump(entry).c_str());
    // Set before extInit, so that the frame check can accept the longer identifier too.
    setAlternativeOid("0 2 262 1 10 12 0");
    if (!extInit(entry, "LiabilityLimitationFlag", "0 2 262 1 10 12"))
        return false;
    flag = false;
    return setExtnValue(extnValue);
}

bool LiabilityLimitationFlag::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("LiabilityLimitationFlag::setExtnValue");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur:\r\n%s", shortDump(value).c_str());
    ASN1Object node;
    bool flagValue = false;
    // A failed parse ends the condition, so booleanValue is asked only about a parsed node.
    if (!parseValue(nullptr, value, node, {asn1tag::BOOLEAN}, "") || !booleanValue(node, flagValue))
        throw BaseException("");
    // Copied only after the check: when the value throws, `flag` keeps the false from init.
    flag = flagValue;
    available = true;
    ctxPrintf(ctx, "available");
    return true;
}
