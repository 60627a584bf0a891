// PIN entry on the keypad of class 2/3 readers: the CT-BCS data objects and reader commands,
// a change on a PC/SC reader's keypad with the reader's answers, the prompt and where it goes,
// the keypad initialisation through a CT-API reader, and the refusals before anything is sent.
#include "cardservice/SignEnvironment.h"

#include "cards/model/AllCards.h"
#include "catalogs/ManageLanguage.h"
#include "cardservice/CtBcsPinPad.h"
#include "foundation/threads/GuiProgressIfc.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardServiceBench.h"
#include "support/CardTraceRecorder.h"
#include "support/TestCardFamily.h"
#include "support/ThreadedProgress.h"
#include "support/WorkInProgress.h"
#include "support/cards/CertFixtures.h"
#include "support/cards/families/orga/OrgaTestCard.h"
#include "support/readers/RecordingSeLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD orgaSignature = 0x01000001;
constexpr DWORD testCardId = 0x07000043;
constexpr DWORD pinPadInitCardId = 0x07000050;

std::vector<std::string> controlSends(FakePcscLibrary& pcsc, DWORD code)
{
    std::vector<std::string> sends;
    const std::string log = pcsc.logOf("SCardControl");
    char codeText[32];
    std::snprintf(codeText, sizeof codeText, "dwControlCode=0x%lX", static_cast<unsigned long>(code));
    std::size_t at = 0;
    while ((at = log.find(codeText, at)) != std::string::npos) {
        const std::size_t end = log.find('\n', at);
        sends.push_back(log.substr(at, end - at));
        at = end;
    }
    return sends;
}

