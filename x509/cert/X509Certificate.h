// A parsed X.509 certificate: its body, outer signature algorithm and value, the DER encodings
// of the whole certificate and of its body, and parsed copies of the serial-number, issuer and
// subject elements for comparisons by encoding. A plain record, copied deeply.
//
//     X509Certificate cert;
//     if (!cert.parse(der, false))          // card data is outside input: never throws
//         ...                               // cert.parsed is false
//     cert.getSubjectLabel("2 5 4 3");      // the commonName, else pseudonym, surname, ...
//     cert.getSerialNumber(true, false);    // "00 C3 5A"
//     cert.tbs.extensions.keyUsage ...
//
// Only a parsed certificate (`parsed` set) is meant to be read; an empty or failed one gives
// empty texts and nodes.
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/RegulatorFingerprintList.h"
#include "foundation/core/UniString.h"
#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/TBSCertificate.h"

#include <string>
#include <vector>

class ManagerCertEntry;
class X509Manager;
template <class T>
class ObjList;
template <class T>
class RP;

class X509Certificate {
public:
    X509Certificate();

    // Empties the certificate for a new parse: every field read from an encoding, the caches,
    // `parsed` and `qualifiedState`. Only `secondDigestOid` is kept.
    void reset();

    // Parsing, through CertParser::parse. Both reset the certificate and fill it from one
    // Certificate, or from SEQUENCE { OBJECT IDENTIFIER, Certificate }; they never throw.
    // False on any failure, with `parsed` false and the fields read before the failure kept.
    // With addToStore the parsed certificate is handed to the certificate store.
    //
    // Empty `der` gives false and leaves the certificate untouched.
    bool parse(const ByteBuffer& der, bool addToStore);
    // A tree whose parse failed gives false and leaves the certificate untouched.
    bool init(const ASN1Object& certificate, bool addToStore);

    // The decimal serial text; with hexForm the hex text, without its blanks when
    // withoutBlanks is also set ("00C35A").
    std::string getSerialNumber(bool hexForm, bool withoutBlanks) const;
    // The first label of the subject among attributeType, commonName, pseudonym, surname,
    // organizationalUnitName, organizationName.
    std::string getSubjectLabel(std::string attributeType) const;
    // The first label of the issuer among attributeType, organizationName,
    // organizationalUnitName, commonName, surname.
    std::wstring getIssuerLabel(std::string attributeType) const;
    std::string getIssuerLabelA(std::string attributeType) const;
    // From the alternative names when they were read (the general names): their first mail
    // name in their order, an rfc822Name ("(nicht lesbar)" for one that cannot be read), an
    // SmtpUTF8Mailbox or the emailAddress of a German profile's name; "" without one. Else
    // from the subject. Of an attribute: the display text of the value (valueDisplayText: its
    // characters, or "(nicht lesbar)"), as UTF-8; without an emailAddress in the subject,
    // "(nicht lesbar)" when an attribute's type cannot be read (it may be the address), else "".
    // The name constraints bind these addresses.
    std::string getEmailAddress() const;
    // The DateOfCertGen text when asked for and present, else notBefore.
    std::string getCertSignTime(bool useDateOfCertGen) const;
    // The digest algorithm OID text of the body's signature algorithm ("2 16 840 1 101 3 4 2 1"
    // for sha256WithRSAEncryption); cached. Empty for an algorithm without a known digest.
    std::string getDigestOid();
    std::string getSecondDigestOid() const { return secondDigestOid; }

    ASN1Object& getSerialNumberASN1() { return serialNumberNode; }
    ASN1Object& getIssuerASN1() { return issuerNode; }
    ASN1Object& getSubjectASN1() { return subjectNode; }

    // asIssuerSerial false: out := SEQUENCE { issuer Name, serialNumber } (IssuerAndSerialNumber);
    // true: out := SEQUENCE { SEQUENCE { [4] { issuer Name } }, serialNumber } (IssuerSerial of
    // attribute certificates). Always true.
    bool getIssuerAndSerial(ASN1Object& out, bool asIssuerSerial) const;
    // Equal DER encodings.
    bool isSameCertificate(const X509Certificate& other) const;
    void setQualifiedState(bool value) { qualifiedState = value; }

    // --- classification; none of these changes the certificate ---

