// PIN entry under a session key on the simulated TCOS 2 card (plain VERIFY refused there): the
// session key from the card (mode 1) or under a fresh terminal RSA key (mode 2), the secured
// VERIFY and CHANGE REFERENCE DATA with their PIN blocks, the failures of the session-key
// commands, and the secure-messaging entries. The PIN blocks are deciphered here with Crypto++
// directly, under the key the card's answer carried.
#include "cards/families/tcos/CardTelesecSigG.h"
#include "crypto/TavricKey.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/Tcos2CardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/tcos/Tcos2TestCard.h"

#include <crypto++/des.h>
#include <crypto++/integer.h>
#include <crypto++/modes.h>
#include <crypto++/rsa.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Card options for these tests: with securePinEntry set, the simulated card answers a plain VERIFY
// with 69 82, so a PIN gets through only under a session key.
const Tcos2CardOptions secured{.securePinEntry = true};
// Mode 1 key request. The answer expected is ten bytes: the eight key bytes, then the two status
// bytes.
const std::string getKey = "80 52 08 00 08";
// Sent in both modes once the session key is known and directly before the secured VERIFY or
// CHANGE REFERENCE DATA.
const std::string selectKey = "00 22 31 B8 06 80 01 08 83 01 9F";
// Sent in mode 2 after both records of the terminal's public key are written and before the card
// is asked for a session key under it.
const std::string terminalKeyMse = "00 22 21 B8 06 80 01 10 83 01 86";
// Mode 2 key request. A good answer has 69 bytes: 86 41 01, a 64-byte RSA cryptogram and the two
// status bytes.
const std::string getKeyUnderRsa = "88 52 08 00 07 BA 02 86 00 96 01 08 00";
// Selects the file that takes the terminal key in mode 2. It follows the SigG directory selection
// and must precede the two 00 DC writes.
const std::string selectKeyFile = "00 A4 02 0C 02 45 C1";
// The HessenPKI directory is a path from the MF.
const std::string selectHessen = "00 A4 01 0C 02 41 01";

// The bytes of a command or answer text from the given byte on.
ByteBuffer bytesFrom(const std::string& text, int from)
{
    // The offset counts bytes, not characters, and must not exceed the length of the text. In 08
    // 20 00 81 0B 86 09 02 the header, tag, length and indicator take eight bytes, so offset 8
    // gives the enciphered PIN block.
    const ByteBuffer all = fromHex(text);
    return ByteBuffer(all.data() + from, all.size() - from);
}

// DES ECB under the key of a mode-1 answer (its first 8 bytes).
ByteBuffer desDecipher(const ByteBuffer& key, const ByteBuffer& cryptogram)
{
    // ECB needs no initial vector and treats each 8-byte block alone, so the same helper serves
    // the 8-byte VERIFY block and the 16-byte change block. The key must hold at least eight bytes
    // and the cryptogram a multiple of eight. No padding is removed, which lets the tests compare
    // the 80 00 filling as well.
    CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption des(key.data(), 8);
    ByteBuffer plain = cryptogram;
    des.ProcessData(plain.data(), cryptogram.data(), static_cast<size_t>(cryptogram.size()));
    return plain;
}

// Whether the bytes show in the trace, in any hex spelling.
bool traceShows(const CardTraceRecorder& trace, const ByteBuffer& bytes)
{
    // Three spellings are searched: hexText, toHex and toHex in capitals. The callers expect no
    // hit, so a spelling left out here would let a logged key pass unnoticed.
    std::string upper = toHex(bytes);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return trace.containsText(hexText(bytes)) || trace.containsText(toHex(bytes)) || trace.containsText(upper);
}

// Looks for the plain failure event anywhere in the list. A wrong or blocked PIN logs its own
// event first and then this one.
bool hasFailure(const SeLogEvents& events)
{
    for (const SeLogEvent& event : events)
        if (event == SeLogEvent{LG_CARD_FAILED, false})
            return true;
    return false;
}

