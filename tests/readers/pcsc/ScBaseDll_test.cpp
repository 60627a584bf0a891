/*
 * Checks the PC/SC library wrapper against a fake library: how the library is chosen and loaded,
 * what calls answer when something is absent, and how protocols, handles and reader states are
 * carried between caller and library. The fixture tests share one path: the fake opens, a
 * simulated card goes into a slot, a reader is tied to that slot, then the wrapper loads the fake
 * by its path and gets a context. Results are checked on both sides, by what the wrapper returns
 * and by the calls the fake logged. Tests about loading itself build their own wrapper instead of
 * using the fixture.
 */
#include "readers/pcsc/ScBaseDll.h"

#include "readers/pcsc/PcScCodeTexts.h"
#include "readers/pcsc/PcScCodes.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"

#include "support/CardTraceRecorder.h"
#include "support/EnvOverride.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The card is loaded into this slot and the fake reader is tied to it by the same number, so both
// must change together.
constexpr int simSlot = 2;
// An absolute path, so that the load fails whatever PC/SC library the machine has installed.
const char* const missingLibrary = "/nonexistent/libpalvorin-no-pcsc.so.1";

// The fake with one reader holding the generic T=1 card, and a wrapper that loaded it.
class ScBaseDllOverFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and keeps the test body from running, so the tests may
        // rely on a loaded library and an established context.
        ASSERT_TRUE(fake.isOpen()) << fake.error();
        ASSERT_EQ(palvorin_sim_load_generic(simSlot, 0), PALVORIN_SIM_OK);
        reader = fake.addReader("Fake Reader 00", simSlot);
        ASSERT_TRUE(dll.loadDll());
        ASSERT_EQ(dll.establishContext(nullptr, nullptr, context), PcSc::S_SUCCESS);
    }

    // Only the preferred protocol varies between tests. The reader name must stay the one SetUp
    // gave to addReader.
    DWORD connect(DWORD preferred, PcScHandle& card, DWORD& active)
    {
        return dll.connect(context, "Fake Reader 00", PcSc::SHARE_EXCLUSIVE, preferred, card, active);
    }

    // Passes on only the state and the protocol; the reader name and the ATR land in local buffers
    // and are dropped. The lengths are set to the buffer sizes anew on each call, so no call
    // starts from a length left by the one before.
    DWORD status(PcScHandle& card, DWORD& state, DWORD& protocol)
    {
        char name[100];
        BYTE atr[100];
        DWORD nameLength = sizeof name;
        DWORD atrLength = sizeof atr;
        return dll.status(card, name, nameLength, state, protocol, atr, atrLength);
    }

    // Must stay declared before dll, whose initializer asks it for the path; destruction runs the
    // other way round, so the wrapper goes first.
    FakePcscLibrary fake;
    ScBaseDll dll{fake.path()};
    PcScHandle context;
    int reader = 0;
};

} // namespace

TEST(ScBaseDll, WithoutTheLibraryEveryOperationAnswersUnknownError)
{
    CardTraceRecorder trace;
    ScBaseDll dll(missingLibrary);
    EXPECT_FALSE(dll.loadDll());
    EXPECT_FALSE(dll.isLoaded());
    EXPECT_TRUE(trace.hasMessage(std::string("try to open ") + missingLibrary, "ScBaseDll::loadDll"));
    EXPECT_TRUE(trace.hasMessage("failed", "ScBaseDll::loadDll"));

    PcScHandle context;
    PcScHandle card;
    DWORD active = 0;
    DWORD length = 100;
    DWORD nameLength = 10;
    DWORD atrLength = 10;
    DWORD state = 0;
    DWORD returned = 0;
    BYTE buffer[100];
    char text[100];
    const DWORD unknown = PcSc::F_UNKNOWN_ERROR;
    EXPECT_EQ(dll.establishContext(nullptr, nullptr, context), unknown);
    EXPECT_EQ(dll.releaseContext(context), unknown);
    EXPECT_EQ(dll.connect(context, "R", PcSc::SHARE_EXCLUSIVE, PcSc::PROTOCOL_T1, card, active), unknown);
    EXPECT_EQ(dll.disconnect(card), unknown);
    EXPECT_EQ(dll.reconnect(card, PcSc::SHARE_EXCLUSIVE, PcSc::PROTOCOL_T1, PcSc::LEAVE_CARD, active), unknown);
    EXPECT_EQ(dll.beginTransaction(card), unknown);
    EXPECT_EQ(dll.transmit(card, PcSc::PROTOCOL_T1, buffer, 4, buffer, length), unknown);
    EXPECT_EQ(dll.endTransaction(card), unknown);
    EXPECT_EQ(dll.listReaders(context, nullptr, text, length), unknown);
    EXPECT_EQ(dll.status(card, text, nameLength, state, active, buffer, atrLength), unknown);
    EXPECT_EQ(dll.control(card, PcSc::CTL_GET_FEATURE_REQUEST, nullptr, 0, buffer, 100, returned), unknown);
    // A failed establishContext must not leave behind something that looks like a usable handle.
    EXPECT_FALSE(context.isSet());
}

