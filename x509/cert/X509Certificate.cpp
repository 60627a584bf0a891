/*
 * Fills a certificate record from DER bytes or from an already built ASN.1 tree and answers
 * questions about it: labels, mail address, sign time, fingerprints and classification. Both
 * entries run through one helper that resets the record, lets CertParser::parse do the reading and
 * turns an exception into false. The text and classification methods then read the decoded body,
 * while comparisons by encoding use the stored DER and the copied name and serial elements. The
 * self-signed result and the digest OID are worked out on first use and kept until the next reset.
 * The added test fingerprints belong to the whole process, not to one certificate, and are guarded
 * by a mutex.
 */
#include "x509/cert/X509Certificate.h"

#include "asn1/ASN1ObjectFactory.h"
#include "catalogs/ManageLanguage.h"
#include "crypto/HashDigest.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "foundation/files/File.h"
#include "x509/cert/CertClassification.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/OtherName.h"
#include "x509/store/X509Manager.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <mutex>

namespace {

// OID texts are written with blanks between the arcs, as the parsed attribute types are. They are
// compared as plain strings, so a dotted spelling would not match.
constexpr const char* COMMON_NAME = "2 5 4 3";
constexpr const char* SURNAME = "2 5 4 4";
constexpr const char* ORGANIZATION = "2 5 4 10";
constexpr const char* ORGANIZATIONAL_UNIT = "2 5 4 11";
constexpr const char* PSEUDONYM = "2 5 4 65";
constexpr const char* EMAIL_ADDRESS = "1 2 840 113549 1 9 1";

// The first non-empty label of the attribute types, tried in order.
std::wstring firstLabel(const Name& name, const std::string& requested, std::initializer_list<const char*> fallbacks)
{
    // The requested type goes first, and the fallbacks count only when it gives an empty label. A
    // request for "2 5 4 10" on a subject holding just a commonName therefore returns the
    // commonName, not an empty text.
    std::wstring label = getLabelLocal(name.attributes, requested);
    for (const char* type : fallbacks) {
        if (!label.empty())
            break;
        label = getLabelLocal(name.attributes, type);
    }
    return label;
}

} // namespace

// --- labels ---------------------------------------------------------------------------------

std::wstring getLabelLocal(const std::vector<AttributTypeAndValue>& attributes, const std::string& type)
{
    for (const AttributTypeAndValue& attribute : attributes) {
        // The test for an empty list must stand before front(), which is undefined on an empty
        // vector. An empty first value does not end the search: of two attributes of the type with
        // first values "" and "Test", the second gives the label.
        if (attribute.type.oid != type || attribute.values.empty() || attribute.values.front().empty())
            continue;
        return valueDisplayText(attribute.values.front());
    }
    return std::wstring();
}

std::string getLabelLocalA(const std::vector<AttributTypeAndValue>& attributes, const std::string& type)
{
    return wstring2string(getLabelLocal(attributes, type));
}

// --- lifecycle ------------------------------------------------------------------------------

X509Certificate::X509Certificate()
{
    reset();
}

void X509Certificate::reset()
{
    // 0 makes the next isSelfSigned run its test again. This cache and digestOid are derived from
    // the fields cleared here, so they must be cleared with them, or a reused object would answer
    // for its previous certificate.
    selfSignedState = 0;
    signatureAlgorithm.reset();
    digestOid.clear();
    signatureValue.clear();
    tbs.reset();
    parsed = false;
    qualifiedState = false;
    encoded.clear();
    tbsEncoded.clear();
    // A failed parse must not show values of the certificate read before it.
    signatureText.clear();
    serialNumberNode.clear();
    issuerNode.clear();
    subjectNode.clear();
}

bool X509Certificate::isSelfSigned() const
{
    if (selfSignedState == 0) {
        // isParentCertificate takes no mode argument, so the mode is set through the scope object,
        // which has to be alive during the call. The certificate is passed as both parent and
        // child.
        const int mode = isTCCertificate() ? X509Manager::COMPARE_VALUES : X509Manager::COMPARE_BYTES;
        const X509Manager::CompareModeScope scope(mode);
        // A negative result is stored as 2, not 0, so it is cached as well and the store is not
        // asked again.
        selfSignedState = X509Manager::getInstance()->isParentCertificate(*this, *this) ? 1 : 2;
    }
    return selfSignedState == 1;
}

