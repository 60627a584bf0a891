#include "x509/extensions/AuthorityInfoAccess.h"

void AccessDescription::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
}

bool AuthorityInfoAccess::init(const ASN1Object& entry)
{
    CTX_SCOPE("AuthorityInfoAccess::init");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur=%s", shortDump(entry).c_str());
    ctxPrintf(ctx, "start clearing");
    accessDescriptions.clear();
    ctxPrintf(ctx, "init object");
    if (!extInit(entry, "AuthorityInfoAccess", "1 3 6 1 5 5 7 1 1"))
        return false;
    ctxPrintf(ctx, "set values");
    const bool result = setExtnValue(extnValue);
    ctxPrintf(ctx, "finish");
    return result;
}

bool AuthorityInfoAccess::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
