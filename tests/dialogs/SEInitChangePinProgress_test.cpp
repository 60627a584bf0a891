// The step logic of the separated PIN initialisation over a simulated card of the transport-PIN
// profiles, its PIN entries on the keypad of a CT-API reader: the step lists of the profiles,
// whole runs with their reader and card commands, the keypad's answers and the results they
// give, failing hidden steps, the finishing check, the names and lengths of the shown steps,
// and the refusals; and a whole run over a new multicard of the real CardOS 4.3 family.
#include "dialogs/SEInitChangePinProgress.h"

#include "cards/model/AllCards.h"
#include "cardservice/SignEnvironment.h"
#include "sim/card/Card.h"
#include "support/CardServiceBench.h"
#include "support/CardTraceRecorder.h"
#include "support/TestCardFamily.h"
#include "support/cards/families/cardos/CardosTestCard.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Results = std::vector<int>;

constexpr int goOn = SEInitChangePinProgress::resultGoOn;
constexpr int initialised = SEInitChangePinProgress::resultInitialised;

// The steps as "kind.pin" with s for shown and r for retry possible.
std::string stepText(const ObjList<SEProgressStep>& steps)
{
    std::string text;
    for (const SEProgressStep* step : steps) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(step->kind) + '.' + std::to_string(step->pinIndex);
        if (step->shown)
            text += 's';
        if (step->retryPossible)
            text += 'r';
    }
    return text;
}

class SeparatedInitTest : public ::testing::Test {
protected:
    SeparatedInitTest() { registerTransportPinTestCards(families); }
    ~SeparatedInitTest() override { setTestCardTransportState(std::nullopt); }

    // The card of image in a CT-API reader (or a PC/SC reader), with the environment of
    // cardId bound to the step logic.
    void start(DWORD cardId, const sim::CardImage& image = transportPinTestImage(),
               CardServiceBench::Reader reader = CardServiceBench::Reader::ctapi)
    {
        start(cardId, image, reader, &families);
    }
    // registry: null for the real family table.
    void start(DWORD cardId, const sim::CardImage& image, CardServiceBench::Reader reader,
               const FamilyRegistry* registry)
    {
        progress.setSignEnvironment(nullptr, nullptr);
        se.reset();
        bench.reset();
        bench = std::make_unique<CardServiceBench>(image, registry, reader);
        ctApiReader = reader == CardServiceBench::Reader::ctapi;
        ASSERT_TRUE(bench->ready()) << bench->error();
        se = std::make_unique<SignEnvironment>(&bench->slots(), registry);
        ASSERT_TRUE(se->createSEnvironment(1, bench->slotId(), CardTypeInfo{cardId, -1, 0}));
        progress.setSignEnvironment(&bench->handler(), se.get());
        clearLogs();
    }

    void clearLogs()
    {
        bench->clearLog();
        if (ctApiReader)
            bench->ctapi().clear_log();
    }

    // The keypad entries the reader was asked for (PERFORM VERIFICATION).
    std::vector<std::string> keypadEntries() const
    {
        std::vector<std::string> entries;
        for (const std::string& command : bench->ctapi().commands(CardServiceBench::ctApiPort, 1))
            if (command.rfind("20 18", 0) == 0)
                entries.push_back(command);
        return entries;
    }

    // The keypad's answer to the following entries.
    void keypadAnswers(BYTE sw1, BYTE sw2) { bench->ctapi().set_pin_entry(CardServiceBench::ctApiPort, sw1, sw2, 0); }

    int step()
    {
        int result = -1;
        progress.stepWork(result);
        EXPECT_EQ(progress.getLastResult(), result);
        return result;
    }

    // Runs the steps before step index `to`; each must go on.
    void runTo(int to)
    {
        while (progress.getCurrentStep() < to)
            ASSERT_EQ(step(), goOn) << "step " << progress.getCurrentStep();
    }

    FamilyRegistry families;
    std::unique_ptr<CardServiceBench> bench;
    std::unique_ptr<SignEnvironment> se;
    bool ctApiReader = false;
    SEInitChangePinProgress progress;
};

