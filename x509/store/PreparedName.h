// Distinguished names in the form in which RFC 5280 (section 7.1) compares them, for the name
// constraints: every attribute value of a string type prepared by the rules of RFC 4518, so
// that the case of letters, insignificant spaces and the string type a CA chose do not count.
//
//     std::vector<std::string> name, base;
//     if (!prepareName(cert.tbs.subject.node, name) || !prepareName(subtree.node, base))
//         ...                                    // a name that cannot be read
//     if (nameInSubtree(name, base)) ...
//
// Every value is read as the viewer reads it (readAttributeValue, x509/cert/Name.h): a string
// value (PrintableString, IA5String, VisibleString, NumericString, TeletexString, UTF8String,
// BMPString, UniversalString) as its characters, each type by its own repertoire and a
// TeletexString only where T.61 and ISO 8859-1 read it alike, and prepared by RFC 4518: steps 2 to
// 5 (map, case folding included; NFKC; prohibit; bidi) by ICU's string preparation with its
// profile for the case-ignore rules (USPREP_RFC4518_LDAP_CI), step 6 here: spaces at both ends
// go and every inner run of spaces becomes one (a space followed by a combining mark is none:
// NFKC writes U+00B4 as U+0020 U+0301). So "A\u0308rzte" and "\u00C4RZTE" prepare
// alike, and so do fullwidth and plain letters. A string ICU refuses (a code point unassigned in
// its Unicode version or prohibited, U+FFFD too) cannot be read. A value of the other universal types
// a name may hold (INTEGER, OBJECT IDENTIFIER, BIT STRING, the times, ...) is read only in DER, where
// its text and its octets stand for each other, and compared by its identifier and content octets.
// What the viewer cannot read cannot be read here either (a value whose identifiers or lengths DER
// does not allow, a value wrapped in a SEQUENCE or SET, a type not in DER, a NUL): the viewer shows it
// as "(nicht lesbar)", and it must not compare as what its octets may stand for.
#pragma once

#include "x509/cert/Name.h"

#include <string>
#include <vector>

class ASN1Object;

// What the check read of one attribute value: its form and, for a string, its characters.
struct ReadValue {
    ValueForm form = ValueForm::Unreadable;
    std::u32string characters;
};

// The prepared relative distinguished names of a Name node, first RDN first: the node's
// children, each a SET of AttributeTypeAndValue. An RDN's text holds its attributes' types and
// prepared values in a sorted order, so two RDNs match (the same attributes, in any order)
// exactly when their texts are equal. False when the name cannot be read: a node that is not
// constructed, an RDN that is no SET or is empty, an attribute that is no SEQUENCE of an
// OBJECT IDENTIFIER and one value, a value, attribute or RDN whose identifiers or lengths DER
// does not allow, or a string value that does not decode (malformed UTF-8, a BMPString of an
// odd number of octets, a lone surrogate, a character beyond U+10FFFF) or that ICU refuses to
// prepare; `out` is then incomplete. With `read`, it holds what was read of every attribute
// value, in encoding order (the viewer's order), unreadable ones included.
bool prepareName(const ASN1Object& name, std::vector<std::string>& out, std::vector<ReadValue>* read = nullptr);

// The prepared value of one string value as UTF-8; false for a value that is no string of the
// types above (in its primitive one-octet identifier), does not decode or that ICU refuses.
bool prepareString(const ASN1Object& value, std::string& out);
// Steps 2 to 6 of RFC 4518 on characters read; false where ICU refuses them.
bool prepareCharacters(const std::u32string& characters, std::string& out);

// The name lies in the subtree of `base`: its RDNs begin with those of `base`.
bool nameInSubtree(const std::vector<std::string>& name, const std::vector<std::string>& base);

// The domain of a mail address in the form in which the name constraints compare it with an
// rfc822Name base (RFC 9598: the domain part of an SmtpUTF8Mailbox in A-labels): its characters
// through ICU's IDNA (UTS #46, nontransitional, with the bidi and CONTEXTJ checks), so that
// U-labels become A-labels and ASCII letters lower case. False for a domain IDNA refuses (an
// empty label, a hyphen where a label may not have one, an A-label that does not decode, a code
// point it disallows); `out` is then empty.
bool mailDomainInALabels(const std::u32string& domain, std::string& out);
