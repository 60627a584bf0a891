// The ISO layer end to end: the test card on a slot of the slot handler over pcsc-lite, the real
// pcscd and vpcd, with the simulated test card on this test's bridge. The card's command log
// shows exactly the commands of the layer, and the PIN reaches no trace line.
#include "PcscdBridgeTest.h"

#include "readers/handler/HWSlotHandler.h"
#include "readers/pcsc/ScBaseDll.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// Puts the simulated card into the fixture's slot and finds that reader again through the slot
// handler, so the test body works with a plain slot id.
class IsoThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        // The image is a T=1 card, which is what the protocol probe in the test has to report.
        std::string error;
        return sim::processCard(simSlot)->load(isoTestImage(sim::Protocol::T1), error);
    }

    // The slot of the fixture's reader, connected; 0 when there is none.
    int connectedSlot(HWSlotHandler& handler)
    {
        HWSlotParam pcsc(HWSlotParam::PC_SC, UniString(), 0);
        handler.addSlotPCSC(pcsc);
        // Slots are walked by index, but connected by id. The path is compared with the fixture's
        // reader name because other readers may be listed too; a match that does not connect also
        // gives 0.
        for (int i = 0; i < handler.getSlotCount(); ++i) {
            int id = 0;
            HWSlotParam param;
            if (handler.getHwSlotId(i, id) && handler.getSlotParam(id, param) && param.path.getAnsiString() == reader)
                return handler.cardConnect(id) ? id : 0;
        }
        return 0;
    }

    // As a fixture member it exists before the handler is built and outlives it, so the connection
    // is traced as well.
    CardTraceRecorder trace;
};

TEST_F(IsoThroughPcscd, TheLayersCommandsReachTheCardThroughPcscdAndVpcd)
{
    HWSlotHandler handler(ScBaseDll::defaultLibraryName);
    const int id = connectedSlot(handler);
    ASSERT_GE(id, 2) << reader << "\n" << trace.allText();
    sim::Card& simCard = *sim::processCard(simSlot);
    // The exact command list below must start with the layer's own commands, so whatever
    // connecting sent is dropped here.
    simCard.clearLog();

    IsoTestCard card(&handler, id);
    // With no protocol set, the T=1 result has to come from the connected slot.
    card.setProtocol(Iso7816404E::PROTOCOLL_UNDEFINED);
    int protocol = 0;
    ASSERT_TRUE(card.getProtocollType(protocol)) << trace.allText();
    EXPECT_EQ(protocol, Iso7816404E::PROTOCOLL_T1);

    ASSERT_TRUE(card.selectDirectory({0xDF, 0x01}));
    ByteBuffer content;
    ASSERT_TRUE(card.readFileBinary({0x50, 0x15}, content));
    // 300 bytes arrive in blocks of at most 0x78 (120): 120, 120 and 0x3C (60).
    EXPECT_EQ(content.size(), 300);
    ByteBuffer objects;
    ASSERT_TRUE(card.readAsn1Objects({0xC0, 0x00}, objects, false, true));
    // The first object is 304 bytes: 7 bytes are read to learn its length, then 120, 120 and 0x40
    // (64). The second starts at 0x0130 (304), where 5 bytes are read twice, once for the length
    // and once as the object: 304 + 5 = 309.
    EXPECT_EQ(objects.size(), 309);
    ObjList<ByteBuffer> records;
    ASSERT_TRUE(card.readRecords({0x50, 0x16}, records));
    // Three READ RECORD commands are logged for two records; the third finds the end.
    EXPECT_EQ(records.count(), 2);

    CardModPin pin;
    pin.reference = 0x81;
    pin.minLength = 6;
    pin.maxLength = 8;
    // Only the events of the two verifications that follow are compared.
    card.events->clearEvents();
    EXPECT_FALSE(card.isoVerifyPin(pin, SecretUniString("135790")));
    EXPECT_TRUE(card.isoVerifyPin(pin, SecretUniString("135791")));
    EXPECT_EQ(card.events->events(),
              (SeLogEvents{{LG_CARD_PIN_WRONG, false}, {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}}));

    EXPECT_EQ(sim::commandTexts(simCard.log()),
              (Commands{"00 A4 00 00 02 3F 00 00", "00 A4 01 0C 02 DF 01", "00 A4 02 00 02 50 15 00", "00 B0 00 00 78",
                        "00 B0 00 78 78", "00 B0 00 F0 3C", "00 A4 02 00 02 C0 00 00", "00 B0 00 00 07",
                        "00 B0 00 00 78", "00 B0 00 78 78", "00 B0 00 F0 40", "00 B0 01 30 05", "00 B0 01 30 05",
                        "00 A4 02 0C 02 50 16", "00 B2 01 04 00", "00 B2 02 04 00", "00 B2 03 04 00",
                        "00 20 00 81 06 31 33 35 37 39 30", "00 20 00 81 06 31 33 35 37 39 31"}));
    // The digits are searched as text and as hex of their first five characters, with and without
    // blanks; those five are the same in both PINs.
    for (const char* value : {"135790", "135791", "31 33 35 37 39", "3133353739"})
        EXPECT_FALSE(trace.containsText(value)) << value;
    EXPECT_TRUE(handler.cardDisconnect(id));
}

} // namespace
