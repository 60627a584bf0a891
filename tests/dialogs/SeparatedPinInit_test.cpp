// The card service's separated PIN initialisation over new CardOS 4.3 cards behind the fake PC/SC
// library, with the real step logic and scripted dialogs that answer and record: the rows of
// each profile, the keyboard and keypad paths, the boxes, the silent ends, the final refresh
// and the published list.
#include "cardservice/CardTestLogic.h"
#include "cardservice/CardTestLogicAccess.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "dialogs/SEInitChangePinProgress.h"
#include "dialogs/SeparatedPinInitUi.h"
#include "platform/Sync.h"
#include "platform/gui/GuiTest.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/CardTestLogicBench.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/cardos/CardosTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// Each wide character is cast to one char, so the copy is faithful only for characters that fit in
// a byte. That covers digits, PIN names and the row descriptions expected here, and lets them be
// compared as std::string.
std::string narrow(const SecretUniString& value)
{
    std::string text;
    for (int i = 0; i < value.length(); ++i)
        text += static_cast<char>(value.w_str()[i]);
    return text;
}

// A value copy of one SeparatedPinInitRow, so the test can compare rows after the dialog call has
// returned. In the expected lists kind 0 is the transport PIN, 1 the signature PIN, 2 the card
// PIN, 3 the signature PUK and 4 the card PUK. The PUK rows carry -1 as topText. The defaulted
// comparison covers all seven fields, so a new field takes part in the tests without further work.
struct RowRecord {
    int kind;
    int topText;
    std::string description;
    bool enteredOnce;
    bool transportPinRow;
    bool newPinRow;
    std::string name;
    bool operator==(const RowRecord&) const = default;
};

// GoogleTest picks this operator up by argument lookup and prints readable rows when a comparison
// of row lists fails. It has to stay in the namespace of RowRecord for that.
std::ostream& operator<<(std::ostream& os, const RowRecord& r)
{
    return os << "{" << r.kind << ", " << r.topText << ", \"" << r.description << "\", " << r.enteredOnce << ", "
              << r.transportPinRow << ", " << r.newPinRow << ", \"" << r.name << "\"}";
}

// The real step logic with scripted dialogs and boxes; every call is recorded.
class ScriptedUi : public SeparatedPinInitUi {
public:
    // --- Answers ---
    bool failPrepare = false;
    // The two fail flags short-circuit the override: the call is recorded, the real step logic is
    // not run, and the card service sees false.
    bool failTransportPin = false;
    // Takes effect only when the real check succeeds and reports that an initialisation is needed.
    // Left empty, the real answer for the reader stands, which is no keypad for the simulated
    // PC/SC reader.
    std::optional<bool> keypad;  // replaces the reader's keypad answer
    bool confirm = true;
    bool expertAnswer = false;
    std::vector<std::string> answers;
    int keypadState = SeparatedPinInitUiIfc::stateInitialised;
    // Runs when a dialog has been answered (before the card service goes on).
    std::function<void()> afterDialog;

    // --- Records ---
    std::vector<std::string> calls;
    // Rows are appended on each entry dialog and not cleared by a second run on the same object,
    // while the records below hold just the last dialog. A test that runs twice and compares rows
    // must clear them itself.
    std::vector<RowRecord> rows;
    int entryMode = -1;
    std::string expected;
    std::string font;
    double width = 0;

