#include "x509/extensions/Restriction.h"

bool Restriction::init(const ASN1Object& entry)
{
    if (!extInit(entry, "Restriction", "1 3 36 8 3 8"))
        return false;
    return setExtnValue(extnValue);
}

bool Restriction::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