    // Qualified in the sense of the German signature law: `qualifiedState` is set, or the
    // policies are SigG-conform, or a QCStatement is present (signed after 2003-12-31 23:59:59
    // UTC: one with QcCompliance), or the Spanish rule holds (subject C exactly "ES" and a
    // description starting with "qualified certificate" in any letter case). The sign time is
    // DateOfCertGen when present, else notBefore; an unreadable one counts as now.
    bool isQualified() const;
    // The issuer has a countryName whose value is exactly "DE"; the subject is not looked at.
    bool isGerman() const;
    // The SHA-1 fingerprints of `encoded` and of `tbsEncoded` as upper-case hex pairs separated
    // by single blanks (59 characters each).
    void getFingerprints(UniString& certificateFingerprint, UniString& bodyFingerprint) const;
    // Whether a root is one of the regulator's, by its two fingerprint texts: the certificate
    // fingerprint against entries 1-18 of RegulatorFingerprintList, the body fingerprint
    // against entries 19-35, then the test fingerprints below. Lower-cases both texts in place
    // (the caller sees them lower-cased); the case of the texts does not matter.
    static bool isRegTPFingerprint(UniString& certificateFingerprint, UniString& bodyFingerprint);
    // The subject's organisation is the regulator's ("Regulierungsbehörde für Telekommunikation
    // und Post", its "oe" spelling, or "RegTP"), compared as UTF-8 texts with ASCII letters
    // lower-cased.
    bool isRegTPOrganisation() const;
    // Some value of any issuer attribute contains "tc trustcenter" (ASCII letters in any case).
    bool isTCCertificate() const;
    // The one Datev certificate whose signature padding the parent's check must tolerate, by
    // the encodings of its serialNumber and issuer elements.
    bool isDatevCertWithWrongPadding() const;

    // Whether the issuer name matches the certificate's own subject name, compared by the
    // certificate store's parent test in VALUES mode for a TC TrustCenter certificate and in
    // BYTES mode otherwise (the store's lock is held across the bracket). No signature is
    // checked. Kept in `selfSignedState` until the next reset.
    bool isSelfSigned() const;

    // The path test: stores `cert` over its store entry (getOrAddEntry with both flags set, so
    // it is added when the store has none) and runs the store's path search from it into
    // `path` (direct issuer first). True when the path reaches a root. The caller sets the
    // compare mode as for the self-signed test (X509Manager::CompareModeScope).
    static bool hasFullCertPath(X509Manager& manager, const X509Certificate& cert,
                                ObjList<RP<ManagerCertEntry>>& path);

    // Test seam of isRegTPFingerprint: further fingerprints searched after the regulator list,
    // a certificate fingerprint (FIRST_GROUP) or a body fingerprint (SECOND_GROUP). They are
    // numbered on from 36 in the order added. The program adds none; tests add those of
    // generated roots, which never match the real list. Thread-safe.
    static void addRegTPTestFingerprint(RegulatorFingerprintList::Group group, const std::string& fingerprint);
    static void clearRegTPTestFingerprints();

    TBSCertificate tbs;
    AlgorithmIdentifier signatureAlgorithm;
    // The signature BIT STRING decoded by its type: one '0' or '1' per bit.
    std::string signatureText;
    ASN1Object serialNumberNode;
    ASN1Object issuerNode;
    ASN1Object subjectNode;
    // The signature BIT STRING's content octets, the unused-bits octet included.
    ByteBuffer signatureValue;
    // Set once a parse has read and copied everything.
    bool parsed = false;
    // Set by the status proof: the certificate counts as qualified.
    bool qualifiedState = false;
    // Cache of the self-signed test: 0 not known, 1 self-signed, 2 not self-signed.
    mutable int selfSignedState = 0;
    // A second digest algorithm for the suitability check; nothing fills it yet.
    std::string secondDigestOid;
    // Cache of getDigestOid.
    std::string digestOid;
    // DER of the whole certificate element and of its body element.
    ByteBuffer encoded;
    ByteBuffer tbsEncoded;
};

// The label of an attribute type in a name's attribute list: the display text of the first
// value of the first attribute of that OID text whose first value text is not empty; "" when
// none has one.
std::wstring getLabelLocal(const std::vector<AttributTypeAndValue>& attributes, const std::string& type);
// The same label as narrow text.
std::string getLabelLocalA(const std::vector<AttributTypeAndValue>& attributes, const std::string& type);
