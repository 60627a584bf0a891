// The PC/SC reader slot through pcsc-lite, the real pcscd and vpcd: connect with the protocol
// fallback, the basic card type from a real ATR, the presence probe, and a card that leaves the
// reader during a session and another that comes in.
#include "PcscdBridgeTest.h"
#include "ReaderWait.h"

#include "readers/pcsc/HwSlotPCSC.h"
#include "readers/pcsc/PcScCodeTexts.h"
#include "readers/pcsc/PcScCodes.h"
#include "readers/pcsc/PcScControll.h"
#include "readers/pcsc/ScBaseDll.h"
#include "sim/card/SimCardApi.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/readers/RecordingSeLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

// A T=1 card whose ATR is the table's TCOS 3.0 row.
const char* const tcosAtr = "3bbf96008131fe5d006404110301 31c073f701d00090007d";
const char* const tcosCard = "palvorin-card-image 1\n"
                             "personality generic\n"
                             "protocol T1\n"
                             "atr 3BBF96008131FE5D00640411030131C073F701D00090007D\n"
                             "df 3F00/DF01 name=D27600006601\n";
const char* const genericAtr = "3b880150414c564f52494e98";
const char* const selectApplication = "00 A4 04 0C 06 D2 76 00 00 66 01";

class HwSlotPCSCThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override { return palvorin_sim_load_image_text(simSlot, tcosCard) == PALVORIN_SIM_OK; }

    void SetUp() override
    {
        PcscdBridgeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        slot = std::make_unique<HwSlotPCSC>(2, HWSlotParam(HWSlotParam::PC_SC, reader.c_str(), 0), &pcsc);
        slot->addLog(events.get());
    }

    void TearDown() override
    {
        slot.reset();
        PcscdBridgeTest::TearDown();
    }

    CardTraceRecorder trace;
    PcScControll pcsc{ScBaseDll::defaultLibraryName};
    RP<RecordingSeLog> events = new RecordingSeLog;
    std::unique_ptr<HwSlotPCSC> slot;
};

} // namespace

TEST_F(HwSlotPCSCThroughPcscd, ConnectsThroughTheT1FallbackAndKnowsTheBasicCardType)
{
    ASSERT_TRUE(slot->cardConnect()) << trace.allText();
    EXPECT_TRUE(slot->isConnected());
    // The card speaks T=1 only: pcscd refuses T=0 first.
    UniString mismatch;
    getScardErrorText(PcSc::E_PROTO_MISMATCH, mismatch);
    EXPECT_TRUE(trace.hasMessage(mismatch.getAnsiString(), "PcScControll::cardConnect")) << trace.allText();
    int kind = 0;
    EXPECT_TRUE(slot->getSlotType(kind));
    EXPECT_EQ(kind, 2);
    EXPECT_TRUE(trace.hasMessage("basic card type : TCOS 3.0", "HwSlotPCSC::cardConnect")) << trace.allText();
    DWORD type = 0;
    ASSERT_TRUE(slot->getCardType(type));
    EXPECT_EQ(type, 0x9000000u);
    // vpcd has no part-10 features: pcsc-lite refuses the feature request with its
    // SCARD_E_UNSUPPORTED_FEATURE (0x8010001F, the program's SCARD_E_UNEXPECTED), which needs no
    // reaction: no key pad, and the connection stays.
    EXPECT_TRUE(trace.hasMessage("v_hasKeyPad=false", "HwSlotPCSC::cardConnect"));
    EXPECT_TRUE(trace.messages("HwSlotPCSC::lastErrorReaktion").empty()) << trace.allText();
    EXPECT_TRUE(slot->isConnected());
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, false}}));

    ByteBuffer response;
    ASSERT_TRUE(slot->sendBytesToCard(fromHex(selectApplication), response)) << trace.allText();
    EXPECT_EQ(toHex(response), "9000");
    EXPECT_EQ(palvorin_sim_log_size(simSlot), 1u);
}

TEST_F(HwSlotPCSCThroughPcscd, ProbeOfAnUnconnectedSlotGivesTheAtrAndLeavesItUnconnected)
{
    ByteBuffer atr;
    ASSERT_TRUE(slot->isCardPresent(atr)) << trace.allText();
    EXPECT_EQ(toHex(atr), toHex(fromHex(tcosAtr)));
    EXPECT_FALSE(slot->isConnected());
    EXPECT_TRUE(events->received(LG_HWS_CARD_PRESENCE, false));
    EXPECT_TRUE(waitForCard(reader, true, 1s));
}

TEST_F(HwSlotPCSCThroughPcscd, CardLeavingDuringASessionDropsTheConnectionAndANewCardIsRead)
{
    ASSERT_TRUE(slot->cardConnect()) << trace.allText();
    const int counter = slot->getCardChangeCounter();
    events->clearEvents();
    trace.clear();

    // The bridge drops the card; pcscd notices on its next poll.
    bridge->removeCard();
    ASSERT_TRUE(waitForCard(reader, false, 10s));
    ByteBuffer response;
    EXPECT_FALSE(slot->sendBytesToCard(fromHex(selectApplication), response));
    EXPECT_FALSE(slot->isConnected());
    EXPECT_EQ(slot->getCardChangeCounter(), counter + 1);
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, true}}));
    EXPECT_TRUE(trace.hasMessage("ERROR -> : set no card", "HwSlotPCSC::lastErrorReaktion")) << trace.allText();
    DWORD code = 0;
    EXPECT_TRUE(slot->getPcscError(code));
    EXPECT_EQ(code, PcSc::W_REMOVED_CARD);

    // Another card comes in: the next connect reads its ATR.
    ASSERT_EQ(palvorin_sim_load_generic(simSlot, 0), PALVORIN_SIM_OK);
    bridge->insertCard();
    ASSERT_TRUE(waitForCard(reader, true, 10s)) << bridge->lastError();
    ASSERT_TRUE(slot->cardConnect()) << trace.allText();
    ByteBuffer atr;
    ASSERT_TRUE(slot->isCardPresent(atr));
    EXPECT_EQ(toHex(atr), genericAtr);
    DWORD type = 0;
    EXPECT_FALSE(slot->getCardType(type));
}
