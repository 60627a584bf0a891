// Connecting the card of a reader: the card sessions with their signers, the PKCS#15 object
// report with its protocol, the issuer certificates, and the ways a connection fails.
#include "cardservice/CardTestLogic.h"

#include "cardservice/CardTestProtokoll.h"
#include "catalogs/ManageLanguage.h"
#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/SimCardApi.h"
#include "support/CardTestLogicBench.h"
#include "support/ReportCard.h"
#include "support/TestCardFamily.h"
#include "support/cards/CertFixtures.h"
#include "support/cards/families/cardos/CardosTestCard.h"
#include "support/cards/families/orga/OrgaTestCard.h"
#include "x509/store/ManagerCertEntry.h"
#include "x509/store/X509Manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Runs an action the first time the protocol line of a key is written: a card taken out or
// falling silent at that step.
class AtProtocolLine : public CwlProtokoll {
public:
    AtProtocolLine(const char* key, std::function<void()> action) : key(key), action(std::move(action)) {}
    bool wants(const char*) override { return true; }
    void line(CwlInvocation*, const char* text) override
    {
        if (!done && text != nullptr && key == text) {
            done = true;
            action();
        }
    }

private:
    std::string key;
    std::function<void()> action;
    bool done = false;
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override { setTestCardTransportState(std::nullopt); }

    // families: the real family table when not given.
    void start(const sim::CardImage& image, const FamilyRegistry* table)
    {
        bench = std::make_unique<CardTestLogicBench>(table);
        ASSERT_TRUE(bench->ready()) << bench->error();
        bench->addReader(image);
        bench->configurePcsc();
    }
    void start(const sim::CardImage& image) { start(image, &families); }
    CardTestLogic& logic() { return bench->logic(); }
    CTLReader& reader() { return *logic().getReaders().at(0); }

    // Sets the readers up and connects reader 0 in one access, with the card test's protocol
    // listener and error collector on this thread; the protocol then holds the connection's
    // lines only.
    bool connect()
    {
        CwlThInvocation outer("ConnectionTest::connect");
        CardTestProtokoll protocol(&logic());
        cwlThreadListeners()->add(&protocol);
        cwlThreadListeners()->add(&errors);
        EXPECT_TRUE(logic().loginAccess(CardTestLogic::accessOther));
        bool aborted = false;
        logic().setReaderIfcs(&outer, logic().getReaderParams(), aborted);
        bench->mainGui().clearProtokoll();
        bench->clearLogs();
        const bool connected = logic().connectCard(0, &errors);
        logic().publishReaderCards();
        logic().logoutAccess();
        cwlThreadListeners()->remove(&protocol);
        cwlThreadListeners()->remove(&errors);
        return connected;
    }
    // The protocol from the first line equal to `from` to the end.
    Lines protocolFrom(const std::string& from)
    {
        Lines lines = bench->protocol();
        const auto first = std::find(lines.begin(), lines.end(), from);
        return Lines(first, lines.end());
    }
    std::string t(const char* key) { return bench->text(key); }
    int count(const std::string& line)
    {
        const Lines lines = bench->protocol();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    FamilyRegistry families;
    std::unique_ptr<CardTestLogicBench> bench;
    CwlProtokollError errors;
};

const StdTreeElement& child(const StdTreeElement& node, int i)
{
    return *node.children.at(i);
}

Lines texts(const StdTreeElement& node)
{
    Lines out;
    for (int i = 0; i < node.children.count(); ++i)
        out.push_back(UniString(node.children.at(i)->label + node.children.at(i)->text).getAnsiString());
    return out;
}

} // namespace

