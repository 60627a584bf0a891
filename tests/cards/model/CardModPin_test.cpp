/*
 * Tests how a CardModPin turns typed PINs into the data of verify and change commands and inserts
 * them into an APDU. Tables pair a PIN record with digits and the exact bytes expected, or with
 * the trace message of a refusal, in which case the APDU must stay as it was. The fixture
 * remembers the PINs made through typed() and, after each test, searches the trace for them. Two
 * further tests cover the wiping of the PIN block's storage and the defaults, copying and reset of
 * the PUK record.
 */
#include "cards/model/CardModPin.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the settings of a CardModPin as an aggregate, so a table row can list the leading fields
// and keep the defaults for the rest: {bcdPINFormat} means 4 to 12 digits without padding.
struct PinRecord {
    int format = asciiPINFormat;
    int minLength = 4;
    int maxLength = 12;
    bool needsPadding = false;
    BYTE paddingByte = 0;
    // Sets the padded length if it lies strictly between the bounds. With bounds 6 and 8, a value
    // of 7 pads "123456" to 7 bytes, while -1, 6 and 9 pad to maxLength, 8 bytes.
    int needsPaddingUpTo = -1;

    CardModPin make() const
    {
        CardModPin pin;
        pin.format = format;
        pin.minLength = minLength;
        pin.maxLength = maxLength;
        pin.needsPadding = needsPadding;
        pin.paddingByte = paddingByte;
        pin.needsPaddingUpTo = needsPaddingUpTo;
        return pin;
    }
};

// Every PIN these tests type, so that the trace can be searched for each of them.
std::vector<std::string>& typedPins()
{
    // Shared by the free function typed() and the fixture, so it outlives a single test and has to
    // be emptied in TearDown.
    static std::vector<std::string> pins;
    return pins;
}

// PINs have to be created through this function; one built directly as a SecretUniString would
// escape the search in TearDown.
SecretUniString typed(const char* value)
{
    typedPins().push_back(value);
    return SecretUniString(value);
}

class CardModPinTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (const std::string& pin : typedPins()) {
            // Skips very short entries such as the empty old PIN of one change case, because an
            // empty string is contained in any text.
            if (pin.size() >= 4) {
                EXPECT_FALSE(trace.containsText(pin)) << pin << " reached the trace:\n" << trace.allText();
            }
        }
        // Without this the next test would also search its trace for the PINs of this one.
        typedPins().clear();
    }

    CardTraceRecorder trace;
};

// The PIN data goes in at bufPos and moves later bytes back: with "00 20 00 81" and position 2,
// the bytes 00 81 end up behind the PIN.
struct VerifyCase {
    const char* label;
    PinRecord record;
    const char* pin;
    const char* apdu;  // before
    int bufPos;
    const char* expected;
};

// The ISO block starts with a byte made of 2 and the digit count, so 5 digits give 25 12 34 5F and
// FF up to 8 bytes. BCD has no such byte and fills 7 bytes. Both take the low half of each
// character: ':' is 0x3A and gives A.
const VerifyCase verifyCases[] = {
    {"iso block, 4 digits", {isoBlockPINFormat}, "1234", "", 0, "24 12 34 FF FF FF FF FF"},
    {"iso block, 5 digits", {isoBlockPINFormat}, "12345", "", 0, "25 12 34 5F FF FF FF FF"},
    {"iso block, 14 digits", {isoBlockPINFormat, 4, 16}, "90817263544536", "00 20 00 81 08", 5,
     "00 20 00 81 08 2E 90 81 72 63 54 45 36"},
    {"bcd, 4 digits", {bcdPINFormat}, "1234", "", 0, "12 34 FF FF FF FF FF"},
    {"bcd, 5 digits", {bcdPINFormat}, "12345", "", 0, "12 34 5F FF FF FF FF"},
    {"bcd, 14 digits", {bcdPINFormat, 4, 16}, "90817263544536", "", 0, "90 81 72 63 54 45 36"},
    {"nibble is the low half of the character", {bcdPINFormat}, "1:3?", "", 0, "1A 3F FF FF FF FF FF"},
    {"ascii padded to maxLength", {asciiPINFormat, 6, 8, true, 0xFF, -1}, "123456", "", 0,
     "31 32 33 34 35 36 FF FF"},
    {"ascii, padding length not above minLength", {asciiPINFormat, 6, 8, true, 0xFF, 6}, "123456", "", 0,
     "31 32 33 34 35 36 FF FF"},
    {"ascii, padding length between the bounds", {asciiPINFormat, 6, 8, true, 0xFF, 7}, "123456", "", 0,
     "31 32 33 34 35 36 FF"},
    {"ascii, padding length above maxLength", {asciiPINFormat, 6, 8, true, 0x00, 9}, "1234567", "", 0,
     "31 32 33 34 35 36 37 00"},
    {"ascii unpadded", {asciiPINFormat}, "12345", "", 0, "31 32 33 34 35"},
    {"ascii1 as ascii", {ascii1PINFormat, 4, 8, true, 0x20, -1}, "1234", "", 0, "31 32 33 34 20 20 20 20"},
    {"inserted in the middle", {asciiPINFormat}, "4711", "00 20 00 81", 2, "00 20 34 37 31 31 00 81"},
    {"inserted at the front", {asciiPINFormat}, "4711", "00 20", 0, "34 37 31 31 00 20"},
};

