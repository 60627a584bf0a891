// The STARCOS 2 family's operations on the simulated StarCert card: the protocol probe, the
// serial number, the signature, authentication and decipher command pairs, the PIN commands
// with the PIN state of EF EF 10, the retry counter, the PIN-pad templates, the module table and
// the status-word texts. Every test asserts the commands the card received.
#include "cards/families/starcos/CardSTrust.h"
#include "cards/families/starcos/CardStarCert.h"
#include "cards/families/starcos/CardStarcosCreatedMod.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/starcos/Starcos2TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// The name bytes are those of the signature application. The tests with the S-Trust name in its
// place are kept apart from this family's StarCert card.
const std::string selectApplication = "00 A4 04 0C 06 D2 76 00 00 66 01";
const std::string selectMf = "00 A4 00 0C 02 3F 00";
// PIN 99 "13579" in its 8-byte block.
const std::string verifyPin = "00 20 00 99 08 31 33 35 37 39 00 00 00";
// The six data bytes are tag C1, length 04 and the value 00 00 00 01, which is the PIN state that
// mustPinInitialize reads as initialised.
const std::string setPinInitialised = "80 30 80 00 06 C1 04 00 00 00 01";

// SHA-1 DigestInfo of "abc" (35 bytes) and its hash, the last 20 bytes.
const ByteBuffer digestInfo = familySha1DigestInfo();
// In the 35-byte DigestInfo the hash starts at offset 15. Signing sends these 20 bytes,
// authentication all 35.
const std::string hash = "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D";

// The result becomes part of a test name, where GoogleTest accepts just letters, digits and
// underscores, so "T=0" would not do.
std::string protocolName(sim::Protocol protocol)
{
    return protocol == sim::Protocol::T0 ? "T0" : "T1";
}

// The probe sends 80 F6 00 00 without Le. 61 xx means T=0 at once. After another answer it asks
// again with Le 00, and unless 61 xx comes then, the card is taken as T=1.
TEST(StarcosProtocol, TheSerialNumberCommandTellsT0FromT1)
{
    // A null fault leaves the simulated card to answer by itself. The rows with a fault put the
    // given raw answer in place of the card's.
    struct Row {
        const char* name;
        sim::Protocol protocol;
        const char* fault;
        Commands commands;
        bool t0;
    };
    const Row rows[] = {
        // The T=0 card announces the serial number with 61 08.
        {"61 xx", sim::Protocol::T0, nullptr, {"80 F6 00 00"}, true},
        // The T=1 card sends it at once; asked again with Le, it does the same.
        {"data", sim::Protocol::T1, nullptr, {"80 F6 00 00", "80 F6 00 00 00"}, false},
        {"6C xx", sim::Protocol::T1, "nth=1 raw=6C08", {"80 F6 00 00", "80 F6 00 00 00"}, false},
        {"67 00", sim::Protocol::T1, "nth=1 raw=6700", {"80 F6 00 00", "80 F6 00 00 00"}, false},
        // A card that refuses both commands is taken as T=1 as well.
        {"67 00 to both", sim::Protocol::T1, "header=80F6 raw=6700", {"80 F6 00 00", "80 F6 00 00 00"}, false},
    };
    for (const Row& row : rows) {
        FamilyCardBench starCert(starCertTestImage(row.protocol), {0x03000033, -1, 0});
        // init is left out on purpose: initCard runs this probe itself, and its command would
        // stand in the list in front of the one tested.
        ASSERT_TRUE(starCert.bench.ready()) << starCert.bench.error();
        // nth=1 strikes the first command alone, so the repeat gets a normal answer. The row with
        // header=80F6 strikes both.
        if (row.fault != nullptr) {
            ASSERT_TRUE(starCert.bench.addFault(row.fault));
        }
        CardTraceRecorder trace;
        int protocol = 0;
        ASSERT_TRUE(starCert.cardAs<CardStarcosModifyAble>()->getProtocollType(protocol)) << row.name;
        EXPECT_EQ(protocol, row.t0 ? Iso7816404E::PROTOCOLL_T0 : Iso7816404E::PROTOCOLL_T1) << row.name;
        // The result is also kept in the card object, since isProtocolT0 answers without another
        // command.
        EXPECT_EQ(starCert.card->isProtocolT0(), row.t0) << row.name;
        EXPECT_EQ(starCert.bench.commands(), row.commands) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.t0 ? "->PROTOCOLL_T0" : "->PROTOCOLL_T1")) << row.name;
    }

    // 61 xx to the command with Le still means T=0.
    FamilyCardBench late(starCertTestImage(sim::Protocol::T1), {0x03000033, -1, 0});
    // The fault hits the repeated command, so the first answer is the T=1 card's own data and the
    // second one decides.
    ASSERT_TRUE(late.bench.addFault("nth=2 raw=6108"));
    int protocol = 0;
    ASSERT_TRUE(late.cardAs<CardStarcosModifyAble>()->getProtocollType(protocol));
    EXPECT_EQ(protocol, Iso7816404E::PROTOCOLL_T0);
}

