// PIN change, unblock and initialisation through the card service: the result codes, the retry
// counters read back, the commands sent, and the requests refused before the card is touched.
#include "cardservice/CardTestLogic.h"
#include "cardservice/CardTestLogicAccess.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "support/Bytes.h"
#include "support/CardTestLogicBench.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Pkcs15CardOs.h"
#include "support/ReportCard.h"
#include "support/cards/CertFixtures.h"
#include "support/TestCardFamily.h"
#include "support/StepThread.h"
#include "support/ThreadedProgress.h"
#include "support/WorkInProgress.h"
#include "support/ctapi/CtApiTestLibrary.h"
#include "support/cards/families/cardos/CardosTestCard.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Commands = std::vector<std::string>;

// The tries left of the simulated card's PIN with this reference (-99: none).
int simTries(int reference)
{
    for (const auto& p : sim::processCard(0)->image().pins)
        if (p.reference == reference)
            return p.tries;
    return -99;
}

// The card's answers, in hex, to the commands with one of these instructions.
std::vector<std::string> simAnswersTo(std::initializer_list<BYTE> instructions)
{
    std::vector<std::string> out;
    for (const auto& e : sim::processCard(0)->log())
        if (e.command.size() > 1 && std::find(instructions.begin(), instructions.end(), e.command[1]) != instructions.end())
            out.push_back(toHex(ByteBuffer(e.answer.data(), e.answer.size())));
    return out;
}