bool X509Certificate::hasFullCertPath(X509Manager& manager, const X509Certificate& cert,
                                      ObjList<RP<ManagerCertEntry>>& path)
{
    CTX_SCOPE("X509Certificate::hasFullCertPath");
    RP<ManagerCertEntry> entry;
    {
        // The lock covers the lookup and the overwriting together, so no other holder of it meets
        // a half-copied entry. The block ends before the path search starts.
        X509Manager::Lock lock;
        manager.getOrAddEntry(entry, cert, true, true);
        // Addresses are compared, not contents: a caller may pass the very certificate that lies
        // in the entry, and then there is nothing to copy. Otherwise the entry takes over the
        // given object's whole state, its qualifiedState included.
        if (&entry->cert != &cert)
            entry->cert = cert;
    }
    return manager.findParentCertificates(entry, path);
}

// --- parsing --------------------------------------------------------------------------------

namespace {

// init, for parse also with the bytes `der` that the tree was read from; parse's tree is its
// own scratch (`scratch`), which the reader may take elements out of.
bool initCertificate(X509Certificate& cert, const ASN1Object& certificate, ASN1Object* scratch,
                     const ByteBuffer* der, bool addToStore)
{
    CTX_SCOPE("X509Certificate::init");
    // This exit comes before the reset. Through init the certificate keeps its former content;
    // through parse it has already been emptied.
    if (!certificate.parsed)
        return false;
    try {
        cert.reset();
        // Only parse supplies both pointers. init passes null for both, so the caller's tree is
        // read through the const reference and no element is taken out of it.
        if (der && scratch)
            CertParser::parse(*scratch, *der, cert, addToStore);
        else
            CertParser::parse(certificate, cert, addToStore);
        return true;
    } catch (const BaseException& e) {
        ctxPrintf(ctx, "parse failed: %s", e.what());
    } catch (const OtherNameError& e) {
        ctxPrintf(ctx, "parse failed: %s", e.what());
    } catch (const std::exception& e) {
        ctxPrintf(ctx, "parse failed: %s", e.what());
    } catch (...) {
        ctxPrintf(ctx, "parse failed: unknown exception");
    }
    // Reached only from the handlers above. The flag is cleared once more so that it is false even
    // if the reader had set it before throwing.
    cert.parsed = false;
    return false;
}

} // namespace

bool X509Certificate::parse(const ByteBuffer& der, bool addToStore)
{
    CTX_SCOPE("X509Certificate::parse");
    if (der.isEmpty())
        return false;
    try {
        // Needed although the helper resets too: when the tree cannot be built, the helper is
        // either not reached or returns before its own reset, and the old certificate would stay
        // visible.
        reset();
        ASN1Object tree;
        tree.parse(der);
        // The same tree serves as source and as scratch. It is local and not used after this call,
        // so the reader may empty it.
        return initCertificate(*this, tree, &tree, &der, addToStore);
    } catch (...) {
        // init catches everything itself; this guards the tree's own work.
        ctxPrintf(ctx, "exception while parsing %d octets", der.size());
        parsed = false;
        return false;
    }
}

bool X509Certificate::init(const ASN1Object& certificate, bool addToStore)
{
    return initCertificate(*this, certificate, nullptr, nullptr, addToStore);
}

// --- texts ----------------------------------------------------------------------------------

std::string X509Certificate::getSerialNumber(bool hexForm, bool withoutBlanks) const
{
    // The decimal text is returned as it is; withoutBlanks has no effect on it.
    if (!hexForm)
        return tbs.serialNumber;
    std::string hex = tbs.serialNumberHex;
    // The blanks are removed from a copy; the stored hex text keeps them.
    if (withoutBlanks)
        std::erase(hex, ' ');
    return hex;
}

