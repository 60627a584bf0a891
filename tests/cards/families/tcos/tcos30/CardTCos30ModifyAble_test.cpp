// The TCOS 3.0 family on the simulated TCOS 3.0 card: the secured signature with its trusted
// channel, PIN errors inside the channel, the plain path of secureMode 0 and the mixed one of
// secureMode 1, a missing terminal key store, the modSign commands of each signType, PIN
// initialisation from the null PIN, the German texts and the PIN-pad path. Every test asserts
// the commands the card received (as they arrived, and as its dispatcher saw them).
#include "cards/families/tcos/CardTCos30.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/tcos/Tcos30TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

const std::string selectSigG = "00 A4 04 0C 06 D2 76 00 00 66 01";
const std::string selectNetKey = "00 A4 04 0C 07 D2 76 00 00 03 01 02";
const std::string selectHessen = "00 A4 04 0C 07 D2 76 00 01 05 00 01";
const std::string selectMf = "00 A4 00 0C 02 3F 00";
// The PIN travels as ASCII digits: 08 is the length, 31 to 38 are 12345678. The reference 81 names
// the PIN.
const std::string verifySigGPin = "00 20 00 81 08 31 32 33 34 35 36 37 38";

// The first `bytes` bytes of each hex text.
Commands heads(const Commands& commands, std::size_t bytes)
{
    Commands out;
    // A byte takes two digits and a space, the last one no space, so 4 bytes are 4 * 3 - 1 = 11
    // characters. A shorter command stays whole. With 0 bytes the subtraction would wrap around
    // and keep the whole text, so callers pass at least 1.
    for (const std::string& text : commands)
        out.push_back(text.substr(0, bytes * 3 - 1));
    return out;
}

// The commands as the card's dispatcher saw them (protected ones in their plain form), and
// whether each arrived protected.
struct SeenCommands {
    Commands plain;
    std::vector<bool> secured;
};

SeenCommands seen(FamilyCardBench& tcos)
{
    SeenCommands out;
    const std::vector<sim::LogEntry> log = tcos.bench.simCard().log();
    out.plain = sim::plainCommandTexts(log);
    // The log fills plainCommand only for a command that arrived protected, so an empty one marks
    // a command sent in plain. The flags keep the order of the log, which lets the tests slice
    // them at the same positions as the commands.
    for (const sim::LogEntry& entry : log)
        out.secured.push_back(!entry.plainCommand.empty());
    return out;
}

// Stage 2 (the certificates) and stage 3 (device authentication) of the trusted channel, by
// their headers, with the signature directory of a module.
const Commands stage2 = {"00 A4 00 0C", "00 22 81 B6", "00 2A 00 AE", "00 22 81 B6",
                         "00 22 81 B6", "10 2A 00 AE", "00 2A 00 AE"};
// Six commands after the seven of stage 2 make the 13 that the tests below skip to reach the
// module's own commands. A change to either list moves that offset in every one of them.
const Commands stage3 = {"00 A4 04 0C", "00 A4 04 0C", "00 22 C1 A4", "00 88 00 00", "00 84 00 00", "00 82 00 00"};

bool hasEvent(const FamilyCardBench& tcos, DWORD flags)
{
    // All bits of flags have to be set in one and the same event, but the event may carry more:
    // LG_CARD_SUCCESS also matches an event that has LG_CARD_PIN_ACCEPTED beside it. Events that
    // only clear the display state are passed over.
    for (const SeLogEvent& event : tcos.events->events())
        if (!event.clear && (event.flags & flags) == flags)
            return true;
    return false;
}