class PinTest : public ::testing::Test {
protected:
    void SetUp() override { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override { setTestCardTransportState(std::nullopt); }

    // Sets the reader up, connects its card and publishes the list the GUI then shows; with
    // realFamilies the program's own family table recognises the card.
    void start(const sim::CardImage& image)
    {
        bench = std::make_unique<CardTestLogicBench>(realFamilies ? nullptr : &families);
        ASSERT_TRUE(bench->ready()) << bench->error();
        bench->addReader(image);
        bench->configurePcsc();
        connect();
    }
    void connect()
    {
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
    bool realFamilies = false;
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

// A CardOS 4.3 card reads no retry counter: the tries left come from the card's answer to the
// PIN command. A wrong PIN with 63 C2 gives 2, 63 C1 gives 1, the try that uses up the counter
// (63 C0) a wrong PIN with 0 tries, the next one finds the PIN blocked (69 83). Nothing is sent
// for it: every failed change sends the same commands. The PIN's session keeps the count; a
// wrong PUK is told as the PUK's, with the PUK's tries, and leaves the PIN blocked; the PUK
// gives the PIN its tries back.
TEST_F(PinTest, CardosCardTellsTheTriesLeftInItsAnswerAndUnblocksWithItsPuk)
{
    realFamilies = true;
    start(cardosTestImage(CardosProfile::tkarvo20));
    int ds = -1;
    for (int i = 0; i < bench->logic().getReaders().at(0)->sessions.count(); ++i)
        if (key(i).cardId == 0x07000043)
            ds = i;
    ASSERT_GE(ds, 0);
    ASSERT_TRUE(key(ds).canResetPin);
    ASSERT_EQ(key(ds).retryCounter, -1);
    const auto tries = simTries;
    const auto answers = [] { return simAnswersTo({0x20, 0x2C}); };
    // The PIN directory, VERIFY of the old PIN, then every record of the PIN-initialisation
    // file; no command asks for the counter.
    const Commands wrongChange{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 20 00 81 06 39 39 39 39 39 39",
                               "00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 FE 15", "00 B2 01 04 00",
                               "00 B2 02 04 00"};
    struct Step {
        const char* oldPin;
        int code;
        const char* verifyAnswer;
        int triesLeft;
    };
    const Step steps[] = {
        {"999999", 7, "63c2", 2},
        {"999999", 7, "63c1", 1},
        {"999999", 7, "63c0", 0},
        {cardosSignaturePin6, 9, "6983", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.verifyAnswer);
        bench->clearLogs();
        EXPECT_EQ(change(ds, s.oldPin, "333333"), s.code);
        EXPECT_EQ(retries, s.triesLeft);
        EXPECT_EQ(key(ds).retryCounter, s.triesLeft);
        EXPECT_EQ(answers(), (std::vector<std::string>{s.verifyAnswer}));
        EXPECT_EQ(tries(0x81), s.triesLeft);
        if (s.oldPin[0] == '9') {
            EXPECT_EQ(bench->commands(0), wrongChange);
        }
    }

    // A wrong PUK: told as the PUK's, with the PUK's tries; the PIN stays blocked.
    const int pukTries = tries(0xF2);
    ASSERT_GT(pukTries, 1);
    bench->clearLogs();
    EXPECT_EQ(change(ds, "999999", "333333", true), CARDIFC_WRONG_PUK);
    EXPECT_EQ(retries, pukTries - 1);
    EXPECT_EQ(key(ds).retryCounter, 0);
    EXPECT_FALSE(key(ds).pukUsedUp);
    EXPECT_EQ(tries(0xF2), pukTries - 1);
    EXPECT_EQ(tries(0x81), 0);

    bench->clearLogs();
    EXPECT_EQ(change(ds, "111111", "333333", true), 18);
    EXPECT_EQ(tries(0x81), 3);
    EXPECT_EQ(key(ds).retryCounter, -1);
    const Commands log = bench->commands(0);
    EXPECT_NE(std::find(log.begin(), log.end(), "00 2C 00 81 0C 31 31 31 31 31 31 33 33 33 33 33 33"), log.end())
        << ::testing::PrintToString(log);
    EXPECT_EQ(change(ds, "333333", "444444"), 17);
    EXPECT_FALSE(bench->logic().isBusy());
}

// Wrong PUKs on a blocked PIN are told as the PUK's: each with the tries the card's answer
// tells (no family reads a PUK counter; a family that reads the PIN's keeps it at 0), the try
// that uses the PUK up (63 C0) and every later one (69 83) as a used-up PUK, which the session
// keeps for the PIN page; an answer that tells no tries gives none. Every try sends the same
// commands, none of its own for the tries.
TEST_F(PinTest, WrongPuksAreToldAsThePuksToTheLast)
{
    const auto triesOf = simTries;
    const auto unblockAnswers = [] { return simAnswersTo({0x2C}); };

    // The CardOS card, whose family reads no counter at all; its PIN blocked.
    realFamilies = true;
    sim::CardImage cardos = cardosTestImage(CardosProfile::tkarvo20);
    for (auto& p : cardos.pins)
        if (p.reference == 0x81)
            p.tries = 0;
    start(cardos);
    int ds = -1;
    for (int i = 0; i < bench->logic().getReaders().at(0)->sessions.count(); ++i)
        if (key(i).cardId == 0x07000043)
            ds = i;
    ASSERT_GE(ds, 0);
    key(ds).retryCounter = 0;  // as the blocking try left it
    ASSERT_EQ(triesOf(0xF2), 3);
    struct Step {
        int code;
        int retries;
        const char* answer;
        int pukTries;  // the card's counter afterwards
    };
    const Step steps[] = {
        {CARDIFC_WRONG_PUK, 2, "63c2", 2},
        {CARDIFC_WRONG_PUK, 1, "63c1", 1},
        {CARDIFC_PUK_BLOCKED, 0, "63c0", 0},
        {CARDIFC_PUK_BLOCKED, 0, "6983", 0},
    };
    Commands first;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        bench->clearLogs();
        EXPECT_EQ(change(ds, "999999", "333333", true), step.code);
        EXPECT_EQ(retries, step.retries);
        EXPECT_EQ(unblockAnswers(), (std::vector<std::string>{step.answer}));
        EXPECT_EQ(triesOf(0xF2), step.pukTries);
        EXPECT_EQ(triesOf(0x81), 0);
        EXPECT_EQ(key(ds).retryCounter, 0);
        EXPECT_EQ(key(ds).pukUsedUp, step.code == CARDIFC_PUK_BLOCKED);
        if (first.empty())
            first = bench->commands(0);
        EXPECT_EQ(bench->commands(0), first);
    }
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const std::string& c) { return c.rfind("00 2C", 0) == 0; }),
              1)
        << ::testing::PrintToString(first);
    // The page learns of it from the published list.
    bench->logic().publishReaderCards();
    ASSERT_TRUE(bench->logic().getReaderCardsIfChanged(seen));
    EXPECT_TRUE(seen.cards.at(0)->signers.at(ds)->keyInfo.pukUsedUp);
    EXPECT_FALSE(bench->logic().isBusy());

    // The Orga card reads the PIN's counter, which stays at 0; the PUK's tries come from the
    // answer. An answer that tells none (63 00) gives none.
    realFamilies = false;
    registerServiceTestFamilies(families);
    sim::CardImage orga = orgaTestImage(OrgaCardKind::standard);
    for (auto& p : orga.pins)
        if (p.reference == 0x82)
            p.tries = 0;
    bench.reset();
    start(orga);
    EXPECT_EQ(change(0, "87654321", "222222", true), CARDIFC_WRONG_PUK);
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(triesOf(0x00), 2);
    EXPECT_EQ(key(0).retryCounter, 0);
    std::string error;
    ASSERT_TRUE(sim::processCard(0)->addFault("header=002C times=1 sw=6300", error)) << error;
    EXPECT_EQ(change(0, "87654321", "222222", true), CARDIFC_WRONG_PUK);
    EXPECT_EQ(retries, -1);
    EXPECT_EQ(triesOf(0x00), 1);
    EXPECT_FALSE(key(0).pukUsedUp);
    EXPECT_EQ(change(0, orgaPuk, "222222", true), CARDIFC_RESET_SUCCESS);
    EXPECT_EQ(retries, 3);
}

