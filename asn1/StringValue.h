// The one reading of a string value: its characters, or that it cannot be read.
//
// Everything that shows a name value and everything that compares one (the certificate viewer,
// the name constraints, the mail check) reads it here, so that what is shown is what is
// compared. Each type is read by its own rules:
//
//     UTF8String       strict UTF-8 (no overlong form, no surrogate, nothing beyond U+10FFFF)
//     NumericString    digits and the space
//     PrintableString  A-Z a-z 0-9, the space and ' ( ) + , - . / : = ?
//     IA5String        seven bits
//     VisibleString    0x20 to 0x7E
//     TeletexString    T.61 (t61toUtf8); see below
//     UniversalString  UCS-4 big endian
//     BMPString        UTF-16 big endian, surrogate pairs paired
//
// A U+0000 anywhere makes a value unreadable: a display would end the text there while a
// comparison goes on. A TeletexString whose octets all mean the same in T.61 and ISO 8859-1
// (ASCII but # $ \ ^ ` { } ~, the C1 controls and the Latin-1 signs both share) is read as
// those characters. An octet where T.61 and Latin-1 part (a T.61 diacritic, a T.61 letter
// above 0xDF, '#' written as 0x23) makes it uncertain: `characters` then holds the T.61
// reading for a display that marks it, and no check may compare it.
//
//     std::u32string characters;
//     if (readStringValue(node, characters) == StringReading::Characters) ...
#pragma once

#include "asn1/ASN1Bytes.h"

#include <string>

class ASN1Object;

enum class StringReading {
    Characters,  // read: `characters` holds the value
    Uncertain,   // a TeletexString T.61 and Latin-1 read differently: its T.61 reading, shown marked
    Unreadable,  // no string of the types above, or its octets break its type's rules
};

// The identifier octets are one of the eight string types above in their primitive universal
// form (one octet).
bool isStringIdentifier(ASN1Bytes identifierOctets);

// Reads content octets as the string type of the identifier octet. `characters` is empty for
// an unreadable value and holds the T.61 reading of an uncertain one (T.61 has no NUL: its
// octet 00 reads as "." there, so a TeletexString with it is uncertain).
StringReading readString(BYTE identifier, ASN1Bytes content, std::u32string& characters);

// readString of a node: Unreadable for a node that is not a primitive string of one identifier
// octet (a constructed string, the high-tag-number form, another type).
StringReading readStringValue(const ASN1Object& node, std::u32string& characters);

// The characters as UTF-16 units, a character beyond U+FFFF as a surrogate pair.
std::u16string utf16UnitsOf(const std::u32string& characters);
// The same units as wide text.
std::wstring wideUnitsOf(const std::u32string& characters);

// The content octets are an OBJECT IDENTIFIER as DER writes it: at least one subidentifier,
// none starting with the digit 0x80 (a padded one), the last one closed (no high bit on the
// last octet).
bool isDerObjectIdentifier(ASN1Bytes content);
