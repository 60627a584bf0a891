// An algorithm identifier as certificates, keys and attribute certificates hold it: the
// algorithm's OID with its catalog name and one value text per parameter element ("NULL " for
// an ASN.1 NULL). A plain record, copied deeply.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "foundation/core/ContextCpp.h"

#include <iosfwd>
#include <string>
#include <vector>

class ASN1Object;

class AlgorithmIdentifier {
public:
    // Fills the record from SEQUENCE { OBJECT IDENTIFIER, parameters... }. Every element after
    // the identifier adds its value text with the type-name prefix; an identifier alone gives
    // the single parameter text "NULL". A node that is no SEQUENCE, has no element, or whose
    // first element is no OBJECT IDENTIFIER gives false with its message in the caller's scope
    // and leaves the record unchanged. Throws nothing of its own.
    bool init(TraceContext* caller, const ASN1Object& node);
    // Empties the OID, its name and the parameters.
    void reset();
    void assign(const ObjectIdentifier& oid, const std::vector<std::string>& params);

    // Diagnostic lines: "Algorithm: " with the identifier, then "Parameter[i]=" per parameter.
    void print(std::ostream& os) const;

    ObjectIdentifier algorithm;
    std::vector<std::string> parameters;
};
