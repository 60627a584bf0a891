// The display model of an attribute certificate.
#include "support/ViewCertificates.h"
#include "views/AttributeCertificateGUIInterfaceZAN.h"

#include "sim/certs/AttributeValues.h"
#include "sim/certs/CertificateView.h"
#include "sim/certs/Der.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace d = simcerts::der;
using simcerts::NameBuilder;

class AttributeCertificateModelTest : public GermanViewsTest {};

// A failed init is only recorded, since ASSERT macros need a function returning void; the test
// then goes on with whatever the model holds.
AttributeCertificateGUIInterfaceZAN modelOf(const X509AttributeCertificate& acert)
{
    AttributeCertificateGUIInterfaceZAN model;
    EXPECT_TRUE(model.init(acert));
    return model;
}

// The parsed certificate is a temporary that ends with this call, so tests using this helper rely
// on the model keeping no reference to it.
AttributeCertificateGUIInterfaceZAN fixtureModel(const std::string& name)
{
    return modelOf(parsedAttributeCertificate(simcerts::FixtureSet::generated().der(name)));
}

TEST_F(AttributeCertificateModelTest, AHolderGivenByIssuerAndSerialFillsTheLinesAndTheLabel)
{
    const simcerts::Bytes der = simcerts::FixtureSet::generated().der("ac-issuer-serial");
    const X509AttributeCertificate acert = parsedAttributeCertificate(der);
    const AttributeCertificateGUIInterfaceZAN model = modelOf(acert);
    const CertificateGUIInterfaceZAN& base = model.getBase();

    EXPECT_EQ(base.getVersionLines(), DisplayLines({L"X.509v2"}));
    EXPECT_EQ(base.getSerialNumberLines(), DisplayLines({L"dezimal: 2674"}));
    // The blank and the tab at the end belong to the expected text. The outer algorithm and the
    // one inside the signed body must show alike.
    const DisplayLines algorithm{L"RSA mit SHA-256", L"Parameter: NULL \t"};
    EXPECT_EQ(base.getSignatureAlgorithmLines(), algorithm);
    EXPECT_EQ(base.getTbsSignatureAlgorithmLines(), algorithm);
    EXPECT_EQ(base.getValidityLines(),
              DisplayLines({L"G\u00FCltig von: 2005-01-01, 00:00:00 Uhr", L"G\u00FCltig bis: 2030-12-31, 23:59:59 Uhr"}));
    // Lines are compared exactly, including the blank that ends each name line and the empty line
    // that closes the name.
    const DisplayLines caName{L"Verzeichnisname:", L"Land         : DE ", L"Organisation : Palvorin Test ",
                              L"Name         : Palvorin Test CA ", L""};
    EXPECT_EQ(base.getIssuerLines(), caName);
    // The holder shows as eight lines: a heading, the five lines of the issuer name, a second
    // heading and the serial number. With no name of its own, the holder is labelled by that
    // serial number, 4099.
    DisplayLines holder{L"Aussteller"};
    holder.insert(holder.end(), caName.begin(), caName.end());
    holder.insert(holder.end(), {L"Seriennummer", L"4099"});
    EXPECT_EQ(base.getSubjectLines(), holder);
    EXPECT_EQ(base.getLabel(), L"4099");
    // The base model is shared with ordinary certificates; here its key lines stay empty and its
    // certificate stays unparsed.
    EXPECT_TRUE(base.getPublicKeyLines().empty());
    EXPECT_FALSE(base.getCertificate().parsed);

    // A 2048-bit signature: heading, empty line and 16 lines of 16 octets.
    const DisplayLines& signature = base.getSignatureLines();
    // Stops the test here on a wrong size, because the lines are indexed below.
    ASSERT_EQ(signature.size(), 18u);
    EXPECT_EQ(signature[0], L"Zertifikatssignatur des Ausstellers:");
    EXPECT_EQ(signature[1], L"");
    std::wstring joined;
    // Puts one blank between lines and none before the first, so the result matches only if no
    // line carries a blank at its end.
    for (std::size_t i = 2; i < signature.size(); ++i)
        joined += (i == 2 ? L"" : L" ") + signature[i];
    // The expected octets are read from the DER by the simulator's own view, not by the parser
    // under the model.
    const std::string expected = d::toSpacedHex(simcerts::CertificateView(der).signatureValue());
    EXPECT_EQ(joined, std::wstring(expected.begin(), expected.end()));

    ASSERT_EQ(model.getAttributeNames().size(), 1u);
    EXPECT_EQ(model.getAttributeNames()[0], L"Sonstige Einschr\u00E4nkungen");
    DisplayLines restriction;
    // The expected text comes from the attribute itself, so this checks that the model passes it
    // on, not its wording.
    acert.getInfo().getAttributes()[0]->getText(restriction);
    EXPECT_EQ(model.getAttributeLines(), std::vector<DisplayLines>({restriction}));
}

