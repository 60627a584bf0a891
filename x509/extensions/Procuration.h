// The procuration ("1 3 36 8 3 2"): country and type of substitution from the leading elements,
// and for whom the holder signs (SigningFor) from the last one.
#pragma once

#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <string>

// The reference to a base certificate: its issuer names and serial-number text. A plain
// record, copied deeply.
class IssuerSerial {
public:
    void set(const GeneralNames& issuer, const std::string& serialNumber);

    GeneralNames issuer;
    std::string serialNumber;
};

// For whom the holder signs: a third person given by general names, or a certificate
// reference. A plain record, copied deeply.
class SigningFor {
public:
    // Reads the last element of a procuration: first as general names (isThirdPerson), else
    // as a certificate reference of one or two elements.
    void init(const ASN1Object& node);

    bool isThirdPerson = false;
    GeneralNames thirdPerson;
    IssuerSerial certRef;
};

class Procuration : public Extension {
public:
    // Frame with "Procuration" and "1 3 36 8 3 2"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::string country;             // a decoded text of two characters
    std::string typeOfSubstitution;  // converted text of a decoded text of another length
    SigningFor signingFor;
};
