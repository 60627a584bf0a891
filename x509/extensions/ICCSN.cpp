#include "x509/extensions/ICCSN.h"

bool ICCSN::init(const ASN1Object& entry)
{
    if (!extInit(entry, "ICCSN", "1 3 36 8 3 6"))
        return false;
    return setExtnValue(extnValue);
}

bool ICCSN::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