std::string X509Certificate::getSubjectLabel(std::string attributeType) const
{
    return wstring2string(
        firstLabel(tbs.subject, attributeType, {COMMON_NAME, PSEUDONYM, SURNAME, ORGANIZATIONAL_UNIT, ORGANIZATION}));
}

std::wstring X509Certificate::getIssuerLabel(std::string attributeType) const
{
    CTX_SCOPE("X509Certificate::getIssuerLabel");
    // The issuer prefers the organisation, the subject the commonName. With O=Example and
    // CN=Example CA and a requested type that is absent, this gives "Example", while
    // getSubjectLabel on the same name gives "Example CA".
    const std::wstring label =
        firstLabel(tbs.issuer, attributeType, {ORGANIZATION, ORGANIZATIONAL_UNIT, COMMON_NAME, SURNAME});
    ctxPrintf(ctx, "label.size()=%d", static_cast<int>(label.size()));
    return label;
}

std::string X509Certificate::getIssuerLabelA(std::string attributeType) const
{
    return wstring2string(getIssuerLabel(std::move(attributeType)));
}

namespace {

// The first emailAddress of the attributes as the viewer shows it: its characters whatever the
// string type, or "(nicht lesbar)", never the value text's own form (hex units for a UTF8String).
// Without one, an attribute whose type cannot be read may be the address: it cannot be read
// either. The name constraints bind the same addresses (IssuerRules).
std::string shownMailAddress(const std::vector<AttributTypeAndValue>& attributes)
{
    bool typeUnread = false;
    for (const AttributTypeAndValue& attribute : attributes) {
        // The first emailAddress with a value decides, even when its text is empty; getLabelLocal
        // would go on to the next one.
        if (attribute.type.oid == EMAIL_ADDRESS && !attribute.values.empty())
            return wstring2string(valueDisplayText(attribute.values.front()));
        // Only remembered, not returned at once, because a readable emailAddress may still follow
        // and then wins. An unreadable type followed by just a commonName ends in the placeholder
        // text.
        typeUnread = typeUnread || attribute.type.oid.empty();
    }
    return typeUnread ? wstring2string(getCertMsg(CE_CERT_VALUE_UNREADABLE)) : std::string();
}

} // namespace

std::string X509Certificate::getEmailAddress() const
{
    // The alternative names, read once as general names: their first mail name in their order,
    // of whichever form holds it. Where they are there, the subject's address is not the one.
    const Extensions& extensions = tbs.extensions;
    if (extensions.subjectAltNameSIGI) {
        const std::string unreadable = wstring2string(getCertMsg(CE_CERT_VALUE_UNREADABLE));
        for (const GeneralName& name : extensions.subjectAltNameSIGI->names.names) {
            if (name.hasRfc822Name)
                return name.unreadable ? unreadable : name.rfc822Name;
            if (name.hasOtherName && name.otherName.kind == OtherName::SMTP_UTF8_MAILBOX)
                return wstring2string(name.otherName.value);
            // Binding the reference reads nothing yet. The attribute is looked at only after
            // hasOtherName and the kind have been checked.
            const AttributTypeAndValue& attribute = name.otherName.attribute;
            if (name.hasOtherName && name.otherName.kind == OtherName::GERMAN_NAME && attribute.type.oid == EMAIL_ADDRESS)
                return wstring2string(valueDisplayText(attribute.values.front()));
        }
        // Alternative names without a mail name, for instance DNS names alone, end here with an
        // empty text even if the subject has an emailAddress.
        return std::string();
    }
    return shownMailAddress(tbs.subject.attributes);
}

std::string X509Certificate::getCertSignTime(bool useDateOfCertGen) const
{
    CTX_SCOPE("X509Certificate::getCertSignTime");
    return certSignTime(ctx, tbs.extensions, tbs.validity, useDateOfCertGen);
}

std::string X509Certificate::getDigestOid()
{
    // The lookup uses the algorithm named inside the body, not the outer signatureAlgorithm. An
    // unknown algorithm leaves the cache empty, so it is looked up again on each call.
    if (digestOid.empty()) {
        std::string text;
        if (getSignatureDigestOID(tbs.signature.algorithm.oid, &text))
            digestOid = text;
    }
    return digestOid;
}

