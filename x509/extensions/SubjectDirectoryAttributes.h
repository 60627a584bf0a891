// The subject directory attributes ("2 5 29 9"): one attribute record per element of the value,
// in order, each an Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF
// AttributeValue } read by its fields (x509/extensions/Fields.h): the type in DER, one SET
// (0x31) of at least one value, nothing after it; a record per value text. The value is read in
// DER and whole (Extension::parseDerValue); one that is not, is no SEQUENCE, or holds an
// attribute of another form throws BaseException with the list left empty.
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
