// The PC/SC reader slot over the fake PC/SC library: the exchange, the error reaction after each
// step, the key-pad flag from the reader's features, reconnect and the presence probe. The road
// through the real pcscd is in pcscd/HwSlotPCSCPcscd.cpp.
#include "readers/pcsc/HwSlotPCSC.h"

#include "readers/pcsc/PcScCodeTexts.h"
#include "readers/pcsc/PcScCodes.h"
#include "readers/pcsc/PcScControll.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/readers/RecordingSeLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

constexpr int simSlot = 3;
const char* const readerName = "Fake Reader 00";
const char* const selectMf = "00 A4 00 0C 02 3F 00";
const char* const reactionScope = "HwSlotPCSC::lastErrorReaktion";
const char* const reactionBegin = "-----------NEED ERROR REACTION BEGIN --------------";
const char* const reactionEnd = "-----------NEED ERROR REACTION END   --------------";

// A T=1 card whose ATR is the table's TCOS 3.0 row.
const char* const tcosCard = "palvorin-card-image 1\n"
                             "personality generic\n"
                             "protocol T1\n"
                             "atr 3BBF96008131FE5D00640411030131C073F701D00090007D\n";

// Reads the slot's last PC/SC code. It starts from 0, so a slot that writes nothing looks like
// success.
DWORD pcscError(HwSlotPCSC& slot)
{
    DWORD code = 0;
    slot.getPcscError(code);
    return code;
}

// The fake PC/SC library with one reader holding the simulator's generic T=1 card, and a slot
// for it with a listener.
class HwSlotPCSCOverFake : public ::testing::Test {
protected:
    // The reader must exist before a test connects, because the slot finds it by name. No
    // connection is made here; each test does that itself.
    void SetUp() override
    {
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        ASSERT_EQ(palvorin_sim_load_generic(simSlot, 0), PALVORIN_SIM_OK);
        reader = fake.addReader(readerName, simSlot);
        slot = newSlot(readerName);
    }

    // Makes a slot with id 2 that reports to the shared listener. The events are cleared first, so
    // after a call for a second slot the list no longer holds what the first one sent.
    std::unique_ptr<HwSlotPCSC> newSlot(const char* name)
    {
        auto made = std::make_unique<HwSlotPCSC>(2, HWSlotParam(HWSlotParam::PC_SC, name, 0), &pcsc);
        events->clearEvents();
        made->addLog(events.get());
        return made;
    }

    // The order of the members matters: pcsc takes the path of fake, and slot keeps a pointer to
    // pcsc. Members are destroyed from the last to the first, so the slot goes while both are
    // still there.
    FakePcscLibrary fake;
    CardTraceRecorder trace;
    PcScControll pcsc{fake.path()};
    RP<RecordingSeLog> events = new RecordingSeLog;
    std::unique_ptr<HwSlotPCSC> slot;
    int reader = 0;
};

} // namespace

TEST_F(HwSlotPCSCOverFake, ConnectsExchangesAndDisconnects)
{
    HwSlotPCSC* self = nullptr;
    EXPECT_TRUE(slot->asPCSC(&self));
    EXPECT_EQ(self, slot.get());
    EXPECT_TRUE(slot->initReader());
    EXPECT_EQ(fake.contextCount(), 0) << "initReader makes no PC/SC call";

    ASSERT_TRUE(slot->cardConnect()) << trace.allText();
    EXPECT_TRUE(slot->isConnected());
    // The counter moves with connecting as well as with disconnecting: 1 here, 2 after the
    // disconnect below.
    EXPECT_EQ(slot->getCardChangeCounter(), 1);
    int kind = 0;
    slot->getSlotType(kind);
    // 2 stands for T=1; without a connection the type is 0, as checked further down.
    EXPECT_EQ(kind, 2);
    EXPECT_THAT(trace.messages("HwSlotPCSC::cardConnect"),
                ElementsAre("reader=Fake Reader 00, cardConnect=true", "v_hasKeyPad=false", "basic card type : "));
    // The flag of the event is false for a connection made and true for one lost or not obtained.
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, false}}));

    ByteBuffer response;
    ASSERT_TRUE(slot->sendBytesToCard(fromHex(selectMf), response)) << trace.allText();
    EXPECT_EQ(toHex(response), "9000");
    EXPECT_NE(fake.logOf("SCardTransmit").find("pioSendPci=T1"), std::string::npos);
    EXPECT_EQ(pcscError(*slot), PcSc::S_SUCCESS);
    // Nothing sends bytes to a PC/SC reader itself.
    EXPECT_FALSE(slot->sendBytesToReader(fromHex("FF 00"), response, true));

    slot->cardDisconnect();
    EXPECT_FALSE(slot->isConnected());
    EXPECT_EQ(fake.connectionCount(), 0);
    EXPECT_EQ(slot->getCardChangeCounter(), 2);
    slot->getSlotType(kind);
    EXPECT_EQ(kind, 0);
    // A second disconnect finds no handle. It still sends the event, the third in the list below,
    // but the counter stays at 2.
    slot->cardDisconnect();
    EXPECT_TRUE(trace.hasMessage("v_hCard == 0", "HwSlotPCSC::cardDisconnect"));
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, false},
                                             {LG_HWS_CARD_CONNECTION, true},
                                             {LG_HWS_CARD_CONNECTION, true}}));
    EXPECT_EQ(slot->getCardChangeCounter(), 2);
}