// A one-byte answer is too short for a status word. The probe then fails and leaves the protocol
// undefined, but initCard treats this as T=1 instead of failing.
TEST(StarcosProtocol, WithoutAnAnswerInitCardTakesT1)
{
    FamilyCardBench starCert(starCertTestImage(sim::Protocol::T1), {0x03000033, -1, 0});
    ASSERT_TRUE(starCert.bench.addFault("nth=1 one-byte"));
    CardTraceRecorder trace;
    int protocol = 0;
    EXPECT_FALSE(starCert.cardAs<CardStarcosModifyAble>()->getProtocollType(protocol));
    EXPECT_EQ(protocol, Iso7816404E::PROTOCOLL_UNDEFINED);
    EXPECT_TRUE(trace.hasMessage("->SCARD_PROTOCOL_UNDEFINED"));
    // There is no second attempt with Le after such an answer. The repeat is for cards that did
    // answer with a status word.
    EXPECT_EQ(starCert.bench.commands(), (Commands{"80 F6 00 00"}));

    // initCard: the probe fails again, the card is taken as T=1 and asked only once.
    ASSERT_TRUE(starCert.bench.addFault("nth=1 one-byte"));
    // forget empties the recorded commands but leaves the fault set just before in place, so the
    // probe inside initCard meets it.
    starCert.forget();
    EXPECT_TRUE(starCert.card->initCard());
    EXPECT_TRUE(starCert.card->isInitialised());
    EXPECT_FALSE(starCert.card->isProtocolT0());
    // The second call sends nothing, as the list below shows one probe for both calls.
    EXPECT_TRUE(starCert.card->initCard());
    EXPECT_EQ(starCert.bench.commands(), (Commands{"80 F6 00 00"}));
}

// The parameter is the protocol, because the serial number command takes a different form under
// T=0 and T=1.
class StarcosSerial : public testing::TestWithParam<sim::Protocol> {};

