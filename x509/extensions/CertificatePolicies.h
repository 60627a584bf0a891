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
    bool init(const ASN1Object& node);

    bool available = false;  // set once the reference was read completely
    std::string organization;
    std::vector<std::string> noticeNumbers;
};

// A user-notice qualifier. A plain record, copied deeply.
class UserNotice {
public:
    bool init(const ASN1Object& node);

    NoticeReference noticeRef;
    UniString explicitText;
};

// One qualifier of a policy: a CPS address ("1 3 6 1 5 5 7 2 1") or a user notice
// ("1 3 6 1 5 5 7 2 2"). A plain record, copied deeply.
class PolicyQualifierInfo {
public:
    bool init(const ASN1Object& node);

    ObjectIdentifier policyQualifierId;
    std::string cPSuri;
    UserNotice userNotice;
};

// One policy with its qualifiers. A plain record, copied deeply.
class PolicyInformation {
public:
    bool init(const ASN1Object& node);

    ObjectIdentifier policyIdentifier;
    std::vector<PolicyQualifierInfo> policyQualifiers;
};

class CertificatePolicies : public Extension {
public:
    // Frame with "CertificatePolicies" and "2 5 29 32"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    // True when a policy "1 3 36 8 1 1" (the German signature law's) is present.
    bool isSigGconform() const;

    std::vector<PolicyInformation> policies;
};
