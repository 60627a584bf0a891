// The display model of a certificate: its fields as line lists and its label.
#include "support/ViewCertificates.h"
#include "views/CertificateGUIInterfaceZAN.h"

#include "sim/certs/CertificateView.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "sim/certs/Der.h"
#include "gui/DlgFont.h"
#include "gui/EditP05.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"
#include "platform/gui/GuiTest.h"
#include "support/Host.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace d = simcerts::der;
using simcerts::NameBuilder;
using simcerts::StringType;

// Builds certificates in memory or loads fixtures, parses them, fills the display model through
// init and compares its line lists, label and extension blocks with literal texts, German wherever
// they are words. Nearly all tests take the path from a spec through parsedCertificate to modelOf.
// Some change the parsed X509Certificate in place instead, to reach states the builder would not
// give, since the model is filled from the parsed fields. One test lays the lines out in a real
// window in both languages to see that they fit. Expected texts keep their trailing blanks and
// tabs, which are part of what the model returns.
class CertificateModelTest : public GermanViewsTest {};

// Every line list of a builder certificate under its heading, each in a read-only field of the
// fixed font (the lines are aligned with blanks), as the certificate viewer shows them.
TEST_F(CertificateModelTest, LinesShownUnderTheirHeadingsFitInGermanAndEnglish)
{
    for (bool english : {false, true}) {
        // Holds the English catalogue for the rest of this pass only. Being declared first it is
        // destroyed last, after the model and the controls that took their texts from it.
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        guitest::RealFonts fonts;
        CertificateGUIInterfaceZAN model;
        ASSERT_TRUE(model.init(parsedCertificate(viewSpec())));
        RP<ItemColAS> column(new ItemColAS);
        column->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
        // Four of the model's lists are enough here: two names with padded labels, the validity
        // and the serial number.
        for (int content : {CertificateGUIInterfaceZAN::SUBJECT, CertificateGUIInterfaceZAN::ISSUER,
                            CertificateGUIInterfaceZAN::VALIDITY, CertificateGUIInterfaceZAN::SERIAL_NUMBER}) {
            const UniString heading(getCertMsg(CertificateGUIInterfaceZAN::headingKey(content)));
            column->add(new Label(heading.wstr(), calcTextSize(heading, false, nullptr).height, 0.5, nullptr));
            std::wstring text;
            for (const std::wstring& line : model.lines(content))
                text += line + L"\r\n";
            // Measured with the same text, line ends included, and the same fixed font that the
            // field shows. Measuring in the proportional dialog font would give a width that does
            // not match the aligned lines.
            const DlgSize needed = calcTextSize(UniString(text), true, DlgFont::getSingleton()->getFixedFont());
            RP<EditP05> field(new EditP05(text, needed.width + 3, needed.height + 0.5));
            field->fixedPitch = true;
            // Without a scroll bar the field has to show its whole text by its own height.
            field->vScroll = false;
            field->setReadOnly(true);
            column->add(field.get());
        }
        // Declared after the column, so at the end of the pass the host goes before the tree it
        // points to.
        Host host;
        ASSERT_TRUE(host.open());
        host.root = column.get();
        column->setId(1000);
        column->setSize(column->getSize());
        column->setPos(DlgPos{0, 0});
        ASSERT_TRUE(column->create(&host));
        column->resize(dlgScale(), true);
        // The column's size is in layout units, and dlgScale turns it into pixels. The additions
        // of 10 and 40 leave room around the column.
        host.SetWindowPos(nullptr, 0, 0, static_cast<int>(column->getSize().width * dlgScale()) + 10,
                          static_cast<int>(column->getSize().height * dlgScale()) + 40, SWP_NOMOVE | SWP_NOZORDER);
        // Pending messages are handled first, so that the check and the screenshot see the window
        // after its layout.
        platform::gui::test::processEvents();
        guitest::expectAllTextsFit(host.m_hWnd);
        guitest::saveScreenshot(host.m_hWnd, "views", english ? "CertificateGUIInterfaceZAN_en" : "CertificateGUIInterfaceZAN_de");
        // Closed within the pass, and its messages drained, so that the next language starts
        // without this window.
        host.DestroyWindow();
        platform::gui::test::processEvents();
    }
}

CertificateGUIInterfaceZAN modelOf(const X509Certificate& cert)
{
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed init the test is marked as failed but still gets the model.
    CertificateGUIInterfaceZAN model;
    EXPECT_TRUE(model.init(cert));
    return model;
}

