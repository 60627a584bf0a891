// The PC/SC controller through pcsc-lite, the real pcscd and vpcd, with the simulator's card on
// the vpcd bridge of this test: the whole road every PC/SC reader slot takes.
#include "PcscdBridgeTest.h"
#include "ReaderWait.h"

#include "readers/pcsc/PcScCodeTexts.h"
#include "readers/pcsc/PcScCodes.h"
#include "readers/pcsc/PcScControll.h"
#include "readers/pcsc/ScBaseDll.h"
#include "sim/card/SimCardApi.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class PcScControllThroughPcscd : public PcscdBridgeTest {};

} // namespace

TEST_F(PcScControllThroughPcscd, ListsConnectsExchangesAndSeesTheCardLeave)
{
    CardTraceRecorder trace;
    PcScControll pcsc(ScBaseDll::defaultLibraryName);

    std::vector<UniString> readers;
    ASSERT_TRUE(pcsc.getReaderList(readers)) << trace.allText();
    std::vector<std::string> names;
    for (const UniString& name : readers)
        names.push_back(name.getAnsiString());
    EXPECT_THAT(names, ::testing::Contains(reader));

    // The card speaks T=1 only: pcscd refuses T=0, the second attempt connects.
    PcScHandle card;
    DWORD protocol = 0;
    ASSERT_TRUE(pcsc.cardConnect(card, reader.c_str(), protocol)) << trace.allText();
    EXPECT_EQ(protocol, PcSc::PROTOCOL_T1);
    UniString mismatch;
    getScardErrorText(PcSc::E_PROTO_MISMATCH, mismatch);
    EXPECT_TRUE(trace.hasMessage(mismatch.getAnsiString(), "PcScControll::cardConnect")) << trace.allText();

    UniString name;
    DWORD state = 99;
    ByteBuffer atr;
    ASSERT_TRUE(pcsc.getStatus(card, name, state, protocol, atr)) << trace.allText();
    EXPECT_EQ(name.getAnsiString(), reader);
    EXPECT_EQ(protocol, PcSc::PROTOCOL_T1);
    EXPECT_EQ(toHex(atr), "3b880150414c564f52494e98");
    UniString stateText;
    EXPECT_TRUE(getScardStateText(state, stateText)) << state;

    ByteBuffer response;
    ASSERT_TRUE(pcsc.sendBytesToCard(card, protocol, fromHex("00 A4 04 0C 06 D2 76 00 00 66 01"), response))
        << trace.allText();
    EXPECT_EQ(toHex(response), "9000");
    ASSERT_EQ(palvorin_sim_log_size(simSlot), 1u);

    // The bridge drops the card; pcscd notices on its next poll.
    trace.clear();
    bridge->removeCard();
    ASSERT_TRUE(waitForCard(reader, false, 10s));
    EXPECT_FALSE(pcsc.getStatus(card, name, state, protocol, atr));
    EXPECT_TRUE(trace.hasMessage("RETURN SCARD_W_REMOVED_CARD", "PcScControll::getStatus")) << trace.allText();
    EXPECT_TRUE(trace.hasCode("CERR_E_PCSC_CONNECT_NO_CARD", "PcScControll::getStatus"));
    DWORD code = 0;
    EXPECT_FALSE(pcsc.getLastError(code)) << std::hex << code;
    pcsc.cardDisconnect(card);
}
