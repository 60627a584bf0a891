// The signature-environment handler: sessions on recognised environments, their listeners and
// numbers, what happens to them when the card leaves, list events, forwarding by session, the
// PKCS#15-built environments and the prompt flag of a keypad change.
#include "cardservice/SignEnvironmentHandler.h"

#include "catalogs/ManageLanguage.h"
#include "support/Bytes.h"
#include "support/CardServiceBench.h"
#include "support/CardTraceRecorder.h"
#include "support/Pkcs15CardOs.h"
#include "support/TestCardFamily.h"
#include "support/ThreadedProgress.h"
#include "support/WorkInProgress.h"
#include "support/cards/CertFixtures.h"
#include "support/cards/families/cardos/CardosTestCard.h"
#include "support/cards/families/orga/OrgaTestCard.h"
#include "support/cards/families/starcos/Starcos3TestCard.h"
#include "support/cards/families/tcos/Tcos2TestCard.h"
#include "support/readers/RecordingSeLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() { registerServiceTestFamilies(families); }

    // The bench with the card recognised, and a listener of the handler's own events.
    void start(const sim::CardImage& image)
    {
        bench = std::make_unique<CardServiceBench>(image, &families);
        ASSERT_TRUE(bench->ready()) << bench->error();
        handler().addLogI(events.get());
        ASSERT_TRUE(handler().proofSEs(bench->slotId()));
    }
    SignEnvironmentHandler& handler() { return bench->handler(); }
    ObjList<SignEnvironmentInfo> virtualInfos()
    {
        ObjList<SignEnvironmentInfo> infos;
        handler().getVirtualSEInfos(infos);
        return infos;
    }

    FamilyRegistry families;
    std::unique_ptr<CardServiceBench> bench;
    RP<RecordingSeLog> events = new RecordingSeLog;
};

TEST_F(HandlerTest, SessionsOfOneIdShareOneEnvironment)
{
    start(orgaTestImage(OrgaCardKind::standard));
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_SEH_VIR_SELIST_CHANGED, false}}));
    ASSERT_EQ(virtualInfos().count(), 3);

    SESession first;
    SESession second;
    SESession other;
    ASSERT_TRUE(handler().openSession(1, first));
    ASSERT_TRUE(handler().openSession(1, second));
    EXPECT_EQ(handler().getEnvironmentCount(), 1);
    ASSERT_TRUE(handler().openSession(3, other));
    EXPECT_EQ(handler().getEnvironmentCount(), 2);
    EXPECT_EQ(first.sessionNumber, 1);
    EXPECT_EQ(second.sessionNumber, 2);
    EXPECT_EQ(other.sessionNumber, 3);
    EXPECT_TRUE(handler().isValidSession(first));
    EXPECT_TRUE(handler().isValidSession(second));

    // The info as the environment completes it; the reader's display name from recognition.
    EXPECT_EQ(first.seId, 1);
    EXPECT_EQ(first.info.seId, 1);
    EXPECT_EQ(first.info.cardType.cardId, 0x01000001u);
    EXPECT_EQ(first.info.pinNumber, 2);
    EXPECT_EQ(first.info.slotName, CardServiceBench::readerName);
    EXPECT_FALSE(first.info.readerName.isEmpty());

    ByteBuffer certificate;
    ASSERT_TRUE(handler().readSignCert(first, certificate));
    EXPECT_EQ(certificate, orgaCertificate("ds"));
    int tries = -1;
    EXPECT_TRUE(handler().getFbz(second, tries));
    EXPECT_EQ(tries, 3);

    // Both sessions hear the PIN status of their card; the card service clears it before the
    // next PIN operation.
    EXPECT_FALSE(handler().changePin(first, SecretUniString("999999"), SecretUniString("111111")));
    EXPECT_TRUE(first.cardLog->isPinWrong());
    EXPECT_TRUE(second.cardLog->isPinWrong());
    EXPECT_FALSE(other.cardLog->isPinWrong());
    first.cardLog->log(SmartCardLog::outcomeBits, true);
    EXPECT_TRUE(handler().changePin(first, SecretUniString(orgaPin82), SecretUniString(orgaPin82)));
    EXPECT_TRUE(first.cardLog->isPinOk());
}