    void bindStep(SignEnvironmentHandler* handler, SignEnvironment* environment) override
    {
        calls.push_back("bind");
        SeparatedPinInitUi::bindStep(handler, environment);
    }
    // The real check runs first because its result is part of the recorded text; the other
    // forwarding overrides record before they call the base class. A session that needs the
    // initialisation gives "isInitPinProgress needed", any other answer ends in "-".
    bool isInitPinProgress(bool& needed, bool& pinPadPossible) override
    {
        const bool result = SeparatedPinInitUi::isInitPinProgress(needed, pinPadPossible);
        if (result && keypad && needed)
            pinPadPossible = *keypad;
        calls.push_back(std::string("isInitPinProgress ") + (needed ? "needed" : "-"));
        return result;
    }
    bool prepare(int cardId, bool signatureFirst, bool abortAllowed) override
    {
        char text[64];
        // The card id is written in hexadecimal and the two flags as 1 or 0, so id 0x7000046 with
        // signatureFirst set and abortAllowed clear becomes "prepare 7000046 1 0".
        std::snprintf(text, sizeof text, "prepare %X %d %d", cardId, signatureFirst, abortAllowed);
        calls.push_back(text);
        return !failPrepare && SeparatedPinInitUi::prepare(cardId, signatureFirst, abortAllowed);
    }
    bool getTransportPin(SecretUniString& pin) override
    {
        calls.push_back("getTransportPin");
        return !failTransportPin && SeparatedPinInitUi::getTransportPin(pin);
    }
    void resetSteps() override
    {
        calls.push_back("resetSteps");
        SeparatedPinInitUi::resetSteps();
    }
    // Stands in for the window: it records what would have been shown, puts the scripted answers
    // into values and returns confirm. The values are filled even when confirm is false, so a
    // cancelled dialog also hands back answers and the caller has to go by the return value.
    bool runEntryDialog(const ObjList<SeparatedPinInitRow>& shown, const SecretUniString& expectedFirst, int mode,
                        double dialogWidth, const char* face, int height, int weight, bool& expert,
                        ObjList<SecretUniString>& values) override
    {
        calls.push_back("entry");
        for (const SeparatedPinInitRow* row : shown)
            rows.push_back({row->kind, row->topTextCode, narrow(row->description), row->enteredOnce, row->transportPinRow,
                            row->newPinRow, row->pin.name.getAnsiString()});
        entryMode = mode;
        expected = narrow(expectedFirst);
        font = std::string(face) + " " + std::to_string(height) + "/" + std::to_string(weight);
        width = dialogWidth;
        expert = expertAnswer;
        values.clear();
        for (const std::string& answer : answers)
            values.add(new SecretUniString(answer.c_str()));
        // Runs after the rows are recorded and the values are filled, but before control returns
        // to the card service. A log cleared here therefore holds nothing from before the answer,
        // and an abort requested here is already pending when the service continues.
        if (afterDialog)
            afterDialog();
        return confirm;
    }
    // No PIN is sent to the card from here. The returned state alone tells the card service
    // whether the keypad entry worked, so a run can succeed while the simulated card stays new.
    int runKeypadDialog(double dialogWidth) override
    {
        calls.push_back("keypad");
        width = dialogWidth;
        if (afterDialog)
            afterDialog();
        return keypadState;
    }
    void infoBox(int code) override { calls.push_back("info " + std::to_string(code) + " " + text(getCardIfcMsg(code))); }
    void warnBox(int code) override { calls.push_back("warn " + std::to_string(code) + " " + text(getCardIfcMsg(code))); }
    void warnBoxNaming(int code, const UniString& names) override
    {
        calls.push_back("warn " + std::to_string(code) + " " +
                        text(wformat(getCardIfcMsg(code).c_str(), names.wstr().c_str())));
    }
    // Recorded by code alone, without the message text, under a prefix of its own. The prefix
    // still begins with "info", so boxes() returns these calls too.
    void infoBoxTestText(int code) override { calls.push_back("infoTest " + std::to_string(code)); }

    // The calls after the entry or keypad dialog.
    std::vector<std::string> boxes() const
    {
        // The whole record is filtered by prefix and kept in order, so a box shown before a dialog
        // would be listed as well. An empty result therefore means that the run showed no box at
        // all.
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind("info", 0) == 0 || call.rfind("warn", 0) == 0)
                out.push_back(call);
        return out;
    }

private:
    static std::string text(const std::wstring& wide) { return UniString(wide).getAnsiString(); }
};

// The PIN commands among commands: VERIFY, CHANGE REFERENCE DATA, RESET RETRY COUNTER.
Commands pinCommands(const Commands& commands)
{
    // The match is on the class and instruction bytes at the start of the hex text. Commands of
    // class 80, such as the one that writes the PIN record, do not match and have to be looked for
    // in the full list.
    Commands out;
    for (const std::string& command : commands)
        if (command.rfind("00 20", 0) == 0 || command.rfind("00 24", 0) == 0 || command.rfind("00 2C", 0) == 0)
            out.push_back(command);
    return out;
}

// Gives the digits in the notation of the command log, with a blank before each byte but the
// first: "12345" becomes "31 32 33 34 35". The result can be appended directly to a command header
// that ends in a blank.
std::string ascii(const char* text)
{
    std::string hex;
    for (const char* c = text; *c != '\0'; ++c) {
        char byte[4];
        std::snprintf(byte, sizeof byte, hex.empty() ? "%02X" : " %02X", static_cast<unsigned char>(*c));
        hex += byte;
    }
    return hex;
}

// The value of PIN reference on the simulated card now (its directory: the first it is found in).
std::string cardPin(std::uint8_t reference)
{
    // Reads the memory of the simulated card directly, without a command, so it neither adds to
    // the log nor needs the gate. The "?" returned for an unknown reference cannot equal a PIN
    // made of digits, so a missing PIN object fails the comparison.
    for (const sim::PinObject& pin : sim::processCard(0)->image().pins)
        if (pin.reference == reference) {
            const auto& bytes = pin.value.get();
            return std::string(bytes.begin(), bytes.end());
        }
    return "?";
}

