// An object identifier as text: the arcs in decimal separated by one blank ("2 5 29 15"),
// with its display name from the message catalog. Identifiers are compared as exact texts.
//
//     ObjectIdentifier algorithm;
//     if (algorithm.parse(ctx, *node[0], OidNameMap))   // catalogs/ManageLanguage.h
//         ... algorithm.oid == "1 2 840 113549 1 1 11" ... algorithm.name ...
#pragma once

#include "foundation/core/ContextCpp.h"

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