TEST_P(StarcosSerial, TheUidIsThePrefixAndTheSerialNumber)
{
    const bool t0 = GetParam() == sim::Protocol::T0;
    FamilyCardBench starCert(starCertTestImage(GetParam()), {0x03000033, -1, 0});
    ASSERT_TRUE(starCert.init()) << starCert.bench.error();
    CardTraceRecorder trace;
    // The buffer starts with AA, and the result keeps it: readUID appends. After it come the
    // prefix 03 00 and the 8 bytes of the serial number.
    ByteBuffer uid = fromHex("AA");
    ASSERT_TRUE(starCert.card->readUID(uid));
    EXPECT_EQ(uid, fromHex("AA 03 00 12 34 56 78 9A BC DE F0"));
    // Once the protocol is known one command is enough: with Le 00 under T=0, without it under
    // T=1.
    EXPECT_EQ(starCert.bench.commands(), (Commands{t0 ? "80 F6 00 00 00" : "80 F6 00 00"}));
    EXPECT_TRUE(trace.hasMessage("card uid"));

    // The status word alone is no serial number.
    ASSERT_TRUE(starCert.bench.addFault("raw=9000"));
    // The buffer is emptied first, so that the check below also proves that a failed read does not
    // leave the prefix behind.
    uid.clear();
    EXPECT_FALSE(starCert.card->readUID(uid));
    EXPECT_TRUE(uid.isEmpty());
    EXPECT_EQ(starCert.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

class StarcosSign : public testing::TestWithParam<sim::Protocol> {};

// Under both protocols the sequence is the same six commands: SELECT, VERIFY, MSE, hash, signature
// and the return to the MF.
TEST_P(StarcosSign, TheSignatureHashesTheDigestInfosLast20Bytes)
{
    FamilyCardBench starCert(starCertTestImage(GetParam()), {0x03000033, -1, 0});
    ASSERT_TRUE(starCert.init()) << starCert.bench.error();
    CardTraceRecorder trace;
    ByteBuffer signature;
    ASSERT_TRUE(starCert.card->sign(SecretUniString(starCertPin), digestInfo, signature)) << trace.allText();
    // 00 2A 9E 9A 80 asks for the 128 bytes under either protocol: no GET RESPONSE.
    EXPECT_EQ(starCert.bench.commands(),
              (Commands{selectApplication, verifyPin, "00 22 81 B6 06 84 01 84 80 01 12", "00 2A 90 81 14 " + hash,
                        "00 2A 9E 9A 80", selectMf}));
    // 128 bytes is the Le 80 of the last signature command, so the status word has been cut off
    // the result.
    EXPECT_EQ(signature.size(), 128);
    EXPECT_TRUE(familySignatureOpens(starcosCertificate("ds"), digestInfo, signature));
    // The whole list is compared, so an added, missing or reordered trace line of modSign fails
    // the test.
    EXPECT_EQ(trace.messages("CardStarcosModifyAble::modSign"),
              (std::vector<std::string>{"modSign ()", "---- 8. MSE\n", "---- 9. PUT\n", "----10. PSO Digitalesignatur\n",
                                        "success"}));
    EXPECT_TRUE(familyEventsInOrder(starCert.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}));
    EXPECT_FALSE(trace.containsValue(starCertPin));
}

// Both operations send command data and expect an answer. T=0 cannot do both in one exchange, so
// one more command, GET RESPONSE, is expected there.
TEST_P(StarcosSign, AuthenticationAndDecipherSendTheDataAfterTheirMse)
{
    const bool t0 = GetParam() == sim::Protocol::T0;
    FamilyCardBench auth(starCertTestImage(GetParam()), {0x03000034, -1, 0});
    ASSERT_TRUE(auth.init()) << auth.bench.error();
    ByteBuffer signature;
    ASSERT_TRUE(auth.card->sign(SecretUniString(starCertPin), digestInfo, signature));
    // Authentication sends the DigestInfo unchanged: Lc 23 is 35 bytes. The command ends with the
    // data and carries no Le.
    const Commands authenticate = {"00 22 41 A4 06 84 01 82 80 01 01", "00 88 10 00 23 " + hexText(digestInfo)};
    Commands expected = Commands{selectApplication, verifyPin};
    expected.insert(expected.end(), authenticate.begin(), authenticate.end());
    // The length 80 asks for the 128 bytes of the signature. Under T=1 they come with the answer
    // to the command itself.
    if (t0)
        expected.push_back("00 C0 00 00 80");
    expected.push_back(selectMf);
    EXPECT_EQ(auth.bench.commands(), expected);
    EXPECT_TRUE(familySignatureOpens(starcosCertificate("auth"), digestInfo, signature));

    // The key-exchange module deciphers with the type-3 pair; "star" in a PKCS#1 type 2 block.
    FamilyCardBench ke(starCertTestImage(GetParam()), {0x03000035, -1, 0});
    ASSERT_TRUE(ke.init());
    // The data is encrypted for the key-exchange key, so a correct result also shows that the MSE
    // picked key 85.
    const ByteBuffer data = familyEncryptedFor(starcosKey("ke"), familyAscii("star"));
    ByteBuffer plain;
    ASSERT_TRUE(ke.card->decipher(SecretUniString(starCertPin), data, plain));
    EXPECT_EQ(plain, fromHex("73 74 61 72"));
    // Lc 81 is 129: the leading 00, which is the padding indicator, and 128 bytes of encrypted
    // data.
    expected = {selectApplication, verifyPin, "00 22 81 B8 06 84 01 85 80 01 02", "00 2A 80 86 81 00 " + hexText(data)};
    // The card removes the padding itself, so just the 4 bytes of "star" are left to fetch.
    if (t0)
        expected.push_back("00 C0 00 00 04");
    expected.push_back(selectMf);
    EXPECT_EQ(ke.bench.commands(), expected);
}

// The lambda makes the instances end in T1 and T0 instead of a running number, so a failure names
// its protocol.
INSTANTIATE_TEST_SUITE_P(Protocols, StarcosSerial, testing::Values(sim::Protocol::T1, sim::Protocol::T0),
                         [](const testing::TestParamInfo<sim::Protocol>& info) { return protocolName(info.param); });
INSTANTIATE_TEST_SUITE_P(Protocols, StarcosSign, testing::Values(sim::Protocol::T1, sim::Protocol::T0),
                         [](const testing::TestParamInfo<sim::Protocol>& info) { return protocolName(info.param); });

// modSign checks type and length before its first command. An input it cannot send must leave the
// card untouched, empty the result and leave a trace.
TEST(StarcosModSign, WhatTheCommandsCannotCarryIsNotSent)
{
    FamilyCardBench starCert(starCertTestImage(), {0x03000033, -1, 0});
    ASSERT_TRUE(starCert.init()) << starCert.bench.error();
    CardTraceRecorder trace;
    // The longest row needs 256 bytes; the others take the front part of this block.
    const std::vector<BYTE> filler(256, 0x11);
    struct Row {
        const char* name;
        int signType;
        int size;
        const char* trace;
    };
    // Lc is one byte, so authentication ends at 255. Decipher puts a 00 in front of the data and
    // so ends at 254: 255 + 1 = 256 no longer fits. A signature needs at least the 20 hash bytes.
    const Row rows[] = {
        {"a signature of 19 bytes", 0, 19, "data length 19 invalid"},
        {"authentication without data", 1, 0, "data length 0 invalid"},
        {"authentication of 256 bytes", 1, 256, "data length 256 invalid"},
        {"decipher of 255 bytes (Lc 256)", 3, 255, "data length 255 invalid"},
        {"the key-exchange module's sign type", -1, 35, "mod->signType unsupported"},
        {"sign type 2", 2, 35, "mod->signType unsupported"},
    };
    for (const Row& row : rows) {
        SignMod module = starCert.module();
        module.signType = row.signType;
        // The result starts with one byte, so the check for an empty one proves that modSign
        // clears it on refusal.
        ByteBuffer result = fromHex("01");
        trace.clear();
        EXPECT_FALSE(starCert.signer()->modSign(module, ByteBuffer(filler.data(), row.size), result)) << row.name;
        EXPECT_TRUE(result.isEmpty()) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.trace)) << row.name;
        EXPECT_TRUE(trace.hasMessage("failed")) << row.name;
    }
    // Checked once after the loop: none of the six rows sent a command.
    EXPECT_TRUE(starCert.bench.commands().empty());
    EXPECT_EQ(starCert.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));

    // Signing without PIN selects nothing; the key-exchange module cannot sign at all.
    FamilyCardBench ke(starCertTestImage(), {0x03000035, -1, 0});
    ASSERT_TRUE(ke.init());
    ByteBuffer signature;
    // The module has sign type -1, and sign refuses it before the SELECT that would otherwise come
    // first.
    EXPECT_FALSE(ke.card->sign(digestInfo, signature, false));
    EXPECT_TRUE(ke.bench.commands().empty());
    // In the application the pair goes out; the card wants its PIN first.
    ASSERT_TRUE(starCert.card->selectSigDirectory());
    starCert.forget();
    // With true as the last argument sign relies on the current directory and sends no SELECT
    // before the MSE. It returns to the MF at the end even though the signature failed.
    EXPECT_FALSE(starCert.card->sign(digestInfo, signature, true));
    EXPECT_EQ(starCert.bench.commands(),
              (Commands{"00 22 81 B6 06 84 01 84 80 01 12", "00 2A 90 81 14 " + hash, "00 2A 9E 9A 80", selectMf}));
}

