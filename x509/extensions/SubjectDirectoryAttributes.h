// The subject directory attributes ("2 5 29 9"): one attribute record per element of the value,
// in order; a failed element leaves the list empty. The value is read in DER and whole
// (Extension::parseDerValue): one that is not, or is no SEQUENCE, throws BaseException.
#pragma once

#include "x509/cert/Name.h"
#include "x509/extensions/Extension.h"

#include <vector>

class SubjectDirectoryAttributes : public Extension {
public:
    // Frame with "SubjectDirectoryAttributes" and "2 5 29 9"; then `attributes` is emptied and
    // the value decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::vector<AttributTypeAndValue> attributes;
};
