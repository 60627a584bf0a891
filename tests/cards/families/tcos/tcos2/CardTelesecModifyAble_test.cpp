// The TCOS 2 family's operations on the simulated TCOS 2 card: PIN state by VERIFY without data,
// the directory lists, the UID, the signature and decipher commands of each signType, the PIN
// commands with the null PIN, the status-word texts, the key record files, the modules of
// EF.DIR and EF 1F 00, and the certificate tests of the profiles. Every test asserts the
// commands the card received.
#include "cards/families/tcos/CardTelesecCreatedMod.h"
#include "cards/families/tcos/CardTelesecSigG.h"
#include "cards/families/tcos/TcosRegistration.h"
#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/FreedSecretScan.h"
#include "support/Tcos2CardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/tcos/Tcos2TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// SHA-256 DigestInfo of "abc" (51 bytes).
const ByteBuffer digestInfo = familySha256DigestInfo();
// The references differ as well as the digits: the SigG PIN is 81 with eight digits (Lc 08), the
// card PIN is 00 with six (Lc 06).
const std::string verifySigGPin = "00 20 00 81 08 31 32 33 34 35 36 37 38";
const std::string verifyCardPin = "00 20 00 00 06 31 32 33 34 35 36";

// Every buffer that holds a command or an answer on the road to the card (card object, slot
// handler, PC/SC slot, PcScControll) wipes when released: after a PIN flow no freed heap block
// of the program holds the PIN, in plain or as the hex text of the command.
TEST(Tcos2PinMemory, ASignatureWithPinLeavesNoPinInFreedMemory)
{
    // These digits appear nowhere else in the tests here, so a hit in freed memory points to this
    // flow and not to the usual 123456.
    constexpr char pin[] = "739146";
    sim::CardImage image = tcos2TestImage();
    const sim::Bytes usual = {'1', '2', '3', '4', '5', '6'};
    // Each PIN object that holds the usual value gets the new one; PINs with another value stay as
    // they are.
    for (sim::PinObject& object : image.pins)
        if (object.value.get() == usual)
            object.value = sim::SecretBytes(sim::Bytes(pin, pin + 6));
    Tcos2CardBench tcos(image, 0x02000018);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    // There are two needles because the PIN can be left behind in two forms: as the raw digits,
    // and as the spaced hex text that a dump of the command would contain.
    FreedSecretScan scan({asciiNeedle(pin), asciiNeedle("37 33 39 31 34 36")});
    if (!scan.available())
        GTEST_SKIP() << FreedSecretScan::unavailableReason;
    ByteBuffer signature;
    scan.start();
    bool signedWithPin = false;
    {
        // The inner block ends the life of the typed PIN before the scan stops, so that the
        // release of its own buffer is scanned too.
        const SecretUniString typed(pin);
        signedWithPin = tcos.telesec->sign(typed, digestInfo, signature);
    }
    scan.stop();
    EXPECT_TRUE(signedWithPin);
    // Entry 0 is the directory selection, entry 1 the VERIFY. Finding the PIN there proves that it
    // really travelled, without which the absence of hits would mean little.
    EXPECT_EQ(tcos.bench.commands().at(1), "00 20 00 00 06 37 33 39 31 34 36");
    // Zero hits count only if freed blocks were looked at, so the number scanned must be above
    // zero.
    EXPECT_GT(scan.scanned(), 0);
    EXPECT_EQ(scan.hits(), 0) << scan.report();
}

// Each row forces one raw answer to the empty VERIFY and asks both questions about it. getFbz
// succeeds only where the answer gives a count, mustPinInitialize wherever the answer is a known
// status word. For example, 63C2 gives 2 tries and no need to initialise, while 6985 gives no
// count but says that the PIN must be initialised.
TEST(Tcos2PinState, VerifyWithoutDataGivesTheRetryCounterAndThePinState)
{
    struct Row {
        const char* name;
        const char* answer;
        bool counted;
        int remaining;
        bool stateKnown;
        bool mustInit;
    };
    const Row rows[] = {
        {"two tries", "63C2", true, 2, true, false},
        {"blocked", "6983", true, 0, true, false},
        {"delivery state", "6985", false, -1, true, true},
        {"verified", "9000", false, -1, true, false},
        {"not only a status word", "0163C3", false, -1, false, false},
        {"one byte", "63", false, -1, false, false},
    };
    for (const Row& row : rows) {
        Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        CardTraceRecorder trace;
        // The fault has to stay for every VERIFY, because getFbz and mustPinInitialize each send
        // one.
        ASSERT_TRUE(tcos.bench.addFault("header=00200081 times=every raw=" + std::string(row.answer)));
        // No row expects 7, so the comparison below proves that getFbz wrote the value, also on
        // failure, where it writes -1.
        int remaining = 7;
        EXPECT_EQ(tcos.telesec->getFbz(remaining), row.counted) << row.name;
        EXPECT_EQ(remaining, row.remaining) << row.name;
        EXPECT_TRUE(trace.hasMessage("FBZ = " + std::to_string(row.remaining) + "\n", "CardTCos2030ModifyAble::getFbz"))
            << row.name;
        // The event follows getFbz's return value, not the status word: even 9000 is logged as
        // failed here, because it carries no retry count.
        EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{row.counted ? LG_CARD_SUCCESS : LG_CARD_FAILED, false}))
            << row.name;
        // Starting from the opposite of the expected value shows that the flag is written in every
        // row, including those where the state stays unknown and the call returns false.
        bool mustInit = !row.mustInit;
        EXPECT_EQ(tcos.telesec->mustPinInitialize(mustInit), row.stateKnown) << row.name;
        EXPECT_EQ(mustInit, row.mustInit) << row.name;
        // Both queries select the directory themselves, hence two equal pairs. The VERIFY has no
        // Lc and no data, so it asks for the state and presents no PIN.
        EXPECT_EQ(tcos.bench.commands(), (Commands{selectSigG, "00 20 00 81", selectSigG, "00 20 00 81"})) << row.name;
    }

    // The card's own answers: PIN 81 untouched, the Datev PIN in its delivery state.
    Tcos2CardBench sigG(tcos2TestImage(), 0x02000010);
    int remaining = 0;
    // No fault is set here, so the count of 3 is the simulated card's own.
    ASSERT_TRUE(sigG.telesec->getFbz(remaining));
    EXPECT_EQ(remaining, 3);
    Tcos2CardBench datev(tcos2TestImage(), 0x02000021);
    bool mustInit = false;
    // The flag starts as false, so the true below must come from the card's answer.
    ASSERT_TRUE(datev.telesec->mustPinInitialize(mustInit));
    EXPECT_TRUE(mustInit);
}

