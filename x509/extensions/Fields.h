// Reading the parts of an extension's value by their identifiers: class, form and tag number
// together (hasIdentifier, x509/cert/CertParser.h), never by the tag number alone.
//
//     Fields fields(node);                                        // a SEQUENCE's elements, in order
//     if (const ASN1Object* key = fields.optional(asn1tag::context(0)))  // [0] IMPLICIT, primitive
//         ...
//     const ASN1Object& list = fields.required(asn1tag::SEQUENCE);
//     fields.finish();                                            // an element left over throws
//
// A field is taken only where it stands: the next element, when its identifier is the field's.
// An element of no field still to come (another class, form or tag; a field out of its order or
// a second time) is never passed over: finish throws for it, and the value that holds it cannot
// be read. Every throw is a BaseException with an empty message.
#pragma once

#include "asn1/ASN1Object.h"

#include <cstdint>
#include <initializer_list>

// The identifiers of the parts of extension values, as DER writes a tag below 31: one octet of
// class, form and tag number.
namespace asn1tag {

constexpr std::uint8_t BOOLEAN = 0x01;
constexpr std::uint8_t INTEGER = 0x02;
constexpr std::uint8_t BIT_STRING = 0x03;
constexpr std::uint8_t OCTET_STRING = 0x04;
constexpr std::uint8_t OBJECT_IDENTIFIER = 0x06;
constexpr std::uint8_t UTF8_STRING = 0x0C;
constexpr std::uint8_t PRINTABLE_STRING = 0x13;
constexpr std::uint8_t T61_STRING = 0x14;
constexpr std::uint8_t IA5_STRING = 0x16;
constexpr std::uint8_t GENERALIZED_TIME = 0x18;
constexpr std::uint8_t UNIVERSAL_STRING = 0x1C;
constexpr std::uint8_t BMP_STRING = 0x1E;
constexpr std::uint8_t SEQUENCE = 0x30;
constexpr std::uint8_t SET = 0x31;

// The context-specific [number]: primitive (an implicitly tagged value of a primitive type),
// or constructed (an explicit tag, or an implicit one on a SEQUENCE, SET or CHOICE).
constexpr std::uint8_t context(int number)
{
    return static_cast<std::uint8_t>(0x80 | number);
}
constexpr std::uint8_t contextConstructed(int number)
{
    return static_cast<std::uint8_t>(0xA0 | number);
}

// The identifiers one value may have: one, or the alternatives of a CHOICE.
using Identifiers = std::initializer_list<std::uint8_t>;

// DirectoryString (RFC 5280): TeletexString, PrintableString, UniversalString, UTF8String or
// BMPString.
inline constexpr Identifiers DIRECTORY_STRING = {T61_STRING, PRINTABLE_STRING, UNIVERSAL_STRING, UTF8_STRING,
                                                 BMP_STRING};

// The node's identifier is one of `identifiers`.
bool isOneOf(const ASN1Object& node, Identifiers identifiers);

} // namespace asn1tag

class Fields {
public:
    // The elements of `sequence` (a node the caller has checked), from the first. The node must
    // outlive the reader.
    explicit Fields(const ASN1Object& sequence);

    // The next element when its identifier is one of `identifiers`, which it then moves past;
    // null (and no move) when the next element is another or there is none.
    const ASN1Object* optional(asn1tag::Identifiers identifiers);
    const ASN1Object* optional(std::uint8_t identifier) { return optional({identifier}); }
    // The next element, which must be one of `identifiers`; throws otherwise.
    const ASN1Object& required(asn1tag::Identifiers identifiers);
    const ASN1Object& required(std::uint8_t identifier) { return required({identifier}); }
    // Every element read; throws when one is left.
    void finish() const;
    // Every element read.
    bool atEnd() const;

private:
    const ASN1Object& sequence;
    int next = 0;
};
