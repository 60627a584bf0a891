// The admission ("1 3 36 8 3 11", also "1 3 36 8 3 3"): the admitting authority and the list of
// admission records with their naming authorities and profession records.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

// The authority that names professions. A plain record, copied deeply.
class NamingAuthority {
public:
    // Reads a SEQUENCE: an identifier into namingAuthorityId, an IA5String into
    // namingAuthorityUrl, anything else as converted text into namingAuthorityText.
    void init(const ASN1Object& node);

    ObjectIdentifier namingAuthorityId;
    std::string namingAuthorityUrl;
    std::string namingAuthorityText;
    bool available = false;
    bool hasId = false;
    bool hasUrl = false;
    bool hasText = false;
};

// One profession record. A plain record, copied deeply.
class ProfessionInfo {
public:
    bool init(const ASN1Object& node);

    NamingAuthority namingAuthority;
    std::vector<std::string> professionItems;
    std::string registrationNumber;
    std::string addProfessionInfo;  // hex octets
};

// One admission record. A plain record, copied deeply.
class Admissions {
public:
    void init(const ASN1Object& node);

    GeneralNames admissionAuthority;
    NamingAuthority namingAuthority;
    std::vector<ProfessionInfo> professionInfos;
};

class Admission : public Extension {
public:
    // Frame with "Admission" and "1 3 36 8 3 11", accepting "1 3 36 8 3 3" as well
    // (alternativeOid); then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    GeneralName admissionAuthority;
    std::vector<Admissions> contentsOfAdmissions;
};