// The hex lines of a list joined again with single blanks.
std::wstring joined(const DisplayLines& lines, std::size_t from, std::size_t to)
{
    std::wstring text;
    // The range is half open and not checked here: callers assert the size of the list before they
    // pass its end.
    for (std::size_t i = from; i < to; ++i)
        text += (text.empty() ? L"" : L" ") + lines[i];
    return text;
}

TEST_F(CertificateModelTest, EveryFieldBecomesItsLines)
{
    simcerts::CertificateSpec spec = viewSpec();
    spec.extensions = {simcerts::ext::keyUsage({simcerts::ext::digitalSignature})};
    // The DER is kept because the expected signature is read back from the same octets further
    // down.
    const simcerts::Bytes der = simcerts::buildCertificate(spec, simcerts::fixtureKey("rsa512"));
    const CertificateGUIInterfaceZAN model = modelOf(parsedCertificate(der));

    EXPECT_EQ(model.getVersionLines(), DisplayLines({L"X.509v3"}));
    // 4099 is 16 * 256 + 3, which gives the octets 10 03.
    EXPECT_EQ(model.getSerialNumberLines(), DisplayLines({L"dezimal: 4099", L"hexadezimal: 10 03"}));
    // Labels padded to one more than the longest ("Organisation", 12 characters).
    EXPECT_EQ(model.getIssuerLines(), DisplayLines({L"Land         : DE ", L"Organisation : Palvorin Test ",
                                                    L"Name         : View CA "}));
    EXPECT_EQ(model.getSubjectLines(), DisplayLines({L"Land         : DE ", L"Organisation : Palvorin Test ",
                                                     L"Name         : Erika "}));
    EXPECT_EQ(model.getValidityLines(),
              DisplayLines({L"G\u00FCltig von: 2005-01-01, 00:00:00 Uhr", L"G\u00FCltig bis: 2030-12-31, 23:59:59 Uhr"}));
    // The parameter text "NULL " ends in a blank of its own, and the tab follows it.
    const DisplayLines algorithm{L"RSA mit SHA-256", L"Parameter: NULL \t"};
    EXPECT_EQ(model.getSignatureAlgorithmLines(), algorithm);
    EXPECT_EQ(model.getTbsSignatureAlgorithmLines(), algorithm);
    // The label is the common name as the subject line shows it, with the blank after the value.
    EXPECT_EQ(model.getLabel(), L"Erika ");

    // A 64-octet signature: heading, empty line, four lines of 16 octets.
    const DisplayLines& signature = model.getSignatureLines();
    ASSERT_EQ(signature.size(), 6u);
    EXPECT_EQ(signature[0], L"Zertifikatssignatur des Ausstellers:");
    EXPECT_EQ(signature[1], L"");
    // The expected octets come from a separate view of the DER, not from the parser that fed the
    // model. Hex text is plain ASCII, so it can be widened character by character.
    const std::string expectedSignature = d::toSpacedHex(simcerts::CertificateView(der).signatureValue());
    EXPECT_EQ(joined(signature, 2, 6), std::wstring(expectedSignature.begin(), expectedSignature.end()));

    // The 2048-bit modulus with its sign octet: 257 octets, 16 full lines and one of one octet.
    const DisplayLines& key = model.getPublicKeyLines();
    ASSERT_EQ(key.size(), 7u + 17u);
    EXPECT_EQ(DisplayLines(key.begin(), key.begin() + 7),
              DisplayLines({L"\u00D6ffentlicher Schl\u00FCssel des Zertifikatsinhabers:", L"", L"RSA",
                            L"Parameter: NULL \t", L"Exponent: 01 00 01 ", L"", L"Modulus: "}));
    EXPECT_EQ(key[7].substr(0, 3), L"00 ");
    EXPECT_EQ(key[22].size(), 47u);
    EXPECT_EQ(key[23].size(), 2u);

    EXPECT_TRUE(model.getExtensions().block(CertExtensionsZAN::KEY_USAGE).available);
    EXPECT_FALSE(model.getExtensions().block(CertExtensionsZAN::BASIC_CONSTRAINTS).available);
    // The model's certificate is compared with a fresh parse of the same DER.
    EXPECT_TRUE(model.getCertificate().isSameCertificate(parsedCertificate(der)));
}

