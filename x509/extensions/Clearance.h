// The RFC 3281 attribute Clearance ("2 5 1 5 55"): per value SEQUENCE { policyId OBJECT
// IDENTIFIER, classList [1] ClassList OPTIONAL, securityCategories [2] SET OF SecurityCategory OPTIONAL }.
//
// Both the explicitly tagged layout (a universal OBJECT IDENTIFIER, 0xA1 { BIT STRING }) and
// RFC 3281's implicit tags (policyId 0x80, classList 0x81, a category type 0x80) are read.
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "foundation/core/ObjList.h"
#include "x509/extensions/Attribute.h"

#include <string>
#include <vector>

// One security category: its type and a copy of its value element. A plain record.
class SecurityCategory {
public:
    // True when the node is a SEQUENCE whose first element is an OBJECT IDENTIFIER (or an
    // implicit [0] one); `value` then becomes a copy of the second element. A missing element
    // throws IndexException.
    bool parse(const ASN1Object& node);

    ObjectIdentifier type;
    ASN1Object value;
};

// One clearance value. A plain record, copied deeply.
class ClearanceSyntax {
public:
    // Reads policyId (false when it is no OBJECT IDENTIFIER), the class list when the second
    // element is tagged [1], and every security category of the element after it (false, with
    // "SecurityCategory %d fehlerhaft", for one that does not read; the ones before stay).
    // False for a node that is no SEQUENCE. The class list and the categories are optional: a
    // value that ends before them keeps the default class list or has no categories. An empty
    // SEQUENCE throws IndexException.
    bool parse(const ASN1Object& node);

    // The class-list bits, bit 0 first, '1' for a set bit; at least six characters once a
    // class list was read.
    bool isUnmarked() const { return bit(0); }
    bool isUnclassified() const { return bit(1); }
    bool isRestricted() const { return bit(2); }
    bool isConfidential() const { return bit(3); }
    bool isSecret() const { return bit(4); }
    bool isTopSecret() const { return bit(5); }
    bool bit(int i) const { return i >= 0 && static_cast<std::size_t>(i) < classList.size() && classList[i] == '1'; }

    ObjectIdentifier policyId;
    std::string classList = "010000";  // the default: unclassified only
    ObjList<SecurityCategory> securityCategories;

private:
    void readClassList(const ASN1Object& bits, const char* typeName);
};

class Clearance : public Attribute {
public:
    // One ClearanceSyntax per value; false for a `node` that is not one SET, and for a value
    // that does not read ("Clearance %d fehlerhaft"), the values before it staying.
    bool expandAttribute(TraceContext* caller) override;
    // Per clearance k: "k.:", "Strategie Bezeichner:" and the policy name, "Klassenliste:" and
    // the name of every set class bit, then per category m: "m. Sicherheitskategorie:",
    // "Typ:", the type name, "Wert:" and the full dump of the value.
    void getText(std::vector<std::wstring>& lines) const override;

    ObjList<ClearanceSyntax> clearances;
};