TEST_F(HwSlotPCSCOverFake, ExchangeErrorsDropTheConnectionOnlyForCardClasses)
{
    struct Case {
        DWORD code;
        std::vector<std::string> reaction;
        bool dropped;
    };
    // Each code with the trace lines its reaction writes and whether the slot gives up the
    // connection. A lost reader service is traced but keeps the connection; a timeout or a short
    // buffer causes no reaction at all.
    const Case cases[] = {
        {PcSc::W_REMOVED_CARD, {reactionBegin, "ERROR -> : set no card", reactionEnd}, true},
        {PcSc::W_RESET_CARD,
         {reactionBegin, "ERROR -> : reset card / reconnect card", "only set no card is done", reactionEnd},
         true},
        {PcSc::E_NO_SERVICE,
         {reactionBegin, "ERROR -> : reset reader / reconnect reader", "is NOT handled : may do a log", reactionEnd},
         false},
        {PcSc::E_TIMEOUT, {}, false},
        {PcSc::E_INSUFFICIENT_BUFFER, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        ASSERT_TRUE(slot->cardConnect()) << trace.allText();
        // Compared as a difference, because the counter keeps growing over the cases: each connect
        // and each drop adds 1.
        const int counter = slot->getCardChangeCounter();
        events->clearEvents();
        trace.clear();

        // Lets 0 calls pass and fails the next 1 with the code. The connection was made before, so
        // the failure hits the exchange.
        fake.scriptResult("SCardTransmit", 0, 1, c.code);
        ByteBuffer response;
        EXPECT_FALSE(slot->sendBytesToCard(fromHex(selectMf), response));
        EXPECT_EQ(trace.messages(reactionScope), c.reaction) << trace.allText();
        EXPECT_EQ(pcscError(*slot), c.code);
        EXPECT_EQ(slot->isConnected(), !c.dropped);
        EXPECT_EQ(fake.connectionCount(), c.dropped ? 0 : 1);
        EXPECT_EQ(slot->getCardChangeCounter(), counter + (c.dropped ? 1 : 0));
        // A dropped connection sends one event, and a kept one sends none.
        const SeLogEvents expected = c.dropped ? SeLogEvents{{LG_HWS_CARD_CONNECTION, true}} : SeLogEvents{};
        EXPECT_EQ(events->events(), expected);

        if (!c.dropped) {
            // The code stays until the next step, which reports its own result.
            int kind = 0;
            // Asking for the slot type is no PC/SC step, so the code of the failed exchange is
            // still there afterwards.
            slot->getSlotType(kind);
            EXPECT_EQ(pcscError(*slot), c.code);
            EXPECT_TRUE(slot->sendBytesToCard(fromHex(selectMf), response));
            EXPECT_EQ(pcscError(*slot), PcSc::S_SUCCESS);
            // Ends the kept connection, so that the next case starts unconnected like the dropped
            // ones.
            slot->cardDisconnect();
        }
        fake.clearResult("SCardTransmit");
    }
}

TEST_F(HwSlotPCSCOverFake, ReactionClassesFollowTheCodeNames)
{
    // Codes after which the card has to be reset or connected again. The names are compared
    // without the explanation that follows them in the text.
    const std::set<std::string> resetCard = {
        "SCARD_E_INVALID_HANDLE", "SCARD_E_SHARING_VIOLATION", "SCARD_E_NO_SMARTCARD",
        "SCARD_E_UNKNOWN_CARD", "SCARD_E_PROTO_MISMATCH", "SCARD_E_NOT_READY",
        "SCARD_E_SYSTEM_CANCELLED", "SCARD_F_COMM_ERROR", "SCARD_F_UNKNOWN_ERROR",
        "SCARD_E_INVALID_ATR", "SCARD_E_NOT_TRANSACTED", "SCARD_E_CARD_UNSUPPORTED",
        "SCARD_E_ICC_INSTALLATION", "SCARD_E_UNSUPPORTED_FEATURE", "SCARD_E_DIR_NOT_FOUND",
        "SCARD_E_FILE_NOT_FOUND", "SCARD_E_NO_DIR", "SCARD_E_NO_FILE",
        "SCARD_E_WRITE_TOO_MANY", "SCARD_E_BAD_SEEK", "SCARD_E_INVALID_CHV",
        "SCARD_E_NO_SUCH_CERTIFICATE", "SCARD_E_CERTIFICATE_UNAVAILABLE", "SCARD_W_UNSUPPORTED_CARD",
        "SCARD_W_UNRESPONSIVE_CARD", "SCARD_W_UNPOWERED_CARD", "SCARD_W_RESET_CARD"};
    // Codes that concern the reader or its service. A name in neither set is expected to cause no
    // reaction, except SCARD_W_REMOVED_CARD, which has a class of its own.
    const std::set<std::string> resetReader = {
        "SCARD_E_INVALID_TARGET", "SCARD_E_UNKNOWN_READER", "SCARD_E_READER_UNAVAILABLE",
        "SCARD_P_SHUTDOWN", "SCARD_E_READER_UNSUPPORTED", "SCARD_E_DUPLICATE_READER",
        "SCARD_E_NO_SERVICE", "SCARD_E_SERVICE_STOPPED", "SCARD_E_NO_READERS_AVAILABLE"};

    // Every code with a text, judged by the name its text begins with.
    int named = 0;
    // The range spans both blocks of codes that have texts; the gap between them is skipped by the
    // lookup's result.
    for (DWORD code = 0x80100001; code <= 0x8010006F; ++code) {
        UniString text;
        if (!getScardErrorText(code, text))
            continue;
        ++named;
        std::string name = text.getAnsiString();
        // Some texts begin with a blank. " SCARD_E_SHARING_VIOLATION \nThe smart card..." loses it
        // here, and the next line cuts at the blank after the name, leaving
        // "SCARD_E_SHARING_VIOLATION".
        name = name.substr(name.find_first_not_of(' '));
        name = name.substr(0, name.find(' '));
        const auto expected = name == "SCARD_W_REMOVED_CARD"  ? HwSlotPCSC::ErrorReaction::noCard
                              : resetCard.count(name) != 0    ? HwSlotPCSC::ErrorReaction::resetCard
                              : resetReader.count(name) != 0  ? HwSlotPCSC::ErrorReaction::resetReader
                                                              : HwSlotPCSC::ErrorReaction::none;
        EXPECT_EQ(HwSlotPCSC::errorReactionOf(code), expected) << name;
    }
    // Without this count the loop would also pass if the lookup knew no code and each round were
    // skipped.
    EXPECT_EQ(named, 57);
    // Success has no text, so the loop cannot cover it.
    EXPECT_EQ(HwSlotPCSC::errorReactionOf(PcSc::S_SUCCESS), HwSlotPCSC::ErrorReaction::none);
}

TEST_F(HwSlotPCSCOverFake, FailedConnectLeavesTheSlotUnconnectedAndRefusesExchanges)
{
    // Three failures are needed, since a connect answers a mismatch by trying the next of three
    // protocols; with two, the third attempt would connect.
    fake.scriptResult("SCardConnect", 0, 3, PcSc::E_PROTO_MISMATCH);
    EXPECT_FALSE(slot->cardConnect());
    EXPECT_FALSE(slot->isConnected());
    EXPECT_TRUE(trace.hasMessage("reader=Fake Reader 00, cardConnect=false", "HwSlotPCSC::cardConnect"));
    // A failed connect is reported to listeners like a lost connection, and never as a made one.
    EXPECT_TRUE(events->received(LG_HWS_CARD_CONNECTION, true));
    EXPECT_FALSE(events->received(LG_HWS_CARD_CONNECTION, false));
    EXPECT_EQ(pcscError(*slot), PcSc::E_PROTO_MISMATCH);
    // The error reaction runs for a failed connect too and finds no handle to give back.
    EXPECT_TRUE(trace.hasMessage("v_hCard == 0", reactionScope)) << trace.allText();

    // Without a connection nothing reaches the library, and the last error stays.
    fake.clearLog();
    ByteBuffer response;
    EXPECT_FALSE(slot->sendBytesToCard(fromHex(selectMf), response));
    // The refusal comes from the slot itself, so it makes no call that could overwrite the
    // mismatch recorded by the connect.
    EXPECT_EQ(fake.callCount("SCardTransmit"), 0u);
    EXPECT_EQ(pcscError(*slot), PcSc::E_PROTO_MISMATCH);
}

TEST_F(HwSlotPCSCOverFake, KeyPadFlagNeedsBothPinPadPairsOrBothDirectFeatures)
{
    struct Case {
        std::vector<std::pair<int, DWORD>> features;
        bool keyPad;
    };
    // Pairs of feature tag and control code. Tags 6 and 7 are the direct verify and modify; 1 with
    // 2 and 3 with 4 are the start and finish steps of the same two. Half of either way is not
    // enough: tags 1 and 2 alone could verify a PIN but not change it.
    const Case cases[] = {
        {{{6, 0x42330006}, {7, 0x42330007}}, true},
        {{{1, 0x42330001}, {2, 0x42330002}}, false},
        {{{1, 0x42330001}, {2, 0x42330002}, {3, 0x42330003}, {4, 0x42330004}}, true},
        {{{6, 0x42330006}}, false},
        // A feature listed with control code 0 cannot be called: not offered.
        {{{6, 0}, {7, 0x42330007}}, false},
        {{}, false},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(number);
        // Each case has its own reader name, so the slot cannot pick up the features of an earlier
        // case.
        const std::string name = "Fake Reader " + std::to_string(number++);
        const int id = fake.addReader(name.c_str(), simSlot);
        for (const auto& [tag, code] : c.features)
            fake.addFeature(id, tag, code);
        trace.clear();
        auto probe = newSlot(name.c_str());
        ASSERT_TRUE(probe->cardConnect()) << trace.allText();
        // Starts as the opposite of the expected value, so the check fails if the flag is not
        // written.
        bool keyPad = !c.keyPad;
        bool display = true;
        probe->getPinPadFlags(keyPad, display);
        EXPECT_EQ(keyPad, c.keyPad);
        EXPECT_TRUE(trace.hasMessage(c.keyPad ? "v_hasKeyPad=true" : "v_hasKeyPad=false", "HwSlotPCSC::cardConnect"));
    }
}

TEST_F(HwSlotPCSCOverFake, ReconnectDisconnectsThenConnectsAndAsksForFeaturesOnce)
{
    // Has the direct pair, so the connect finds a key pad that the reconnect must keep.
    const int id = fake.addReader("Pin Pad Reader", simSlot);
    fake.addFeature(id, 6, 0x42330006);
    fake.addFeature(id, 7, 0x42330007);
    auto pinPad = newSlot("Pin Pad Reader");
    ASSERT_TRUE(pinPad->cardConnect()) << trace.allText();
    events->clearEvents();

    EXPECT_TRUE(pinPad->reconnect()) << trace.allText();
    // The loss is reported before the new connection, so a listener that follows the events ends
    // up connected.
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, true}, {LG_HWS_CARD_CONNECTION, false}}));
    // Two connects but one control call: the features were asked for at the first connect, and the
    // key-pad flag below still holds after the second.
    EXPECT_EQ(fake.callCount("SCardControl"), 1u) << fake.logOf("SCardControl");
    bool keyPad = false;
    bool display = false;
    pinPad->getPinPadFlags(keyPad, display);
    EXPECT_TRUE(keyPad);
}