// A keypad entry of the transport PIN (83, card module 93), of a new PIN (init template).
const std::string verify83 = "20 18 01 00 08 52 06 01 06 00 20 00 83";
const std::string verify93 = "20 18 01 00 08 52 06 01 06 00 20 00 93";
std::string setEntry(const char* reference)
{
    return std::string("20 18 01 00 08 52 06 01 06 00 24 01 ") + reference;
}

const Commands selectVerifyDirectory = {"00 A4 00 0C 02 3F 00", "00 A4 01 0C 02 50 15"};
const Commands finishCheck = {"00 A4 02 0C 02 FE 15", "00 E2 00 00 01 01"};
const std::string selectMaster = "00 A4 00 0C 02 3F 00";

Commands operator+(Commands a, const Commands& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The test card keeps the transport PIN in EF 5F 01 of its keypad directory.
const Commands readTransportPin = selectVerifyDirectory + Commands{"00 A4 02 00 02 5F 01 00", "00 B0 00 00 06"};

TEST_F(SeparatedInitTest, PrepareBuildsTheStepsOfEachProfileAndReadsTheTransportPin)
{
    struct Case {
        DWORD profile;
        bool signatureFirst;
        std::vector<int> modules;
        const char* steps;
        int shown;
        const char* transportPin;
    };
    const Case cases[] = {
        {0x07000046, true, {0x07000046, 0x07000047}, "1.0r 2.0sr 3.0s 5.0 0.0 2.1s 3.1s", 4, "483920"},
        {0x07000047, true, {0x07000046, 0x07000047}, "1.0r 2.0sr 3.0s 5.0 0.0 2.1s 3.1s", 4, "483920"},
        {0x07000049, true, {0x07000049, 0x0700004A}, "1.0r 2.0sr 3.0s 5.0 4.0s 0.0 2.1s 3.1s 4.1s", 6, "483920"},
        {0x07000046, false, {0x07000046, 0x07000047}, "0.0r 2.1sr 3.1s 1.0 2.0s 3.0s 5.0", 4, "483920"},
        {0x0700004A, false, {0x07000049, 0x0700004A}, "0.0r 2.1sr 3.1s 4.1s 1.0 2.0s 3.0s 5.0 4.0s", 6, "483920"},
        // The transport PIN comes by letter: nothing is read, whatever the order asked for.
        {0x07000052, false, {0x07000052, 0x07000052}, "1.0r 2.0sr 3.0s 6.0 5.0 0.0", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.profile << " " << c.signatureFirst);
        start(c.profile);
        CardTraceRecorder trace;
        ASSERT_TRUE(progress.prepare(static_cast<int>(c.profile), c.signatureFirst, false));
        EXPECT_TRUE(progress.isPrepared());
        EXPECT_EQ(progress.getModuleIds(), c.modules);
        EXPECT_EQ(stepText(progress.getSteps()), c.steps);
        EXPECT_EQ(progress.getVisibleStepCount(), c.shown);
        EXPECT_EQ(progress.getCurrentStep(), 0);
        EXPECT_EQ(progress.getLastResult(), goOn);
        SecretUniString transportPin = "x";
        ASSERT_TRUE(progress.getTransportPin(transportPin));
        EXPECT_STREQ(transportPin.c_str(), c.transportPin);
        if (*c.transportPin != '\0') {
            EXPECT_EQ(bench->commands(), readTransportPin);
            EXPECT_FALSE(trace.containsText(c.transportPin));
        } else {
            EXPECT_TRUE(bench->commands().empty());
        }
    }
}

TEST_F(SeparatedInitTest, PrepareRefusesOtherProfilesAndFailsWithoutTheTransportPin)
{
    start(0x07000046);
    SecretUniString transportPin;
    EXPECT_FALSE(progress.getTransportPin(transportPin));
    // The keypad-only profile is asked about by isInitPinProgress but has no steps here.
    for (const int profile : {0x07000050, 0x07000043, 0})
        EXPECT_FALSE(progress.prepare(profile, true, false)) << profile;
    EXPECT_FALSE(progress.isPrepared());
    EXPECT_TRUE(progress.getSteps().isEmpty());
    EXPECT_FALSE(progress.getTransportPin(transportPin));
    EXPECT_TRUE(bench->commands().empty());

    // A card without the transport PIN: prepared all the same, with an empty value.
    start(0x07000046, transportPinTestImage(false));
    EXPECT_FALSE(progress.prepare(0x07000046, true, false));
    EXPECT_TRUE(progress.isPrepared());
    EXPECT_EQ(progress.getSteps().count(), 7);
    transportPin = "x";
    ASSERT_TRUE(progress.getTransportPin(transportPin));
    EXPECT_TRUE(transportPin.isEmpty());
}

TEST_F(SeparatedInitTest, AWholeRunOnTheKeypad)
{
    struct Case {
        DWORD profile;
        std::vector<std::string> entries;
        Commands card;
        // getCurrentVisibleIndex before each step, and at the end.
        std::vector<int> visibleIndexes;
    };
    const Case cases[] = {
        {0x07000046,
         {verify83, setEntry("81"), verify93, setEntry("91")},
         selectVerifyDirectory + finishCheck + Commands{selectMaster},
         {-1, 0, 1, 2, 2, 2, 3, 4}},
        {0x07000049,
         {verify83, setEntry("81"), setEntry("82"), verify93, setEntry("91"), setEntry("92")},
         selectVerifyDirectory + finishCheck + Commands{selectMaster},
         {-1, 0, 1, 2, 2, 3, 3, 4, 5, 6}},
        // One module: its PUK's retry counter is reset without data after the new PIN.
        {0x07000052,
         {verify83, setEntry("81")},
         selectVerifyDirectory + Commands{"00 2C 03 82 00"} + finishCheck + Commands{selectMaster},
         {-1, 0, 1, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.profile);
        start(c.profile);
        ASSERT_TRUE(progress.prepare(static_cast<int>(c.profile), true, false));
        clearLogs();

        const int count = progress.getSteps().count();
        Results results;
        std::vector<int> indexes;
        for (int i = 0; i < count; ++i) {
            indexes.push_back(progress.getCurrentVisibleIndex());
            results.push_back(step());
        }
        indexes.push_back(progress.getCurrentVisibleIndex());
        Results expected(static_cast<std::size_t>(count - 1), goOn);
        expected.push_back(initialised);
        EXPECT_EQ(results, expected);
        EXPECT_EQ(indexes, c.visibleIndexes);
        EXPECT_EQ(keypadEntries(), c.entries);
        EXPECT_EQ(bench->commands(), c.card);
        EXPECT_TRUE(progress.isFinalDone());

        // Past the end, and back to the first step.
        EXPECT_EQ(step(), SEInitChangePinProgress::resultRestartPossible);
        progress.resetSteps();
        EXPECT_EQ(progress.getCurrentStep(), 0);
    }
}

TEST_F(SeparatedInitTest, TheKeypadsAnswerDecidesTheResultAndAFailedShownStepStaysCurrent)
{
    struct Case {
        BYTE sw1;
        BYTE sw2;
        // At the transport PIN of the signature module (before it is used), of the card module
        // (after), and at the card module's new PIN.
        int before;
        int after;
        int newPin;
    };
    const Case cases[] = {
        {0x64, 0x01, 1, 2, 2}, // cancelled on the keypad
        {0x64, 0x00, 1, 2, 2}, // timed out
        {0x63, 0xC2, 3, 3, 2}, // wrong transport PIN
        {0x69, 0x83, 4, 4, 2}, // blocked
        {0x6A, 0x80, 2, 2, 2}, // anything else
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.sw1) << " " << int(c.sw2));
        start(0x07000046);
        ASSERT_TRUE(progress.prepare(0x07000046, true, false));
        const int stepsAt[] = {1, 5, 6};
        const int expected[] = {c.before, c.after, c.newPin};
        for (int i = 0; i < 3; ++i) {
            runTo(stepsAt[i]);
            keypadAnswers(c.sw1, c.sw2);
            clearLogs();
            EXPECT_EQ(step(), expected[i]) << stepsAt[i];
            EXPECT_EQ(progress.getCurrentStep(), stepsAt[i]);
            EXPECT_EQ(keypadEntries().size(), 1u);
            keypadAnswers(0x90, 0x00);
        }
        // Repeated, the last step ends the run.
        EXPECT_EQ(step(), initialised);
    }
}

