// The Orga family through the CT-API test library: a CT-API slot of the slot handler on the
// simulated Orga card (T=1). Recognition, VERIFY and the signature reach the card as they do
// through PC/SC.
#include "cards/families/all/AllFamilies.h"
#include "readers/handler/HWSlotHandler.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/OrgaCardBench.h"
#include "support/ctapi/CtApiTestLibrary.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

namespace {

// Runs the whole path once: load the CT-API library, add the slot, recognise the card, create its
// card object, then verify and sign. A failed step up to the directory selection ends the test,
// because the later ones need its result.
TEST(OrgaThroughCtApi, RecognitionVerifyAndSignReachTheCard)
{
    CtApiTestLibrary ctapi;
    ASSERT_TRUE(ctapi.isOpen()) << ctapi.error();
    FakePcscLibrary pcsc;
    // The simulated card belongs to the process and is held here by reference, so the test has to
    // insert it before the slot is added and unload it at the end.
    sim::Card& card = *sim::processCard(0);
    std::string error;
    ASSERT_TRUE(card.load(orgaTestImage(OrgaCardKind::standard, sim::Protocol::T1), error)) << error;
    card.insert();
    CardTraceRecorder trace;
    HWSlotHandler handler(pcsc.path());
    HWSlotParam param(HWSlotParam::CT_API, CtApiTestLibrary::fullPath(), 1);
    int slotId = -1;
    ASSERT_TRUE(handler.addSlotCTApi(param, slotId)) << trace.allText();
    ASSERT_TRUE(handler.cardConnect(slotId)) << trace.allText();

    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &handler);
    Recognition found;
    ASSERT_TRUE(recognition.recognise(slotId, found)) << trace.allText();
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x01000001, 0x01000002, 0x01000003}));

    const std::unique_ptr<AllCards> ds = registry.createCard(&handler, slotId, found.types[0].entry);
    ASSERT_NE(ds, nullptr);
    ASSERT_TRUE(ds->initCard());
    ASSERT_TRUE(ds->selectSigDirectory());
    // Drops what recognition, initCard and the directory selection sent, so the expected list
    // starts with the explicit VERIFY.
    card.clearLog();
    EXPECT_TRUE(ds->verify(SecretUniString(orgaPin82)));
    // SHA-1 DigestInfo of "abc": 15 bytes of prefix and 20 of hash make 35, the Lc 23 of the
    // signature command below.
    const ByteBuffer digest = fromHex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 "
                                      "50 C2 6C 9C D0 D8 9D");
    ByteBuffer signature;
    EXPECT_TRUE(ds->sign(SecretUniString(orgaPin82), digest, signature));
    EXPECT_EQ(signature.size(), 128);
    // The first VERIFY comes from verify(), which selects nothing. sign() then selects the
    // application and verifies again by itself, and leaves the card at the master file.
    EXPECT_EQ(sim::commandTexts(card.log()),
              (Commands{"00 20 00 82 06 31 32 33 34 35 36", selectApplication, "00 20 00 82 06 31 32 33 34 35 36",
                        "00 22 41 B6 05 83 03 80 50 00", "00 2A 9E 9A 23 " + hexText(digest) + " 00", selectMf}));
    EXPECT_TRUE(handler.cardDisconnect(slotId));
    card.unload();
}

} // namespace