// The card answers CHANGE REFERENCE DATA with 63 C2 (the old PIN wrong) and ending the
// transaction fails after the answer: the answer stands, a wrong PIN with 2 tries, not a lost
// answer that would send the holder to the new PIN.
TEST_F(PinTest, AnAnswerStandsWhenEndingItsTransactionFails)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));
    // SELECT of the directory, then CHANGE REFERENCE DATA: the second transaction's end fails.
    bench->pcsc().scriptResult("SCardEndTransaction", 1, 1, 0x80100016);  // SCARD_E_NOT_TRANSACTED
    EXPECT_EQ(change(0, "999999", "222222"), CARDIFC_WRONG_PIN);
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(key(0).retryCounter, 2);
    const auto log = sim::processCard(0)->log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(toHex(ByteBuffer(log[1].command.data(), 4)), "00240082");
    EXPECT_EQ(toHex(ByteBuffer(log[1].answer.data(), log[1].answer.size())), "63c2");
    EXPECT_NE(bench->pcsc().logOf("SCardEndTransaction").find("-> 0x80100016"), std::string::npos)
        << bench->pcsc().log();
    // The card kept its PIN.
    EXPECT_EQ(change(0, orgaPin82, "222222"), CARDIFC_PINCHANGE_SUCCESS);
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
    // Read back from the card: initialised now, and so published.
    EXPECT_TRUE(key(0).pinInitialised);
    ASSERT_TRUE(bench->logic().getReaderCardsIfChanged(seen));
    EXPECT_TRUE(seen.cards.at(0)->signers.at(0)->keyInfo.pinInitialised);
    // The next request is a change.
    EXPECT_EQ(change(0, "654321", "123456"), 17);
}

