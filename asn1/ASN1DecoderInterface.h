// Value texts of primitive ASN.1 nodes and the type-name texts of identifier octets.
//
// ASN1DecoderInterface chooses one decoder for a node, by its identifier octets or by a
// type-name text, and runs it on the content octets; the decoder writes the value text as
// narrow text:
//
//     INTEGER            unsigned big-endian number in decimal ("255" for FF, "0" for none)
//     OBJECT IDENTIFIER  decimal arcs separated by one blank ("2 5 29 15")
//     BOOLEAN            "TRUE" for the one octet FF, "FALSE" for the one octet 00
//     BIT STRING         "1"/"0" per bit, highest first, without the unused trailing bits
//     UTCTime            "YYYYMMDDhhmmss" and the zone, century by the two-digit-year rule
//                        of Time (below 70 is 20xx, otherwise 19xx)
//     GeneralizedTime    the same form, missing minutes/seconds filled, fractions dropped
//     Printable/IA5      the bytes as they are
//     BMP/UTF8/T61       the UTF-16 big-endian units as hex pairs ("00 41 00 42 "), a
//                        character beyond U+FFFF as a surrogate pair (asn1/StringValue.h)
//     Numeric/Visible/   the same units of their characters (type name "UNICODE_STRING")
//     UniversalString
//     anything else      hex pairs ("AB CD "), an identifier of more than one octet too
//
//     std::string text;
//     ASN1DecoderInterface decoder;
//     if (decoder.derDecode(node, text))      // false for a node that is not parsed
//         ...
//
// idGetTypeName names the kind of a node ("INTEGER", "SEQUENCE_OF", ...); the class and the
// constructed bit do not count. The value texts of the wide string kinds are not readable
// text: isWideStringTypeName tells when to turn them back (hexOrAnsi2wstring).
//
// Contents are outside input: every decoder reads only the octets it is given. A UTF8String
// that is no strict UTF-8 or holds a NUL leaves the text as it was. An OBJECT IDENTIFIER not in
// DER (a padded or cut subidentifier, no octets), a BOOLEAN not in DER (no octet, another octet,
// more than one: asn1/DerValue.h readDerBoolean) and a BIT STRING
// whose unused-bit count exceeds its bits are refused: the decoder records an error in the
// thread's error chain and derDecode returns false with the text unchanged.
#pragma once

#include "asn1/ASN1Bytes.h"

#include <string>

class ASN1Object;

// Type-name texts (idGetTypeName), the texts of a BOOLEAN and of an end-of-contents value.
constexpr const char* BOOLEAN_DESCR = "BOOLEAN";
constexpr const char* INTEGER_DESCR = "INTEGER";
constexpr const char* BIT_STRING_DESCR = "BIT_STRING";
constexpr const char* OCTET_STRING_DESCR = "OCTET_STRING";
constexpr const char* NULL_DESCR = "NULL";
constexpr const char* OBJECT_IDENTIFIER_DESCR = "OBJECT_IDENTIFIER";
constexpr const char* ENUMERATED_DESCR = "ENUMERATED";
constexpr const char* SEQUENCE_OF_DESCR = "SEQUENCE_OF";
constexpr const char* SET_OF_DESCR = "SET_OF";
constexpr const char* PRINTABLE_STRING_DESCR = "PRINTABLE_STRING";
constexpr const char* T61STRING_DESCR = "T61STRING";
constexpr const char* IA5STRING_DESCR = "IA5STRING";
constexpr const char* UTCTIME_DESCR = "UTCTIME";             // GeneralizedTime (tag 24)
constexpr const char* UTCTIME_SHORT_DESCR = "UTCTIME_SHORT"; // UTCTime (tag 23)
constexpr const char* UNICODE_STRING_DESCR = "UNICODE_STRING";
constexpr const char* UTF8STRING_DESCR = "UTF8STRING";
constexpr const char* HIGH_TAG_DESCR = "HIGH_TAG_NUMBER";  // an identifier of more than one octet
constexpr const char* EOC_DESCR = "EOC";
constexpr const char* TRUE_DESCR = "TRUE";
constexpr const char* FALSE_DESCR = "FALSE";

// A decoder: content octets to value text.
using ASN1ValueDecoder = void (*)(ASN1Bytes content, std::string& out);

class ASN1DecoderInterface {
public:
    // Chooses the decoder for a type-name text (hex for a text it does not know).
    void selectByTypeName(const std::string& typeName);
    // Chooses the decoder for identifier octets. A one-octet identifier is matched as a whole
    // octet, so a context-specific or constructed one gets the hex text.
    void selectByIdentifier(ASN1Bytes identifierOctets);

    // False when the node is not parsed. Otherwise decodes the bytes that the node's content
    // holds itself, chosen by its identifier octets.
    bool derDecode(const ASN1Object& node, std::string& out);
    // Chooses by the type-name text and decodes the content.
    bool derDecode(const std::string& typeName, ASN1Bytes content, std::string& out);
    // derDecode with the type-name text of the identifier octets.
    bool derDecodeById(ASN1Bytes identifierOctets, ASN1Bytes content,
                       std::string& out);
    // Chooses by the identifier octets and decodes the content; no parsed test.
    bool derDecodeByIdentifier(ASN1Bytes identifierOctets, ASN1Bytes content,
                               std::string& out);
    // The hex text of the content (empty for no octets).
    bool derDecodeOctetString(ASN1Bytes content, std::string& out);
    bool derDecode(ASN1Bytes content, std::string& out);

    // Every form above returns false when the decoder refuses the content (a standard
    // exception), leaving out unchanged; otherwise true.

private:
    bool run(ASN1Bytes content, std::string& out);

    ASN1ValueDecoder decoder = nullptr;
};

// The text of an OBJECT IDENTIFIER's content octets, as its decoder writes it ("2 5 29 15"),
// without choosing a decoder; false, `out` unchanged, for one not in DER.
bool objectIdentifierText(ASN1Bytes content, std::string& out);
// The type-name text of identifier octets, for example "SEQUENCE_OF" for 30 and "INTEGER"
// for 02 and 82; "EOC" for the one octet 00; "HIGH_TAG_NUMBER" for an identifier of more than
// one octet (its value text is the hex of its content: the type it stands for is not known
// here, and a number below 31 in that form is no DER); "UNICODE_STRING" for anything else it
// does not name.
std::string idGetTypeName(ASN1Bytes identifierOctets);
// True for "UNICODE_STRING", "UTF8STRING" and "T61STRING": the kinds whose value texts are
// hex octet pairs of UCS-2.
bool isWideStringTypeName(const std::string& typeName);
