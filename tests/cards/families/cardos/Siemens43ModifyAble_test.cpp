// The CardOS 4.3 family on the simulated CardOS card: recognition by the card label, PIN
// initialisation with the transport PIN, the PIN record, the signature and decipher commands,
// the serial number, the issuer certificates, the texts, and the PKCS#15 structure read through
// the probe. Every test asserts the commands the card received.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/cardos/CardSiemens43CreatedMod.h"
#include "cards/families/cardos/CardSiemensTestMod.h"
#include "cards/families/cardos/CardSiemensX.h"
#include "cards/pkcs15/FileReaderIfc.h"
#include "cards/pkcs15/Pkcs15Ifc.h"
#include "readers/handler/HWSlotHandler.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/FreedSecretScan.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/cardos/CardosTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// P1 00 selects by file id and P2 0C asks for no answer data, so this command brings back only a
// status word.
const std::string selectMf = "00 A4 00 0C 02 3F 00";
const std::string selectSignatureApplication = "00 A4 04 0C 06 D2 76 00 00 66 01";
// P1 02 selects a file below the current directory. The command works only after the signature
// application has been selected, which is why the expected lists show it behind that selection.
const std::string selectPinRecord = "00 A4 02 0C 02 FE 15";
// The command names no file and acts on the current one, so it has to follow selectPinRecord
// directly. Its single data byte is 01.
const std::string increasePinRecord = "80 32 00 00 01 01";

// Turns text into the hex form of the command log, "12" into "31 32", so that expected commands
// can be written with readable PINs. Empty text gives an empty string.
std::string ascii(const char* text)
{
    std::string hex;
    for (const char* c = text; *c != '\0'; ++c) {
        // Room for the longest piece: a blank, two digits and the closing zero. The cast to
        // unsigned char below keeps a negative char from being printed as more than two digits.
        char byte[4];
        std::snprintf(byte, sizeof byte, hex.empty() ? "%02X" : " %02X", static_cast<unsigned char>(*c));
        hex += byte;
    }
    return hex;
}

// The order of the values is significant, since initPins assigns each PIN to a reference on the
// card by its place in the list.
ObjList<SecretUniString> pinList(std::initializer_list<const char*> values)
{
    ObjList<SecretUniString> pins;
    for (const char* value : values)
        pins.add(new SecretUniString(value));
    return pins;
}

// The commands after the first `skip` ones.
Commands after(const Commands& commands, std::size_t skip)
{
    // A skip at or beyond the end gives an empty list. That also covers a caller passing size() -
    // 10 for a shorter log: the unsigned result wraps to a huge number, and the comparison then
    // fails cleanly instead of reading outside the vector.
    return skip < commands.size() ? Commands(commands.begin() + static_cast<std::ptrdiff_t>(skip), commands.end())
                                  : Commands();
}

struct Bench : FamilyCardBench {
    Bench(CardosProfile profile, DWORD cardId, const CardosCardOptions& options = {})
        : FamilyCardBench(cardosTestImage(profile, options), {cardId, -1, 0})
    {
    }
};

// --- Recognition ---

TEST(CardosRecognition, TheLabelTableDecidesAndTheCertificateFilesFilter)
{
    // `ids` is the complete expected answer in its order; an empty list stands for a card that
    // must not be recognised.
    struct Case {
        const char* name;
        CardosProfile profile;
        CardosCardOptions options;
        std::vector<DWORD> ids;
    };
    const Case cases[] = {
        // The label lies in the middle of EF 50 32 (TokenInfo: serial number and manufacturer
        // before it).
        {"T-KARVO 2.0", CardosProfile::tkarvo20, {}, {0x07000043, 0x07000044, 0x07000045}},
        {"T-KARVO 2.0, 01 85 unreadable", CardosProfile::tkarvo20, {.keUnreadable = true}, {0x07000043, 0x07000044}},
        {"T-KARVO 2.0 without 43 01", CardosProfile::tkarvo20, {.withoutFile = "3F00/5015/4304/4301"},
         {0x07000043, 0x07000045}},
        {"multicard 2.0", CardosProfile::multicard20, {}, {0x07000046, 0x07000047, 0x07000048}},
        {"KZV 1.1", CardosProfile::kzv11, {}, {}},
        {"TC TrustCenter, EF 50 32 unreadable", CardosProfile::trustCenter, {.labelUnreadable = true},
         {0x07000091, 0x07000093, 0x07000094}},
        {"PKIBw", CardosProfile::pkiBw, {}, {0x07000060, 0x07000061, 0x07000062, 0x07000063, 0x07000064}},
    };
    FamilyRegistry registry;
    registerAllFamilies(registry);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimCardBench bench(cardosTestImage(c.profile, c.options));
        ASSERT_TRUE(bench.ready()) << bench.error();
        FamilyRecognition recognition(registry, &bench.handler());
        CardTraceRecorder trace;
        Recognition found;
        // The expected return value follows from the row: true exactly when ids are listed.
        EXPECT_EQ(recognition.recognise(bench.slotId(), found), !c.ids.empty()) << trace.allText();
        // Checked for the KZV card too: the family is found even when no card type remains.
        EXPECT_EQ(found.familyCode, 0x07000000u);
        EXPECT_EQ(found.cardIds(), c.ids);
        if (c.ids.empty()) {
            EXPECT_TRUE(trace.hasError("CERR_I_CARD_UNKNOWN", "from getCardTypes ()"));
        }
    }
}