TEST_F(AttributeCertificateModelTest, AHolderGivenByNamesIsLabelledByItsCommonName)
{
    const AttributeCertificateGUIInterfaceZAN model = fixtureModel("ac-holder-names");
    const DisplayLines& holder = model.getBase().getSubjectLines();
    ASSERT_FALSE(holder.empty());
    EXPECT_EQ(holder[0], L"Verzeichnisname:");
    EXPECT_EQ(model.getBase().getLabel(), L"Erika Mustermann");
}

TEST_F(AttributeCertificateModelTest, AttributesKeepTheirOrderAlsoForRepeatedTypes)
{
    simcerts::AttributeCertificateSpec spec;
    spec.holder = simcerts::ac::holderNames({simcerts::gn::directoryName(NameBuilder().add("CN", "Erika").der())});
    spec.issuer = simcerts::ac::issuerNames(NameBuilder().add("CN", "AA").der());
    // The same type stands first and third with another between, so grouping by type or dropping
    // repeats would change the order or the count.
    spec.attributes = {
        simcerts::ac::attribute(simcerts::attr::kRestriction, {simcerts::attr::restriction("erste")}),
        simcerts::ac::attribute(simcerts::attr::kAdditionalInformation, {simcerts::attr::additionalInformation("Info")}),
        simcerts::ac::attribute(simcerts::attr::kRestriction, {simcerts::attr::restriction("dritte")}),
    };
    const X509AttributeCertificate acert =
        parsedAttributeCertificate(simcerts::buildAttributeCertificate(spec, simcerts::fixtureKey("rsa512")));
    const AttributeCertificateGUIInterfaceZAN model = modelOf(acert);
    EXPECT_EQ(model.getAttributeNames(),
              std::vector<std::wstring>({getOidName("1 3 36 8 3 8"), getOidName("1 3 36 8 3 15"), getOidName("1 3 36 8 3 8")}));
    ASSERT_EQ(model.getAttributeLines().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        DisplayLines own;
        acert.getInfo().getAttributes()[i]->getText(own);
        EXPECT_EQ(model.getAttributeLines()[static_cast<std::size_t>(i)], own) << i;
    }
    // The two restrictions have different texts; equal lines would mean one attribute had been
    // shown twice.
    EXPECT_NE(model.getAttributeLines()[0], model.getAttributeLines()[2]);
    // The common name of the holder, not that of the issuer, AA.
    EXPECT_EQ(model.getBase().getLabel(), L"Erika");
    // A 512-bit signature is four lines.
    EXPECT_EQ(model.getBase().getSignatureLines().size(), 6u);
}

TEST_F(AttributeCertificateModelTest, ExtensionsAreShownAsForCertificates)
{
    const AttributeCertificateGUIInterfaceZAN model = fixtureModel("ac-extensions");
    const CertExtensionsZAN& extensions = model.getBase().getExtensions();
    EXPECT_TRUE(extensions.block(CertExtensionsZAN::DATE_OF_CERT_GEN).available);
    EXPECT_TRUE(extensions.block(CertExtensionsZAN::QC_STATEMENT).available);
    EXPECT_EQ(extensions.block(CertExtensionsZAN::VALIDITY_MODEL).lines, DisplayLines({L"Kettenmodell"}));
}

// Octets are taken from the left, eight characters each, and a rest of fewer than eight is
// dropped: ten bits 1111111101 give FF. A text of 1032 bits is the special case that loses its
// first octet.
TEST_F(AttributeCertificateModelTest, SignatureBitsBecomeHexOctets)
{
    struct Case {
        const char* what;
        std::string bits;
        std::string hex;
    };
    const std::string ones1024(1024, '1');
    // The two long cases leave hex empty because the loop checks them by length and characters
    // instead.
    const Case cases[] = {
        {"no bits", "", ""},
        {"one octet", "10100101", "A5"},
        {"two octets", "0000111111110000", "0F F0"},
        {"characters other than 1 count as 0", "1x1x1x1x", "AA"},
        {"bits after the last whole octet", "1111111101", "FF"},
        {"fewer than eight bits", "101", ""},
        {"1032 bits lose their first octet", "11111111" + ones1024, std::string()},
        {"1024 bits keep every octet", ones1024, std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string hex = bitTextToHex(c.bits);
        if (c.bits.size() >= 1024) {
            // 128 octets of two digits with a blank between them make 383 characters. The octet
            // lost from 1032 bits is FF like the rest, so only the length shows that it is gone.
            EXPECT_EQ(hex.size(), 128u * 3 - 1);
            EXPECT_EQ(hex.find_first_not_of("F "), std::string::npos);
        } else {
            EXPECT_EQ(hex, c.hex);
        }
    }
    // Of 2056 bits none is left out: 257 octets, 16 full lines and one of one octet.
    const DisplayLines lines = splitHexLines(bitTextToHex("10000000" + std::string(2048, '0')));
    // 257 octets at 16 a line give 16 full lines and one more. The leading 80 shows that the first
    // octet was kept, unlike with 1032 bits.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0].substr(0, 3), L"80 ");
    EXPECT_EQ(lines[16], L"00");
}

} // namespace