// The card is set up by start() and not by SetUp(), because each test chooses its own profile and
// some go through several in a loop. SetUp() only fixes the language on which the expected German
// texts depend.
class SeparatedPinInitTest : public ::testing::Test {
public:
    void SetUp() override { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    // Brings a new card to the state in which the initialisation can begin: reader added, card
    // connected and published, PIN initialisation pending. Connecting and publishing happen while
    // the gate is held. The fresh seen list makes the first query report a change, and afterwards
    // it is the mark against which a test detects a later publication.
    void start(CardosProfile profile)
    {
        seen = CTWReaderCardList();
        bench = std::make_unique<CardTestLogicBench>(nullptr);
        ASSERT_TRUE(bench->ready()) << bench->error();
        bench->addReader(cardosTestImage(profile));
        bench->configurePcsc();
        CardTestLogic& logic = bench->logic();
        ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessOther));
        bool aborted = false;
        logic.setReaderIfcs(nullptr, logic.getReaderParams(), aborted);
        const bool connected = logic.connectCard(0, nullptr);
        logic.publishReaderCards();
        // The gate is given back before the result of connectCard is asserted, so a failed
        // connection does not leave it held. seperatedPinInit refuses while another caller holds
        // it.
        logic.logoutAccess();
        ASSERT_TRUE(connected);
        ASSERT_TRUE(logic.getReaderCardsIfChanged(seen));
        ASSERT_TRUE(reader().pinInitPending);
        ui = std::make_shared<ScriptedUi>();
        // With the log emptied as the dialog is answered, bench->commands(0) holds just what the
        // initialisation and the final refresh send. The commands that prepare the dialog are gone
        // by then. Tests that need another hook replace this one.
        ui->afterDialog = [this] { bench->clearLogs(); };
        logic.setSeparatedPinInitUi(ui);
        bench->clearLogs();
    }
    CTLReader& reader() { return *bench->logic().getReaders().at(0); }
    // Mode 0 goes through the entry dialog; mode 1 goes straight to the keypad dialog and needs a
    // reader with a keypad.
    bool run(int mode = 0) { return bench->logic().seperatedPinInit(false, mode); }

    std::unique_ptr<CardTestLogicBench> bench;
    std::shared_ptr<ScriptedUi> ui;
    CTWReaderCardList seen;
};

const std::string lengthHint = "8-stellig";

TEST_F(SeparatedPinInitTest, KeyboardPathOnAMulticardSetsBothPins)
{
    start(CardosProfile::multicard20);
    // Answers follow the order of the rows, not the order of the commands: transport PIN,
    // signature PIN, card PIN. So "11223344" must end up under reference 81 and "55667788" under
    // reference 01, although the card PIN is sent first.
    ui->answers = {cardosTransportPin, "11223344", "55667788"};
    // Marks that only a read-back replaces (this family gives no retry counter: -1).
    for (CTLSessions* session : reader().sessions)
        session->signer.keyInfo.retryCounter = 42;
    EXPECT_TRUE(run());

    EXPECT_EQ(ui->rows, (std::vector<RowRecord>{
                            {0, SIP_TPIN_TOPTEXT, "Transport PIN: 12345", true, true, false, "Transport PIN"},
                            {1, SIP_SIGGPIN_TOPTEXT, lengthHint, false, false, true, "Signature PIN"},
                            {2, SIP_CARDPIN_TOPTEXT, lengthHint, false, false, true, "Card PIN"},
                        }));
    EXPECT_EQ(ui->entryMode, 0);  // the PC/SC reader has no keypad
    // This is the value the first answer has to match before a PIN command is sent. It is the same
    // PIN that the description of the transport row shows to the user.
    EXPECT_EQ(ui->expected, cardosTransportPin);
    EXPECT_EQ(ui->font, "Arial 16/1000");
    EXPECT_EQ(ui->width, 38.0);
    EXPECT_EQ(ui->calls.front(), "bind");
    EXPECT_EQ(ui->calls.at(1), "isInitPinProgress needed");
    EXPECT_EQ(ui->calls.at(2), "prepare 7000046 1 0");
    // The signature session gave the answer: the card session after it is not visited.
    EXPECT_EQ(std::count(ui->calls.begin(), ui->calls.end(), "bind"), 1);

    // The family's initialisation: the transport PIN and the card PIN in the MF, the transport
    // PIN and the signature PIN in the signature application, then the PIN record.
    const Commands sent = bench->commands(0);
    // The fifth byte is the length of the data: 05 for the five digits of the transport PIN, 08
    // for the eight digits of a new PIN. CHANGE REFERENCE DATA with 01 as its third byte carries
    // the new value alone, so a VERIFY of the transport PIN has to come first in each directory.
    EXPECT_EQ(pinCommands(sent), (Commands{"00 20 00 F0 05 " + ascii(cardosTransportPin), "00 24 01 01 08 " + ascii("55667788"),
                                           "00 20 00 F1 05 " + ascii(cardosTransportPin),
                                           "00 24 01 81 08 " + ascii("11223344")}));
    EXPECT_NE(std::find(sent.begin(), sent.end(), "80 32 00 00 01 01"), sent.end());
    EXPECT_EQ(cardPin(0x81), "11223344");
    EXPECT_EQ(cardPin(0x01), "55667788");

    EXPECT_EQ(ui->boxes(), (std::vector<std::string>{"info 59 Die PINs Ihrer Signaturkarte wurden erfolgreich initialisiert."}));
    EXPECT_FALSE(reader().pinInitPending);
    for (CTLSessions* session : reader().sessions) {
        SCOPED_TRACE(session->signer.keyInfo.cardId);
        EXPECT_TRUE(session->signer.keyInfo.pinInitialised);
        EXPECT_EQ(session->signer.keyInfo.retryCounter, -1);
    }
    // True only if the list was published again after start() took its copy. This shows that the
    // cleared pending mark reaches readers of the published list and not just the reader object.
    ASSERT_TRUE(bench->logic().getReaderCardsIfChanged(seen));
    EXPECT_FALSE(seen.cards.at(0)->pinInitPending);
    EXPECT_FALSE(bench->logic().isBusy());
}

