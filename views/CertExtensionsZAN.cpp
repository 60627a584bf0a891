/*
 * Turns one copied container of certificate extensions into text blocks that a viewer can list.
 * fill empties the fixed blocks, stores the copy and then runs one setter after another; each
 * setter reads its extension from that copy through a pointer that is null when the extension is
 * absent, and appends catalog texts and values to its own block. The setters append rather than
 * replace, so they count on blocks that were emptied first. Tables at the top pair model flags
 * with catalog keys, and shared helpers build alternative names, policy identifiers and
 * name-constraint subtrees. Extensions the parser did not recognise end up in a separate list as
 * ASN.1 dumps.
 */
#include "views/CertExtensionsZAN.h"

#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "views/CertASN1.h"
#include "x509/cert/Name.h"

#include <algorithm>
#include <sstream>

namespace {

// The heading keys of the 27 blocks, in block order.
constexpr int HEADING_KEYS[CertExtensionsZAN::BLOCK_COUNT] = {
    CE_CERT_EXT_KEY_USAGE,
    CE_CERT_EXT_EXT_KEY_USAGE,
    CE_CERT_EXT_SUBJECT_ALT_NAME,
    CE_CERT_EXT_ISSUER_ALT_NAME,
    CE_CERT_EXT_BASICCONSTRAINTS,
    CE_CERT_EXT_CERTIFICATEPOLICIES,
    CE_CERT_EXT_SUBJECTKEYIDENTIFIER,
    CE_CERT_EXT_AUTHORITYKEYIDENTIFIER,
    CE_CERT_EXT_POLICYMAPPINGS,
    CE_CERT_EXT_CRLDISTRIBUTIONPOINTS,
    CE_CERT_EXT_POLICYCONSTRAINTS,
    CE_CERT_EXT_SUBJECTDIRECTORYATTRIBUTES,
    CE_CERT_EXT_NAMECONSTRAINTS,
    CE_CERT_EXT_PRIVATEKEYUSAGEPERIOD,
    CE_CERT_EXT_AUTHORITYINFOACCESS,
    CE_CERT_EXT_LIABILITYLIMITATIONFLAG,
    CE_CERT_EXT_DATEOFCERTGEN,
    CE_CERT_EXT_PROCURATION,
    CE_CERT_EXT_ADMISSION,
    CE_CERT_EXT_MONETARYLIMIT,
    CE_CERT_EXT_DECLARATIONOFMAJORITY,
    CE_CERT_EXT_ICCSN,
    CE_CERT_EXT_PKREFERENCE,
    CE_CERT_EXT_RESTRICTION,
    CE_CERT_EXT_QCSTATEMENT,
    CE_IFC_VALIDITYMODE,
    CE_CERT_EXT_ADDITIONAL_INFORMATION,
};

// The nine key-usage bits in display order, with the keys of their description and name lines.
struct KeyUsageRow {
    // A pointer to member, so one loop can test a different bool of the same KeyUsage object for
    // each table row.
    bool KeyUsage::*flag;
    int descriptionKey;
    int nameKey;
};

// setKeyUsage walks this table twice, once for the set bits and once for the clear ones. A bit
// missing here would appear in neither section, and the row order is the order of the lines in
// both.
constexpr KeyUsageRow KEY_USAGE_ROWS[] = {
    {&KeyUsage::digitalSignature, CE_IFC_KEYUSAGE_V_DIGSIGN_STR, CE_IFC_KEYUSAGE_V_DIGSIGN},
    {&KeyUsage::nonRepudiation, CE_IFC_KEYUSAGE_V_NONREPU_STR, CE_IFC_KEYUSAGE_V_NONREPU},
    {&KeyUsage::keyEncipherment, CE_IFC_KEYUSAGE_V_KEYENCI_STR, CE_IFC_KEYUSAGE_V_KEYENCI},
    {&KeyUsage::dataEncipherment, CE_IFC_KEYUSAGE_V_DATAENC_STR, CE_IFC_KEYUSAGE_V_DATAENC},
    {&KeyUsage::keyAgreement, CE_IFC_KEYUSAGE_V_KEYAGRE_STR, CE_IFC_KEYUSAGE_V_KEYAGRE},
    {&KeyUsage::keyCertSign, CE_IFC_KEYUSAGE_V_KEYCERT_STR, CE_IFC_KEYUSAGE_V_KEYCERT},
    {&KeyUsage::cRLSign, CE_IFC_KEYUSAGE_V_CRLSIGN_STR, CE_IFC_KEYUSAGE_V_CRLSIGN},
    {&KeyUsage::encipherOnly, CE_IFC_KEYUSAGE_V_ENCONLY_STR, CE_IFC_KEYUSAGE_V_ENCONLY},
    {&KeyUsage::decipherOnly, CE_IFC_KEYUSAGE_V_DECONLY_STR, CE_IFC_KEYUSAGE_V_DECONLY},
};

// The two extended key purposes the view names, in display order.
struct ExtKeyUsageRow {
    bool ExtKeyUsage::*flag;
    int key;
};

// Used like the key-usage table, with one line per purpose instead of two. Purposes without a row
// here reach the view only through otherUsages.
constexpr ExtKeyUsageRow EXT_KEY_USAGE_ROWS[] = {
    {&ExtKeyUsage::directoryService, CE_IFC_EXTKEYUSAGE_V_DIRE},
    {&ExtKeyUsage::timeStamping, CE_IFC_EXTKEYUSAGE_V_TIME},
};

// The parentheses matter: they select the count-and-character constructor and give 60 asterisks.
// With braces the initializer-list constructor would be chosen and the string would hold just two
// characters.
const std::string STAR_LINE(60, '*');

// The name-entry lines of the alternative names: per record its label padded to one more than
// the longest label, ": ", then one blank before each value. With a scope, the labels and
// values are traced.
void addNameEntryLines(TraceContext* ctx, const std::vector<AttributTypeAndValue>& records,
                       bool traceValues, DisplayLines& lines)
{
    // The extra one leaves at least one blank before the colon. With the labels "CN" and "Email"
    // the longest is 5 and the width 6, so "CN" gets four blanks, "Email" gets one, and the colons
    // line up.
    const int width = maxOidNameLength(records) + 1;
    for (const AttributTypeAndValue& record : records) {
        std::wstring line = displayNameOf(record.type);
        // The label is traced for subject and issuer names alike, before it is padded; traceValues
        // governs only the value traces further down.
        ctxPrintf(ctx, "Type: %s", wstring2string(line).c_str());
        const int pad = width - static_cast<int>(line.size());
        // A pad of zero or less must not reach append: a negative int cast to size_t becomes a
        // huge count, and append would throw.
        if (pad > 0)
            line.append(static_cast<std::size_t>(pad), L' ');
        line += L": ";
        // All values of a record go on the same line. A record without values still gives a line,
        // with the label and colon alone.
        for (const std::string& text : record.values) {
            bool wide = false;
            std::string value;
            // The split parts serve only the trace; the text on display comes from
            // valueDisplayText, which is given the unsplit string.
            splitStringData(text, wide, value);
            const std::wstring shown = valueDisplayText(text);
            if (traceValues) {
                ctxPrintf(ctx, "val=%s  /  isHexOfWC=%s", value.c_str(), wide ? "true" : "false");
                ctxPrintf(ctx, "bez=%s", wstring2string(shown).c_str());
            }
            // Added to the blank already in ": ", this puts two blanks before the first value and
            // one before each later value: "Email :  a b".
            line += L' ';
            line += shown;
        }
        lines.push_back(line);
    }
}

// The alternative-name block of one pair of container slots.
void fillAltNameBlock(TraceContext* ctx, const SubjectAltName* names, const SubjectAltNameSIGI* generalNames,
                      bool traceValues, ExtensionDisplayBlock& block)
{
    // Both slots are traced before the choice, so the trace also shows when a certificate carries
    // both forms.
    ctxPrintf(ctx, "Available: %i", names != nullptr ? 1 : 0);
    ctxPrintf(ctx, "SiGI Available: %i", generalNames != nullptr ? 1 : 0);
    // The plain attribute form takes precedence. The general names are used only when that slot is
    // null, so a container holding both shows the first form alone.
    if (names != nullptr) {
        addNameEntryLines(ctx, names->attributes, traceValues, block.lines);
        block.available = true;
    } else if (generalNames != nullptr) {
        generalNames->names.getText(block.lines);
        block.available = true;
    }
    // Tests the lines and not the available flag, so it covers two cases: neither slot is filled,
    // which leaves the block unavailable, or a slot is present but yields no lines, which gives an
    // available block with this placeholder.
    if (block.lines.empty())
        block.lines.push_back(L"keine Angaben");
}

} // namespace