TEST_F(CertificateModelTest, SignatureLinesLeaveOutOnlyALeadingZeroOctet)
{
    struct Case {
        const char* what;
        simcerts::Bytes value;
        std::size_t hexLines;
        std::wstring last;
    };
    // Both lengths show whether the zero octet was dropped. 129 octets would need nine lines, but
    // 128 need eight. 131 octets would end in a line of three, but 130 end in a line of two.
    simcerts::Bytes leading128(129, 0xA5), leading130(131, 0x5A);
    leading128[0] = 0x00;
    leading130[0] = 0x00;
    // An empty signature still gives one hex line, an empty one, so its list has three entries
    // like that of the two-octet value.
    const Case cases[] = {
        {"128 octets behind a zero octet", leading128, 8,
         L"A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5"},
        {"130 octets behind a zero octet", leading130, 9, L"5A 5A"},
        {"a first octet that is not zero", {0x01, 0x02}, 1, L"01 02"},
        {"no octets", {}, 1, L""},
    };
    X509Certificate cert = parsedCertificate(viewSpec());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the parsed field is replaced, and the certificate is reused from case to case.
        // Nothing here depends on the signature matching the body.
        cert.signatureValue = toBuffer(c.value);
        // A copy, because the model is a temporary that ends with this statement and a reference
        // into it would dangle.
        const DisplayLines lines = modelOf(cert).getSignatureLines();
        ASSERT_EQ(lines.size(), 2 + c.hexLines);
        EXPECT_EQ(lines[0], L"Zertifikatssignatur des Ausstellers:");
        EXPECT_EQ(lines[1], L"");
        EXPECT_EQ(lines.back(), c.last);
    }
}

