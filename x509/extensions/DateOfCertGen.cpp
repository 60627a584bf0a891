#include "x509/extensions/DateOfCertGen.h"

bool DateOfCertGen::init(const ASN1Object& entry)
{
    if (!extInit(entry, "DateOfCertGen", "1 3 36 8 3 1"))
        return false;
    return setExtnValue(extnValue);
}

bool DateOfCertGen::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
