// The extension frame (extInit), the identifiers and class texts of all 27 classes, deep
// copies of classes with nested records, and the wide-text helper of the decoders.
#include "x509/extensions/Extensions.h"

#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using der::encodingOf;
using der::extension;
using der::octets;

// Loads the German catalog once for the suite, since the tests compare identifiers with their
// catalog names.
class ExtensionTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

// One extension entry and the criticality that the frame must read from it.
struct FrameCase {
    const char* label;
    ByteBuffer entry;
    bool critical;
};

TEST_F(ExtensionTest, FrameReadsIdentifierCriticalityAndValue)
{
    // The OCTET STRING wraps the encoded extension value; the frame keeps this wrapper and does
    // not look inside.
    const ByteBuffer value = octets(bytes({0x03, 0x02, 0x06, 0xC0}));
    // A missing BOOLEAN means not critical. An explicit FALSE, which DER would leave out as the
    // default, is accepted and means the same.
    const FrameCase cases[] = {
        {"no BOOLEAN", der::seq({der::oid("2.5.29.15"), value}), false},
        {"TRUE", der::seq({der::oid("2.5.29.15"), der::boolean(true), value}), true},
        {"FALSE", der::seq({der::oid("2.5.29.15"), der::boolean(false), value}), false},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.label);
        Extension ext;
        // Both flags start at the opposite of what is expected, so the checks prove that extInit
        // writes them and does not merely leave the defaults.
        ext.critical = !c.critical;
        ext.available = true;
        EXPECT_TRUE(ext.extInit(der::parse(c.entry), "KeyUsage", "2 5 29 15"));
        EXPECT_EQ(ext.critical, c.critical);
        // extInit reads only the frame. Setting available is left to the class that decodes the
        // value, after the frame has been read.
        EXPECT_FALSE(ext.available);
        EXPECT_EQ(ext.extnID.oid, "2 5 29 15");
        EXPECT_EQ(ext.extnID.name, getOidName("2 5 29 15"));
        EXPECT_EQ(toHex(encodingOf(ext.extnValue)), toHex(value));
        // The base decodes nothing.
        EXPECT_FALSE(ext.setExtnValue(ext.extnValue));
        EXPECT_FALSE(ext.available);
    }
}

// An entry has two or three elements, and their number decides how they are read: with two, the
// second must be the OCTET STRING; with three, the middle one must be the BOOLEAN and the last one
// the OCTET STRING.
TEST_F(ExtensionTest, FrameRefusesMalformedEntries)
{
    const ByteBuffer id = der::oid("2.5.29.15");
    const ByteBuffer value = octets(bytes({0x05, 0x00}));
    // The wrong-OID text ends in "or )" because no alternative identifier is passed. The padded
    // identifier encodes the last arc as 80 0F instead of 0F; the leading 80 adds no value bits,
    // and DER forbids it. In the BOOLEAN message the class text comes first.
    const MessageCase cases[] = {
        {"one element", der::seq({id}), "Falsche Anzahl Elemente in SEQ!"},
        {"four elements", der::seq({id, der::boolean(true), value, value}), "Falsche Anzahl Elemente in SEQ!"},
        {"no SEQUENCE", value, "SEQ erwartet!"},
        {"SET", der::set({id, value}), "SEQ erwartet!"},
        {"first element no OID", der::seq({der::integer({1}), value}), "CertParseError"},
        {"wrong OID", extension("2.5.29.19", bytes({0x05, 0x00})),
         "Falscher OID (found=2 5 29 19, expect=2 5 29 15 or )"},
        {"INTEGER instead of OCTET STRING", der::seq({id, der::integer({1})}), "Kein OctetString gefunden!"},
        {"critical entry without OCTET STRING", der::seq({id, der::boolean(true), der::integer({1})}),
         "Kein OctetString gefunden!"},
        {"INTEGER instead of BOOLEAN", der::seq({id, der::integer({1}), value}), "KeyUsage kein Boolean gefunden!"},
        // The one reading of the frame (readExtensionFrame): an identifier in DER, the flag before
        // the value, the value in DER's primitive form.
        {"padded identifier", der::seq({fromHex("06 04 55 1D 80 0F"), value}), "CertParseError"},
        {"BOOLEAN after the OCTET STRING", der::seq({id, value, der::boolean(false)}), "KeyUsage kein Boolean gefunden!"},
        {"constructed OCTET STRING", der::seq({id, der::tlv(0x24, value)}), "Kein OctetString gefunden!"},
        {"two elements, BOOLEAN and no OCTET STRING", der::seq({id, der::boolean(true)}), "Kein OctetString gefunden!"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.label);
        Extension ext;
        // Starts at true, so a refusal must have cleared it before throwing. An object that is
        // used again cannot pass off its earlier value as the new one.
        ext.available = true;
        EXPECT_EQ(thrownText([&] { ext.extInit(der::parse(c.encoding), "KeyUsage", "2 5 29 15"); }), c.message);
        EXPECT_FALSE(ext.available);
    }
}