TEST_F(ConnectionTest, SessionsCarryTheSignersOfEverySupportedEnvironment)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));
    ASSERT_TRUE(connect());
    ASSERT_EQ(reader().sessions.count(), 3);
    EXPECT_TRUE(reader().connected);
    EXPECT_FALSE(reader().pinInitPending);

    const int counters[] = {10, 20, 30};
    const char* modules[] = {"ds", "auth", "ke"};
    for (int i = 0; i < 3; ++i) {
        const CTLSessions& session = *reader().sessions.at(i);
        const CardSignerKeyInfo& key = session.signer.keyInfo;
        EXPECT_EQ(key.certificateBytes, orgaCertificate(modules[i])) << i;
        EXPECT_TRUE(session.signer.certificate.parsed);
        EXPECT_EQ(key.sessionNumber, session.session.sessionNumber);
        EXPECT_GT(key.sessionNumber, 0);
        EXPECT_EQ(key.retryCounter, 3);
        EXPECT_TRUE(key.pinInitialised);
        EXPECT_FALSE(key.envCardName.empty());
        EXPECT_EQ(key.envReaderName, CardTestLogicBench::readerNames[0]);
        EXPECT_EQ(session.keyUsageCounter, counters[i]);
        EXPECT_FALSE(key.pinName.isEmpty());
    }
    EXPECT_EQ(reader().sessions.at(0)->signer.keyInfo.pinNumber, 2);

    // The UID once, then per session its certificate, key usage and retry lines.
    EXPECT_EQ(count(t("CWL_CARD_UID")), 1);
    EXPECT_EQ(count("01 00 0A 0B 0C 0D 0E 0F 10 11"), 1);
    EXPECT_EQ(count(t("CWL_TRY_READ_USER_CERT")), 3);
    EXPECT_EQ(count(t("CWL_READ_USER_CERT_SUCCESS")), 3);
    EXPECT_EQ(count(t("CWL_KEY_USAGE_COUNTER") + " 10"), 1);
    EXPECT_EQ(count(t("CWL_PIN_FBZ") + "(" + reader().sessions.at(0)->signer.keyInfo.pinName.getAnsiString() + "): 3"), 1);
    EXPECT_EQ(count(t("CWL_TEST_FOLLOWING_ERRORS")), 0);

    // What the GUI sees.
    CTWReaderCardList seen;
    ASSERT_TRUE(logic().getReaderCardsIfChanged(seen));
    EXPECT_EQ(seen.activeReader, 0);
    EXPECT_TRUE(seen.cards.at(0)->cardSystem == "ORGA MICARDO 2.1");
    ASSERT_EQ(seen.cards.at(0)->signers.count(), 3);
    EXPECT_EQ(seen.cards.at(0)->signers.at(2)->keyInfo.certificateBytes, orgaCertificate("ke"));
}

TEST_F(ConnectionTest, UninitialisedPinsOfTheSeparatedProfilesMarkTheReader)
{
    registerListingTestFamily(families, {reportCardId, 0x07000047});
    setTestCardTransportState(true);
    start(reportCard());
    ASSERT_TRUE(connect());
    ASSERT_EQ(reader().sessions.count(), 2);
    EXPECT_FALSE(reader().sessions.at(0)->signer.keyInfo.pinInitialised);
    EXPECT_FALSE(reader().sessions.at(1)->signer.keyInfo.pinInitialised);
    EXPECT_TRUE(reader().pinInitPending);
    // Each signer carries its module's profile code.
    EXPECT_EQ(reader().sessions.at(0)->signer.keyInfo.cardId, 0x07000046);
    EXPECT_EQ(reader().sessions.at(1)->signer.keyInfo.cardId, 0x07000047);
    // Neither the key usage counter (not supported) nor an unknown retry counter writes a line.
    EXPECT_EQ(reader().sessions.at(0)->keyUsageCounter, -1);
    EXPECT_EQ(count(t("CWL_READ_KEY_USAGE_COUNTER")), 0);
    EXPECT_EQ(count(t("CWL_READ_PIN_FBZ")), 0);

    setTestCardTransportState(false);
    logic().updateCardSessions(nullptr);
    EXPECT_TRUE(reader().sessions.at(0)->signer.keyInfo.pinInitialised);
}

