// The decoded extensions of one certificate body or attribute-certificate body: one owning slot
// per supported extension, in a fixed order of 29, and the entries that no slot took.
//
//     Extensions extensions;
//     if (!extensions.parse(ctx, extensionList))   // false only for a list that is no SEQUENCE
//         return false;
//     if (extensions.keyUsage && extensions.keyUsage->isSignatureKey())
//         ...
//     for (const UnknownExtension& unknown : extensions.unknownExtensions)
//         ... unknown.oid ... unknown.value ...
//
// Every slot that holds an object holds one whose `available` flag is set. The alternative
// names are read once, as general names (SubjectAltNameSIGI); where every one of them is the
// German profile's otherName, the SubjectAltName slot holds that profile's view of the same
// entry beside it, never alone. An entry of a known identifier whose value its class does not
// decode (it throws, or leaves `available` unset: a value of another outer type than the
// extension's own, a field in another class, form or tag than its own) is listed with the
// unknown ones: a decoding failure never reads as an absent or empty extension, and a critical
// one stops a certification path (IssuerRules). So is every entry whose value holds octets after its first element
// (octetsFollowValue), whatever its identifier, and every entry that is no Extension
// (readExtensionFrame, x509/extensions/Extension.h: a fourth element, a flag without a value, a
// value of another type, no identifier in DER): no class reads it, and it counts as critical.
#pragma once

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "foundation/core/ContextCpp.h"
#include "x509/extensions/Admission.h"
#include "x509/extensions/AdditionalInformation.h"
#include "x509/extensions/AuthorityInfoAccess.h"
#include "x509/extensions/AuthorityKeyIdentifier.h"
#include "x509/extensions/BasicConstraints.h"
#include "x509/extensions/CRLDistributionPoints.h"
#include "x509/extensions/CertificatePolicies.h"
#include "x509/extensions/DateOfCertGen.h"
#include "x509/extensions/DeclarationOfMajority.h"
#include "x509/extensions/ExtKeyUsage.h"
#include "x509/extensions/ICCSN.h"
#include "x509/extensions/KeyUsage.h"
#include "x509/extensions/LiabilityLimitationFlag.h"
#include "x509/extensions/MonetaryLimit.h"
#include "x509/extensions/NameConstraints.h"
#include "x509/extensions/PKReference.h"
#include "x509/extensions/PolicyConstraints.h"
#include "x509/extensions/PolicyMappings.h"
#include "x509/extensions/PrivateKeyUsagePeriod.h"
#include "x509/extensions/Procuration.h"
#include "x509/extensions/QCStatement.h"
#include "x509/extensions/Restriction.h"
#include "x509/extensions/SubjectAltName.h"
#include "x509/extensions/SubjectAltNameSIGI.h"
#include "x509/extensions/SubjectDirectoryAttributes.h"
#include "x509/extensions/SubjectKeyIdentifier.h"
#include "x509/extensions/ValidityModel.h"

#include <memory>
#include <string>
#include <vector>

// An extension entry that no slot took: of an identifier no class reads, one whose class did
// not decode its value, or one that is no Extension at all. A plain record, copied deeply.
class UnknownExtension {
public:
    // The entry's identifier with its catalog name; empty text when the first element is no
    // OBJECT IDENTIFIER in DER.
    ObjectIdentifier oid;
    // The first element is no OBJECT IDENTIFIER in DER (padded, cut, another type, none): the
    // entry may be an extension of any identifier, a subjectAltName or NameConstraints too. Such
    // an entry is no Extension (`entryUnread`).
    bool identifierUnread = false;
    // One line: the full indented dump of the entry's value element; of the whole entry when it
    // is no Extension.
    std::vector<std::string> lines;
    // The value parsed from the content octets of the value element (the decoded extension
    // value of an OCTET STRING); an empty node when they are no ASN.1, and when the entry is no
    // Extension (nothing of it is read as a value).
    ASN1Object value;
    // The entry counts as critical: it has a middle element that is not the BOOLEAN FALSE in DER
    // (isMarkedCritical, x509/extensions/Extension.h: BER's 01, no octet or two count as TRUE),
    // or it is no Extension.
    bool critical = false;
    // Its value cannot be read: a class reads its identifier but did not decode the value, the
    // value holds octets after its first element, or the entry is no Extension. Unset for an
    // identifier no class reads.
    bool valueUnread = false;
    // The entry is no Extension ::= SEQUENCE { OBJECT IDENTIFIER, [BOOLEAN,] OCTET STRING }
    // (readExtensionFrame): it cannot be read, and counts as critical with its value unread.
    bool entryUnread = false;
};

