// The CT-API test library on its own, called through its CT-API exports: the terminal it
// simulates per port and terminal number, as the slot tests and the reader-search tests rely on.
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/ctapi/CtApiTestLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using CtInit = signed char (*)(unsigned short, unsigned short);
using CtData = signed char (*)(unsigned short, unsigned char*, unsigned char*, unsigned short, unsigned char*,
                               unsigned short*, unsigned char*);
using CtClose = signed char (*)(unsigned short);

// The outcome of one CT_data call: the return code, the source address left in sad, and the answer
// as hex text. In these tests source 0 is the card and 1 the terminal itself.
struct Reply {
    signed char rc;
    int source;
    std::string answer;

    bool operator==(const Reply& other) const
    {
        return rc == other.rc && source == other.source && answer == other.answer;
    }
};

std::ostream& operator<<(std::ostream& os, const Reply& reply)
{
    // GoogleTest prints a failed comparison through this operator. The cast makes rc appear as a
    // number, since a signed char would be written as a character.
    return os << int(reply.rc) << " from " << reply.source << " [" << reply.answer << "]";
}

class CtApiTestLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ctapi.isOpen()) << ctapi.error();
        // RTLD_NOLOAD returns a handle only if the library is already loaded, so the calls below
        // reach the same instance that ctapi configures. It still adds a reference, which TearDown
        // gives back with dlclose.
        handle = ::dlopen(ctapi.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        ctInit = reinterpret_cast<CtInit>(::dlsym(handle, "CT_init"));
        ctData = reinterpret_cast<CtData>(::dlsym(handle, "CT_data"));
        ctClose = reinterpret_cast<CtClose>(::dlsym(handle, "CT_close"));
        ASSERT_TRUE(ctInit != nullptr && ctData != nullptr && ctClose != nullptr);
        ASSERT_EQ(palvorin_sim_load_generic(0, 0), PALVORIN_SIM_OK);
        sim::processCard(0)->clearFaults();  // a loaded card keeps the faults armed before
    }

    void TearDown() override
    {
        // The simulated card belongs to the process, not to the fixture, so it has to be unloaded
        // here. TearDown also runs after a failed SetUp, hence the check of handle below.
        palvorin_sim_unload(0);
        if (handle != nullptr)
            ::dlclose(handle);
    }

    // Sends a command written as hex to terminal ctn; dad 1 addresses the terminal and 0 the card.
    // The value of bufferSize is both the real size of the buffer and the length announced to
    // CT_data.
    Reply send(unsigned short ctn, unsigned char dad, const std::string& hex, unsigned short bufferSize = 3072)
    {
        std::vector<unsigned char> command = ctApiBytes(hex);
        std::vector<unsigned char> response(bufferSize);
        unsigned char sad = 2;
        unsigned short lenr = bufferSize;
        const signed char rc = ctData(ctn, &dad, &sad, static_cast<unsigned short>(command.size()), command.data(),
                                      &lenr, response.data());
        if (rc == 0) {
            EXPECT_EQ(dad, 2) << "answers go to the host";
        }
        // The library may report more bytes than the buffer holds, as the scripted 5000 for an
        // 8-byte buffer does. The smaller of the two values keeps the conversion inside the
        // buffer.
        return {rc, sad, ctApiHex(response.data(), std::min<std::size_t>(lenr, response.size()))};
    }

    CtApiTestLibrary ctapi;
    void* handle = nullptr;
    CtInit ctInit = nullptr;
    CtData ctData = nullptr;
    CtClose ctClose = nullptr;
};

