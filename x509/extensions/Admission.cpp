#include "x509/extensions/Admission.h"

void NamingAuthority::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
}

bool ProfessionInfo::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
    return false;
}

void Admissions::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
}

bool Admission::init(const ASN1Object& entry)
{
    setAlternativeOid("1 3 36 8 3 3");
    if (!extInit(entry, "Admission", "1 3 36 8 3 11"))
        return false;
    return setExtnValue(extnValue);
}

bool Admission::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