// Runs verifySm on a freshly selected directory, takes the session key from the recorded answer to
// the key request, and deciphers the sent PIN block with it. The expected block is thus checked
// independently of the card class's own cipher code.
TEST(Tcos2SessionKey, Mode1VerifySendsThePinBlockUnderTheCardsKey)
{
    struct Row {
        const char* name;
        DWORD cardId;
        const char* pin;
        const char* fault;
        const char* indicator;
        const char* block;  // null: the PIN is not accepted
        SeLogEvents events;
    };
    // The block is the PIN in ASCII, then 80 and zeros up to eight bytes: six digits give 31 to
    // 36, 80, 00 under indicator 01. Eight digits leave no room for the 80, so the block goes
    // unpadded under indicator 02. The two rows without a block differ in their first event: wrong
    // PIN or blocked PIN.
    const Row rows[] = {
        {"6 digits", 0x02000023, tcos2CardPin, nullptr, "01", "31 32 33 34 35 36 80 00",
         {{LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}}},
        {"8 digits fill the block", 0x02000030, tcos2SigGPin, nullptr, "02", "31 32 33 34 35 36 37 38",
         {{LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}}},
        {"wrong PIN", 0x02000023, "654321", nullptr, "01", nullptr,
         {{LG_CARD_PIN_WRONG, false}, {LG_CARD_FAILED, false}}},
        {"blocked", 0x02000023, tcos2CardPin, "header=0820 sw=6983", "01", nullptr,
         {{LG_CARD_PIN_BLOCKED, false}, {LG_CARD_FAILED, false}}},
    };
    for (const Row& row : rows) {
        // Each row gets its own card, so a used-up try or an injected fault can't reach the next
        // row.
        Tcos2CardBench tcos(tcos2TestImage(secured), row.cardId);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        ASSERT_TRUE(tcos.telesec->selectSigDirectory());
        // verifySm does not select the directory itself, so that is done first and then dropped
        // from the record. What remains is exactly the three commands of the PIN entry.
        tcos.forget();
        if (row.fault != nullptr) {
            ASSERT_TRUE(tcos.bench.addFault(row.fault));
        }
        CardTraceRecorder trace;
        EXPECT_EQ(tcos.telesec->verifySm(SecretUniString(row.pin)), row.block != nullptr) << row.name;
        EXPECT_EQ(tcos.events->events(), row.events) << row.name;

        const Commands commands = tcos.bench.commands();
        ASSERT_EQ(commands.size(), 3u) << row.name;
        EXPECT_EQ(commands[0], getKey) << row.name;
        EXPECT_EQ(commands[1], selectKey) << row.name;
        // The last header byte is the PIN reference, 81 for card type 0x02000030 and 00 for the
        // other rows. Length 0B is 11: tag 86, length 09, the indicator and eight cryptogram
        // bytes. The comparison takes two characters more than the header to include the
        // indicator.
        const std::string header = std::string("08 20 00 ") + (row.cardId == 0x02000030 ? "81" : "00") + " 0B 86 09 ";
        EXPECT_EQ(commands[2].substr(0, header.size() + 2), header + row.indicator) << row.name;
        const ByteBuffer key = bytesFrom(tcos.bench.answers()[0], 0);
        ASSERT_EQ(key.size(), 10) << row.name;
        const ByteBuffer sessionKey(key.data(), 8);
        if (row.block != nullptr) {
            EXPECT_EQ(desDecipher(sessionKey, bytesFrom(commands[2], 8)), fromHex(row.block)) << row.name;
        }

        // Neither the PIN nor the session key may reach the trace. The secured command may, but
        // only with its first five bytes (14 characters) readable and the data masked by
        // asterisks.
        EXPECT_FALSE(trace.containsValue(row.pin)) << row.name;
        EXPECT_FALSE(traceShows(trace, sessionKey)) << row.name << "\n" << trace.allText();
        EXPECT_TRUE(trace.containsText("command: " + header.substr(0, 14) + " **")) << trace.allText();
    }

    // The wrong PIN cost a try; plain VERIFY is refused by this card.
    Tcos2CardBench tcos(tcos2TestImage(secured), 0x02000023);
    // One wrong PIN leaves two tries on the new card. The plain VERIFY after it uses the right
    // PIN, so its failure with 69 82 comes from the refusal and not from the PIN.
    ASSERT_TRUE(tcos.telesec->selectSigDirectory());
    EXPECT_FALSE(tcos.telesec->verifySm(SecretUniString("654321")));
    int remaining = 0;
    ASSERT_TRUE(tcos.telesec->getFbz(remaining));
    EXPECT_EQ(remaining, 2);
    EXPECT_FALSE(tcos.telesec->verify(SecretUniString(tcos2CardPin)));
    EXPECT_EQ(tcos.bench.answers().back(), "69 82");
}