TEST_F(SeparatedPinInitTest, WithAKeypadTheEntryDialogOffersIt)
{
    start(CardosProfile::multicard20);
    ui->keypad = true;
    ui->confirm = false;
    EXPECT_FALSE(run());
    // Mode 2 is the entry dialog with the keypad on offer; without a keypad the same run opens it
    // with mode 0. Cancelling it ends the run without a box or a PIN command and leaves the card
    // pending, so a second attempt is possible.
    EXPECT_EQ(ui->entryMode, 2);
    EXPECT_TRUE(ui->boxes().empty());
    EXPECT_TRUE(pinCommands(bench->commands(0)).empty());
    EXPECT_TRUE(reader().pinInitPending);

    // The expert button takes the keypad path.
    ui->calls.clear();
    ui->confirm = true;
    ui->expertAnswer = true;
    EXPECT_TRUE(run());
    EXPECT_EQ(ui->calls.back(), "keypad");
    EXPECT_FALSE(reader().pinInitPending);
}

TEST_F(SeparatedPinInitTest, Card22SetsBothPinsAndBothPuks)
{
    start(CardosProfile::card22);
    // All five values differ, so a mix-up of PIN and PUK or of the two directories shows in the
    // commands. "22222223" belongs to the signature PUK and is sent last, under reference 8A,
    // while "33333334" for the card PIN goes out first, under 01.
    ui->answers = {cardosTransportPin, "11111112", "22222223", "33333334", "44444445"};
    EXPECT_TRUE(run());
    EXPECT_EQ(ui->rows, (std::vector<RowRecord>{
                            {0, SIP_TPIN_TOPTEXT, "Transport PIN: 12345", true, true, false, "Transport PIN"},
                            {1, SIP_SIGGPINPUK_TOPTEXT, lengthHint, false, false, true, "Signature PIN"},
                            {3, -1, lengthHint, false, false, true, "Signature PUK"},
                            {2, SIP_CARDPINPUK_TOPTEXT, lengthHint, false, false, true, "Card PIN"},
                            {4, -1, lengthHint, false, false, true, "Card PUK"},
                        }));
    EXPECT_EQ(pinCommands(bench->commands(0)),
              (Commands{"00 20 00 F0 05 " + ascii(cardosTransportPin), "00 24 01 01 08 " + ascii("33333334"),
                        "00 24 01 02 08 " + ascii("44444445"), "00 20 00 F1 05 " + ascii(cardosTransportPin),
                        "00 24 01 81 08 " + ascii("11111112"), "00 24 01 8A 08 " + ascii("22222223")}));
    EXPECT_EQ(ui->boxes().size(), 1u);
}

TEST_F(SeparatedPinInitTest, Card24TakesOnePinByLetter)
{
    start(CardosProfile::card24);
    ui->answers = {cardosTransportPin, "24682468"};
    EXPECT_TRUE(run());
    ASSERT_EQ(ui->rows.size(), 2u);
    EXPECT_EQ(ui->rows[0], (RowRecord{0, SIP_TPIN_TOPTEXT_PINLETTER, "", true, true, false, "Transport PIN"}));
    EXPECT_EQ(ui->rows[1], (RowRecord{1, SIP_SIGGPIN_TOPTEXT, lengthHint, false, false, true, "Signature PIN"}));
    EXPECT_EQ(ui->expected, "");
    // There is no card PIN here, so the F0 and 01 commands of the other profiles are absent. The
    // closing 00 2C 03 8A 00 has no data after its header: it resets a retry counter and sets no
    // new value.
    EXPECT_EQ(pinCommands(bench->commands(0)), (Commands{"00 20 00 F1 05 " + ascii(cardosTransportPin),
                                                         "00 24 01 81 08 " + ascii("24682468"), "00 2C 03 8A 00"}));
    EXPECT_EQ(ui->boxes(), (std::vector<std::string>{"info 59 Die PINs Ihrer Signaturkarte wurden erfolgreich initialisiert."}));
}