TEST(Tcos30SecuredSignature, ChannelThenPinAndSignatureInSecureMessagingThenPlainMf)
{
    // The setting gives the terminal keys, without which no channel comes about. It is declared
    // before the bench, so it is there first and goes last.
    Tcos30KeyStoreSetting store;
    FamilyCardBench tcos(tcos30TestImage(), {0x09000011, -1, 0});
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    auto* card = tcos.cardAs<CardTCos30ModifyAble>();
    ASSERT_NE(card, nullptr);
    CardTraceRecorder trace;

    const ByteBuffer digestInfo = familySha256DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(card->signSm(SecretUniString(tcos30SigGPin), digestInfo, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(tcos30Certificate("sigg"), digestInfo, signature));

    // 33 is 51 bytes, the length of the SHA-256 DigestInfo (19 bytes of prefix and 32 of hash);
    // the closing 00 asks for the signature in the answer.
    const std::string pso = "00 2A 9E 9A 33 " + hexText(digestInfo) + " 00";
    const Commands secured = {selectSigG, verifySigGPin, "00 22 41 B6 06 84 01 84 80 01 02", pso};
    SeenCommands first = seen(tcos);
    // 7 + 6 + 4 commands and the closing SELECT of the MF make 18. The check has to be fatal,
    // because the slices at 13 below need that many entries.
    ASSERT_EQ(first.plain.size(), stage2.size() + stage3.size() + secured.size() + 1) << trace.allText();
    EXPECT_EQ(heads(Commands(first.plain.begin(), first.plain.begin() + 13), 4), stage2 + stage3);
    EXPECT_EQ(Commands(first.plain.begin() + 13, first.plain.end()), secured + Commands{selectMf});
    // The 13 commands that build the channel go in plain, the module's four are secured, and the
    // closing SELECT is plain again.
    std::vector<bool> securedOnes(13, false);
    securedOnes.insert(securedOnes.end(), {true, true, true, true, false});
    EXPECT_EQ(first.secured, securedOnes);
    // A second look at the same fact from the raw side: the class byte 0C marks secure messaging
    // on the wire, whatever the dispatcher made of the command.
    const Commands wire = heads(tcos.bench.commands(), 1);
    for (std::size_t i = 0; i < wire.size(); ++i)
        EXPECT_EQ(wire[i] == "0C", bool(first.secured[i])) << i;
    EXPECT_TRUE(familyEventsInOrder(tcos.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}));
    EXPECT_FALSE(card->isChannelActive()) << "the plain SELECT of the MF ends the channel";
    EXPECT_FALSE(trace.containsValue(tcos30SigGPin)) << trace.allText();

    // The second signature: a new key agreement, the certificates are not presented again.
    tcos.forget();
    ASSERT_TRUE(card->signSm(SecretUniString(tcos30SigGPin), digestInfo, signature));
    // Both sides are cut to four bytes because stage3 holds headers only; its full commands are
    // not fixed here. The absence of stage2 shows that the card object remembers the presented
    // certificates.
    EXPECT_EQ(heads(seen(tcos).plain, 4), heads(stage3 + secured + Commands{selectMf}, 4));
}

TEST(Tcos30SecuredSignature, AWrongPinInsideTheChannelClosesIt)
{
    Tcos30KeyStoreSetting store;
    FamilyCardBench tcos(tcos30TestImage(), {0x09000018, -1, 0});
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    auto* card = tcos.cardAs<CardTCos30ModifyAble>();

    // Six digits are an acceptable length, so the PIN does reach the card and it is the card that
    // refuses it.
    EXPECT_FALSE(card->verifySm(SecretUniString("999999")));
    EXPECT_TRUE(hasEvent(tcos, LG_CARD_PIN_WRONG));
    EXPECT_FALSE(card->isChannelActive());
    const SeenCommands wrong = seen(tcos);
    // The VERIFY is the last command of all: after the refusal nothing more is sent, not even a
    // SELECT of the MF, and the channel is closed all the same.
    EXPECT_EQ(wrong.plain.back(), "00 20 00 00 06 39 39 39 39 39 39");
    EXPECT_TRUE(wrong.secured.back());

    // The next verification builds a new channel (stage 3 only) and keeps it for a signature.
    tcos.forget();
    ASSERT_TRUE(card->verifySm(SecretUniString(tcos30CardPin)));
    // Unlike signSm, verifySm sends no plain SELECT of the MF at its end, which is why the channel
    // is still there.
    EXPECT_TRUE(card->isChannelActive());
    EXPECT_EQ(heads(seen(tcos).plain, 4), heads(stage3 + Commands{selectNetKey, "00 20 00 00"}, 4));
}

