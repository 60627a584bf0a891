// Distinguished names in the form in which RFC 5280 (section 7.1) compares them, for the name
// constraints: every attribute value of a string type prepared by the rules of RFC 4518, so
// that the case of letters, insignificant spaces and the string type a CA chose do not count.
//
//     std::vector<std::string> name, base;
//     if (!prepareName(cert.tbs.subject.node, name) || !prepareName(subtree.node, base))
//         ...                                    // a name that cannot be read
//     if (nameInSubtree(name, base)) ...
//
// A string value (PrintableString, IA5String, VisibleString, NumericString, TeletexString,
// UTF8String, BMPString, UniversalString) is read as its characters (TeletexString octets as
// ISO 8859-1, as other readers of certificates take them), then mapped: the spaces of Unicode
// and the control characters tab to carriage return and NEL become one space, the other control
// and format characters are dropped, letters are case folded (Unicode full case folding), and
// spaces at both ends go while every inner run of spaces becomes one. Unicode normalisation
// (NFKC) is not applied: a character written precomposed and decomposed stays two strings. A
// value of any other type is compared by its encoding.
#pragma once

#include <string>
#include <vector>

class ASN1Object;

// The prepared relative distinguished names of a Name node, first RDN first: the node's
// children, each a SET of AttributeTypeAndValue. An RDN's text holds its attributes' types and
// prepared values in a sorted order, so two RDNs match (the same attributes, in any order)
// exactly when their texts are equal. False when the name cannot be read: a node that is not
// constructed, an RDN that is no SET or is empty, an attribute that is no SEQUENCE of an
// OBJECT IDENTIFIER and one value, or a string value that does not decode (malformed UTF-8, a
// BMPString of an odd number of octets, a lone surrogate, a character beyond U+10FFFF); `out`
// is then incomplete.
bool prepareName(const ASN1Object& name, std::vector<std::string>& out);

// The prepared value of one string value as UTF-8; false for a value that is no string of the
// types above or does not decode.
bool prepareString(const ASN1Object& value, std::string& out);

// The name lies in the subtree of `base`: its RDNs begin with those of `base`.
bool nameInSubtree(const std::vector<std::string>& name, const std::vector<std::string>& base);