TEST(Tcos2Directories, TheListsAreRunsOfFileIds)
{
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    ASSERT_TRUE(tcos.telesec->selectMaster());
    ByteBuffer ids;
    ASSERT_TRUE(tcos.telesec->listChildDfs(ids));
    // Every two bytes are one file id: these eight bytes stand for the four directories DF 01, 50
    // 00, 51 00 and 41 01.
    EXPECT_EQ(ids, fromHex("DF 01 50 00 51 00 41 01"));
    ASSERT_TRUE(tcos.telesec->listChildEfs(ids));
    EXPECT_EQ(ids, fromHex("2F 02 2F 00"));
    // P1 chooses the list, 01 for directories and 02 for files. Both calls work on the directory
    // selected before them and select nothing themselves.
    EXPECT_EQ(tcos.bench.commands(), (Commands{selectMf, "80 AA 01 00 00", "80 AA 02 00 00"}));

    // An odd answer, or another status word, is no list.
    for (const char* answer : {"DF01509000", "6A82"}) {
        // The first answer holds three data bytes, DF 01 50, which cannot be split into two-byte
        // ids; the second is an error status word. Each fault serves one command, so the rounds do
        // not mix.
        ASSERT_TRUE(tcos.bench.addFault("header=80AA times=1 raw=" + std::string(answer)));
        // The marker AA must survive: a failed call leaves the caller's list as it was.
        ids = fromHex("AA");
        EXPECT_FALSE(tcos.telesec->listChildDfs(ids)) << answer;
        EXPECT_EQ(ids, fromHex("AA")) << answer;
        EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << answer;
    }
}

TEST(Tcos2Uid, TheSerialNumberOfEf2F02FollowsTheFamilyPrefix)
{
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    // The buffer is not empty at the start, so the comparison also shows that the old content is
    // replaced and not appended to.
    ByteBuffer uid = fromHex("FF");
    ASSERT_TRUE(tcos.telesec->readUID(uid));
    EXPECT_EQ(uid, fromHex("02 00 01 02 03 04 05 06 07 08"));
    // The read asks for 0A, ten bytes: the tag 5A, the length byte and the eight bytes of the
    // serial number. The UID is then the prefix 02 00 and those eight bytes.
    EXPECT_EQ(tcos.bench.commands(), (Commands{selectMf, "00 A4 02 00 02 2F 02 00", "00 B0 00 00 0A"}));

    // A file without data object 5A gives no UID.
    tcos.forget();
    // The forced answer is a well-formed data object, 4F 02 01 02, so the refusal comes from its
    // tag and not from broken framing.
    ASSERT_TRUE(tcos.bench.addFault("header=00B0 times=1 raw=4F0201029000"));
    EXPECT_FALSE(tcos.telesec->readUID(uid));
    EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

// Runs sign() on one profile of each kind and compares the whole command sequence: select the
// application, verify the PIN, sign, return to the MF. The signature is then checked against the
// profile's certificate, which a signature made with the wrong key would not pass.
TEST(Tcos2Sign, TheSignTypeChoosesTheCommands)
{
    struct Row {
        const char* name;
        DWORD cardId;
        const char* certificate;
        Commands commands;
    };
    // The text holds the data field and the Le byte. The 33 that the rows put before it is the Lc
    // of the 51-byte DigestInfo.
    const std::string pso = hexText(digestInfo) + " 00";
    const Row rows[] = {
        // signType 0: PSO COMPUTE DIGITAL SIGNATURE alone.
        {"signType 0", 0x02000018, "ds", {selectNetKey, verifyCardPin, "00 2A 9E 9A 33 " + pso, selectMf}},
        // signType 1: the key by MSE SET, the answer's first byte dropped.
        {"signType 1",
         0x02000015,
         "auth",
         {selectNetKey, verifyCardPin, "00 22 C1 B8 06 80 01 10 84 01 82", "00 2A 86 80 33 " + pso, selectMf}},
    };
    for (const Row& row : rows) {
        Tcos2CardBench tcos(tcos2TestImage(), row.cardId);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        ByteBuffer signature;
        ASSERT_TRUE(tcos.telesec->sign(SecretUniString(tcos2CardPin), digestInfo, signature)) << row.name;
        EXPECT_EQ(tcos.bench.commands(), row.commands) << row.name;
        // A 1024-bit key gives 128 bytes. For signType 1 this also shows that the dropped first
        // byte is not part of the result.
        EXPECT_EQ(signature.size(), 128) << row.name;
        EXPECT_TRUE(familySignatureOpens(tcos2Certificate(row.certificate), digestInfo, signature)) << row.name;
        // Two successes are expected in this order: the accepted PIN first, then the signature
        // itself.
        EXPECT_TRUE(familyEventsInOrder(tcos.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}))
            << row.name;
    }
}