TEST_F(CardModPinTest, VerifyDataByFormat)
{
    for (const VerifyCase& c : verifyCases) {
        SCOPED_TRACE(c.label);
        ByteBuffer apdu = fromHex(c.apdu);
        EXPECT_TRUE(c.record.make().insertVerifyPin(typed(c.pin), c.bufPos, apdu));
        // Sending the expected text through fromHex and toHex removes its spaces, so both sides
        // have the same form.
        EXPECT_EQ(toHex(apdu), toHex(fromHex(c.expected)));
    }
}

struct RefusedVerifyCase {
    const char* label;
    PinRecord record;
    const char* pin;
    int bufPos;
    const char* traceText;
};

// The position message prints bufPos directly followed by the APDU length: 5 in a 4-byte APDU
// reads 54, and -1 reads -14. Position 4 is valid, being the end of the APDU, so the later rows
// fail on the PIN length alone.
const RefusedVerifyCase refusedVerifyCases[] = {
    {"position before the APDU", {isoBlockPINFormat}, "1234", -1, "bufPos -14 invalid"},
    {"position behind the APDU", {isoBlockPINFormat}, "1234", 5, "bufPos 54 invalid"},
    {"shorter than minLength", {asciiPINFormat, 5, 12}, "1234", 4, "Pin length (= 4) not valid."},
    {"longer than maxLength", {bcdPINFormat, 4, 12}, "9081726354453", 4, "Pin length (= 13) not valid."},
    // A packed block holds 14 digits whatever maxLength says.
    {"iso block, 15 digits", {isoBlockPINFormat, 4, 16}, "908172635445362", 4, "Pin length (= 15) not valid."},
    {"iso block, 16 digits", {isoBlockPINFormat, 4, 16}, "9081726354453627", 4, "Pin length (= 16) not valid."},
    {"bcd, 15 digits", {bcdPINFormat, 4, 16}, "908172635445362", 4, "Pin length (= 15) not valid."},
    {"bcd, 16 digits", {bcdPINFormat, 4, 16}, "9081726354453627", 4, "Pin length (= 16) not valid."},
};

TEST_F(CardModPinTest, RefusedVerifyLeavesTheApduAlone)
{
    for (const RefusedVerifyCase& c : refusedVerifyCases) {
        SCOPED_TRACE(c.label);
        // The messages are compared as a complete list, so those of the previous row must be gone.
        trace.clear();
        ByteBuffer apdu = fromHex("00 20 00 81");
        EXPECT_FALSE(c.record.make().insertVerifyPin(typed(c.pin), c.bufPos, apdu));
        EXPECT_EQ(toHex(apdu), "00200081");
        EXPECT_EQ(trace.messages("CardModPin::insertVerifyPin"), std::vector<std::string>{c.traceText});
    }
}

// With checkOld false the old PIN skips the minLength test, as the empty one shows, but it must
// still fit the block: 15 digits are refused for the ISO format either way.
struct ChangeCase {
    const char* label;
    PinRecord record;
    const char* oldPin;
    const char* newPin;
    bool checkOld;
    const char* expected;  // nullptr: refused with traceText
    const char* traceText;
};