TEST(CardosRecognition, ProbeCommandsOnTheTkarvo20Card)
{
    SimCardBench bench(cardosTestImage(CardosProfile::tkarvo20));
    ASSERT_TRUE(bench.ready()) << bench.error();
    // The probe is driven directly, without the registry, so the log contains its own commands and
    // none of a recognition around it.
    CardSiemensTestMod probe(&bench.handler());
    probe.setHwSlotId(bench.slotId());
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_EQ(probe.getCardName().getAnsiString(), "CardSiemensTestMod");
    CardTypeList types;
    probe.getCardTypes(types);
    // All three types are present, so none of the files looked up below may be missing.
    EXPECT_EQ(types, (CardTypeList{{0x07000043, -1, 0}, {0x07000044, -1, 0}, {0x07000045, -1, 0}}));
    // EF 50 32, the key-encipherment key, then the certificate files from the end of the list.
    const std::string selectCertificates[] = {selectMf, "00 A4 01 0C 02 50 15", "00 A4 01 0C 02 43 04"};
    // P2 04 in a SELECT asks for file information, and the reads fit the file: EF 01 85 comes in
    // two pieces, 78 (120) bytes from offset 0 and 11 (17) bytes from offset 78, together 137. EF
    // 50 32 fits into one read of 37 (55) bytes.
    Commands expected{selectMf, "00 A4 01 0C 02 50 15", "00 A4 02 04 02 50 32 00", "00 B0 00 00 37",
                      selectMf, "00 A4 01 0C 02 50 15", "00 A4 01 0C 02 50 72",    "00 A4 01 0C 02 4B 02",
                      "00 A4 02 04 02 01 85 00", "00 B0 00 00 78", "00 B0 00 78 11"};
    // For each certificate the path is walked again from the master file. The file is selected
    // with P2 0C and not read: its existence is all the probe wants to know.
    for (const char* certificate : {"43 02", "43 01", "43 F1"}) {
        expected.insert(expected.end(), std::begin(selectCertificates), std::end(selectCertificates));
        expected.push_back(std::string("00 A4 02 0C 02 ") + certificate);
    }
    EXPECT_EQ(bench.commands(), expected);
}

// --- PIN initialisation ---

TEST(CardosInitPins, MulticardSetsBothPinsAfterTheTransportPin)
{
    Bench bench(CardosProfile::multicard20, 0x07000046);
    ASSERT_TRUE(bench.init()) << bench.bench.error();
    CardTraceRecorder trace;
    // Starts as false, so the true expected below must have been written by the call.
    bool mustInit = false;
    ASSERT_TRUE(bench.card->mustPinInitialize(mustInit));
    EXPECT_TRUE(mustInit);
    // Drops the commands of mustPinInitialize, so that the list below begins with those of
    // initPins.
    bench.forget();

    // The first PIN of the list belongs to reference 81 in the signature application, the second
    // to reference 01 at the master file. The master file is served first, so "55667788" travels
    // before "11223344", and each place needs its own VERIFY with the transport PIN.
    ASSERT_TRUE(bench.card->initPins(SecretUniString(cardosTransportPin), pinList({"11223344", "55667788"})))
        << trace.allText();
    // EF 2F 03 first (the transport PIN is not remembered yet).
    EXPECT_EQ(bench.bench.commands(),
              (Commands{selectMf, "00 A4 02 04 02 2F 03 00", "00 B0 00 00 06", selectMf, "00 20 00 F0 05 " + ascii(cardosTransportPin), "00 24 01 01 08 " + ascii("55667788"),
                        selectSignatureApplication, "00 20 00 F1 05 " + ascii(cardosTransportPin),
                        "00 24 01 81 08 " + ascii("11223344"), selectPinRecord, increasePinRecord}));
    // The increased record must now read as initialised; the same question gave true before.
    ASSERT_TRUE(bench.card->mustPinInitialize(mustInit));
    EXPECT_FALSE(mustInit);
    // The new PINs are the card's now.
    EXPECT_TRUE(bench.card->verify(SecretUniString("11223344")));
    // The last value is "11223344" as hex digits without blanks, so a PIN written to the trace in
    // hex form is caught as well.
    for (const char* value : {cardosTransportPin, "11223344", "55667788", "3131323233333434"})
        EXPECT_FALSE(trace.containsValue(value)) << value;
}