// --- comparison nodes -----------------------------------------------------------------------

bool X509Certificate::getIssuerAndSerial(ASN1Object& out, bool asIssuerSerial) const
{
    CTX_SCOPE("X509Certificate::getIssuerAndSerial");
    ASN1ObjectFactory factory;
    factory.createSequence(&out, nullptr);
    if (asIssuerSerial) {
        ASN1Object* names = factory.createSequence(nullptr, &out);
        // The tag number 4 is directoryName in GeneralName. 0xA0 is the context-specific class
        // (0x80) with the constructed bit (0x20), which together with the 4 gives the octet A4.
        // The tag is explicit because Name is a CHOICE, so the issuer element goes inside it
        // unchanged.
        ASN1Object* directoryName = factory.createConstuctedExplicipTagged(nullptr, names, 4, 0xA0);
        directoryName->addObject(issuerNode);
    } else {
        out.addObject(issuerNode);
    }
    // Both forms end with the serial number. Elements are encoded in the order they are added, so
    // this has to follow the issuer part.
    out.addObject(serialNumberNode);
    return true;
}

bool X509Certificate::isSameCertificate(const X509Certificate& other) const
{
    // The whole encoding counts, signature included: two certificates with the same body but
    // different signature octets are different.
    return encoded.equals(other.encoded);
}

// --- classification -------------------------------------------------------------------------

namespace {

constexpr const char* COUNTRY_NAME = "2 5 4 6";
constexpr const char* DESCRIPTION = "2 5 4 13";

// The regulator's organisation names as UTF-8, before lower-casing.
constexpr const char* REGTP_ORGANISATIONS[] = {
    "Regulierungsbeh\xC3\xB6rde f\xC3\xBCr Telekommunikation und Post",
    "Regulierungsbehoerde f\xC3\xBCr Telekommunikation und Post",
    "RegTP",
};

// The Datev certificate with the tolerated signature padding: the DER of its serialNumber
// element (INTEGER 42) and of its issuer Name, 126 octets: C=DE, O=DATEV eG, OU=Palvorin Test,
// CN=Palvorin DATEV Test CA followed by 35 "X", all PrintableString. These identify the
// builder's datev-ca / datev-wrong-padding fixtures, not a production certificate.
constexpr BYTE DATEV_SERIAL_ELEMENT[] = {0x02, 0x01, 0x2A};
constexpr BYTE DATEV_ISSUER_NAME[] = {
    0x30, 0x7C, 0x31, 0x0B, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x13,
    0x02, 0x44, 0x45, 0x31, 0x11, 0x30, 0x0F, 0x06, 0x03, 0x55, 0x04, 0x0A,
    0x13, 0x08, 0x44, 0x41, 0x54, 0x45, 0x56, 0x20, 0x65, 0x47, 0x31, 0x16,
    0x30, 0x14, 0x06, 0x03, 0x55, 0x04, 0x0B, 0x13, 0x0D, 0x50, 0x61, 0x6C,
    0x76, 0x6F, 0x72, 0x69, 0x6E, 0x20, 0x54, 0x65, 0x73, 0x74, 0x31, 0x42,
    0x30, 0x40, 0x06, 0x03, 0x55, 0x04, 0x03, 0x13, 0x39, 0x50, 0x61, 0x6C,
    0x76, 0x6F, 0x72, 0x69, 0x6E, 0x20, 0x44, 0x41, 0x54, 0x45, 0x56, 0x20,
    0x54, 0x65, 0x73, 0x74, 0x20, 0x43, 0x41, 0x58, 0x58, 0x58, 0x58, 0x58,
    0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58,
    0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58,
    0x58, 0x58, 0x58, 0x58, 0x58, 0x58,
};
// Stops the build when an edit drops or adds an octet. Without it the comparison would silently
// stop matching.
static_assert(sizeof(DATEV_ISSUER_NAME) == 126);

// The group tells which of the two fingerprints the entry is compared with. The text is
// lower-cased when it is added, so the search can use plain equality.
struct TestFingerprint {
    RegulatorFingerprintList::Group group;
    std::string lowerCased;
};

// Guards the list below; adding, clearing and the snapshot all take it.
std::mutex testFingerprintLock;
std::vector<TestFingerprint> testFingerprints;

// Returns a copy, so the search runs without the lock and is not disturbed by entries added or
// cleared meanwhile.
std::vector<TestFingerprint> testFingerprintSnapshot()
{
    const std::lock_guard<std::mutex> lock(testFingerprintLock);
    return testFingerprints;
}

// A value text's value as narrow display text, ASCII letters lower-cased.
std::string lowerCasedValue(const std::string& valueText)
{
    std::string text = wstring2string(valueDisplayText(valueText));
    tolower(text);
    return text;
}

} // namespace

