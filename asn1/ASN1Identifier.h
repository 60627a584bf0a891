// Identifier octets of BER/DER values (X.690): class, form, tag number and the program's
// small type number for the kind of a node.
//
//   class        the two highest bits of the first octet (0 universal, 1 application,
//                2 context-specific, 3 private)
//   form         bit 0x20 of the first octet: constructed
//   tag number   the low five bits of the first octet, or, when they are all set, the
//                following octets in base 128 (bit 0x80 set on every octet but the last)
//
// The type number looks only at the low five bits of the last octet, so the class does not
// count: a context-specific [2] is an INTEGER by type number.
#pragma once

#include "asn1/ASN1Bytes.h"

#include <string>

// Type numbers returned by idTypeOf.
enum ASN1TypeNumber {
    ASN1_TYPE_NONE = 0,
    ASN1_TYPE_EOC = 1,
    ASN1_TYPE_BOOLEAN = 2,
    ASN1_TYPE_INTEGER = 3,
    ASN1_TYPE_BIT_STRING = 4,
    ASN1_TYPE_OCTET_STRING = 5,
    ASN1_TYPE_NULL = 6,
    ASN1_TYPE_OBJECT_IDENTIFIER = 7,
    ASN1_TYPE_ENUMERATED = 8,
    ASN1_TYPE_SEQUENCE = 9,
    ASN1_TYPE_SET = 10,
    ASN1_TYPE_PRINTABLE_STRING = 11,
    ASN1_TYPE_T61_STRING = 12,
    ASN1_TYPE_IA5_STRING = 13,
    ASN1_TYPE_GENERALIZED_TIME = 14,
    ASN1_TYPE_UTC_TIME = 15,
    ASN1_TYPE_BMP_STRING = 16,
    ASN1_TYPE_UTF8_STRING = 17,
};

// False for no octets; otherwise bit 0x20 of the first octet.
bool idIsConstructed(ASN1Bytes octets);
// 0 for no octets; otherwise the first octet shifted right by 6.
int idTagClass(ASN1Bytes octets);
// -1 for no octets; the low five bits for one octet; for more octets the low seven bits of the
// second and following octets in base 128 (taken modulo 2^32, as an int).
int idTagNumber(ASN1Bytes octets);
// The type number (ASN1TypeNumber).
int idTypeOf(ASN1Bytes octets);
// Every octet as two upper-case hex digits followed by one blank.
std::string idHexText(ASN1Bytes octets);
// "undef" for no octets; two hex digits of the low five bits for one octet ("10" for a
// SEQUENCE); for more octets "undef" and two hex digits for the low seven bits of each octet
// after the first.
std::string idTagNumberText(ASN1Bytes octets);
// True for identifier octets in a form DER allows (X.690 8.1.2, 10.2): a tag number below 31
// in the one octet, a larger one in the high-tag-number form without a leading zero digit; and
// in the universal class the string types (BIT STRING, OCTET STRING, the character strings)
// primitive. BER data (card files) may use the other forms; where DER is required
// (certificates), an identifier that fails this is an encoding error.
bool idIsDerForm(ASN1Bytes octets);
