#include "x509/extensions/AuthorityKeyIdentifier.h"

bool AuthorityKeyIdentifier::init(const ASN1Object& entry)
{
    if (!extInit(entry, "AuhtorityKeyIdentifier", "2 5 29 35"))
        return false;
    return setExtnValue(extnValue);
}

bool AuthorityKeyIdentifier::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
