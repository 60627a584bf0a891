// The RFC 3281 attribute Role ("2 5 24 72"): per value RoleSyntax ::= SEQUENCE { roleAuthority
// [0] GeneralNames OPTIONAL, roleName [1] GeneralName }.
#pragma once

#include "foundation/core/ObjList.h"
#include "x509/cert/GeneralName.h"
#include "x509/extensions/Attribute.h"

#include <vector>

// One role value. A plain record, copied deeply.
class RoleSyntax {
public:
    // Reads the authority (an element 0xA0 at position 0, each of its elements one general
    // name; false when it does not read) and the role name from inside the next element when
    // that is tagged 0xA1 (else the name stays empty). False for a node that is no SEQUENCE.
    // A missing element throws IndexException; the general-name reader's errors pass out.
    bool parse(const ASN1Object& node);

    bool roleAuthorityPresent = false;
    GeneralNames roleAuthority;
    GeneralName roleName;
};

class Role : public Attribute {
public:
    // One RoleSyntax per value; false for a `node` that is not one SET, and for a value that
    // does not read ("Fehler beim parsen von Attr %d"), the values before it staying.
    bool expandAttribute(TraceContext* caller) override;
    // Per role k: "k.:", with an authority the CE_CERT_ROLE_AUTHORITY heading and its names,
    // then the CE_CERT_ROLE_NAME heading and the role name's lines. The catalog's German texts
    // of the two keys read "Rollenname:" and "Rollenobrigkeit:" respectively.
    void getText(std::vector<std::wstring>& lines) const override;

    ObjList<RoleSyntax> roles;
};