bool X509Certificate::isQualified() const
{
    CTX_SCOPE("X509Certificate::isQualified");
    // The flag overrides the certificate's own content: once it is set, neither extensions nor
    // subject are looked at.
    if (qualifiedState) {
        ctxPrintf(ctx, "isQualifiedState is set");
        return true;
    }
    const bool lawRules = isQualifiedBySignatureLaw(ctx, tbs.extensions, getCertSignTime(true));

    // Spanish qualified certificates say so in the subject's description. The description is
    // read as display text, so a UTF8String or BMPString one counts like a PrintableString.
    bool spanishRule = false;
    if (tbs.subject.findType(COUNTRY_NAME, "ES") >= 0) {
        const int description = tbs.subject.findType(DESCRIPTION, "");
        // Index 0 is a valid hit, so the test is for negative values. All values of this one
        // description attribute are tried.
        if (description >= 0) {
            for (const std::string& valueText : tbs.subject.attributes[static_cast<std::size_t>(description)].values) {
                UniString text(valueDisplayText(valueText));
                text.toLower();
                // Only the beginning counts: "Qualified Certificate for signing" matches after
                // lower-casing, "This is a qualified certificate" does not.
                if (text.startsWith("qualified certificate"))
                    spanishRule = true;
            }
        }
    }
    return lawRules || spanishRule;
}

bool X509Certificate::isGerman() const
{
    CTX_SCOPE("X509Certificate::isGerman");
    // findType gives a position, and a name often starts with its country: for C=DE, O=Example the
    // result is 0, which must count as found.
    return tbs.issuer.findType(COUNTRY_NAME, "DE") >= 0;
}

void X509Certificate::getFingerprints(UniString& certificateFingerprint, UniString& bodyFingerprint) const
{
    // SHA-1 gives 20 octets, thus 40 hex digits and 19 blanks, the 59 characters of each text.
    certificateFingerprint = sha1FingerprintText(encoded);
    bodyFingerprint = sha1FingerprintText(tbsEncoded);
}

bool X509Certificate::isRegTPFingerprint(UniString& certificateFingerprint, UniString& bodyFingerprint)
{
    CTX_SCOPE("X509Certificate::isRegTPFingerprint");
    // One snapshot serves the traced total and the search, so both refer to the same list.
    const std::vector<TestFingerprint> extra = testFingerprintSnapshot();
    if (ctxIsTraced(ctx)) {
        const std::string certificateText = certificateFingerprint.getAnsiString();
        const std::string bodyText = bodyFingerprint.getAnsiString();
        ctxPrintf(ctx, "Fingerprint (Search in %d Fingerprints): %s %s",
                  RegulatorFingerprintList::TOTAL_COUNT + static_cast<int>(extra.size()), certificateText.c_str(),
                  bodyText.c_str());
    }
    // Lower-casing comes after the trace, which therefore shows the texts as the caller passed
    // them, and before the search, whose added entries are stored in lower case.
    certificateFingerprint.toLower();
    bodyFingerprint.toLower();
    const std::string certificateText = certificateFingerprint.getAnsiString();
    const std::string bodyText = bodyFingerprint.getAnsiString();

    // 0 means not found, since entries are numbered from 1. A match of either fingerprint is
    // enough; the body's is tried only when the certificate's has failed.
    int number = RegulatorFingerprintList::find(RegulatorFingerprintList::FIRST_GROUP, certificateText);
    if (number == 0)
        number = RegulatorFingerprintList::find(RegulatorFingerprintList::SECOND_GROUP, bodyText);
    // The added entries come last and the first match ends the loop. With 35 built-in entries,
    // index 0 is reported as 35 + 1 + 0 = 36.
    for (std::size_t i = 0; number == 0 && i < extra.size(); ++i) {
        const std::string& text = extra[i].group == RegulatorFingerprintList::FIRST_GROUP ? certificateText : bodyText;
        if (extra[i].lowerCased == text)
            number = RegulatorFingerprintList::TOTAL_COUNT + 1 + static_cast<int>(i);
    }
    if (number == 0)
        return false;
    ctxPrintf(ctx, "Found: %d", number);
    return true;
}