TEST(Tcos30SecuredDecipher, TheCryptogramGoesSecuredAndOnlyModulesThatDecipherTakeIt)
{
    Tcos30KeyStoreSetting store;
    FamilyCardBench enc(tcos30TestImage(), {0x0900001E, -1, 0});
    ASSERT_TRUE(enc.init()) << enc.bench.error();
    const ByteBuffer cryptogram = tcos30Cryptogram("enc");
    ByteBuffer plain;
    ASSERT_TRUE(enc.card->decipherSm(SecretUniString(tcos30CardPin), cryptogram, plain));
    EXPECT_EQ(plain, ByteBuffer(familyAscii("tcos30").data(), 6));
    const SeenCommands commands = seen(enc);
    ASSERT_EQ(commands.plain.size(), 13u + 6u);
    // Eleven bytes are 32 characters, hence the cut of the twelve-byte selectNetKey. In the PSO,
    // 81 is 129 bytes: the indicator byte 00 and 128 bytes of cryptogram, of which the first five
    // fit into the compared head.
    EXPECT_EQ(heads(Commands(commands.plain.begin() + 13, commands.plain.end()), 11),
              (Commands{selectNetKey.substr(0, 32), "00 20 00 00 06 31 32 33 34 35 36",
                        "00 22 41 B8 06 84 01 81 80 01 0A", "00 2A 80 86 81 00 " + hexText(ByteBuffer(cryptogram.data(), 5)),
                        selectMf, selectMf}));
    // The two closing SELECTs of the MF arrive in plain; everything that touches the PIN, the key
    // or the cryptogram is secured.
    EXPECT_EQ(std::vector<bool>(commands.secured.begin() + 13, commands.secured.end()),
              (std::vector<bool>{true, true, true, true, false, false}));

    FamilyCardBench sigG(tcos30TestImage(), {0x09000011, -1, 0});
    ASSERT_TRUE(sigG.init()) << sigG.bench.error();
    CardTraceRecorder trace;
    // A signature module refuses before it builds a channel or sends the PIN, so the command list
    // below stays empty although a key store is present.
    EXPECT_FALSE(sigG.card->decipherSm(SecretUniString(tcos30SigGPin), tcos30Cryptogram("enc"), plain));
    EXPECT_TRUE(trace.hasMessage("could not decipher", "CardTCos30ModifyAble::decipherSm"));
    EXPECT_TRUE(sigG.bench.commands().empty());
}

TEST(Tcos30SecureMode, ModeZeroIsPlainAndModeOneSecuresOnlyThePin)
{
    Tcos30KeyStoreSetting store;
    // HessenPKI: mode 0, no channel command.
    FamilyCardBench hessen(tcos30TestImage(), {0x09000023, -1, 0});
    ASSERT_TRUE(hessen.init()) << hessen.bench.error();
    EXPECT_EQ(hessen.module().secureMode, 0);
    // In mode 0 even verifySm goes in plain: two commands and none of the 13 of the channel,
    // though the key store would allow one.
    ASSERT_TRUE(hessen.card->verifySm(SecretUniString(tcos30HessenPin)));
    EXPECT_EQ(hessen.bench.commands(), (Commands{selectHessen, "00 20 00 00 06 36 35 34 33 32 31"}));

    // A NetKey signature module set to mode 1: secured VERIFY, then MSE and PSO in plain; the
    // first plain command ends the channel.
    struct ModeOneCard : CardTCos30 {
        // The subclass is there to reach mod and change the mode before initCard runs; the rest of
        // the module stays as card id 0x09000018 sets it.
        ModeOneCard(HWSlotHandler* handler, int slotId) : CardTCos30(handler, 0x09000018)
        {
            mod.secureMode = 1;
            setHwSlotId(slotId);
        }
    };
    FamilyCardBench netKey(tcos30TestImage(), {0x09000018, -1, 0});
    // This card object shares the handler and slot of the bench, so its commands land in the
    // bench's log. The bench's own card object is not initialised here, and card is destroyed
    // before the bench it depends on.
    ModeOneCard card(&netKey.bench.handler(), netKey.bench.slotId());
    ASSERT_TRUE(card.initCard());
    netKey.forget();
    const ByteBuffer digestInfo = familySha256DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(card.signSm(SecretUniString(tcos30CardPin), digestInfo, signature));
    EXPECT_TRUE(familySignatureOpens(tcos30Certificate("ds"), digestInfo, signature));
    const SeenCommands modeOne = seen(netKey);
    ASSERT_EQ(modeOne.plain.size(), 13u + 5u);
    // After the channel come SELECT and VERIFY, secured, then MSE, PSO and the SELECT of the MF in
    // plain.
    EXPECT_EQ(heads(Commands(modeOne.plain.begin() + 13, modeOne.plain.end()), 4),
              (Commands{selectNetKey.substr(0, 11), "00 20 00 00", "00 22 41 B6", "00 2A 9E 9A", "00 A4 00 0C"}));
    EXPECT_EQ(std::vector<bool>(modeOne.secured.begin() + 13, modeOne.secured.end()),
              (std::vector<bool>{true, true, false, false, false}));
    EXPECT_FALSE(card.isChannelActive());
}