TEST_F(SeparatedInitTest, ABrokenOffEntryAfterTheTransportPinEndsTheRunOnceTheCardIsGone)
{
    for (const bool abortAllowed : {false, true}) {
        SCOPED_TRACE(abortAllowed);
        start(0x07000046);
        ASSERT_TRUE(progress.prepare(0x07000046, true, abortAllowed));
        runTo(2);
        keypadAnswers(0x64, 0x01);
        bench->pullCard();
        EXPECT_EQ(step(), abortAllowed ? 2 : SEInitChangePinProgress::resultCardUnusable);
        EXPECT_EQ(progress.getCurrentStep(), 2);
    }
    // Before the transport PIN is used the card is untouched: a cancelled entry stays 1, and a
    // failed one (2 while the card is in) can be started again.
    const BYTE answers[][2] = {{0x64, 0x01}, {0x6A, 0x80}};
    const int results[] = {SEInitChangePinProgress::resultBrokenOffBefore,
                           SEInitChangePinProgress::resultRestartPossible};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        start(0x07000046);
        ASSERT_TRUE(progress.prepare(0x07000046, true, false));
        runTo(1);
        keypadAnswers(answers[i][0], answers[i][1]);
        bench->pullCard();
        EXPECT_EQ(step(), results[i]);
    }
}

