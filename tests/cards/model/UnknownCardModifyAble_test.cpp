// The card object of an unrecognised card: its protocol probe through the slot handler on the
// simulated card, and its module record.
#include "cards/model/UnknownCardModifyAble.h"
#include "sim/card/ImageBuilder.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// Gives the test a card tied to a bench slot, whose id is set in the constructor because initCard
// probes through that slot, and reads the inherited protocol field to show the outcome.
class ProbedCard : public UnknownCardModifyAble {
public:
    ProbedCard(HWSlotHandler* handler, int slotId) : UnknownCardModifyAble(handler) { setHwSlotId(slotId); }
    int currentProtocol() const { return protocol; }
};

TEST(UnknownCardModifyAbleTest, InitCardSettlesTheProtocolOnce)
{
    struct Row {
        const char* label;
        sim::Protocol card;
        const char* fault;
        int protocol;
        Commands commands;
    };
    // The T=1 form of the SELECT ends with an Le byte 00. The T=0 form omits it and fetches the 9
    // answer bytes with GET RESPONSE. In the last row both forms get 6A82, so both are sent, and
    // initCard still succeeds with T=1.
    const Row rows[] = {
        // The slot of a T=0 card suggests T=0 first, that of a T=1 card T=1.
        {"a T=0 card", sim::Protocol::T0, "", Iso7816404E::PROTOCOLL_T0,
         {"00 A4 00 00 02 3F 00", "00 C0 00 00 09"}},
        {"a T=1 card", sim::Protocol::T1, "", Iso7816404E::PROTOCOLL_T1, {"00 A4 00 00 02 3F 00 00"}},
        {"no probe succeeds: T=1", sim::Protocol::T1, "header=00A4 times=every sw=6A82", Iso7816404E::PROTOCOLL_T1,
         {"00 A4 00 00 02 3F 00 00", "00 A4 00 00 02 3F 00"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SimCardBench bench(sim::genericTestImage(row.card));
        ASSERT_TRUE(bench.ready()) << bench.error();
        if (*row.fault) {
            // The fault has to be in place before initCard, since that call sends the probe.
            ASSERT_TRUE(bench.addFault(row.fault));
        }
        ProbedCard card(&bench.handler(), bench.slotId());
        CardTraceRecorder trace;
        ASSERT_TRUE(card.initCard());
        EXPECT_EQ(card.currentProtocol(), row.protocol) << trace.allText();
        EXPECT_TRUE(card.isInitialised());
        EXPECT_EQ(bench.commands(), row.commands);

        // With the log emptied, a second initCard must succeed without sending a command, so the
        // protocol already found is kept.
        bench.clearLog();
        EXPECT_TRUE(card.initCard());
        EXPECT_TRUE(bench.commands().empty());
    }
}

TEST(UnknownCardModifyAbleTest, TheModuleIsUsableUnderCardIdOne)
{
    UnknownCardModifyAble card(nullptr);
    EXPECT_EQ(card.getCardName(), UniString("Unknownd Card"));

    SignMod mod;
    // These values are set beforehand to show that setToMod clears the record: they must come back
    // as 0 and FF.
    mod.signType = 7;
    mod.pin.reference = 0x81;
    CardTypeEntry entry;
    entry.cardId = 0x07000043;
    entry.modifier = 3;
    ASSERT_TRUE(card.setToMod(&mod, entry));
    EXPECT_TRUE(mod.useAble);
    // The id in the entry is not taken over, the record gets 1 instead of 07000043, while the
    // modifier 3 becomes certKeyNum.
    EXPECT_EQ(mod.cardId, 1);
    EXPECT_EQ(mod.certKeyNum, 3);
    EXPECT_EQ(mod.signType, 0);
    EXPECT_EQ(mod.pin.reference, 0xFF);

    EXPECT_FALSE(card.setToMod(nullptr, entry));

    // Without a slot handler nothing can be sent.
    ByteBuffer response;
    EXPECT_FALSE(card.sendBytesToCard(ByteBuffer(), response));
}

} // namespace