// Runs the decipher path on a NetKey and on a Datev profile. The two differ in application, PIN
// reference and PIN, while the key selection and the decipher command are the same.
TEST(Tcos2Decipher, SignType3DeciphersTheCryptogramAsItIs)
{
    const ByteBuffer cryptogram = tcos2Cryptogram("enc");
    for (const DWORD cardId : {0x0200001Eu, 0x02000022u}) {
        Tcos2CardBench tcos(tcos2TestImage(), cardId);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        const bool datev = cardId == 0x02000022;
        const SecretUniString pin(datev ? "654321" : tcos2CardPin);
        if (datev) {
            // The Datev PIN is still in its delivery state and has to be set before it can be
            // verified. forget() then drops the commands and events of this step, so the list
            // below starts with the decipher call.
            ASSERT_TRUE(tcos.telesec->initPin(SecretUniString(), pin));
            tcos.forget();
        }
        ByteBuffer plain;
        ASSERT_TRUE(tcos.telesec->decipher(pin, cryptogram, plain)) << std::hex << cardId;
        // The five bytes are the ASCII text tcos2, so nothing of the padding is left in the
        // result.
        EXPECT_EQ(plain, fromHex("74 63 6F 73 32"));
        const std::string verify = datev ? "00 20 00 01 06 36 35 34 33 32 31" : verifyCardPin;
        // Lc 80 covers exactly the 128 cryptogram bytes: no indicator byte goes in front of them,
        // and a trailing 00 asks for the answer.
        EXPECT_EQ(tcos.bench.commands(),
                  (Commands{datev ? selectDatev : selectNetKey, verify, "00 22 C1 B8 06 80 01 10 84 01 81",
                            "00 2A 80 84 80 " + hexText(cryptogram) + " 00", selectMf}));
    }

    // The Datev key-exchange module deciphers but does not sign.
    Tcos2CardBench datev(tcos2TestImage(), 0x02000022);
    ASSERT_TRUE(datev.init()) << datev.bench.error();
    CardTraceRecorder trace;
    ByteBuffer signature;
    // The refusal comes from the module's signType before anything is sent, which the empty
    // command list confirms.
    EXPECT_FALSE(datev.telesec->modSign(datev.module(), digestInfo, signature));
    EXPECT_TRUE(datev.bench.commands().empty());
    EXPECT_EQ(trace.messages("CardTelesecModifyAble::modSign"),
              (std::vector<std::string>{"modSign ()", "mod->signType unsupported", "failed"}));
    EXPECT_EQ(datev.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

// Covers results that are formally answered but unusable. A signType 0 answer needs data before
// the status word. For signType 1 the first byte is dropped, so 00 90 00 leaves nothing. With the
// MSE refused there is no key to sign with.
TEST(Tcos2ModSign, AnswersWithoutResultFailAndTooMuchDataIsNotSent)
{
    struct Row {
        const char* name;
        DWORD cardId;
        const char* fault;
    };
    const Row rows[] = {
        {"signType 0, the status word alone", 0x02000018, "header=002A9E9A raw=9000"},
        {"signType 1, one byte and the status word", 0x02000015, "header=002A8680 raw=009000"},
        {"signType 1, the MSE refused", 0x02000015, "header=0022 sw=6A88"},
    };
    for (const Row& row : rows) {
        Tcos2CardBench tcos(tcos2TestImage(), row.cardId);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        // modSign neither selects nor verifies, so both steps are done here, as sign() would do
        // them. The fault comes after them, so it meets modSign's own commands.
        ASSERT_TRUE(tcos.telesec->selectSigDirectory());
        ASSERT_TRUE(tcos.telesec->verify(SecretUniString(tcos2CardPin)));
        ASSERT_TRUE(tcos.bench.addFault(row.fault));
        // Unlike the directory lists, a failed modSign empties the caller's buffer, so the marker
        // must be gone.
        ByteBuffer result = fromHex("AA");
        EXPECT_FALSE(tcos.telesec->modSign(tcos.module(), digestInfo, result)) << row.name;
        EXPECT_TRUE(result.isEmpty()) << row.name;
        EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << row.name;
    }
    // Lc is one byte.
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000015);
    ByteBuffer result;
    // 256 is the first length that no longer fits into Lc, whose largest value is FF. The empty
    // input on the next line is the other end of the range.
    EXPECT_FALSE(tcos.telesec->modSign(tcos.module(), ByteBuffer(std::vector<BYTE>(256, 0x11).data(), 256), result));
    EXPECT_FALSE(tcos.telesec->modSign(tcos.module(), ByteBuffer(), result));
    EXPECT_TRUE(tcos.bench.commands().empty());
}

// The selection uses P1 = 04, by name, with Lc 02, so DF 03 goes out as an application name and
// not as a file id.
TEST(Tcos2Sign, APostApplicationIsSelectedByItsTwoByteName)
{
    Tcos2CardBench tcos(tcos2PostImage(), 0x02000031);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    ByteBuffer signature;
    ASSERT_TRUE(tcos.telesec->sign(SecretUniString(tcos2PostPin), digestInfo, signature));
    EXPECT_EQ(tcos.bench.commands(),
              (Commands{"00 A4 04 0C 02 DF 03", "00 20 00 81 06 32 34 36 38 31 30", "00 22 C1 B8 06 80 01 10 84 01 80",
                        "00 2A 86 80 33 " + hexText(digestInfo) + " 00", selectMf}));
    EXPECT_TRUE(familySignatureOpens(tcos2Certificate("auth"), digestInfo, signature));

    // Without PIN the application is selected too, and the MF only when asked for.
    tcos.forget();
    // The last argument decides whether the MF is selected at the end; false leaves the card in
    // the application.
    ASSERT_TRUE(tcos.telesec->sign(digestInfo, signature, false));
    EXPECT_EQ(tcos.bench.commands().front(), "00 A4 04 0C 02 DF 03");
    EXPECT_NE(tcos.bench.commands().back(), selectMf);
}

// Each outcome produces a pair of events on failure, the PIN result and then the failed operation,
// but a single one on success.
TEST(Tcos2Verify, TheStatusWordBecomesThePinFlags)
{
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    ASSERT_TRUE(tcos.telesec->selectSigDirectory());
    CardTraceRecorder trace;
    tcos.forget();
    // The wrong PIN has the right length, so it passes the length check and reaches the card.
    EXPECT_FALSE(tcos.telesec->verify(SecretUniString("87654321")));
    EXPECT_EQ(tcos.events->events(), (SeLogEvents{{LG_CARD_PIN_WRONG, false}, {LG_CARD_FAILED, false}}));
    tcos.forget();
    // The PIN sent next is correct; the forced 6983 alone makes the outcome blocked. This shows
    // that the flags come from the status word. The fault serves one command, so the third attempt
    // reaches the card.
    ASSERT_TRUE(tcos.bench.addFault("header=0020 times=1 sw=6983"));
    EXPECT_FALSE(tcos.telesec->verify(SecretUniString(tcos2SigGPin)));
    EXPECT_EQ(tcos.events->events(), (SeLogEvents{{LG_CARD_PIN_BLOCKED, false}, {LG_CARD_FAILED, false}}));
    tcos.forget();
    EXPECT_TRUE(tcos.telesec->verify(SecretUniString(tcos2SigGPin)));
    EXPECT_EQ(tcos.events->events(), (SeLogEvents{{LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}}));
    // VERIFY selects nothing; a PIN outside the lengths sends nothing.
    EXPECT_EQ(tcos.bench.commands(), (Commands{"00 20 00 81 08 31 32 33 34 35 36 37 38"}));
    tcos.forget();
    // Five digits fall below the minimum length. The trace gives the length but not the digits.
    EXPECT_FALSE(tcos.telesec->verify(SecretUniString("12345")));
    EXPECT_TRUE(tcos.bench.commands().empty());
    EXPECT_TRUE(trace.hasMessage("Pin length (= 5) not valid.", "CardTelesecModifyAble::modVerify"));
    // Both the correct and the wrong PIN have been sent by now, and neither may appear in the
    // trace in a readable form.
    for (const char* value : {tcos2SigGPin, "87654321"})
        EXPECT_FALSE(trace.containsValue(value)) << value;
}

// Old and new PIN share one data field without a separator. Unpadded, Lc is the sum of the two
// lengths: 8 + 6 gives 0E. Padded, each PIN fills a block of eight, so Lc is 10 and a six-digit
// PIN is followed by two 00 bytes.
TEST(Tcos2ChangePin, OldAndNewPinTravelBackToBack)
{
    struct Row {
        const char* name;
        bool needsPadding;
        int maxLength;
        const char* oldPin;
        const char* newPin;
        // The command after the selection; null: none is sent.
        const char* command;
    };
    const Row rows[] = {
        {"plain", false, 8, tcos2SigGPin, "654321", "00 24 00 81 0E 31 32 33 34 35 36 37 38 36 35 34 33 32 31"},
        // Two full blocks carry no filling.
        {"padded, 8 and 8 digits", true, 8, tcos2SigGPin, "87654321",
         "00 24 00 81 10 31 32 33 34 35 36 37 38 38 37 36 35 34 33 32 31"},
        {"padded, 8 and 6 digits", true, 8, tcos2SigGPin, "654321",
         "00 24 00 81 10 31 32 33 34 35 36 37 38 36 35 34 33 32 31 00 00"},
        {"a new PIN too short", false, 8, tcos2SigGPin, "12345", nullptr},
        // A nine-digit PIN does not fit the block of eight.
        {"padded, a PIN longer than the block", true, 12, tcos2SigGPin, "123456789", nullptr},
    };
    for (const Row& row : rows) {
        Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        CardTraceRecorder trace;
        // This is a copy of the module's PIN description, so the changed padding and length act on
        // this call and leave the card's module alone.
        CardModPin pin = tcos.module().pin;
        pin.needsPadding = row.needsPadding;
        pin.maxLength = row.maxLength;
        const bool changed =
            tcos.telesec->modChangePin(pin, SecretUniString(row.oldPin), SecretUniString(row.newPin), false);
        // The lengths are checked after the directory has been selected, so a refused PIN still
        // leaves that one command in the log.
        if (row.command == nullptr) {
            EXPECT_FALSE(changed) << row.name;
            EXPECT_EQ(tcos.bench.commands(), (Commands{selectSigG})) << row.name;
            EXPECT_TRUE(trace.hasMessage("Incorrect Pin length.", "CardTelesecModifyAble::modChangePin")) << row.name;
            continue;
        }
        EXPECT_EQ(tcos.bench.commands(), (Commands{selectSigG, row.command})) << row.name;
        EXPECT_TRUE(changed) << row.name;
        // The first 14 characters are the five bytes up to Lc, for example 00 24 00 81 0E. The
        // trace shows these and masks the data field that follows with asterisks.
        EXPECT_TRUE(trace.containsText(std::string("command: ") + std::string(row.command).substr(0, 14) + " **"))
            << trace.allText();
        EXPECT_FALSE(trace.containsValue(row.oldPin)) << row.name;
    }
}

// Setting the first PIN is a CHANGE REFERENCE DATA in which zero bytes take the place of the old
// PIN.
TEST(Tcos2InitPin, TheNullPinStandsForTheOldPin)
{
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000021);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    // The old PIN given here, 999999, is not sent: the data field below has six 00 bytes instead.
    // With the six new digits that makes Lc 0C.
    ASSERT_TRUE(tcos.telesec->initPin(SecretUniString("999999"), SecretUniString("654321")));
    EXPECT_EQ(tcos.bench.commands(),
              (Commands{selectDatev, "00 24 00 01 0C 00 00 00 00 00 00 36 35 34 33 32 31"}));
    EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}));
    bool mustInit = true;
    ASSERT_TRUE(tcos.telesec->mustPinInitialize(mustInit));
    EXPECT_FALSE(mustInit);
    // The card accepts the new PIN, which proves that it was stored and that the delivery state
    // did not merely end.
    EXPECT_TRUE(tcos.telesec->verify(SecretUniString("654321")));

    // Padded, the null PIN fills its block like a PIN.
    Tcos2CardBench padded(tcos2TestImage(), 0x02000021);
    CardModPin pin = padded.module().pin;
    pin.needsPadding = true;
    // true asks for the null PIN as the old one. The command below has a block of eight 00 bytes,
    // then the six digits and two filling bytes: 16 bytes, Lc 10. Only the command is checked
    // here, not the return value.
    padded.telesec->modChangePin(pin, SecretUniString(), SecretUniString("654321"), true);
    EXPECT_EQ(padded.bench.commands().back(),
              "00 24 00 01 10 00 00 00 00 00 00 00 00 36 35 34 33 32 31 00 00");
}