void ExtensionDisplayBlock::reset()
{
    available = false;
    name.clear();
    lines.clear();
}

int CertExtensionsZAN::headingKey(int index)
{
    // Index 26 gives the last key, while -1 and 27 both give -1. The table is matched to the Block
    // enum by position alone, so a new enumerator needs its key at the same place; a table left
    // one key short would still compile and end in 0.
    return index >= 0 && index < BLOCK_COUNT ? HEADING_KEYS[index] : -1;
}

void CertExtensionsZAN::reset()
{
    for (ExtensionDisplayBlock& entry : blocks)
        entry.reset();
}

const ExtensionDisplayBlock& CertExtensionsZAN::block(int index) const
{
    // A function-local static outlives the call, so the reference returned for a bad index stays
    // valid. It is const and shared by all callers and objects.
    static const ExtensionDisplayBlock none;
    // The reference points into this object's own array: it is valid as long as the object lives,
    // and its content changes with the next reset or fill.
    return index >= 0 && index < BLOCK_COUNT ? blocks[static_cast<std::size_t>(index)] : none;
}

bool CertExtensionsZAN::fill(const Extensions& extensions)
{
    // Has to come before the setters, because they only append lines, and most of them return
    // early for an absent extension and leave the block exactly as it is found here.
    reset();
    // The setters take no arguments and read this member, so it must be assigned before the first
    // of them runs.
    ext = extensions;
    // The sequence differs from the block order, which does no harm: each setter writes only to
    // its own fixed block, chosen by enum index, and none reads the result of another. The
    // sequence does decide the order of the trace output.
    setKeyUsage();
    setExtKeyUsage();
    setSubjectAltName();
    setIssuerAltName();
    setBasicConstraints();
    setCertificatePolicies();
    setAuthorityKeyIdentifier();
    setSubjectKeyIdentifier();
    setPolicyMappings();
    setCRLDistributionPoints();
    setSubjectDirectoryAttributes();
    setNameConstraints();
    setPrivateKeyUsagePeriod();
    setAuthorityInfoAccess();
    setLiabilityLimitationFlag();
    setDateOfCertGen();
    setProcuration();
    setQCStatement();
    setMonetaryLimit();
    setUBExtensions();
    setRestriction();
    setValidityModel();
    setAdditionalInformation();
    return true;
}