TEST(CtBcsPinPad, DataObjectsAndReaderCommands)
{
    SecureVerifyPinInfo verify;
    verify.assign(6, 0, fromHex("00 20 00 81 08 FF FF FF FF FF FF FF FF"));
    ByteBuffer object;
    ASSERT_TRUE(formatCtapi(verify, object));
    EXPECT_EQ(hexText(object), "52 0F 01 06 00 20 00 81 08 FF FF FF FF FF FF FF FF");
    EXPECT_EQ(hexText(performVerificationCommand(object)),
              "20 18 01 00 11 52 0F 01 06 00 20 00 81 08 FF FF FF FF FF FF FF FF");

    // The control byte of each PIN format.
    const int formats[][2] = {{0, 0x01}, {1, 0x02}, {2, 0x00}, {3, 0x01}};
    for (const auto& [format, control] : formats) {
        verify.format = format;
        ASSERT_TRUE(formatCtapi(verify, object));
        EXPECT_EQ(object[2], control) << format;
    }

    // A change object for an APDU of n bytes has n + 5 bytes, byte 1 is n + 3, and the
    // command around it n + 10 bytes with Lc = n + 5.
    SecureChangePinInfo change;
    change.assign(6, 14, 0, fromHex("00 24 00 82 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    const int n = change.apdu.size();
    ASSERT_TRUE(formatCtapi(change, object));
    EXPECT_EQ(object.size(), n + 5);
    EXPECT_EQ(hexText(ByteBuffer(object.data(), 5)), "52 18 01 06 0E");
    const ByteBuffer command = modifyVerificationDataCommand(object);
    EXPECT_EQ(command.size(), n + 10);
    EXPECT_EQ(hexText(ByteBuffer(command.data(), 5)), "20 19 01 00 1A");

    // An empty command is built but refused; format 3 refuses a change.
    SecureVerifyPinInfo empty;
    EXPECT_FALSE(formatCtapi(empty, object));
    EXPECT_EQ(hexText(object), "52 02 01 06");
    change.format = 3;
    EXPECT_FALSE(formatCtapi(change, object));
    EXPECT_TRUE(object.isEmpty());
    // Longer than the one-byte lengths allow.
    verify.apdu = ByteBuffer();
    verify.apdu.resize(252, 0xFF);
    EXPECT_FALSE(formatCtapi(verify, object));
    EXPECT_TRUE(object.isEmpty());
}

class PinPadTest : public ::testing::Test {
protected:
    PinPadTest()
    {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        registerServiceTestFamilies(families, {testCardId, pinPadInitCardId});
    }

    // The environment of cardId on the bench's card; the card's PIN status goes to pinStatus.
    void createEnvironment(DWORD cardId)
    {
        se = std::make_unique<SignEnvironment>(&bench->slots(), &families);
        ASSERT_TRUE(se->createSEnvironment(1, bench->slotId(), CardTypeInfo{cardId, -1, 0}));
        AllCards* card = nullptr;
        ASSERT_TRUE(se->getCard(card));
        card->addLog(pinStatus.get());
        bench->clearLog();
    }

    FamilyRegistry families;
    std::unique_ptr<CardServiceBench> bench;
    std::unique_ptr<SignEnvironment> se;
    RP<SmartCardLog> pinStatus = new SmartCardLog;
};

// The reader's answer to a change on its keypad is the card's answer to the change: kept as
// such (AllCards::getPinAnswer). No answer of the card after the command left (the control call
// failed, an answer without status word) may have let the card take the new PIN.
TEST_F(PinPadTest, AChangeOnAPcscKeypadEndsWithTheReadersAnswer)
{
    struct Case {
        const char* answer;
        bool result;
        bool timedOut;
        bool aborted;
        DWORD pinBits;
        unsigned long rv = 0;       // the control call's result
        bool mayHaveTaken = false;  // the card's answer is lost
        int triesLeft = -1;
    };
    const Case cases[] = {
        {"90 00", true, false, false, 0},
        {"63 C2", false, false, false, SmartCardLog::pinWrong, 0, false, 2},
        {"63 00", false, false, false, SmartCardLog::pinWrong},
        {"69 83", false, false, false, SmartCardLog::pinBlocked, 0, false, 0},
        {"64 00", false, true, false, 0},
        {"64 01", false, false, true, 0},
        {"6A 80", false, false, false, 0},
        {"", false, false, false, 0, 0x80100069, true},  // SCARD_W_REMOVED_CARD
        {"", false, false, false, 0, 0x80100016, true},  // SCARD_E_NOT_TRANSACTED
        {"90", false, false, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        bench = std::make_unique<CardServiceBench>(orgaTestImage(OrgaCardKind::standard), &families);
        ASSERT_TRUE(bench->ready()) << bench->error();
        bench->addPcscKeypad();
        createEnvironment(orgaSignature);
        pinStatus->log(SmartCardLog::outcomeBits, true);
        bench->queuePcscModifyAnswer(c.answer, c.rv);

        bool able = false;
        ASSERT_TRUE(se->isChangePinAbleKl23(able));
        EXPECT_TRUE(able);
        bool timedOut = true;
        bool aborted = true;
        EXPECT_EQ(se->changePinKl23(timedOut, aborted), c.result);
        EXPECT_EQ(timedOut, c.timedOut);
        EXPECT_EQ(aborted, c.aborted);
        EXPECT_EQ(pinStatus->getFlags() & SmartCardLog::outcomeBits, c.pinBits);
        AllCards::PinAnswer kept;
        ASSERT_TRUE(se->getPinAnswer(kept));
        EXPECT_EQ(kept.newPinUnanswered, c.mayHaveTaken);
        EXPECT_EQ(kept.triesLeft, c.triesLeft);
        // The PIN whose new value the card took or may have taken: the signature PIN 82.
        EXPECT_EQ(kept.newValueReferences,
                  (c.result || c.mayHaveTaken) ? std::vector<BYTE>{0x82} : std::vector<BYTE>{});
        EXPECT_EQ(controlSends(bench->pcsc(), CardServiceBench::modifyDirectCode).size(), 1u);
        // The signature directory before the keypad, the MF after a change.
        Commands expected = {"00 A4 04 0C 06 D2 76 00 00 66 01"};
        if (c.result)
            expected.push_back("00 A4 00 0C 02 3F 00");
        EXPECT_EQ(bench->commands(), expected);
        se.reset();
        bench.reset();
    }
}

TEST_F(PinPadTest, WithoutAKeypadNothingReachesTheReader)
{
    bench = std::make_unique<CardServiceBench>(orgaTestImage(OrgaCardKind::standard), &families);
    ASSERT_TRUE(bench->ready()) << bench->error();
    createEnvironment(orgaSignature);
    bool able = true;
    ASSERT_TRUE(se->isChangePinAbleKl23(able));
    EXPECT_FALSE(able);
    CardTraceRecorder trace;
    bool timedOut = false;
    bool aborted = false;
    EXPECT_FALSE(se->changePinKl23(timedOut, aborted));
    EXPECT_TRUE(trace.hasMessage("could not changePin Kl23", "SignEnvironment::changePinKl23"));
    EXPECT_TRUE(controlSends(bench->pcsc(), CardServiceBench::modifyDirectCode).empty());
    EXPECT_TRUE(bench->commands().empty());

    // The Orga card allows no keypad initialisation, whatever the reader.
    EXPECT_FALSE(se->initPinKl23(timedOut, aborted));
    EXPECT_TRUE(trace.hasMessage("could not initPin Kl23", "SignEnvironment::initPinKl23"));
}

TEST_F(PinPadTest, ThePromptGoesToTheWorkersProgressDialogOnlyWhenAsked)
{
    bench = std::make_unique<CardServiceBench>(orgaTestImage(OrgaCardKind::standard), &families);
    ASSERT_TRUE(bench->ready()) << bench->error();
    bench->addPcscKeypad();
    createEnvironment(orgaSignature);
    CardModPin pin;
    pin.name = "Signatur-PIN";
    const std::string named =
        "$f(bold)PIN-Änderung am Kartenlesegerät$f\r\n\r\nBitte geben Sie jetzt über die Tastatur des "
        "Kartenlesegerätes zuerst die bisherige 'Signatur-PIN' ein, danach die neue PIN und zur Bestätigung die "
        "neue PIN ein zweites Mal.\r\n\r\nUm den Vorgang abzubrechen, nutzen Sie bitte ebenfalls die Tastatur des "
        "Kartenlesegerätes.";

    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        ThreadedProgress progress;
        CardTraceRecorder trace;
        WorkInProgress work([&] {
            const auto attachment = trace.attachThisThread();
            se->setPromptFlag(flag);
            CwlThInvocation scope("test");
            se->showPinPadPrompt(&scope, SignEnvironment::promptChangePin, pin);
            se->showPinPadPrompt(&scope, SignEnvironment::promptTransportPin, CardModPin());
            se->setPromptFlag(false);
        });
        progress.progressBegin(&work, nullptr);
        const std::vector<std::string> lines = trace.messages("test");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], named);
        EXPECT_NE(lines[1].find("die 'Transport PIN' über die Tastatur"), std::string::npos) << lines[1];
        EXPECT_EQ(progress.messages(), flag ? lines : std::vector<std::string>{});
    }
}

