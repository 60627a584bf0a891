// The admission ("1 3 36 8 3 11", also "1 3 36 8 3 3"): the admitting authority and the list of
// admission records with their naming authorities and profession records.
//
//     AdmissionSyntax ::= SEQUENCE { admissionAuthority GeneralName OPTIONAL,
//                                    contentsOfAdmissions SEQUENCE OF Admissions }
//     Admissions ::= SEQUENCE { admissionAuthority [0] EXPLICIT GeneralName OPTIONAL,
//                               namingAuthority [1] EXPLICIT NamingAuthority OPTIONAL,
//                               professionInfos SEQUENCE OF ProfessionInfo }
//     ProfessionInfo ::= SEQUENCE { namingAuthority [0] EXPLICIT NamingAuthority OPTIONAL,
//                                   professionItems SEQUENCE OF DirectoryString,
//                                   professionOIDs SEQUENCE OF OBJECT IDENTIFIER OPTIONAL,
//                                   registrationNumber PrintableString OPTIONAL,
//                                   addProfessionInfo OCTET STRING OPTIONAL }
//     NamingAuthority ::= SEQUENCE { namingAuthorityId OBJECT IDENTIFIER OPTIONAL,
//                                    namingAuthorityUrl IA5String OPTIONAL,
//                                    namingAuthorityText DirectoryString OPTIONAL }
//
// Every part is read only in its own class, form and tag, and in its order (x509/extensions/
// Fields.h): an element of another type, out of order or of no part makes the value one that
// cannot be read. Every structural fault throws a BaseException with an empty text (IndexException
// for a missing element of the value); the general-name readers' errors pass out as they are.
// Directory strings
// become *converted texts*: the wide text of the value with one blank appended before the
// conversion, narrowed again, so a value that is not held as wide characters ends in a blank.
//
// The attribute form (AdmissionAttribute) is in x509/extensions/ExtensionAttribute.h.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

// The authority that names professions. A plain record, copied deeply.
class NamingAuthority {
public:
    // Reads the SEQUENCE: an identifier into namingAuthorityId, an IA5String into
    // namingAuthorityUrl, a directory string as converted text into namingAuthorityText; each
    // sets its flag, and `available` is set at the end.
    void init(const ASN1Object& node);
    // "Naming Authority:" and a line per part read (ID with name and OID text, URL, text).
    void getText(std::vector<std::wstring>& lines) const;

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
    // Reads the SEQUENCE: a [0] element as naming authority, every directory string of the
    // items as one converted item text, the profession OIDs after them as items too (their OID
    // texts), a PrintableString as registration number, an OCTET STRING as addProfessionInfo.
    // True.
    bool init(const ASN1Object& node);

    NamingAuthority namingAuthority;
    std::vector<std::string> professionItems;
    std::string registrationNumber;
    std::string addProfessionInfo;  // hex octets
};

// One admission record. A plain record, copied deeply.
class Admissions {
public:
    // Reads the SEQUENCE: a [0] element as the admitting authority (the one element inside it
    // a general name), a [1] element as naming authority, then the SEQUENCE of profession
    // records.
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
    // A SEQUENCE of the admission list alone, or of an admitting authority and the list.
    bool setExtnValue(const ASN1Object& value) override;

    // "Admission Authority:" with the authority's lines, then per entry a (from 0) the line
    // "a. Admissions:", the entry's authority and naming authority and per profession record
    // its naming authority, "Item: <item>" lines, "Registrationnumber: " and
    // "addProfessionInfo: " lines when not empty.
    void getText(bool& ok, std::vector<std::wstring>& lines) const;

    GeneralName admissionAuthority;
    std::vector<Admissions> contentsOfAdmissions;
};