// Answers that end the initialisation after the dialog without a word and without a PIN command.
TEST_F(SeparatedPinInitTest, WrongAnswersEndSilentlyAfterTheDialog)
{
    struct Case {
        const char* what;
        CardosProfile profile;
        std::vector<std::string> answers;
    };
    // The first three cases fail on the number of answers: card24 expects two and gets three, the
    // multicard expects three and gets two or none. The other two have the right number but a
    // wrong transport PIN. "12346" differs from "12345" in the last digit alone, and "1234" is a
    // mere beginning of it, so the whole value and its length must count.
    const Case cases[] = {
        {"card24 with two new PINs", CardosProfile::card24, {cardosTransportPin, "24682468", "24682468"}},
        {"multicard with one new PIN", CardosProfile::multicard20, {cardosTransportPin, "11223344"}},
        {"no values at all", CardosProfile::multicard20, {}},
        {"typed transport PIN differs", CardosProfile::multicard20, {"12346", "11223344", "55667788"}},
        {"typed transport PIN shorter", CardosProfile::multicard20, {"1234", "11223344", "55667788"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.profile);
        ui->answers = c.answers;
        EXPECT_FALSE(run());
        EXPECT_EQ(ui->calls.back(), "entry");
        EXPECT_TRUE(pinCommands(bench->commands(0)).empty());
        EXPECT_TRUE(reader().pinInitPending);
        EXPECT_FALSE(bench->logic().isBusy());
        // The old bench has to go before start() builds the next one. make_unique constructs the
        // new object before the assignment destroys the old, so without this reset two benches
        // would exist at once, while sim::processCard(0) is reached through a global function.
        bench.reset();
    }
}

TEST_F(SeparatedPinInitTest, FailuresOfTheCardEndInAWarningWithTheirText)
{
    struct Case {
        const char* what;
        std::function<void(sim::CardImage&)> change;
        std::string typed;
        int code;
        const char* fault = nullptr;  // for the simulated card, once it is connected
    };
    // Sets the tries left for both transport PIN references, F0 and F1, so it does not matter
    // which directory is verified first. With 0 the PIN counts as blocked, and box 9 is expected
    // instead of 55 although the typed value is correct.
    auto setTries = [](int tries) {
        return [tries](sim::CardImage& image) {
            for (sim::PinObject& pin : image.pins)
                if (pin.reference == 0xF0 || pin.reference == 0xF1)
                    pin.tries = tries;
        };
    };
    const Case cases[] = {
        // The transport PIN of the card differs from the one it shows (EF 2F 03).
        {"transport PIN refused", [](sim::CardImage& image) {
             // The card now holds 54321 while the typed PIN is still the 12345 it displays. The
             // comparison before the commands therefore passes, and the refusal comes from the
             // card's own VERIFY.
             for (sim::PinObject& pin : image.pins)
                 if (pin.reference == 0xF0 || pin.reference == 0xF1)
                     pin.value = sim::SecretBytes(sim::Bytes{'5', '4', '3', '2', '1'});
         }, cardosTransportPin, 55},
        {"transport PIN blocked", setTries(0), cardosTransportPin, 9},
        // The card PIN cannot take 8 digits: refused after the transport PIN was accepted.
        {"new PIN refused", [](sim::CardImage& image) {
             for (sim::PinObject& pin : image.pins)
                 if (pin.reference == 0x01)
                     pin.maxLength = 6;
         }, cardosTransportPin, 57},
    };
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench = std::make_unique<CardTestLogicBench>(nullptr);
        // The image must be changed before addReader hands it to the bench, which is why this test
        // repeats the steps of start() instead of calling it.
        sim::CardImage image = cardosTestImage(CardosProfile::multicard20);
        c.change(image);
        bench->addReader(image);
        bench->configurePcsc();
        CardTestLogic& logic = bench->logic();
        ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessOther));
        bool aborted = false;
        logic.setReaderIfcs(nullptr, logic.getReaderParams(), aborted);
        ASSERT_TRUE(logic.connectCard(0, nullptr));
        logic.publishReaderCards();
        logic.logoutAccess();
        if (c.fault) {
            ASSERT_TRUE(sim::processCard(0)->addFault(c.fault, error)) << error;
        }
        ui = std::make_shared<ScriptedUi>();
        logic.setSeparatedPinInitUi(ui);
        ui->answers = {c.typed, "11223344", "55667788"};
        EXPECT_FALSE(run());
        // The expected text is fetched from the catalogue by the same code, so this checks which
        // message is chosen and not its wording.
        const std::string text = UniString(getCardIfcMsg(c.code)).getAnsiString();
        EXPECT_EQ(ui->boxes(), (std::vector<std::string>{"warn " + std::to_string(c.code) + " " + text}));
        EXPECT_TRUE(reader().pinInitPending);
        bench.reset();
    }
}

