#include "x509/extensions/ExtKeyUsage.h"

bool ExtKeyUsage::init(const ASN1Object& entry)
{
    if (!extInit(entry, "ExtKeyUsage", "2 5 29 37"))
        return false;
    return setExtnValue(extnValue);
}

bool ExtKeyUsage::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