// Hides the class behind a common signature so that all of them fit into one table. Each call
// makes a fresh object and drops it; only the exception matters.
template <class T>
std::function<void(const ASN1Object&)> initOf()
{
    return [](const ASN1Object& entry) { T().init(entry); };
}

// For the classes whose init takes the identifier as an argument. The lambda captures oid by
// value, because the parameter is gone by the time the lambda runs.
template <class T>
std::function<void(const ASN1Object&)> altNameInitOf(const std::string& oid)
{
    return [oid](const ASN1Object& entry) { T().init(entry, oid); };
}

// className only labels the trace of a failed check. nameText is the text the class hands to the
// frame, which need not be the same, as with "AuhtorityKeyIdentifier" and "cRLDistributionPoints".
struct ClassFrame {
    const char* className;
    std::function<void(const ASN1Object&)> init;
    std::string dottedOid;
    std::string accepted;  // the expected and alternative identifier of the wrong-OID message
    std::string nameText;
};

// Each class's init runs the frame with its own identifier and class text: an entry of its
// identifier with an INTEGER in place of the BOOLEAN names the class, an entry of another
// identifier names the identifiers the class accepts.
TEST_F(ExtensionTest, EveryClassFramesWithItsIdentifierAndText)
{
    // accepted is compared to the letter. With a single identifier it ends in "or " and a blank;
    // LiabilityLimitationFlag and Admission have a second identifier behind the "or". A new class
    // needs its row here and a higher count in the assertion below.
    const ClassFrame classes[] = {
        {"KeyUsage", initOf<KeyUsage>(), "2.5.29.15", "2 5 29 15 or ", "KeyUsage"},
        {"ExtKeyUsage", initOf<ExtKeyUsage>(), "2.5.29.37", "2 5 29 37 or ", "ExtKeyUsage"},
        {"BasicConstraints", initOf<BasicConstraints>(), "2.5.29.19", "2 5 29 19 or ", "BasicConstraints"},
        {"SubjectKeyIdentifier", initOf<SubjectKeyIdentifier>(), "2.5.29.14", "2 5 29 14 or ", "SubjectKeyIdentifier"},
        {"AuthorityKeyIdentifier", initOf<AuthorityKeyIdentifier>(), "2.5.29.35", "2 5 29 35 or ",
         "AuhtorityKeyIdentifier"},
        {"PrivateKeyUsagePeriod", initOf<PrivateKeyUsagePeriod>(), "2.5.29.16", "2 5 29 16 or ",
         "PrivateKeyUsagePeriod"},
        {"PolicyMappings", initOf<PolicyMappings>(), "2.5.29.33", "2 5 29 33 or ", "PolicyMappings"},
        {"PolicyConstraints", initOf<PolicyConstraints>(), "2.5.29.36", "2 5 29 36 or ", "PolicyConstraints"},
        {"NameConstraints", initOf<NameConstraints>(), "2.5.29.30", "2 5 29 30 or ", "NameConstraints"},
        {"SubjectDirectoryAttributes", initOf<SubjectDirectoryAttributes>(), "2.5.29.9", "2 5 29 9 or ",
         "SubjectDirectoryAttributes"},
        {"SubjectAltName", altNameInitOf<SubjectAltName>("2 5 29 17"), "2.5.29.17", "2 5 29 17 or ", "SubjectAltName"},
        {"SubjectAltNameSIGI", altNameInitOf<SubjectAltNameSIGI>("2 5 29 18"), "2.5.29.18", "2 5 29 18 or ",
         "SubjectAltNameSIGI"},
        {"LiabilityLimitationFlag", initOf<LiabilityLimitationFlag>(), "0.2.262.1.10.12",
         "0 2 262 1 10 12 or 0 2 262 1 10 12 0", "LiabilityLimitationFlag"},
        {"DateOfCertGen", initOf<DateOfCertGen>(), "1.3.36.8.3.1", "1 3 36 8 3 1 or ", "DateOfCertGen"},
        {"Procuration", initOf<Procuration>(), "1.3.36.8.3.2", "1 3 36 8 3 2 or ", "Procuration"},
        {"Admission", initOf<Admission>(), "1.3.36.8.3.11", "1 3 36 8 3 11 or 1 3 36 8 3 3", "Admission"},
        {"MonetaryLimit", initOf<MonetaryLimit>(), "1.3.36.8.3.4", "1 3 36 8 3 4 or ", "MonetaryLimit"},
        {"DeclarationOfMajority", initOf<DeclarationOfMajority>(), "1.3.36.8.3.5", "1 3 36 8 3 5 or ",
         "DeclarationOfMajority"},
        {"ICCSN", initOf<ICCSN>(), "1.3.36.8.3.6", "1 3 36 8 3 6 or ", "ICCSN"},
        {"PKReference", initOf<PKReference>(), "1.3.36.8.3.7", "1 3 36 8 3 7 or ", "PKReference"},
        {"Restriction", initOf<Restriction>(), "1.3.36.8.3.8", "1 3 36 8 3 8 or ", "Restriction"},
        {"AdditionalInformation", initOf<AdditionalInformation>(), "1.3.36.8.3.15", "1 3 36 8 3 15 or ",
         "AdditionalInformation"},
        {"QCStatement", initOf<QCStatement>(), "1.3.6.1.5.5.7.1.3", "1 3 6 1 5 5 7 1 3 or ", "QCStatement"},
        {"ValidityModel", initOf<ValidityModel>(), "1.3.6.1.4.1.8301.3.5", "1 3 6 1 4 1 8301 3 5 or ",
         "ValidityModel"},
        {"CertificatePolicies", initOf<CertificatePolicies>(), "2.5.29.32", "2 5 29 32 or ", "CertificatePolicies"},
        {"CRLDistributionPoints", initOf<CRLDistributionPoints>(), "2.5.29.31", "2 5 29 31 or ",
         "cRLDistributionPoints"},
        {"AuthorityInfoAccess", initOf<AuthorityInfoAccess>(), "1.3.6.1.5.5.7.1.1", "1 3 6 1 5 5 7 1 1 or ",
         "AuthorityInfoAccess"},
    };
    ASSERT_EQ(std::size(classes), 27u);
    const ByteBuffer value = octets(bytes({0x05, 0x00}));
    for (const ClassFrame& c : classes) {
        SCOPED_TRACE(c.className);
        // The identifier is right and the entry has three elements, so the frame gets as far as
        // the middle one and fails there with the class text in its message.
        const ByteBuffer ownId = der::seq({der::oid(c.dottedOid), der::integer({1}), value});
        EXPECT_EQ(thrownText([&] { c.init(der::parse(ownId)); }), c.nameText + " kein Boolean gefunden!");
        const ByteBuffer otherId = extension("1.2.3.4", bytes({0x05, 0x00}));
        EXPECT_EQ(thrownText([&] { c.init(der::parse(otherId)); }),
                  "Falscher OID (found=1 2 3 4, expect=" + c.accepted + ")");
    }
}