// In mode 2 the terminal makes an RSA key pair, writes the public half to the card and receives
// the session key enciphered under it. Both rounds use one card object, so differing moduli show
// that the pair is not reused.
TEST(Tcos2SessionKey, Mode2WritesAFreshTerminalKeyForEachPinOperation)
{
    Tcos2CardBench tcos(tcos2TestImage(secured), 0x02000010);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    CardTraceRecorder trace;
    std::vector<ByteBuffer> moduli;
    for (int round = 0; round < 2; ++round) {
        tcos.forget();
        ASSERT_TRUE(tcos.telesec->verifySm(SecretUniString(tcos2SigGPin))) << trace.allText();
        const Commands commands = tcos.bench.commands();
        // Two selections, two key records, the key setting, the key request, the session key
        // selection and the secured VERIFY make eight commands.
        ASSERT_EQ(commands.size(), 8u);
        EXPECT_EQ(commands[0], selectSigG);
        EXPECT_EQ(commands[1], selectKeyFile);
        // Length 43 is 67: the bytes 01 and 41, then 65 bytes made of a leading zero and the
        // 64-byte modulus. The modulus therefore starts at byte 8.
        ASSERT_EQ(commands[2].substr(0, 23), "00 DC 01 04 43 01 41 00");
        const ByteBuffer modulus = bytesFrom(commands[2], 8);
        ASSERT_EQ(modulus.size(), 64);
        // The top bit must be set, otherwise the modulus would be shorter than 512 bits.
        EXPECT_GE(modulus[0], 0x80);
        // The second record holds the public exponent 65537, widened to four bytes as 00 01 00 01.
        EXPECT_EQ(commands[3], "00 DC 02 04 06 02 04 00 01 00 01");
        EXPECT_EQ(commands[4], terminalKeyMse);
        EXPECT_EQ(commands[5], getKeyUnderRsa);
        EXPECT_EQ(commands[6], selectKey);
        EXPECT_EQ(commands[7].substr(0, 23), "08 20 00 81 0B 86 09 02");
        EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}));
        EXPECT_TRUE(trace.hasMessage("RSA SUCCESS -> deskey", "CardTelesecModifyAble::getSessionKeyWith512Rsa"));
        // Searching for the first 16 bytes also catches a dump that shows just the start of the
        // modulus.
        EXPECT_FALSE(traceShows(trace, ByteBuffer(modulus.data(), 16)));
        moduli.push_back(modulus);
    }
    EXPECT_NE(moduli[0], moduli[1]);
    EXPECT_FALSE(trace.containsValue(tcos2SigGPin));
    // The recorder lives across both rounds, so the five messages appear twice and in order. The
    // texts are matched exactly, including their spelling.
    EXPECT_EQ(trace.messages("CardTelesecModifyAble::getSessionKeyWith512Rsa"),
              (std::vector<std::string>{"5. WRITE KEY", "ManageSecurityEnviroment lokalen Schlussel 6 setzen",
                                        "6. GetSessionKey", "7. Decrypt Sessionkey", "RSA SUCCESS -> deskey",
                                        "5. WRITE KEY", "ManageSecurityEnviroment lokalen Schlussel 6 setzen",
                                        "6. GetSessionKey", "7. Decrypt Sessionkey", "RSA SUCCESS -> deskey"}));
}

