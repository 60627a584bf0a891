// The card service through pcsc-lite, the real pcscd and vpcd: a card test finds the Orga card
// in the fixture's reader with its three signers, and a PIN change on it goes through.
#include "PcscdBridgeTest.h"

#include "cardservice/CardTestLogic.h"
#include "catalogs/ManageLanguage.h"
#include "readers/pcsc/ScBaseDll.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/TestCardFamily.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CardServiceThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string why;
        return sim::processCard(simSlot)->load(orgaTestImage(OrgaCardKind::standard), why);
    }
    void SetUp() override
    {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        registerServiceTestFamilies(families);
        PcscdBridgeTest::SetUp();
    }
    // The index of the fixture's reader in a list, or -1.
    int fixtureReader(const CTWReaderCardList& list) const
    {
        for (int i = 0; i < list.cards.count(); ++i)
            if (list.cards.at(i)->readerName.getAnsiString().rfind(reader, 0) == 0)
                return i;
        return -1;
    }

    FamilyRegistry families;
};

} // namespace

TEST_F(CardServiceThroughPcscd, ACardTestAndAPinChange)
{
    CardTestLogic logic(ScBaseDll::defaultLibraryName, &families);
    ObjList<HWSlotParam> configured;
    configured.add(new HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
    logic.setReaderList(configured);

    logic.runCardTest();
    CTWReaderCardList result;
    logic.getTestResult(result);
    const int index = fixtureReader(result);
    ASSERT_GE(index, 0) << reader;
    const CTWReaderCard& tested = *result.cards.at(index);
    EXPECT_TRUE(tested.active);
    EXPECT_TRUE(tested.cardSystem == "ORGA MICARDO 2.1");
    EXPECT_EQ(tested.signers.count(), 3);
    EXPECT_EQ(logic.getReaders().count(), 0);  // the card test leaves nothing connected

    // Connected as the card work does it, then the PIN page's change and its way back.
    ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessOther));
    bool aborted = false;
    logic.setReaderIfcs(nullptr, logic.getReaderParams(), aborted);
    const bool connected = logic.connectFirstCard(nullptr);
    logic.publishReaderCards();
    logic.logoutAccess();
    ASSERT_TRUE(connected);
    CTWReaderCardList shown;
    ASSERT_TRUE(logic.getReaderCardsIfChanged(shown));
    ASSERT_EQ(shown.activeReader, fixtureReader(shown));
    const int session = shown.cards.at(shown.activeReader)->signers.at(0)->keyInfo.sessionNumber;
    int retries = -1;
    EXPECT_EQ(logic.changePin(false, session, shown.activeReader, 0, false, SecretUniString(orgaPin82),
                              SecretUniString("222222"), retries),
              17);
    EXPECT_EQ(retries, 3);
    EXPECT_EQ(logic.changePin(false, session, shown.activeReader, 0, false, SecretUniString("222222"),
                              SecretUniString(orgaPin82), retries),
              17);
    EXPECT_FALSE(logic.isBusy());
}
