#include "x509/extensions/PolicyConstraints.h"

bool PolicyConstraints::init(const ASN1Object& entry)
{
    if (!extInit(entry, "PolicyConstraints", "2 5 29 36"))
        return false;
    requireExplicitPolicy.clear();
    inhibitPolicyMapping.clear();
    return setExtnValue(extnValue);
}

bool PolicyConstraints::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