// A command that sets a PIN and then gets no answer ends as "the card may have taken the new
// PIN" (CARDIFC_PIN_ANSWER_LOST), never as a plain failure: the card carried the change or the
// unblocking out and was taken out before it answered, or answered nothing at all, and holds the
// new PIN. Nothing the operation sends after the lost answer tells otherwise. A card taken out
// as the command arrives is reported the same way: the reader layer cannot tell the two apart,
// only that the command left. A PIN command that never left (the card gone before it) is the
// plain failure.
TEST_F(PinTest, ANewPinWhoseAnswerIsLostMayHaveBeenTaken)
{
    registerServiceTestFamilies(families);
    const std::string select = "00 A4 04 0C 06 D2 76 00 00 66 01";
    const std::string changeCommand = "00 24 00 82 10 31 32 33 34 35 36 00 00 32 32 32 32 32 32 00 00";
    const std::string unblockCommand = "00 2C 00 82 10 31 32 33 34 35 36 37 38 32 32 32 32 32 32 00 00";
    const Commands readBack{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 00 15", "00 B2 01 04 00",
                            "00 B2 02 04 00", "00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 00 16",
                            "00 B2 01 04 00"};
    const auto withReadBack = [&](Commands commands) {
        commands.insert(commands.end(), readBack.begin(), readBack.end());
        commands.insert(commands.end(), readBack.begin(), readBack.end());
        return commands;
    };
    // The unblocking reads the PIN's state first, then selects from the master file down.
    Commands unblock = readBack;
    unblock.insert(unblock.end(), {"00 A4 00 0C 02 3F 00", select, unblockCommand});
    struct Case {
        const char* name;
        bool unblock;  // of a blocked PIN, with the PUK
        const char* fault;
        int code;
        const char* pinAfter;
        int retries;  // the counter read back, when the card stayed
        Commands commands;
    };
    const Case cases[] = {
        {"change, card taken out after it", false, "header=0024 remove-after", CARDIFC_PIN_ANSWER_LOST, "222222", -1,
         {select, changeCommand}},
        {"change, no answer at all", false, "header=0024 empty", CARDIFC_PIN_ANSWER_LOST, "222222", 3,
         withReadBack({select, changeCommand})},
        {"unblock, card taken out after it", true, "header=002C remove-after", CARDIFC_PIN_ANSWER_LOST, "222222", -1,
         unblock},
        {"unblock, no answer at all", true, "header=002C empty", CARDIFC_PIN_ANSWER_LOST, "222222", 3,
         withReadBack(unblock)},
        {"change, card taken out as it arrives", false, "header=0024 remove", CARDIFC_PIN_ANSWER_LOST, orgaPin82, -1,
         {select, changeCommand}},
        {"change, card taken out before it", false, "header=00A4 remove", CARDIFC_UNKNOWN_ERROR, orgaPin82, -1,
         {select}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen = CTWReaderCardList();
        sim::CardImage image = orgaTestImage(OrgaCardKind::standard);
        for (auto& p : image.pins)
            if (p.reference == 0x82 && c.unblock)
                p.tries = 0;
        ASSERT_NO_FATAL_FAILURE(start(image));
        ASSERT_EQ(palvorin_sim_add_fault(0, c.fault), PALVORIN_SIM_OK) << palvorin_sim_last_error();
        EXPECT_EQ(change(0, c.unblock ? orgaPuk : orgaPin82, "222222", c.unblock), c.code);
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(bench->commands(0), c.commands);
        std::string pin;
        for (const auto& p : sim::processCard(0)->image().pins)
            if (p.reference == 0x82)
                pin.assign(p.value.get().begin(), p.value.get().end());
        EXPECT_EQ(pin, c.pinAfter);
        EXPECT_FALSE(bench->logic().isBusy());
    }
    EXPECT_EQ(getCardIfcMsg(CARDIFC_PIN_ANSWER_LOST).rfind(L"Die Karte hat nicht mehr geantwortet", 0), 0u);
}

TEST_F(PinTest, APinChangeRacingACardTestPublishesBeforeItReleasesTheGate)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));
    CardTestLogic& logic = bench->logic();
    const char* const pins[2] = {orgaPin82, "222222"};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_NO_FATAL_FAILURE(connect());
        }
        // The card test waits for the change to hold the gate and takes it the moment it is
        // free: it releases the readers and sessions at once.
        const int clears = bench->mainGui().clearCount();
        std::atomic<bool> changed{false};
        std::thread cardTest([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!logic.isBusy() && !changed && std::chrono::steady_clock::now() < end) {
            }
            while (bench->mainGui().clearCount() == clears && std::chrono::steady_clock::now() < end)
                logic.runCardTest();
        });
        EXPECT_EQ(change(0, pins[round % 2], pins[(round + 1) % 2]), 17);
        changed = true;
        cardTest.join();
        EXPECT_EQ(logic.getReaders().count(), 0);
    }
}

TEST_F(PinTest, ACardPutBackWithinOnePassGetsNewSessionNumbersThatTheGuiSees)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));
    CardTestLogic& logic = bench->logic();
    const int before = seen.cards.at(0)->signers.at(0)->keyInfo.sessionNumber;

    bench->reinsertCard(0);
    // One pass of the card work's watch loop.
    ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessCardWork));
    logic.getHandler().proofSessions();
    EXPECT_FALSE(logic.checkCardSessions(nullptr));
    EXPECT_TRUE(logic.connectFirstCard(nullptr));
    logic.publishReaderCards();
    logic.logoutAccess();

    ASSERT_TRUE(logic.getReaderCardsIfChanged(seen));
    const CardSignerKeyInfo& shown = seen.cards.at(0)->signers.at(0)->keyInfo;
    EXPECT_NE(shown.sessionNumber, before);
    EXPECT_EQ(logic.changePin(false, shown.sessionNumber, 0, 0, false, SecretUniString(orgaPin82),
                              SecretUniString("222222"), retries),
              17);
    // The number from before the card went is refused.
    EXPECT_EQ(logic.changePin(false, before, 0, 0, false, SecretUniString("222222"), SecretUniString(orgaPin82),
                              retries),
              15);
}

// A card test lets go of the readers and the card's sessions when it ends: the published list
// says so at once, so that a page showing the card from before is seen to be out of date (and
// its session number, which names nothing any more, is not sent).
TEST_F(PinTest, ACardTestThatLetGoOfTheSessionsSaysSoInThePublishedList)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));
    CardTestLogic& logic = bench->logic();
    const int before = key(0).sessionNumber;
    logic.runCardTest();
    bench->clearLogs();
    EXPECT_EQ(logic.getReaders().count(), 0);
    ASSERT_TRUE(logic.getReaderCardsIfChanged(seen));
    EXPECT_EQ(seen.cards.count(), 0);
    EXPECT_EQ(seen.activeReader, -1);
    EXPECT_EQ(logic.changePin(false, before, 0, 0, false, SecretUniString(orgaPin82), SecretUniString("222222"),
                              retries),
              15);
    EXPECT_EQ(bench->commands(0), (Commands{}));
}

