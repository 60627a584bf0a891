// The otherName form of a general name: a type-id with its catalog name and the shown value.
//
// A malformed otherName throws OtherNameError, which is deliberately no BaseException: the
// general-name readers that turn a BaseException into a false result (GeneralNames::tryInit,
// IssuerAndSerial::parse) let it pass, and the certificate, extension and attribute-certificate
// parsers catch it by name at their entry points.
#pragma once

#include "asn1/ObjectIdentifier.h"

#include <exception>
#include <iosfwd>
#include <string>

class ASN1Object;

class OtherNameError : public std::exception {
public:
    explicit OtherNameError(const char* message) : message(message) {}
    const char* what() const noexcept override { return message; }

private:
    const char* message;  // one of the constant texts of OtherName::set
};

class OtherName {
public:
    // Fills the record from an otherName node: constructed, at least two children, child 0 an
    // OBJECT IDENTIFIER, child 1 the explicit [0] wrapper of the value. Throws OtherNameError
    // with "!!! SEQ erwartet für OtherName", "!!! SEQ falsche Anzahl Elemente für OtherName" or
    // "!!! OID erwartet für OtherName"; then the record is unchanged. An empty wrapper gives an
    // empty value. The value is shown as the ASN.1 dump shows it (typedValueText, x509/cert/Name.h):
    // by the one reading of a value, a string as its characters, one whose octets its type does
    // not allow as those octets and "(nicht lesbar)", a value of the other universal types with
    // its type ("12345 (INTEGER)"); a value of any other type as its content octets in hex, each
    // followed by a blank.
    void set(const ASN1Object& node);
    // Diagnostic form: the identifier (printObjectIdentifier), ":", the value.
    void print(std::ostream& os) const;

    ObjectIdentifier type;
    std::wstring value;
};
