#include "x509/extensions/DeclarationOfMajority.h"

bool DeclarationOfMajority::init(const ASN1Object& entry)
{
    if (!extInit(entry, "DeclarationOfMajority", "1 3 36 8 3 5"))
        return false;
    return setExtnValue(extnValue);
}

bool DeclarationOfMajority::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
