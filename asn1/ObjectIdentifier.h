// An object identifier as text: the arcs in decimal separated by one blank ("2 5 29 15"),
// with its display name from the message catalog.
//
// NOTE: interim. The arcs come from the value text of the node, which for now is the hex text
// of the content (see asn1/ASN1DecoderInterface.h) until the object identifier decoder is added.
#pragma once

#include "foundation/ContextCpp.h"

#include <map>
#include <string>

class ASN1Object;

class ObjectIdentifier {
public:
    ObjectIdentifier() = default;
    ObjectIdentifier(const std::string& oid, const std::wstring& name) : oid(oid), name(name) {}

    void clear();
    void set(const std::string& oid, const std::wstring& name);

    // The node must be an OBJECT IDENTIFIER (error "no OBJECT_IDENTIFIER_DESCR", false, record
    // unchanged). Otherwise oid becomes the node's value text and name the map's name for it,
    // or the text itself widened; true.
    bool parse(TraceContext* caller, const ASN1Object& node,
               const std::map<std::string, std::wstring>& oidNames);

    std::string oid;
    std::wstring name;
};
