// The otherName form of a general name: a type-id with its catalog name and the decoded value.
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
    // empty value; a string value is decoded to display text.
    void set(const ASN1Object& node);
    // Diagnostic form: the identifier (printObjectIdentifier), ":", the value.
    void print(std::ostream& os) const;

    ObjectIdentifier type;
    std::wstring value;
};
