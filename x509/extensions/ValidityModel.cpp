#include "x509/extensions/ValidityModel.h"

bool ValidityModel::init(const ASN1Object& entry)
{
    if (!extInit(entry, "ValidityModel", "1 3 6 1 4 1 8301 3 5"))
        return false;
    return setExtnValue(extnValue);
}

bool ValidityModel::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