// Success needs signature bytes as well as a good status word. The three faults are 90 00 without
// data, an error at the signature and an error at the hash.
TEST(StarcosModSign, AnAnswerWithoutSignatureFails)
{
    FamilyCardBench starCert(starCertTestImage(), {0x03000033, -1, 0});
    ASSERT_TRUE(starCert.init()) << starCert.bench.error();
    // modSign expects the directory selected and the PIN verified. Without these steps it would
    // fail for another reason than the fault.
    ASSERT_TRUE(starCert.card->selectSigDirectory());
    ASSERT_TRUE(starCert.card->verify(SecretUniString(starCertPin)));
    for (const char* fault : {"header=002A9E9A raw=9000", "header=002A9E9A sw=6F08", "header=002A9081 sw=6A80"}) {
        ASSERT_TRUE(starCert.bench.addFault(fault));
        ByteBuffer signature;
        EXPECT_FALSE(starCert.signer()->modSign(starCert.module(), digestInfo, signature)) << fault;
        EXPECT_TRUE(signature.isEmpty()) << fault;
        // Clearing keeps a fault from reaching into the next row, where it could hide the answer
        // under test.
        starCert.bench.clearFaults();
    }
}

// changePin and initPin send the PIN state command after CHANGE REFERENCE DATA, even when the card
// refused the change. The tests read the state before and after to show the effect.
TEST(StarcosPin, APinChangeIsFollowedByThePinStateCommandWhateverTheCardSaid)
{
    FamilyCardBench starCert(starCertTestImage(), {0x03000033, -1, 0});
    ASSERT_TRUE(starCert.init()) << starCert.bench.error();
    CardTraceRecorder trace;
    bool mustInit = false;
    EXPECT_TRUE(starCert.card->mustPinInitialize(mustInit));
    EXPECT_TRUE(mustInit);
    // The state is record 1 of EF EF 10 in the signature directory. P1 of READ RECORD is the
    // record number, and P2 04 says that it is meant so.
    EXPECT_EQ(starCert.bench.commands(), (Commands{selectApplication, "00 A4 02 0C 02 EF 10", "00 B2 01 04 00"}));
    EXPECT_TRUE(trace.hasMessage("!!! Pin IS NOT initialized !!!"));

    // A wrong old PIN: the card refuses the change, the state command follows all the same.
    starCert.forget();
    EXPECT_FALSE(starCert.card->changePin(SecretUniString("97531"), SecretUniString("2468024")));
    // Each PIN fills its own 8 bytes: "97531" gets three 00 bytes and "2468024" one, together the
    // 16 bytes of Lc 10.
    EXPECT_EQ(starCert.bench.commands(),
              (Commands{selectApplication, "00 24 00 99 10 39 37 35 33 31 00 00 00 32 34 36 38 30 32 34 00",
                        setPinInitialised}));
    EXPECT_TRUE(starCert.events->received(LG_CARD_PIN_WRONG, false));
    // The closing success belongs to the state command. The last event therefore does not tell
    // whether the PIN was changed; the return value of changePin does.
    EXPECT_TRUE(familyEventsInOrder(starCert.events->events(), {LG_CARD_PIN_WRONG, LG_CARD_FAILED, LG_CARD_SUCCESS}));

    // The state command marked the PIN: initialised now (the answer is false, with 0x1000).
    starCert.forget();
    // Set to true first, so that the false below is known to come from the call.
    mustInit = true;
    // False is returned for an initialised PIN and for an unknown state alike, with mustInit false
    // in both. The last event separates them: success here, failure for the unknown state.
    EXPECT_FALSE(starCert.card->mustPinInitialize(mustInit));
    EXPECT_FALSE(mustInit);
    EXPECT_TRUE(trace.hasMessage("!!! Pin is initialized !!!"));
    EXPECT_EQ(starCert.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));

    // The right PIN, through initPin; the new one works.
    starCert.forget();
    // The old PIN is still the first one, which shows that the refused change altered nothing on
    // the card but the PIN state.
    EXPECT_TRUE(starCert.card->initPin(SecretUniString(starCertPin), SecretUniString("2468024")));
    EXPECT_EQ(starCert.bench.commands(),
              (Commands{selectApplication, "00 24 00 99 10 31 33 35 37 39 00 00 00 32 34 36 38 30 32 34 00",
                        setPinInitialised}));
    // No SELECT is needed before this verify, because initPin left the signature directory
    // current.
    EXPECT_TRUE(starCert.card->verify(SecretUniString("2468024")));
    for (const char* value : {starCertPin, "97531", "2468024"})
        EXPECT_FALSE(trace.containsValue(value)) << value;
    // The header and Lc stay readable, and the 16 data bytes are masked one by one, so the trace
    // still shows the length.
    EXPECT_TRUE(trace.hasMessage("command: 00 24 00 99 10 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **"));
}