TEST(Tcos30SecureMode, WithoutAKeyStoreNoPinIsSent)
{
    ScratchDir dir;
    // Both ways to a key store are closed: the configuration directory is an empty scratch one,
    // and the environment variable is taken away.
    EnvOverride configHome("XDG_CONFIG_HOME", dir.path());
    EnvOverride noStore("PALVORIN_TCOS30_KEY_STORE", std::nullopt);
    FamilyCardBench tcos(tcos30TestImage(), {0x09000011, -1, 0});
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    ByteBuffer signature;
    EXPECT_FALSE(tcos.card->signSm(SecretUniString(tcos30SigGPin), familySha256DigestInfo(), signature));
    // Other commands may go out before the channel fails, so the test looks for the VERIFY header
    // alone. It uses the dispatcher's view, which would show a secured VERIFY as well.
    for (const std::string& command : seen(tcos).plain)
        EXPECT_NE(command.substr(0, 5), "00 20") << "a PIN went out";
    // No PIN was tried, so the event has to be the general failure and not one that speaks of a
    // wrong or blocked PIN.
    EXPECT_FALSE(hasEvent(tcos, LG_CARD_PIN_WRONG));
    EXPECT_FALSE(hasEvent(tcos, LG_CARD_PIN_BLOCKED));
    EXPECT_TRUE(hasEvent(tcos, LG_CARD_FAILED));

    // The plain roads of a module that takes its PIN only in the channel send nothing at all.
    tcos.forget();
    CardTraceRecorder trace;
    EXPECT_FALSE(tcos.card->sign(SecretUniString(tcos30SigGPin), familySha256DigestInfo(), signature));
    EXPECT_TRUE(tcos.bench.commands().empty());
    EXPECT_TRUE(hasEvent(tcos, LG_CARD_FAILED));
    EXPECT_TRUE(trace.hasMessage("PIN refused in plain: the module needs the secured channel (terminal key store)",
                                 "CardTCos30ModifyAble::sign"));
    ByteBuffer plain;
    EXPECT_FALSE(tcos.card->decipher(SecretUniString(tcos30SigGPin), tcos30Cryptogram("enc"), plain));
    EXPECT_TRUE(tcos.bench.commands().empty());
}

