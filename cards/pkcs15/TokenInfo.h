// Pkcs15::TokenInfo: the parsed EF(TokenInfo) of a PKCS#15 application,
//
//     TokenInfo ::= SEQUENCE { version INTEGER, serialNumber OCTET STRING,
//         manufacturerID Label OPTIONAL, label [0] Label OPTIONAL, tokenflags TokenFlags, ... }
//     TokenFlags ::= BIT STRING { readonly(0), loginRequired(1), prnGeneration(2),
//         eidCompliant(3) }
//
// The manufacturer is taken when it is a text string; the label when it is a primitive [0]
// (UTF-8 content, the standard form) or a universal text string (the untagged form some cards
// write). Everything after the token flags is skipped. `valid` tells whether the last parse succeeded.
//
// asn1DecodeUtf8Label (named after its trace scope) decodes one BIT STRING element of a
// SEQUENCE into an ordered list of bool outputs, bit 0 first.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"

#include <initializer_list>

class ASN1Object;

namespace Pkcs15 {

class TokenInfo : public RPData {
public:
    // The TokenInfo SEQUENCE ("no SEQUENCE"); at least version, serial number and one more
    // element ("expect min 3 TokenInfo Objects, ObjCount:%i"); the token flags must follow
    // the optional texts ("no subobj", "no utf8string", "bitstring to short").
    bool parse(TraceContext* caller, const ASN1Object& node);

    bool valid = false;
    int version = 0;
    ByteBuffer serialNumber;
    UniString manufacturerID;  // empty when absent
    UniString label;           // empty when absent
    bool readonly = false;
    bool loginRequired = false;
    bool prnGeneration = false;
    bool eidCompliant = false;
};

// The element at `position` of `parent` as bits into `outputs`, output i := bit i. A negative
// `tag` asks for a universal BIT STRING, any other for a context-specific element with that
// tag number whose content is read as a BIT STRING. Fails when the element is missing ("no
// subobj"), of another kind ("no utf8string" for the universal form; no text for the
// context-specific one) or has fewer bits than outputs ("bitstring to short"); an optional
// element records none of these texts.
bool asn1DecodeUtf8Label(TraceContext* caller, int tag, bool optional, int position,
                         const ASN1Object& parent, std::initializer_list<bool*> outputs);

}  // namespace Pkcs15