// Lengths outside 5 to 8 are refused by the program itself. The second half feeds odd records into
// the PIN state file.
TEST(StarcosPin, LengthsAndThePinStateFile)
{
    FamilyCardBench starCert(starCertTestImage(), {0x03000033, -1, 0});
    ASSERT_TRUE(starCert.init()) << starCert.bench.error();
    CardTraceRecorder trace;
    EXPECT_FALSE(starCert.card->verify(SecretUniString("1234")));
    EXPECT_FALSE(starCert.card->verify(SecretUniString("123456789")));
    EXPECT_TRUE(trace.hasMessage("Pin length (= 4) not valid."));
    EXPECT_TRUE(starCert.bench.commands().empty());
    // The new PIN has 4 characters, so no CHANGE REFERENCE DATA goes out, yet the SELECT before it
    // and the state command after it do.
    EXPECT_FALSE(starCert.card->changePin(SecretUniString(starCertPin), SecretUniString("1234")));
    EXPECT_TRUE(trace.hasMessage("Incorrect Pin length."));
    EXPECT_EQ(starCert.bench.commands(), (Commands{selectApplication, setPinInitialised}));

    // A record that allows longer PINs (a scanned module) still has 8-byte blocks: a 9-character
    // PIN is refused before the command.
    starCert.forget();
    trace.clear();
    // A copy is changed, so the card's own module keeps its maximum of 8.
    CardModPin longer = starCert.module().pin;
    longer.maxLength = 12;
    auto* starcos = starCert.cardAs<CardStarcosModifyAble>();
    ASSERT_NE(starcos, nullptr);
    // The limit of 12 would let 9 characters pass, so the block size has to stop them. Called
    // directly, modChangePin sends no state command: that one is added by changePin.
    EXPECT_FALSE(starcos->modChangePin(longer, SecretUniString(starCertPin), SecretUniString("123456789")));
    EXPECT_TRUE(trace.hasMessage("Incorrect Pin length."));
    EXPECT_EQ(starCert.bench.commands(), (Commands{selectApplication}));
    EXPECT_EQ(starCert.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));

    // A PIN state other than 00 00 00 00 / 01, or none: unknown.
    for (const char* record : {"00 00 00 02", "00 00 01"}) {
        sim::CardImage image = starCertTestImage();
        // The first record has the right length but an unknown value. The second is one byte
        // short, although it also ends in 01.
        image.find(sim::Path{0x3F00, 0xDF01, 0xEF10})->records = {sim::hex(record)};
        // A linear variable file can hold records of different lengths, here four bytes and three.
        image.find(sim::Path{0x3F00, 0xDF01, 0xEF10})->kind = sim::FileKind::LinearVariable;
        FamilyCardBench odd(image, {0x03000033, -1, 0});
        ASSERT_TRUE(odd.init());
        // Starting from true shows that an unknown state sets the variable to false. A caller who
        // looks at it alone would take the PIN for initialised.
        bool mustInit = true;
        trace.clear();
        EXPECT_FALSE(odd.card->mustPinInitialize(mustInit)) << record;
        EXPECT_FALSE(mustInit) << record;
        EXPECT_TRUE(trace.hasMessage("!!! Function Failed Pin status unknown !!!\n")) << record;
        EXPECT_EQ(odd.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << record;
    }
}