void CertExtensionsZAN::setKeyUsage()
{
    // Fetched before the null check, unlike in most other setters, because an absent extension
    // also writes a line here.
    ExtensionDisplayBlock& out = at(KEY_USAGE);
    if (const KeyUsage* usage = ext.keyUsage.get()) {
        out.lines.push_back(getCertMsg(CE_IFC_KEYUSAGE_TRUE));
        out.lines.push_back(L"");
        // Each bit takes two lines in exactly one of the two passes. With the five heading and
        // blank lines, a present extension therefore gives 5 + 9 * 2 = 23 lines, whichever bits
        // are set.
        for (const KeyUsageRow& row : KEY_USAGE_ROWS) {
            if (usage->*row.flag) {
                out.lines.push_back(getCertMsg(row.descriptionKey));
                out.lines.push_back(getCertMsg(row.nameKey));
            }
        }
        out.lines.push_back(L"");
        out.lines.push_back(getCertMsg(CE_IFC_KEYUSAGE_FALSE));
        out.lines.push_back(L"");
        for (const KeyUsageRow& row : KEY_USAGE_ROWS) {
            if (!(usage->*row.flag)) {
                out.lines.push_back(getCertMsg(row.descriptionKey));
                out.lines.push_back(getCertMsg(row.nameKey));
            }
        }
        out.available = true;
    }
    // The lines can be empty here only when the extension is absent, since the branch above starts
    // by adding a heading. The placeholder leaves available false.
    if (out.lines.empty())
        out.lines.push_back(getCertMsg(CE_IFC_NOVALUES));
}

