#include "x509/extensions/SubjectDirectoryAttributes.h"

bool SubjectDirectoryAttributes::init(const ASN1Object& entry)
{
    if (!extInit(entry, "SubjectDirectoryAttributes", "2 5 29 9"))
        return false;
    attributes.clear();
    return setExtnValue(extnValue);
}

bool SubjectDirectoryAttributes::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
