// Pieces of certificate parsing that names, keys, extensions and attribute certificates share:
// the parse error, reading an OBJECT IDENTIFIER with its catalog name, reading an algorithm
// identifier and a distinguished name, and the value text of a node.
//
//     ObjectIdentifier policy;
//     CertParser::parseObjectIdentifier(*node[0], policy);   // throws CertParseError
//     ... policy.oid == "1 3 36 8 1 1" ... policy.name ...
//
// CertParser keeps no state; the single-element readers are static, so extension classes and
// views call them without a parser object.
//
// The certificate reader (parse and the readers below it) fills an X509Certificate from the
// tree of one certificate. Element shapes are tested by type name in the universal class
// (isUniversal; the ASN.1 layer takes a type name from the tag number alone, so that a [2]
// element would be an "INTEGER"), tagged fields by their one identifier octet. Every bad shape throws
// CertParseError; exceptions of the layers below pass through. Callers outside this file use
// X509Certificate::parse and X509Certificate::init, which catch everything.
#pragma once

#include "asn1/BaseException.h"
#include "asn1/ObjectIdentifier.h"

#include <iosfwd>
#include <string>
#include <vector>

class ASN1Object;
class ByteBuffer;
class AlgorithmIdentifier;
class Name;
class RSAPublicKey;
class SubjectPublicKeyInfo;
class TBSCertificate;
class Validity;
class X509Certificate;

// The parse error of certificates, names, keys and extensions: a BaseException whose text is
// "CertParseError", so a handler of BaseException catches it as well.
class CertParseError : public BaseException {
public:
    CertParseError() : BaseException("CertParseError") {}
};

// The node's identifier is 30: a universal SEQUENCE in constructed form (not the primitive 10,
// nor another class).
bool isConstructedSequence(const ASN1Object& node);
// The node is of the universal type the type-name text names ("INTEGER", "SEQUENCE_OF"): its
// identifier is one octet (X.690 writes every tag below 31 so), of the universal class, of the
// type's tag number (ASN1Object::isOfType, which takes the tag number alone) and of the form
// X.690 gives the type: BOOLEAN, INTEGER, ENUMERATED, NULL and OBJECT IDENTIFIER primitive,
// SEQUENCE and SET constructed; the string and time types may be either (BER). A context-specific
// [2] is no INTEGER, a constructed 22 neither, an APPLICATION 16 or a primitive 10 no SEQUENCE:
// every reader of a certificate asks for a type by this test, never by the type name alone.
bool isUniversal(const ASN1Object& node, const char* typeName);
// The node's identifier is the one octet `identifier`: class, form and tag number as DER writes
// a tag below 31 (0x80 a primitive [0], 0xA1 a constructed [1], 0x30 a SEQUENCE). Every tagged
// field of a certificate and its extensions is asked for by this test, never by its tag number
// alone, so that the same number in another class or form is no such field.
bool hasIdentifier(const ASN1Object& node, unsigned char identifier);

class CertParser {
public:
    // The node must be an OBJECT IDENTIFIER: `out` gets its text and the catalog's display
    // name (the text itself where the catalog has none). Otherwise "no OBJECT_IDENTIFIER_DESCR"
    // goes to the error chain, `out` is left as it was and CertParseError is thrown.
    static void parseObjectIdentifier(const ASN1Object& node, ObjectIdentifier& out);
    // AlgorithmIdentifier::init in this operation's scope; its false throws CertParseError.
    // Returns true.
    static bool parseAlgorithmIdentifier(const ASN1Object& node, AlgorithmIdentifier& out);
    // Name::parse of the node into `out`; its exceptions pass through. A node that is not a
    // constructed SEQUENCE (isConstructedSequence) throws CertParseError, `out` unchanged.
    static void parseName(const ASN1Object& node, Name& out);

    // --- the certificate reader ---