void CertExtensionsZAN::setExtKeyUsage()
{
    ExtensionDisplayBlock& out = at(EXT_KEY_USAGE);
    if (const ExtKeyUsage* usage = ext.extKeyUsage.get()) {
        out.lines.push_back(getCertMsg(CE_IFC_EXTKEYUSAGE_TRUE));
        // The two named purposes are split between this loop and the next, so together with two
        // headings and a blank line they make five lines. Three other usages add a blank, a
        // heading and three names, ten lines in total.
        for (const ExtKeyUsageRow& row : EXT_KEY_USAGE_ROWS)
            if (usage->*row.flag)
                out.lines.push_back(getCertMsg(row.key));
        out.lines.push_back(L"");
        out.lines.push_back(getCertMsg(CE_IFC_EXTKEYUSAGE_FALSE));
        for (const ExtKeyUsageRow& row : EXT_KEY_USAGE_ROWS)
            if (!(usage->*row.flag))
                out.lines.push_back(getCertMsg(row.key));
        // The section for further purposes is left out entirely when there are none, so its
        // heading never stands alone.
        if (!usage->otherUsages.empty()) {
            out.lines.push_back(L"");
            out.lines.push_back(getCertMsg(CE_IFC_EXTKEYUSAGE_V_WEITEREIDS));
            for (const ObjectIdentifier& purpose : usage->otherUsages)
                out.lines.push_back(displayNameOf(purpose));
        }
        out.available = true;
    }
    if (out.lines.empty())
        out.lines.push_back(getCertMsg(CE_IFC_NOVALUES));
}

void CertExtensionsZAN::setSubjectAltName()
{
    CTX_SCOPE("CertificateGUIInterfaceZAN::setSubjectAltName");
    ctxPrintf(ctx, "%s", STAR_LINE.c_str());
    // Passing true for traceValues makes the values appear in the trace as well, between the two
    // star lines. The issuer variant passes false.
    fillAltNameBlock(ctx, ext.subjectAltName.get(), ext.subjectAltNameSIGI.get(), true, at(SUBJECT_ALT_NAME));
    ctxPrintf(ctx, "%s", STAR_LINE.c_str());
}

void CertExtensionsZAN::setIssuerAltName()
{
    CTX_SCOPE("CertificateGUIInterfaceZAN::setIssuerAltName");
    fillAltNameBlock(ctx, ext.issuerAltName.get(), ext.issuerAltNameSIGI.get(), false, at(ISSUER_ALT_NAME));
}

void CertExtensionsZAN::setBasicConstraints()
{
    ExtensionDisplayBlock& out = at(BASIC_CONSTRAINTS);
    const BasicConstraints* constraints = ext.basicConstraints.get();
    // Absence leaves a placeholder line but returns before available is set.
    if (constraints == nullptr) {
        out.lines.push_back(getCertMsg(CE_IFC_NOVALUES));
        return;
    }
    out.lines.push_back(getCertMsg(constraints->cA ? CE_IFC_BASICCONSTRAINTS_CA_TRUE : CE_IFC_BASICCONSTRAINTS_CA_FALSE));
    out.lines.push_back(L"");
    // The path length is kept as text, and empty means that none was given. It is reported
    // whatever the cA flag says.
    const std::string& pathLength = constraints->pathLenConstraint;
    if (pathLength.empty())
        out.lines.push_back(getCertMsg(CE_IFC_BASICCONSTRAINTS_NOPLC));
    else if (pathLength == "0")
        out.lines.push_back(getCertMsg(CE_IFC_BASICCONSTRAINTS_PLC0));
    else
        out.lines.push_back(getCertMsg(CE_IFC_BASICCONSTRAINTS_PLC) + L" " + string2wstring(pathLength));
    out.available = true;
}

std::wstring CertExtensionsZAN::policyIdLine(const ObjectIdentifier& oid)
{
    const std::wstring oidText = string2wstring(oid.oid);
    // Avoids output such as "1.2.3(1.2.3)" when the name merely repeats the OID. With the name
    // "Test" the result is "Test(1.2.3)"; without a name it is "1.2.3".
    if (oid.name.empty() || oid.name == oidText)
        return oidText;
    return oid.name + L"(" + oidText + L")";
}