// A PIN initialisation reads the transport PIN from the card, sends it in VERIFY and the new
// PINs in CHANGE REFERENCE DATA: every command and answer buffer on the road (card object, ISO
// layer, slot handler, PC/SC slot and controller) wipes, so no freed block of the program holds
// any of the three PINs (distinctive ones, set on the card).
TEST(CardosPinMemory, APinInitialisationLeavesNoPinInFreedMemory)
{
    // A value of its own instead of the usual transport PIN, so that a hit in freed memory can
    // only stem from this test.
    constexpr char transportPin[] = "58271";
    const sim::Bytes transport(transportPin, transportPin + 5);
    // The image is changed before the bench is built from it; the card object must see the new
    // transport PIN from its first command on.
    sim::CardImage image = cardosTestImage(CardosProfile::multicard20);
    const sim::Bytes usual = {'1', '2', '3', '4', '5'};
    // Each PIN object still holding the usual transport PIN gets the new one, because initPins
    // verifies it under two references, F0 and F1.
    for (sim::PinObject& pin : image.pins)
        if (pin.value.get() == usual)
            pin.value = sim::SecretBytes(transport);
    // The file has to agree with the PIN objects: initPins compares the typed PIN with its content
    // before it sends a VERIFY.
    sim::FileNode* file = image.find(sim::Path{0x3F00, 0x2F03});
    ASSERT_NE(file, nullptr);
    file->content = transport;
    // Five digits and one 00 byte make the 6 bytes that the command "00 B0 00 00 06" reads.
    file->content.push_back(0x00);
    FamilyCardBench bench(image, {0x07000046, -1, 0});
    ASSERT_TRUE(bench.init()) << bench.bench.error();
    // The needles are the transport PIN and both new PINs, in their ASCII form.
    FreedSecretScan scan({asciiNeedle(transportPin), asciiNeedle("73914682"), asciiNeedle("46820573")});
    if (!scan.available())
        GTEST_SKIP() << FreedSecretScan::unavailableReason;
    // Kept outside the block so that the result can be checked after the PIN objects are gone.
    bool done = false;
    {
        // The test's own PIN objects are created before start() and destroyed after stop(). Blocks
        // freed by the test thus stay out of the scan, which covers initPins alone.
        const ObjList<SecretUniString> pins = pinList({"73914682", "46820573"});
        const SecretUniString typed(transportPin);
        scan.start();
        done = bench.card->initPins(typed, pins);
        scan.stop();
    }
    EXPECT_TRUE(done);
    // These two commands show that the transport PIN really was read from the card and sent to it.
    // Without them, a run that handled no PIN would also give no hits.
    EXPECT_EQ(bench.bench.commands().at(2), "00 B0 00 00 06");
    EXPECT_EQ(bench.bench.commands().at(4), "00 20 00 F0 05 " + ascii(transportPin));
    // Zero hits mean something only if freed blocks were looked at.
    EXPECT_GT(scan.scanned(), 0);
    EXPECT_EQ(scan.hits(), 0) << scan.report();
}

// Three refusals at different depths: a wrong transport PIN after reading the card's copy, a wrong
// number of PINs before any command, and a card type without this function.
TEST(CardosInitPins, RefusedBeforeAnyPinTravels)
{
    {
        Bench bench(CardosProfile::multicard20, 0x07000047);
        ASSERT_TRUE(bench.init()) << bench.bench.error();
        CardTraceRecorder trace;
        EXPECT_FALSE(bench.card->initPins(SecretUniString("54321"), pinList({"11223344", "55667788"})));
        EXPECT_TRUE(trace.hasMessage("transport pin differs from expected value")) << trace.allText();
        // The log may hold the commands that read the transport PIN file, so it isn't expected to
        // be empty; only a VERIFY (00 20) is forbidden. The first five characters of a command are
        // its first two bytes.
        for (const std::string& command : bench.bench.commands())
            EXPECT_NE(command.substr(0, 5), "00 20") << command;
    }
    {
        Bench bench(CardosProfile::card22, 0x07000049);
        ASSERT_TRUE(bench.init()) << bench.bench.error();
        CardTraceRecorder trace;
        // This card takes four PINs. The count is checked ahead of the transport PIN file, hence
        // the empty log.
        EXPECT_FALSE(bench.card->initPins(SecretUniString(cardosTransportPin), pinList({"1", "2", "3"})));
        EXPECT_TRUE(trace.hasMessage("invalid pin count 3")) << trace.allText();
        EXPECT_TRUE(bench.bench.commands().empty());
    }
    {
        Bench bench(CardosProfile::tkarvo20, 0x07000043);
        ASSERT_TRUE(bench.init()) << bench.bench.error();
        CardTraceRecorder trace;
        EXPECT_FALSE(bench.card->initPins(SecretUniString(cardosTransportPin), pinList({"123456"})));
        EXPECT_TRUE(trace.hasError("CERR_I_UNSUPORTED", "initPins not supported")) << trace.allText();
        EXPECT_TRUE(bench.bench.commands().empty());
    }
}

TEST(CardosInitPins, Card22SetsPinsAndPuksInItsOrder)
{
    Bench bench(CardosProfile::card22, 0x0700004A);
    ASSERT_TRUE(bench.init()) << bench.bench.error();
    // The places in the list map to references as follows: first to 81 and second to 8A in the
    // signature application, third to 01 and fourth to 02 at the master file. As the master file
    // comes first, the third and fourth values are sent before the others.
    ASSERT_TRUE(bench.card->initPins(SecretUniString(cardosTransportPin),
                                     pinList({"11111112", "22222223", "33333334", "44444445"})));
    // Only the last ten commands are compared; those before them fetch the transport PIN.
    const Commands commands = bench.bench.commands();
    EXPECT_EQ(after(commands, commands.size() - 10),
              (Commands{selectMf, "00 20 00 F0 05 " + ascii(cardosTransportPin), "00 24 01 01 08 " + ascii("33333334"),
                        "00 24 01 02 08 " + ascii("44444445"), selectSignatureApplication,
                        "00 20 00 F1 05 " + ascii(cardosTransportPin), "00 24 01 81 08 " + ascii("11111112"),
                        "00 24 01 8A 08 " + ascii("22222223"), selectPinRecord, increasePinRecord}));
    // The transport PIN is read once and remembered.
    bench.forget();
    EXPECT_FALSE(bench.card->initPins(SecretUniString("54321"), pinList({"1", "2", "3", "4"})));
    EXPECT_TRUE(bench.bench.commands().empty());
}