TEST_F(ConnectionTest, ThePkcs15ReportBuildsTheObjectTreeAndReadsTheIssuerCertificates)
{
    registerListingTestFamily(families, {reportCardId});
    start(reportCard());
    ASSERT_TRUE(connect());
    EXPECT_TRUE(reader().connected);
    ASSERT_EQ(reader().sessions.count(), 1);

    const StdTreeElement& root = reader().objectTree;
    EXPECT_EQ(root.label, L"PKCS#15 Anwendung");
    EXPECT_TRUE(root.expanded);
    ASSERT_EQ(texts(root), (Lines{"Tokeninfo", "Inhaberzertifikate", "Ausstellerzertifikate",
                                  "Authentifizierungsobjekte", "RSA-Schlüssel"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(child(root, i).expanded) << i;
    EXPECT_EQ(texts(child(root, 0)), (Lines{"Version: 0", "Seriennummer: 01 02 03 04 05 06 07 08",
                                            "Hersteller: Palvorin Test", "Name: Testkarte",
                                            "Schreibgeschützt: nein", "Authentifizierung benötigt: ja"}));
    EXPECT_EQ(texts(child(root, 1)), (Lines{"Signaturzertifikat", "unnamed"}));
    EXPECT_FALSE(child(child(root, 1), 0).expanded);
    EXPECT_EQ(texts(child(child(root, 1), 0)), (Lines{"Pfad: 3F 00 50 15 C0 00"}));
    EXPECT_EQ(texts(child(root, 2)), (Lines{"CA", "Kaputt"}));
    ASSERT_EQ(texts(child(root, 3)), (Lines{"Signatur-PIN", "Ohne Referenz"}));
    ASSERT_EQ(child(root, 4).children.count(), 1);
    EXPECT_EQ(texts(child(child(root, 3), 0)), (Lines{"Reference: 81", "Kodierung: ascii-numeric", "Länge: 8",
                                                      "Minimale Länge: 6", "Maximale Länge: 8"}));
    EXPECT_EQ(texts(child(child(root, 3), 1)), (Lines{"Kodierung: iso9564-1", "Länge: 12", "Minimale Länge: 4"}));
    EXPECT_EQ(texts(child(child(root, 4), 0)), (Lines{"Schlüsselnutzung: encrypt|sign", "Schlüssellänge: 2048"}));

    // The issuer certificate that parses is kept; the other one is only reported.
    ASSERT_EQ(reader().certificates.count(), 1);
    EXPECT_EQ(reader().certificates.at(0)->encoded, fixtureCert("ca"));

    EXPECT_EQ(protocolFrom(t("CWL_FOUND_FOLLOWING_PKCS15_OBJECTS")),
              (Lines{t("CWL_FOUND_FOLLOWING_PKCS15_OBJECTS"),
                     "PKCS#15 Anwendung",
                     "Tokeninfo", "Version: 0", "Seriennummer: 01 02 03 04 05 06 07 08", "Hersteller: Palvorin Test",
                     "Name: Testkarte", "Schreibgeschützt: nein", "Authentifizierung benötigt: ja", "",
                     "Inhaberzertifikate", "Signaturzertifikat", "Pfad: 3F 00 50 15 C0 00", "",
                     "unnamed", "Pfad: 3F 00 50 15 C0 00", "",
                     "Ausstellerzertifikate", "CA", "Pfad: 3F 00 50 15 C0 01", "",
                     "Kaputt", "Pfad: 3F 00 50 15 C0 02", "",
                     "Authentifizierungsobjekte", "Signatur-PIN", "Reference: 81", "Kodierung: ascii-numeric",
                     "Länge: 8", "Minimale Länge: 6", "Maximale Länge: 8", "",
                     "Ohne Referenz", "Kodierung: iso9564-1", "Länge: 12", "Minimale Länge: 4", "",
                     // The key's subtree and the root each end with an empty line.
                     "RSA-Schlüssel", "Signatur", "Schlüsselnutzung: encrypt|sign", "Schlüssellänge: 2048", "",
                     "",
                     t("CWL_READ_PKCS15_SUCCESS"),
                     "", t("CWL_TRY_READ_ISSUER_CERT"),
                     "Inhaber", "Land: DE ", "Organisation: Palvorin Test ", "Name: Palvorin Test CA ",
                     "Aussteller", "Land: DE ", "Organisation: Palvorin Test ", "Name: Palvorin Test Root CA ",
                     "Seriennummer", "dezimal: : 4098", "hexadezimal: : 10 02",
                     t("CWL_READ_ISSUER_CERT_SUCCESS"),
                     "", t("CWL_TRY_READ_ISSUER_CERT"), t("CWL_PARSE_ISSUER_CERT_FAILED"),
                     t("CWL_FINISH_TEST_SUCCESS")}));
}

// The CardOS card's CA certificate, named by its trusted-certificates directory, joins the
// certificate store, so the signature certificate's path ends in it (the viewer's issuer).
TEST_F(ConnectionTest, TheCardosIssuerCertificateCompletesTheSignatureCertificatesPath)
{
    start(cardosTestImage(CardosProfile::tkarvo20, {.trustedIssuer = true}), nullptr);
    ASSERT_TRUE(connect());
    ASSERT_EQ(reader().certificates.count(), 1);
    EXPECT_EQ(reader().certificates.at(0)->encoded, cardosCaCertificate());
    EXPECT_EQ(count(t("CWL_READ_ISSUER_CERT_SUCCESS")), 1);
    EXPECT_EQ(texts(child(reader().objectTree, 2)), (Lines{"CardOS Test CA"}));

    X509Certificate ds;
    ASSERT_TRUE(ds.parse(cardosCertificate("ds"), false));
    RP<ManagerCertEntry> parent;
    ASSERT_TRUE(X509Manager::getInstance()->hasParentCertificate(ds, parent));
    EXPECT_EQ(parent->cert.encoded, reader().certificates.at(0)->encoded);
    RP<ManagerCertEntry> entry;
    ASSERT_TRUE(X509Manager::getInstance()->getOrAddEntry(entry, ds, true, true));
    EXPECT_EQ(entry->getCertPathLength(), 1);
}

// A card section fails when an exchange with the card got no answer on the way, whatever the
// steps made of it, and its last line before the failure names what happened; the lines of the
// steps stay as they are. A transfer the reader layer refused or broke off with an error of its
// own is told by that error's PC/SC text, not as a silent card. A file the card does not hold is
// an answer: the section succeeds.
TEST_F(ConnectionTest, ACardThatLeavesOrFallsSilentFailsItsSectionAndSaysWhy)
{
    struct Case {
        const char* name;
        const char* atLine;  // the step at whose line it happens
        std::function<void(CardTestLogicBench&)> happen;
        const char* why;  // the key of the closing line; null: the section succeeds
        const char* reported = nullptr;  // the reader layer's text after it
    };
    const Case cases[] = {
        {"taken out while the trusted certificates are read", "CWL_READ_PKCS15_TRUSTEDCERTS",
         [](CardTestLogicBench& b) { b.pullCard(0); }, "CERR_E_CARD_REMOVED"},
        // As the PC/SC service answers a card pulled during the exchange: "not transacted".
        {"taken out during the exchange while the certificates are read", "CWL_READ_PKCS15_CERTS",
         [](CardTestLogicBench& b) {
             b.pcsc().scriptResult("SCardBeginTransaction", 0, 1, 0);
             b.pcsc().scriptResult("SCardTransmit", 0, 1, 0x80100016);  // SCARD_E_NOT_TRANSACTED
             b.pullCard(0);
         },
         "CERR_E_CARD_REMOVED"},
        {"taken out and put back while the PIN objects are read", "CWL_READ_PKCS15_PINOBJ",
         [](CardTestLogicBench& b) { b.reinsertCard(0); }, "CERR_E_CARD_REMOVED"},
        {"reset under the connection while the keys are read", "CWL_READ_PKCS15_PRKEY",
         [](CardTestLogicBench& b) { b.pcsc().scriptResult("SCardTransmit", 0, 1, 0x80100068); },  // SCARD_W_RESET_CARD
         "CERR_E_CARD_RESET"},
        {"silent when the issuer certificate is read", "CWL_TRY_READ_ISSUER_CERT",
         [](CardTestLogicBench&) {
             sim::Fault silent;
             silent.kind = sim::Fault::Kind::Empty;
             sim::processCard(0)->addFault(silent);
         },
         "CERR_E_CARD_NO_ANSWER"},
        {"a transmission error while the certificates are read", "CWL_READ_PKCS15_CERTS",
         [](CardTestLogicBench& b) { b.pcsc().scriptResult("SCardTransmit", 1, 1, 0x80100013); },  // SCARD_F_COMM_ERROR
         "CERR_E_CARD_NO_ANSWER"},
        // One refused transfer among the many of the section.
        {"a buffer too small while the issuer certificate is read", "CWL_TRY_READ_ISSUER_CERT",
         [](CardTestLogicBench& b) { b.pcsc().scriptResult("SCardTransmit", 1, 1, 0x80100008); },
         "CERR_E_READER_TRANSFER",
         "SCARD_E_INSUFFICIENT_BUFFER \nThe data buffer to receive returned data is too small for the returned data."},
        {"an error of unknown source while the certificates are read", "CWL_READ_PKCS15_CERTS",
         [](CardTestLogicBench& b) { b.pcsc().scriptResult("SCardTransmit", 1, 1, 0x80100014); },
         "CERR_E_READER_TRANSFER",
         "SCARD_F_UNKNOWN_ERROR \nAn internal error has been detected, but the source is unknown."},
        // The service or the reader gone: the card is not said to be taken out, whatever the
        // transfer itself met.
        {"the service ends while the certificates are read", "CWL_READ_PKCS15_CERTS",
         [](CardTestLogicBench& b) { b.pcsc().stopService(); }, "CERR_E_READER_TRANSFER",
         "SCARD_E_NO_SERVICE \nThe Smart card resource manager is not running."},
        {"the service ends after a transfer that got no answer", "CWL_READ_PKCS15_CERTS",
         [](CardTestLogicBench& b) {
             b.pcsc().scriptResult("SCardTransmit", 0, 1, 0x80100016);  // SCARD_E_NOT_TRANSACTED
             b.pcsc().stopService();
         },
         "CERR_E_READER_TRANSFER", "SCARD_E_NO_SERVICE \nThe Smart card resource manager is not running."},
        {"the reader unplugged while the PIN objects are read", "CWL_READ_PKCS15_PINOBJ",
         [](CardTestLogicBench& b) { b.unplugReader(0); }, "CERR_E_READER_TRANSFER",
         "SCARD_E_READER_UNAVAILABLE \nThe specified reader is not currently available for use."},
    };
    registerListingTestFamily(families, {reportCardId});

    // The lines of an undisturbed run.
    start(reportCard());
    ASSERT_TRUE(connect());
    const Lines undisturbed = bench->protocol();
    ASSERT_EQ(undisturbed.back(), t("CWL_FINISH_TEST_SUCCESS"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench.reset();
        start(reportCard());
        AtProtocolLine trigger(c.atLine, [&] { c.happen(*bench); });
        cwlThreadListeners()->add(&trigger);
        const bool connected = connect();
        cwlThreadListeners()->remove(&trigger);
        EXPECT_FALSE(connected);
        EXPECT_FALSE(reader().connected);
        const Lines lines = bench->protocol();
        Lines ending{t(c.why), t("CWL_FINISH_TEST_FAIL")};
        if (c.reported != nullptr)
            ending.insert(ending.begin() + 1, c.reported);
        ASSERT_GE(lines.size(), ending.size());
        EXPECT_EQ(Lines(lines.end() - static_cast<long>(ending.size()), lines.end()), ending);
        // Nothing calls the card silent when it was not.
        if (c.reported != nullptr) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), t("CERR_E_CARD_NO_ANSWER")), 0);
        }
        // Up to the step the lines are those of the undisturbed run.
        const auto step = std::find(undisturbed.begin(), undisturbed.end(), t(c.atLine));
        ASSERT_NE(step, undisturbed.end());
        const auto kept = static_cast<std::size_t>(step - undisturbed.begin()) + 1;
        ASSERT_GE(lines.size(), kept);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + kept), Lines(undisturbed.begin(), step + 1));
        // No line carries the text of a return code that says nothing.
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("Error (OK)"), std::string::npos) << line;
    }

    // The issuer certificate "Kaputt" is not on the card: its read fails on the card's answer.
    bench.reset();
    sim::CardImage image = reportCard();
    image.find({0x3F00, 0x5015})->children.remove_if([](const sim::FileNode& f) { return f.fid == 0xC002; });
    start(image);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(reader().connected);
    const Lines lines = bench->protocol();
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
              (Lines{t("CWL_TRY_READ_ISSUER_CERT"), t("CWL_READ_ISSUER_CERT_FAILED"), t("CWL_FINISH_TEST_SUCCESS")}));
}

