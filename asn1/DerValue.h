// The one reading of a value of the universal types beside the strings that a name may hold
// (asn1/StringValue.h reads the strings): only in DER, where every value has exactly one
// encoding, and then as its text. A value in another form cannot be read, so that no two
// encodings show as one text while a check compares them as two (or the other way round).
//
//     BOOLEAN            one octet, 00 or FF: "FALSE", "TRUE"
//     INTEGER            at least one octet, no leading 00 before an octet below 80 and no
//     ENUMERATED         leading FF before one of 80 and above: the signed decimal ("-1" for FF)
//     BIT STRING         the unused-bit count 0 to 7 (0 when no octet follows) and those bits
//                        0: "1" or "0" per bit, highest first
//     OCTET STRING       every octet as two upper-case hex digits and one blank ("AB 01 ")
//     NULL               no octets: the empty text
//     OBJECT IDENTIFIER  isDerObjectIdentifier: the arcs with one blank between ("2 5 4 3")
//     UTCTime            YYMMDDhhmmssZ, each field in its range: "YYYYMMDDhhmmssZ", the century
//                        19 for years from 70, else 20 (the viewer's rule)
//     GeneralizedTime    YYYYMMDDhhmmss, a fraction of at least one digit not ending in 0 when
//                        there is one, then Z: as written
//
//     std::u32string text;
//     if (readDerValue(0x02, node.contentView(), text)) ...   // "-1" for 02 01 FF
#pragma once

#include "asn1/ASN1Bytes.h"

#include <string>

// The identifier octet is one of the types above in its primitive universal form.
bool isDerValueIdentifier(BYTE identifier);

// The content octets read as the type of the identifier octet; false (text empty) for another
// identifier and for content that breaks the type's rule.
bool readDerValue(BYTE identifier, ASN1Bytes content, std::u32string& text);

// The content octets of a BOOLEAN: true for the one octet FF, false for the one octet 00. Any
// other content (none, another octet such as BER's 01 for TRUE, more than one octet) cannot be
// read: the function returns false and `value` is unchanged. Every BOOLEAN the certificate code
// reads goes through here (the value texts of ASN1DecoderInterface.h as well), so that no reader
// takes a shape for TRUE that another takes for FALSE.
bool readDerBoolean(ASN1Bytes content, bool& value);