TEST(CardosInitPin, TransportPinThenPinPukAndRecord)
{
    Bench bench(CardosProfile::card24, 0x07000052);
    ASSERT_TRUE(bench.init()) << bench.bench.error();
    CardTraceRecorder trace;
    ASSERT_TRUE(bench.card->initPin(SecretUniString(cardosTransportPin), SecretUniString("24682468")))
        << trace.allText();
    // Unlike initPins, initPin doesn't read the transport PIN file: the typed value goes straight
    // into VERIFY. The PIN record is again increased last, after the PIN has been set.
    EXPECT_EQ(bench.bench.commands(),
              (Commands{selectSignatureApplication, "00 20 00 F1 05 " + ascii(cardosTransportPin),
                        "00 24 01 81 08 " + ascii("24682468"), "00 2C 03 8A 00", selectPinRecord, increasePinRecord}));
    // Proves that the card has stored the new PIN, not just that the commands looked right.
    EXPECT_TRUE(bench.card->verify(SecretUniString("24682468")));

    // Another card id on the same profile: whether initPin is offered depends on the module, and
    // the refusal comes before any command.
    Bench auth(CardosProfile::card24, 0x07000053);
    ASSERT_TRUE(auth.init());
    trace.clear();
    EXPECT_FALSE(auth.card->initPin(SecretUniString(cardosTransportPin), SecretUniString("24682468")));
    EXPECT_TRUE(trace.hasMessage("initPin not supported"));
    EXPECT_TRUE(auth.bench.commands().empty());
}

TEST(CardosMustPinInitialize, FromTheOneRecordOfFe15)
{
    {
        // An image with two records, where exactly one is expected.
        Bench bench(CardosProfile::tkarvo20, 0x07000043, {.twoPinRecords = true});
        ASSERT_TRUE(bench.init());
        CardTraceRecorder trace;
        // Preset to true, so the false below shows that the method resets the flag even when it
        // fails. A caller must therefore check the return value before using the flag.
        bool mustInit = true;
        EXPECT_FALSE(bench.card->mustPinInitialize(mustInit));
        EXPECT_FALSE(mustInit);
        EXPECT_TRUE(trace.hasMessage("unexpexted count of records")) << trace.allText();
        EXPECT_TRUE(familyEventsInOrder(bench.events->events(), {LG_CARD_FAILED}));
    }
    {
        // For this module the answer is a plain no, given without asking the card.
        Bench bench(CardosProfile::tkarvo20, 0x07000044);
        ASSERT_TRUE(bench.init());
        bool mustInit = true;
        EXPECT_TRUE(bench.card->mustPinInitialize(mustInit));
        EXPECT_FALSE(mustInit);
        EXPECT_TRUE(bench.bench.commands().empty());
    }
}

// --- PIN commands ---

TEST(CardosPinCommands, VerifyAndChangeWithTheirStatusBits)
{
    Bench bench(CardosProfile::tkarvo20, 0x07000043);
    ASSERT_TRUE(bench.init());
    CardTraceRecorder trace;
    // Length outside 6 to 6: nothing is sent.
    EXPECT_FALSE(bench.card->verify(SecretUniString("12345")));
    EXPECT_TRUE(trace.hasMessage("Pin length (= 5) not valid."));
    EXPECT_FALSE(bench.card->changePin(SecretUniString(cardosSignaturePin6), SecretUniString("1234567")));
    EXPECT_TRUE(trace.hasMessage("Incorrect Pin length."));
    // The one command is the selection of the application. Neither the five-digit nor the
    // seven-digit PIN has reached the card.
    EXPECT_EQ(bench.bench.commands(), (Commands{selectSignatureApplication}));
    bench.forget();

    // A wrong PIN (63 C2): 0x20000, then 0x800000.
    EXPECT_FALSE(bench.card->verify(SecretUniString("999999")));
    EXPECT_TRUE(familyEventsInOrder(bench.events->events(), {LG_CARD_PIN_WRONG, LG_CARD_FAILED}));
    bench.forget();

    // The old PIN verified, then the new one alone with P1 01.
    ASSERT_TRUE(bench.card->changePin(SecretUniString(cardosSignaturePin6), SecretUniString("246824")));
    EXPECT_EQ(bench.bench.commands(),
              (Commands{selectSignatureApplication, "00 20 00 81 06 " + ascii(cardosSignaturePin6),
                        "00 24 01 81 06 " + ascii("246824")}));
    // Two events, one for the accepted old PIN and one for the accepted new PIN.
    EXPECT_TRUE(familyEventsInOrder(bench.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED,
                                                             LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED}));
    EXPECT_TRUE(bench.card->verify(SecretUniString("246824")));
    // Right, new and wrong PINs alike must stay out of the trace.
    for (const char* value : {cardosSignaturePin6, "246824", "999999"})
        EXPECT_FALSE(trace.containsValue(value)) << value;
}

