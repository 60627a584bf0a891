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
// kept as "UNICODE_STRING" with the hex form of the 16-bit units of their characters.
//
// Every value is read once, by the one reading the viewer, the name constraints, the mail check
// and the issuer match by values share (readAttributeValue), and its value text is made of
// what that reading gives, by no second decoder: a string as its characters (asn1/StringValue.h:
// each type's own repertoire, no NUL, a TeletexString only where T.61 and Latin-1 agree), a
// value of the other universal types a name may hold (BOOLEAN, INTEGER, ENUMERATED, BIT STRING,
// OCTET STRING, NULL, OBJECT IDENTIFIER, UTCTime, GeneralizedTime) only in DER and then as its
// text (asn1/DerValue.h: an INTEGER as signed decimal, a GeneralizedTime as written), anything
// else as unreadable: a value in a form DER does not allow (a constructed string, an identifier
// in the high-tag-number form for a number below 31, a length in more octets than it needs, a
// non-minimal INTEGER, a BIT STRING with unused bits set, a time without its seconds), a value
// wrapped in a SEQUENCE or SET, a string whose octets break its type's rules. An attribute reads
// as a whole: one whose type is no OBJECT IDENTIFIER in DER, that has no value or a second one,
// whose SEQUENCE or RDN's SET has a length not in DER (the long form where the short one
// serves, a leading zero octet, the indefinite form), or that stands in an RDN that is no SET is
// unreadable as well. An unreadable value is kept as one value text "UNREADABLE" and
// the hex of its encoding, and its display text is "(nicht lesbar)" (catalog), never its octets
// read as some string; an attribute type that cannot be read shows "(nicht lesbar)" as its
// label. A TeletexString whose octets T.61 and Latin-1 read differently keeps its T.61 reading
// (the regulator's T.61 names), shown followed by the catalog's mark of an uncertain reading,
// and is unreadable to the name constraints. The viewer shows at most SHOWN_VALUE_UNITS units of
// a value; a longer one ends in the catalog's mark of a cut value, "… (gekürzt)", while the
// checks read all of it.
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

// The type name of the value text of a value that cannot be read.
constexpr const char* UNREADABLE_VALUE_TYPE = "UNREADABLE";
// The most UTF-16 units of a value the viewer shows (hexOrAnsi2wstring's bound).
constexpr std::size_t SHOWN_VALUE_UNITS = 9999;

