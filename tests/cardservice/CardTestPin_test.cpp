// PIN change, unblock and initialisation through the card service: the result codes, the retry
// counters read back, the commands sent, and the requests refused before the card is touched.
#include "cardservice/CardTestLogic.h"

#include "catalogs/ManageLanguage.h"
#include "support/CardTestLogicBench.h"
#include "sim/card/ImageBuilder.h"
#include "support/Pkcs15CardOs.h"
#include "support/ReportCard.h"
#include "support/cards/CertFixtures.h"
#include "support/TestCardFamily.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Commands = std::vector<std::string>;

class PinTest : public ::testing::Test {
protected:
    void SetUp() override { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override { setTestCardTransportState(std::nullopt); }

    // Sets the reader up, connects its card and publishes the list the GUI then shows.
    void start(const sim::CardImage& image)
    {
        bench = std::make_unique<CardTestLogicBench>(&families);
        ASSERT_TRUE(bench->ready()) << bench->error();
        bench->addReader(image);
        bench->configurePcsc();
        CardTestLogic& logic = bench->logic();
        ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessOther));
        bool aborted = false;
        logic.setReaderIfcs(nullptr, logic.getReaderParams(), aborted);
        const bool connected = logic.connectCard(0, nullptr);
        logic.publishReaderCards();
        logic.logoutAccess();
        ASSERT_TRUE(connected);
        ASSERT_TRUE(logic.getReaderCardsIfChanged(seen));
        bench->clearLogs();
    }
    CardSignerKeyInfo& key(int session) { return bench->logic().getReaders().at(0)->sessions.at(session)->signer.keyInfo; }
    int change(int session, const char* oldPin, const char* newPin, bool reset = false)
    {
        retries = 99;
        return bench->logic().changePin(false, key(session).sessionNumber, 0, session, reset, SecretUniString(oldPin),
                                        SecretUniString(newPin), retries);
    }

    FamilyRegistry families;
    std::unique_ptr<CardTestLogicBench> bench;
    CTWReaderCardList seen;
    int retries = 99;
};

} // namespace

TEST_F(PinTest, ChangeWrongPinBlockedPinAndUnblock)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));

    EXPECT_EQ(change(0, "999999", "222222"), 7);
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(key(0).retryCounter, 2);
    EXPECT_FALSE(bench->logic().getReaderCardsIfChanged(seen));  // not republished
    EXPECT_EQ(seen.cards.at(0)->signers.at(0)->keyInfo.retryCounter, 3);

    // The change, then the PIN state and the retry counter read back.
    bench->clearLogs();
    EXPECT_EQ(change(0, orgaPin82, "222222"), 17);
    EXPECT_EQ(retries, 3);
    const Commands readBack{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 00 15", "00 B2 01 04 00",
                            "00 B2 02 04 00", "00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 00 16",
                            "00 B2 01 04 00"};
    Commands expected{"00 A4 04 0C 06 D2 76 00 00 66 01",
                      "00 24 00 82 10 31 32 33 34 35 36 00 00 32 32 32 32 32 32 00 00"};
    expected.insert(expected.end(), readBack.begin(), readBack.end());
    expected.insert(expected.end(), readBack.begin(), readBack.end());
    EXPECT_EQ(bench->commands(0), expected);

    EXPECT_EQ(change(0, "999999", "333333"), 7);
    EXPECT_EQ(change(0, "999999", "333333"), 7);
    EXPECT_EQ(change(0, "999999", "333333"), 7);
    EXPECT_EQ(retries, 0);
    // Now blocked, whatever PIN is given.
    EXPECT_EQ(change(0, "222222", "333333"), 9);
    EXPECT_EQ(retries, 0);

    EXPECT_EQ(change(0, orgaPuk, "444444", true), 18);
    EXPECT_EQ(retries, 3);
    EXPECT_EQ(change(0, "444444", "555555"), 17);
    EXPECT_FALSE(bench->logic().isBusy());
}

TEST_F(PinTest, RequestsThatCannotBeServedLeaveTheCardAlone)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));
    CardTestLogic& logic = bench->logic();

    // A session number the GUI kept from before the card changed.
    retries = 99;
    EXPECT_EQ(logic.changePin(false, key(0).sessionNumber + 100, 0, 0, false, SecretUniString(orgaPin82),
                              SecretUniString("222222"), retries),
              15);
    EXPECT_EQ(retries, 99);
    EXPECT_FALSE(logic.isBusy());
    // Indexes outside the published list.
    EXPECT_EQ(logic.changePin(false, key(0).sessionNumber, 1, 0, false, SecretUniString(orgaPin82),
                              SecretUniString("222222"), retries),
              15);
    EXPECT_EQ(logic.changePin(false, key(0).sessionNumber, 0, 3, false, SecretUniString(orgaPin82),
                              SecretUniString("222222"), retries),
              15);
    // The reader has no keypad.
    ASSERT_FALSE(key(0).changeOnPinPad);
    EXPECT_EQ(logic.changePinOnPinPad(false, key(0).sessionNumber, 0, 0, retries), 1);
    EXPECT_EQ(retries, -1);
    EXPECT_EQ(bench->commands(0), (Commands{}));
    EXPECT_FALSE(logic.isBusy());
}

TEST_F(PinTest, AChangeOfAPinInItsTransportStateInitialisesIt)
{
    registerListingTestFamily(families, {reportCardId});
    setTestCardTransportState(true);
    const ByteBuffer certificate = fixtureCert("ee");
    start(sim::ImageBuilder("generic")
              .protocol(sim::Protocol::T1)
              .atr(sim::hex(cardOsAtr))
              .df("3F00/5015")
              .ef("3F00/5015/C000", sim::Bytes(certificate.data(), certificate.data() + certificate.size()))
              .pin("3F00/5015", 0x81, sim::hex("31 32 33 34 35 36"))
              .pinLengths(6, 8)
              .build());
    ASSERT_FALSE(key(0).pinInitialised);
    EXPECT_EQ(change(0, "123456", "654321"), 11);
    ASSERT_FALSE(bench->commands(0).empty());
    EXPECT_EQ(bench->commands(0).at(2), "00 24 00 81 0C 31 32 33 34 35 36 36 35 34 33 32 31");
    EXPECT_FALSE(key(0).pinInitialised);  // the card still says so
}