// getFbz selects the directory the PIN belongs to, then sends 80 F2 with the PIN reference in P2
// and Le 01. The counter is in the one data byte.
TEST(StarcosFbz, TheCounterIsTheLowNibbleOfTheAnswer)
{
    FamilyCardBench starCert(starCertTestImage(), {0x03000033, -1, 0});
    ASSERT_TRUE(starCert.init()) << starCert.bench.error();
    ASSERT_TRUE(starCert.card->selectSigDirectory());
    // One wrong PIN lowers the counter, so the value read below is not the one the card starts
    // with.
    ASSERT_FALSE(starCert.card->verify(SecretUniString("97531")));
    starCert.forget();
    CardTraceRecorder trace;
    int remaining = 0;
    ASSERT_TRUE(starCert.card->getFbz(remaining));
    EXPECT_EQ(remaining, 2);
    // PIN 99 is local (bit 7): its directory.
    EXPECT_EQ(starCert.bench.commands(), (Commands{selectApplication, "80 F2 00 99 01"}));
    // The data byte is 32. Its low nibble gives 2, and the high nibble has to be masked off, or
    // the result would be 50.
    EXPECT_EQ(starCert.bench.answers().back(), "32 90 00");
    EXPECT_TRUE(trace.hasMessage("FBZ == 2"));
    EXPECT_EQ(starCert.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));

    // The status word alone, or another one, is no counter.
    for (const char* fault : {"header=80F2 raw=9000", "header=80F2 sw=6A88"}) {
        ASSERT_TRUE(starCert.bench.addFault(fault));
        // 7 is replaced by -1 on failure, so an old counter cannot be mistaken for a fresh one.
        remaining = 7;
        EXPECT_FALSE(starCert.card->getFbz(remaining)) << fault;
        EXPECT_EQ(remaining, -1) << fault;
        EXPECT_EQ(starCert.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << fault;
        starCert.bench.clearFaults();
    }

    // A global PIN (bit 7 clear) is asked in the MF: a card module the card scan assembled.
    sim::CardImage image = starCertTestImage();
    // A second PIN is added beside PIN 99. Its single try left differs from the 2 read above, so
    // the result shows which of the two PINs was asked.
    image.pins.push_back(sim::PinObject{});
    image.pins.back().reference = 0x01;
    image.pins.back().value = sim::SecretBytes(sim::hex("31 32 33 34 35"));
    image.pins.back().tries = 1;
    SignMod scanned = starCert.module();
    // 99 has bit 7 set and 01 has not. This bit alone turns the SELECT of the application into one
    // of the MF.
    scanned.pin.reference = 0x01;
    scanned.cardName = "STARCOS scanned";
    // For a card with createdCardId the module is handed in from outside, and the card takes its
    // name and PIN from there instead of the table.
    FamilyCardBench created(image, {CardStarcosModifyAble::createdCardId, -1, 0}, &scanned);
    ASSERT_TRUE(created.init());
    EXPECT_STREQ(created.card->getCardName().c_str(), "STARCOS scanned");
    EXPECT_EQ(created.card->getCardId(), CardStarcosModifyAble::createdCardId);
    ASSERT_TRUE(created.card->getFbz(remaining));
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(created.bench.commands(), (Commands{selectMf, "80 F2 00 01 01"}));
}

