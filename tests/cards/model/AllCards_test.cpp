/*
 * Exercises the AllCards base class without a reader, on card objects held in memory. BareCard
 * shows what the class does by itself, ForwardingCard shows which plain operation an entry ends
 * in, and ScriptedCard supplies files, directories and responses and records the operations called
 * on it as text. Tests build their own card, run an operation and compare its result, its output
 * buffers, the recorded calls and the trace. A trace recorder has to exist before the operation it
 * observes. Larger groups of cases are tables that drive parameterised tests.
 */
#include "cards/model/AllCards.h"
#include "cards/model/CardId.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/ScriptedCard.h"
#include "support/readers/RecordingSeLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Overrides nothing, so a call ends in the body that AllCards itself supplies. It can be created
// only while AllCards has no pure virtual function: a new operation there needs a default body.
class BareCard : public AllCards {};

// ---------------------------------------------------------------------------------------------
// The uniform failure of the operations a card class does not offer.

struct UnsupportedCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    // The scope is "AllCards::" followed by this name.
    const char* scope;
    // Gives operations with different signatures one common shape. Output arguments are locals of
    // the lambda and are dropped; only the returned bool reaches the test.
    std::function<bool(AllCards&)> call;
};

// This value and the two after it stand at namespace scope so that the lambdas in the table can
// use them without a capture.
SecretUniString noPin;
ByteBuffer someBytes = fromHex("01 02");
const CardFileId fid = {0x50, 0x15};

// The scope differs from the label where an entry fails inside another operation. The forms ending
// in Sm report in the scope of the plain one they call, getPinLengthRange and getResetOption
// report in getSignMod because they ask for the module first, and overloads such as the two of
// readFileBinary share one scope.
const UnsupportedCase unsupportedCases[] = {
    {"getPinNames", "getSecureChangeBytes", [](AllCards& c) { UniString a, b, d; return c.getPinNames(a, b, d); }},
    {"getSecureInitPinBytesVerify", "getSecureInitPinBytes", [](AllCards& c) { SecureVerifyPinInfo i; return c.getSecureInitPinBytes(i); }},
    {"getSecureInitPinBytesChange", "getSecureInitPinBytes", [](AllCards& c) { SecureChangePinInfo i; return c.getSecureInitPinBytes(i); }},
    {"getSecureChangeBytes", "getSecureChangeBytes", [](AllCards& c) { SecureChangePinInfo i; return c.getSecureChangeBytes(i); }},
    {"getSecureVerifyBytes", "getSecureVerifyBytes", [](AllCards& c) { SecureVerifyPinInfo i; return c.getSecureVerifyBytes(i); }},
    {"selectSecureVerifyDirectory", "selectSecureVerifyDirectory", [](AllCards& c) { return c.selectSecureVerifyDirectory(); }},
    {"getCardModPin", "getCardModPin", [](AllCards& c) { CardModPin p; return c.getCardModPin(1, p); }},
    {"initPin", "initPin", [](AllCards& c) { return c.initPin(noPin, noPin); }},
    {"initPinsSm", "initPins", [](AllCards& c) { ObjList<SecretUniString> pins; return c.initPinsSm(noPin, pins); }},
    {"resetRetryCounter", "resetRetryCounter", [](AllCards& c) { return c.resetRetryCounter(noPin, noPin); }},
    {"verifySm", "verify", [](AllCards& c) { return c.verifySm(noPin); }},
    {"changePin", "changePin", [](AllCards& c) { return c.changePin(noPin, noPin); }},
    {"getFbz", "getFbz", [](AllCards& c) { int n = 0; return c.getFbz(n); }},
    {"readSignCert", "readSignCert", [](AllCards& c) { ByteBuffer b; return c.readSignCert(b); }},
    {"readIssuerCert", "readIssuerCert", [](AllCards& c) { ByteBuffer b; return c.readIssuerCert(0, b); }},
    {"signWithoutPin", "sign", [](AllCards& c) { ByteBuffer b; return c.sign(someBytes, b, true); }},
    {"signSm", "sign", [](AllCards& c) { ByteBuffer b; return c.signSm(noPin, someBytes, b); }},
    {"decipherWithoutPin", "decipher", [](AllCards& c) { ByteBuffer b; return c.decipher(someBytes, b, false); }},
    {"decipherSm", "decipher", [](AllCards& c) { ByteBuffer b; return c.decipherSm(noPin, someBytes, b); }},
    {"getTransportPinValue", "getTransportPinValue", [](AllCards& c) { SecretUniString p; return c.getTransportPinValue(p); }},
    {"readPublicRsaKey", "readPublicRsaKey", [](AllCards& c) { ByteBuffer m, e; return c.readPublicRsaKey(m, e); }},
    {"mustPinInitialize", "mustPinInitialize", [](AllCards& c) { bool b = false; return c.mustPinInitialize(b); }},
    {"setPinInitialize", "setPinInitialize", [](AllCards& c) { return c.setPinInitialize(); }},
    {"selectPinDirectory", "selectSigDirectory", [](AllCards& c) { return c.selectPinDirectory(); }},
    {"selectMaster", "selectMaster", [](AllCards& c) { return c.selectMaster(); }},
    {"selectDirectory", "selectDirectory", [](AllCards& c) { return c.selectDirectory(fid); }},
    {"selectDirectoryWithInfo", "selectDirectoryWithInfo", [](AllCards& c) { ByteBuffer f; return c.selectDirectoryWithInfo(fid, f); }},
    {"selectDirectoryAb", "selectDirectoryAb", [](AllCards& c) { return c.selectDirectoryAb(someBytes); }},
    {"selectDirectoryAbWithInfo", "selectDirectoryAbWithInfo", [](AllCards& c) { ByteBuffer f; return c.selectDirectoryAbWithInfo(someBytes, f); }},
    {"selectFile", "selectFile", [](AllCards& c) { return c.selectFile(fid); }},
    {"selectFileWithInfo", "selectFileWithInfo", [](AllCards& c) { ByteBuffer f; return c.selectFileWithInfo(fid, f); }},
    {"getDirectoryAbFromRoot", "getDirectoryAbFromRoot", [](AllCards& c) { ByteBuffer n; return c.getDirectoryAbFromRoot(someBytes, n); }},
    {"getFileSize", "getFileSize", [](AllCards& c) { int n = 0; return c.getFileSize(fid, n); }},
    {"readFileBinaryByOffset", "readFileBinary", [](AllCards& c) { ByteBuffer b; return c.readFileBinary(0, 10, 10, b); }},
    {"readFileBinaryWhole", "readFileBinary", [](AllCards& c) { ByteBuffer b; return c.readFileBinary(fid, b); }},
    {"writeFileBinaryByOffset", "writeFileBinary", [](AllCards& c) { return c.writeFileBinary(0, 10, someBytes); }},
    {"writeFileBinaryWhole", "writeFileBinary", [](AllCards& c) { return c.writeFileBinary(fid, someBytes); }},
    {"readRecords", "readRecords", [](AllCards& c) { ObjList<ByteBuffer> r; return c.readRecords(fid, r); }},
    {"readRecord", "readRecord", [](AllCards& c) { ByteBuffer r; return c.readRecord(0, r); }},
    {"updateRecord", "updateRecord", [](AllCards& c) { return c.updateRecord(0, someBytes); }},
    {"appendRecord", "appendRecord", [](AllCards& c) { return c.appendRecord(someBytes); }},
    {"increaseRecord", "increaseRecord", [](AllCards& c) { return c.increaseRecord(); }},
    {"readUID", "readUID", [](AllCards& c) { ByteBuffer u; return c.readUID(u); }},
    {"getKeyRetryCounter", "getKeyRetryCounter", [](AllCards& c) { int n = 0; return c.getKeyRetryCounter(n); }},
    {"findMods", "findMods", [](AllCards& c) { ObjList<SignMod> m; return c.findMods(m); }},
    {"getSignMod", "getSignMod", [](AllCards& c) { SignMod m; return c.getSignMod(m); }},
    {"getPinLengthRange", "getSignMod", [](AllCards& c) { int a = 0, b = 0; return c.getPinLengthRange(a, b); }},
    {"getResetOption", "getSignMod", [](AllCards& c) { return c.getResetOption(); }},
    {"selectKeyByName", "selectKeyByName", [](AllCards& c) { return c.selectKeyByName(UniString("key")); }},
    {"sendBytesToCard", "sendBytesToCard", [](AllCards& c) { ByteBuffer r; return c.sendBytesToCard(someBytes, r); }},
    {"sendBytesToCardHw", "sendBytesToCardHw", [](AllCards& c) { ByteBuffer r; return c.sendBytesToCardHw(someBytes, r); }},
    {"getResponse", "getResponse", [](AllCards& c) { ByteBuffer r; return c.getResponse(r); }},
};