void CertExtensionsZAN::setCertificatePolicies()
{
    const CertificatePolicies* policies = ext.certificatePolicies.get();
    // An absent extension leaves the block empty and unavailable, with no placeholder. Most
    // setters below follow the same pattern.
    if (policies == nullptr)
        return;
    ExtensionDisplayBlock& out = at(CERTIFICATE_POLICIES);
    out.lines.push_back(getCertMsg(CE_CERT_EXT_CERTIFICATEPOLICIES) + L": ");
    out.lines.push_back(L"");
    for (const PolicyInformation& policy : policies->policies) {
        out.lines.push_back(policyIdLine(policy.policyIdentifier));
        // Declared inside the policy loop, so the qualifiers of each policy are numbered from 1
        // again.
        int number = 0;
        for (const PolicyQualifierInfo& qualifier : policy.policyQualifiers) {
            out.lines.push_back(int2wstring(++number) + L".");
            out.lines.push_back(policyIdLine(qualifier.policyQualifierId));
            const UserNotice& notice = qualifier.userNotice;
            // One kind of content is shown per qualifier, in this order of precedence: CPS URI,
            // explicit text, notice reference. A qualifier with none of them still shows its
            // number and identifier.
            if (!qualifier.cPSuri.empty()) {
                out.lines.push_back(getCertMsg(CE_CERT_EXT_CERTIFICATEPOLICIES_CPSURI) + string2wstring(qualifier.cPSuri));
            } else if (!notice.explicitText.getWString().empty()) {
                out.lines.push_back(getCertMsg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_EXPTEXT) + notice.explicitText.getWString());
            } else if (notice.noticeRef.available) {
                out.lines.push_back(getCertMsg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_ORG) +
                                    string2wstring(notice.noticeRef.organization));
                int counter = 0;
                for (const std::string& noticeNumber : notice.noticeRef.noticeNumbers)
                    out.lines.push_back(int2wstring(counter++) + L". " + getCertMsg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_NN) +
                                        string2wstring(noticeNumber));
            }
        }
    }
    out.available = true;
}

void CertExtensionsZAN::setSubjectKeyIdentifier()
{
    const SubjectKeyIdentifier* identifier = ext.subjectKeyIdentifier.get();
    if (identifier == nullptr)
        return;
    ExtensionDisplayBlock& out = at(SUBJECT_KEY_IDENTIFIER);
    out.lines.push_back(getCertMsg(CE_IFC_SUBJECTKEYIDENTIFIER_KID));
    out.lines.push_back(string2wstring(identifier->keyIdentifier));
    out.available = true;
}

void CertExtensionsZAN::setAuthorityKeyIdentifier()
{
    CTX_SCOPE("CertificateGUIInterfaceZAN::setAuthorityKeyIdentifier");
    ExtensionDisplayBlock& out = at(AUTHORITY_KEY_IDENTIFIER);
    out.reset();
    const AuthorityKeyIdentifier* identifier = ext.authorityKeyIdentifier.get();
    if (identifier == nullptr)
        return;
    ctxPrintf(ctx, "AuthorityKeyIdentifier available");
    // The three parts are independent and each appears only when its own flag is set. The block
    // becomes available even if none is present, so readers must cope with an available block that
    // has no lines.
    if (identifier->hasKeyIdentifier) {
        out.lines.push_back(getCertMsg(CE_IFC_AUTHORITYKEYIDENTIFIER_KID));
        out.lines.push_back(string2wstring(identifier->keyIdentifier));
        ctxPrintf(ctx, "KeyID: *%s*", identifier->keyIdentifier.c_str());
    }
    if (identifier->hasAuthorityCertIssuer) {
        out.lines.push_back(getCertMsg(CE_IFC_AUTHORITYKEYIDENTIFIER_CI));
        identifier->authorityCertIssuer.getText(out.lines);
        ctxPrintf(ctx, "CertIssuer available");
    }
    if (identifier->hasAuthorityCertSerialNumber) {
        out.lines.push_back(getCertMsg(CE_IFC_AUTHORITYKEYIDENTIFIER_KCS));
        out.lines.push_back(string2wstring(identifier->authorityCertSerialNumber));
        out.lines.push_back(string2wstring(identifier->authorityCertSerialNumberHex));
        ctxPrintf(ctx, "CertSerial available");
    }
    out.available = true;
}

