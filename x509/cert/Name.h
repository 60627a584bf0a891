// Distinguished names: the issuer and subject of a certificate, the issuer of an attribute
// certificate and the directoryName form of a general name.
//
// A Name is one flat list of attribute records, first RDN first and in encoding order within
// an RDN, plus a copy of the parsed node. Every attribute value is kept as a *value text*: its
// ASN.1 type name, one blank and its decoded value ("PRINTABLE_STRING DE"). For the type names
// "UNICODE_STRING", "UTF8STRING" and "T61STRING" the value is the hex form of 16-bit units
// ("UTF8STRING 00 4D 00 FC ..."), high octet first; these are the *wide* values.
// splitStringData takes a value text apart, and hexOrAnsi2wstring turns the value into
// display text:
//
//     bool wide; std::string value;
//     splitStringData(attr.values[0], wide, value);
//     std::wstring shown = hexOrAnsi2wstring(value, wide);
//
// VisibleString, NumericString and UniversalString have no type name of their own and are
// kept as "UNICODE_STRING" with the hex form of their octets, read back as 16-bit units: a
// three-character VisibleString displays as one character.
//
// A value in a form DER does not allow (a constructed string, an identifier in the
// high-tag-number form for a number below 31: ASN1Object::hasDerIdentifiers) cannot be read
// as the characters it may stand for. It is kept as one value text "UNREADABLE" and the hex
// of its encoding, and its display text is "(nicht lesbar)" (catalog), never its octets read
// as some string.
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"

#include <iosfwd>
#include <string>
#include <vector>

// The type name of the value text of a value that cannot be read.
constexpr const char* UNREADABLE_VALUE_TYPE = "UNREADABLE";

class AttributTypeAndValue {
public:
    // Fills the record from one AttributeTypeAndValue SEQUENCE { type, value... }. A constructed
    // value adds one value text per element; a value that cannot be read adds one unreadable
    // value text (attributeValueText). A node that is no SEQUENCE or has no children
    // throws BaseException("AttributTypeAndValue::parse"); a type that is no OBJECT IDENTIFIER
    // leaves `type` empty (error in the thread's chain) and parsing goes on. Exceptions of the
    // ASN.1 layer pass through.
    void parse(const ASN1Object& node);
    void clear();
    // Appends one line: the label (display name, else the OID text), with aligned labels
    // padded with blanks to `width`, then ": " and each value as display text followed by
    // one blank.
    void getDisplayLine(std::vector<std::wstring>& lines, int width, bool aligned) const;
    // Diagnostic form: "\r\n", the display name, ": ", the values.
    void print(std::ostream& os) const;

    ObjectIdentifier type;
    std::vector<std::string> values;
};

class Name {
public:
    Name() = default;

    // Replaces the content with the attributes of every RDN of the node and keeps a copy of
    // the node. Returns the node's child count (the number of RDNs). No type checks: an
    // exception of AttributTypeAndValue::parse propagates and the records before it remain.
    int parse(const ASN1Object& node);
    // Index of the first attribute of OID text `type` that has a value text whose part after
    // the first blank equals `value` (wide values compare in their hex form); with an empty
    // `value` the first attribute of the type, with or without values. -1 when none.
    int findType(const std::string& type, const std::string& value) const;
    // The first value of the first commonName with a value, else of the first
    // organizationName with one, split into wide and value. Without either, `value` is left
    // as it was and wide is false.
    void getShortLabel(std::string& value, bool& wide) const;
    // One line per attribute, labels padded to one more than the longest display name when
    // aligned; a name without attributes gives the single line "keine Angaben" (catalog).
    void getDisplayLines(std::vector<std::wstring>& lines, bool aligned) const;
    // Diagnostic form: every attribute, each followed by "\r\n".
    void print(std::ostream& os) const;

    std::vector<AttributTypeAndValue> attributes;
    ASN1Object node;
};

// The largest length, in characters, of the display names of the name's attribute types;
// 0 for a name without attributes.
int maxOidNameLength(const Name& name);
// The same for any list of attribute records (the alternative names hold such lists).
int maxOidNameLength(const std::vector<AttributTypeAndValue>& attributes);

// Splits a value text at its first blank: the part before is the type name (the whole text
// when there is no blank), wide is set for the three wide type names, and value is the part
// after the blank (the whole text when there is none).
void splitStringData(const std::string& text, bool& wide, std::string& value);
// The display text of a value text: its value, read as 16-bit hex units for the wide type
// names ("UTF8STRING 00 4A 00 FC" gives L"J\u00FC"); "(nicht lesbar)" (catalog) for an
// unreadable value.
std::wstring valueDisplayText(const std::string& valueText);
// The value text of one attribute value node: its type name, one blank and its decoded value
// (asn1ValueText); for a value in a form DER does not allow, "UNREADABLE" and the hex of its
// encoding.
std::string attributeValueText(const ASN1Object& value);
// The value text is that of a value that cannot be read.
bool isUnreadableValueText(const std::string& valueText);
// The type name of the node's identifier octets ("PRINTABLE_STRING", "SEQUENCE_OF", ...).
void typeNameOf(const ASN1Object& node, std::string& out);
// n blanks; empty for n of 0 or less.
std::string indentText(int n);
// AttributTypeAndValue::parse of the node into `out`.
void parseAttributTypeAndValue(const ASN1Object& node, AttributTypeAndValue& out);
