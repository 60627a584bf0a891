// The PC/SC PIN pad: the part-10 verify and modify structures as bytes, and verifyKl23 /
// changePinKl23 over the fake PC/SC library with the card model's PIN description and templates:
// which features a reader is driven with, what is refused, and what comes back.
#include "readers/pcsc/HwSlotPCSC.h"
#include "readers/pcsc/PcScPinPadStructure.h"

#include "cards/model/CardModPin.h"
#include "cards/model/SecureVerifyPinInfo.h"
#include "readers/pcsc/PcScCodes.h"
#include "readers/pcsc/PcScControll.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/TestRegex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// The same number loads the simulated card and attaches the fake reader, so a reader added with it
// finds that card inserted.
constexpr int simSlot = 3;

// The expected headers are written out as literals, so this is the check on the bytes themselves;
// the fixture tests further down build their expectation with the same builder and only show that
// it reaches the reader.
TEST(PcScPinPadStructure, VerifyStructureByteByByte)
{
    struct Case {
        int minLength;
        int maxLength;
        int format;
        const char* header;  // bytes 0 to 14
    };
    // Only the three bytes after 3C1E depend on the format: 0 and 3 give the same bytes, and 9,
    // which matches no known format, leaves them zero. The length pair holds the maximum first, so
    // 4 and 8 become 0804, while 16 and 20 both drop to 15 and become 0F0F.
    const Case cases[] = {
        {4, 8, 0, "3C1E 020000 0804 02 00 0000 00 000000"},
        {4, 8, 1, "3C1E 894004 0804 02 00 0000 00 000000"},
        {4, 8, 2, "3C1E 010000 0804 02 00 0000 00 000000"},
        {4, 8, 3, "3C1E 020000 0804 02 00 0000 00 000000"},
        {4, 8, 9, "3C1E 000000 0804 02 00 0000 00 000000"},
        // Both lengths are held at most as 15.
        {4, 16, 0, "3C1E 020000 0F04 02 00 0000 00 000000"},
        {16, 20, 0, "3C1E 020000 0F0F 02 00 0000 00 000000"},
    };
    // Thirteen bytes, which is where the 0d000000 in the expected length field comes from.
    const ByteBuffer apdu = fromHex("00 20 00 81 08 20 FF FF FF FF FF FF FF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // The header passes through fromHex and toHex to lose its spaces and upper case, since
        // toHex writes plain lower-case digits. The 15 header bytes are followed by the four-byte
        // length and then the unchanged command.
        EXPECT_EQ(toHex(PcScPinPadStructure::verify(c.minLength, c.maxLength, c.format, apdu)),
                  toHex(fromHex(c.header)) + "0d000000" + toHex(apdu));
    }
}

TEST(PcScPinPadStructure, ModifyStructureByteByByte)
{
    struct Case {
        int minLength;
        int maxLength;
        int oldPosition;
        int newPosition;
        int format;
        const char* header;  // bytes 0 to 19
    };
    // A position counts command bytes from 1, and the structure wants an offset into the data
    // after the five header bytes. Position 6 is the first data byte and becomes 00, and position
    // 14 becomes 08, the start of the second eight-byte PIN block.
    const Case cases[] = {
        {4, 8, 6, 14, 0, "3C1E 020000 00 08 0804 03 02 03 0000 00 01 02 000000"},
        {4, 8, 6, 14, 1, "3C1E 894004 00 08 0804 03 02 03 0000 00 01 02 000000"},
        {4, 8, 6, 14, 2, "3C1E 010000 00 08 0804 03 02 03 0000 00 01 02 000000"},
        {4, 8, 6, 14, 9, "3C1E 000000 00 08 0804 03 02 03 0000 00 01 02 000000"},
        // The lengths are not limited here.
        {4, 16, 6, 14, 0, "3C1E 020000 00 08 1004 03 02 03 0000 00 01 02 000000"},
        // Positions below 6 are taken as they are.
        {4, 8, 1, 0, 0, "3C1E 020000 01 00 0804 03 02 03 0000 00 01 02 000000"},
    };
    // Five header bytes and two blocks of eight make 21 bytes, hence 15000000 in the expected
    // length field.
    const ByteBuffer apdu = fromHex("00 24 00 81 10 20 FF FF FF FF FF FF FF 20 FF FF FF FF FF FF FF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(toHex(PcScPinPadStructure::modify(c.minLength, c.maxLength, c.oldPosition, c.newPosition, c.format,
                                                    apdu)),
                  toHex(fromHex(c.header)) + "15000000" + toHex(apdu));
    }
}

