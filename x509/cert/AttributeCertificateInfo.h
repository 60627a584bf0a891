// The body of an attribute certificate: version, holder ([0] issuer and serial of the holder's
// certificate, or [1] general names), issuer, signature algorithm, serial number, validity,
// the attributes decoded into their classes, the issuer unique id and the extensions.
//
//     AttributeCertificateInfo info;
//     ASN1Object holder;
//     if (!info.parse(ctx, *acert[0], holder))   // its one failure line is in ctx's trace
//         ...
//     for (RP<Attribute>* attribute : info.getAttributes())
//         (*attribute)->getDisplayText(text);
//
// The body is outside input: parse never throws and never stops the program. Copies share the
// attribute objects (they are reference counted and not changed after the parse); everything
// else is copied deeply.
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/GeneralName.h"
#include "x509/cert/IssuerAndSerial.h"
#include "x509/cert/Validity.h"
#include "x509/extensions/Attribute.h"
#include "x509/extensions/Extensions.h"

#include <string>

class AttributeCertificateInfo {
public:
    AttributeCertificateInfo();
    AttributeCertificateInfo(const AttributeCertificateInfo& other) = default;
    // Copies every member; the attribute list afterwards refers to the source's objects.
    AttributeCertificateInfo& operator=(const AttributeCertificateInfo& other);
    ~AttributeCertificateInfo() = default;

    // Fills the body from its element, writing into the caller's scope. The holder's inner
    // element is copied into holderOut. Every failure, an exception of any reader included,
    // gives false with one trace line; what was read before it stays. Attributes of an unknown
    // type are passed over; a known one whose values do not expand fails the parse.
    bool parse(TraceContext* caller, const ASN1Object& body, ASN1Object& holderOut);
    // Back to the empty body: version -1, every list, text and record emptied, the extension
    // container without objects and without unrecognised entries.
    void reset();

    int getVersion() const { return version; }
    bool isHolderIssuerAndSerial() const { return holderIsIssuerAndSerial; }
    const IssuerAndSerial& getHolderIssuerAndSerial() const { return holderIssuerAndSerial; }
    const GeneralNames& getHolderGeneralNames() const { return holderNames; }
    const GeneralNames& getIssuer() const { return issuer; }
    const AlgorithmIdentifier& getSignatureAlgorithm() const { return signatureAlgorithm; }
    const Validity& getValidity() const { return validity; }
    const ObjList<RP<Attribute>>& getAttributes() const { return attributes; }
    std::string getSerialNumber() const { return serialNumber; }
    // Assigns the extension container to the caller's.
    void getExtensions(Extensions& out) const { out = extensions; }

    Extensions extensions;
    // 1 without a version element, else the INTEGER plus 1; -1 when not parsed.
    int version = -1;
    bool holderIsIssuerAndSerial = false;
    GeneralNames holderNames;                 // the [1] holder
    IssuerAndSerial holderIssuerAndSerial;    // the [0] holder
    GeneralNames issuer;
    AlgorithmIdentifier signatureAlgorithm;
    std::string serialNumber;                 // serialNumberText: signed decimal, or "(nicht lesbar)"
    Validity validity;
    ObjList<RP<Attribute>> attributes;
    bool issuerUniqueIdPresent = false;
    std::string issuerUniqueId;               // one '0' or '1' per bit
};