TEST_F(PinPadTest, AKeypadInitialisationThroughACtApiReader)
{
    bench = std::make_unique<CardServiceBench>(testCardImage(fixtureCert("ee")), &families,
                                               CardServiceBench::Reader::ctapi);
    ASSERT_TRUE(bench->ready()) << bench->error();
    createEnvironment(pinPadInitCardId);
    bench->ctapi().clear_log();

    bool able = false;
    ASSERT_TRUE(se->isInitPinAbleKl23(able));
    EXPECT_TRUE(able);
    bool timedOut = false;
    bool aborted = false;
    EXPECT_TRUE(se->initPinKl23(timedOut, aborted));
    // The transport PIN 83 with the card's VERIFY template, then the new PIN 81 with its
    // initialisation template, each as PERFORM VERIFICATION to the reader.
    const std::vector<std::string> toReader = bench->ctapi().commands(CardServiceBench::ctApiPort, 1);
    EXPECT_EQ(toReader, (std::vector<std::string>{"20 18 01 00 08 52 06 01 06 00 20 00 83",
                                                  "20 18 01 00 08 52 06 01 06 00 24 01 81"}));
    // RESET RETRY COUNTER with the PUK's reference, EF FE 15 (absent here), the MF.
    EXPECT_EQ(bench->commands(), (Commands{"00 A4 00 0C 02 3F 00", "00 A4 01 0C 02 50 15", "00 2C 03 82 00",
                                           "00 A4 02 0C 02 FE 15", "00 A4 00 0C 02 3F 00"}));

    AllCards::PinAnswer kept;
    ASSERT_TRUE(se->getPinAnswer(kept));
    EXPECT_EQ(kept.newValueReferences, std::vector<BYTE>{0x81});
    EXPECT_FALSE(kept.newPinUnanswered);

    // The terminal finds the card gone after the new PIN's entry (64 A1 for the card): the
    // card may have taken it. Nothing is sent after it.
    ASSERT_TRUE(se->forgetPinAnswer());
    ASSERT_EQ(bench->ctapi().script(CardServiceBench::ctApiPort,
                                    {.dad = 1, .header = "20 18 01 00 08 52 06 01 06 00 24", .answer = "64 A1", .source = 1}),
              0);
    bench->clearLog();
    EXPECT_FALSE(se->initPinKl23(timedOut, aborted));
    EXPECT_FALSE(timedOut || aborted);
    ASSERT_TRUE(se->getPinAnswer(kept));
    EXPECT_TRUE(kept.newPinUnanswered);
    EXPECT_EQ(kept.newValueReferences, std::vector<BYTE>{0x81});
    EXPECT_EQ(bench->commands(), (Commands{"00 A4 00 0C 02 3F 00", "00 A4 01 0C 02 50 15"}));

    // A wrong transport PIN ends after the first entry.
    bench->ctapi().set_pin_entry(CardServiceBench::ctApiPort, 0x63, 0xC1, 0);
    bench->ctapi().clear_log();
    EXPECT_FALSE(se->initPinKl23(timedOut, aborted));
    EXPECT_EQ(bench->ctapi().commands(CardServiceBench::ctApiPort, 1).size(), 1u);
    EXPECT_TRUE(pinStatus->isPinWrong());
}

