#include "x509/extensions/NameConstraints.h"

void GeneralSubtree::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
}

bool NameConstraints::init(const ASN1Object& entry)
{
    if (!extInit(entry, "NameConstraints", "2 5 29 30"))
        return false;
    return setExtnValue(extnValue);
}

bool NameConstraints::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