TEST(CardosPinPad, TemplatesByPinLengthsAndCapabilities)
{
    // The templates are APDUs in which FF marks the places the reader fills with digits. One row
    // stands for each combination of PIN length and capabilities.
    struct Case {
        DWORD cardId;
        const char* initTemplate;
        bool initOffered;
        const char* changeTemplate;
        int newPinPosition;
        bool initPinAble;
        bool multiInitPins;
    };
    const Case cases[] = {
        {0x07000043, "00 24 01 81 06 FF FF FF FF FF FF", true,
         "00 24 00 81 0C FF FF FF FF FF FF FF FF FF FF FF FF", 12, false, false},
        {0x07000052, "00 24 01 81 08 FF FF FF FF FF FF FF FF", true,
         "00 24 00 81 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", 14, true, false},
        {0x0700004D, "00 24 01 01", false, "00 24 00 01", 0, false, false},
        {0x07000047, "00 24 01 01 08 FF FF FF FF FF FF FF FF", false,
         "00 24 00 01 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", 14, false, true},
        {0x07000060, "00 24 01 81 08 FF FF FF FF FF FF FF FF", false,
         "00 24 00 81 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", 14, false, true},
    };
    for (const Case& c : cases) {
        // Names the row by the bytes of the id in memory order, so on a little-endian machine
        // 0x07000043 shows as "43 00 00 07".
        SCOPED_TRACE(hexText(ByteBuffer(reinterpret_cast<const BYTE*>(&c.cardId), 4)));
        // No handler is given: the templates are built from the module's PIN lengths alone.
        CardSiemensX card(nullptr, c.cardId);
        SecureVerifyPinInfo init;
        // The return value says whether the card offers the function. The template is filled
        // either way, so both are compared even where false is expected.
        EXPECT_EQ(card.getSecureInitPinBytes(init), c.initOffered);
        EXPECT_EQ(hexText(init.apdu), c.initTemplate);
        // Positions count from 1. Four header bytes and the length byte come first, so the PIN
        // starts at byte 6.
        EXPECT_EQ(init.pinPosition, 6);
        SecureChangePinInfo change;
        EXPECT_TRUE(card.getSecureChangeBytes(change));
        EXPECT_EQ(hexText(change.apdu), c.changeTemplate);
        // The new PIN follows the old one: 6 + 6 = 12 for six-digit PINs and 6 + 8 = 14 for
        // eight-digit ones. A template without PIN bytes, as for 0x0700004D, gives 0.
        EXPECT_EQ(change.newPinPosition, c.newPinPosition);
        EXPECT_EQ(card.isInitPinAbleKl23(), c.initPinAble);
        EXPECT_EQ(card.useMultiInitPins(), c.multiInitPins);
        EXPECT_TRUE(card.cardCapability2() && card.isVerifyAbleKl23() && card.isChangePinAbleKl23());
    }
    EXPECT_TRUE(CardSiemensX(nullptr, 0x07000046).getExtraFlag());
    EXPECT_FALSE(CardSiemensX(nullptr, 0x07000043).getExtraFlag());
    SignMod none;
    // Passes if getSignMod refuses the id and also if it succeeds with an unusable module; only a
    // usable module is wrong here.
    EXPECT_FALSE(CardSiemensX(nullptr, 0x07000081).getSignMod(none) && none.useAble);
}

// --- Signature and decipher ---

TEST(CardosModSign, CommandsByTypeAndKeyLength)
{
    const ByteBuffer digestInfo = familySha256DigestInfo();
    {
        // signType 1 with the 128-byte key read from the card.
        Bench bench(CardosProfile::tkarvo20, 0x07000044);
        ASSERT_TRUE(bench.init());
        ByteBuffer modulus;
        ByteBuffer exponent;
        // The key must be read first, because the length of the padding follows from the modulus.
        ASSERT_TRUE(bench.card->readPublicRsaKey(modulus, exponent));
        ASSERT_EQ(modulus.size(), 128);
        // modSign sends no VERIFY itself, so the PIN has to be presented before the log is
        // cleared.
        ASSERT_TRUE(bench.card->verify(SecretUniString(cardosCardPin6)));
        bench.forget();
        ByteBuffer signature;
        ASSERT_TRUE(bench.signer()->modSign(bench.module(), digestInfo, signature));
        // The block the card object is expected to build: 00 01, a run of FF, 00 and the
        // DigestInfo, as in PKCS#1 v1.5 signatures.
        ByteBuffer padded;
        padded.append(0x00);
        padded.append(0x01);
        // 128 - 3 - 51 gives 74 bytes of FF for a SHA-256 DigestInfo. With the three fixed bytes
        // the block is then exactly as long as the modulus.
        padded.ByteBuffer::insert(padded.size(), 128 - 3 - digestInfo.size(), 0xFF);
        padded.append(0x00);
        padded.insert(padded.size(), digestInfo);
        // Length 81 is 129, the 128 padded bytes behind a leading 00, and the closing 80 asks for
        // 128 bytes back. The signature is made with the decipher command, which is why the
        // padding is done outside the card.
        EXPECT_EQ(bench.bench.commands(), (Commands{"00 22 03 01 00", "00 22 41 A4 03 83 01 81",
                                                    "00 2A 80 86 81 00 " + hexText(padded) + " 80"}));
        EXPECT_TRUE(familySignatureOpens(cardosCertificate("auth"), digestInfo, signature));
    }
    {
        // signType 4 without a key read: 256 bytes, extended length.
        Bench bench(CardosProfile::trustCenter, 0x07000093);
        ASSERT_TRUE(bench.init());
        // Only the directory is selected and no PIN is presented, so this part can check the
        // commands but not a signature.
        ASSERT_TRUE(bench.card->selectSigDirectory());
        bench.forget();
        // The data already fills the 256-byte key, so it goes out without padding.
        ByteBuffer data;
        for (int i = 0; i < 256; ++i)
            data.append(static_cast<BYTE>(i));
        ByteBuffer result;
        bench.signer()->modSign(bench.module(), data, result);
        // Extended length: 00 01 01 stands for 257 data bytes, the leading 00 and 256 bytes of
        // data, and the closing 01 00 asks for 256 bytes.
        EXPECT_EQ(bench.bench.commands(), (Commands{"00 22 03 01 00", "00 22 01 B8 03 84 01 01",
                                                    "00 2A 80 86 00 01 01 00 " + hexText(data) + " 01 00"}));
    }
    {
        // 0x07000043: the last 20 bytes of the DigestInfo, no MSE.
        Bench bench(CardosProfile::tkarvo20, 0x07000043);
        ASSERT_TRUE(bench.init());
        // A SHA-1 DigestInfo, since this card takes exactly a 20-byte hash.
        const ByteBuffer sha1 = familySha1DigestInfo();
        ByteBuffer signature;
        ASSERT_TRUE(bench.card->sign(SecretUniString(cardosSignaturePin6), sha1, signature));
        // 14 is 20: the prefix stays behind and the card puts it back, as the check against the
        // full DigestInfo shows. The master file is selected at the end.
        EXPECT_EQ(bench.bench.commands(),
                  (Commands{selectSignatureApplication, "00 20 00 81 06 " + ascii(cardosSignaturePin6),
                            "00 2A 9E 9A 14 " + hexText(sha1.tail(sha1.size() - 20)) + " 00", selectMf}));
        EXPECT_TRUE(familySignatureOpens(cardosCertificate("ds"), sha1, signature));
    }
}