// A command longer than 255 bytes is needed to see the byte order, because a short one fills only
// the first byte. 300 is 0x012C and must be stored as 2c 01 00 00, at offset 15 for verify and
// offset 20 for modify.
TEST(PcScPinPadStructure, LengthFieldIsLittleEndian)
{
    ByteBuffer apdu;
    apdu.resize(300, 0xA5);
    const ByteBuffer verify = PcScPinPadStructure::verify(4, 8, 0, apdu);
    ASSERT_EQ(verify.size(), 19 + 300);
    EXPECT_EQ(toHex(ByteBuffer(verify.data() + 15, 4)), "2c010000");
    const ByteBuffer modify = PcScPinPadStructure::modify(4, 8, 6, 14, 0, apdu);
    ASSERT_EQ(modify.size(), 24 + 300);
    EXPECT_EQ(toHex(ByteBuffer(modify.data() + 20, 4)), "2c010000");
}

// One control call as the fake logged it: the code and the input (lower-case hex, or "NULL").
struct ControlCall {
    DWORD code;
    std::string input;

    bool operator==(const ControlCall& other) const { return code == other.code && input == other.input; }
};

// gtest finds this operator by argument lookup and uses it to print a failed comparison as
// code:input.
std::ostream& operator<<(std::ostream& os, const ControlCall& call)
{
    return os << std::hex << call.code << ":" << call.input;
}

// These codes must agree with connectReader, which registers each tag as 0x42330000 plus the tag;
// tag 6, for example, gives 0x42330006.
constexpr DWORD verifyStart = 0x42330001;
constexpr DWORD verifyFinish = 0x42330002;
constexpr DWORD modifyStart = 0x42330003;
constexpr DWORD modifyFinish = 0x42330004;
constexpr DWORD verifyDirect = 0x42330006;
constexpr DWORD modifyDirect = 0x42330007;
const std::vector<int> allSix = {1, 2, 3, 4, 6, 7};

// A card connected in a fake reader with chosen part-10 features, and the card model's PIN
// description and templates for it.
class PcScPinPadOverFake : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The PIN and both templates are built
    // anew for each test, so a test may change them freely.
    void SetUp() override
    {
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        ASSERT_EQ(palvorin_sim_load_generic(simSlot, 0), PALVORIN_SIM_OK);
        pin.minLength = 4;
        pin.maxLength = 8;
        verifyInfo.assign(6, isoBlockPINFormat, fromHex("00 20 00 81 08 20 FF FF FF FF FF FF FF"));
        changeInfo.assign(6, 14, isoBlockPINFormat,
                          fromHex("00 24 00 81 10 20 FF FF FF FF FF FF FF 20 FF FF FF FF FF FF FF"));
    }

    // A new reader of that name with the features of these tags (code 0x423300tt), connected.
    void connectReader(const std::string& name, const std::vector<int>& tags)
    {
        // The old slot must go before the new one is made. Assigning over it would construct the
        // new slot first, and both would be connected through the same pcsc for a moment.
        slot.reset();
        readerId = fake.addReader(name.c_str(), simSlot);
        for (int tag : tags)
            fake.addFeature(readerId, tag, 0x42330000u + static_cast<DWORD>(tag));
        slot = std::make_unique<HwSlotPCSC>(2, HWSlotParam(HWSlotParam::PC_SC, name.c_str(), 0), &pcsc);
        ASSERT_TRUE(slot->cardConnect()) << trace.allText();
        // Whatever connecting logged or traced is dropped, so the tests see only what their own
        // calls cause. This includes control calls made during the connect.
        fake.clearLog();
        trace.clear();
    }

    // The control calls since the reader was connected.
    std::vector<ControlCall> controlCalls() const
    {
        std::vector<ControlCall> out;
        // The log needs a named variable, because the regex iterators point into the string and
        // must not outlive it.
        const std::string log = fake.logOf("SCardControl");
        // The input group first tries hex digits and spaces. For NULL that matches nothing and the
        // comma then fails, so the second alternative takes over.
        const std::regex pattern("dwControlCode=0x([0-9A-F]+), send=([0-9A-F ]*|NULL),");
        for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it) {
            // NULL stays a word of its own, which keeps a call without an input buffer distinct
            // from one with an empty buffer.
            const std::string input = (*it)[2];
            out.push_back({static_cast<DWORD>(std::stoul((*it)[1], nullptr, 16)),
                           input == "NULL" ? input : toHex(fromHex(input))});
        }
        return out;
    }

    // The two flags are discarded here; the last test calls the slot directly to check them.
    bool verify(ByteBuffer& response)
    {
        bool timeOut = false;
        bool abort = false;
        return slot->verifyKl23(pin, verifyInfo, timeOut, abort, response);
    }

    bool change(ByteBuffer& response)
    {
        bool timeOut = false;
        bool abort = false;
        return slot->changePinKl23(pin, changeInfo, timeOut, abort, response);
    }

    // Built from the fixture's current pin and verifyInfo, so a test that changes them gets a
    // matching expectation.
    std::string verifyStructure() const
    {
        return toHex(PcScPinPadStructure::verify(pin.minLength, pin.maxLength, verifyInfo.format, verifyInfo.apdu));
    }

    std::string modifyStructure() const
    {
        return toHex(PcScPinPadStructure::modify(pin.minLength, pin.maxLength, changeInfo.oldPinPosition,
                                                 changeInfo.newPinPosition, changeInfo.format, changeInfo.apdu));
    }

    // The order of these members matters. pcsc loads the library from the path fake gives, and
    // slot keeps a pointer to pcsc, so slot has to be destroyed first and fake last.
    FakePcscLibrary fake;
    CardTraceRecorder trace;
    PcScControll pcsc{fake.path()};
    std::unique_ptr<HwSlotPCSC> slot;
    int readerId = 0;
    CardModPin pin;
    SecureVerifyPinInfo verifyInfo;
    SecureChangePinInfo changeInfo;
};

} // namespace