TEST_F(HwSlotPCSCOverFake, ProbeWithoutACardForgetsTheBasicCardType)
{
    // Replaces the generic card in the same simulator slot, so the reader now shows an ATR that
    // the table of basic card types knows.
    ASSERT_EQ(palvorin_sim_load_image_text(simSlot, tcosCard), PALVORIN_SIM_OK) << palvorin_sim_last_error();
    ASSERT_TRUE(slot->cardConnect()) << trace.allText();
    DWORD type = 0;
    ASSERT_TRUE(slot->getCardType(type));
    EXPECT_EQ(type, 0x9000000u);
    const BasicCardTypeRow* tcos = nullptr;
    ASSERT_TRUE(slot->getBasicCardType(tcos));
    EXPECT_STREQ(tcos->name, "TCOS 3.0");

    fake.removeCard(reader);
    events->clearEvents();
    // A recognisable ATR, to see whether a probe without a card touches the caller's buffer.
    ByteBuffer atr = fromHex("3B 00");
    EXPECT_FALSE(slot->isCardPresent(atr));
    // The type came from the card that is now gone, so the probe has to forget it; otherwise the
    // next card could be taken for a TCOS one.
    EXPECT_FALSE(slot->getCardType(type));
    const BasicCardTypeRow* row = nullptr;
    EXPECT_FALSE(slot->getBasicCardType(row)) << "the earlier card's row stays behind";
    EXPECT_FALSE(slot->isConnected());
    // As with the connection events, true means that the card is gone.
    EXPECT_TRUE(events->received(LG_HWS_CARD_PRESENCE, true));
    EXPECT_FALSE(events->received(LG_HWS_CARD_PRESENCE, false));
    EXPECT_EQ(toHex(atr), "3b00") << "the caller's ATR is only written for a card";

    // A reader that never holds a card, probed unconnected.
    fake.addReader("Empty Reader", -1);
    auto empty = newSlot("Empty Reader");
    EXPECT_FALSE(empty->isCardPresent());
    EXPECT_FALSE(empty->isConnected());
    // Making the second slot cleared the events, so this counts just the probe of the empty
    // reader.
    EXPECT_EQ(events->count(LG_HWS_CARD_PRESENCE, true), 1);
}