void CertExtensionsZAN::setPolicyMappings()
{
    const PolicyMappings* mappings = ext.policyMappings.get();
    if (mappings == nullptr)
        return;
    ExtensionDisplayBlock& out = at(POLICY_MAPPINGS);
    // Issuer and subject policies are held in two parallel lists and paired by position. The
    // smaller size keeps both index accesses in range: with three issuer and two subject entries,
    // two pairs are shown, which is six lines with the blanks.
    const std::size_t count = std::min(mappings->issuerDomainPolicies.size(), mappings->subjectDomainPolicies.size());
    for (std::size_t i = 0; i < count; ++i) {
        out.lines.push_back(getCertMsg(CE_IFC_POLICYMAPPING_I) + string2wstring(mappings->issuerDomainPolicies[i].oid));
        out.lines.push_back(getCertMsg(CE_IFC_POLICYMAPPING_S) + string2wstring(mappings->subjectDomainPolicies[i].oid));
        out.lines.push_back(L"");
    }
    out.available = true;
}

void CertExtensionsZAN::setCRLDistributionPoints()
{
    CTX_SCOPE("CertificateGUIInterfaceZAN::setCRLDistributionPoints");
    const CRLDistributionPoints* points = ext.cRLDistributionPoints.get();
    if (points == nullptr)
        return;
    ctxPrintf(ctx, "crldp available");
    ExtensionDisplayBlock& out = at(CRL_DISTRIBUTION_POINTS);
    for (const DistributionPoint& point : points->distributionPoints) {
        if (point.distributionPoint.available) {
            ctxPrintf(ctx, "name...");
            out.lines.push_back(getCertMsg(CE_IFC_CRLDISTRIBUTIONPOINT_DPNAME));
            point.distributionPoint.fullName.getText(out.lines);
            out.lines.push_back(L"");
        }
        if (point.reasons.available) {
            ctxPrintf(ctx, "reason...");
            out.lines.push_back(getCertMsg(CE_IFC_CRLDISTRIBUTIONPOINT_REASONFLAGS));
            out.lines.push_back(L"");
        }
        if (point.cRLIssuer.available) {
            ctxPrintf(ctx, "issuer...");
            out.lines.push_back(getCertMsg(CE_IFC_CRLDISTRIBUTIONPOINT_CRLISSUER));
            point.cRLIssuer.getText(out.lines);
            out.lines.push_back(L"");
        }
        // Closes every point, in addition to the blank after each part. Two blank lines thus
        // separate points, while one separates the parts within a point; a point with no parts
        // gives a single blank line.
        out.lines.push_back(L"");
    }
    out.available = true;
}

void CertExtensionsZAN::setSubjectDirectoryAttributes()
{
    CTX_SCOPE("CertificateGUIInterfaceZAN::setSubjectDirectoryAttributes");
    const SubjectDirectoryAttributes* attributes = ext.subjectDirectoryAttributes.get();
    if (attributes == nullptr) {
        ctxPrintf(ctx, "!ext.subjectDirectoryAttributes.avail");
        return;
    }
    ctxPrintf(ctx, "ext.subjectDirectoryAttributes.attributes.size()=%d", static_cast<int>(attributes->attributes.size()));
    ExtensionDisplayBlock& out = at(SUBJECT_DIRECTORY_ATTRIBUTES);
    for (const AttributTypeAndValue& attribute : attributes->attributes)
        attribute.getDisplayLine(out.lines, 0, true);
    out.available = true;
}

void CertExtensionsZAN::addSubtreeLines(const GeneralSubtree& subtree, int titleKey, DisplayLines& lines)
{
    // Lets setNameConstraints pass both subtrees without checking them. An absent subtree adds
    // nothing, not even its title.
    if (!subtree.available)
        return;
    lines.push_back(getCertMsg(titleKey));
    lines.push_back(getCertMsg(CE_IFC_NAMECONSTRAINTS_BASE));
    subtree.base.getText(lines);
    lines.push_back(getCertMsg(CE_IFC_NAMECONSTRAINTS_MIN) + L" " + string2wstring(subtree.minimum));
    // The minimum line is always written, but the maximum only when the model holds a text for it.
    if (!subtree.maximum.empty())
        lines.push_back(getCertMsg(CE_IFC_NAMECONSTRAINTS_MAX) + L" " + string2wstring(subtree.maximum));
}