TEST_F(HandlerTest, ACardThatLeftEndsItsSessions)
{
    start(orgaTestImage(OrgaCardKind::standard));
    SESession session;
    ASSERT_TRUE(handler().openSession(1, session));
    const int listeners = handler().getLogCount();

    bench->pullCard();
    EXPECT_TRUE(handler().proofSessions());
    EXPECT_EQ(events->count(LG_SEH_SELIST_CHANGED, false), 1);
    EXPECT_TRUE(session.handlerLog->isSeListChanged());
    EXPECT_EQ(handler().getEnvironmentCount(), 0);

    int tries = 77;
    bool flag = true;
    ByteBuffer certificate = fromHex("01");
    EXPECT_FALSE(handler().getFbz(session, tries));
    EXPECT_FALSE(handler().couldDecipher(session, flag));
    EXPECT_FALSE(handler().readSignCert(session, certificate));
    EXPECT_EQ(tries, 77);
    EXPECT_TRUE(flag);
    EXPECT_EQ(hexText(certificate), "01");
    EXPECT_FALSE(handler().isValidSession(session));
    EXPECT_EQ(handler().getLogCount(), listeners - 1);

    // Nothing more to drop.
    const std::size_t heard = events->events().size();
    EXPECT_FALSE(handler().proofSessions());
    EXPECT_EQ(events->events().size(), heard);
}

TEST_F(HandlerTest, RecognisingAnUnchangedCardAgainSendsNothing)
{
    start(orgaTestImage(OrgaCardKind::standard));
    SESession session;
    ASSERT_TRUE(handler().openSession(2, session));
    const std::size_t heard = events->events().size();
    EXPECT_FALSE(handler().proofSEs(bench->slotId()));
    EXPECT_EQ(events->events().size(), heard);
    EXPECT_TRUE(handler().isValidSession(session));
    EXPECT_TRUE(bench->slots().isConnected(bench->slotId()));

    // A session closed: its environment stays with its card until the card leaves.
    handler().closeSession(session);
    EXPECT_FALSE(session.slotLog);
    EXPECT_FALSE(session.handlerLog);
    EXPECT_TRUE(session.cardLog);
    EXPECT_FALSE(handler().isValidSession(session));
    EXPECT_EQ(handler().getEnvironmentCount(), 1);
}

TEST_F(HandlerTest, ASessionThatCannotOpen)
{
    start(orgaTestImage(OrgaCardKind::standard));
    CardTraceRecorder trace;
    SESession unknown;
    EXPECT_FALSE(handler().openSession(42, unknown));
    EXPECT_TRUE(trace.hasMessage("seId invalid", "SignEnvironmentHandler::openSession"));
    EXPECT_FALSE(unknown.slotLog);
    EXPECT_FALSE(unknown.cardLog);
    EXPECT_FALSE(unknown.handlerLog);
    EXPECT_EQ(unknown.sessionNumber, 0);

    // The card left after recognition: no environment; the slot listener stays.
    bench->pullCard();
    SESession late;
    EXPECT_FALSE(handler().openSession(1, late));
    EXPECT_TRUE(trace.hasMessage("createSEnvironment () : failed", "SignEnvironmentHandler::openSession"));
    EXPECT_TRUE(late.slotLog);
    EXPECT_FALSE(late.handlerLog);
    EXPECT_FALSE(handler().isValidSession(late));
    EXPECT_EQ(handler().getEnvironmentCount(), 0);
}

TEST_F(HandlerTest, AnEnvironmentBuiltFromPkcs15Data)
{
    // The environment's card object is the created-module class, built from the module
    // recognition assembled; it reads the certificate where the PKCS#15 data said.
    start(pkcs15CardOs(true));
    ASSERT_EQ(virtualInfos().count(), 2);
    SESession session;
    ASSERT_TRUE(handler().openSession(1, session));
    EXPECT_EQ(session.info.cardType.cardId, 0x87000000u);
    EXPECT_EQ(session.info.cardName, "PKCS15 Signatur");
    bench->clearLog();
    ByteBuffer certificate;
    ASSERT_TRUE(handler().readSignCert(session, certificate));
    EXPECT_EQ(certificate, fixtureCert("ee"));
    EXPECT_EQ(bench->commands().at(0), "00 A4 00 0C 02 3F 00");
    EXPECT_EQ(bench->commands().at(1), "00 A4 01 0C 02 50 15");
    EXPECT_EQ(bench->commands().at(2).rfind("00 A4 02 ", 0), 0u);
    EXPECT_NE(bench->commands().at(2).find("C0 00"), std::string::npos);
}