TEST(ScBaseDll, LibraryNameComesFromTheArgumentThenTheSettingThenTheDefault)
{
    {
        EnvOverride setting(ScBaseDll::libraryNameVariable, "/opt/from-setting.so");
        // The setting is present here too, so this shows that the argument wins; an empty argument
        // counts as none given.
        EXPECT_EQ(ScBaseDll::chooseLibraryName("/opt/from-argument.so"), "/opt/from-argument.so");
        EXPECT_EQ(ScBaseDll::chooseLibraryName(""), "/opt/from-setting.so");
    }
    {
        // A setting that exists but is empty counts as not set, so the choice falls through to the
        // default.
        EnvOverride empty(ScBaseDll::libraryNameVariable, "");
        EXPECT_EQ(ScBaseDll::chooseLibraryName(""), "libpcsclite.so.1");
    }

    // The setting reaches the loader, and the trace names the library actually opened.
    FakePcscLibrary fake;
    ASSERT_TRUE(fake.isOpen()) << fake.error();
    EnvOverride setting(ScBaseDll::libraryNameVariable, fake.path());
    CardTraceRecorder trace;
    // Built without an argument, so the path can come only from the setting.
    ScBaseDll dll;
    EXPECT_TRUE(dll.loadDll());
    EXPECT_TRUE(trace.hasMessage("try to open " + fake.path(), "ScBaseDll::loadDll"));
    EXPECT_TRUE(trace.hasMessage("winscard.dll : (" + fake.path() + ")", "ScBaseDll::loadDll"));
    PcScHandle context;
    EXPECT_EQ(dll.establishContext(nullptr, nullptr, context), PcSc::S_SUCCESS);
    // The count on the fake proves that the call went to this library and not to an installed one.
    EXPECT_EQ(fake.callCount("SCardEstablishContext"), 1u);
}

TEST_F(ScBaseDllOverFake, HandlesKeepAllTheirBitsAndLoadingTwiceReloads)
{
    // The fake hands out handles above 32 bits: a narrower cell would cut them and the library
    // would refuse the context.
    EXPECT_GT(static_cast<unsigned long>(context.get()), 0xFFFFFFFFul);
    PcScHandle card;
    DWORD active = 0;
    ASSERT_EQ(connect(PcSc::PROTOCOL_T1, card, active), PcSc::S_SUCCESS);
    EXPECT_GT(static_cast<unsigned long>(card.get()), 0xFFFFFFFFul);
    // Looks the connection up by the handle the wrapper stored; 2 is the PC/SC bit for T=1, the
    // protocol asked for above.
    EXPECT_EQ(fake.handleProtocol(card.get()), 2);

    CardTraceRecorder trace;
    // SetUp has loaded the library already, so this is the second load. The trace line shows that
    // it is really opened again and not just reported as loaded.
    EXPECT_TRUE(dll.loadDll());
    EXPECT_TRUE(dll.isLoaded());
    EXPECT_TRUE(trace.hasMessage("try to open " + fake.path(), "ScBaseDll::loadDll"));
    EXPECT_EQ(dll.disconnect(card), PcSc::S_SUCCESS);  // the same library instance: the card stays known
    dll.unloadDll();
    EXPECT_FALSE(dll.isLoaded());
    // The context was never released, but with the library unloaded the call gets the same answer
    // as if none had ever been loaded.
    EXPECT_EQ(dll.releaseContext(context), PcSc::F_UNKNOWN_ERROR);
}