TEST(Tcos30ModSign, TheSignTypeChoosesMseAndPso)
{
    FamilyCardBench tcos(tcos30TestImage(), {0x0900001B, -1, 0});
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    DefSmardCardWithSignMod* signer = tcos.signer();
    // An object of its own, so that the signType changes below do not touch the module of the card
    // object.
    SignMod module = tcos.module();
    // modSign selects nothing: the keys are those of the application.
    ASSERT_TRUE(signer->selectSigDirectory());
    tcos.forget();
    const ByteBuffer digestInfo = familySha256DigestInfo();
    ByteBuffer result;

    // signType 4 without a stored modulus: a 256-byte block, extended PSO.
    module.signType = 4;
    // The result is not checked: no PIN has been verified at this point, and only the commands
    // sent matter.
    signer->modSign(module, digestInfo, result);
    Commands sent = tcos.bench.commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "00 22 41 B8 03 84 01 82");
    // The length 00 01 01 is extended, 257 bytes: the indicator byte 00 and a block of 256 that
    // starts with 00 01 FF.
    EXPECT_EQ(sent[1].substr(0, 32), "00 2A 80 86 00 01 01 00 00 01 FF");
    // Seven bytes of header and length, 257 of data and two for the expected length are 266 bytes,
    // or 797 characters.
    EXPECT_EQ(sent[1].size(), (7 + 257 + 2) * 3 - 1);
    // The last 54 bytes are the separator 00 of the padding, the 51 bytes of DigestInfo and the
    // expected length 00 00.
    EXPECT_EQ(sent[1].substr(sent[1].size() - (51 + 3) * 3 + 1), "00 " + hexText(digestInfo) + " 00 00");

    // signType 3 with a 256-byte cryptogram: the same extended form after MSE with algorithm 0A.
    ASSERT_TRUE(signer->selectSigDirectory());
    tcos.forget();
    module.signType = 3;
    const ByteBuffer cryptogram = filledBytes(256, 0x5A);
    signer->modSign(module, cryptogram, result);
    sent = tcos.bench.commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "00 22 41 B8 06 84 01 82 80 01 0A");
    // The cryptogram follows the indicator byte 00 as it is: signType 3 adds no padding of its
    // own, so 5A comes first here and also ends the data below.
    EXPECT_EQ(sent[1].substr(0, 26), "00 2A 80 86 00 01 01 00 5A");
    EXPECT_EQ(sent[1].substr(sent[1].size() - 8), "5A 00 00");

    // signType 1 with the module's key read: a block of the modulus' length, which the card
    // signs once the PIN is verified.
    tcos.forget();
    ByteBuffer modulus;
    ByteBuffer exponent;
    ASSERT_TRUE(tcos.card->readPublicRsaKey(modulus, exponent));
    const sim::Bytes expected = tcos30Key("auth").modulus();
    EXPECT_EQ(modulus, ByteBuffer(expected.data(), static_cast<int>(expected.size())));
    {
        // The store lives only for this one signature, because signSm is the only call in this
        // test that builds a channel.
        Tcos30KeyStoreSetting store;
        ASSERT_TRUE(tcos.card->signSm(SecretUniString(tcos30CardPin), digestInfo, result));
    }
    EXPECT_TRUE(familySignatureOpens(tcos30Certificate("auth"), digestInfo, result));
    const Commands plain = seen(tcos).plain;
    // The last command is the SELECT of the MF, so the PSO is the one before it. Its length 81 is
    // 129: the indicator byte and a block of 128, the length of the modulus just read, which fits
    // the short form.
    EXPECT_EQ(plain[plain.size() - 2].substr(0, 32), "00 2A 80 86 81 00 00 01 FF FF FF");

    // Refused before anything is sent: signType 2, data that a block cannot hold.
    struct Refusal {
        const char* name;
        int signType;
        int length;
    };
    // The padding takes at least 11 bytes (00 01, eight FF, 00), so a block of 256 holds 245 bytes
    // of data at most and 246 is the first length to be refused.
    for (const Refusal& row : {Refusal{"signType 2", 2, 20}, Refusal{"signType 5", 5, 20},
                               Refusal{"no data", 0, 0}, Refusal{"type 4 longer than the block", 4, 246}}) {
        tcos.forget();
        module.signType = row.signType;
        // Without a modulus the 256-byte block applies. With the 128-byte modulus of this key the
        // limit would be 117, and the last row would no longer test the edge.
        module.publicKeyModulus.clear();
        EXPECT_FALSE(signer->modSign(module, filledBytes(row.length, 0x01), result))
            << row.name;
        EXPECT_TRUE(tcos.bench.commands().empty()) << row.name;
        EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << row.name;
    }
}