// The text is looked up by the last two bytes of the answer, so 01 02 61 10 is judged as 61 10. 63
// C5 is found but 63 01 is not: the retry text belongs to the values that carry a counter.
TEST(Tcos2Texts, TheEnglishTableWithoutFallback)
{
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
    struct Row {
        const char* response;
        bool found;
        const char* text;
    };
    const Row rows[] = {
        {"62 82", true, " End Of Record Warning\n"},
        {"01 02 61 10", true, " Response Data Available\n"},
        {"63 C5", true, " Update Retry Warning\n"},
        {"6C 05", true, " Wrong Le Error\n"},
        {"90 00", true, " No Error\n"},
        // No text of the family, and none of the ISO layer either.
        {"63 01", false, ""},
        {"6A 81", false, ""},
        {"90", false, "response.size () < 2"},
    };
    for (const Row& row : rows) {
        // The earlier text must not survive a failed lookup: an unknown status word leaves the
        // text empty, and an answer of one byte gives a message about its size.
        UniString text("earlier text");
        EXPECT_EQ(tcos.telesec->getSwText(fromHex(row.response), text), row.found) << row.response;
        EXPECT_STREQ(text.c_str(), row.text) << row.response;
    }
}

// Record 1 gives the modulus and record 2 the exponent. Reading goes on until a record is missing,
// which is why a READ RECORD for number 3 is in the command list.
TEST(Tcos2PublicKey, KeyRecordsLoseTheirPrefixAndLeadingZeros)
{
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    CardTraceRecorder trace;
    ByteBuffer modulus;
    ByteBuffer exponent;
    ASSERT_TRUE(tcos.telesec->readPublicRsaKey(modulus, exponent));
    const sim::Bytes expected = tcos2Key("ds").modulus();
    // The comparison is with the bare modulus of the test key, so a prefix or a leading zero left
    // in place would fail it.
    EXPECT_EQ(modulus, ByteBuffer(expected.data(), static_cast<int>(expected.size())));
    EXPECT_EQ(exponent, fromHex("01 00 01"));
    EXPECT_EQ(tcos.bench.commands(), (Commands{selectSigG, "00 A4 02 0C 02 45 31", "00 B2 01 04 00", "00 B2 02 04 00",
                                               "00 B2 03 04 00"}));
    EXPECT_TRUE(tcos.telesec->hasPublicRsaKey());
    EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));

    // One record is not a key.
    Tcos2CardBench one(tcos2TestImage(), 0x02000010);
    // The fault matches CLA, INS and P1, so record 1 is still read and the loop ends at record 2
    // with a single record.
    ASSERT_TRUE(one.bench.addFault("header=00B202 sw=6A83"));
    EXPECT_FALSE(one.telesec->readPublicRsaKey(modulus, exponent));
    // Both buffers still held the key read from the first card, so this shows that a failed read
    // clears them.
    EXPECT_TRUE(modulus.isEmpty() && exponent.isEmpty());
    EXPECT_TRUE(trace.hasMessage("readFileBinary () failed", "CardTelesecModifyAble::readPublicRsaKey"));
    EXPECT_EQ(one.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));

    // A module without key file: nothing is sent and nothing reported.
    Tcos2CardBench post(tcos2PostImage(), 0x02000031);
    // The return value alone tells the caller that there is no key; no event marks it as a card
    // failure.
    EXPECT_FALSE(post.telesec->readPublicRsaKey(modulus, exponent));
    EXPECT_TRUE(post.bench.commands().empty());
    EXPECT_TRUE(post.events->events().empty());
}