TEST_F(PinTest, ARefusedCallLeavesTheKeypadPromptOfTheRunningOperationAlone)
{
    registerServiceTestFamilies(families);
    start(orgaTestImage(OrgaCardKind::standard));
    CardTestLogic& logic = bench->logic();
    // A keypad operation in a progress worker holds the gate with its prompts on.
    StepThread keypad;
    ASSERT_TRUE(keypad.run([&] {
        const bool in = logic.loginAccess(CardTestLogic::accessOther);
        logic.getHandler().setPromptFlag(true);
        return in;
    }));
    EXPECT_EQ(change(0, orgaPin82, "222222"), 1);
    EXPECT_EQ(logic.changePinOnPinPad(false, key(0).sessionNumber, 0, 0, retries), 1);
    EXPECT_TRUE(logic.getHandler().getPromptFlag());
    EXPECT_EQ(bench->commands(0), (Commands{}));
    EXPECT_TRUE(keypad.run([&] {
        logic.logoutAccess();
        return true;
    }));
    // A served call sets the flag for its own length only.
    EXPECT_EQ(bench->logic().changePin(true, key(0).sessionNumber, 0, 0, false, SecretUniString(orgaPin82),
                                       SecretUniString("222222"), retries),
              17);
    EXPECT_FALSE(logic.getHandler().getPromptFlag());
}

TEST_F(PinTest, AKeypadChangeThroughTheFacadeOnACtApiReader)
{
    constexpr DWORD keypadCardId = 0x07000043;
    constexpr int port = 1;
    registerListingTestFamily(families, {keypadCardId});
    bench = std::make_unique<CardTestLogicBench>(&families);
    ASSERT_TRUE(bench->ready()) << bench->error();
    // Simulator slot 0, whose card the CT-API port holds: a CardOS card of the listing family.
    const ByteBuffer certificate = fixtureCert("ee");
    bench->addReader(sim::ImageBuilder("generic")
                         .protocol(sim::Protocol::T1)
                         .atr(sim::hex(cardOsAtr))
                         .ef("3F00/2FE4", sim::hex("0A 0B 0C 0D"))
                         .df("3F00/5015")
                         .ef("3F00/5015/C000", sim::Bytes(certificate.data(), certificate.data() + certificate.size()))
                         .pin("3F00/5015", 0x81, sim::hex("31 32 33 34 35 36"))
                         .pinLengths(6, 8)
                         .build());
    CtApiTestLibrary ctapi;
    ASSERT_TRUE(ctapi.isOpen()) << ctapi.error();

    CardTestLogicAccess service;
    service.create(bench->pcsc().path(), &families);
    service.getLogic()->setWaitSliceMs(5);
    ObjList<HWSlotParam> configured;
    configured.add(new HWSlotParam(HWSlotParam::CT_API, UniString(CtApiTestLibrary::fullPath().c_str()), port));
    service.setReaderList(configured);

    // The card work connects the card and publishes it; the GUI takes the list and stops it.
    std::thread worker([&service] { service.runCardWork(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.activeReader != 0 && std::chrono::steady_clock::now() < end) {
        service.getReaderCardsIfChanged(seen);
        std::this_thread::yield();
    }
    service.requestAbort();
    worker.join();
    ASSERT_EQ(seen.activeReader, 0);
    ASSERT_EQ(seen.cards.at(0)->signers.count(), 1);
    const CardSignerKeyInfo& shown = seen.cards.at(0)->signers.at(0)->keyInfo;
    ASSERT_TRUE(shown.changeOnPinPad);

    // The change in a progress worker, as the PIN page runs it: the reader takes both PINs.
    ctapi.clear_log();
    int code = 0;
    ThreadedProgress progress;
    WorkInProgress work([&] { code = service.changePinOnPinPad(true, shown.sessionNumber, 0, 0, retries); });
    progress.progressBegin(&work, nullptr);
    EXPECT_EQ(code, 17);
    const std::vector<std::string> toReader = ctapi.commands(port, 1);
    ASSERT_EQ(toReader.size(), 1u) << ctapi.logText();
    EXPECT_EQ(toReader.at(0).rfind("20 19", 0), 0u) << toReader.at(0);
    EXPECT_FALSE(service.isBusy());
}
