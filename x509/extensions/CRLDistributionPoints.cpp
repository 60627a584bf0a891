#include "x509/extensions/CRLDistributionPoints.h"

void DistributionPointName::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
}

void ReasonFlags::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
}

void DistributionPoint::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
}

bool CRLDistributionPoints::init(const ASN1Object& entry)
{
    CTX_SCOPE("CRLDistributionPoints::init");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "Struktur:\r\n%s", shortDump(entry).c_str());
    if (!extInit(entry, "cRLDistributionPoints", "2 5 29 31"))
        return false;
    distributionPoints.clear();
    return setExtnValue(extnValue);
}

bool CRLDistributionPoints::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
