// The certificate policies ("2 5 29 32"): one PolicyInformation per policy with its qualifiers
// (CPS address or user notice), in the order of the value.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "foundation/core/UniString.h"
#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

// The organisation and notice numbers of a user notice. A plain record, copied deeply.
class NoticeReference {
public:
    // Reads SEQUENCE { organization, SEQUENCE OF INTEGER }. The organisation is an INTEGER
    // (its decimal text) or, as RFC 5280 has it, a DisplayText (its characters as narrow
    // text). Throws "Seq erwartet für NoticeReference", "Zu viele Elemente in Seq",
    // "Int erwartet für NoticeReference.org" and "Seq erwartet für
    // NoticeReference.noteNums"; a number that is no INTEGER empties the list and ends the
    // reading without an error, `available` staying false.
    bool init(const ASN1Object& node);

    bool available = false;  // set once the reference was read completely
    std::string organization;
    std::vector<std::string> noticeNumbers;
};

// A user-notice qualifier. A plain record, copied deeply.
class UserNotice {
public:
    // Reads SEQUENCE { noticeRef OPTIONAL, explicitText OPTIONAL }. A single element is
    // taken as the reference when it reads as one, else as the explicit text. Throws
    // "Seq erwartet für UserNotice", "Zu viele Elemente in Seq" and the reference's errors
    // when both elements are present.
    bool init(const ASN1Object& node);

    NoticeReference noticeRef;
    UniString explicitText;
};

// One qualifier of a policy: a CPS address ("1 3 6 1 5 5 7 2 1") or a user notice
// ("1 3 6 1 5 5 7 2 2"). A plain record, copied deeply.
class PolicyQualifierInfo {
public:
    // Throws "Seq erwartet für PolicyQualifierInfo", "Fehlerhafte Element Anzahl", "OID
    // erwartet für PolicyQualifierInfo", "IA5String für cPSuri erwartet" and "Wrong
    // PolicyQualifierInfo object-identifier <oid>" for a value under another identifier. An
    // identifier without a value is accepted whatever it is.
    bool init(const ASN1Object& node);

    ObjectIdentifier policyQualifierId;
    std::string cPSuri;
    UserNotice userNotice;
};

// One policy with its qualifiers. A plain record, copied deeply.
class PolicyInformation {
public:
    // Any error of a qualifier empties `policyQualifiers` and becomes "ERROR pqi".
    bool init(const ASN1Object& node);

    ObjectIdentifier policyIdentifier;
    std::vector<PolicyQualifierInfo> policyQualifiers;
};

class CertificatePolicies : public Extension {
public:
    // Frame with "CertificatePolicies" and "2 5 29 32"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // Any error of a policy empties `policies` and becomes "Fehler bei PolicyInformation".
    bool setExtnValue(const ASN1Object& value) override;

    // True when a policy or a qualifier identifier is "1 3 36 8 1 1" (the German signature
    // law's policy).
    bool isSigGconform() const;

    std::vector<PolicyInformation> policies;
};