TEST_F(ConnectionTest, AMissingTokenInfoLeavesItsGroupEmptyAndTheReadSucceeds)
{
    registerListingTestFamily(families, {reportCardId});
    start(reportCard(false));
    ASSERT_TRUE(connect());
    const StdTreeElement& tokenGroup = child(reader().objectTree, 0);
    EXPECT_EQ(tokenGroup.children.count(), 0);
    EXPECT_FALSE(tokenGroup.expanded);
    EXPECT_EQ(count(t("CWL_READ_PKCS15_EFTOKEN_FAILED")), 1);
    EXPECT_EQ(count(t("CWL_READ_PKCS15_SUCCESS")), 1);
    EXPECT_EQ(count(t("CWL_READ_PKCS15_FAILED")), 0);
}

TEST_F(ConnectionTest, ACardWithoutPkcs15ApplicationIsStillConnected)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));
    ASSERT_TRUE(connect());
    EXPECT_EQ(reader().objectTree.getChildCount(), 0);
    EXPECT_EQ(protocolFrom(t("CWL_READ_PKCS15")),
              (Lines{t("CWL_READ_PKCS15"), t("CWL_READ_PKCS15_NO_APP"), t("CWL_READ_PKCS15_FAILED"),
                     t("CWL_FINISH_TEST_SUCCESS")}));
}

