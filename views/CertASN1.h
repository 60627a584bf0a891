// The indented text dump of an ASN.1 value tree that the certificate views show for an
// extension the extension parser does not recognise.
//
//     std::wostringstream text;
//     CertASN1::traverse(ctx, text, unknown.value, {});   // the root has an empty path
//
// Only primitive values give text: each on its own line, indented by one blank per level of
// depth and followed by an empty line; an object identifier shows its catalog name (or its
// OID text) and a colon instead, without the empty line. Constructed nodes give no text of
// their own. A node without identifier octets writes "********". Line breaks are CR LF.
//
// A value of the types a name may hold (the string types, BOOLEAN, INTEGER, ENUMERATED, BIT
// STRING, OCTET STRING, NULL, the times; x509/cert/Name.h typedValueText) shows as the viewer shows
// it in a name, read once by the one reading, those beside the strings followed by their type
// ("-1 (INTEGER)", "20080101000000Z (UTCTime)"), so that an INTEGER 12345 does not show like the
// PrintableString "12345"; one it cannot read (not in DER, octets its type does not allow) as its
// octets in hex with "(nicht lesbar)", never as what they may stand for. An object identifier not
// in DER shows the same way. Where a Name holds an attribute (a SEQUENCE below an RDN's SET below
// a SEQUENCE) that the viewer shows as "(nicht lesbar)" (its type no OBJECT IDENTIFIER in DER,
// whatever else it is, its record not in DER, a second value, a value the one reading cannot
// read), every value below its type is shown that way too, and the type itself where it is no
// OBJECT IDENTIFIER in DER (a RELATIVE-OID, say); and so is every value below the
// elements that follow an OBJECT IDENTIFIER not in DER (padded, empty) as the first element of a
// constructed node, which it types: an otherName's value, an attribute's, an extension's.
//
// A primitive value of another class than the universal one is of a type only the structure
// around it knows: a context-specific [6] shows as the URI text it is in a general name (an
// IA5String; octets that break IA5 as their hex with "(nicht lesbar)"), any other as its octets
// in hex, each followed by a blank; never as the universal type of its number (a [6] is no
// OBJECT IDENTIFIER, a [2] no INTEGER). A primitive value no reading takes shows its octets the
// same way: no primitive value is shown as nothing.
#pragma once

#include "foundation/core/ContextCpp.h"

#include <ostream>
#include <vector>

class ASN1Object;

class CertASN1 {
public:
    // Appends the dump of the node and of every node below it (pre-order, children in index
    // order). `path` is the list of child indices from the root to the node; its length is the
    // node's depth. The trace scope "CertASN1::traverse" is linked under the caller's. Always
    // true.
    static bool traverse(TraceContext* caller, std::wostream& os, const ASN1Object& node,
                         const std::vector<int>& path);
};