TEST(Tcos30Pin, InitialisationFromTheNullPinAndItsAnswers)
{
    Tcos30CardOptions options;
    // The card starts with the NetKey PIN still the null PIN, the state that mustPinInitialize has
    // to report.
    options.netKeyPinInDeliveryState = true;
    FamilyCardBench tcos(tcos30TestImage(options), {0x09000018, -1, 0});
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    bool mustInit = false;
    ASSERT_TRUE(tcos.card->mustPinInitialize(mustInit));
    EXPECT_TRUE(mustInit);
    tcos.forget();
    CardTraceRecorder trace;
    ASSERT_TRUE(tcos.card->initPin(SecretUniString("ignored"), SecretUniString("654321")));
    // The old PIN given by the caller does not appear: the 0C = 12 data bytes are six 00 for the
    // null PIN and then 654321 in ASCII.
    EXPECT_EQ(tcos.bench.commands(), (Commands{selectNetKey, "00 24 00 00 0C 00 00 00 00 00 00 36 35 34 33 32 31"}));
    EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}));
    EXPECT_FALSE(trace.containsValue("654321")) << trace.allText();

    struct Row {
        const char* answer;
        DWORD flags;
    };
    for (const Row& row : {Row{"63C1", LG_CARD_PIN_WRONG}, Row{"6983", LG_CARD_PIN_WRONG}, Row{"6A88", LG_CARD_FAILED}}) {
        // The fault answers one command with the header 00 24 00 00 and is then used up, so each
        // row sets its own. The SELECT before it runs normally.
        ASSERT_TRUE(tcos.bench.addFault("header=00240000 times=1 raw=" + std::string(row.answer)));
        tcos.forget();
        EXPECT_FALSE(tcos.card->initPin(SecretUniString(), SecretUniString("654321"))) << row.answer;
        EXPECT_EQ(tcos.events->events().back(), (SeLogEvent{row.flags, false})) << row.answer;
    }
    // A new PIN outside the module's lengths is not sent.
    tcos.forget();
    // Five digits are one too few. The length is checked after the directory is selected, which is
    // why the SELECT still appears.
    EXPECT_FALSE(tcos.card->initPin(SecretUniString(), SecretUniString("12345")));
    EXPECT_EQ(tcos.bench.commands(), (Commands{selectNetKey}));
}

TEST(Tcos30Texts, GermanTextsWithTheIsoFallback)
{
    FamilyCardBench tcos(tcos30TestImage(), {0x09000011, -1, 0});
    struct Row {
        const char* response;
        bool known;
        const char* text;
    };
    // The status word is the last two bytes: 01 69 82 gives the text of 6982, the data byte in
    // front is skipped. 63 01 has no German text and falls back to the ISO one; 12 34 has neither
    // and gives an empty text. One byte is too short for a status word.
    const Row rows[] = {
        {"63 C2", true, "Fehler bei kryptographischer Operation, Fehlbedienungszaehler dekrementiert"},
        {"01 69 82", true,
         "Sicherheitsstatus nicht erfullt fuer Kommando / Zugriff des Kommando auf File/Passwort/Schluessel"},
        {"6B 00", true, "Der angegebene Offset liegt auserhalb des File"},
        {"63 01", true, "Warning processing\n"},
        {"12 34", false, ""},
        {"90", false, "response.size () < 2"},
    };
    for (const Row& row : rows) {
        // The text starts filled so that a row also shows that getSwText overwrites it when it
        // returns false.
        UniString text("earlier text");
        EXPECT_EQ(tcos.card->getSwText(fromHex(row.response), text), row.known) << row.response;
        EXPECT_EQ(text, UniString(row.text)) << row.response;
    }
}

TEST(Tcos30PinPad, TheDirectoryGoesSecuredWhileTheChannelIsActive)
{
    Tcos30KeyStoreSetting store;
    FamilyCardBench tcos(tcos30TestImage(), {0x09000011, -1, 0});
    ASSERT_TRUE(tcos.init()) << tcos.bench.error();
    auto* card = tcos.cardAs<CardTCos30ModifyAble>();
    // Without a channel the same call goes in plain; this is the counterpart to the secured call
    // further down.
    ASSERT_TRUE(card->selectPinDirectory());
    EXPECT_FALSE(card->isSendingThroughSm());

    // The channel is built by hand in two steps, the preparation first. No PIN is involved, so it
    // can be active before the PIN pad asks for one.
    ASSERT_TRUE(card->prepareTrustedChannel());
    ASSERT_TRUE(card->establishTrustedChannel());
    tcos.forget();
    ASSERT_TRUE(card->selectPinDirectory());
    EXPECT_TRUE(card->isSendingThroughSm());
    // Exactly one command, and secured: selecting the directory neither ends the channel nor
    // builds a new one.
    EXPECT_EQ(seen(tcos).secured, (std::vector<bool>{true}));

    SecureVerifyPinInfo verify;
    ASSERT_TRUE(card->getSecureVerifyBytes(verify));
    // Only the four header bytes are given, without length or PIN, since the PIN is entered at the
    // reader. 81 is the same PIN reference as in verifySigGPin, and the change below uses it too.
    EXPECT_EQ(verify.apdu, fromHex("00 20 00 81"));
    SecureChangePinInfo change;
    ASSERT_TRUE(card->getSecureChangeBytes(change));
    EXPECT_EQ(change.apdu, fromHex("00 24 00 81"));
}

} // namespace