// Searches the whole card for modules, compares each field with the test image, and then signs
// with one of the modules found, so that the found data are shown to be usable and not just well
// formed.
TEST(Tcos2Modules, EachApplicationOfEfDirDefinesItsModules)
{
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    ObjList<SignMod> mods;
    ASSERT_TRUE(tcos.telesec->findMods(mods));
    struct Expected {
        const char* application;
        BYTE pin;
        int signType;
        BYTE keyId;
        BYTE certificate[2];
    };
    // The order matters, as the loop below compares by index: applications in the order they are
    // visited, and within each the order of its templates.
    const Expected expected[] = {
        {"D2 76 00 00 66 01", 0x81, 0, 0x81, {0xC0, 0x00}},     {"D2 76 00 00 66 01", 0x81, 1, 0x81, {0xC2, 0x00}},
        {"D2 76 00 00 03 01 02", 0x00, 0, 0x80, {0x43, 0x31}}, {"D2 76 00 00 03 01 02", 0x00, 1, 0x82, {0x43, 0x71}},
        {"D2 76 00 00 03 01 02", 0x00, 1, 0x81, {0x43, 0xB1}},
    };
    ASSERT_EQ(mods.count(), 5);
    for (int i = 0; i < mods.count(); ++i) {
        const SignMod& module = mods[i];
        // Found modules all carry this one id, so they are told apart by application, key and
        // certificate, not by card id.
        EXPECT_EQ(static_cast<DWORD>(module.cardId), 0x82000000u) << i;
        EXPECT_EQ(module.secureMode, 1) << i;
        EXPECT_EQ(module.modCreationType, 1) << i;
        EXPECT_EQ(module.signDfName, fromHex(expected[i].application)) << i;
        EXPECT_EQ(module.pin.reference, expected[i].pin) << i;
        EXPECT_EQ(module.signType, expected[i].signType) << i;
        EXPECT_EQ(module.keyId, expected[i].keyId) << i;
        EXPECT_EQ(module.efSignCert[0], expected[i].certificate[0]) << i;
        EXPECT_EQ(module.efSignCert[1], expected[i].certificate[1]) << i;
    }
    // The records of EF.DIR are read before the first application is selected, since a selection
    // would change the current file. Then each application is selected and its 1F 00 read in the
    // length of that file, 2C for one and 41 for the other.
    EXPECT_EQ(tcos.bench.commands(),
              (Commands{selectMf, "00 A4 02 0C 02 2F 00", "00 B2 01 04 00", "00 B2 02 04 00", "00 B2 03 04 00",
                        selectSigG, "00 A4 02 00 02 1F 00 00", "00 B0 00 00 2C", selectNetKey,
                        "00 A4 02 00 02 1F 00 00", "00 B0 00 00 41"}));

    // The created-module class signs with such a module.
    mods[3].cardName = "NetKey AUTH";
    FamilyRegistry registry;
    registerTcos(registry);
    // The registry is given the id 82000000 together with the module; the id alone would not say
    // which key or application to use.
    std::unique_ptr<AllCards> created =
        registry.createCard(&tcos.bench.handler(), tcos.bench.slotId(), CardTypeEntry{0x82000000, -1, 0}, &mods[3]);
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->getCardName().c_str(), "NetKey AUTH");
    EXPECT_EQ(created->getCardId(), 0x82000000u);
    ByteBuffer signature;
    // sign() selects the application, verifies and signs on the same simulated card, so this tests
    // the search result from end to end.
    ASSERT_TRUE(created->sign(SecretUniString(tcos2CardPin), digestInfo, signature));
    EXPECT_TRUE(familySignatureOpens(tcos2Certificate("auth"), digestInfo, signature));
}