// A PIN pad fills in the digits itself, so a template holds the complete command with zero blocks
// and says where the digits go. No card is needed to build it.
TEST(StarcosPinPad, TheTemplatesCarryEmptyBlocks)
{
    CardStarCert card(nullptr, 0x03000033);
    SecureChangePinInfo change;
    ASSERT_TRUE(card.getSecureChangeBytes(change));
    EXPECT_EQ(change.apdu, fromHex("00 24 00 99 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    // Positions count from 1: the header and Lc take bytes 1 to 5, the old PIN starts at 6 and the
    // new one a block later, 6 + 8 = 14.
    EXPECT_EQ(change.oldPinPosition, 6);
    EXPECT_EQ(change.newPinPosition, 14);
    EXPECT_EQ(change.format, 0);
    SecureChangePinInfo init;
    ASSERT_TRUE(card.getSecureInitPinBytes(init));
    // Setting the first PIN uses the same template as a change, so it too has room for an old PIN.
    EXPECT_EQ(init.apdu, change.apdu);
    SecureVerifyPinInfo verify;
    ASSERT_TRUE(card.getSecureVerifyBytes(verify));
    EXPECT_EQ(verify.apdu, fromHex("00 20 00 99 08 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(verify.pinPosition, 6);
    EXPECT_EQ(verify.format, 0);
    EXPECT_TRUE(card.cardCapability2() && card.isVerifyAbleKl23() && card.isChangePinAbleKl23());
    EXPECT_TRUE(card.isSigDirectoryPath());
}

// The card id picks a row of the table, and setToMod fills the caller's module from it. One module
// is used for all calls, so values left over from an earlier row would show.
TEST(StarcosModules, TheTableFillsTheModule)
{
    CardStarCert card(nullptr, 0x03000033);
    SignMod module;
    ASSERT_TRUE(card.getSignMod(module));
    EXPECT_STREQ(module.cardName.c_str(), "STARCOS StarCert (DS)");
    EXPECT_EQ(module.keyId, 0x84);
    EXPECT_EQ(module.pin.reference, 0x99);
    EXPECT_TRUE(module.pin.needsPadding);
    EXPECT_EQ(module.pin.minLength, 5);
    EXPECT_EQ(module.pin.maxLength, 8);
    // The OR is 0 just when both bytes are 0, so this profile names no public key file.
    EXPECT_EQ(module.efPublicKey[0] | module.efPublicKey[1], 0);

    ASSERT_TRUE(card.setToMod(&module, CardTypeEntry{0x03000035, -1, 0}));
    // -1 is the sign type that modSign refuses. This module deciphers instead, with the type 3
    // that goes with the MSE 41 B8 or its like in the decipher test.
    EXPECT_EQ(module.signType, -1);
    EXPECT_TRUE(module.couldDecipher);
    EXPECT_EQ(module.decipherType, 3);
    EXPECT_EQ(module.efSignCert[0], 0xC2);

    ASSERT_TRUE(card.setToMod(&module, CardTypeEntry{0x03000037, -1, 0}));
    EXPECT_STREQ(module.cardName.c_str(), "S-Trust (AUTH)");
    EXPECT_EQ(module.signDfName, fromHex("A0 00 00 00 63 50 4B 43 53 2D 31 35"));
    EXPECT_EQ(module.efSignCert[0], 0x43);
    EXPECT_EQ(module.keyId, 0x85);
    EXPECT_EQ(module.pin.reference, 0x82);
    // The reset PIN is described although the flag says there is none, so code must ask
    // hasResetPin before it uses the record.
    EXPECT_FALSE(module.hasResetPin);
    EXPECT_EQ(module.resetPin.reference, 0x83);
    EXPECT_TRUE(module.resetPin.needsPadding);
    // decipherType is still 3 here, so couldDecipher alone tells whether the module deciphers.
    EXPECT_FALSE(module.couldDecipher);
    EXPECT_EQ(module.decipherType, 3);

    // This id has no row. The call fails and marks the module as not usable, so the values of the
    // previous row cannot be taken for valid.
    EXPECT_FALSE(card.setToMod(&module, CardTypeEntry{0x03000038, -1, 0}));
    EXPECT_FALSE(module.useAble);
}

// The lookup takes the last two bytes of the answer: in 01 02 63 C0 the first two are data and 63
// C0 is the status word.
TEST(StarcosSwText, GivesTheFamilysTextsWithALineFeed)
{
    struct Row {
        const char* response;
        bool found;
        const char* text;
    };
    const Row rows[] = {
        {"6F 08", true, " signature failed; digital signature could not be verified\n"},
        {"62 83", true, "FCI not formatted according to ISO/IEC 7816-4 5.1.5\n"},
        {"6A 81", true, " function not supported ; wrong p1 p2\n"},
        {"01 02 63 C0", true, " Update Retry Warning\n"},
        {"90 00", true, " No Error\n"},
        {"6A 85", false, ""},
        {"90", false, "response.size () < 2"},
    };
    CardStarCert card(nullptr, 0x03000033);
    for (const Row& row : rows) {
        // The text starts filled, so the empty string expected for 6A 85 proves that a miss clears
        // it. An answer of one byte puts a message there and still returns false.
        UniString text("before");
        EXPECT_EQ(card.getSwText(fromHex(row.response), text), row.found) << row.response;
        EXPECT_STREQ(text.c_str(), row.text) << row.response;
    }
}

} // namespace
