// The fake PC/SC library's own behaviour that the reader-slot and slot-handler tests build on:
// cards that leave and come back, readers that come and go, PIN-pad answers. Driven through the
// program's binding, as the code under test drives it.
#include "readers/pcsc/PcScCodes.h"
#include "readers/pcsc/ScBaseDll.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Slot A gets the generic T=1 card and slot B the T=0 one, so the protocol of a connection tells
// which card was reached.
constexpr int slotA = 3;
constexpr int slotB = 4;

class FakePcsc : public ::testing::Test {
protected:
    // The cards are loaded before a test adds readers for them, and the context is there before
    // the helpers below use it. The ASSERTs stop a test whose library or card did not load.
    void SetUp() override
    {
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        ASSERT_EQ(palvorin_sim_load_generic(slotA, 0), PALVORIN_SIM_OK);
        ASSERT_EQ(palvorin_sim_load_generic(slotB, 1), PALVORIN_SIM_OK);
        ASSERT_TRUE(dll.loadDll());
        ASSERT_EQ(dll.establishContext(nullptr, nullptr, context), PcSc::S_SUCCESS);
    }

    // Offers both protocols, so the card decides which one is used. The share mode is exclusive,
    // which is why a second connect to the same reader is refused while the first handle exists.
    DWORD connect(const char* name, PcScHandle& card)
    {
        DWORD active = 0;
        return dll.connect(context, name, PcSc::SHARE_EXCLUSIVE, PcSc::PROTOCOL_T0 | PcSc::PROTOCOL_T1, card, active);
    }

    // Sends SELECT with the protocol the fake reports for this handle: 1 means T=0, and other
    // values are sent as T=1. The answer is written on success alone, so a caller's string keeps
    // its old content after a failure.
    DWORD select(PcScHandle& card, std::string* answer = nullptr)
    {
        const BYTE command[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
        BYTE out[16];
        DWORD length = sizeof out;
        const DWORD protocol = fake.handleProtocol(card.get()) == 1 ? PcSc::PROTOCOL_T0 : PcSc::PROTOCOL_T1;
        const DWORD rc = dll.transmit(card, protocol, command, sizeof command, out, length);
        if (answer != nullptr && rc == PcSc::S_SUCCESS)
            *answer = std::string(reinterpret_cast<const char*>(out), length);
        return rc;
    }

    // Just the result code is of interest; name, state and ATR are read into buffers that are then
    // dropped.
    DWORD status(PcScHandle& card)
    {
        char name[100];
        BYTE atr[40];
        DWORD nameLength = sizeof name;
        DWORD atrLength = sizeof atr;
        DWORD state = 0;
        DWORD protocol = 0;
        return dll.status(card, name, nameLength, state, protocol, atr, atrLength);
    }

    DWORD control(PcScHandle& card, DWORD code, std::string& answer)
    {
        BYTE out[64];
        DWORD returned = 0;
        const BYTE input[] = {0x3C, 0x1E};
        const DWORD rc = dll.control(card, code, input, sizeof input, out, sizeof out, returned);
        // A failed call leaves an empty text, so an earlier answer cannot pass for this one.
        answer.assign(reinterpret_cast<const char*>(out), rc == PcSc::S_SUCCESS ? returned : 0);
        return rc;
    }

    // Builds the text from the returned length, not from the first zero, so the zeros between the
    // names and the closing one can be compared too.
    std::string readerList()
    {
        char buffer[200];
        DWORD length = sizeof buffer;
        if (dll.listReaders(context, nullptr, buffer, length) != PcSc::S_SUCCESS)
            return "(none)";
        return std::string(buffer, length);
    }

    // Declared before dll, which takes its path, and therefore destroyed after it.
    FakePcscLibrary fake;
    ScBaseDll dll{fake.path()};
    PcScHandle context;
};

} // namespace

TEST_F(FakePcsc, AConnectionEndsWithTheCardUntilItReconnects)
{
    const int reader = fake.addReader("Reader A", slotA);
    PcScHandle card;
    ASSERT_EQ(connect("Reader A", card), PcSc::S_SUCCESS);
    std::string answer;
    ASSERT_EQ(select(card, &answer), PcSc::S_SUCCESS);
    // The length is given because 90 00 holds a zero byte, at which a plain literal would end.
    EXPECT_EQ(answer, std::string("\x90\x00", 2));

    fake.removeCard(reader);
    EXPECT_EQ(status(card), PcSc::W_REMOVED_CARD);
    fake.insertCard(reader);
    EXPECT_EQ(status(card), PcSc::W_REMOVED_CARD);  // the card is back, the connection is not
    PcScHandle other;
    // The dead connection still holds the reader exclusively, so a new handle is no way out;
    // reconnecting the old one is.
    EXPECT_EQ(connect("Reader A", other), PcSc::E_SHARING_VIOLATION);
    DWORD active = 0;
    ASSERT_EQ(dll.reconnect(card, PcSc::SHARE_EXCLUSIVE, PcSc::PROTOCOL_T1, PcSc::RESET_CARD, active),
              PcSc::S_SUCCESS);
    EXPECT_EQ(select(card), PcSc::S_SUCCESS);

    // A card lost in the simulator itself, and one pulled during a command.
    palvorin_sim_remove(slotA);
    EXPECT_EQ(select(card), PcSc::W_REMOVED_CARD);
    palvorin_sim_insert(slotA);
    EXPECT_EQ(dll.reconnect(card, PcSc::SHARE_EXCLUSIVE, PcSc::PROTOCOL_T1, PcSc::LEAVE_CARD, active),
              PcSc::S_SUCCESS);
    // The fault strikes while the next command runs, so the select itself reports the removal and
    // the status after it agrees.
    ASSERT_EQ(palvorin_sim_add_fault(slotA, "remove"), PALVORIN_SIM_OK);
    EXPECT_EQ(select(card), PcSc::W_REMOVED_CARD);
    EXPECT_EQ(status(card), PcSc::W_REMOVED_CARD);
    // Disconnecting works although the card is gone, and it is what brings the connection count
    // back to 0.
    EXPECT_EQ(dll.disconnect(card), PcSc::S_SUCCESS);
    EXPECT_EQ(fake.connectionCount(), 0);
}

