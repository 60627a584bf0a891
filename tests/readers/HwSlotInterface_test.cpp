/*
 * Tests the state and default answers that reader slots inherit from their base, using a concrete
 * slot whose card operations do nothing. That slot gives the tests a way to start the card type
 * recognition and to reach the slot's own parameter record. It can also act as a failing back end,
 * because hasError is expected to notice an error reported by an overridden getter. The remaining
 * tests cover the configuration record itself, the display name built from a stored name and a
 * slot number, and the release of listeners when a slot is destroyed.
 */
#include "foundation/core/ObjList.h"
#include "readers/HwSlotInterface.h"
#include "support/Bytes.h"
#include "support/readers/RecordingSeLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A slot kind with nothing behind it: the kind operations answer false, and the test reaches
// the base state the way a kind does.
class TestSlot : public HwSlotInterface {
public:
    explicit TestSlot(const char* name = "Name", int errorKind = 0) : errorKind(errorKind)
    {
        // displayName is inherited, so it can only be assigned in the body and not in the
        // initialiser list.
        displayName = fromText(name);
    }

    bool isConnected() override { return false; }
    bool cardConnect() override { return false; }
    void cardDisconnect() override {}
    bool sendBytesToCard(const ByteBuffer&, ByteBuffer&) override { return false; }
    bool sendBytesToReader(const ByteBuffer&, ByteBuffer&, bool) override { return false; }
    bool getSlotType(int& kind) override
    {
        kind = 0;
        return true;
    }
    bool isCardPresent(ByteBuffer&) override { return false; }
    bool isCardPresent() override { return false; }
    void reservedHook(DWORD) override {}
    void clearError() override {}
    bool initReader() override { return true; }
    bool closeReader() override { return true; }
    bool reconnect() override { return false; }
    bool setCtApiParam(const HWSlotParam&) override { return false; }
    bool reservedQuery1(DWORD) override { return false; }
    bool reservedQuery2(DWORD) override { return false; }

    // A kind reports its own back-end's error: 1 PC/SC, 2 CT-API, 3 PKCS#11.
    bool getPcscError(DWORD& code) override
    {
        if (errorKind != 1)
            return HwSlotInterface::getPcscError(code);
        code = 0x80100069;
        return true;
    }
    bool getCtApiError(signed char& rc, BYTE& sw1, BYTE& sw2) override
    {
        if (errorKind != 2)
            return HwSlotInterface::getCtApiError(rc, sw1, sw2);
        // Only rc is set here; sw1 and sw2 keep whatever the caller had in them.
        rc = -10;
        return true;
    }
    bool getPkcs11Error(unsigned long& rv) override
    {
        if (errorKind != 3)
            return HwSlotInterface::getPkcs11Error(rv);
        rv = 0xB3;
        return true;
    }

    // Plays the part of a slot that has just read a card's ATR. The card type getters answer from
    // this result until the next call replaces it.
    void readAtr(const ByteBuffer& atr) { recogniseBasicCardType(atr); }
    // Hands out the record by reference, so a test can fill it directly and can also pass it back
    // to the slot as the destination of getSlotParam.
    HWSlotParam& ownParam() { return param; }

private:
    // Fixed at construction. With 0 none of the three getters takes its own branch, so all of them
    // fall through to the base.
    int errorKind;
};

std::string displayText(HwSlotInterface& slot)
{
    // The junk shows that the getter replaces the buffer's content and does not append to it. The
    // getter must also return this same buffer, not a copy.
    ByteBuffer out = fromText("junk");
    ByteBuffer& same = slot.getDisplayName(out);
    EXPECT_EQ(&same, &out);
    // The size is passed explicitly, so the text does not depend on a terminating zero in the
    // buffer.
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.size()));
}

