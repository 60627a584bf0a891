// The otherName form of a general name: a type-id with its catalog name and the shown value.
//
// Two types are read in their own form, each in the one shape its readers take:
//   - the German signature-card profiles' name, type "0 2 262 1 10 3 0": e = [0] { OID, x = [0]
//     { y = SEQUENCE { z = SET { a = SEQUENCE { OID, T61String } } } } }, every identifier the
//     one octet DER gives it (A0, A0, 30, 31, 30, 06, 14), both OBJECT IDENTIFIERs in DER,
//     nothing after x, nothing beside y, z or a's two elements (germanNameProblem): a Name of
//     one attribute, whose emailAddress the name constraints bind and the mail line shows;
//   - SmtpUTF8Mailbox (RFC 9598), type "1 3 6 1 5 5 7 8 9": the one element of [0] a UTF8String
//     (0C) that reads as characters (asn1/StringValue.h), a mailbox "local@domain", neither part
//     empty (isSmtpUtf8Mailbox), which the name constraints bind as a mail name.
// An otherName of one of these types in any other shape is of unknown form to the general-names
// reading (GeneralName::formUnknown): it may be a name of any reading.
//
// A malformed otherName throws OtherNameError, which is deliberately no BaseException: the
// general-names readers that turn a BaseException into a false result (GeneralNames::tryInit,
// IssuerAndSerial::parse) let it pass, and the certificate, extension and attribute-certificate
// parsers catch it by name at their entry points.
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "x509/cert/Name.h"

#include <exception>
#include <iosfwd>
#include <string>

constexpr const char* GERMAN_NAME_TYPE = "0 2 262 1 10 3 0";
constexpr const char* SMTP_UTF8_MAILBOX_TYPE = "1 3 6 1 5 5 7 8 9";

class OtherNameError : public std::exception {
public:
    explicit OtherNameError(const char* message) : message(message) {}
    const char* what() const noexcept override { return message; }

private:
    const char* message;  // one of the constant texts of OtherName::set
};

// Why the node is not an otherName of the German profile's type in the shape above (the text
// its view throws, "!!! OID nicht unterstützt" for another type or a type-id not in DER); null
// when it is.
const char* germanNameProblem(const ASN1Object& otherName);
// The node is the one element of an SmtpUTF8Mailbox's [0] in the shape above.
bool isSmtpUtf8Mailbox(const ASN1Object& value);

class OtherName {
public:
    // What the type-id names, read in the shape its readers take; OTHER for any other type, and
    // for one of the two types in another shape (then of unknown form).
    enum Kind { OTHER, GERMAN_NAME, SMTP_UTF8_MAILBOX };

    // Fills the record from an otherName node: constructed, at least two children, child 0 an
    // OBJECT IDENTIFIER, child 1 the explicit [0] wrapper of the value. Throws OtherNameError
    // with "!!! SEQ erwartet für OtherName", "!!! SEQ falsche Anzahl Elemente für OtherName" or
    // "!!! OID erwartet für OtherName"; then the record is unchanged. An empty wrapper gives an
    // empty value. The value is shown as the ASN.1 dump shows it (typedValueText, x509/cert/Name.h):
    // by the one reading of a value, a string as its characters, one whose octets its type does
    // not allow as those octets and "(nicht lesbar)", a value of the other universal types with
    // its type ("12345 (INTEGER)"); a value of any other type as its content octets in hex, each
    // followed by a blank; the German profile's name as its attribute's label, ": " and the
    // attribute's value as the viewer shows it ("E-Mail: anna@example.org"). `kind` is set as
    // above, `valueNode` is a copy of the wrapper's first element.
    void set(const ASN1Object& node);
    // Diagnostic form: the identifier (printObjectIdentifier), ":", the value.
    void print(std::ostream& os) const;

    ObjectIdentifier type;
    std::wstring value;
    Kind kind = OTHER;
    // The first element of the explicit [0] (an empty node without one): the German profile's
    // Name, the mailbox's UTF8String.
    ASN1Object valueNode;
    // The one attribute of the German profile's name (AttributTypeAndValue::parseInName); empty
    // for the other kinds.
    AttributTypeAndValue attribute;
};
