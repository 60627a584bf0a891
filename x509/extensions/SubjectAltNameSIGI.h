// The alternative names ("2 5 29 17" subject, "2 5 29 18" issuer) read as a plain list of
// general names of every form: the one reading of the extension, which the name constraints
// bind. SubjectAltName, which reads only the German otherName form, is a view beside it.
#pragma once

#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <string>

class SubjectAltNameSIGI : public Extension {
public:
    // Frame with "SubjectAltNameSIGI" and the identifier the caller expects ("2 5 29 17" or
    // "2 5 29 18"); then the value is decoded.
    bool init(const ASN1Object& entry, const std::string& oid);
    // False (nothing read) when the content octets are no ASN.1 value, hold octets after it or
    // are not in DER (Extension::parseDerValue). Otherwise the value
    // must be a constructed SEQUENCE, and every element is read as one general name into
    // `names`; a value of another form and any exception of that reading, OtherNameError
    // included, become a BaseException "Fehler bei GeneralNames".
    bool setExtnValue(const ASN1Object& value) override;

    GeneralNames names;
};