// Builds one file 1F 00 per row from the same three parts in different orders. A template counts
// only if a complete PIN object came before it, because the module takes its PIN reference from
// that object.
TEST(Tcos2Modules, KeyTemplatesCountOnlyAfterThePinObject)
{
    using sim::iso::tlv;
    // This template carries the header of the signType 0 signature command, 00 2A 9E 9A; the next
    // one carries an MSE and a decipher header and yields signType 1.
    const sim::Bytes signature = tlv(0xA4, sim::hex("80 04 00 2A 9E 9A 85 02 C0 00 82 01 50"));
    const sim::Bytes decipher = tlv(0xAA, sim::hex("80 04 00 22 C1 B8 80 04 00 2A 80 86 85 02 C2 00 82 01 52"));
    // The last byte, 82, is the PIN reference expected in every module found.
    const sim::Bytes pin = sim::hex("A0 06 90 01 03 83 01 82");
    struct Row {
        const char* name;
        sim::Bytes file;
        std::vector<int> signTypes;
    };
    // In the first row the A4 template comes too early and is dropped, which leaves the AA
    // template and so {1}. In the last row the five-byte PIN object is passed over and the
    // six-byte one accepted, but the template after it has no key number, so the list stays empty.
    const Row rows[] = {
        {"A4 before the PIN", sim::concat({signature, pin, decipher}), {1}},
        {"both after the PIN", sim::concat({pin, signature, decipher}), {0, 1}},
        {"no PIN object", sim::concat({signature, decipher}), {}},
        // A decipher template without its key number, and a PIN object of another size.
        {"incomplete templates",
         sim::concat({sim::hex("A0 05 90 01 03 83 01"), pin, tlv(0xAA, sim::hex("80 04 00 22 C1 B8 80 04 00 2A 80 86 85 02 C2 00"))}),
         {}},
    };
    for (const Row& row : rows) {
        const sim::CardImage image =
            sim::ImageBuilder("tcos2").df("3F00/7000", sim::hex("A0 00 00 00 01")).ef("3F00/7000/1F00", row.file).build();
        Tcos2CardBench tcos(image, 0x02000010);
        ObjList<SignMod> mods;
        // findMod reports success once the file has been read, even if it yields no module; the
        // count below is a separate matter.
        ASSERT_TRUE(tcos.telesec->findMod(fromHex("A0 00 00 00 01"), mods)) << row.name;
        ASSERT_EQ(mods.count(), static_cast<int>(row.signTypes.size())) << row.name;
        for (int i = 0; i < mods.count(); ++i) {
            EXPECT_EQ(mods[i].signType, row.signTypes[i]) << row.name;
            EXPECT_EQ(mods[i].pin.reference, 0x82) << row.name;
        }
    }
    // Without the application or the file nothing is found.
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000010);
    ObjList<SignMod> mods;
    EXPECT_FALSE(tcos.telesec->findMod(fromHex("A0 00 00 00 01"), mods));
    EXPECT_FALSE(tcos.telesec->findMod(fromHex("D2 76 00 00 03 01 02 FF"), mods));
    // The list is shared by both failed calls and must still be empty after them.
    EXPECT_EQ(mods.count(), 0);
}

