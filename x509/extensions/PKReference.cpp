#include "x509/extensions/PKReference.h"

bool PKReference::init(const ASN1Object& entry)
{
    if (!extInit(entry, "PKReference", "1 3 36 8 3 7"))
        return false;
    return setExtnValue(extnValue);
}

bool PKReference::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
