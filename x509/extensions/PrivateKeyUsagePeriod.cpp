#include "x509/extensions/PrivateKeyUsagePeriod.h"

bool PrivateKeyUsagePeriod::init(const ASN1Object& entry)
{
    if (!extInit(entry, "PrivateKeyUsagePeriod", "2 5 29 16"))
        return false;
    return setExtnValue(extnValue);
}

bool PrivateKeyUsagePeriod::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