// Initialisation depends on whether the profile may choose its certificate. With 43 71 empty,
// profile 15 moves on to 43 72 and succeeds, while 1B is bound to 43 71 and fails.
TEST(Tcos2Profiles, TheCertificateOfTheProfileMustBeThere)
{
    // NetKey AUTH: the first filled file of 43 71 / 43 72 becomes the certificate.
    struct Row {
        const char* name;
        Tcos2CardOptions options;
        DWORD cardId;
        bool initialised;
        BYTE certificate[2];
    };
    const Row rows[] = {
        {"NetKey AUTH, 43 71 filled", {}, 0x02000015, true, {0x43, 0x71}},
        {"NetKey AUTH, 43 71 empty", {.netKeyAuthCert1Empty = true}, 0x02000015, true, {0x43, 0x72}},
        {"NetKey AUTH cert 2, 43 71 empty", {.netKeyAuthCert1Empty = true}, 0x0200001B, false, {0x43, 0x71}},
        {"NetKey AUTH cert 3", {.netKeyAuthCert1Empty = true}, 0x0200001C, true, {0x43, 0x72}},
        {"SigG cert 2, 43 31 empty", {.sigGCert2Empty = true}, 0x02000011, false, {0x43, 0x31}},
        {"SigG cert 2", {}, 0x02000011, true, {0x43, 0x31}},
        // No certificate test for the first certificate.
        {"SigG cert 1", {.sigGCert2Empty = true}, 0x02000010, true, {0xC0, 0x00}},
    };
    for (const Row& row : rows) {
        Tcos2CardBench tcos(tcos2TestImage(row.options), row.cardId);
        CardTraceRecorder trace;
        EXPECT_EQ(tcos.telesec->initCard(), row.initialised) << row.name;
        EXPECT_EQ(tcos.telesec->isInitialised(), row.initialised) << row.name;
        // The module is read after initCard because the search changes its certificate id.
        const SignMod module = tcos.module();
        EXPECT_EQ(module.efSignCert[0], row.certificate[0]) << row.name;
        EXPECT_EQ(module.efSignCert[1], row.certificate[1]) << row.name;
    }

    // The search on the command log, with its trace.
    Tcos2CardBench tcos(tcos2TestImage({.netKeyAuthCert1Empty = true}), 0x02000015);
    CardTraceRecorder trace;
    ASSERT_TRUE(tcos.telesec->initCard());
    // Each candidate costs a selection and a read of one byte, which is enough to tell a filled
    // file from an empty one. The search stops at the first filled file, here the second
    // candidate.
    EXPECT_EQ(tcos.bench.commands(), (Commands{selectNetKey, "00 A4 02 00 02 43 71 00", "00 B0 00 00 01",
                                               "00 A4 02 00 02 43 72 00", "00 B0 00 00 01"}));
    // C1 00 is the id the profile starts with. It is neither of the two candidates, so it is
    // replaced even when the first candidate is filled.
    EXPECT_TRUE(trace.hasMessage("changing cert from (C1 00) to (43 72)", "CardTCos2030ModifyAble::findCert"));
    // Once initialised, nothing more is sent.
    tcos.forget();
    EXPECT_TRUE(tcos.telesec->initCard());
    EXPECT_TRUE(tcos.bench.commands().empty());
}