class AttributTypeAndValue {
public:
    // The record of a Name's RDN (Name::parse), by the one reading: one value text, or one
    // unreadable value text for a record that does not read as a whole (see above; its type
    // then shows "(nicht lesbar)" when it is the type that cannot be read). `inSet` is false
    // for an RDN that is no SET, whose records are kept unreadable. A node that is no SEQUENCE
    // or has no children throws BaseException("AttributTypeAndValue::parse").
    void parseInName(const ASN1Object& node, bool inSet);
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
    // exception of AttributTypeAndValue::parseInName propagates and the records before it remain.
    int parse(const ASN1Object& node);
    // Index of the first attribute of OID text `type` that has a value text whose part after
    // the first blank equals `value` (wide values compare in their hex form); with an empty
    // `value` the first attribute of the type, with or without values. -1 when none.
    int findType(const std::string& type, const std::string& value) const;
    // The first value of the first commonName with a value, else of the first
    // organizationName with one, split into wide and value; a value the viewer shows with a
    // mark (unreadable, an uncertain reading, cut) as its display text (valueDisplayText), narrow.
    // So hexOrAnsi2wstring(value, wide) is what the viewer shows. Without either, `value` is
    // left as it was and wide is false.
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
// unreadable value, the T.61 reading and the catalog's mark for an uncertain TeletexString.
// Beyond SHOWN_VALUE_UNITS units: that many (one less where a surrogate pair would be parted)
// and the catalog's mark of a cut value.
std::wstring valueDisplayText(const std::string& valueText);

// How an attribute value reads (see above): a string as its characters, a value of the other
// types in DER as its text (compared by its type and content octets), or not at all. The value
// text's value is exactly `characters`, and valueDisplayText shows them.
enum class ValueForm { Characters, Encoding, Unreadable };
ValueForm readAttributeValue(const ASN1Object& value, std::u32string& characters);
// Two Name nodes match by values, the issuer match of the mode that compares values (the trust
// centres whose CA certificates write their names in other string types than the certificates
// they issue): both of the same number of RDNs, every RDN a SET of as many attributes as the
// other's, and the attributes pairwise, in order, of the same type (an OBJECT IDENTIFIER in DER)
// and with values the one reading reads alike: strings of the same characters but for the case
// of ASCII letters (whatever their string types), values of the other types of the same
// identifier and content octets. A value the one reading cannot read (or reads uncertain)
// matches nothing, not even the same octets.
bool sameNameValues(const ASN1Object& name, const ASN1Object& other);
// The node is an OBJECT IDENTIFIER in DER (asn1/StringValue.h isDerObjectIdentifier), its
// length too.
bool isDerObjectIdentifierNode(const ASN1Object& node);
// The node is an RDN: a SET (31) of at least one record, its length in DER.
bool isRelativeName(const ASN1Object& rdn);
// The record is a SEQUENCE (30), its length in DER, of an OBJECT IDENTIFIER in DER and exactly
// one value, in an RDN that is a SET (`inSet`).
bool isReadableAttribute(const ASN1Object& attribute, bool inSet);
// The value text of one attribute value node: its type name, one blank and what
// readAttributeValue read (hex units for the wide type names); for a value it cannot read,
// unreadableValueText; for an uncertain TeletexString, its T.61 reading and the mark below.
std::string attributeValueText(const ASN1Object& value);
// The text an ASN.1 dump shows of a primitive node of the types the one reading knows (the eight
// string types and those of asn1/DerValue.h, in their primitive universal form of one identifier
// octet): what the viewer shows of it as a name value, and for a value it cannot read the hex of
// its content octets, each followed by a blank, then "(nicht lesbar)" (catalog). False for any
// other node, which the dump shows its own way.
bool dumpValueText(const ASN1Object& node, std::wstring& text);
// What the ASN.1 dump and an otherName show of a value node: dumpValueText, and for a value of
// the types beside the strings that the one reading reads (asn1/DerValue.h) the catalog's mark
// of its type after it ("12345 (INTEGER)", "20080101000000Z (UTCTime)", "(NULL)"), so that values
// of two types that read alike do not show alike. A string, and a value that cannot be read,
// show as dumpValueText has them. False for the nodes dumpValueText leaves alone.
bool typedValueText(const ASN1Object& node, std::wstring& text);
// "UNREADABLE" and the hex of the node's encoding.
std::string unreadableValueText(const ASN1Object& node);
// The value text of a TeletexString T.61 and Latin-1 read differently: "T61STRING", its T.61
// reading's units and this mark at the end (where a reading of the hex units stops). It shows
// with the catalog's mark; no check compares it.
constexpr char UNCERTAIN_READING_MARK = '?';
bool isUncertainValueText(const std::string& valueText);
// The whole reading of a value text, without the mark of an uncertain reading or of a cut value:
// the T.61 reading of an uncertain value, for the one check that takes T.61 as its writer meant
// it, the regulator's organisation name; "(nicht lesbar)" for an unreadable value.
std::wstring valueReadingText(const std::string& valueText);
// The value text is that of a value that cannot be read.
bool isUnreadableValueText(const std::string& valueText);
// The type name of the node's identifier octets ("PRINTABLE_STRING", "SEQUENCE_OF", ...).
void typeNameOf(const ASN1Object& node, std::string& out);
// n blanks; empty for n of 0 or less.
std::string indentText(int n);
