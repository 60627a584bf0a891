// DER snippets for the name and general-name tests: a small local writer of TLVs, object
// identifiers, strings, names and general names, kept in this one header so that the tests can
// move to the shared test-certificate writer later without touching the cases. Also the
// error text the tests check.
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/DerEncoder.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ErrorInfo.h"
#include "support/Bytes.h"

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace der {

inline ByteBuffer cat(std::initializer_list<ByteBuffer> parts)
{
    ByteBuffer out;
    for (const ByteBuffer& p : parts)
        out.insert(out.size(), p);
    return out;
}

// Identifier octet, definite length (short or long form), content.
// Raw octets and plain text come from support/Bytes.h: bytes({...}), fromText("...").
inline ByteBuffer tlv(int tag, const ByteBuffer& content)
{
    ByteBuffer out;
    out.append(static_cast<BYTE>(tag));
    DerEncoder().encodeLengthLongForm(static_cast<unsigned int>(content.size()), false, out);
    out.insert(out.size(), content);
    return out;
}

// The same element, whose length is below 128 in the short form, with a length DER does not
// allow: the long form in one octet (81 n), the long form with a leading zero octet (82 00 n), or,
// for a constructed element, the indefinite form (80, the content, 00 00).
enum class BerLength { LongForm, LeadingZero, Indefinite };
inline ByteBuffer withBerLength(const ByteBuffer& element, BerLength form)
{
    ByteBuffer out;
    out.append(element[0]);
    if (form == BerLength::Indefinite)
        out.append(0x80);
    else if (form == BerLength::LeadingZero)
        out.insert(out.size(), bytes({0x82, 0x00, element[1]}));
    else
        out.insert(out.size(), bytes({0x81, element[1]}));
    for (int i = 2; i < element.size(); ++i)
        out.append(element[i]);
    if (form == BerLength::Indefinite)
        out.insert(out.size(), bytes({0x00, 0x00}));
    return out;
}

inline ByteBuffer seq(std::initializer_list<ByteBuffer> parts) { return tlv(0x30, cat(parts)); }
inline ByteBuffer set(std::initializer_list<ByteBuffer> parts) { return tlv(0x31, cat(parts)); }

// "2.5.4.3" -> 06 03 55 04 03.
inline ByteBuffer oid(const std::string& dotted)
{
    std::vector<unsigned long> arcs;
    std::stringstream in(dotted);
    std::string part;
    while (std::getline(in, part, '.'))
        arcs.push_back(std::stoul(part));
    ByteBuffer content;
    auto base128 = [&content](unsigned long v) {
        BYTE digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<BYTE>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n-- > 0)
            content.append(static_cast<BYTE>(digits[n] | (n > 0 ? 0x80 : 0)));
    };
    base128(arcs.at(0) * 40 + arcs.at(1));
    for (std::size_t i = 2; i < arcs.size(); ++i)
        base128(arcs[i]);
    return tlv(0x06, content);
}

inline ByteBuffer printable(const std::string& s) { return tlv(0x13, fromText(s)); }
inline ByteBuffer ia5(const std::string& s) { return tlv(0x16, fromText(s)); }
inline ByteBuffer utf8(const std::string& s) { return tlv(0x0C, fromText(s)); }  // s is UTF-8
inline ByteBuffer integer(std::initializer_list<int> content) { return tlv(0x02, bytes(content)); }
inline ByteBuffer null() { return bytes({0x05, 0x00}); }

// Context-specific [n], primitive or constructed.
inline ByteBuffer ctxPrim(int n, const ByteBuffer& content) { return tlv(0x80 | n, content); }
inline ByteBuffer ctxCons(int n, const ByteBuffer& content) { return tlv(0xA0 | n, content); }

// AttributeTypeAndValue, RDN and Name.
inline ByteBuffer atv(const std::string& type, const ByteBuffer& value) { return seq({oid(type), value}); }
inline ByteBuffer rdn(std::initializer_list<ByteBuffer> atvs) { return set(atvs); }
inline ByteBuffer name(std::initializer_list<ByteBuffer> rdns) { return seq(rdns); }

// The name C=DE, O=Organisation, CN=Anna Muster (one attribute per RDN).
inline ByteBuffer sampleName()
{
    return name({rdn({atv("2.5.4.6", printable("DE"))}),
                 rdn({atv("2.5.4.10", utf8("Beispiel GmbH"))}),
                 rdn({atv("2.5.4.3", utf8("Anna Muster"))})});
}

// otherName [0] { type-id, [0] { value } }.
inline ByteBuffer otherName(const std::string& type, const ByteBuffer& value)
{
    return ctxCons(0, cat({oid(type), ctxCons(0, value)}));
}

// A parsed tree of the bytes; `parsed` is false when they are no complete value.
inline ASN1Object parse(const ByteBuffer& bytes)
{
    ASN1Object node;
    node.parse(bytes);
    return node;
}

} // namespace der