// Covers changePinSm and initPinSm, which choose the directory themselves, send both PINs in one
// secured block and finish on the MF. Each row then proves the change by verifying with the new
// PIN.
TEST(Tcos2SessionKey, ChangeSendsOldAndNewPinInOneBlock)
{
    struct Row {
        const char* name;
        DWORD cardId;
        const char* oldPin;
        const char* newPin;
        bool initialise;
        Commands selection;
        const char* command;  // the secured command up to its indicator
        const char* block;    // mode 1: the deciphered block; null for mode 2
    };
    // The old PIN comes first, then the new one, then 80 and zeros up to 16 bytes. Six and six
    // digits leave four bytes, filled with 80 00 00 00, while eight and eight fill the block and
    // switch the indicator to 02. When initialising, six zero bytes stand for the old PIN. The
    // HessenPKI row lists the MF twice because selecting that directory starts from the MF again.
    const Row rows[] = {
        {"mode 2, 8 and 8 digits fill the block", 0x02000010, tcos2SigGPin, "87654321", false, {selectMf, selectSigG},
         "08 24 00 81 13 86 11 02", nullptr},
        {"mode 1, 6 and 6 digits", 0x02000023, tcos2CardPin, "654321", false, {selectMf, selectMf, selectHessen},
         "08 24 00 00 13 86 11 01", "31 32 33 34 35 36 36 35 34 33 32 31 80 00 00 00"},
        {"initialising: the null PIN, then the new PIN", 0x02000021, "", "654321", true, {selectMf, selectDatev},
         "08 24 00 01 13 86 11 01", "00 00 00 00 00 00 36 35 34 33 32 31 80 00 00 00"},
    };
    for (const Row& row : rows) {
        Tcos2CardBench tcos(tcos2TestImage(secured), row.cardId);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        CardTraceRecorder trace;
        const SecretUniString oldPin(row.oldPin);
        const SecretUniString newPin(row.newPin);
        ASSERT_TRUE(row.initialise ? tcos.telesec->initPinSm(oldPin, newPin) : tcos.telesec->changePinSm(oldPin, newPin))
            << row.name << "\n" << trace.allText();
        EXPECT_TRUE(familyEventsInOrder(tcos.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED})) << row.name;
        const Commands commands = tcos.bench.commands();
        const std::size_t selected = row.selection.size();
        // After the selections come at least the key request, the session key selection, the
        // secured command and the closing MF selection. Mode 2 sends more in between, so the last
        // three are counted from the end.
        ASSERT_GE(commands.size(), selected + 4) << row.name;
        EXPECT_EQ(Commands(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(selected)), row.selection)
            << row.name;
        EXPECT_EQ(commands.back(), selectMf) << row.name;
        // From here to the end of the loop body this name hides the card options of the same name.
        const std::string& secured = commands[commands.size() - 2];
        EXPECT_EQ(secured.substr(0, 23), row.command) << row.name;
        // Five header bytes plus 19 data bytes: tag, length, indicator and the 16-byte block.
        EXPECT_EQ(fromHex(secured).size(), 24) << row.name;
        EXPECT_EQ(commands[commands.size() - 3], selectKey) << row.name;
        if (row.block != nullptr) {
            // In mode 1 the key request directly follows the selections, so its answer has the
            // same index. Mode 2 rows have no expected block, because their session key travels
            // under RSA and can't be read from the answer.
            EXPECT_EQ(commands[selected], getKey) << row.name;
            const ByteBuffer key = bytesFrom(tcos.bench.answers()[selected], 0);
            EXPECT_EQ(desDecipher(ByteBuffer(key.data(), 8), bytesFrom(secured, 8)), fromHex(row.block)) << row.name;
        }
        if (row.initialise) {
            EXPECT_TRUE(trace.hasMessage("using Null Pin", "CardTelesecModifyAble::modChangePinSm")) << row.name;
        }
        // An empty PIN is skipped, since searching for no characters would prove nothing.
        for (const char* value : {row.oldPin, row.newPin}) {
            if (*value != '\0') {
                EXPECT_FALSE(trace.containsValue(value)) << row.name;
            }
        }

        // The new PIN is the card's now, and the delivery state is left.
        ASSERT_TRUE(tcos.telesec->selectSigDirectory());
        // The change ended on the MF, so the directory had to be selected again before this
        // verify.
        EXPECT_TRUE(tcos.telesec->verifySm(newPin)) << row.name;
        // Starts as true so that a call which leaves the value untouched fails the check below.
        bool mustInit = true;
        ASSERT_TRUE(tcos.telesec->mustPinInitialize(mustInit));
        EXPECT_FALSE(mustInit) << row.name;
    }
}