// A SigG profile whose module uses the plain PIN entry (secureMode 0).
class PlainSigG : public CardTelesecSigG {
public:
    PlainSigG(HWSlotHandler* handler, int slotId) : CardTelesecSigG(handler, 0x02000010)
    {
        setHwSlotId(slotId);
        // The mode is set in the constructor, before any command, and on this object's own module,
        // so the profile used by the other tests is unaffected.
        mod.secureMode = 0;
    }
};

// signSm and changePinSm normally serve the secure PIN entry. With secureMode 0 they must send the
// same commands as the plain calls, with the PIN taken from the arguments.
TEST(Tcos2SecureEntries, SecureMode0TakesThePlainCommands)
{
    // The general bench is used here because the test supplies its own card object in place of a
    // profile chosen by id.
    SimCardBench bench(tcos2TestImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    PlainSigG card(&bench.handler(), bench.slotId());
    ByteBuffer signature;
    ASSERT_TRUE(card.signSm(SecretUniString(tcos2SigGPin), digestInfo, signature));
    EXPECT_EQ(bench.commands(), (Commands{selectSigG, verifySigGPin, "00 2A 9E 9A 33 " + hexText(digestInfo) + " 00",
                                          selectMf}));
    bench.clearLog();
    // Both PINs have eight digits, so Lc is 10 with no filling. Unlike the signature, the change
    // does not return to the MF.
    ASSERT_TRUE(card.changePinSm(SecretUniString(tcos2SigGPin), SecretUniString("24681357")));
    EXPECT_EQ(bench.commands(),
              (Commands{selectSigG, "00 24 00 81 10 31 32 33 34 35 36 37 38 32 34 36 38 31 33 35 37"}));
}

// Asks for the command templates a PIN pad needs to insert the digits itself. They are built from
// the profile alone, so the card need not be initialised and receives nothing.
TEST(Tcos2PinPad, TheTemplatesOfTheTcosCards)
{
    Tcos2CardBench tcos(tcos2TestImage(), 0x02000015);
    SecureVerifyPinInfo verify;
    ASSERT_TRUE(tcos.telesec->getSecureVerifyBytes(verify));
    EXPECT_EQ(verify.apdu, fromHex("00 20 00 00"));
    // Positions count from 1: four header bytes and Lc come first, so the PIN starts at byte 6.
    EXPECT_EQ(verify.pinPosition, 6);
    SecureChangePinInfo change;
    ASSERT_TRUE(tcos.telesec->getSecureChangeBytes(change));
    EXPECT_EQ(change.apdu, fromHex("00 24 00 00"));
    EXPECT_EQ(change.oldPinPosition, 6);
    EXPECT_EQ(change.newPinPosition, 0);
    // These cards offer no template for setting the first PIN on a PIN pad, which agrees with
    // isInitPinAbleKl23 being false below.
    EXPECT_FALSE(tcos.telesec->getSecureInitPinBytes(change));
    EXPECT_TRUE(tcos.telesec->isVerifyAbleKl23() && tcos.telesec->isChangePinAbleKl23());
    EXPECT_FALSE(tcos.telesec->cardCapability2() || tcos.telesec->isInitPinAbleKl23());
    EXPECT_TRUE(tcos.bench.commands().empty());
}

} // namespace