TEST_F(ScBaseDllOverFake, RawProtocolIsFourForTheLibraryAndTheWindowsValueForTheCaller)
{
    PcScHandle card;
    DWORD active = 0;
    ASSERT_EQ(connect(PcSc::PROTOCOL_RAW, card, active), PcSc::S_SUCCESS);
    // The protocol comes back as the constant the caller passed in, although the library was given
    // 4, so callers can compare it and hand it to transmit unchanged.
    EXPECT_EQ(active, PcSc::PROTOCOL_RAW);
    // The closing parenthesis belongs to the search: it ends the number, so a longer value such as
    // 0x40 would not match.
    EXPECT_NE(fake.logOf("SCardConnect").find("dwPreferredProtocols=0x4)"), std::string::npos) << fake.log();

    DWORD state = 0;
    DWORD protocol = 0;
    ASSERT_EQ(status(card, state, protocol), PcSc::S_SUCCESS);
    EXPECT_EQ(protocol, PcSc::PROTOCOL_RAW);

    BYTE answer[10];
    DWORD answerLength = sizeof answer;
    const BYTE select[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
    ASSERT_EQ(dll.transmit(card, PcSc::PROTOCOL_RAW, select, sizeof select, answer, answerLength), PcSc::S_SUCCESS);
    EXPECT_NE(fake.logOf("SCardTransmit").find("pioSendPci=RAW(dwProtocol=0x4)"), std::string::npos) << fake.log();
    // The command selects file 3F00 with P2 = 0x0C, which asks for no response data, so only the
    // two status bytes come back; 0x90 is the first byte of the success status 9000.
    ASSERT_EQ(answerLength, 2u);
    EXPECT_EQ(answer[0], 0x90);
}

TEST_F(ScBaseDllOverFake, TransmitWithoutAProtocolStructureCallsNothing)
{
    PcScHandle card;
    DWORD active = 0;
    ASSERT_EQ(connect(PcSc::PROTOCOL_T1, card, active), PcSc::S_SUCCESS);
    const BYTE select[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
    BYTE answer[10];
    // 0 names no protocol, 3 is T=0 and T=1 together, and 4 is raw as the library counts it, which
    // is not accepted from a caller.
    for (DWORD protocol : {0u, 3u, 4u}) {
        DWORD length = sizeof answer;
        EXPECT_EQ(dll.transmit(card, protocol, select, sizeof select, answer, length), PcSc::F_UNKNOWN_ERROR) << protocol;
    }
    // The refusal happens in the wrapper, before the library is reached.
    EXPECT_EQ(fake.callCount("SCardTransmit"), 0u);
}

TEST_F(ScBaseDllOverFake, ReaderStateMaskMapsByItsHighestBit)
{
    PcScHandle card;
    DWORD active = 0;
    ASSERT_EQ(connect(PcSc::PROTOCOL_T1, card, active), PcSc::S_SUCCESS);
    struct Case {
        unsigned long mask;
        const char* name;
    };
    // Single bits come first, then mixed masks. 0x34 is 0x20 + 0x10 + 0x04, so 0x20 decides and
    // gives SCARD_NEGOTIABLE; 0x56 is 0x40 + 0x10 + 0x04 + 0x02 and gives SCARD_SPECIFIC. 0x100
    // lies above the named bits and gives SCARD_UNKNOWN.
    const Case cases[] = {
        {0x0001, "SCARD_UNKNOWN"},  {0x0002, "SCARD_ABSENT"},    {0x0004, "SCARD_PRESENT"},
        {0x0008, "SCARD_SWALLOWED"}, {0x0010, "SCARD_POWERED"},  {0x0020, "SCARD_NEGOTIABLE"},
        {0x0040, "SCARD_SPECIFIC"}, {0x0034, "SCARD_NEGOTIABLE"}, {0x0056, "SCARD_SPECIFIC"},
        {0x0006, "SCARD_PRESENT"},  {0x0100, "SCARD_UNKNOWN"},
    };
    for (const Case& c : cases) {
        fake.setStateMask(reader, c.mask);
        DWORD state = 99;
        DWORD protocol = 0;
        ASSERT_EQ(status(card, state, protocol), PcSc::S_SUCCESS);
        UniString text;
        EXPECT_TRUE(getScardStateText(state, text)) << std::hex << c.mask;
        // The description follows the name directly and begins with "This". Comparing four
        // characters more than the name shows that the name ends there: for SCARD_UNKNOWN that is
        // 13 + 4 = 17 characters.
        EXPECT_EQ(text.getAnsiString().substr(0, std::string(c.name).size() + 4), std::string(c.name) + "This")
            << std::hex << c.mask;
    }
}

TEST(ScBaseDll, WithoutSCardControlTheLibraryStillCountsAsLoaded)
{
    FakePcscLibrary fake(FakePcscLibrary::noControlPath());
    ASSERT_TRUE(fake.isOpen()) << fake.error();
    ScBaseDll dll(fake.path());
    // The absent function does not fail the load; it shows only when control is called.
    EXPECT_TRUE(dll.loadDll());
    PcScHandle card;
    BYTE out[10];
    DWORD returned = 0;
    EXPECT_EQ(dll.control(card, PcSc::CTL_GET_FEATURE_REQUEST, nullptr, 0, out, sizeof out, returned),
              PcSc::F_UNKNOWN_ERROR);
}

TEST(ScBaseDll, WithoutTheRawStructureTheLibraryIsNotLoadedButItsFunctionsWork)
{
    FakePcscLibrary fake(FakePcscLibrary::noRawPath());
    ASSERT_TRUE(fake.isOpen()) << fake.error();
    ASSERT_EQ(palvorin_sim_load_generic(simSlot, 0), PALVORIN_SIM_OK);
    fake.addReader("Fake Reader 00", simSlot);
    ScBaseDll dll(fake.path());
    // A false result here does not mean that nothing was loaded: the context and the connection
    // below still succeed, even with raw as the protocol.
    EXPECT_FALSE(dll.loadDll());
    PcScHandle context;
    PcScHandle card;
    DWORD active = 0;
    ASSERT_EQ(dll.establishContext(nullptr, nullptr, context), PcSc::S_SUCCESS);
    ASSERT_EQ(dll.connect(context, "Fake Reader 00", PcSc::SHARE_EXCLUSIVE, PcSc::PROTOCOL_RAW, card, active),
              PcSc::S_SUCCESS);
    const BYTE select[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
    BYTE answer[10];
    DWORD length = sizeof answer;
    // Transmit is the one step that needs the protocol structure, so it fails on a connection that
    // was just made successfully.
    EXPECT_EQ(dll.transmit(card, PcSc::PROTOCOL_RAW, select, sizeof select, answer, length), PcSc::F_UNKNOWN_ERROR);
    EXPECT_EQ(fake.callCount("SCardTransmit"), 0u);
}