TEST_F(SeparatedInitTest, AFailedHiddenStepAdvancesAndEndsTheRun)
{
    struct Case {
        int at;
        int result;
    };
    // The directory before the transport PIN (restart possible), the MF between the modules
    // (card unusable).
    const Case cases[] = {{0, SEInitChangePinProgress::resultRestartPossible},
                          {4, SEInitChangePinProgress::resultCardUnusable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        start(0x07000046);
        ASSERT_TRUE(progress.prepare(0x07000046, true, false));
        runTo(c.at);
        std::string error;
        ASSERT_TRUE(bench->simCard().addFault("header=00A4 sw=6A82", error)) << error;
        EXPECT_EQ(step(), c.result);
        EXPECT_EQ(progress.getCurrentStep(), c.at + 1);
    }
}

TEST_F(SeparatedInitTest, TheFinishingCheckIsRepeatedAtTheEndButNeverFailsTheRun)
{
    // Without EF FE 15 the hidden check fails; at the end it selects the keypad directory and
    // looks once more. The card is initialised all the same.
    start(0x07000046, transportPinTestImage(true, false));
    ASSERT_TRUE(progress.prepare(0x07000046, true, false));
    clearLogs();
    Results results;
    for (int i = 0; i < 7; ++i)
        results.push_back(step());
    EXPECT_EQ(results, (Results{0, 0, 0, 0, 0, 0, initialised}));
    EXPECT_FALSE(progress.isFinalDone());
    // The hidden check in the keypad directory; at the end in the MF, then in the directory.
    const Commands expected = selectVerifyDirectory + Commands{"00 A4 02 0C 02 FE 15", selectMaster} +
                              Commands{"00 A4 02 0C 02 FE 15"} + selectVerifyDirectory +
                              Commands{"00 A4 02 0C 02 FE 15"};
    EXPECT_EQ(bench->commands(), expected);
    EXPECT_EQ(step(), SEInitChangePinProgress::resultRestartPossible);

    // Once it succeeded, finalWork leaves the card alone.
    start(0x07000046);
    ASSERT_TRUE(progress.prepare(0x07000046, true, false));
    runTo(4);
    ASSERT_TRUE(progress.isFinalDone());
    clearLogs();
    progress.finalWork();
    EXPECT_TRUE(bench->commands().empty());
}

TEST_F(SeparatedInitTest, NamesAndLengthsOfTheShownStepsAndThePinsOfTheEntryDialog)
{
    start(0x07000049);
    CardModPin pin;
    pin.name = "unchanged";
    {
        // Nothing prepared: no module to ask.
        CardTraceRecorder trace;
        progress.getPinName(SEInitChangePinProgress::typeSignaturePin, pin);
        EXPECT_TRUE(trace.hasMessage("invalid pin num", "SEInitChangePinProgressItem::getPinName"));
        EXPECT_TRUE(pin.name == "unchanged");
    }
    ASSERT_TRUE(progress.prepare(0x07000049, true, false));

    std::vector<std::string> names;
    std::vector<std::string> lengths;
    for (int n = 0; n < progress.getVisibleStepCount(); ++n) {
        UniString name = "x";
        UniString length = "x";
        progress.getPinName(n, name);
        progress.getPinLengthText(n, length);
        names.push_back(name.getAnsiString());
        lengths.push_back(length.getAnsiString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Transport PIN", "Signature PIN", "Signature PUK", "Transport PIN",
                                               "Card PIN", "Card PUK"}));
    EXPECT_EQ(lengths, (std::vector<std::string>{"6-8", "6-8", "6-8", "8 ", "8 ", "8 "}));
    UniString none = "x";
    progress.getPinName(6, none);
    EXPECT_TRUE(none.isEmpty());
    const SEProgressStep* visible = nullptr;
    ASSERT_TRUE(progress.getVisibleStep(3, visible));
    EXPECT_EQ(visible->kind, SEProgressStep::VerifyTransportPin);
    EXPECT_EQ(visible->pinIndex, 1);
    EXPECT_FALSE(progress.getVisibleStep(6, visible));
    EXPECT_FALSE(progress.getVisibleStep(-1, visible));

    // The entry dialog's rows by type: the transport PIN, the two PINs, the two PUKs.
    const BYTE references[] = {0x83, 0x81, 0x91, 0x82, 0x92};
    for (int type = 0; type < 5; ++type) {
        pin = CardModPin();
        progress.getPinName(type, pin);
        EXPECT_EQ(pin.reference, references[type]) << type;
    }
    pin.name = "unchanged";
    progress.getPinName(5, pin);
    EXPECT_TRUE(pin.name == "unchanged");
    // Reading names sends nothing to the card.
    clearLogs();
    progress.getPinName(0, none);
    EXPECT_TRUE(bench->commands().empty());
}

