#include "x509/extensions/LiabilityLimitationFlag.h"

bool LiabilityLimitationFlag::init(const ASN1Object& entry)
{
    CTX_SCOPE("LiabilityLimitationFlag::init");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur:\r\n%s", shortDump(entry).c_str());
    setAlternativeOid("0 2 262 1 10 12 0");
    if (!extInit(entry, "LiabilityLimitationFlag", "0 2 262 1 10 12"))
        return false;
    flag = false;
    return setExtnValue(extnValue);
}

bool LiabilityLimitationFlag::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