TEST_F(CtApiTestLibraryTest, TerminalsOpenAndCloseByTerminalNumber)
{
    // The order matters: a change for every port also replaces what was set for a single one, so
    // port 20 gets its terminal afterwards.
    ctapi.set_present(PALVORIN_CTAPI_EVERY_PORT, 0);
    ctapi.set_present(20, 1);

    // The first argument is the terminal number and the second the port. A port without a terminal
    // gives -8, and the number stays unopened.
    EXPECT_EQ(ctInit(1, 1), -8);
    EXPECT_EQ(send(1, 1, "20 13 00 80 00").rc, -1) << "no terminal 1";
    EXPECT_EQ(ctInit(20, 20), 0);
    EXPECT_EQ(ctInit(20, 20), -1) << "already open";
    EXPECT_EQ(ctInit(7, 20), 0) << "another terminal number on the same port";
    EXPECT_EQ(ctapi.open_port(7), 20);
    EXPECT_EQ(ctClose(20), 0);
    EXPECT_EQ(ctClose(20), -1);
    // Terminal 7 still answers after terminal 20 was closed, although both were opened on port 20.
    EXPECT_EQ(send(7, 1, "20 13 00 80 00").rc, 0);
    EXPECT_EQ(ctapi.open_count(), 1);

    // A change for every port reaches the ports described before and those described later.
    ctapi.set_units(20, 1, 1);
    ctapi.set_units(PALVORIN_CTAPI_EVERY_PORT, 0, 1);
    EXPECT_EQ(send(7, 1, "20 13 00 81 00").answer, "81 02 01 40 90 00");
    ctapi.set_present(30, 1);
    ASSERT_EQ(ctInit(30, 30), 0);
    EXPECT_EQ(send(30, 1, "20 13 00 81 00").answer, "81 02 01 40 90 00");
    // Failed calls count too: the five are terminals 1, 20, 20 again, 7 and 30, and one of the two
    // closes was refused.
    EXPECT_EQ(ctapi.call_count("CT_init"), 5u);
    EXPECT_EQ(ctapi.call_count("CT_close"), 2u);
}

TEST_F(CtApiTestLibraryTest, CardSlotFollowsTheSimulatorCard)
{
    ASSERT_EQ(ctInit(1, 1), 0);
    const sim::Bytes atr = sim::processCard(0)->atr();
    const std::string atrHex = ctApiHex(atr.data(), atr.size());

    EXPECT_EQ(send(1, 1, "20 13 00 80 00"), (Reply{0, 1, "80 01 01 90 00"}));
    EXPECT_EQ(send(1, 0, "00 A4 00 0C 02 3F 00"), (Reply{0, 1, "64 A2"})) << "not activated";
    EXPECT_EQ(send(1, 1, "20 12 01 01 00"), (Reply{0, 1, atrHex + " 90 01"}));
    // Activation turns the status value from 01 into 05. From then on commands to the card are
    // answered by the card, with source 0.
    EXPECT_EQ(send(1, 1, "20 13 00 80 00"), (Reply{0, 1, "80 01 05 90 00"}));
    EXPECT_EQ(send(1, 0, "00 A4 00 0C 02 3F 00"), (Reply{0, 0, "90 00"}));
    // The answer 90 00 needs two bytes and the buffer has one, so the call fails with -11 and
    // delivers nothing.
    EXPECT_EQ(send(1, 0, "00 A4 00 0C 02 3F 00", 1), (Reply{-11, 0, ""})) << "answer larger than the buffer";
    EXPECT_EQ(send(1, 1, "20 15 01 00"), (Reply{0, 1, "90 00"}));
    // With form 0 the status value comes without the leading 80 01. It is 01 again because the
    // command before took the card out of its activated state.
    ctapi.set_status_form(1, 0);
    EXPECT_EQ(send(1, 1, "20 13 00 80 00"), (Reply{0, 1, "01 90 00"}));
    ctapi.set_atr_status(1, 0x90, 0x00);
    EXPECT_EQ(send(1, 1, "20 11 01 01 00"), (Reply{0, 1, atrHex + " 90 00"}));
    // The fourth byte decides whether the ATR is returned: 01 puts it before the status, 00 leaves
    // the status alone.
    EXPECT_EQ(send(1, 1, "20 11 01 00 00"), (Reply{0, 1, "90 00"}));

    sim::processCard(0)->remove();
    EXPECT_EQ(send(1, 1, "20 13 00 80 00"), (Reply{0, 1, "00 90 00"}));
    // Without a card the two commands differ: 20 12 ends with 62 00, 20 11 with 64 A1. A command
    // meant for the card gets the terminal's 64 A1, with source 1.
    EXPECT_EQ(send(1, 1, "20 12 01 01 00"), (Reply{0, 1, "62 00"}));
    EXPECT_EQ(send(1, 1, "20 11 01 01 00"), (Reply{0, 1, "64 A1"}));
    EXPECT_EQ(send(1, 0, "00 A4 00 0C 02 3F 00"), (Reply{0, 1, "64 A1"}));
}