TEST(CardosModSign, DataThatDoesNotFitIsRefusedBeforeSending)
{
    Bench bench(CardosProfile::tkarvo20, 0x07000044);
    ASSERT_TRUE(bench.init());
    ByteBuffer modulus;
    ByteBuffer exponent;
    // Fixes the key length at 128 bytes, on which the first refusal below depends.
    ASSERT_TRUE(bench.card->readPublicRsaKey(modulus, exponent));
    bench.forget();
    CardTraceRecorder trace;
    // A copy, so that its signType can be altered without touching the module of the card object.
    SignMod module = bench.module();
    ByteBuffer result;
    // No room for the padding of a 128-byte key; no data at all; an unknown signType.
    EXPECT_FALSE(bench.signer()->modSign(module, filledBytes(126, 0x11), result));
    EXPECT_TRUE(trace.hasMessage("data length 126 invalid"));
    EXPECT_FALSE(bench.signer()->modSign(module, ByteBuffer(), result));
    module.signType = 5;
    EXPECT_FALSE(bench.signer()->modSign(module, familySha256DigestInfo(), result));
    EXPECT_TRUE(trace.hasMessage("mod->signType unsupported"));
    // Checked once for all three refusals, together with the result buffer, which must have stayed
    // empty.
    EXPECT_TRUE(bench.bench.commands().empty());
    EXPECT_TRUE(result.isEmpty());

    // signType 0 with more than 255 bytes: extended length, and Le in two bytes as well.
    module.signType = 0;
    module.cardId = 0x07000040;
    bench.signer()->modSign(module, filledBytes(300, 0x22), result);
    const Commands commands = bench.bench.commands();
    // A single command: signType 0 sets no security environment. The assertion also guards the
    // index access below.
    ASSERT_EQ(commands.size(), 1u);
    // Twenty characters are seven bytes, the header and the length field: 00 01 2C is 300 in
    // extended form.
    EXPECT_EQ(commands[0].substr(0, 20), "00 2A 9E 9A 00 01 2C");
    // The last three bytes are the final data byte 22 and the two-byte 00 00 that asks for the
    // answer.
    EXPECT_EQ(commands[0].substr(commands[0].size() - 8), "22 00 00");
}

TEST(CardosDecipher, KeyEnciphermentModuleDeciphersWithPin)
{
    Bench bench(CardosProfile::tkarvo20, 0x07000045);
    ASSERT_TRUE(bench.init());
    ByteBuffer modulus;
    ByteBuffer exponent;
    // Reads the key so that its length is known for the command below, then the log is cleared.
    ASSERT_TRUE(bench.card->readPublicRsaKey(modulus, exponent));
    bench.forget();
    const ByteBuffer cryptogram = cardosCryptogram("ke");
    ByteBuffer plain;
    ASSERT_TRUE(bench.card->decipher(SecretUniString(cardosCardPin6), cryptogram, plain));
    EXPECT_EQ(plain, fromHex(ascii("cardos")));
    // The key's directory is reached step by step from the master file before PIN 01 is verified.
    // The key is set through the same A4 template as for the signature of 0x07000044, and length
    // 81 again counts a leading 00 and 128 bytes.
    EXPECT_EQ(bench.bench.commands(),
              (Commands{"00 A4 00 0C 02 3F 00", "00 A4 01 0C 02 50 15", "00 A4 01 0C 02 50 72", "00 A4 01 0C 02 4B 02",
                        "00 20 00 01 06 " + ascii(cardosCardPin6), "00 22 03 01 00", "00 22 41 A4 03 83 01 81",
                        "00 2A 80 86 81 00 " + hexText(cryptogram) + " 80", selectMf}));

    // The signature module cannot decipher.
    Bench ds(CardosProfile::tkarvo20, 0x07000043);
    ASSERT_TRUE(ds.init());
    CardTraceRecorder trace;
    EXPECT_FALSE(ds.card->decipher(SecretUniString(cardosSignaturePin6), cryptogram, plain));
    EXPECT_TRUE(trace.hasMessage("could not decipher"));
    // The application is selected before the refusal, but the PIN isn't sent.
    EXPECT_EQ(ds.bench.commands(), (Commands{selectSignatureApplication}));
}