// A length error must stop the change before 08 24 is sent, yet still return to the MF. It is told
// by a trace message and a false result, without a failure event.
TEST(Tcos2SessionKey, LengthsAreCheckedBeforeThePinBlockIsBuilt)
{
    struct Row {
        const char* name;
        DWORD cardId;
        const char* oldPin;
        const char* newPin;
        bool initialise;
        const char* message;
        int maxLength;  // of the module's PIN
    };
    // The reported old length includes the null PIN: six zero bytes and six digits give 12, above
    // the limit of 8. In the last row both PINs pass the raised limit of 12, but 9 and 8 make 17,
    // one more than the block holds, and the message then names the new PIN.
    const Row rows[] = {
        // A non-empty old PIN stands before the null PIN and counts towards the old length.
        {"initialising after a 6-digit old PIN", 0x02000021, "123456", "654321", true, "Pin length (= 12) not valid.", 8},
        {"new PIN too short", 0x02000023, tcos2CardPin, "12345", false, "New Pin length (= 5) not valid.", 8},
        {"old PIN too long", 0x02000023, "123456789", "654321", false, "Pin length (= 9) not valid.", 8},
        // Lengths a module may allow, but together more than the block of sixteen.
        {"both PINs beyond the block", 0x02000023, "123456789", "87654321", false, "New Pin length (= 8) not valid.", 12},
    };
    for (const Row& row : rows) {
        Tcos2CardBench tcos(tcos2TestImage(secured), row.cardId);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        CardTraceRecorder trace;
        // The limit is raised in a local copy of the module, which the mod variant of the call
        // takes as an argument.
        SignMod module = tcos.module();
        module.pin.maxLength = row.maxLength;
        EXPECT_FALSE(tcos.telesec->modChangePinSm(&module, SecretUniString(row.oldPin),
                                                   SecretUniString(row.newPin), row.initialise))
            << row.name;
        EXPECT_TRUE(trace.hasMessage(row.message, "CardTelesecModifyAble::modChangePinSm")) << row.name << trace.allText();
        const Commands commands = tcos.bench.commands();
        for (const std::string& command : commands)
            EXPECT_NE(command.substr(0, 5), "08 24") << row.name;
        EXPECT_EQ(commands.back(), selectMf) << row.name;
        EXPECT_FALSE(hasFailure(tcos.events->events())) << row.name;
    }

    // The VERIFY block holds eight characters, whatever the module's lengths allow.
    Tcos2CardBench tcos(tcos2TestImage(secured), 0x02000023);
    SignMod module = tcos.module();
    module.pin.maxLength = 12;
    CardTraceRecorder trace;
    EXPECT_FALSE(tcos.telesec->modVerifySm(&module, SecretUniString("123456789")));
    EXPECT_TRUE(trace.hasMessage("Pin length (= 9) not valid.", "CardTelesecModifyAble::modVerifySm"));
    // The session key is fetched and selected before the length is checked, so these two commands
    // are sent even for a PIN that is too long. Unlike the change, this path also logs a failure
    // event.
    EXPECT_EQ(tcos.bench.commands(), (Commands{getKey, selectKey}));
    EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

// The session-key operation of the module's mode, with fresh terminal keys in mode 2.
bool sessionKeyOf(CardTelesecModifyAble& card, int mode, TavricKey& sessionKey)
{
    // Any mode but 1 takes the RSA path. There the public key has to be requested before the
    // private one, and a failure in either ends the chain before a command goes to the card.
    if (mode == 1)
        return card.getSessionKey(sessionKey);
    TavricKey publicKey;
    TavricKey privateKey;
    return card.get512BitRsaPublicKey(publicKey) && card.get512BitRsaPrivateKey(privateKey) &&
           card.getSessionKeyWith512Rsa(publicKey, privateKey, sessionKey);
}

// Each fault is tried twice: on the session-key operation alone, to see whether it logs the
// failure itself, and then through verifySm, which must log it and send no PIN block.
TEST(Tcos2SessionKey, ASessionKeyFailureSendsNoPinBlock)
{
    // 130 hex digits make 65 bytes.
    const std::string bytes65(130, 'A');
    struct Row {
        const char* name;
        DWORD cardId;
        std::string fault;
        // Reported (0x800000) by the session-key operation itself; the secured VERIFY reports
        // every failure.
        bool reported;
    };
    // An answer of the wrong length fails even with status 90 00, but the operation itself logs
    // nothing: 7 + 2 = 9 bytes instead of 10, or 65 + 2 = 67 instead of 69. With the expected
    // length and status 6A 88, the operation does log the failure, as it does when a key record or
    // the key setting is refused.
    const Row rows[] = {
        {"mode 1, 9 bytes", 0x02000023, "header=8052 raw=01020304050607" "9000", false},
        {"mode 1, 10 bytes ending 6A 88", 0x02000023, "header=8052 raw=0102030405060708" "6A88", true},
        {"mode 2, 67 bytes", 0x02000010, "header=8852 raw=" + bytes65 + "9000", false},
        {"mode 2, 69 bytes ending 6A 88", 0x02000010, "header=8852 raw=" + bytes65 + "0000" "6A88", true},
        {"mode 2, the key record refused", 0x02000010, "header=00DC sw=6982", true},
        {"mode 2, the terminal key's MSE refused", 0x02000010, "header=002221 sw=6A88", true},
    };
    for (const Row& row : rows) {
        Tcos2CardBench tcos(tcos2TestImage(secured), row.cardId);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        const int mode = tcos.module().secureMode;
        ASSERT_TRUE(tcos.bench.addFault(row.fault)) << row.name;
        TavricKey sessionKey;
        EXPECT_FALSE(sessionKeyOf(*tcos.telesec, mode, sessionKey)) << row.name;
        EXPECT_EQ(hasFailure(tcos.events->events()), row.reported) << row.name;

        ASSERT_TRUE(tcos.telesec->selectSigDirectory());
        tcos.forget();
        // The fault is set again for the second pass, after the directory selection that verifySm
        // relies on.
        ASSERT_TRUE(tcos.bench.addFault(row.fault)) << row.name;
        CardTraceRecorder trace;
        // The PIN is the right one for the module's reference, so the failure can only come from
        // the session key.
        EXPECT_FALSE(tcos.telesec->verifySm(SecretUniString(tcos.module().pin.reference == 0x81 ? tcos2SigGPin : tcos2CardPin)));
        for (const std::string& command : tcos.bench.commands())
            EXPECT_NE(command.substr(0, 5), "08 20") << row.name;
        EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << row.name;
        EXPECT_TRUE(trace.hasMessage(mode == 1 ? "getSessionKey () failed" : "getSessionKeyWith512Rsa () failed",
                                     "CardTelesecModifyAble::modVerifySm"))
            << row.name << "\n" << trace.allText();
    }

    // Another mode sends nothing.
    Tcos2CardBench tcos(tcos2TestImage(secured), 0x02000023);
    SignMod module = tcos.module();
    module.secureMode = 3;
    CardTraceRecorder trace;
    EXPECT_FALSE(tcos.telesec->modVerifySm(&module, SecretUniString(tcos2CardPin)));
    EXPECT_TRUE(trace.hasMessage("mod->secureMode (3) invalid", "CardTelesecModifyAble::modVerifySm"));
    // The mode is checked before any traffic. This bench gets neither init nor a directory
    // selection, so the record must be completely empty.
    EXPECT_TRUE(tcos.bench.commands().empty());
}

// Plays the card's part with a known session key: it enciphers a hand-made block under the
// terminal's public key and injects it as the answer to the key request. The two runs differ in
// one byte, the separator before the key.
TEST(Tcos2SessionKey, TheDecipheredBlockMustCarryTheKeyAfterAZeroByte)
{
    const ByteBuffer chosenKey = fromHex("11 12 13 14 15 16 17 18");
    for (const BYTE separator : {BYTE{0x00}, BYTE{0x01}}) {
        Tcos2CardBench tcos(tcos2TestImage(secured), 0x02000010);
        ASSERT_TRUE(tcos.init()) << tcos.bench.error();
        TavricKey publicKey;
        TavricKey privateKey;
        ASSERT_TRUE(tcos.telesec->get512BitRsaPublicKey(publicKey));
        ASSERT_TRUE(tcos.telesec->get512BitRsaPrivateKey(privateKey));
        // The second call has no pair left to hand out.
        TavricKey again;
        EXPECT_FALSE(tcos.telesec->get512BitRsaPrivateKey(again));
        ByteBuffer modulus;
        ByteBuffer exponent;
        ASSERT_TRUE(publicKey.getKeyBytes(modulus, exponent));
        ASSERT_EQ(modulus.size(), 64);
        EXPECT_EQ(exponent, fromHex("01 00 01"));

        // 00 02, padding, the separator in byte 55, the key; enciphered here under the public key.
        ByteBuffer block = fromHex("00 02");
        // Two leading bytes, 53 of padding, the separator and the eight key bytes make 64, so the
        // separator is byte 55 and the key starts at byte 56. The padding 5A is not zero, so no
        // zero byte comes before the separator.
        block.ByteBuffer::insert(block.size(), 53, 0x5A);
        block.append(separator);
        block.ByteBuffer::insert(block.size(), chosenKey);
        // The bare RSA function adds no padding of its own, so the card class deciphers exactly
        // this block. The leading zero byte keeps the number below the modulus, as RSA requires.
        CryptoPP::RSAFunction rsa;
        rsa.Initialize(CryptoPP::Integer(modulus.data(), static_cast<size_t>(modulus.size())),
                       CryptoPP::Integer(exponent.data(), static_cast<size_t>(exponent.size())));
        // Encoding into a fixed 64 bytes keeps leading zeros, without which the answer could come
        // out too short.
        ByteVec cryptogram(64);
        rsa.ApplyFunction(CryptoPP::Integer(block.data(), static_cast<size_t>(block.size())))
            .Encode(cryptogram.data(), static_cast<size_t>(cryptogram.size()));
        // Length 41 is 65: the byte 01 and the 64 cryptogram bytes. With the tag, the length and
        // the status this gives the 69 bytes of a good answer.
        ASSERT_TRUE(tcos.bench.addFault("header=8852 raw=864101" + toHex(cryptogram) + "9000"));

        CardTraceRecorder trace;
        TavricKey sessionKey;
        const bool obtained = tcos.telesec->getSessionKeyWith512Rsa(publicKey, privateKey, sessionKey);
        std::vector<std::string> messages{"5. WRITE KEY", "ManageSecurityEnviroment lokalen Schlussel 6 setzen",
                                          "6. GetSessionKey", "7. Decrypt Sessionkey"};
        if (separator == 0x00) {
            ASSERT_TRUE(obtained);
            messages.push_back("RSA SUCCESS -> deskey");
            ByteBuffer key;
            ByteBuffer unused;
            ASSERT_TRUE(sessionKey.getKeyBytes(key, unused));
            EXPECT_EQ(key, chosenKey);
            EXPECT_EQ(sessionKey.getAlgorithm(), TAVRIC_DES_ECB);
        } else {
            // A wrong separator is noticed only after deciphering, so the four step messages still
            // appear and just the success message is absent. No failure event is logged in this
            // case either.
            EXPECT_FALSE(obtained);
        }
        EXPECT_EQ(trace.messages("CardTelesecModifyAble::getSessionKeyWith512Rsa"), messages);
        EXPECT_FALSE(traceShows(trace, chosenKey));
        EXPECT_FALSE(hasFailure(tcos.events->events()));
        // The third command carries the random modulus and is compared with itself, which leaves
        // its place and the total count checked. The list ends at the key request: selecting the
        // session key is left to the caller.
        EXPECT_EQ(tcos.bench.commands(), (Commands{selectSigG, selectKeyFile, tcos.bench.commands()[2],
                                                   "00 DC 02 04 06 02 04 00 01 00 01", terminalKeyMse, getKeyUnderRsa}));
    }
}

// decipherSm does the whole sequence itself: it selects the directory, enters the PIN under a
// session key, sets the key, deciphers and goes back to the MF.
TEST(Tcos2SessionKey, TheSecureEntriesTakeTheSessionKeyPath)
{
    // Decipher with a mode-1 HessenPKI key.
    const ByteBuffer cryptogram = tcos2Cryptogram("enc");
    Tcos2CardBench tcos(tcos2TestImage(secured), 0x02000024);
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    ByteBuffer plain;
    ASSERT_TRUE(tcos.telesec->decipherSm(SecretUniString(tcos2CardPin), cryptogram, plain));
    EXPECT_EQ(plain, fromHex("74 63 6F 73 32"));
    Commands commands = tcos.bench.commands();
    ASSERT_EQ(commands.size(), 8u);
    // The secured VERIFY is cut to its first eight bytes, because the enciphered block after them
    // depends on the session key.
    commands[4] = commands[4].substr(0, 23);
    EXPECT_EQ(commands, (Commands{selectMf, selectHessen, getKey, selectKey, "08 20 00 00 0B 86 09 01",
                                  "00 22 C1 B8 06 80 01 10 84 01 84", "00 2A 80 84 80 " + hexText(cryptogram) + " 00",
                                  selectMf}));

    // A wrong PIN deciphers nothing.
    tcos.forget();
    EXPECT_FALSE(tcos.telesec->decipherSm(SecretUniString("654321"), cryptogram, plain));
    EXPECT_EQ(tcos.bench.commands().back(), selectMf);
    // Two selections, the key request, the session key selection, the refused VERIFY and the
    // closing MF selection make six, so neither the key setting nor the decipher command was sent.
    EXPECT_EQ(tcos.bench.commands().size(), 6u);
}

} // namespace