// An initialisation cut off on the way (the card carries a command out and is taken out before
// it answers): the box names every PIN the card took or may have taken a new value for, in the
// order sent, and no other; RESET RETRY COUNTER without a new value names nothing.
TEST_F(SeparatedPinInitTest, ACutInitialisationNamesThePinsTheCardMayHaveTaken)
{
    struct Case {
        const char* what;
        CardosProfile profile;
        std::vector<std::string> answers;
        const char* fault;
        const wchar_t* names;
        std::vector<std::pair<std::uint8_t, std::string>> pins;  // the card's values afterwards
    };
    // The fault text picks the command at which the card is lost. For the multicard it is the
    // first CHANGE REFERENCE DATA, which carries the card PIN. With nth=3 on card 2.2, references
    // 01 and 02 have been answered and 81 is cut off, so three names appear and the signature PUK,
    // never sent, does not. On card 2.4 the cut comes at the counter reset, after the signature
    // PIN was already set.
    const Case cases[] = {
        {"the card PIN of a multicard", CardosProfile::multicard20, {cardosTransportPin, "11223344", "55667788"},
         "header=0024 remove-after", L"Card PIN", {{0x01, "55667788"}}},
        {"the signature PIN of a card 2.2", CardosProfile::card22,
         {cardosTransportPin, "11111112", "22222223", "33333334", "44444445"}, "nth=3 header=0024 remove-after",
         L"Card PIN, Card PUK, Signature PIN", {{0x01, "33333334"}, {0x02, "44444445"}, {0x81, "11111112"}}},
        {"the PUK's counter after the PIN of a card 2.4", CardosProfile::card24, {cardosTransportPin, "24682468"},
         "header=002C remove-after", L"Signature PIN", {{0x81, "24682468"}}},
    };
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.profile);
        ASSERT_TRUE(sim::processCard(0)->addFault(c.fault, error)) << error;
        ui->answers = c.answers;
        EXPECT_FALSE(run());
        const std::wstring text = wformat(getCardIfcMsg(CARDIFC_PINS_ANSWER_LOST).c_str(), c.names);
        EXPECT_EQ(ui->boxes(), (std::vector<std::string>{"warn 71 " + UniString(text).getAnsiString()}));
        // The values on the card confirm that every PIN named in the box did take its new value,
        // including the last one, whose answer was lost.
        for (const auto& [reference, value] : c.pins)
            EXPECT_EQ(cardPin(reference), value) << std::hex << int(reference);
        EXPECT_FALSE(bench->logic().isBusy());
        bench.reset();
    }
    // The cases above take both sides of the comparison from the catalogue, so the German wording
    // is pinned down once here.
    EXPECT_EQ(getCardIfcMsg(CARDIFC_PINS_ANSWER_LOST).rfind(L"Die Karte hat nicht mehr geantwortet", 0), 0u);
}

TEST_F(SeparatedPinInitTest, KeypadModeNeedsAKeypadReader)
{
    start(CardosProfile::multicard20);
    EXPECT_FALSE(run(1));
    EXPECT_EQ(ui->boxes(), (std::vector<std::string>{"infoTest " + std::to_string(CTT_DLGWARN_NO_CTAPIREADER)}));
    EXPECT_TRUE(pinCommands(bench->commands(0)).empty());
    // A missing keypad must not make the keypad mode fall back to the entry dialog, where the PINs
    // would be typed on the keyboard.
    for (const std::string& call : ui->calls)
        EXPECT_NE(call, "entry");

    // With a keypad: the progress dialog; state 7 is success, any other state failure.
    ui->keypad = true;
    ui->calls.clear();
    ui->keypadState = 5;
    EXPECT_FALSE(run(1));
    EXPECT_EQ(ui->calls.back(), "keypad");
    EXPECT_EQ(ui->width, 38.0);
    EXPECT_TRUE(ui->boxes().empty());
    EXPECT_TRUE(reader().pinInitPending);

    ui->keypadState = SeparatedPinInitUiIfc::stateInitialised;
    // Sessions A and B are marked initialised; the refresh then reads the card (still new: the
    // scripted keypad set nothing).
    EXPECT_TRUE(run(1));
    // The pending mark of the reader and the marks of the sessions part here. The first follows
    // the success reported by the dialog, the second are overwritten by what the refresh reads
    // from the unchanged card.
    EXPECT_FALSE(reader().pinInitPending);
    for (CTLSessions* session : reader().sessions)
        EXPECT_FALSE(session->signer.keyInfo.pinInitialised);

    // What the keypad path itself marks, seen with the refresh broken off at once: the signature
    // session answered first, so it is session A and B alike; the card session is not marked.
    ui->afterDialog = [this] { bench->logic().requestAbort(); };
    EXPECT_TRUE(run(1));
    for (CTLSessions* session : reader().sessions) {
        const CardSignerKeyInfo& key = session->signer.keyInfo;
        SCOPED_TRACE(key.cardId);
        // Expects true for the signature session with id 0x7000046 and false for any other id, so
        // a mark set on the card session by mistake fails as well.
        EXPECT_EQ(key.pinInitialised, key.cardId == 0x7000046);
    }
}

