#include "x509/extensions/Procuration.h"

void IssuerSerial::set(const GeneralNames& issuerNames, const std::string& serial)
{
    issuer = issuerNames;
    serialNumber = serial;
}

void SigningFor::init(const ASN1Object& /*node*/)
{
    // Stub until the decoder is written: reads nothing.
}

bool Procuration::init(const ASN1Object& entry)
{
    if (!extInit(entry, "Procuration", "1 3 36 8 3 2"))
        return false;
    return setExtnValue(extnValue);
}

bool Procuration::setExtnValue(const ASN1Object& value)
{
    // Stub until the decoder is written: the base's answer, false with `available` unset.
    return Extension::setExtnValue(value);
}