// Every family's card object keeps what the card's answer to the last PIN command told of the
// tries left, the families that read no retry counter (CardOS 4.3, STARCOS 3.x) as those that
// do (TCOS 2): 63 C2, 63 C1, 63 C0 give 2, 1 and 0, 69 83 gives 0 and blocked. Nothing is sent
// for it: every failed change sends the same commands.
TEST_F(HandlerTest, ThePinAnswerOfEveryFamilyTellsTheTriesLeft)
{
    struct Family {
        const char* name;
        std::function<sim::CardImage()> image;
        DWORD cardId;
        const char* pin;
        Commands wrongChange;  // the commands of each failed change
        bool headersOnly;      // the data carry fresh random bytes (a session key): headers only
    };
    const Family cardFamilies[] = {
        {"CardOS 4.3", [] { return cardosTestImage(CardosProfile::tkarvo20); }, 0x07000043, cardosSignaturePin6,
         {"00 A4 04 0C 06 D2 76 00 00 66 01", "00 20 00 81 06 39 39 39 39 39 39"}, false},
        // CHANGE REFERENCE DATA with both PINs in format-2 blocks.
        {"STARCOS 3.x", [] { return starcos3TestImage(); }, 0x0B0000B0, starcos3SignaturePin,
         {"00 A4 04 0C 0A A0 00 00 01 67 45 53 49 47 4E",
          "00 24 00 81 10 26 99 99 99 FF FF FF FF 26 33 33 33 FF FF FF FF"},
         false},
        // The NetKey application, the terminal's key written, the session key agreed, CHANGE
        // REFERENCE DATA of PIN 00 with the enciphered block, the MF.
        {"TCOS 2", [] { return tcos2TestImage(); }, 0x02000018, tcos2CardPin,
         {"00 A4 00 0C", "00 A4 04 0C", "00 A4 04 0C", "00 A4 02 0C", "00 DC 01 04", "00 DC 02 04", "00 22 21 B8",
          "88 52 08 00", "00 22 31 B8", "08 24 00 00", "00 A4 00 0C"},
         true},
    };
    const auto headers = [](const Commands& commands) {
        Commands out;
        for (const std::string& c : commands)
            out.push_back(c.substr(0, 11));
        return out;
    };
    struct Step {
        const char* oldPin;  // null: the family's right PIN
        int triesLeft;
        bool blocked;
    };
    const Step steps[] = {{"999999", 2, false}, {"999999", 1, false}, {"999999", 0, false}, {nullptr, 0, true}};
    for (const Family& f : cardFamilies) {
        SCOPED_TRACE(f.name);
        bench = std::make_unique<CardServiceBench>(f.image(), nullptr);
        ASSERT_TRUE(bench->ready()) << bench->error();
        ASSERT_TRUE(handler().proofSEs(bench->slotId()));
        int seId = -1;
        for (int i = 0; i < virtualInfos().count(); ++i)
            if (virtualInfos().at(i)->cardType.cardId == f.cardId)
                seId = virtualInfos().at(i)->seId;
        SESession session;
        ASSERT_TRUE(handler().openSession(seId, session));
        for (const Step& s : steps) {
            SCOPED_TRACE(s.triesLeft);
            session.cardLog->log(SmartCardLog::outcomeBits, true);
            ASSERT_TRUE(handler().forgetPinAnswer(session));
            bench->clearLog();
            EXPECT_FALSE(handler().changePin(session, SecretUniString(s.oldPin ? s.oldPin : f.pin), SecretUniString("333333")));
            AllCards::PinAnswer answer;
            ASSERT_TRUE(handler().getPinAnswer(session, answer));
            EXPECT_EQ(answer.triesLeft, s.triesLeft);
            EXPECT_EQ(answer.blocked, s.blocked);
            EXPECT_TRUE(session.cardLog->isPinWrong() || session.cardLog->isPinBlocked());
            if (!s.blocked) {
                EXPECT_EQ(f.headersOnly ? headers(bench->commands()) : bench->commands(), f.wrongChange);
            }
        }
        handler().closeSession(session);
        bench.reset();
    }
}

TEST_F(HandlerTest, ThePromptFlagHoldsForOneForwardedOperation)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    bench = std::make_unique<CardServiceBench>(orgaTestImage(OrgaCardKind::standard), &families);
    ASSERT_TRUE(bench->ready()) << bench->error();
    bench->addPcscKeypad();
    ASSERT_TRUE(handler().proofSEs(bench->slotId()));
    SESession session;
    ASSERT_TRUE(handler().openSession(1, session));
    SignEnvironment* se = nullptr;
    ASSERT_TRUE(handler().getSessionSE(session, se));

    ThreadedProgress progress;
    bool changed = false;
    bool timedOut = true;
    bool aborted = true;
    WorkInProgress work([&] {
        handler().setPromptFlag(true);
        changed = handler().changePinKl23(session, timedOut, aborted);
        handler().setPromptFlag(false);
    });
    progress.progressBegin(&work, nullptr);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(aborted);
    ASSERT_EQ(progress.messages().size(), 1u);
    EXPECT_EQ(progress.messages()[0].rfind("$f(bold)PIN-Änderung am Kartenlesegerät$f", 0), 0u);
    EXPECT_FALSE(se->getPromptFlag());
}

} // namespace