// Both classes take a second identifier. extnID then holds the one found in the entry, not the
// primary one.
TEST_F(ExtensionTest, SecondIdentifiersAreAccepted)
{
    {
        LiabilityLimitationFlag flag;
        EXPECT_NO_THROW(flag.init(der::parse(extension("0.2.262.1.10.12.0", der::boolean(true)))));
        EXPECT_EQ(flag.extnID.oid, "0 2 262 1 10 12 0");
        EXPECT_EQ(flag.alternativeOid, "0 2 262 1 10 12 0");
    }
    {
        Admission admission;
        // The smallest admission: the outer SEQUENCE with an empty list of contents, so init
        // passes the frame and the decoding as well.
        EXPECT_NO_THROW(admission.init(der::parse(extension("1.3.36.8.3.3", der::seq({der::seq({})})))));
        EXPECT_EQ(admission.extnID.oid, "1 3 36 8 3 3");
        EXPECT_EQ(admission.alternativeOid, "1 3 36 8 3 3");
    }
}

// The base fields of a framed object, marked available as a decoder would leave it.
void frame(Extension& ext, const std::string& dottedOid, const std::string& oid)
{
    ext.extInit(der::parse(extension(dottedOid, true, bytes({0x30, 0x00}))), "Test", oid);
    // Must come after extInit, which clears available.
    ext.available = true;
}

