#include "x509/extensions/PolicyMappings.h"

bool PolicyMappings::init(const ASN1Object& entry)
{
    if (!extInit(entry, "PolicyMappings", "2 5 29 33"))
        return false;
    return setExtnValue(extnValue);
}

bool PolicyMappings::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
