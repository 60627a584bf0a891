/*
 * Reads the three optional parts of an authority key identifier: key id, issuer names and serial
 * number. init checks the frame and calls setExtnValue, which takes the parts in tag order through
 * a Fields reader and records each in a value and a flag. Readers of the object should test the
 * flag before using the value, because an absent part leaves the value untouched.
 */
#include "x509/extensions/AuthorityKeyIdentifier.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"

#include <exception>

bool AuthorityKeyIdentifier::init(const ASN1Object& entry)
{
    if (!extInit(entry, "AuhtorityKeyIdentifier", "2 5 29 35"))
        return false;
    return setExtnValue(extnValue);
}

bool AuthorityKeyIdentifier::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("AuthorityKeyIdentifier::setExtnValue");
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "set authorityKeyIdentifier: %s"))
        throw BaseException("Content Octets sind nicht ASN1");
    // Cleared before reading, so parts found by an earlier call do not count as present in this
    // value.
    hasKeyIdentifier = hasAuthorityCertIssuer = hasAuthorityCertSerialNumber = false;

    // SEQUENCE { keyIdentifier [0] IMPLICIT OCTET STRING OPTIONAL, authorityCertIssuer [1]
    // IMPLICIT GeneralNames OPTIONAL, authorityCertSerialNumber [2] IMPLICIT INTEGER OPTIONAL }:
    // any other element, or one of these out of order, cannot be read.
    Fields fields(node);
    if (const ASN1Object* key = fields.optional(asn1tag::context(0))) {
        if (!decodedText(*key, keyIdentifier))
            throw BaseException("decode err");
        ctxPrintf(ctx, "KeyID=%s", keyIdentifier.c_str());
        hasKeyIdentifier = true;
    }
    if (const ASN1Object* issuerNames = fields.optional(asn1tag::contextConstructed(1))) {
        // Read into a local first: if a name fails, `authorityCertIssuer` keeps its previous
        // content and its flag stays false.
        GeneralNames issuer;
        try {
            issuer.init(*issuerNames);
        } catch (const std::exception& e) {
            // OtherNameError included: the container drops the extension either way.
            ctxPrintf(ctx, "Exception in certIssuer: %s", e.what());
            // The bare rethrow keeps the exception's original type, which a new BaseException
            // would lose.
            throw;
        }
        authorityCertIssuer = issuer;
        hasAuthorityCertIssuer = true;
    }
    if (const ASN1Object* serial = fields.optional(asn1tag::context(2))) {
        // The implicit tag [2] replaces the INTEGER tag, so the type to decode as is named
        // explicitly. The same octets are decoded twice, as a number and as hex text.
        decodeContentAs(INTEGER_DESCR, *serial, authorityCertSerialNumber);
        std::string hex;
        decodeContentAs(OCTET_STRING_DESCR, *serial, hex);
        // Removes one trailing blank, so "0A " becomes "0A". The empty test comes first because
        // back() needs at least one character.
        if (!hex.empty() && hex.back() == ' ')
            hex.pop_back();
        authorityCertSerialNumberHex = hex;
        ctxPrintf(ctx, "CertSerialNumber=%s", authorityCertSerialNumber.c_str());
        hasAuthorityCertSerialNumber = true;
    }
    // Catches unknown and misplaced elements. For [2] followed by [0], the key and issuer reads
    // find nothing, the serial is taken, and the leftover [0] ends up here.
    if (!fields.atEnd()) {
        ctxPrintf(ctx, "element of no field");
        throw BaseException("");
    }
    ctxPrintf(ctx, "authorityKeyIdentifier FINISH*********************************");
    available = true;
    return true;
}