TEST_F(SeparatedInitTest, WhetherTheInitialisationIsDueAndOnWhichReader)
{
    struct Case {
        DWORD cardId;
        std::optional<bool> transportState;
        CardServiceBench::Reader reader;
        bool result;
        bool needed;
        bool pinPad;
    };
    using R = CardServiceBench::Reader;
    const Case cases[] = {
        {0x07000046, true, R::ctapi, true, true, true},
        {0x07000046, false, R::ctapi, true, false, true},
        // A PC/SC reader without keypad.
        {0x07000052, true, R::pcsc, true, true, false},
        // The card cannot tell.
        {0x07000049, std::nullopt, R::ctapi, false, false, false},
        // A card module is never asked; pinPadCapable is left alone.
        {0x07000047, true, R::ctapi, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cardId);
        setTestCardTransportState(c.transportState);
        start(c.cardId, transportPinTestImage(), c.reader);
        bool needed = true;
        bool pinPad = false;
        EXPECT_EQ(progress.isInitPinProgress(needed, pinPad), c.result);
        EXPECT_EQ(needed, c.needed);
        EXPECT_EQ(pinPad, c.pinPad);
        EXPECT_EQ(progress.isCtApiReader(), c.reader == R::ctapi);
    }

    SEInitChangePinProgress unbound;
    CardTraceRecorder trace;
    bool needed = true;
    bool pinPad = false;
    EXPECT_FALSE(unbound.isInitPinProgress(needed, pinPad));
    EXPECT_FALSE(needed);
    EXPECT_TRUE(trace.hasMessage("se == NULL", "SEInitChangePinProgress::isInitPinProgress"));
    EXPECT_FALSE(unbound.isCtApiReader());
}