// Pairs with frame, which builds a critical entry around 30 00. The expected "04023000" is the
// OCTET STRING tag, the length 2 and those two octets.
void expectFrameCopied(const Extension& copy, const std::string& oid)
{
    EXPECT_TRUE(copy.available);
    EXPECT_TRUE(copy.critical);
    EXPECT_EQ(copy.extnID.oid, oid);
    EXPECT_EQ(copy.extnID.name, getOidName(oid));
    EXPECT_EQ(toHex(encodingOf(copy.extnValue)), "04023000");
}

// Takes a list under a SEQUENCE tag as well as one under a context tag, as the issuer of a
// distribution point has it.
GeneralNames namesOf(const ByteBuffer& list)
{
    GeneralNames names;
    names.init(der::parse(list));
    return names;
}

TEST_F(ExtensionTest, NameConstraintsCopyOutlivesItsSource)
{
    // On the heap, so that reset can destroy the source before the copy is examined. A copy that
    // still pointed into its source would then be reading freed memory.
    auto source = std::make_unique<NameConstraints>();
    frame(*source, "2.5.29.30", "2 5 29 30");
    source->permittedSubtrees.available = true;
    // Tag 2 makes a DNS name for the permitted side; the excluded side gets a directory name under
    // [4], which brings nested records and a node of its own.
    source->permittedSubtrees.base = namesOf(der::seq({der::ctxPrim(2, fromText("example.org"))}));
    source->permittedSubtrees.minimum = "0";
    source->excludedSubtrees.base = namesOf(der::seq({der::ctxCons(4, der::sampleName())}));
    source->excludedSubtrees.maximum = "3";

    const NameConstraints copy(*source);
    source.reset();
    expectFrameCopied(copy, "2 5 29 30");
    ASSERT_EQ(copy.permittedSubtrees.base.names.size(), 1u);
    EXPECT_EQ(copy.permittedSubtrees.base.names[0].dNSName, "example.org");
    EXPECT_TRUE(copy.permittedSubtrees.available);
    EXPECT_EQ(copy.permittedSubtrees.minimum, "0");
    ASSERT_EQ(copy.excludedSubtrees.base.names.size(), 1u);
    EXPECT_EQ(copy.excludedSubtrees.base.names[0].directoryName.attributes.size(), 3u);
    // The attributes and the node are copied separately, so both are counted: the decoded list
    // above and the parsed tree here.
    EXPECT_EQ(copy.excludedSubtrees.base.names[0].directoryName.node.childCount(), 3);
    EXPECT_EQ(copy.excludedSubtrees.maximum, "3");
}

