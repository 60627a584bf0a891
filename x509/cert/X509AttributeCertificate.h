// A parsed attribute certificate: SEQUENCE { body, AlgorithmIdentifier, BIT STRING }. It keeps
// the decoded body, the outer signature algorithm, the signature's value text, a copy of the
// whole tree with references to its body and signature elements, and a copy of the holder's
// inner element.
//
//     X509AttributeCertificate acert;
//     if (!acert.parse(UniString(path)))      // a file the user picked: outside input
//         ...                                 // false, with the reason in the trace
//     acert.getInfo().getAttributes() ...
//     acert.isQualified();
//     store.addAttrCert(acert);               // the store keeps its own copy
//
// Nothing is thrown to the caller; a failure is a false result with `parsed` false and null
// body and signature references. Copies are deep, their references point into their own tree,
// and they share only the (unchanging) attribute objects of the body.
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"
#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/AttributeCertificateInfo.h"

#include <string>

class X509AttributeCertificate {
public:
    X509AttributeCertificate() = default;
    X509AttributeCertificate(const X509AttributeCertificate& other);
    X509AttributeCertificate& operator=(const X509AttributeCertificate& other);
    ~X509AttributeCertificate() = default;

    // Reads the whole file (the name's narrow form) and parses its bytes. "Lesen (%s) nicht
    // möglich." when it cannot be read, "Parsen nicht möglich." when the bytes do not parse.
    bool parse(const UniString& fileName);
    // Builds the tree of the DER bytes ("Übergebener ByteVec ist nicht ASN1." when they are no
    // ASN.1, also when an element runs past their end) and parses it ("Parsen nicht möglich"
    // on failure).
    bool parse(ByteVec der);
    // Parses a tree (trace scope "X509AttributeCertificate::parse"): resets the object, keeps a
    // copy of the tree (also a rejected one), checks the outer structure, then reads the body,
    // the signature algorithm and the signature text. On success the body and signature
    // references are set and `parsed` becomes true; every exit traces "return true|false".
    bool parse(ASN1Object tree);

    AttributeCertificateInfo& getInfo() { return info; }
    const AttributeCertificateInfo& getInfo() const { return info; }
    const AlgorithmIdentifier& getSignatureAlgorithm() const { return signatureAlgorithm; }
    const std::string& getSignature() const { return signature; }
    // The body element and the signature BIT STRING of the own tree; null unless parsed.
    const ASN1Object* getInfoASN1() const { return infoNode; }
    const ASN1Object* getSignatureASN1() const { return signatureNode; }
    // The holder's inner element; the flag tells whether it is an issuer-and-serial record
    // (otherwise general names).
    const ASN1Object& getHolderASN1(bool& isIssuerAndSerial) const;
    // The whole tree given to the last parse.
    const ASN1Object& getASN1Object() const { return encoded; }

    // SHA-1 fingerprints of the whole DER encoding and of the body's, "AB CD ..." (59
    // characters each). Both empty unless parsed.
    void getFingerprints(UniString& whole, UniString& body) const;
    // The DateOfCertGen text when asked for and present, else the validity start.
    void getCertSignTime(std::string& out, bool useDateOfCertGen) const;
    // Every attribute certificate counts as German.
    bool isGerman() const;
    // SigG-conform policies, or a QC statement (with QcCompliance when signed after 2003).
    bool isQualified() const;

    // Empties the body, the signature algorithm and text, and clears `parsed`. The tree and its
    // references stay until the next parse.
    void reset();

    // Set by a successful parse only.
    bool parsed = false;

private:
    bool parseTree(TraceContext* ctx);
    // The body and signature references into `encoded`, as children 0 and 2 of a parsed
    // three-element tree, for a parsed object; null otherwise.
    void pointIntoOwnTree();

    AttributeCertificateInfo info;
    AlgorithmIdentifier signatureAlgorithm;
    std::string signature;
    ASN1Object encoded;
    const ASN1Object* infoNode = nullptr;
    const ASN1Object* signatureNode = nullptr;
    ASN1Object holderNode;
};
