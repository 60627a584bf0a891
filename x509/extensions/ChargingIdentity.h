// The RFC 3281 attributes ChargingIdentity ("1 3 6 1 5 5 7 10 3") and Group
// ("1 3 6 1 5 5 7 10 4"): per value an IetfAttrSyntax ::= SEQUENCE { policyAuthority [0]
// GeneralNames OPTIONAL, values SEQUENCE OF CHOICE { OCTET STRING, OBJECT IDENTIFIER,
// UTF8String } }.
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "x509/cert/GeneralName.h"
#include "x509/extensions/Attribute.h"

#include <vector>

// One value. A plain record, copied deeply.
class IetfAttrSyntax {
public:
    // Empties the record, then reads the policy authority (an element 0xA0 at position 0, each
    // of its elements one general name) and, when exactly one element follows, every value:
    // an OBJECT IDENTIFIER or OCTET STRING as its decoded text, a UTF8String as its characters.
    // False, with a trace line, for a node that is no SEQUENCE, an authority that does not read
    // or a value of another type (the texts before it stay). Any other element count leaves
    // the values empty and gives true. An empty SEQUENCE throws IndexException; OtherNameError
    // passes out.
    bool parse(const ASN1Object& value);

    bool policyAuthorityPresent = false;
    GeneralNames policyAuthority;
    ObjList<UniString> values;
};

class ChargingIdentity : public Attribute {
public:
    // One IetfAttrSyntax per value; false for a `node` that is not one SET, and for a value
    // that does not read ("Fehler beim parsen von Attr %d"), the values before it staying.
    bool expandAttribute(TraceContext* caller) override;
    // Per value k: "k.:", with a policy authority "Strategieobrigkeit:" and its names, then
    // "Werte:" and one line per value text.
    void getText(std::vector<std::wstring>& lines) const override;

    ObjList<IetfAttrSyntax> values;
};

// Decoded and shown exactly as its base.
class Group : public ChargingIdentity {};