void CertExtensionsZAN::setNameConstraints()
{
    const NameConstraints* constraints = ext.nameConstraints.get();
    if (constraints == nullptr)
        return;
    ExtensionDisplayBlock& out = at(NAME_CONSTRAINTS);
    addSubtreeLines(constraints->permittedSubtrees, CE_IFC_NAMECONSTRAINTS_PERM, out.lines);
    addSubtreeLines(constraints->excludedSubtrees, CE_IFC_NAMECONSTRAINTS_EXCL, out.lines);
    // Set because the extension exists, even if neither subtree added a line.
    out.available = true;
}

void CertExtensionsZAN::setPrivateKeyUsagePeriod()
{
    const PrivateKeyUsagePeriod* period = ext.privateKeyUsagePeriod.get();
    if (period == nullptr)
        return;
    ExtensionDisplayBlock& out = at(PRIVATE_KEY_USAGE_PERIOD);
    // Both limits are shown as the model holds them, without the formatDisplayDate step that
    // setDateOfCertGen applies.
    out.lines.push_back(getCertMsg(CE_IFC_VAL_PRE) + L" " + string2wstring(period->notBefore));
    out.lines.push_back(getCertMsg(CE_IFC_VAL_POST) + L" " + string2wstring(period->notAfter));
    out.available = true;
}

void CertExtensionsZAN::setAuthorityInfoAccess()
{
    CTX_SCOPE("CertificateGUIInterfaceZAN::setAuthorityInfoAccess");
    const AuthorityInfoAccess* access = ext.authorityInfoAccess.get();
    if (access == nullptr) {
        ctxPrintf(ctx, "Extension nicht verfügbar");
        return;
    }
    ExtensionDisplayBlock& out = at(AUTHORITY_INFO_ACCESS);
    for (const AccessDescription& description : access->accessDescriptions) {
        // Name and OID are both written in every case, with a blank between them; policyIdLine is
        // not used here.
        out.lines.push_back(getCertMsg(CE_IFC_AUTHORITYINFOACCESS_METHOD) + L" " + description.accessMethod.name + L" (" +
                            string2wstring(description.accessMethod.oid) + L")");
        out.lines.push_back(getCertMsg(CE_IFC_AUTHORITYINFOACCESS_LOCATION));
        description.accessLocation.getText(out.lines);
    }
    out.available = true;
}

void CertExtensionsZAN::setLiabilityLimitationFlag()
{
    CTX_SCOPE("CertExtensionsZAN::setLiabilityLimitationFlag");
    const LiabilityLimitationFlag* liability = ext.liabilityLimitationFlag.get();
    ctxPrintf(ctx, "liabilityLimitationFlag %savailable", liability != nullptr ? "" : "not ");
    if (liability == nullptr)
        return;
    ExtensionDisplayBlock& out = at(LIABILITY_LIMITATION_FLAG);
    // The presence of the extension and the value of its flag are separate matters: a flag that is
    // false still gives an available block, with the text for "not set".
    out.lines.push_back(getCertMsg(liability->flag ? CE_IFC_LIAB_SET : CE_IFC_LIAB_NOTSET));
    out.available = true;
}

void CertExtensionsZAN::setDateOfCertGen()
{
    CTX_SCOPE("CertExtensionsZAN::setDateOfCertGen");
    const DateOfCertGen* date = ext.dateOfCertGen.get();
    ctxPrintf(ctx, "dateOfCertGen %savailable", date != nullptr ? "" : "not ");
    if (date == nullptr)
        return;
    ExtensionDisplayBlock& out = at(DATE_OF_CERT_GEN);
    out.lines.push_back(formatDisplayDate(date->dateOfCertGen));
    out.available = true;
}

void CertExtensionsZAN::setProcuration()
{
    if (const Procuration* procuration = ext.procuration.get()) {
        ExtensionDisplayBlock& out = at(PROCURATION);
        // The setter does not set available itself. It hands the flag to getText together with the
        // lines, as the QC statement, monetary limit and restriction setters do too.
        procuration->getText(out.available, out.lines);
    }
}