class Extensions {
public:
    static constexpr int SLOT_COUNT = 29;

    // All slots null, no unrecognised entries.
    Extensions();
    // Deep copy: every slot object copy-constructed, the list copied.
    Extensions(const Extensions& other);
    // Assigning a container to itself does nothing. Otherwise every slot is emptied and filled
    // with a copy of the source's object (or left null), then the list is copied.
    Extensions& operator=(const Extensions& other);
    ~Extensions();

    // Deletes every slot object, slot 0 to 28. Leaves `unknownExtensions` as it is; an owner
    // that resets its container empties that list itself.
    void clear();

    // Fills the container from a SEQUENCE of extension entries, adding to what it holds
    // already. False, with the container unchanged, when `list` is no SEQUENCE; true otherwise,
    // also when every entry failed. No exception leaves it from the work on an entry.
    //
    // An entry whose identifier belongs to a slot that does not hold an available object yet
    // is decoded by that slot's class; an object that ends without `available` is deleted.
    // An entry that no class took (its decoding threw or ended without `available`, its slot
    // was taken, its identifier is unknown, its value is not whole, or it is no Extension) is
    // listed in `unknownExtensions`: no entry is dropped. The alternative names count as taken
    // only when the general-names reading became available (the German view is read only then,
    // and takes nothing by itself).
    bool parse(TraceContext* caller, const ASN1Object& list);

    // The object of slot `index` (0 to 28), or null; null for an index outside.
    const Extension* slot(int index) const;

    std::unique_ptr<KeyUsage> keyUsage;                                      // 0
    std::unique_ptr<ExtKeyUsage> extKeyUsage;                                // 1
    std::unique_ptr<SubjectAltName> subjectAltName;                          // 2
    std::unique_ptr<SubjectAltNameSIGI> subjectAltNameSIGI;                  // 3
    std::unique_ptr<BasicConstraints> basicConstraints;                      // 4
    std::unique_ptr<CertificatePolicies> certificatePolicies;                // 5
    std::unique_ptr<SubjectAltName> issuerAltName;                           // 6
    std::unique_ptr<SubjectAltNameSIGI> issuerAltNameSIGI;                   // 7
    std::unique_ptr<AuthorityKeyIdentifier> authorityKeyIdentifier;          // 8
    std::unique_ptr<SubjectKeyIdentifier> subjectKeyIdentifier;              // 9
    std::unique_ptr<CRLDistributionPoints> cRLDistributionPoints;            // 10
    std::unique_ptr<PolicyMappings> policyMappings;                          // 11
    std::unique_ptr<PolicyConstraints> policyConstraints;                    // 12
    std::unique_ptr<SubjectDirectoryAttributes> subjectDirectoryAttributes;  // 13
    std::unique_ptr<NameConstraints> nameConstraints;                        // 14
    std::unique_ptr<PrivateKeyUsagePeriod> privateKeyUsagePeriod;            // 15
    std::unique_ptr<AuthorityInfoAccess> authorityInfoAccess;                // 16
    std::unique_ptr<LiabilityLimitationFlag> liabilityLimitationFlag;        // 17
    std::unique_ptr<DateOfCertGen> dateOfCertGen;                            // 18
    std::unique_ptr<Procuration> procuration;                                // 19
    std::unique_ptr<Admission> admission;                                    // 20
    std::unique_ptr<MonetaryLimit> monetaryLimit;                            // 21
    std::unique_ptr<DeclarationOfMajority> declarationOfMajority;            // 22
    std::unique_ptr<ICCSN> iCCSN;                                            // 23
    std::unique_ptr<PKReference> pKReference;                                // 24
    std::unique_ptr<Restriction> restriction;                                // 25
    std::unique_ptr<QCStatement> qcStatement;                                // 26
    std::unique_ptr<ValidityModel> validityModel;                            // 27
    std::unique_ptr<AdditionalInformation> additionalInformation;            // 28

    std::vector<UnknownExtension> unknownExtensions;
};
