#include "x509/extensions/MonetaryLimit.h"

bool MonetaryLimit::init(const ASN1Object& entry)
{
    if (!extInit(entry, "MonetaryLimit", "1 3 36 8 3 4"))
        return false;
    return setExtnValue(extnValue);
}

bool MonetaryLimit::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
