// Pieces of certificate parsing that names, keys, extensions and attribute certificates share:
// the parse error, reading an OBJECT IDENTIFIER with its catalog name, reading an algorithm
// identifier and a distinguished name, and the value text of a node.
//
//     ObjectIdentifier policy;
//     CertParser::parseObjectIdentifier(*node[0], policy);   // throws CertParseError
//     ... policy.oid == "1 3 36 8 1 1" ... policy.name ...
//
// CertParser keeps no state; the single-element readers are static, so extension classes and
// views call them without a parser object.
#pragma once

#include "asn1/BaseException.h"
#include "asn1/ObjectIdentifier.h"

#include <iosfwd>
#include <string>

class ASN1Object;
class AlgorithmIdentifier;
class Name;

// The parse error of certificates, names, keys and extensions: a BaseException whose text is
// "CertParseError", so a handler of BaseException catches it as well.
class CertParseError : public BaseException {
public:
    CertParseError() : BaseException("CertParseError") {}
};

class CertParser {
public:
    // The node must be an OBJECT IDENTIFIER: `out` gets its text and the catalog's display
    // name (the text itself where the catalog has none). Otherwise "no OBJECT_IDENTIFIER_DESCR"
    // goes to the error chain, `out` is left as it was and CertParseError is thrown.
    static void parseObjectIdentifier(const ASN1Object& node, ObjectIdentifier& out);
    // AlgorithmIdentifier::init in this operation's scope; its false throws CertParseError.
    // Returns true.
    static bool parseAlgorithmIdentifier(const ASN1Object& node, AlgorithmIdentifier& out);
    // Name::parse of the node into `out`; its exceptions pass through.
    static void parseName(const ASN1Object& node, Name& out);
};

// The value text of a node: its decoded value, with the type name and one blank in front when
// withType is set ("PRINTABLE_STRING abc"). A value that does not decode gives an empty value.
void asn1ValueText(const ASN1Object& node, bool withType, std::string& out);

// Diagnostic form of an identifier: "Code: ", the OID text, " / Descr:", the display name.
void printObjectIdentifier(std::ostream& os, const ObjectIdentifier& oid);
