// The procuration ("1 3 36 8 3 2"): country and type of substitution from the leading elements,
// and for whom the holder signs (SigningFor) from the last one.
#pragma once

#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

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
    // as a certificate reference { issuer GeneralNames (a SEQUENCE), serialNumber (an INTEGER) }.
    // A node that is neither throws: a BaseException with an empty text for no element, more
    // than two or elements of other types, the reader's errors otherwise.
    void init(const ASN1Object& node);

    bool isThirdPerson = false;
    GeneralNames thirdPerson;
    IssuerSerial certRef;
};

class Procuration : public Extension {
public:
    // Frame with "Procuration" and "1 3 36 8 3 2"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // A SEQUENCE of its fields, each by its own class, form and tag and in this order: the
    // country (an explicit [1] of a PrintableString), the type of substitution (an explicit [2]
    // of a directory string), both optional, and the explicit [3] read by SigningFor. Throws
    // "decode err" for a country or type that is not one element of its type, or does not
    // decode; an element of no field, out of order or a second time cannot be read either.
    bool setExtnValue(const ASN1Object& value) override;

    // Empties `lines`, then country, type of substitution, the signing-for heading and the
    // represented person's names or the base certificate's issuer and serial number.
    void getText(bool& ok, std::vector<std::wstring>& lines) const;

    std::string country;             // the decoded text of [1]
    std::string typeOfSubstitution;  // the converted text of [2]
    SigningFor signingFor;
};