TEST_F(FakePcsc, ReadersOfOneNameAndAReaderThatLeaves)
{
    const int first = fake.addReader("Same Reader", slotA);
    fake.addReader("Same Reader", slotB);
    fake.addReader("Empty Reader", -1);
    // 38 bytes: twice 12 for "Same Reader" with its zero, 13 for "Empty Reader" with its zero, and
    // 1 closing zero.
    EXPECT_EQ(readerList(), std::string("Same Reader\0Same Reader\0Empty Reader\0\0", 38));

    PcScHandle card;
    ASSERT_EQ(connect("Same Reader", card), PcSc::S_SUCCESS);
    EXPECT_EQ(fake.handleProtocol(card.get()), 2);  // the first one: slot A's T=1 card
    PcScHandle empty;
    // A reader without a card is listed like the others; it differs at the connect.
    EXPECT_EQ(connect("Empty Reader", empty), PcSc::E_NO_SMARTCARD);

    fake.removeReader(first);
    EXPECT_EQ(readerList(), std::string("Same Reader\0Empty Reader\0\0", 26));
    // The handle belongs to the reader that left and does not move to the other reader of the same
    // name.
    EXPECT_EQ(select(card), PcSc::E_READER_UNAVAILABLE);
    PcScHandle second;
    ASSERT_EQ(connect("Same Reader", second), PcSc::S_SUCCESS);
    EXPECT_EQ(fake.handleProtocol(second.get()), 1);  // now slot B's T=0 card
    EXPECT_EQ(connect("Gone Reader", empty), PcSc::E_UNKNOWN_READER);
}

TEST_F(FakePcsc, PinPadAnswersFollowTheFeaturesAndTheQueue)
{
    const int reader = fake.addReader("REINER SCT cyberJack RFID komfort", slotA);
    // Each feature gets a control code ending in its tag, for example tag 6 gets 0x42330006.
    for (BYTE tag : {1, 2, 6})
        fake.addFeature(reader, tag, 0x42330000 + tag);
    const BYTE cancelled[] = {0x64, 0x01};
    const BYTE wrong[] = {0x63, 0xC2};
    // Three results are queued for one control code and handed out in this order, one per call.
    // The last has no bytes and a failing result code.
    fake.addControlAnswer(reader, 0x42330006, cancelled, sizeof cancelled, 0);
    fake.addControlAnswer(reader, 0x42330006, wrong, sizeof wrong, 0);
    fake.addControlAnswer(reader, 0x42330006, nullptr, 0, 0x8010000A);  // SCARD_E_TIMEOUT
    PcScHandle card;
    ASSERT_EQ(connect("REINER SCT cyberJack RFID komfort", card), PcSc::S_SUCCESS);

    std::string answer;
    ASSERT_EQ(control(card, PcSc::CTL_GET_FEATURE_REQUEST, answer), PcSc::S_SUCCESS);
    // Three features of 6 bytes each: tag, length and a four-byte control code.
    EXPECT_EQ(answer.size(), 18u);
    // With nothing queued, the answer depends on the feature: tag 1 gives no bytes, tag 2 gives 90
    // 00.
    EXPECT_EQ(control(card, 0x42330001, answer), PcSc::S_SUCCESS);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(control(card, 0x42330002, answer), PcSc::S_SUCCESS);
    EXPECT_EQ(answer, std::string("\x90\x00", 2));
    EXPECT_EQ(control(card, 0x42330006, answer), PcSc::S_SUCCESS);
    EXPECT_EQ(answer, "\x64\x01");
    EXPECT_EQ(control(card, 0x42330006, answer), PcSc::S_SUCCESS);
    EXPECT_EQ(answer, "\x63\xC2");
    EXPECT_EQ(control(card, 0x42330006, answer), PcSc::E_TIMEOUT);
    // The queue is used up after three calls, so the fourth falls back to 90 00.
    EXPECT_EQ(control(card, 0x42330006, answer), PcSc::S_SUCCESS);
    EXPECT_EQ(answer, std::string("\x90\x00", 2));
    EXPECT_EQ(control(card, 0x42330007, answer), 0x8010001Fu);  // no such feature
    EXPECT_NE(fake.logOf("SCardControl").find("dwControlCode=0x42330006, send=3C 1E"), std::string::npos)
        << fake.log();
}
