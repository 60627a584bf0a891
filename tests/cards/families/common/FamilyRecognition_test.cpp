// The recognition driver of the family tests runs the card service's steps: a probe chosen by
// the slot's basic card type, reset, initialised, asked for the UID and the card types, and a
// module per card type.
#include "cards/families/all/AllFamilies.h"
#include "cards/model/UnknownCardModifyAble.h"
#include "sim/card/ImageBuilder.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyRecognition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A probe of this test: records the calls of the recognition and lists the card types it is
// given; setToMod refuses card ids ending in 77.
class ScriptedProbe : public UnknownCardModifyAble {
public:
    explicit ScriptedProbe(HWSlotHandler* handler) : UnknownCardModifyAble(handler) {}

    // Each override down to setInitialised records the call first and then runs the base class's
    // version, so the card object keeps its normal slot and state while the order becomes visible.
    void setHwSlotId(int slotId) override
    {
        calls.push_back("setHwSlotId " + std::to_string(slotId));
        UnknownCardModifyAble::setHwSlotId(slotId);
    }
    void setInitialised(bool value) override
    {
        calls.push_back(value ? "setInitialised true" : "setInitialised false");
        UnknownCardModifyAble::setInitialised(value);
    }
    // Neither the base class nor the card is asked: the call succeeds at once, so the recognition
    // goes on to readUID without a command from here.
    bool initCard() override
    {
        calls.push_back("initCard");
        return true;
    }
    bool readUID(ByteBuffer& uid) override
    {
        calls.push_back("readUID");
        const BYTE serial[] = {0x09, 0x00, 0x42};
        uid = ByteBuffer(serial, 3);
        return true;
    }
    bool setToMod(SignMod* module, const CardTypeEntry& type) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "setToMod %.8X", static_cast<unsigned>(type.cardId));
        calls.push_back(text);
        // Only the low byte decides: 0x01000077 & 0xFF is 0x77 and is refused, while 0x01000001
        // passes. A refusal returns before the module is touched, but the call is already
        // recorded.
        if ((type.cardId & 0xFF) == 0x77)
            return false;
        // The reset has to come before the two assignments, so that the id and the flag are
        // written to a cleared module.
        module->reset();
        module->cardId = static_cast<int>(type.cardId);
        module->useAble = true;
        return true;
    }
    void getCardTypes(CardTypeList& types)
    {
        calls.push_back("getCardTypes");
        types = listed;
    }

    // Both members are static because the registry creates the probe itself and the test never
    // holds that object. They outlive a test: the fixture clears calls, and each test assigns
    // listed before it starts the recognition.
    static Calls calls;
    static CardTypeList listed;
};

Calls ScriptedProbe::calls;
CardTypeList ScriptedProbe::listed;

// A generic card with the ATR of the Orga family (basic card type row 1).
sim::CardImage orgaAtrCard()
{
    // Replacing the ATR of the generic card is enough here, since the slot takes the basic card
    // type from it and the recognition then ends at family code 0x01000000.
    return sim::ImageBuilder("generic")
        .atr(sim::hex("3B FF 94 00 FF 80 B1 FE 45 1F 03 00 68 D2 76 00 00 28 FF 05 1E 31 80 00 90 00 23"))
        .build();
}

class Recognition_ : public testing::Test {
protected:
    Recognition_() : bench(orgaAtrCard())
    {
        registry.addProbe<ScriptedProbe>(0x01000000);
        // The static record would otherwise still hold the calls of the test that ran before.
        ScriptedProbe::calls.clear();
    }

    SimCardBench bench;
    FamilyRegistry registry;
    CardTraceRecorder trace;
};

TEST_F(Recognition_, RunsTheCardServicesStepsOnTheProbeOfTheFamily)
{
    ASSERT_TRUE(bench.ready()) << bench.error();
    // One accepted type, one that setToMod refuses, and one accepted type with a modifier and a
    // third value that differ from the defaults used in the other two.
    ScriptedProbe::listed = {{0x01000001, -1, 0}, {0x01000077, -1, 0}, {0x01000002, 5, 1}};
    FamilyRecognition recognition(registry, &bench.handler());
    Recognition found;
    ASSERT_TRUE(recognition.recognise(bench.slotId(), found));
    const std::string slot = "setHwSlotId " + std::to_string(bench.slotId());
    // The whole sequence is compared, so an added, missing or moved step fails. The refusal of
    // 01000077 does not end the loop: 01000002 is still tried after it.
    EXPECT_EQ(ScriptedProbe::calls, (Calls{slot, "setInitialised false", "initCard", "readUID", "getCardTypes",
                                           "setToMod 01000001", "setToMod 01000077", "setToMod 01000002"}));
    EXPECT_EQ(found.familyCode, 0x01000000u);
    EXPECT_EQ(found.uid.size(), 3);
    // The list keeps what the card reported, refused types included, while types holds the
    // accepted ones: three listed, two with a module.
    EXPECT_EQ(found.listed.size(), 3u);
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x01000001, 0x01000002}));
    // Index 1 is the third listed entry, because the refused one takes no place in types. The full
    // entry comes through with its 5 and 1.
    EXPECT_EQ(found.types[1].entry, (CardTypeEntry{0x01000002, 5, 1}));
    EXPECT_EQ(found.types[1].mod.cardId, 0x01000002);
    EXPECT_TRUE(trace.hasMessage("setToMod () failed with cardId 01000077", "FamilyRecognition::recognise"));
    // One refused type is only a message. The card counts as known as long as another type was
    // accepted.
    EXPECT_FALSE(trace.hasCode("CERR_I_CARD_UNKNOWN"));
}

TEST_F(Recognition_, AnEmptyListLeavesTheCardUnknown)
{
    ASSERT_TRUE(bench.ready()) << bench.error();
    // The probe is found and runs, but lists nothing, so the failure comes from the list and not
    // from the ATR.
    ScriptedProbe::listed = {};
    FamilyRecognition recognition(registry, &bench.handler());
    Recognition found;
    EXPECT_FALSE(recognition.recognise(bench.slotId(), found));
    EXPECT_TRUE(found.types.empty());
    EXPECT_TRUE(trace.hasError("CERR_I_CARD_UNKNOWN", "from getCardTypes ()", "FamilyRecognition::recognise"))
        << trace.allText();
}

TEST(RecognitionOfNoFamily, LeavesTheCardUnprobed)
{
    CardTraceRecorder trace;
    // Here the generic image keeps its own ATR, which leads to no family even with every family
    // registered.
    SimCardBench generic(sim::genericTestImage());
    ASSERT_TRUE(generic.ready()) << generic.error();
    FamilyRegistry all;
    registerAllFamilies(all);
    FamilyRecognition recognition(all, &generic.handler());
    Recognition found;
    EXPECT_FALSE(recognition.recognise(generic.slotId(), found));
    EXPECT_EQ(found.familyCode, 0u);
    // Without a family there is no probe, so nothing may be sent to a card that nobody can
    // interpret.
    EXPECT_TRUE(generic.commands().empty());
    EXPECT_TRUE(trace.hasMessage("basic card type is unknown"));
    // The error is counted, not just looked up, so a second report of the same failure would be
    // noticed.
    EXPECT_EQ(trace.countCode("CERR_I_CARD_UNKNOWN"), 1);
}

} // namespace