class Unsupported : public testing::TestWithParam<UnsupportedCase> {};

// Runs once for each row of the table, with a new card and a new recorder, so counts start at
// zero.
TEST_P(Unsupported, FailsOnceInItsOwnScope)
{
    const UnsupportedCase& c = GetParam();
    BareCard card;
    CardTraceRecorder trace;
    EXPECT_FALSE(c.call(card));
    const std::string scope = std::string("AllCards::") + c.scope;
    // Compares the complete error list, so an entry that forwards must not add a second error of
    // its own. The empty second string means that the code comes without further text.
    EXPECT_EQ(trace.errors(), (std::vector<std::pair<std::string, std::string>>{{"CERR_I_UNSUPORTED", ""}}))
        << trace.allText();
    // The list above does not say where the error arose; this count ties it to the expected scope.
    EXPECT_EQ(trace.countCode("CERR_I_UNSUPORTED", scope), 1) << trace.allText();
}

INSTANTIATE_TEST_SUITE_P(AllCards, Unsupported, testing::ValuesIn(unsupportedCases),
                         [](const testing::TestParamInfo<UnsupportedCase>& info) { return info.param.label; });

// A failing operation still has a defined effect on its output arguments, and that effect differs
// between operations: some reset them, getPinLengthRange does not.
TEST(AllCardsDefaults, UnsupportedOperationsPresetTheirOutputs)
{
    BareCard card;
    // Starts at a plausible count, so the -1 can only come from getFbz().
    int remaining = 3;
    EXPECT_FALSE(card.getFbz(remaining));
    EXPECT_EQ(remaining, -1);

    UniString pin("PIN"), transport("TPIN"), puk("PUK");
    EXPECT_FALSE(card.getPinNames(pin, transport, puk));
    EXPECT_TRUE(pin.isEmpty());
    EXPECT_TRUE(transport.isEmpty());
    EXPECT_TRUE(puk.isEmpty());

    // A failed getPinLengthRange() leaves both values as the caller set them, 4 and 8 here, so
    // defaults placed in them beforehand survive.
    int low = 4, high = 8;
    EXPECT_FALSE(card.getPinLengthRange(low, high));
    EXPECT_EQ(low, 4);
    EXPECT_EQ(high, 8);
}

