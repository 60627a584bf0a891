// The alternative names ("2 5 29 17" subject, "2 5 29 18" issuer) in the form of the German
// signature-card profiles: every general name an otherName of type "0 2 262 1 10 3 0" whose
// value is a name of one RDN with one attribute of T61String value. Each becomes one
// attribute record. The value is read in DER and whole (parseDerValue), and every name exactly
// as the general-names reading (SubjectAltNameSIGI) takes a well-formed otherName: this reading
// is a view over those otherNames for the viewer, which the container keeps beside that reading,
// never instead of it. Where the alternative names mix the German form with others, there is no
// view: the general names show each German name by its attribute, and the name constraints and
// the mail line read every German name's attribute from the general names (OtherName.h).
#pragma once

#include "x509/cert/Name.h"
#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

class SubjectAltName : public Extension {
public:
    // Frame with "SubjectAltName" and the identifier the caller expects ("2 5 29 17" or
    // "2 5 29 18"); then the value is decoded.
    bool init(const ASN1Object& entry, const std::string& oid);
    // The value is a constructed SEQUENCE of general names of one form, in DER and nothing
    // after it (a primitive or otherwise tagged list, or one not in DER, throws "!!! SEQ
    // erwartet für SubjectAltName.setExtnValue").
    // Throws a BaseException whose text begins with "!!! " for every other form: per general
    // name e = [0] { OID "0 2 262 1 10 3 0", x = [0] { y = SEQUENCE { z = SET { a = SEQUENCE
    // { OID, T61String } } } } }, every identifier the one octet DER gives it, both OIDs in DER,
    // nothing after x and nothing beside y, z or a's two elements (germanNameProblem,
    // x509/cert/OtherName.h: the shape in which the general-names reading knows the type, any
    // other being of unknown form). Appends one attribute per name: type a[0] with its catalog
    // name, one value text "T61STRING " and the decoded string. An empty SEQUENCE gives an
    // empty list.
    bool setExtnValue(const ASN1Object& value) override;
    // As init, but a value of any other form gives false, with nothing available, instead of
    // the exception (the frame's own errors still throw): the reading of a certificate, where
    // most alternative names are of the other forms, then does without throwing for them.
    bool initIfGerman(const ASN1Object& entry, const std::string& oid);

    std::vector<AttributTypeAndValue> attributes;
};