    // SEQUENCE { body, signatureAlgorithm, BIT STRING } into `cert`, or SEQUENCE { OBJECT
    // IDENTIFIER, certificate } read like the inner certificate. A certificate holding an
    // element that the ASN.1 reader could not read to its end (its length runs past the input)
    // is refused, so `encoded` is always the octets read. `cert.parsed` is set once the
    // body, the signature, the three node copies and both encodings are in place. With
    // addToStore the finished certificate then goes to the registration hook (for the wrapped
    // form: once for the inner and once for the outer call).
    static void parse(const ASN1Object& certificate, X509Certificate& cert, bool addToStore);
    // parse of a tree that was read from `input` at offset 0 and not changed since: the same
    // certificate, with the encodings taken from the input where they are its octets. The tree
    // is the caller's scratch: the serial-number, issuer and subject elements are moved out of
    // it into the certificate instead of being copied.
    static void parse(ASN1Object& tree, const ByteBuffer& input, X509Certificate& cert, bool addToStore);
    // Version 3 bodies (7 or 8 elements) and version 1 bodies (6 elements); any other version
    // fails at the serial number.
    static void parseTBSCertificate(const ASN1Object& body, TBSCertificate& tbs, X509Certificate& cert);
    // The universal INTEGERs of a [0] version field (identifier A0), or {0} when `first` is a
    // universal INTEGER (the serial number of a version 1 body); anything else throws.
    static void parseVersion(const ASN1Object& first, std::vector<int>& versionNumbers);
    // An INTEGER's serialNumberText ("50010" for 00 C3 5A, "-1" for FF); a node that is no
    // primitive universal INTEGER (isUniversal: a context-specific [2] is none, nor a constructed
    // 22 of either length form) throws CertParseError, and the certificate does not parse. A
    // universal INTEGER not in DER is read, its text "(nicht lesbar)".
    static void parseSerialNumber(const ASN1Object& node, std::string& decimal);
    // An INTEGER's content octets as hex pairs separated by one blank ("00 C3 5A"); throws as
    // parseSerialNumber.
    static void parseSerialNumberHex(const ASN1Object& node, std::string& hex);
    // Validity::parse; false throws (its message is in the error chain).
    static void parseValidity(const ASN1Object& node, Validity& out);
    // SEQUENCE { AlgorithmIdentifier, key }: an RSA key under "1 2 840 113549 1 1 1",
    // "1 3 14 3 2 11" or "2 5 8 1 1", or a named-curve key under "1 2 840 10045 2 1".
    static void parseSubjectPublicKeyInfo(const ASN1Object& node, SubjectPublicKeyInfo& out);
    // SEQUENCE { modulus INTEGER, publicExponent INTEGER } into `out` (RSAPublicKey::Variant).
    // For variant 0 the key-size text comes from the first parameter text when that is longer
    // than 8 characters ("INTEGER 1024" gives "1024"), else from the modulus octets. Other
    // children than two INTEGERs leave "RSAPublicKey has wrong asn1 syntax." in the error
    // chain.
    static void parseRSAPublicKey(const ASN1Object& key, const AlgorithmIdentifier& algorithm, int variant,
                                  RSAPublicKey& out);
    // The [3] extensions field (identifier A3), one constructed SEQUENCE inside, read by
    // Extensions::parse.
    static void parseExtensions(const ASN1Object& field, TBSCertificate& tbs);

    // Registration of certificates parsed with addToStore: by default the certificate store's
    // registration (X509Manager::registerParsedCertificate); tests may install another one.
    // The hook runs only after a complete parse and must not throw.
    using StoreRegistration = void (*)(X509Certificate& cert);
    // Installs `hook` (null: none) and returns the one installed before.
    static StoreRegistration setStoreRegistration(StoreRegistration hook);

private:
    // With takeElements the tree belongs to the caller's scratch (not const there) and the
    // three elements are moved out of it.
    static void parseCertificate(const ASN1Object& certificate, const ByteBuffer* input, X509Certificate& cert,
                                 bool addToStore, bool takeElements);
};

// The leading decimal digits of a text as a number, saturated at INT_MAX; 0 without digits.
int leadingNumber(const std::string& text);

// True when the node and every element below it were read completely. The ASN.1 reader keeps
// an element whose length runs past the end of the input as an element without content and
// still calls its parent complete; the certificate and attribute-certificate readers refuse
// such a tree.
bool completelyParsed(const ASN1Object& node);

// The value text of a node: its decoded value, with the type name and one blank in front when
// withType is set ("PRINTABLE_STRING abc"). A value that does not decode gives an empty value.
void asn1ValueText(const ASN1Object& node, bool withType, std::string& out);

// The text of a serial number, as the ASN.1 dump reads an INTEGER (the one reading of a value,
// x509/cert/Name.h): its signed decimal number when it is an INTEGER (identifier 02) in DER
// ("-1" for 02 01 FF, "255" for 02 02 00 FF), else the catalog's "(nicht lesbar)" (a leading
// 00 or FF octet DER leaves out, no content octets, another identifier, a length not in DER).
// Only the text: the serial number's octets, which issuers and revocation lists are matched by,
// are kept as they are.
std::string serialNumberText(const ASN1Object& node);
// The serial number has a text of its own: serialNumberText gives its number, not "(nicht lesbar)".
bool isReadableSerialNumber(const ASN1Object& node);

// Diagnostic form of an identifier: "Code: ", the OID text, " / Descr:", the display name.
void printObjectIdentifier(std::ostream& os, const ObjectIdentifier& oid);