void X509Certificate::addRegTPTestFingerprint(RegulatorFingerprintList::Group group, const std::string& fingerprint)
{
    std::string lowerCased = fingerprint;
    tolower(lowerCased);
    const std::lock_guard<std::mutex> lock(testFingerprintLock);
    testFingerprints.push_back({group, std::move(lowerCased)});
}

void X509Certificate::clearRegTPTestFingerprints()
{
    const std::lock_guard<std::mutex> lock(testFingerprintLock);
    // Numbering follows the position in the list, so the next fingerprint added is number 36
    // again.
    testFingerprints.clear();
}

bool X509Certificate::isRegTPOrganisation() const
{
    CTX_SCOPE("X509Certificate::isRegTPOrganisation");
    // The regulator wrote its name as T.61 (ö and ü as diacritic and letter): read as T.61
    // even where Latin-1 would read those octets otherwise.
    std::string organisation;
    for (const AttributTypeAndValue& attribute : tbs.subject.attributes) {
        // Only the first organizationName with a non-empty first value is used; a later one is not
        // compared, even if it would match.
        if (attribute.type.oid == ORGANIZATION && !attribute.values.empty() && !attribute.values.front().empty()) {
            organisation = wstring2string(valueReadingText(attribute.values.front()));
            break;
        }
    }
    tolower(organisation);
    for (const char* literal : REGTP_ORGANISATIONS) {
        // The literal goes through the same lower-casing as the subject's text, so the octets of ö
        // and ü are treated alike on both sides.
        std::string text = literal;
        tolower(text);
        // The whole text must be equal: "RegTP Test" is not accepted. A subject without an
        // organisation leaves an empty text, which equals none of the names.
        if (organisation == text)
            return true;
    }
    return false;
}

bool X509Certificate::isTCCertificate() const
{
    CTX_SCOPE("isTCCertificate");
    for (const AttributTypeAndValue& attribute : tbs.issuer.attributes) {
        // Attribute types are ignored and every value is searched, so the name may stand in the
        // organisation, the unit or the commonName. isSelfSigned picks its compare mode by this
        // result.
        for (const std::string& valueText : attribute.values) {
            const std::string value = lowerCasedValue(valueText);
            ctxPrintf(ctx, "Value=%s", value.c_str());
            const std::size_t found = value.find("tc trustcenter");
            // npos is traced as -1. For "TC TrustCenter AG" the position is 0, which is a hit, so
            // the test below is against npos and not against zero.
            ctxPrintf(ctx, "Compare Result=%i", found == std::string::npos ? -1 : static_cast<int>(found));
            if (found != std::string::npos) {
                ctxPrintf(ctx, "OK");
                return true;
            }
        }
    }
    return false;
}

bool X509Certificate::isDatevCertWithWrongPadding() const
{
    CTX_SCOPE("X509Certificate::isDatevCertWithWrongPadding");
    // A serial number is unique only within its issuer, so both elements must match. They are
    // compared as encodings, so the same name in another string type does not match.
    const bool result =
        serialNumberNode.compareBytes(ByteBuffer(DATEV_SERIAL_ELEMENT, static_cast<int>(sizeof DATEV_SERIAL_ELEMENT))) &&
        issuerNode.compareBytes(ByteBuffer(DATEV_ISSUER_NAME, static_cast<int>(sizeof DATEV_ISSUER_NAME)));
    ctxPrintf(ctx, "return %i", result ? 1 : 0);
    return result;
}