TEST_F(SeparatedPinInitTest, SilentEndsLeaveTheGateFreeAndRefresh)
{
    struct Case {
        const char* what;
        std::function<void(SeparatedPinInitTest&)> arrange;
        // The calls expected at the end of the record. An empty list is the stricter case: the run
        // must then end before it makes a single call to the dialogs.
        std::vector<std::string> lastCalls;
    };
    const Case cases[] = {
        {"no active reader", [](SeparatedPinInitTest& t) {
             // Here the lost connection is also published, while the next case changes the reader
             // object alone. The two cover a run that finds no active reader in the list and one
             // that finds it no longer connected.
             t.bench->logic().getReaders().at(0)->connected = false;
             t.bench->logic().publishReaderCards();
         }, {}},
        {"not connected", [](SeparatedPinInitTest& t) { t.bench->logic().getReaders().at(0)->connected = false; }, {}},
        {"no sessions", [](SeparatedPinInitTest& t) { t.bench->logic().getReaders().at(0)->sessions.clear(); }, {}},
        {"no session of the profiles", [](SeparatedPinInitTest& t) {
             // Leaves just the card session 0x7000048, which alone does not ask for the
             // initialisation. The loop runs from the end because removeAt moves the later entries
             // down, and a forward loop would skip the one after each removal.
             auto& sessions = t.bench->logic().getReaders().at(0)->sessions;
             for (int i = sessions.count() - 1; i >= 0; --i)
                 if (sessions.at(i)->session.info.cardType.cardId != 0x7000048)
                     sessions.removeAt(i);
         }, {"bind", "isInitPinProgress -"}},
        {"prepare fails", [](SeparatedPinInitTest& t) { t.ui->failPrepare = true; }, {"prepare 7000046 1 0"}},
        {"transport PIN cannot be had", [](SeparatedPinInitTest& t) { t.ui->failTransportPin = true; },
         {"getTransportPin", "resetSteps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(CardosProfile::multicard20);
        c.arrange(*this);
        // No dialog opens in these cases, so the afterDialog hook never clears the log. It is
        // cleared here, and the checks below see everything the run sends.
        bench->clearLogs();
        EXPECT_FALSE(run());
        EXPECT_TRUE(ui->boxes().empty());
        for (const std::string& call : ui->calls)
            EXPECT_TRUE(call != "entry" && call != "keypad") << call;
        if (!c.lastCalls.empty()) {
            ASSERT_GE(ui->calls.size(), c.lastCalls.size());
            EXPECT_EQ(std::vector<std::string>(ui->calls.end() - static_cast<std::ptrdiff_t>(c.lastCalls.size()), ui->calls.end()),
                      c.lastCalls);
        } else {
            EXPECT_TRUE(ui->calls.empty());
        }
        EXPECT_TRUE(pinCommands(bench->commands(0)).empty());
        EXPECT_FALSE(bench->logic().isBusy());
        // The refresh read the PIN state of the sessions left.
        if (reader().sessions.count() > 0 && reader().connected) {
            EXPECT_FALSE(bench->commands(0).empty());
        }
        bench.reset();
    }
}

TEST_F(SeparatedPinInitTest, ABusyGateOrMissingDialogsRefuseAtOnce)
{
    start(CardosProfile::multicard20);
    // The first flag tells the test that the gate is taken, the second tells the holder to give it
    // back. Login and logout both happen on the holder's thread, and release must be set before
    // the join, or the join would wait forever.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        holding = bench->logic().loginAccess(CardTestLogic::accessOther);
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bench->logic().logoutAccess();
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(run());
    EXPECT_TRUE(ui->calls.empty());
    release = true;
    holder.join();

    // Without dialogs nothing is asked and the card is not touched.
    bench->logic().setSeparatedPinInitUi(nullptr);
    bench->clearLogs();
    EXPECT_FALSE(run());
    EXPECT_TRUE(bench->commands(0).empty());
    EXPECT_FALSE(bench->logic().isBusy());

    // The facade passes its dialogs to the card service it creates; without a service it refuses.
    CardTestLogicAccess facade;
    EXPECT_FALSE(facade.seperatedPinInit(false, 0));
    // Handing over dialogs while the facade has no card service must be accepted; the call has to
    // return normally.
    facade.setSeparatedPinInitUi(ui);
}

// The final refresh holds the result lock while it speaks to the card and polls the abort flag
// under the gate lock; a thread on the GUI's timer calls keeps running beside it.
TEST_F(SeparatedPinInitTest, TheFinalRefreshEndsBesideTheTimersCalls)
{
    start(CardosProfile::multicard20);
    ui->answers = {cardosTransportPin, "11223344", "55667788"};
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread timer([&] {
        CTWReaderCardList copy;
        while (!stop) {
            int type = 0;
            unsigned sinceLogin = 0;
            unsigned sinceProgress = 0;
            bool connecting = false;
            bench->logic().getReaderCardsIfChanged(copy);
            bench->logic().getStatus(type, sinceLogin, sinceProgress, connecting);
            // The abort is requested again in every round, so it can hit the initialisation at any
            // point. The run must still report success: an abort may cut the final refresh short,
            // but it does not undo PINs already set.
            bench->logic().requestAbort();
            ++rounds;
        }
    });
    // The calls are under way before the initialisation starts.
    while (rounds.load() == 0)
        std::this_thread::yield();
    const auto begin = std::chrono::steady_clock::now();
    const bool done = run();
    const auto took = std::chrono::steady_clock::now() - begin;
    stop = true;
    timer.join();
    EXPECT_TRUE(done);
    EXPECT_GT(rounds.load(), 0);
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_FALSE(bench->logic().isBusy());
}

} // namespace

namespace {

std::wstring textOf(HWND window)
{
    // The reported length leaves out the terminating null that GetWindowTextW writes. For "OK" n
    // is 2, the buffer has 3 characters, and the resize cuts the null off so that the text
    // compares equal to a plain string.
    const int n = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    ::GetWindowTextW(window, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

} // namespace

// The program runs the initialisation off the GUI thread: the entry dialog and the boxes it asks
// for open on the GUI thread while that thread waits for them.
TEST(SeparatedPinInitUiThreads, DialogsAskedForByAWorkerOpenOnTheGuiThread)
{
    namespace gt = platform::gui::test;
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    // Answers left over from an earlier test would be used for the boxes here and would spoil the
    // count checked at the end.
    gt::clearModalAnswers();
    gt::processEvents();  // this thread is the GUI thread
    SeparatedPinInitUi ui;
    const DWORD guiThread = GetCurrentThreadId();
    std::vector<DWORD> openedOn;
    std::vector<std::wstring> titles;
    // Answers are queued in the order the worker will open its windows: three for the boxes, then
    // the one below for the entry dialog. Each notes the thread it runs on, which is the thread
    // that opened the window.
    for (int i = 0; i < 3; ++i)
        gt::answerNextModal([&](HWND box) {
            openedOn.push_back(GetCurrentThreadId());
            titles.push_back(textOf(box));
            for (HWND child : gt::childrenOf(box, true))
                if (std::wstring text = textOf(child); std::erase(text, L'&'), text == L"OK") {
                    gt::clickButton(child);
                    return;
                }
        });
    gt::answerNextModal([&](HWND dialog) {
        openedOn.push_back(GetCurrentThreadId());
        gt::pressKey(dialog, VK_ESCAPE);
    });
    std::atomic<bool> done{false};
    // Starts at -1 so that a worker that never got to the entry dialog is told apart from a
    // cancelled dialog, which gives 0.
    std::atomic<int> entered{-1};
    std::atomic<DWORD> workerThread{0};
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        ui.infoBox(59);
        ui.warnBox(55);
        ui.infoBoxTestText(CTT_DLGWARN_NO_CTAPIREADER);
        ObjList<SeparatedPinInitRow> rows;
        rows.add(new SeparatedPinInitRow);
        bool expert = false;
        ObjList<SecretUniString> values;
        entered = ui.runEntryDialog(rows, SecretUniString(), 0, 38.0, "Arial", 16, 1000, expert, values) ? 1 : 0;
        done = true;
    });
    // The GUI thread has to keep handling events while it waits, since the worker is blocked until
    // its windows have been opened and answered here. Joining at once would leave both threads
    // waiting for each other.
    EXPECT_TRUE(gt::waitFor([&] { return done.load(); }, 20000));
    worker.join();
    // Four windows in all: three boxes and the entry dialog. The titles below number three because
    // the handler for the entry dialog does not record one.
    EXPECT_EQ(openedOn, std::vector<DWORD>(4, guiThread));
    EXPECT_NE(workerThread.load(), guiThread);
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"Information", L"Warnung", L"Information"}));
    EXPECT_EQ(entered.load(), 0);  // cancelled
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
}