void CertExtensionsZAN::setQCStatement()
{
    if (const QCStatement* statement = ext.qcStatement.get()) {
        ExtensionDisplayBlock& out = at(QC_STATEMENT);
        statement->getText(out.available, out.lines);
    }
}

void CertExtensionsZAN::setMonetaryLimit()
{
    if (const MonetaryLimit* limit = ext.monetaryLimit.get()) {
        ExtensionDisplayBlock& out = at(MONETARY_LIMIT);
        limit->getText(out.available, out.lines);
    }
}

void CertExtensionsZAN::setRestriction()
{
    CTX_SCOPE("CertExtensionsZAN::setRestriction");
    const Restriction* restriction = ext.restriction.get();
    ctxPrintf(ctx, "restriction %savailable", restriction != nullptr ? "" : "not ");
    if (restriction != nullptr) {
        ExtensionDisplayBlock& out = at(RESTRICTION);
        restriction->getText(out.available, out.lines);
    }
}

void CertExtensionsZAN::setValidityModel()
{
    CTX_SCOPE("CertExtensionsZAN::setValidityModel");
    const ValidityModel* model = ext.validityModel.get();
    if (model == nullptr) {
        ctxPrintf(ctx, "validityModel not available");
        return;
    }
    ExtensionDisplayBlock& out = at(VALIDITY_MODEL);
    out.lines.push_back(getCertMsg(model->chainModel ? CE_IFC_VALIDITYMODE_CHAIN : CE_IFC_VALIDITYMODE_SHELL));
    out.available = true;
}

void CertExtensionsZAN::setAdditionalInformation()
{
    CTX_SCOPE("CertExtensionsZAN::setAdditionalInformation");
    const AdditionalInformation* information = ext.additionalInformation.get();
    if (information == nullptr) {
        ctxPrintf(ctx, "additionalInformation not available");
        return;
    }
    ExtensionDisplayBlock& out = at(ADDITIONAL_INFORMATION);
    out.lines.push_back(information->information.getWString());
    out.available = true;
}

void CertExtensionsZAN::setUBExtensions()
{
    CTX_SCOPE("CertExtensionsZAN::setUBExtensions");
    // Blocks are appended in container order and hold their title in name, because these
    // extensions have no heading key.
    for (const UnknownExtension& unknown : ext.unknownExtensions) {
        ExtensionDisplayBlock entry;
        entry.available = true;
        // A name of fewer than two characters is not used as a title; the OID text takes its
        // place.
        entry.name = unknown.oid.name.size() >= 2 ? unknown.oid.name : string2wstring(unknown.oid.oid);
        // Traced before the unreadable case may replace the name, so the trace shows the name or
        // OID as it was read, possibly empty.
        ctxPrintf(ctx, "Ext: %s", wstring2string(entry.name).c_str());
        // An entry that is no Extension: named by its identifier where one can be read, and said
        // to be unreadable; nothing of it is read as a value.
        if (unknown.entryUnread) {
            // The catalog text replaces the title when the identifier could not be read, or when
            // neither a name nor an OID text is there to show.
            if (unknown.identifierUnread || entry.name.empty())
                entry.name = getCertMsg(CE_CERT_EXT_UNREADABLE_ENTRY);
            entry.lines.push_back(getCertMsg(CE_CERT_VALUE_UNREADABLE));
            ubExtensions.push_back(entry);
            // Skips the dump below, so an entry that is no Extension never has its value handed to
            // the ASN.1 traversal.
            continue;
        }
        std::wostringstream dump;
        CertASN1::traverse(ctx, dump, unknown.value, {});
        // The whole dump becomes a single element of lines, whatever its length, so callers find
        // it complete in lines[0].
        entry.lines.push_back(dump.str());
        // The narrow copy of the dump is needed only for the hex trace, so the conversion is
        // skipped when tracing is off.
        if (ctxIsTraced(ctx)) {
            const std::string text = wstring2string(dump.str());
            ctxHexDump(ctx, text.data(), static_cast<int>(text.size()));
        }
        ubExtensions.push_back(entry);
    }
}