// --- Serial number, issuer certificates, retry counter, texts ---

TEST(CardosReadUid, GetDataAsItIsElseEf2F02)
{
    {
        Bench bench(CardosProfile::tkarvo20, 0x07000043, {.uid = "0A 0B 0C 0D"});
        ASSERT_TRUE(bench.init());
        ByteBuffer uid;
        ASSERT_TRUE(bench.card->readUID(uid));
        // What GET DATA delivers is passed on unchanged, without the leading 07 00 that the file
        // variant adds.
        EXPECT_EQ(uid, fromHex("0A 0B 0C 0D"));
        EXPECT_EQ(bench.bench.commands(), (Commands{"00 CA 01 81 10"}));
    }
    {
        Bench bench(CardosProfile::tkarvo20, 0x07000043);
        ASSERT_TRUE(bench.init());
        ByteBuffer uid;
        ASSERT_TRUE(bench.card->readUID(uid));
        // GET DATA gave nothing usable here, so the serial number comes from EF 2F 02, with 07 00
        // put in front of it.
        EXPECT_EQ(uid, fromHex(std::string("07 00 ") + cardosSerial));
        EXPECT_EQ(bench.bench.commands(),
                  (Commands{"00 CA 01 81 10", selectMf, "00 A4 02 04 02 2F 02 00", "00 B0 00 00 09"}));
    }
    {
        // Data under another status word is no serial number; a file without 5A gives none.
        Bench bench(CardosProfile::tkarvo20, 0x07000043, {.serialWithoutTag = true});
        ASSERT_TRUE(bench.init());
        std::string error;
        // The prepared answer carries the data 0A 0B under status 6A 88. Taking the data without
        // looking at the status would produce a false serial number.
        ASSERT_TRUE(bench.bench.simCard().addFault("header=00CA0181 raw=0A0B6A88", error)) << error;
        ByteBuffer uid;
        EXPECT_FALSE(bench.card->readUID(uid));
        EXPECT_TRUE(uid.isEmpty());
        // GET DATA and the three commands for EF 2F 02: the file was tried after the bad status,
        // and only then did the method give up.
        EXPECT_EQ(bench.bench.commands().size(), 4u);
        EXPECT_TRUE(familyEventsInOrder(bench.events->events(), {LG_CARD_FAILED}));
    }
}

TEST(CardosIssuerCertificates, SixPathsAndAnIndexOutsideRefused)
{
    Bench bench(CardosProfile::tkarvo20, 0x07000043);
    ASSERT_TRUE(bench.init());
    int count = 0;
    ASSERT_TRUE(bench.card->getIssuerCertCount(count));
    EXPECT_EQ(count, 6);
    ByteBuffer cert;
    // Index 5 is the last valid one of six, so it checks the upper edge from inside.
    ASSERT_TRUE(bench.card->readIssuerCert(5, cert));
    EXPECT_EQ(cert, fromHex("30 03 02 01 06"));
    CardTraceRecorder trace;
    bench.forget();
    // The count itself is the first index outside and -1 lies below the range. Both are refused
    // without a command.
    EXPECT_FALSE(bench.card->readIssuerCert(count, cert));
    EXPECT_FALSE(bench.card->readIssuerCert(-1, cert));
    EXPECT_TRUE(trace.hasError("CERR_I_INVALID_PARAMETER", "invalid issuert num"));
    EXPECT_TRUE(bench.bench.commands().empty());

    // Preset to 0, so the -1 below was written by the call.
    int remaining = 0;
    // True here doesn't mean that a counter was read: the value is -1 and a failure event is
    // reported. A caller must not take the result for a number of remaining tries.
    EXPECT_TRUE(bench.card->getFbz(remaining));
    EXPECT_EQ(remaining, -1);
    EXPECT_TRUE(familyEventsInOrder(bench.events->events(), {LG_CARD_FAILED}));
}

TEST(CardosDirectoryLists, FileIdsOfTag86)
{
    Bench bench(CardosProfile::tkarvo20, 0x07000044);
    ASSERT_TRUE(bench.init());
    // The list commands name no directory and work on the current one, so 50 15 has to be selected
    // first.
    ASSERT_TRUE(bench.card->selectMaster() && bench.card->selectDirectory({0x50, 0x15}));
    bench.forget();
    ByteBuffer dfs;
    ASSERT_TRUE(bench.card->listChildDfs(dfs));
    EXPECT_EQ(dfs, fromHex("43 04 50 72"));
    // The two bytes already in the buffer must survive: listChildEfs appends its file ids, two
    // bytes each, to what is there.
    ByteBuffer efs = fromHex("AA BB");
    ASSERT_TRUE(bench.card->listChildEfs(efs));
    EXPECT_EQ(efs, fromHex("AA BB 50 32 50 31 44 00 44 01 44 03"));
    // The same command serves both lists; P1 00 asks for directories and P1 01 for files.
    EXPECT_EQ(bench.bench.commands(), (Commands{"80 16 00 00 00", "80 16 01 00 00"}));
}