TEST_F(CertificateModelTest, TheLabelIsTheLastCommonNameElseTheOrganisation)
{
    struct Case {
        const char* what;
        simcerts::Bytes subject;
        std::wstring label;
    };
    // With two common names the later one wins, even with an organisation between them. A common
    // name keeps its trailing blank and an organisation has none, so the label also tells which of
    // them it came from. In the uncertain case C8 41 is the T.61 diaeresis followed by A. In the
    // unreadable case tag 13 is PrintableString, which has no C3 or 84. The long name is cut to
    // 9,999 characters before the ellipsis.
    const Case cases[] = {
        {"two common names", NameBuilder().add("CN", "Erste").add("O", "Firma").add("CN", "Zweite").der(), L"Zweite "},
        {"a wide common name", NameBuilder().add("CN", StringType::Utf8, "J\xC3\xBCrgen").der(), L"J\u00FCrgen "},
        {"no common name, a wide organisation", NameBuilder().add("C", "DE").add("O", StringType::Bmp, "M\xC3\xBCller AG").der(),
         L"M\u00FCller AG"},
        {"an empty name", NameBuilder().der(), L""},
        // The label says what the subject's lines say, marks and all.
        {"no common name, an organisation read uncertain", NameBuilder().add("C", "DE").addRaw("O", d::fromHex("14 06 C8 41 72 7A 74 65")).der(),
         L"\u00C4rzte (Lesart unsicher: T.61 oder Latin-1)"},
        {"no common name, an organisation that cannot be read",
         NameBuilder().add("C", "DE").addRaw("O", d::fromHex("13 06 C3 84 72 7A 74 65")).der(), L"(nicht lesbar)"},
        {"no common name, an organisation of 10,000 characters",
         NameBuilder().add("C", "DE").add("O", StringType::Utf8, std::string(10000, 'a')).der(),
         std::wstring(9999, L'a') + L"\u2026 (gek\u00FCrzt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simcerts::CertificateSpec spec = viewSpec();
        spec.subject = c.subject;
        EXPECT_EQ(modelOf(parsedCertificate(spec)).getLabel(), c.label);
    }
}

TEST_F(CertificateModelTest, SubjectLinesNameUnknownTypesByOidAndEmptyNamesHaveNoValues)
{
    simcerts::CertificateSpec spec = viewSpec();
    // The last two attributes share one relative distinguished name, and each still gets a line of
    // its own, so three name parts give four lines.
    spec.subject = NameBuilder()
                       .add("CN", "Erika")
                       .add("1.2.3.4", "x")
                       .addMulti({simcerts::attributeTypeAndValue("O", StringType::T61, "K\xC3\xB6ln"),
                                  simcerts::attributeTypeAndValue("L", StringType::Printable, "Bonn")})
                       .der();
    spec.issuer = NameBuilder().der();
    const CertificateGUIInterfaceZAN model = modelOf(parsedCertificate(spec));
    ASSERT_EQ(model.getSubjectLines().size(), 4u);
    EXPECT_EQ(model.getSubjectLines()[0], L"Name         : Erika ");
    // The dotted OID is shown with blanks. Its 7 characters are filled up to 13, the column set by
    // "Organisation" plus one.
    EXPECT_EQ(model.getSubjectLines()[1], L"1 2 3 4      : x ");
    EXPECT_EQ(model.getSubjectLines()[2], L"Organisation : K\u00F6ln (Lesart unsicher: T.61 oder Latin-1) ");
    // An empty name gives one placeholder line, not an empty list, whereas its label is empty.
    EXPECT_EQ(model.getIssuerLines(), DisplayLines({L"keine Angaben"}));

    spec.subject = NameBuilder().der();
    EXPECT_EQ(modelOf(parsedCertificate(spec)).getSubjectLines(), DisplayLines({L"keine Angaben"}));
}

// A value that does not decode in its form (a string in a form DER does not allow, a general
// name of a form in another encoding) is shown as such, never as some reading of its octets or
// as an empty name.
TEST_F(CertificateModelTest, NamesThatCannotBeReadAreShownSo)
{
    simcerts::CertificateSpec spec = viewSpec();
    spec.subject = NameBuilder()
                       .add("C", "DE")
                       .addRaw("O", d::fromHex("33 06 13 04 45 76 69 6C"))  // constructed PrintableString
                       .addRaw("CN", d::fromHex("1F 0C 04 45 76 69 6C"))    // UTF8String, high-tag-number form
                       .der();
    // A2 is the constructed form of context tag 2, while a DNS name is primitive, with tag 82. The
    // second name shows that one unreadable entry does not spoil its neighbours.
    spec.extensions = {simcerts::ext::subjectAltName(
        {d::tlv(0xA2, d::ia5String("evil.com")), simcerts::gn::dnsName("www.example.org")})};
    const CertificateGUIInterfaceZAN model = modelOf(parsedCertificate(spec));
    EXPECT_EQ(model.getSubjectLines(), DisplayLines({L"Land         : DE ", L"Organisation : (nicht lesbar) ",
                                                     L"Name         : (nicht lesbar) "}));
    // The trailing blank shows that the unreadable common name was still chosen, with no fallback
    // to the organisation.
    EXPECT_EQ(model.getLabel(), L"(nicht lesbar) ");
    EXPECT_EQ(model.getExtensions().block(CertExtensionsZAN::SUBJECT_ALT_NAME).lines,
              DisplayLines({L"DNS:(nicht lesbar)", L"DNS:www.example.org"}));
}

TEST_F(CertificateModelTest, AlgorithmsWithoutParametersAndOtherVersionLists)
{
    X509Certificate cert = parsedCertificate(viewSpec());
    // The parsed fields are emptied directly, which leaves the algorithms and the version list
    // without content while the rest of the certificate stays as parsed.
    cert.signatureAlgorithm.parameters.clear();
    cert.tbs.signature.parameters.clear();
    cert.tbs.versionNumbers = {};
    CertificateGUIInterfaceZAN model = modelOf(cert);
    // The outer algorithm has no parameter line; the body's keeps an empty one.
    EXPECT_EQ(model.getSignatureAlgorithmLines(), DisplayLines({L"RSA mit SHA-256"}));
    EXPECT_EQ(model.getTbsSignatureAlgorithmLines(), DisplayLines({L"RSA mit SHA-256", L""}));
    EXPECT_TRUE(model.getVersionLines().empty());

    simcerts::CertificateSpec v1 = viewSpec();
    v1.version = 1;
    EXPECT_EQ(modelOf(parsedCertificate(v1)).getVersionLines(), DisplayLines({L"X.509v1"}));
}

TEST_F(CertificateModelTest, KeysWithASizeParameterAndEllipticCurveKeys)
{
    const DisplayLines sized = modelOf(fixtureCertificate("key-rsa-x509-size")).getPublicKeyLines();
    // Asserted first because the third line is read by index.
    ASSERT_GE(sized.size(), 4u);
    EXPECT_EQ(sized[2], L"RSA (X.509)");
    EXPECT_EQ(sized.back(), L"KeySize: 1024");

    const X509Certificate ec = fixtureCertificate("key-ec-p256");
    // The expected key text is made from the raw key octets by UniString's own hex conversion, so
    // this test fixes the prefix and the source of the octets, not the hex layout.
    UniString material;
    material.setHexString(ec.tbs.subjectPublicKeyInfo.ecPublicKeyInfo.data(), ec.tbs.subjectPublicKeyInfo.ecPublicKeyInfo.size());
    EXPECT_EQ(modelOf(ec).getPublicKeyLines(),
              DisplayLines({L"\u00D6ffentlicher Schl\u00FCssel des Zertifikatsinhabers:", L"", L"EC Public Key",
                            L"Kurvenname:prime256v1", L"Schl\u00FCsselmaterial:" + material.getWString()}));

    X509Certificate other = fixtureCertificate("ee");
    // For this key type the model gives no lines at all, not even the heading.
    other.tbs.subjectPublicKeyInfo.keyType = 7;
    EXPECT_TRUE(modelOf(other).getPublicKeyLines().empty());
}

TEST_F(CertificateModelTest, ACertificateThatDidNotParseGivesAnEmptyModel)
{
    X509Certificate cert;
    // The octets are well-formed DER, a SEQUENCE holding just the INTEGER 1, but no certificate,
    // so parse returns false.
    EXPECT_FALSE(cert.parse(toBuffer({0x30, 0x03, 0x02, 0x01, 0x01}), false));
    // modelOf expects init to return true, so an unparsed certificate counts as a successful fill
    // with nothing to show.
    const CertificateGUIInterfaceZAN model = modelOf(cert);
    // Walks the content numbers from 0 up to CONTENT_COUNT, so a content added within that range
    // is covered without a change here.
    for (int content = 0; content < CertificateGUIInterfaceZAN::CONTENT_COUNT; ++content)
        EXPECT_TRUE(model.lines(content).empty()) << content;
    EXPECT_EQ(model.getLabel(), L"");
    EXPECT_FALSE(model.getExtensions().block(CertExtensionsZAN::KEY_USAGE).available);
    EXPECT_FALSE(model.getCertificate().parsed);
}

TEST_F(CertificateModelTest, ValidityTextsThatAreNoTimeInDerAreShownUnreadable)
{
    // A limit not in DER is no time the reader reads, and the model shows it as it stands.
    simcerts::CertificateSpec spec = viewSpec();
    spec.notBefore = simcerts::CertTime::utc("0501Z");
    const X509Certificate cert = parsedCertificate(spec);
    // The placeholder is already in the parsed certificate. This is asserted so that the next
    // check is about the model passing it on, not about the parser.
    ASSERT_EQ(cert.tbs.validity.notBefore, "(nicht lesbar)");
    EXPECT_EQ(modelOf(cert).getValidityLines()[0], L"G\u00FCltig von: (nicht lesbar)");
}

TEST_F(CertificateModelTest, FillingUnderTheTraceWritesItsSteps)
{
    simcerts::CertificateSpec spec = viewSpec();
    spec.extensions = {simcerts::ext::authorityKeyIdentifier({0x01, 0x02, 0xAB}),
                       simcerts::ext::germanAltName({{"CN", "Erika"}}),
                       simcerts::ext::extension("1.2.3.4.5", d::sequence({d::utf8String("x")}))};
    // Parsed before the capture begins, so the trace is taken from the filling of the model alone.
    const X509Certificate cert = parsedCertificate(spec);
    ScratchDir dir;
    // Declared after the directory, so the capture ends before the directory that holds its file
    // goes away.
    TraceCapture trace(dir / "trace.txt");
    const CertificateGUIInterfaceZAN model = modelOf(cert);
    // Only the extension with the OID 1.2.3.4.5 lands in this list; the other two are handled as
    // known ones.
    EXPECT_EQ(model.getExtensions().getUbExtensions().size(), 1u);
    for (const char* line : {"Type=Land         : ", "Value[0]=Name         : Erika ", "Available: 1", "SiGI Available: 0",
                             "AuthorityKeyIdentifier available", "KeyID: *01 02 AB *", "Ext: 1 2 3 4 5",
                             "appending 1 blanks", "liabilityLimitationFlag not available", "validityModel not available",
                             "!ext.subjectDirectoryAttributes.avail"})
        EXPECT_TRUE(trace.hasLine(line)) << line;
}

} // namespace
