// The extension part of the certificate display models: the extensions of a certificate or an
// attribute certificate as display blocks, one per known extension in a fixed order and one per
// extension that the extension parser did not recognise.
//
//     CertExtensionsZAN part;
//     part.fill(cert.tbs.extensions);
//     const ExtensionDisplayBlock& usage = part.block(CertExtensionsZAN::KEY_USAGE);
//     if (usage.available)
//         ... getCertMsg(CertExtensionsZAN::headingKey(CertExtensionsZAN::KEY_USAGE)), usage.lines ...
//     for (const ExtensionDisplayBlock& unknown : part.getUbExtensions())
//         ... unknown.name, unknown.lines[0] (the ASN.1 dump of its value) ...
//
// An entry that is no Extension (UnknownExtension::entryUnread) is named by its identifier where
// its first element is one, else "Erweiterung ohne lesbare Kennung", and its one line says that
// it cannot be read ("(nicht lesbar)").
//
// The viewer shows a block only when it is available. A block that is not available may still
// hold lines: key usage, extended key usage and basic constraints hold "keine Angaben" when the
// certificate lacks them, and so do the alternative names.
#pragma once

#include "views/DisplayLines.h"
#include "x509/extensions/Extensions.h"

#include <array>
#include <string>
#include <vector>

class GeneralSubtree;

// One displayable extension.
struct ExtensionDisplayBlock {
    // Empties the block: not available, no name, no lines.
    void reset();

    bool available = false;   // filled, and shown by the viewer
    std::wstring name;        // the entry's title; set only for unrecognised extensions
    DisplayLines lines;
};

class CertExtensionsZAN {
public:
    // The 27 blocks, by index.
    enum Block {
        KEY_USAGE = 0,
        EXT_KEY_USAGE,
        SUBJECT_ALT_NAME,
        ISSUER_ALT_NAME,
        BASIC_CONSTRAINTS,
        CERTIFICATE_POLICIES,
        SUBJECT_KEY_IDENTIFIER,
        AUTHORITY_KEY_IDENTIFIER,
        POLICY_MAPPINGS,
        CRL_DISTRIBUTION_POINTS,
        POLICY_CONSTRAINTS,          // never filled
        SUBJECT_DIRECTORY_ATTRIBUTES,
        NAME_CONSTRAINTS,
        PRIVATE_KEY_USAGE_PERIOD,
        AUTHORITY_INFO_ACCESS,
        LIABILITY_LIMITATION_FLAG,
        DATE_OF_CERT_GEN,
        PROCURATION,
        ADMISSION,                   // never filled
        MONETARY_LIMIT,
        DECLARATION_OF_MAJORITY,     // never filled
        ICCSN,                       // never filled
        PK_REFERENCE,                // never filled
        RESTRICTION,
        QC_STATEMENT,
        VALIDITY_MODEL,
        ADDITIONAL_INFORMATION,
        BLOCK_COUNT
    };

    // The certificate-catalog key of the heading under which the viewer shows a block; -1 for
    // an index outside the table.
    static int headingKey(int index);

    // All blocks unavailable and empty, no unrecognised extensions, an empty container copy.
    CertExtensionsZAN() = default;

    // Makes the 27 blocks unavailable and empties their names and lines. The list of
    // unrecognised extensions is not touched.
    void reset();
    // reset, copies the container, then fills every block whose extension the container holds
    // and appends one block per unrecognised extension. Filling a part twice appends the
    // unrecognised extensions twice; the display models fill once. Always true.
    bool fill(const Extensions& extensions);

    // The block of an index; an empty, unavailable block for an index outside 0 to 26.
    const ExtensionDisplayBlock& block(int index) const;
    const std::vector<ExtensionDisplayBlock>& getUbExtensions() const { return ubExtensions; }
    const Extensions& getExtensions() const { return ext; }

private:
    ExtensionDisplayBlock& at(Block index) { return blocks[index]; }

    void setKeyUsage();
    void setExtKeyUsage();
    void setSubjectAltName();
    void setIssuerAltName();
    void setBasicConstraints();
    void setCertificatePolicies();
    void setSubjectKeyIdentifier();
    void setAuthorityKeyIdentifier();
    void setPolicyMappings();
    void setCRLDistributionPoints();
    void setSubjectDirectoryAttributes();
    void setNameConstraints();
    void setPrivateKeyUsagePeriod();
    void setAuthorityInfoAccess();
    void setLiabilityLimitationFlag();
    void setDateOfCertGen();
    void setProcuration();
    void setQCStatement();
    void setMonetaryLimit();
    void setUBExtensions();
    void setRestriction();
    void setValidityModel();
    void setAdditionalInformation();

    // The lines of a subtree of the name constraints, under its title, when it is present.
    static void addSubtreeLines(const GeneralSubtree& subtree, int titleKey, DisplayLines& lines);
    // A policy or qualifier identifier: "name(oid)", or the OID text alone when it has no name
    // of its own.
    static std::wstring policyIdLine(const ObjectIdentifier& oid);

    std::array<ExtensionDisplayBlock, BLOCK_COUNT> blocks;
    std::vector<ExtensionDisplayBlock> ubExtensions;
    Extensions ext;
};