// Covers the defaults that answer from the object alone. The recorder and the call list stay in
// place throughout and are checked once, at the end.
TEST(AllCardsDefaults, BookkeepingWithoutCardWork)
{
    ScriptedCard card(CardTypeEntry{0x07000043, 2, 1});
    CardTraceRecorder trace;

    EXPECT_EQ(card.getCardId(), 0x07000043u);
    EXPECT_EQ(card.getCardIdEx(), (CardTypeEntry{0x07000043, 2, 1}));
    UniString name;
    // The expected name is taken from cardIdName() rather than written out, so the test follows
    // the name table when it changes.
    cardIdName(0x07000043, name);
    EXPECT_EQ(card.getCardName(), name);

    EXPECT_FALSE(card.isInitialised());
    // The default initCard() only has to set the flag: it succeeds without a card operation, as
    // the empty call list at the end shows.
    EXPECT_TRUE(card.initCard());
    EXPECT_TRUE(card.isInitialised());
    card.setInitialised(false);
    EXPECT_FALSE(card.isInitialised());
    card.setHwSlotId(5);
    EXPECT_EQ(card.getHwSlotId(), 5);

    // The start value -1 shows that the zero is written. Having no issuer certificates is a
    // success with count 0, not a failure.
    int count = -1;
    EXPECT_TRUE(card.getIssuerCertCount(count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(card.cardCapability3());
    EXPECT_FALSE(card.cardCapability2());
    EXPECT_FALSE(card.noPinRequired());
    // These three steps succeed by default without doing anything, so a card class that needs none
    // of them can leave them alone.
    EXPECT_TRUE(card.notifyPreVerify());
    EXPECT_TRUE(card.prepareTrustedChannel());
    EXPECT_TRUE(card.establishTrustedChannel());
    // Both start values differ from the expected ones, so getPinReference() has to write false and
    // 0 itself.
    bool global = true;
    int reference = 7;
    card.getPinReference(global, reference);
    EXPECT_FALSE(global);
    EXPECT_EQ(reference, 0);

    SignMod mod;
    // Set to true beforehand to show that setToMod() clears it even while it returns false for an
    // id without a module.
    mod.useAble = true;
    EXPECT_FALSE(card.setToMod(&mod, CardTypeEntry{0x07000043, -1, 0}));
    EXPECT_FALSE(mod.useAble);
    // A null module is accepted and answered with false.
    EXPECT_FALSE(card.setToMod(nullptr, CardTypeEntry{}));

    // When getSignModCard() answers false, the pointer passed in must still name the same card.
    AllCards* holder = &card;
    EXPECT_FALSE(card.getSignModCard(holder));
    EXPECT_EQ(holder, &card);

    // No code was traced and no operation recorded, so each false above is a regular answer and
    // not the unsupported failure that BareCard shows.
    EXPECT_TRUE(trace.codes().empty()) << trace.allText();
    EXPECT_TRUE(card.calls.empty());
}

TEST(AllCardsDefaults, LogReachesTheRegisteredListeners)
{
    BareCard card;
    RP<RecordingSeLog> events = new RecordingSeLog;
    card.addLog(events.get());
    // Two flags combined in one call arrive as one event with the combined value 0x41000, not as
    // two events. The bool is passed on unchanged as well.
    card.log(LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false);
    card.log(0x70000, true);
    EXPECT_EQ(events->events(), (SeLogEvents{{0x41000, false}, {0x70000, true}}));
}

TEST(AllCardsDefaults, CheckResponseReportsInTheCallersScope)
{
    // The base class has no reading of status words, so even 90 00 is answered with false and the
    // unsupported code.
    BareCard card;
    CardTraceRecorder trace;
    {
        // checkResponse() gets the caller's invocation and reports under its name. The block ends
        // that invocation before the trace is examined.
        CwlThInvocation caller("Caller::operation");
        EXPECT_FALSE(card.checkResponse(&caller, fromHex("90 00")));
    }
    EXPECT_EQ(trace.countCode("CERR_I_UNSUPORTED", "Caller::operation"), 1) << trace.allText();
    // The total is also one, so nothing was reported a second time under another scope.
    EXPECT_EQ(trace.countCode("CERR_I_UNSUPORTED"), 1);
}

// The secure-messaging entries and selectPinDirectory reach the plain operations of the class.
class ForwardingCard : public AllCards {
public:
    // One text per call: the operation and the lengths of its PINs, or the number of PINs for a
    // list.
    Calls calls;
    // What each override returns. The test sets it to both values to see that success and failure
    // are handed through.
    bool answer = true;

    using AllCards::decipher;
    using AllCards::sign;
    bool initPin(const SecretUniString& t, const SecretUniString& n) override { return note("initPin " + both(t, n)); }
    bool initPins(const SecretUniString& t, const ObjList<SecretUniString>& p) override
    {
        return note("initPins " + std::to_string(t.length()) + " " + std::to_string(p.count()));
    }
    bool verify(const SecretUniString& p) override { return note("verify " + std::to_string(p.length())); }
    bool changePin(const SecretUniString& o, const SecretUniString& n) override { return note("changePin " + both(o, n)); }
    // Copies the digest to the output before answering, so the test can tell that the caller's own
    // buffer was passed down. decipher() below does the same.
    bool sign(const SecretUniString& p, const ByteBuffer& d, ByteBuffer& s) override
    {
        s = d;
        return note("sign " + std::to_string(p.length()));
    }
    bool decipher(const SecretUniString& p, const ByteBuffer& d, ByteBuffer& out) override
    {
        out = d;
        return note("decipher " + std::to_string(p.length()));
    }
    bool selectSigDirectory() override { return note("selectSigDirectory"); }

private:
    // Records the call and gives the chosen answer, which keeps most overrides to one statement.
    bool note(const std::string& call)
    {
        calls.push_back(call);
        return answer;
    }
    // Writes the lengths in argument order, so \"4 6\" turns into \"6 4\" if a caller swaps the
    // old and the new PIN.
    static std::string both(const SecretUniString& a, const SecretUniString& b)
    {
        return std::to_string(a.length()) + " " + std::to_string(b.length());
    }
};

TEST(AllCardsDefaults, SecureMessagingEntriesCallTheirPlainForms)
{
    // The lengths differ on purpose: equal ones would hide exchanged arguments in the recorded
    // texts.
    const SecretUniString four("1234"), six("123456");
    ObjList<SecretUniString> pins;
    pins.add(new SecretUniString("111111"));
    pins.add(new SecretUniString("222222"));
    const ByteBuffer data = fromHex("AA BB");

    // The second pass makes each plain operation fail; the entries must then return false too, and
    // all seven calls are still made.
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        ForwardingCard card;
        card.answer = answer;
        ByteBuffer signature, plain;
        EXPECT_EQ(card.initPinSm(four, six), answer);
        EXPECT_EQ(card.initPinsSm(four, pins), answer);
        EXPECT_EQ(card.verifySm(six), answer);
        EXPECT_EQ(card.changePinSm(four, six), answer);
        EXPECT_EQ(card.signSm(six, data, signature), answer);
        EXPECT_EQ(card.decipherSm(four, data, plain), answer);
        EXPECT_EQ(card.selectPinDirectory(), answer);
        // The exact list shows that each entry calls its plain form once and reaches no other
        // override on the way.
        EXPECT_EQ(card.calls, (Calls{"initPin 4 6", "initPins 4 2", "verify 6", "changePin 4 6", "sign 6",
                                     "decipher 4", "selectSigDirectory"}));
        // Holds in the failing pass as well: the entry hands the buffer through and does not clear
        // it afterwards.
        EXPECT_EQ(signature, data);
        EXPECT_EQ(plain, data);
    }
}

TEST(AllCardsDefaults, ResetOptionAndPinLengthsComeFromTheCurrentModule)
{
    ScriptedCard card;
    SignMod mod;
    mod.pin.minLength = 6;
    mod.pin.maxLength = 8;
    // A number in the module but a bool from getResetOption(): 1 gives true, and the 0 set further
    // down gives false.
    mod.resetPin.resetOption = 1;
    card.signMod = mod;

    CardTraceRecorder trace;
    int low = 0, high = 0;
    EXPECT_TRUE(card.getPinLengthRange(low, high));
    EXPECT_EQ(low, 6);
    EXPECT_EQ(high, 8);
    EXPECT_TRUE(card.getResetOption());

    // Changes the module held by the card, not the local mod. The next call has to see it, so the
    // option is read from the current module each time and not remembered.
    card.signMod->resetPin.resetOption = 0;
    EXPECT_FALSE(card.getResetOption());
    EXPECT_TRUE(trace.codes().empty()) << trace.allText();
}

// ---------------------------------------------------------------------------------------------
// Path selection and reading a file by its path.

enum class PathOp { select, skipMaster, withInfo, readByPath };

struct PathCase {
    const char* label;
    PathOp op;
    const char* path;
    bool result;
    // The complete expected sequence, so one selection too many fails the case just as a missing
    // one does.
    Calls calls;
};

// A path is a row of two-byte ids. Reading treats the last id as the file and the ones before it
// as directories: 5015 4431 starts with selectMaster, selects 5015 and reads 4431. If the path
// itself begins with 3F00, selectMaster is left out, because selecting 3F00 already leads to the
// root.
const PathCase pathCases[] = {
    {"SelectWalksFromTheMaster", PathOp::select, "3F00 5015", true, {"selectDirectory 3F00", "selectDirectory 5015"}},
    {"SelectIgnoresAnOddLastByte", PathOp::select, "3F00 50", true, {"selectDirectory 3F00"}},
    {"SelectOfOneByteSendsNothing", PathOp::select, "3F", false, {}},
    {"SelectOfNothingSendsNothing", PathOp::select, "", false, {}},
    {"SelectStopsAtTheFirstFailure", PathOp::select, "3F00 6666 5015", false,
     {"selectDirectory 3F00", "selectDirectory 6666"}},
    {"SkipMasterPassesOver3F00", PathOp::skipMaster, "3F00 5015", true, {"selectDirectory 5015"}},
    {"SkipMasterAnywhere", PathOp::skipMaster, "5015 3F00 4401", true, {"selectDirectory 5015", "selectDirectory 4401"}},
    {"SkipMasterOfOneByte", PathOp::skipMaster, "3F", false, {}},
    {"WithInfoSelectsTheLastWithItsFci", PathOp::withInfo, "3F00 5015", true,
     {"selectDirectory 3F00", "selectDirectoryWithInfo 5015"}},
    {"WithInfoOfOneByte", PathOp::withInfo, "50", false, {}},
    {"ReadEfUnderTheMaster", PathOp::readByPath, "2F00", true, {"selectMaster", "readFileBinary 2F00"}},
    {"ReadFromTheMaster", PathOp::readByPath, "3F00 5015 4431", true,
     {"selectDirectory 3F00", "selectDirectory 5015", "readFileBinary 4431"}},
    {"ReadRelativeToTheMaster", PathOp::readByPath, "5015 4431", true,
     {"selectMaster", "selectDirectory 5015", "readFileBinary 4431"}},
    {"ReadNothingAfterAFailedSelection", PathOp::readByPath, "3F00 6666 4431", false,
     {"selectDirectory 3F00", "selectDirectory 6666"}},
    {"ReadMissingFile", PathOp::readByPath, "3F00 5015 4432", false,
     {"selectDirectory 3F00", "selectDirectory 5015", "readFileBinary 4432"}},
    {"ReadOfOneByte", PathOp::readByPath, "2F", false, {}},
};

class PathOperations : public testing::TestWithParam<PathCase> {};

// All rows run against the same small file tree and differ only in the operation, the path and
// what is expected.
TEST_P(PathOperations, CallSequence)
{
    const PathCase& c = GetParam();
    ScriptedCard card;
    // The table relies on these three entries. 6666 and 4432 are deliberately absent, so selecting
    // the one and reading the other fail.
    card.addFile("3F00 2F00", fromHex("61 00"));
    card.addFile("3F00 5015 4431", fromHex("30 03 02 01 05"));
    card.addDirectory("3F00 5015 4401");
    const ByteBuffer path = fromHex(c.path);

    // Filled beforehand so that a stale buffer is noticed: a read must replace the EE on success
    // and remove it on failure.
    ByteBuffer out = fromHex("EE");
    bool result = false;
    switch (c.op) {
    case PathOp::select:
        result = card.selectPath(path);
        break;
    case PathOp::skipMaster:
        result = card.selectPathSkipMaster(path);
        break;
    case PathOp::withInfo:
        result = card.selectPathWithInfo(path, out);
        if (result) {
            // The scripted card answers the selection with the two-byte id of the directory, so
            // the last two bytes of the path, 50 15, are expected.
            EXPECT_EQ(out, path.tail(path.size() - 2));
        }
        break;
    case PathOp::readByPath:
        result = card.readFileByPath(path, out);
        if (result) {
            // The only two-byte path that can be read is 2F00; the longer ones that succeed both
            // end at 4431.
            EXPECT_EQ(out, fromHex(path.size() == 2 ? "61 00" : "30 03 02 01 05"));
        } else {
            EXPECT_TRUE(out.isEmpty());
        }
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(card.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(AllCards, PathOperations, testing::ValuesIn(pathCases),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// One BER object from the selected EF.

ByteBuffer withContent(const char* header, int contentBytes)
{
    // The content counts up from 00 and wraps after FF, so 300 bytes end with 2B. A slice taken at
    // a wrong offset therefore differs from the expected one.
    ByteBuffer b = fromHex(header);
    for (int i = 0; i < contentBytes; ++i)
        b.append(static_cast<BYTE>(i));
    return b;
}

// Sizes count the header as well: 30 82 01 2C announces 300 content bytes after a header of 4, so
// the object has 304.
struct Asn1Case {
    const char* label;
    ByteBuffer file;
    int offset;
    // -1: the read fails.
    int size;
    // The trace line of the case (empty: none asserted).
    std::string message;
    // The reads of readFileBinary ("offset count fileSize"), when asserted.
    Calls reads;
    // The size the card announces for the file; -1: its real size.
    int fileSize = -1;
};

// The limit is the end of the object, offset plus header plus content, which must fit an int. With
// the six header bytes 30 84 and four length bytes, 7FFFFFF9 ends exactly at 2147483647 and is
// still requested. 7FFFFFFA ends one higher and is refused, and so is 7FFFFFF9 at offset 1.
const Asn1Case asn1Cases[] = {
    {"LongFormTwoLengthBytes", withContent("30 82 01 2C", 300), 0, 304, "readAsn1Data from:0  to:304",
     {"readFileBinary 0 7 304", "readFileBinary 0 304 304"}},
    {"ShortFormWithTrailingZeros", withContent("30 03 02 01 05 00 00 00", 0), 0, 5, "readAsn1Data from:0  to:5", {}},
    {"AtAnOffset", withContent("AA BB 04 02 01 02", 0), 2, 4, "readAsn1Data from:2  to:6",
     {"readFileBinary 2 4 6", "readFileBinary 2 4 6"}},
    {"TwoByteTag", withContent("5F 20 03 41 42 43", 0), 0, 6, "", {}},
    {"ZeroObject", withContent("00 00 30 03", 0), 0, -1, "invalid asn1 obj", {}},
    {"ErasedObject", withContent("FF FF FF FF", 0), 0, -1, "invalid asn1 obj", {}},
    {"FiveLengthBytes", withContent("30 85 01 00 00 00 00", 8), 0, -1, "unsupproted asn1 size 85", {}},
    {"IndefiniteLength", withContent("30 80 02 01 05 00 00", 0), 0, -1, "unsupproted asn1 size 80", {}},
    {"OneByteLeft", withContent("30 03 02", 0), 2, -1, "file size to short 1", {}},
    {"OffsetAtTheEnd", withContent("30 00", 0), 2, -1, "fileOffset(2) >= fileSize(2)", {}},
    {"TwoByteTagWithoutLength", withContent("1F 20", 0), 0, -1, "file size to short (no asn1)", {}},
    {"LengthBytesPastTheFile", withContent("30 83 01 00", 0), 0, -1, "invalid asn1 size", {}},
    // Four length bytes beyond the int range: refused after the header, without overflow.
    {"LengthBeyondInt", withContent("30 84 FF FF FF FF", 10), 0, -1, "invalid asn1 size", {"readFileBinary 0 7 16"}},
    {"EndBeyondInt", withContent("30 84 7F FF FF FA", 10), 0, -1, "invalid asn1 size", {"readFileBinary 0 7 16"}},
    {"EndBeyondIntAtAnOffset", withContent("00 30 84 7F FF FF F9", 10), 1, -1, "invalid asn1 size",
     {"readFileBinary 1 7 17"}},
    // The largest object that fits is asked for; the file is shorter.
    {"LargestObject", withContent("30 84 7F FF FF F9", 10), 0, -1, "unable to read 2147483647 bytes",
     {"readFileBinary 0 7 16", "readFileBinary 0 2147483647 16"}},
    {"LengthPastTheFile", withContent("30 82 01 2C", 10), 0, -1, "unable to read 304 bytes",
     {"readFileBinary 0 7 14", "readFileBinary 0 304 14"}},
    // A card that answers fewer header bytes than its file size promises.
    {"ShortAnswerToTheHeader", withContent("30", 0), 0, -1, "file size to short (no asn1)", {"readFileBinary 0 7 10"},
     10},
    {"NegativeOffset", withContent("30 00", 0), -1, -1, "fileOffset(-1) invalid", {}},
};

class ReadAsn1File : public testing::TestWithParam<Asn1Case> {};

// An object takes two reads. The first fetches the header: seven bytes, enough for a two-byte tag,
// 84 and four length bytes, or fewer if the file ends earlier, such as 4 bytes at offset 2 of a
// 6-byte file. The second starts at the same offset again and fetches the whole object, header
// included.
TEST_P(ReadAsn1File, OneObject)
{
    const Asn1Case& c = GetParam();
    ScriptedCard card;
    card.addFile("3F00 4401", c.file);
    // readAsn1File() takes no file id and reads the EF selected at that moment. This selection
    // leaves no entry in card.calls, so the expected lists hold reads only.
    card.selectEf("3F00 4401");
    CardTraceRecorder trace;

    ByteBuffer out = fromHex("EE EE");
    // The size is passed in and not asked from the card. A row can announce more than the file
    // holds: with 10 announced and 1 present, seven bytes are requested and one arrives.
    EXPECT_EQ(card.readAsn1File(c.offset, c.fileSize >= 0 ? c.fileSize : c.file.size(), out), c.size >= 0);
    if (c.size >= 0) {
        // Exactly one object, cut from the offset: the 8-byte file with trailing zeros gives its
        // first 5 bytes.
        EXPECT_EQ(out, ByteBuffer(c.file.data() + c.offset, c.size));
    } else {
        EXPECT_TRUE(out.isEmpty());
    }
    if (!c.message.empty()) {
        EXPECT_TRUE(trace.hasMessage(c.message, "AllCards::readAsn1File")) << trace.allText();
    }
    if (!c.reads.empty()) {
        EXPECT_EQ(card.calls, c.reads);
    }
}

INSTANTIATE_TEST_SUITE_P(AllCards, ReadAsn1File, testing::ValuesIn(asn1Cases),
                         [](const testing::TestParamInfo<Asn1Case>& info) { return info.param.label; });

// Walks a file of 36 bytes: 20 for the first object, 12 for the second and 4 zeros. The start of
// each object is the end of the one before, so headers are read at 0, 20 and 32.
TEST(ReadAsn1Objects, ObjectsStoredBackToBack)
{
    // Uses two length bytes for the value 16, which makes the header 4 bytes long and the object
    // 20.
    const ByteBuffer first = withContent("30 82 00 10", 16);
    const ByteBuffer second = withContent("30 0A", 10);
    ByteVec file(first);
    file.append(second);
    // The zeros read as an invalid object and end the walk. That is no failure, because two
    // objects were already found.
    file.append(fromHex("00 00 00 00"));
    ScriptedCard card;
    card.addFile("3F00 C000", file);

    ByteBuffer out;
    // The first flag allows falling back to the whole file, the second asks for all objects
    // instead of just the first.
    EXPECT_TRUE(card.readAsn1Objects({0xC0, 0x00}, out, false, true));
    ByteVec both(first);
    both.append(second);
    EXPECT_EQ(out, both);
    // Each object costs a header read and a full read. At 32 only 4 bytes are left, so the last
    // header read asks for 4 instead of 7.
    EXPECT_EQ(card.calls, (Calls{"getFileSize C000", "readFileBinary 0 7 36", "readFileBinary 0 20 36",
                                 "readFileBinary 20 7 36", "readFileBinary 20 12 36", "readFileBinary 32 4 36"}));

    card.calls.clear();
    // Without the second flag the walk stops after 20 bytes. The fallback is allowed but not used,
    // because an object was found.
    EXPECT_TRUE(card.readAsn1Objects({0xC0, 0x00}, out, true, false));
    EXPECT_EQ(out, first);
    EXPECT_EQ(card.calls, (Calls{"getFileSize C000", "readFileBinary 0 7 36", "readFileBinary 0 20 36"}));
}

TEST(ReadAsn1Objects, WholeFileOnlyWhenAsked)
{
    ScriptedCard card;
    // FF FF is no valid object, and with 5 bytes the file is shorter than the usual header read,
    // so 5 are requested.
    const ByteBuffer erased = fromHex("FF FF 01 02 03");
    card.addFile("3F00 C000", erased);

    // Both values must give the same result: whether the fallback runs depends on its own flag
    // alone.
    for (bool allObjects : {false, true}) {
        SCOPED_TRACE(allObjects);
        ByteBuffer out = fromHex("EE");
        card.calls.clear();
        // Without permission for the fallback, an unreadable header means failure, and the buffer
        // is emptied.
        EXPECT_FALSE(card.readAsn1Objects({0xC0, 0x00}, out, false, allObjects));
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(card.calls, (Calls{"getFileSize C000", "readFileBinary 0 5 5"}));

        card.calls.clear();
        // Here the fallback turns the failed parse into a success: the file is read once more by
        // its id and returned as it is.
        EXPECT_TRUE(card.readAsn1Objects({0xC0, 0x00}, out, true, allObjects));
        EXPECT_EQ(out, erased);
        EXPECT_EQ(card.calls, (Calls{"getFileSize C000", "readFileBinary 0 5 5", "readFileBinary C000"}));
    }

    // Without its size the file is not parsed; the fallback still reads what is there.
    ByteBuffer out;
    card.calls.clear();
    // No file C001 was added, so asking its size fails and no header is read. The whole read is
    // still tried, and its failure is the result.
    EXPECT_FALSE(card.readAsn1Objects({0xC0, 0x01}, out, true, true));
    EXPECT_EQ(card.calls, (Calls{"getFileSize C001", "readFileBinary C001"}));
}

// ---------------------------------------------------------------------------------------------
// Command chaining.

ByteBuffer chainedCommand(int dataLength, const char* trailer)
{
    // Five header bytes, then the data. The FF in the length position matches no data length used
    // here: the pieces expected below carry their own lengths.
    ByteVec command(fromHex("00 DA 01 02 FF"));
    for (int i = 0; i < dataLength; ++i)
        command.append(static_cast<BYTE>(i));
    command.append(fromHex(trailer));
    return command;
}

// Builds the text ScriptedCard records for one piece. The bytes from \"from\" up to but not
// including \"to\" have the same values as in chainedCommand(), so a piece that starts at the
// wrong place does not match.
std::string piece(const char* header, int from, int to, const char* trailer = "")
{
    ByteVec apdu(fromHex(header));
    for (int i = from; i < to; ++i)
        apdu.append(static_cast<BYTE>(i));
    apdu.append(fromHex(trailer));
    return "sendBytesToCard " + ScriptedCard::hex(apdu.data(), apdu.size());
}

TEST(SendBytesToCardChaining, PiecesOf128Bytes)
{
    ScriptedCard card;
    // One response for each command sent, in this order.
    card.responses = {fromHex("90 00"), fromHex("90 00"), fromHex("01 02 90 00")};
    ByteBuffer response;
    // 300 bytes make pieces of 128, 128 and 44, with length bytes 80, 80 and 2C. All but the last
    // carry the class byte 10 passed in; the last has the command's own 00 and is the only one
    // with the trailing byte.
    EXPECT_TRUE(card.sendBytesToCardChaining(0x10, 300, chainedCommand(300, "00"), response));
    EXPECT_EQ(card.calls, (Calls{piece("10 DA 01 02 80", 0, 128), piece("10 DA 01 02 80", 128, 256),
                                 piece("00 DA 01 02 2C", 256, 300, "00")}));
    // The caller gets the answer to the last piece, status word included; the earlier 90 00 are
    // not collected.
    EXPECT_EQ(response, fromHex("01 02 90 00"));
}

TEST(SendBytesToCardChaining, AFailedResponseEndsTheChain)
{
    ScriptedCard card;
    // The second piece is refused, so the third must not be sent. Only two responses are needed.
    card.responses = {fromHex("90 00"), fromHex("6A 80")};
    ByteBuffer response;
    EXPECT_FALSE(card.sendBytesToCardChaining(0x10, 300, chainedCommand(300, "00"), response));
    EXPECT_EQ(card.calls.size(), 2u);
    // The refusing status word stays in the buffer, so the caller can still see why the chain
    // ended.
    EXPECT_EQ(response, fromHex("6A 80"));
}

TEST(SendBytesToCardChaining, RefusesCommandsWithoutDataOrTrailer)
{
    struct Case {
        int dataLength;
        ByteBuffer command;
    };
    // A valid command has at least 5 header bytes, its data and one trailing byte. For 4 data
    // bytes that is 10, and the third case has 9; for 10 it is 16, and the last case has 10. A
    // length of zero or below is refused whatever the command holds.
    const Case cases[] = {
        {0, chainedCommand(0, "00")},
        {-1, chainedCommand(4, "00")},
        {4, chainedCommand(4, "")},     // no trailing byte
        {10, chainedCommand(4, "00")},  // shorter than its data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataLength);
        ScriptedCard card;
        CardTraceRecorder trace;
        ByteBuffer response;
        EXPECT_FALSE(card.sendBytesToCardChaining(0x10, c.dataLength, c.command, response));
        // The check comes before the first piece, so a refused command leaves the card untouched.
        EXPECT_TRUE(card.calls.empty());
        EXPECT_TRUE(trace.hasMessage("data invalid", "AllCards::sendBytesToCardChaining")) << trace.allText();
    }
}

// ---------------------------------------------------------------------------------------------
// Status-word texts.

TEST(TraceResponse, TextOfTheStatusWordInTheCallersScope)
{
    struct Case {
        const char* response;
        std::vector<std::string> messages;
    };
    // The status word is the last two bytes, so data in front of it does not matter. 90 00 gives
    // no message, and neither does a response of fewer than two bytes.
    const Case cases[] = {
        {"6A 82", {"File or application not found\n"}},
        {"01 02 6A 82", {"File or application not found\n"}},
        {"6A 88", {"no crc"}},
        {"90 00", {}},
        {"01 90 00", {}},
        {"6A", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        ScriptedCard card;
        card.swTexts["6A82"] = "File or application not found\n";
        // The expected \"no crc\" for 6A 88 therefore comes from a general text that stands in for
        // an empty entry.
        card.swTexts["6A88"] = "";  // a family table entry without text
        CardTraceRecorder trace;
        {
            CwlThInvocation caller("Caller::operation");
            card.traceResponse(&caller, fromHex(c.response));
        }
        // The first check looks at the caller's scope, the second at all scopes: together they
        // show that no message was written anywhere else.
        EXPECT_EQ(trace.messages("Caller::operation"), c.messages);
        EXPECT_EQ(trace.messages().size(), c.messages.size()) << trace.allText();
    }
}

// ---------------------------------------------------------------------------------------------
// Walking the file tree.

class RecordingVisitor : public CardPathVisitor {
public:
    // The path is brought into the form that text() produces, so \"3F00 6000\" can be written with
    // a space and still be compared.
    explicit RecordingVisitor(std::string refused = "") : refused(ScriptedCard::key(refused)) {}

    void visitEf(const ByteBuffer& efPath) override { visits.push_back("EF " + text(efPath)); }
    // Records the directory before deciding. A refused one therefore appears in visits, but
    // nothing below it does.
    bool visitDf(const ByteBuffer& dfPath) override
    {
        visits.push_back("DF " + text(dfPath));
        return text(dfPath) != refused;
    }

    Calls visits;

private:
    static std::string text(const ByteBuffer& p) { return ScriptedCard::hex(p.data(), p.size()); }
    std::string refused;
};

TEST(ReadPathHelper, OffersChildrenAndWalksTheTakenDirectories)
{
    ScriptedCard card;
    card.addDirectory("3F00 5015");
    card.addDirectory("3F00 6000");
    // Takes the parent path, then its files, then its subdirectories.
    card.listChildren("3F00", "2F00 2F02", "5015 6000");
    card.listChildren("3F00 5015", "4401", "");
    RecordingVisitor visitor("3F00 6000");

    // Files are offered before directories, and a directory that is taken is walked completely
    // before its next sibling is offered. That puts 4401 below 5015 ahead of 6000.
    EXPECT_TRUE(card.readPathHelper(fromHex("3F00"), visitor));
    EXPECT_EQ(visitor.visits, (Calls{"EF 3F002F00", "EF 3F002F02", "DF 3F005015", "EF 3F0050154401", "DF 3F006000"}));
    // To go down, the walk selects the full path again from 3F00, so it does not depend on what
    // was selected last. 6000 was refused and is never selected.
    EXPECT_EQ(card.calls, (Calls{"selectDirectory 3F00", "listChildEfs", "listChildDfs", "selectDirectory 3F00",
                                 "selectDirectory 5015", "listChildEfs", "listChildDfs"}));
}

TEST(ReadPathHelper, EndsAfterTheSelectionWhenNothingIsListed)
{
    ScriptedCard card;
    card.addDirectory("3F00 5015");
    RecordingVisitor visitor;
    // A directory without listed children is a completed walk, not a failure.
    EXPECT_TRUE(card.readPathHelper(fromHex("3F00 5015"), visitor));
    EXPECT_TRUE(visitor.visits.empty());

    // Empty, one-byte and odd-length paths are refused before any command. This is stricter than
    // selectPath(), which ignores an odd last byte.
    for (const char* invalid : {"", "3F", "3F00 50"}) {
        card.calls.clear();
        EXPECT_FALSE(card.readPathHelper(fromHex(invalid), visitor)) << invalid;
        EXPECT_TRUE(card.calls.empty()) << invalid;
    }
    // The path is well formed here, but no such directory exists, so the walk fails at its
    // selection.
    EXPECT_FALSE(card.readPathHelper(fromHex("3F00 6666"), visitor));
}

TEST(ReadPathHelper, ADirectoryListedBelowItselfEndsAtTheDepthLimit)
{
    ScriptedCard card;
    card.listChildren("3F00", "", "3F00");  // 3F00 3F00 selects the MF again, and so on
    RecordingVisitor visitor;
    CardTraceRecorder trace;

    // The failure at the deepest level has to come back through all the levels above it.
    EXPECT_FALSE(card.readPathHelper(fromHex("3F00"), visitor));
    // Each level offers one directory before going down. The path starts with one id and grows by
    // one per visit, so the refused path is one id longer than the number of visits.
    EXPECT_EQ(static_cast<int>(visitor.visits.size()), AllCards::maxWalkDepth);
    EXPECT_TRUE(trace.hasMessage("path too deep (17)", "AllCards::readPathHelper")) << trace.allText();
}

} // namespace