TEST(HWSlotParam, DefaultAndConfiguredRecords)
{
    const HWSlotParam empty;
    EXPECT_EQ(empty.kind, -1);
    EXPECT_TRUE(empty.path.isEmpty());
    EXPECT_EQ(empty.port, 0);
    EXPECT_FALSE(empty.active);

    // This constructor switches active on by itself, while the default one leaves it off.
    const HWSlotParam ctapi(HWSlotParam::CT_API, "/usr/lib/libctapi.so", 3);
    EXPECT_EQ(ctapi.kind, 2);
    EXPECT_EQ(ctapi.path, "/usr/lib/libctapi.so");
    EXPECT_EQ(ctapi.port, 3);
    EXPECT_TRUE(ctapi.active);

    // A list of configured readers grows with empty records.
    ObjList<HWSlotParam> list;
    list.addCopy(ctapi);
    list.setSize(2);
    EXPECT_EQ(list[0].path, "/usr/lib/libctapi.so");
    EXPECT_EQ(list[1].kind, -1);
    EXPECT_FALSE(list[1].active);
}

TEST(HwSlotInterface, DisplayNameCarriesTheSlotNumberFromZeroOn)
{
    TestSlot slot;
    // Without a number the name stands alone, so the initial state has to differ from slot number
    // 0, which already gives "Name 0".
    EXPECT_EQ(displayText(slot), "Name");
    slot.setSlotNumber(0);
    EXPECT_EQ(displayText(slot), "Name 0");
    slot.setSlotNumber(3);
    EXPECT_EQ(displayText(slot), "Name 3");
    EXPECT_EQ(displayText(slot), "Name 3");  // the stored name itself is not changed
    // A negative number takes the suffix away again.
    slot.setSlotNumber(-1);
    EXPECT_EQ(displayText(slot), "Name");
}

TEST(HwSlotInterface, ANewSlotHasTheNeutralBaseState)
{
    TestSlot slot;
    EXPECT_EQ(slot.getSlotId(), 0);
    EXPECT_EQ(slot.getCardChangeCounter(), 0);
    // The flags start as true, so the false values below must have been written by the getters.
    bool keyPad = true;
    bool display = true;
    bool reader = true;
    slot.getPinPadFlags(keyPad, display);
    slot.getReaderFlag(reader);
    EXPECT_FALSE(keyPad);
    EXPECT_FALSE(display);
    EXPECT_FALSE(reader);
    ByteBuffer bytes = fromText("junk");
    // The base does not give these bytes back: getSlotBytes still empties the caller's buffer,
    // whatever was set before.
    slot.setSlotBytes(7, fromText("kept"));
    EXPECT_TRUE(slot.getSlotBytes(bytes).isEmpty());
    HwSlotPCSC* pcsc = nullptr;
    HwSlotCTApi* ctapi = nullptr;
    HwSlotPKCS11* pkcs11 = nullptr;
    EXPECT_FALSE(slot.asPCSC(&pcsc));
    EXPECT_FALSE(slot.asCTApi(&ctapi));
    EXPECT_FALSE(slot.asPKCS11(&pkcs11));
    // A null destination is accepted and gets the same negative answer.
    EXPECT_FALSE(slot.asPCSC(nullptr));
    // Starts as a filled record to show that the slot's empty one overwrites it.
    HWSlotParam param(HWSlotParam::PC_SC, "x", 1);
    slot.getSlotParam(param);
    EXPECT_EQ(param.kind, -1);
}

TEST(HwSlotInterface, ErrorGettersOfTheBaseReportNothing)
{
    TestSlot slot;
    EXPECT_FALSE(slot.hasError());
    // Each start value differs from the neutral one expected below. That is why sw1 starts at 0:
    // its neutral value is 0x90, which with sw2 0x00 forms the usual success status.
    DWORD pcsc = 1;
    signed char rc = 1;
    BYTE sw1 = 0;
    BYTE sw2 = 1;
    unsigned long rv = 1;
    EXPECT_FALSE(slot.getPcscError(pcsc));
    EXPECT_FALSE(slot.getCtApiError(rc, sw1, sw2));
    EXPECT_FALSE(slot.getPkcs11Error(rv));
    EXPECT_EQ(pcsc, 0u);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sw1, 0x90);
    EXPECT_EQ(sw2, 0x00);
    EXPECT_EQ(rv, 0ul);

    // Each kind's own getter is enough for hasError.
    for (int kind : {1, 2, 3}) {
        // With kind 2, for example, the PC/SC and PKCS#11 getters fall back to the base and answer
        // false, so hasError can only be true through the overridden CT-API getter.
        TestSlot failing("Name", kind);
        EXPECT_TRUE(failing.hasError()) << kind;
    }
}