// The limit inside a QCStatement is itself an extension with a value node, so the copy has two
// levels of base fields to carry over.
TEST_F(ExtensionTest, QCStatementCopyCarriesItsOwnMonetaryLimit)
{
    auto source = std::make_unique<QCStatement>();
    frame(*source, "1.3.6.1.5.5.7.1.3", "1 3 6 1 5 5 7 1 3");
    source->statementIds = {ObjectIdentifier("0 4 0 1862 1 1", L"QcCompliance"),
                            ObjectIdentifier("0 4 0 1862 1 2", L"QcLimitValue")};
    source->euLimitValue.available = true;
    // Encodes as 04 07, 30 05, 13 03 and the letters 45 55 52: an OCTET STRING of seven octets
    // around a SEQUENCE of five around "EUR". The copy is compared with exactly these nine octets.
    source->euLimitValue.extnValue.parse(der::octets(der::seq({der::printable("EUR")})));
    source->euLimitValue.currency = "EUR";
    source->euLimitValue.amount = "5";
    source->euLimitValue.exponent = "3";
    source->retentionPeriod = "30";

    const QCStatement copy(*source);
    source.reset();
    expectFrameCopied(copy, "1 3 6 1 5 5 7 1 3");
    // The first of the two identifiers, 0 4 0 1862 1 1, is the compliance statement that this asks
    // for.
    EXPECT_TRUE(copy.hasQcComplience());
    ASSERT_EQ(copy.statementIds.size(), 2u);
    EXPECT_EQ(copy.statementIds[1].name, L"QcLimitValue");
    EXPECT_TRUE(copy.euLimitValue.available);
    // Joining the three texts checks them in one go: "EUR", "5" and "3" give "EUR53".
    EXPECT_EQ(copy.euLimitValue.currency + copy.euLimitValue.amount + copy.euLimitValue.exponent, "EUR53");
    EXPECT_EQ(toHex(encodingOf(copy.euLimitValue.extnValue)), "040730051303455552");
    EXPECT_EQ(copy.retentionPeriod.getAnsiString(), "30");
}

TEST_F(ExtensionTest, CRLDistributionPointsCopyCarriesTheIssuerNode)
{
    // The issuer's list stands under [2], with one e-mail address, tag 1, in it.
    const ByteBuffer issuer = der::ctxCons(2, der::ctxPrim(1, fromText("ca@example.org")));
    auto source = std::make_unique<CRLDistributionPoints>();
    frame(*source, "2.5.29.31", "2 5 29 31");
    DistributionPoint point;
    point.distributionPoint.available = true;
    point.distributionPoint.fullName = namesOf(der::seq({der::ctxPrim(6, fromText("http://crl.example.org"))}));
    point.reasons.available = true;
    point.reasons.keyCompromise = true;
    point.cRLIssuer = namesOf(issuer);
    // The issuer is held twice, as decoded names and as a parsed node. The test sets both from the
    // same octets and checks both in the copy.
    point.cRLIssuerValue.parse(issuer);
    // The same point twice; the test then looks at the second, which shows that the copy covers
    // more than the first element.
    source->distributionPoints = {point, point};

    const CRLDistributionPoints copy(*source);
    source.reset();
    expectFrameCopied(copy, "2 5 29 31");
    ASSERT_EQ(copy.distributionPoints.size(), 2u);
    const DistributionPoint& copied = copy.distributionPoints[1];
    EXPECT_EQ(copied.distributionPoint.fullName.names.at(0).uniformResourceIdentifier, "http://crl.example.org");
    EXPECT_TRUE(copied.reasons.keyCompromise);
    EXPECT_EQ(copied.cRLIssuer.names.at(0).rfc822Name, "ca@example.org");
    EXPECT_EQ(toHex(encodingOf(copied.cRLIssuerValue)), toHex(issuer));
    EXPECT_EQ(copied.cRLIssuerValue.childCount(), 1);
    // A child points back to its parent. In the copy this must be the copy's own node; an address
    // taken over unchanged would refer to the destroyed source.
    EXPECT_EQ((*copied.cRLIssuerValue[0]).parent, &copied.cRLIssuerValue);
}

// The decoded text does not depend on the string type: PrintableString, UTF8String and IA5String
// all come out as wide text.
TEST_F(ExtensionTest, WideTextOfStringValues)
{
    struct Case {
        ByteBuffer value;
        bool trailingBlank;
        std::wstring text;
    };
    // The two octets C3 BC become the one character U+00FC. The blank is added only on request,
    // after the decoded text.
    const Case cases[] = {
        {der::printable("Anna"), false, L"Anna"},
        {der::printable("Anna"), true, L"Anna "},
        {der::utf8("M\xC3\xBCller"), false, L"M\u00FCller"},
        {der::utf8("M\xC3\xBCller"), true, L"M\u00FCller"},
        {der::ia5("a@b"), true, L"a@b "},
    };
    // The cases have no labels, so a failed check prints the value's octets to tell which one it
    // was.
    for (const Case& c : cases)
        EXPECT_EQ(extensionWideText(der::parse(c.value), c.trailingBlank), c.text) << toHex(c.value);
}

} // namespace
