#include "x509/extensions/AdditionalInformation.h"

bool AdditionalInformation::init(const ASN1Object& entry)
{
    if (!extInit(entry, "AdditionalInformation", "1 3 36 8 3 15"))
        return false;
    return setExtnValue(extnValue);
}

bool AdditionalInformation::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