TEST(HwSlotInterface, SlotParamIntoItsOwnRecordLeavesItUnchanged)
{
    TestSlot slot;
    slot.ownParam() = HWSlotParam(HWSlotParam::CT_API, "libct.so", 5);
    // Source and destination are the same object here. A copy that cleared the destination first
    // would lose the path, port and kind.
    slot.getSlotParam(slot.ownParam());
    EXPECT_EQ(slot.ownParam().kind, 2);
    EXPECT_EQ(slot.ownParam().path, "libct.so");
    EXPECT_EQ(slot.ownParam().port, 5);
    EXPECT_TRUE(slot.ownParam().active);
}

TEST(HwSlotInterface, CardTypeFollowsTheLastAtrRead)
{
    // Row 4 (TCOS 3.0), row 15 (a row without family) and an ATR of no row.
    const ByteBuffer tcos3 = fromHex("3B BF 96 00 81 31 FE 5D 00 64 04 11 03 01 31 C0 73 F7 01 D0 00 90 00 7D");
    const ByteBuffer zka = fromHex("3B FF 18 00 FF 81 31 FE 45 65 63 11 08 50 02 50 00 10 00 00 00 00 06 00 00");
    const ByteBuffer unknown = fromHex("3B 02 14 50");

    TestSlot slot;
    DWORD type = 0;
    UniString name = "untouched";
    const BasicCardTypeRow* row = nullptr;
    // Before the first ATR there is neither a type nor a row to report.
    EXPECT_FALSE(slot.getCardType(type));
    EXPECT_FALSE(slot.getCardTypeAndName(type, name));
    EXPECT_FALSE(slot.getBasicCardType(row));

    slot.readAtr(tcos3);
    ASSERT_TRUE(slot.getCardTypeAndName(type, name));
    EXPECT_EQ(type, 0x9000000u);
    EXPECT_EQ(name, "TCOS 3.0");
    ASSERT_TRUE(slot.getBasicCardType(row));
    EXPECT_STREQ(row->name, "TCOS 3.0");

    slot.readAtr(zka);
    // Row 15 has type 0, so both type getters answer false and getCardType leaves this 1 in place.
    // The row itself is still available, which tells a recognised card without a family from an
    // unknown one.
    type = 1;
    EXPECT_FALSE(slot.getCardType(type));
    EXPECT_EQ(type, 1u);
    EXPECT_FALSE(slot.getCardTypeAndName(type, name));
    ASSERT_TRUE(slot.getBasicCardType(row));
    EXPECT_STREQ(row->name, "CARD_TYP_SECCOS_ZKA680 V6A 1");

    // An ATR that matches no row must also drop the row kept from the card before, or the slot
    // would go on describing that card.
    slot.readAtr(unknown);
    EXPECT_FALSE(slot.getCardType(type));
    EXPECT_FALSE(slot.getBasicCardType(row));
}

TEST(HwSlotInterface, SlotRegistersListenersAndDropsThemWithItself)
{
    RP<RecordingSeLog> events = new RecordingSeLog;
    {
        // The inner block ends the slot's life before the last check. The count must then be back
        // to 1, the reference held by events.
        TestSlot slot;
        slot.addLog(events.get());
        EXPECT_TRUE(slot.hasLog(events.get()));
        slot.log(LG_HWS_CARD_CONNECTION, true);
        EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, true}}));
    }
    EXPECT_EQ(events->getRefCount(), 1);
}

} // namespace