TEST_F(SeparatedInitTest, AMulticardOfTheCardOs43Family)
{
    // A new T-VELD multicard 2.0 of the real family: EF FE 15 of the signature application all
    // zeros, the transport PIN in EF 2F 03 of the MF.
    start(0x07000046, cardosTestImage(CardosProfile::multicard20), CardServiceBench::Reader::ctapi, nullptr);
    bool needed = false;
    bool pinPad = false;
    ASSERT_TRUE(progress.isInitPinProgress(needed, pinPad));
    EXPECT_TRUE(needed);
    EXPECT_EQ(bench->commands(), (Commands{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 FE 15",
                                           "00 B2 01 04 00", "00 B2 02 04 00"}));
    clearLogs();
    ASSERT_TRUE(progress.prepare(0x07000046, true, false));
    SecretUniString transportPin;
    ASSERT_TRUE(progress.getTransportPin(transportPin));
    EXPECT_STREQ(transportPin.c_str(), cardosTransportPin);
    EXPECT_EQ(bench->commands(), (Commands{"00 A4 00 0C 02 3F 00", "00 A4 02 04 02 2F 03 00", "00 B0 00 00 06"}));
    clearLogs();

    Results results;
    for (int i = 0; i < 7; ++i)
        results.push_back(step());
    EXPECT_EQ(results, (Results{0, 0, 0, 0, 0, 0, initialised}));
    EXPECT_TRUE(progress.isFinalDone());
    // The signature application's transport PIN F1 and PIN 81 (8 digits), then the MF's
    // transport PIN F0 and card PIN 01.
    EXPECT_EQ(keypadEntries(), (std::vector<std::string>{
                                   "20 18 01 00 08 52 06 01 06 00 20 00 F1",
                                   "20 18 01 00 11 52 0F 01 06 00 24 01 81 08 FF FF FF FF FF FF FF FF",
                                   "20 18 01 00 08 52 06 01 06 00 20 00 F0",
                                   "20 18 01 00 11 52 0F 01 06 00 24 01 01 08 FF FF FF FF FF FF FF FF"}));
    EXPECT_EQ(bench->commands(), (Commands{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 FE 15",
                                           "80 32 00 00 01 01", "00 A4 00 0C 02 3F 00"}));
}

// The card carries out the card PIN keyed on the pad and is taken out before it answers: the
// run ends with a lost answer, which names the signature PIN taken before and the card PIN,
// the PINs the card now holds.
TEST_F(SeparatedInitTest, ALostAnswerToANewPinEndsTheRunAndNamesThePinsTheCardMayHaveTaken)
{
    start(0x07000046, cardosTestImage(CardosProfile::multicard20), CardServiceBench::Reader::ctapi, nullptr);
    ASSERT_TRUE(progress.prepare(0x07000046, true, false));
    const std::string keys[] = {cardosTransportPin, "11223344", cardosTransportPin, "55667788"};
    Results results;
    int entries = 0;
    for (int i = 0; i < 8 && (results.empty() || results.back() == goOn); ++i) {
        const int kind = progress.getSteps().at(progress.getCurrentStep())->kind;
        if (kind == SEProgressStep::VerifyTransportPin || kind == SEProgressStep::SetPin) {
            ASSERT_EQ(bench->ctapi().key_in(CardServiceBench::ctApiPort, keys[entries].c_str()), 0);
            if (++entries == 4) {
                std::string error;
                ASSERT_TRUE(bench->simCard().addFault("header=0024 remove-after", error)) << error;
            }
        }
        results.push_back(step());
    }
    EXPECT_EQ(results, (Results{0, 0, 0, 0, 0, 0, SEInitChangePinProgress::resultAnswerLost}));
    EXPECT_EQ(progress.answerLostNames().getAnsiString(), "Signature PIN, Card PIN");
    std::map<int, std::string> pins;
    for (const auto& p : bench->simCard().image().pins)
        pins[p.reference] = std::string(p.value.get().begin(), p.value.get().end());
    EXPECT_EQ(pins[0x81], "11223344");
    EXPECT_EQ(pins[0x01], "55667788");
    EXPECT_FALSE(bench->simCard().present());
}

TEST_F(SeparatedInitTest, StepsRefusedBeforeTheCard)
{
    CardTraceRecorder trace;
    SEInitChangePinProgress unprepared;
    int result = -1;
    unprepared.stepWork(result);
    EXPECT_EQ(result, SEInitChangePinProgress::resultRestartPossible);
    EXPECT_TRUE(trace.hasMessage("no prepare call", "SEInitChangePinProgress::stepWork"));

    // An environment whose card was never created.
    start(0x07000052);
    SignEnvironment empty(&bench->slots(), &families);
    progress.setSignEnvironment(&bench->handler(), &empty);
    ASSERT_TRUE(progress.prepare(0x07000052, true, false));
    EXPECT_EQ(step(), SEInitChangePinProgress::resultRestartPossible);
    EXPECT_TRUE(trace.hasMessage("getCard (): failed", "SEInitChangePinProgress::stepWork"));
    EXPECT_EQ(progress.getCurrentStep(), 0);
    EXPECT_TRUE(bench->commands().empty());
    progress.setSignEnvironment(nullptr, nullptr);
}

} // namespace
