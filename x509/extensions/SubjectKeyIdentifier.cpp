#include "x509/extensions/SubjectKeyIdentifier.h"

bool SubjectKeyIdentifier::init(const ASN1Object& entry)
{
    if (!extInit(entry, "SubjectKeyIdentifier", "2 5 29 14"))
        return false;
    return setExtnValue(extnValue);
}

bool SubjectKeyIdentifier::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