TEST_F(ConnectionTest, ACardOfAnUnknownSystemStaysUnconnected)
{
    registerServiceTestFamilies(families);
    start(sim::ImageBuilder("generic").protocol(sim::Protocol::T1).atr(sim::hex("3B 02 14 50")).build());
    EXPECT_FALSE(connect());
    EXPECT_FALSE(reader().connected);
    EXPECT_EQ(bench->protocol(),
              (Lines{t("CWL_CONNECT_CARD_ON_READER"), CardTestLogicBench::readerNames[0], "PCSC",
                     t("CWL_TEST_CARD_PRESENT"), t("CWL_CARD_ATR"), "3B 02 14 50", t("CWL_CARD_UNKNOWN"),
                     t("CWL_FINISH_TEST_FAIL")}));
}

TEST_F(ConnectionTest, AnEmptyReaderAndACardHeldElsewhereSayWhy)
{
    registerServiceTestFamilies(families);
    bench = std::make_unique<CardTestLogicBench>(&families);
    bench->addEmptyReader();
    bench->configurePcsc();
    EXPECT_FALSE(connect());
    const Lines head{t("CWL_CONNECT_CARD_ON_READER"), CardTestLogicBench::readerNames[0], "PCSC",
                     t("CWL_TEST_CARD_PRESENT"), t("CWL_TEST_CARD_PRESENT_NO_CARD_GENERAL")};
    // The empty PC/SC reader answers the presence check with a general connection error,
    // which the card service lists.
    Lines lines = bench->protocol();
    ASSERT_GE(lines.size(), head.size() + 3);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + head.size()), head);
    EXPECT_EQ(lines.at(head.size()), t("CWL_TEST_FOLLOWING_ERRORS"));
    EXPECT_EQ(lines.at(head.size() + 1), t("CERR_E_PCSC_CONNECT"));
    EXPECT_EQ(lines.back(), t("CWL_FINISH_TEST_FAIL"));
    Lines expected;

    bench.reset();
    start(orgaTestImage(OrgaCardKind::standard));
    bench->pcsc().scriptResult("SCardConnect", 0, -1, 0x8010000B);  // SCARD_E_SHARING_VIOLATION
    EXPECT_FALSE(connect());
    expected = head;
    expected.push_back(t("CWL_TEST_CARD_PRESENT_NO_SHARING"));
    expected.push_back(t("CWL_FINISH_TEST_FAIL"));
    EXPECT_EQ(bench->protocol(), expected);
}
