// Where the contents of a certificate object live (the value of X509CertificateAttributes):
//
//     ObjectValue ::= CHOICE { indirect ReferencedValue, direct [0] ..., protected variants [1].. }
//     ReferencedValue ::= CHOICE { path Path, url URL }
//
// Only an indirect value with a path can be read; the other forms parse and are refused when
// asked for (getReference, getPath).
#pragma once

#include "cards/pkcs15/Path.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"

class ASN1Object;

namespace Pkcs15 {

// A certificate given directly in the directory file; its encoding is not examined.
class Certificate : public RPData {};

template <class T>
class ReferencedValue : public RPData {
public:
    // A SEQUENCE is the path; an OCTET STRING means the enclosing SEQUENCE itself is the path
    // (its octet string, integer and [0] elements); anything else is a URL, whose text is
    // kept when it is a text string.
    bool parse(TraceContext* caller, const ASN1Object& node, const ASN1Object& enclosing);
    // The path; a URL fails with "URL variant found but not supported".
    bool getPath(TraceContext* caller, RP<Path>& out) const;

    RP<Path> path;
    bool isUrl = false;
    UniString url;
};

class ObjectValue {
public:
    bool parse(TraceContext* caller, const ASN1Object& node, const ASN1Object& enclosing);
    // The indirect value; the other forms fail with their own texts.
    bool getReference(TraceContext* caller, RP<ReferencedValue<Certificate>>& out) const;

    RP<Certificate> direct;
    RP<ReferencedValue<Certificate>> indirect;
    bool isProtected = false;  // another context-specific choice (the protected forms)
};

extern template class ReferencedValue<Certificate>;

}  // namespace Pkcs15