TEST_F(CtApiTestLibraryTest, KeyPadAndScriptedAnswers)
{
    ASSERT_EQ(ctInit(1, 1), 0);
    // The chosen outcome serves both PIN commands, 20 18 and 20 19, and is reported as coming from
    // the card.
    ctapi.set_pin_entry(1, 0x63, 0xC1, 0);
    EXPECT_EQ(send(1, 1, "20 18 01 00 00"), (Reply{0, 0, "63 C1"}));
    EXPECT_EQ(send(1, 1, "20 19 01 00 00"), (Reply{0, 0, "63 C1"}));
    ctapi.set_units(1, 0, 1);
    EXPECT_EQ(send(1, 1, "20 18 01 00 00"), (Reply{0, 1, "6D 00"})) << "no key pad";

    // The header is compared as a prefix, so 20 13 00 46 and 20 13 00 81 each use up one of the
    // two answers and the third command gets the normal one.
    ASSERT_EQ(ctapi.script(1, {.dad = 1, .header = "20 13", .answer = "6F 00", .rc = -128, .source = 0, .times = 2}),
              0);
    ASSERT_EQ(ctapi.script(1, {.dad = 0, .header = "", .answer = "01 02 03", .reportedLength = 5000}), 0);
    EXPECT_EQ(send(1, 1, "20 13 00 46 00"), (Reply{-128, 0, "6F 00"}));
    EXPECT_EQ(send(1, 1, "20 13 00 81 00"), (Reply{-128, 0, "6F 00"}));
    EXPECT_EQ(send(1, 1, "20 13 00 81 00").answer, "81 02 01 40 90 00") << "the script was used up";
    const Reply lying = send(1, 0, "00 B0 00 00 00", 8);
    EXPECT_EQ(lying.rc, 0);
    EXPECT_EQ(lying.source, 0);
    const std::vector<CtApiCall> calls = ctapi.calls();
    ASSERT_FALSE(calls.empty());
    // The record of calls keeps the length claimed apart from the bytes really delivered: 5000
    // against three.
    EXPECT_EQ(calls.back().reportedLength, 5000u);
    EXPECT_EQ(calls.back().answer, "01 02 03");
    EXPECT_EQ(ctapi.commands(1, 0), (std::vector<std::string>{"00 B0 00 00 00"}));
    // A script that would answer zero times is refused with -1.
    EXPECT_EQ(ctapi.script(1, {.dad = 1, .header = "", .answer = "", .times = 0}), -1);
}

// Keys pressed in this process complete the next PIN entry's card command, which goes to the
// card; a card taken out on the way leaves the terminal's "no card". Used up by one entry.
TEST_F(CtApiTestLibraryTest, KeysPressedOnThePadCompleteTheCardCommand)
{
    ASSERT_EQ(ctInit(1, 1), 0);
    // The card must be activated before a PIN entry can pass a command on to it.
    ASSERT_EQ(send(1, 1, "20 12 01 00 00").answer, "90 01");
    ctapi.set_pin_entry(1, 0x90, 0x00, 0);
    // The 08 counts the bytes that follow, and the block 52 of 06 bytes ends in the card command's
    // header 00 20 00 01. Keying 0000 completes it to 00 20 00 01 04 30 30 30 30: the number of
    // digits, then the digits in ASCII.
    const std::string verify = "20 18 01 00 08 52 06 01 06 00 20 00 01";
    ASSERT_EQ(ctapi.key_in(1, "9999"), 0);
    // The card's own verdict wins over the 90 00 set above: 63 C2 means a wrong PIN with two tries
    // left.
    EXPECT_EQ(send(1, 1, verify), (Reply{0, 0, "63 C2"}));
    ASSERT_EQ(ctapi.key_in(1, "0000"), 0);
    EXPECT_EQ(send(1, 1, verify), (Reply{0, 0, "90 00"}));
    // This is 9999 sent directly. Without the reset by the correct PIN, the counter would have
    // gone down to 63 C1.
    EXPECT_EQ(send(1, 0, "00 20 00 01 04 39 39 39 39"), (Reply{0, 0, "63 C2"})) << "the tries were reset";
    std::string error;
    // The fault takes the card out after it has received the command, so the card's log still
    // shows the complete PIN command while the caller sees the terminal's 64 A1.
    ASSERT_TRUE(sim::processCard(0)->addFault("header=0020 remove-after", error)) << error;
    ASSERT_EQ(ctapi.key_in(1, "0000"), 0);
    EXPECT_EQ(send(1, 1, verify), (Reply{0, 1, "64 A1"}));
    const auto log = sim::processCard(0)->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(ctApiHex(log.back().command.data(), log.back().command.size()), "00 20 00 01 04 30 30 30 30");
    // Nothing keyed: the scripted outcome, no card command.
    const std::size_t commands = sim::processCard(0)->log().size();
    EXPECT_EQ(send(1, 1, verify), (Reply{0, 0, "90 00"}));
    EXPECT_EQ(sim::processCard(0)->log().size(), commands);
}

} // namespace