TEST_F(PinPadTest, RefusalsBeforeAnythingIsSent)
{
    bench = std::make_unique<CardServiceBench>(testCardImage(fixtureCert("ee")), &families,
                                               CardServiceBench::Reader::ctapi);
    ASSERT_TRUE(bench->ready()) << bench->error();
    createEnvironment(testCardId);
    bench->ctapi().clear_log();
    CardTraceRecorder trace;

    SecureVerifyPinInfo shortTemplate;
    shortTemplate.assign(6, 0, fromHex("00 20 00"));
    bool timedOut = false;
    bool aborted = false;
    EXPECT_FALSE(se->verifyKl23(testCardModule(testCardId).pin, shortTemplate, timedOut, aborted));
    EXPECT_TRUE(trace.hasMessage("SecureVerifyPinInfo apdu to short", "SignEnvironment::verifyKl23"));

    SecureChangePinInfo ascii1;
    ascii1.assign(6, 0, 3, fromHex("00 24 00 81"));
    EXPECT_FALSE(se->changePinKl23(testCardModule(testCardId).pin, ascii1, timedOut, aborted));
    EXPECT_TRUE(trace.hasMessage("formatCtapi () failed", "SignEnvironment::changePinKl23"));
    EXPECT_TRUE(bench->ctapi().commands(CardServiceBench::ctApiPort, 1).empty());
    EXPECT_TRUE(bench->commands().empty());

    // Only two card ids are initialised on the keypad: the others fail after the reader and
    // directory checks.
    EXPECT_FALSE(se->initPinKl23(timedOut, aborted));
    EXPECT_TRUE(trace.hasCode("CERR_I_UNSUPORTED", "SignEnvironment::initPinKl23"));
    EXPECT_EQ(bench->commands(), (Commands{"00 A4 00 0C 02 3F 00", "00 A4 01 0C 02 50 15"}));
    EXPECT_TRUE(bench->ctapi().commands(CardServiceBench::ctApiPort, 1).empty());
}

} // namespace