// For a change, BCD packs each PIN into 4 bytes, so 8 digits is the limit and 9 are refused even
// with maxLength 16. ISO uses 8 bytes for each PIN. The ascii1 format puts 01 in front and a
// length byte before each PIN: 01 04, four digits, 05, five digits.
const ChangeCase changeCases[] = {
    {"bcd", {bcdPINFormat}, "1234", "5678", true, "12 34 FF FF 56 78 FF FF", nullptr},
    {"bcd, 8 digits each", {bcdPINFormat}, "12345678", "87654321", true, "12 34 56 78 87 65 43 21", nullptr},
    {"iso block", {isoBlockPINFormat}, "1234", "567890", true,
     "24 12 34 FF FF FF FF FF 26 56 78 90 FF FF FF FF", nullptr},
    {"iso block, empty old PIN unchecked", {isoBlockPINFormat}, "", "56789", false,
     "20 FF FF FF FF FF FF FF 25 56 78 9F FF FF FF FF", nullptr},
    {"ascii1 with lengths", {ascii1PINFormat}, "1234", "56789", true, "01 04 31 32 33 34 05 35 36 37 38 39", nullptr},
    {"ascii, both padded", {asciiPINFormat, 4, 6, true, 0x00, -1}, "1234", "56789", true,
     "31 32 33 34 00 00 35 36 37 38 39 00", nullptr},
    {"ascii unpadded", {asciiPINFormat}, "1234", "56789", true, "31 32 33 34 35 36 37 38 39", nullptr},
    {"old PIN too short", {bcdPINFormat, 5, 8}, "1234", "56789", true, nullptr, "Incorrect Old Pin length."},
    {"old PIN too long", {asciiPINFormat, 4, 5}, "123456", "56789", true, nullptr, "Incorrect Old Pin length."},
    {"iso block, 15 digits", {isoBlockPINFormat, 4, 16}, "1234", "908172635445362", true, nullptr,
     "Incorrect Pin length."},
    {"iso block, old of 15 digits unchecked", {isoBlockPINFormat, 4, 16}, "908172635445362", "1234", false, nullptr,
     "Incorrect Pin length."},
    {"bcd, 9 digits", {bcdPINFormat, 4, 16}, "1234", "908172635", true, nullptr, "Incorrect Pin length."},
};

TEST_F(CardModPinTest, ChangeDataByFormat)
{
    for (const ChangeCase& c : changeCases) {
        SCOPED_TRACE(c.label);
        trace.clear();
        ByteBuffer apdu = fromHex("00 24 00 81 00");
        // Position 5 is the end of the 5-byte APDU, so the data is appended after the header.
        const bool ok = c.record.make().insertChangePin(typed(c.oldPin), typed(c.newPin), c.checkOld, 5, apdu);
        if (c.expected != nullptr) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(toHex(apdu), "0024008100" + toHex(fromHex(c.expected)));
            EXPECT_TRUE(trace.messages().empty());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(toHex(apdu), "0024008100");
            EXPECT_EQ(trace.messages("CardModPin::insertChangePin"), std::vector<std::string>{c.traceText});
        }
    }
    // Both PINs fit the default bounds, so the refusal comes from position 3 in a 2-byte APDU,
    // printed as 32.
    ByteBuffer apdu = fromHex("00 24");
    EXPECT_FALSE(PinRecord{}.make().insertChangePin(typed("4711"), typed("0815"), true, 3, apdu));
    EXPECT_TRUE(trace.hasMessage("bufPos 32 invalid"));
}

TEST_F(CardModPinTest, PinBlocksAreBuiltInWipingStorage)
{
    // Static storage lets the lambda count without a capture; the value would survive a repeated
    // run, hence the assignment that follows.
    static int wipes;
    wipes = 0;
    ByteBuffer::setWipeObserver([](const void*, std::size_t) { ++wipes; });
    // A plain APDU buffer: every wipe comes from the PIN block.
    ByteBuffer apdu = fromHex("00 20 00 81 08");
    const bool ok = PinRecord{isoBlockPINFormat}.make().insertVerifyPin(typed("4711"), 5, apdu);
    // Taken before the observer is removed, so buffers destroyed at the end of the test do not
    // count.
    const int afterBlock = wipes;
    ByteBuffer::setWipeObserver(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_GT(afterBlock, 0);
}

// The PUK record has its own defaults, such as reference 0xFF and minLength 5. reset() must
// restore the fields of the PIN part, like format and name, together with resetMode and
// resetOption.
TEST(CardModResetPin, ResetCoversThePukFields)
{
    CardModResetPin puk;
    EXPECT_EQ(puk.reference, 0xFF);
    EXPECT_EQ(puk.minLength, 5);
    EXPECT_EQ(puk.maxLength, 12);
    EXPECT_EQ(puk.needsPaddingUpTo, -1);
    puk.reference = 0x82;
    puk.resetMode = 1;
    puk.resetOption = 3;
    puk.format = bcdPINFormat;
    puk.name = "PUK";
    // The copy is made before the reset, with values that differ from the defaults, so a field
    // left out of copying would show.
    CardModResetPin copy = puk;
    EXPECT_EQ(copy.resetMode, 1);
    EXPECT_EQ(copy.resetOption, 3);
    EXPECT_EQ(copy.name, "PUK");
    puk.reset();
    EXPECT_EQ(puk.reference, 0xFF);
    EXPECT_EQ(puk.resetMode, 0);
    EXPECT_EQ(puk.resetOption, 0);
    EXPECT_EQ(puk.format, asciiPINFormat);
    EXPECT_TRUE(puk.name.isEmpty());
}

} // namespace