TEST(CardosTexts, TheFamilyTableAndUnknownStatusWords)
{
    CardSiemensX card(nullptr, 0x07000043);
    struct Case {
        const char* response;
        const char* text;
        bool result;
    };
    // Only the last two bytes count as status word, as "01 02 6A 82" shows. An unknown word keeps
    // the text that was there and still gives true, while a response of fewer than two bytes puts
    // an error text there and gives false.
    const Case cases[] = {
        {"98 50", "Overflow through INCREASE / underflow through DECREAS\n", true},
        {"01 02 6A 82", "File not found\n", true},
        {"6F FF", "Internal assertion (invalid internal error)\n", true},
        {"12 34", "earlier text", true},
        {"90", "response.size () < 2", false},
    };
    for (const Case& c : cases) {
        // Set anew for each row, so that "earlier text" can only survive by being left alone.
        UniString text("earlier text");
        EXPECT_EQ(card.getSwText(fromHex(c.response), text), c.result) << c.response;
        EXPECT_EQ(text.getAnsiString(), c.text) << c.response;
    }
    UniString empty;
    // The same unknown word as above, but with no earlier text to fall back on, gives false.
    EXPECT_FALSE(card.getSwText(fromHex("12 34"), empty));
}

// --- PKCS#15 through the probe ---

// The PKCS#15 reader's file access over the probe's own file operations.
class ProbeFileReader : public FileReaderIfc {
public:
    // Keeps only a reference, so the probe must outlive this reader.
    explicit ProbeFileReader(CardSiemensTestMod& probe) : probe(probe) {}

    bool readFromRoot(const ByteBuffer& path, ByteBuffer& out) override { return probe.readFileByPath(path, out); }
    // Reads a file relative to the directory selected at the moment. The last two bytes of the
    // path are the file and all before them directories: for 43 04 43 01 it selects 43 04 and
    // reads 43 01.
    bool readInSelectedDf(const ByteBuffer& path, ByteBuffer& out) override
    {
        // File ids are two bytes long, so an empty, one-byte or odd path is refused. This also
        // keeps the index size() - 2 below from going negative.
        if (path.size() < 2 || path.size() % 2 != 0)
            return false;
        // A path of just one id selects no directory and reads from the current one.
        if (path.size() > 2 && !probe.selectPathSkipMaster(ByteBuffer(path.data(), path.size() - 2)))
            return false;
        return probe.readFileBinary({path[path.size() - 2], path[path.size() - 1]}, out);
    }
    bool selectDirectoryByApplId(const ByteBuffer& aid) override { return probe.selectDirectoryAb(aid); }

private:
    CardSiemensTestMod& probe;
};

TEST(CardosPkcs15, SignTriplesOfTheTkarvo20CardAreReachableThroughTheProbe)
{
    SimCardBench bench(cardosTestImage(CardosProfile::tkarvo20));
    ASSERT_TRUE(bench.ready()) << bench.error();
    CardSiemensTestMod probe(&bench.handler());
    probe.setHwSlotId(bench.slotId());
    ProbeFileReader files(probe);
    // Declared after `probe` and `files`, and so destroyed before them; the reader works through
    // both.
    RP<Pkcs15Ifc> reader = createPkcs15Ifc(&files);
    int count = 0;
    ASSERT_TRUE(reader->getApplicationCount(count));
    ASSERT_EQ(count, 1);
    // The steps build on each other: application, query, then the sign data. Each is an ASSERT
    // because the next one has nothing to work on if it fails.
    ASSERT_TRUE(reader->selectApplication(0));
    ASSERT_TRUE(reader->signTripel.query(false));
    ASSERT_TRUE(reader->signTripel.getSignData());
    const auto& signData = reader->signTripel.signData;
    ASSERT_EQ(signData.size(), 3u);
    const char* labels[] = {"ds", "auth", "ke"};
    for (std::size_t i = 0; i < signData.size(); ++i) {
        const Pkcs15Ifc::SignData& data = signData[i];
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(data.keyLabel, labels[i]);
        EXPECT_EQ(data.keyModulusLength, 1024);
        // Both are optional in a triple, so they are checked before being dereferenced.
        ASSERT_TRUE(data.keyPath);
        ASSERT_TRUE(data.signCert);
        const ByteBuffer keyPath = data.keyPath->bytes;
        const ByteBuffer certPath = data.signCert->bytes;
        // A key path consists of directories only, so it is selected as a whole.
        EXPECT_TRUE(probe.selectPath(keyPath)) << hexText(keyPath);
        // At least one directory and one file id, two bytes each; a shorter path would leave no
        // directory to select in the next step.
        ASSERT_GE(certPath.size(), 4);
        EXPECT_TRUE(probe.selectPath(ByteBuffer(certPath.data(), certPath.size() - 2))) << hexText(certPath);
        // The last two bytes are the certificate file, looked up in the directory just selected.
        EXPECT_TRUE(probe.selectFile({certPath[certPath.size() - 2], certPath[certPath.size() - 1]}));
    }
}

// --- Created module ---

TEST(CardosCreatedModule, KeepsTheScannedModuleUnderTheCreatedId)
{
    SignMod scanned;
    // Used only as the source of a complete module; no card is needed for that.
    CardSiemensX profile(nullptr, 0x07000044);
    ASSERT_TRUE(profile.getSignMod(scanned));
    // Differs from the table's name, so the created card must have taken it from the scanned
    // module.
    scanned.cardName = "PKCS#15 AUTH";
    CardSiemens43CreatedMod created(nullptr, scanned);
    EXPECT_EQ(created.getCardName().getAnsiString(), "PKCS#15 AUTH");
    SignMod copy;
    ASSERT_TRUE(created.getSignMod(copy));
    // The scanned id 0x07000044 gives way to the created one, while the key reference 81 is kept.
    EXPECT_EQ(static_cast<DWORD>(copy.cardId), 0x87000000u);
    EXPECT_EQ(copy.keyId, 0x81);
}

} // namespace