TEST_F(PcScPinPadOverFake, MakerReadersTakeTheDirectFeaturesOthersStartAndFinish)
{
    struct Case {
        const char* name;
        std::vector<int> tags;
        bool direct;
    };
    // With all six features the name decides: a name starting with "REINER SCT" goes direct, while
    // "REINER SC" falls just short and uses start and finish. The last two rows show that the name
    // is only a preference, as each reader falls back to the one way it offers.
    const Case cases[] = {
        {"REINER SCT cyberJack RFID komfort (4711) 00 00", allSix, true},
        {"REINER SCT", allSix, true},
        {"REINER SC", allSix, false},
        {"SCM Microsystems SPR 532 00 00", allSix, false},
        {"SCM Microsystems SPR 532 01 00", {6, 7}, true},
        {"REINER SCT cyberJack pinpad 00 00", {1, 2, 3, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connectReader(c.name, c.tags);

        ByteBuffer response;
        ASSERT_TRUE(verify(response)) << trace.allText();
        EXPECT_EQ(toHex(response), "9000");
        // The direct way is a single call carrying the structure. Otherwise the structure goes
        // with the start call, and the finish call follows without input.
        const std::vector<ControlCall> verifyCalls =
            c.direct ? std::vector<ControlCall>{{verifyDirect, verifyStructure()}}
                     : std::vector<ControlCall>{{verifyStart, verifyStructure()}, {verifyFinish, "NULL"}};
        EXPECT_EQ(controlCalls(), verifyCalls);
        // This trace message appears only on the direct way, so it confirms the choice
        // independently of the control codes.
        EXPECT_EQ(trace.hasMessage("call sendBytesToReader", "HwSlotPCSC::verifyKl23"), c.direct);

        // Both are emptied so that neither the calls nor the 9000 of the verify can satisfy the
        // checks on the change.
        fake.clearLog();
        response.clear();
        ASSERT_TRUE(change(response)) << trace.allText();
        EXPECT_EQ(toHex(response), "9000");
        const std::vector<ControlCall> changeCalls =
            c.direct ? std::vector<ControlCall>{{modifyDirect, modifyStructure()}}
                     : std::vector<ControlCall>{{modifyStart, modifyStructure()}, {modifyFinish, "NULL"}};
        EXPECT_EQ(controlCalls(), changeCalls);
    }
}

TEST_F(PcScPinPadOverFake, MissingFeaturesAndTheAscii1ChangeAreRefusedWithoutAControlCall)
{
    // With the start feature alone, verify does not complain about the start but finds the finish
    // missing, then tries the direct way and finds that missing too. Change has none of its three
    // features and so reports all of them.
    connectReader("Half Pin Pad 00 00", {1});
    ByteBuffer response;
    EXPECT_FALSE(verify(response));
    EXPECT_THAT(trace.formats("HwSlotPCSC::verifyKl23"),
                ElementsAre("reader does not support FEATURE_VERIFY_PIN_FINISH",
                            "reader does not support FEATURE_VERIFY_PIN_DIRECT"));
    EXPECT_FALSE(change(response));
    EXPECT_THAT(trace.formats("HwSlotPCSC::changePinKl23"),
                ElementsAre("reader does not support FEATURE_MODIFY_PIN_START",
                            "reader does not support FEATURE_MODIFY_PIN_FINISH",
                            "reader does not support FEATURE_MODIFY_PIN_DIRECT"));
    EXPECT_TRUE(controlCalls().empty());

    // This reader has every feature, which leaves the PIN format as the only reason for the
    // refusal.
    connectReader("Full Pin Pad 00 00", allSix);
    changeInfo.format = ascii1PINFormat;
    EXPECT_FALSE(change(response));
    EXPECT_THAT(trace.formats("HwSlotPCSC::changePinKl23"),
                ElementsAre("no secure change pin possible for ascii1PINFormat"));
    EXPECT_TRUE(controlCalls().empty());

    // Features learnt earlier do not help once the card is disconnected.
    slot->cardDisconnect();
    // Cleared after the disconnect, so the count below covers the verify alone.
    fake.clearLog();
    EXPECT_FALSE(verify(response));
    EXPECT_EQ(fake.callCount("SCardControl"), 0u);
}

TEST_F(PcScPinPadOverFake, FailingStartEndsBeforeTheFinishAndLeavesItsCodeForTheNextStep)
{
    connectReader("SCM Microsystems SPR 532 00 00", allSix);
    // The start call fails with a PC/SC code and returns no data, unlike a card status word, which
    // would come back in the response.
    fake.addControlAnswer(readerId, verifyStart, nullptr, 0, PcSc::E_TIMEOUT);
    // The preset byte shows that a failed verify leaves the caller's buffer untouched.
    ByteBuffer response = fromHex("AA");
    EXPECT_FALSE(verify(response));
    EXPECT_EQ(controlCalls(), (std::vector<ControlCall>{{verifyStart, verifyStructure()}}));
    EXPECT_EQ(toHex(response), "aa");

    // The slot takes the controller's code with its next step.
    DWORD code = 0;
    // The failure is not yet visible at the slot. The next card command succeeds itself, and yet
    // afterwards the slot reports the time-out left by the start call.
    EXPECT_FALSE(slot->getPcscError(code));
    EXPECT_TRUE(slot->sendBytesToCard(fromHex("00 A4 00 0C 02 3F 00"), response));
    EXPECT_TRUE(slot->getPcscError(code));
    EXPECT_EQ(code, PcSc::E_TIMEOUT);
}

TEST_F(PcScPinPadOverFake, ReaderAnswersComeBackAsTheyAreAndTheFlagsStayTheCallers)
{
    connectReader("SCM Microsystems SPR 532 00 00", allSix);
    struct Case {
        DWORD code;  // the call that gives the answer
        const char* answer;
        bool change;
    };
    // The true result only says that the exchange with the reader took place. Error status words
    // and even an answer of the wrong length are passed on, so the caller has to judge the
    // response.
    const Case cases[] = {
        {verifyFinish, "6401", false},   // cancelled at the reader
        {verifyFinish, "900000", false},  // three bytes: the caller refuses them
        {modifyFinish, "6400", true},     // the holder typed nothing in time
        {modifyFinish, "63C2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const ByteBuffer answer = fromHex(c.answer);
        fake.addControlAnswer(readerId, c.code, answer.data(), static_cast<size_t>(answer.size()), 0);
        // The flags start with different values, so a method that cleared timeOut or set abort
        // would be noticed, even for the answers that stand for a cancel or a time-out.
        bool timeOut = true;
        bool abort = false;
        ByteBuffer response;
        const bool done = c.change ? slot->changePinKl23(pin, changeInfo, timeOut, abort, response)
                                   : slot->verifyKl23(pin, verifyInfo, timeOut, abort, response);
        EXPECT_TRUE(done) << trace.allText();
        EXPECT_EQ(toHex(response), toHex(answer));
        EXPECT_TRUE(timeOut);
        EXPECT_FALSE(abort);
    }
}
