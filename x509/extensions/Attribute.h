// Attribute: the base of the attribute types that attribute certificates carry.
//
// An attribute is a SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY }. The
// attribute-certificate parser constructs the class that the type selects, holds it through
// RP<Attribute> and drives it in two steps:
//
//     RP<Attribute> attribute(new Role);
//     if (!attribute->init(ctx, *attributeNode))       // type into `type`, the rest into `node`
//         ...
//     bool ok = attribute->expandAttribute(ctx);        // the RFC 3281 types: own members
//     // or attribute->expandExtensionAttribute(ctx);   // the signature-law types: `extensions`
//
// The trace lines of init, expandAttribute and expandExtensionAttribute go to the caller's
// scope. Wrong structures give a trace line and false; what was read before stays. The readers
// below expandAttribute may throw (IndexException for a missing element, "!!! GeneralNames id
// Fehler", OtherNameError): expandAttribute lets them pass to the attribute-certificate parser.
// expandExtensionAttribute catches every BaseException and returns false; OtherNameError, which
// is no BaseException, passes it as well.
//
// Views show an attribute as getTypeName and getDisplayText (its getText lines joined).
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "x509/extensions/Extension.h"

#include <memory>
#include <string>
#include <vector>

class Attribute : public RPData {
public:
    Attribute();
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;
    ~Attribute() override;

    // Decodes one value, given as an OCTET STRING node whose content is the value's DER
    // encoding, into a new extension object appended to `extensions`, and returns it. The base
    // decodes nothing and returns null.
    virtual Extension* addExtension(const ASN1Object& value);
    // Hands every element of the value SET (the first element of `node`) to addExtension, each
    // wrapped as an OCTET STRING; `node` holds the last one afterwards. Traces "expand
    // finished" and returns true; a BaseException on the way traces "Exception %s" and gives
    // false, the objects decoded before it staying in `extensions`.
    virtual bool expandExtensionAttribute(TraceContext* caller);
    // Decodes the value SET into the subclass's members. The base does nothing and returns true.
    virtual bool expandAttribute(TraceContext* caller);
    // Appends the display lines. The base appends the full dump of `node`.
    virtual void getText(std::vector<std::wstring>& lines) const;

    // Reads the attribute SEQUENCE: an OBJECT IDENTIFIER at position 0 becomes `type` (with its
    // catalog name), every other element is appended to `node`, a fresh SEQUENCE. False, with a
    // trace line, for a node that is no SEQUENCE ("Attribute ist keine SEQUENCE.") or has no
    // elements ("Keine Elemente im Attribut.").
    bool init(TraceContext* caller, const ASN1Object& attribute);
    const ObjectIdentifier& getType() const { return type; }
    // The type's catalog name, or its OID text when the name is empty.
    void getTypeName(UniString& out) const;
    // The getText lines, each followed by one blank; true when that text is not empty.
    bool getDisplayText(UniString& out) const;
    // Empties `node` and deletes the objects of `extensions`.
    void clear();

    ASN1Object node;
    ObjectIdentifier type;
    std::vector<std::unique_ptr<Extension>> extensions;
};

// True when the node's first identifier octet is `octet` (0xA0 for a constructed [0]).
bool firstIdentifierOctetIs(const ASN1Object& node, BYTE octet);
// The full dump of a node's tree as one wide text.
std::wstring fullDumpText(const ASN1Object& node);

// The checks that the RFC 3281 types share at the start of expandAttribute: `node` must hold
// exactly one element ("Flasche Anzahl von Elementen im Object (%d).") and that element must be
// a SET ("Object ist keine SET"). Returns the SET, or null after tracing into the caller's scope.
const ASN1Object* attributeValueSet(TraceContext* caller, const ASN1Object& node);

// The value loop of the RFC 3281 types: after attributeValueSet, `records` is emptied and each
// value n (from 1) is read by `read(record, value, n)` into a fresh record, whose copy is
// appended. A false read traces `failureFormat` (one "%d") with n into the caller's scope and
// ends the loop with false; the records before it stay.
template <class Record, class Read>
bool readAttributeValues(TraceContext* caller, const ASN1Object& node, ObjList<Record>& records,
                         const char* failureFormat, Read read)
{
    const ASN1Object* set = attributeValueSet(caller, node);
    if (set == nullptr)
        return false;
    records.clear();
    for (int i = 0; i < set->childCount(); ++i) {
        Record record;
        if (!read(record, *(*set)[i], i + 1)) {
            ctxPrintf(caller, failureFormat, i + 1);
            return false;
        }
        records.addCopy(record);
    }
    return true;
}
