// The CT-API slot against the CT-API test library, whose terminals pass card APDUs to the
// simulator's cards: what the slot sends, how it reads the terminal's answers, and how it
// reacts to failures.
#include "readers/ctapi/HwSlotCTApi.h"

#include "readers/BasicCardType.h"
#include "platform/DynLib.h"
#include "platform/Refusals.h"
#include "platform/WriteAccess.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/AccessList.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/ElfFiles.h"
#include "support/ChildRun.h"
#include "support/EnvOverride.h"
#include "support/FreedSecretScan.h"
#include "support/OtherUser.h"
#include "support/TestLibraryHandle.h"
#include "support/TextFiles.h"
#include "support/ScratchDir.h"
#include "support/ctapi/CtApiTestLibrary.h"
#include "support/readers/RecordingSeLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The trace's words of why a library was not used, the folder on its way before the reason.
std::string words(const HwSlotCTApi::LibraryOutcome& outcome)
{
    return platform::reasonWords(outcome.reason, outcome.folder);
}
std::string words(const platform::Refusal& refusal)
{
    return platform::reasonWords(refusal.reason, refusal.folder);
}

using Strings = std::vector<std::string>;

// These command texts serve two ways: fromHex turns some of them into bytes to send, and the
// library's log is compared with them as strings, so the upper case and the single blanks matter.
// selectMf goes to the card; the other three are commands the slot sends to the terminal itself.
const std::string selectMf = "00 A4 00 0C 02 3F 00";
const std::string setInterface = "80 60 01 00 03 22 01 01";
const std::string resetCt = "20 11 00 00 00";
const std::string getStatusIcc = "20 13 00 80 00";

// The part carries its own trailing blank, because nothing is put between the copies. With "00 "
// taken 3069 times and "90 00" appended, the text stands for an answer of 3071 bytes. A count of
// zero or less gives an empty text.
std::string repeat(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// What getCtApiError reports: "error -10 90 00", "none 0 90 00".
std::string ctApiError(HwSlotCTApi& slot)
{
    // The starting values are ones no test here expects: rc 1 and the status word 00 00. A
    // getCtApiError that left its output arguments untouched would show up as "none 1 00 00" and
    // not pass for "none 0 90 00".
    signed char rc = 1;
    BYTE sw[2] = {0, 0};
    const bool error = slot.getCtApiError(rc, sw[0], sw[1]);
    return std::string(error ? "error " : "none ") + std::to_string(rc) + " " + ctApiHex(sw, 2);
}

// Fixture that pairs the simulated card in slot 0 with the CT-API test library and a recorder of
// the slot's trace. Slots are created as locals of a test body, so they are gone before TearDown
// unloads the card. A test that loads a second card has to unload it itself, as TearDown knows
// slot 0 alone.
class CtApiSlotTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so a test can rely on an open library
    // and a loaded card. The card's log is cleared last, so that it begins with the commands the
    // test causes.
    void SetUp() override
    {
        ASSERT_TRUE(ctapi.isOpen()) << ctapi.error();
        ASSERT_EQ(palvorin_sim_load_generic(0, 0), PALVORIN_SIM_OK) << palvorin_sim_last_error();
        card().clearLog();
    }

    void TearDown() override { palvorin_sim_unload(0); }

    // The result of processCard is dereferenced unchecked, so a card must be loaded in that slot
    // first. SetUp does this for slot 0; card(1) may be used after the test has loaded slot 1.
    static sim::Card& card(int slot = 0) { return *sim::processCard(slot); }

    // The slot is created but not initialised: the caller still has to run initReader, which loads
    // the library and opens the terminal. The port turns up in the library's log as both ctn and
    // pn. The path defaults to the complete test library, the same one the ctapi member watches,
    // so its calls can be counted there.
    static std::unique_ptr<HwSlotCTApi> makeSlot(WORD port = 1, WORD iccNumber = 0,
                                                 const std::string& path = CtApiTestLibrary::fullPath())
    {
        return std::make_unique<HwSlotCTApi>(2, HWSlotParam(HWSlotParam::CT_API, path.c_str(), port), iccNumber);
    }

    // A slot on port 1 with its terminal open and the card connected; the log starts after that.
    std::unique_ptr<HwSlotCTApi> connectedSlot()
    {
        auto slot = makeSlot();
        // EXPECT is used since ASSERT needs a function that returns void. A failure here therefore
        // does not stop the caller, which goes on with a slot that is not connected; the first
        // message in the output is the one to read.
        EXPECT_TRUE(slot->initReader()) << trace.allText();
        EXPECT_TRUE(slot->cardConnect()) << trace.allText() << ctapi.logText();
        // Opening the terminal and connecting leave commands in the log and lines in the trace.
        // Both are emptied so that a test can compare them whole with what its own steps cause.
        ctapi.clear_log();
        trace.clear();
        return slot;
    }

    // A copy of a test library under another file name: an instance of its own.
    std::string copyOf(const std::string& library, const char* name)
    {
        const std::string path = scratch.copyIn(library, name);
        // An empty path means the copy failed. The test goes on with it, as this function returns
        // a value and cannot use ASSERT.
        EXPECT_FALSE(path.empty()) << "cannot copy " << library;
        return path;
    }

    // The error entries as "CODE: message".
    Strings errorTexts() const
    {
        // An entry without a message still gets the colon and the blank, which is why several
        // tests expect "CERR_I_CTAPI_DLL_LOAD: " with nothing behind it.
        Strings out;
        for (const auto& [code, message] : trace.errors())
            out.push_back(code + ": " + message);
        return out;
    }

    // Members are destroyed in reverse order: the scratch folder goes first, then the library
    // handle, and the trace last, so it can still record while the other two are taken down.
    CardTraceRecorder trace;
    CtApiTestLibrary ctapi;
    ScratchDir scratch;
};

// A successful initReader is one CT_init followed by five terminal commands in a fixed order:
// reset, reset of the CT, the query for the name, the query for the units, and the setting of the
// interface. No card command is among the commands checked, since the card is first addressed by
// cardConnect.
TEST_F(CtApiSlotTest, InitReaderOpensTheTerminalAndLearnsItsNameAndUnits)
{
    ctapi.set_name(1, "Palvorin Keypad");
    // The two numbers are the keypad and the display: this terminal has the first and lacks the
    // second, as the flags read below confirm. Different values show up a mix-up of the two.
    ctapi.set_units(1, 1, 0);
    auto slot = makeSlot();

    ASSERT_TRUE(slot->initReader()) << trace.allText();

    const std::vector<CtApiCall> calls = ctapi.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().function, PALVORIN_CTAPI_CALL_INIT);
    EXPECT_EQ(calls.front().ctn, 1);
    EXPECT_EQ(calls.front().pn, 1);
    EXPECT_EQ(ctapi.commands(1, 1),
              (Strings{"20 10 00 00 00", resetCt, "20 13 00 46 00", "20 13 00 81 00", setInterface}));
    // The source address is checked on CT_data calls alone, since CT_init has none. In CT-API the
    // value 2 names the host as the sender.
    for (const CtApiCall& call : calls)
        if (call.function == PALVORIN_CTAPI_CALL_DATA) {
            EXPECT_EQ(call.sad, 2) << call;
        }

    ByteBuffer name;
    EXPECT_EQ(textOf(slot->getDisplayName(name)), "Palvorin Keypad");
    // Each flag starts as the opposite of what is expected, so a getter that writes nothing fails
    // the test.
    bool keypad = false;
    bool display = true;
    slot->getPinPadFlags(keypad, display);
    EXPECT_TRUE(keypad);
    EXPECT_FALSE(display);
    int kind = 0;
    EXPECT_TRUE(slot->getSlotType(kind));
    EXPECT_EQ(kind, 1);
    bool reader = false;
    slot->getReaderFlag(reader);
    EXPECT_TRUE(reader);
    HwSlotCTApi* self = nullptr;
    EXPECT_TRUE(slot->asCTApi(&self));
    EXPECT_EQ(self, slot.get());
    // A null target is answered with false and not written through, while the valid call above
    // returns true and hands out the slot itself.
    EXPECT_FALSE(slot->asCTApi(nullptr));
    EXPECT_TRUE(trace.codes().empty()) << trace.allText();
    // open_port gives the port number while the terminal is open, and -1 once it has been closed,
    // as the test with two slots shows.
    EXPECT_EQ(ctapi.open_port(1), 1);
}

// The name comes from data object 46 and the units from data object 81. A bad name answer falls
// back first to a run of printable bytes and then to "CT-API"; a bad units answer leaves both
// flags false and is logged. Neither makes initReader fail in these rows, as the EXPECT_TRUE in
// the loop demands.
TEST_F(CtApiSlotTest, TerminalNameAndUnitsFromTheirDataObjects)
{
    // These are 15 bytes, and the text ends in a blank so that more bytes can be appended. In the
    // first row the length 14 hex is 20: the 15 identification bytes and 5 more, 4D 6F 64 65 6C,
    // which alone become the name "Model".
    const std::string identification = "44 45 50 41 4C 43 54 53 49 4D 30 31 2E 30 30 ";  // DEPALCTSIM01.00
    struct Row {
        const char* what;
        std::string nameAnswer;
        std::string unitsAnswer;
        std::string name;
        bool keypad;
        bool display;
        Strings errors;
    };
    // In the units object 50 stands for a keypad and 40 for a display, so 81 03 01 50 40 reports
    // both and 81 01 01 neither. In the row without data object 46 the printable run ends at the
    // byte 00, and the 41 after it is not added. A run of a single byte, as in 01 41 02, is not
    // taken as a name.
    const std::vector<Row> rows = {
        {"model name after the identification", "46 14 " + identification + "4D 6F 64 65 6C 90 00",
         "81 03 01 50 40 90 00", "Model", true, true, {}},
        {"every byte below 0x20", "46 05 01 02 03 04 05 90 00", "81 02 01 40 90 00", "CT-API", false, true, {}},
        {"a name byte outside 0x20..0x7D: the first printable run", "46 13 " + identification + "41 42 7E 90 00",
         "81 02 01 50 90 00", "DEPALCTSIM01.00AB", true, false, {}},
        {"no data object 46: the first printable run", "01 02 43 68 65 72 72 79 00 41 90 00", "81 01 01 90 00",
         "Cherry", false, false, {}},
        {"a single printable byte", "01 41 02 90 00", "81 01 01 90 00", "CT-API", false, false, {}},
        {"units under another tag", "46 05 01 02 03 04 05 90 00", "82 02 01 50 90 00", "CT-API", false, false,
         {"CERR_I_CTAPI_GET_READER_INFO: invalid response tag 82"}},
        {"units object longer than the answer", "46 05 01 02 03 04 05 90 00", "81 05 01 50 90 00", "CT-API", false,
         false, {"CERR_I_CTAPI_GET_READER_INFO: invalid response tag 81"}},
        {"units refused", "46 05 01 02 03 04 05 90 00", "6D 00", "CT-API", false, false,
         {"CERR_E_CTAPI_GET_READER_INFO: failed (response to short) with 6D 0 (6D00 = Wrong instruction)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one library and one trace, so both are reset before the two answers are
        // scripted. A script is picked by the first bytes of the command: 20 13 00 46 catches the
        // name query and 20 13 00 81 the units query, while the other commands of initReader keep
        // their normal answers.
        ctapi.reset();
        trace.clear();
        ctapi.script(1, {.dad = 1, .header = "20 13 00 46", .answer = row.nameAnswer});
        ctapi.script(1, {.dad = 1, .header = "20 13 00 81", .answer = row.unitsAnswer});
        auto slot = makeSlot();

        EXPECT_TRUE(slot->initReader()) << trace.allText();

        ByteBuffer name;
        EXPECT_EQ(textOf(slot->getDisplayName(name)), row.name);
        // Starting from the opposite of the expected value, a flag that the slot does not set
        // fails the row.
        bool keypad = !row.keypad;
        bool display = !row.display;
        slot->getPinPadFlags(keypad, display);
        EXPECT_EQ(keypad, row.keypad);
        EXPECT_EQ(display, row.display);
        EXPECT_EQ(errorTexts(), row.errors);
    }
}

// Follows one card from the connect to its APDUs and compares both ends: what the library was
// handed and what the simulator's card received. The two logs must agree, since the terminal
// passes card commands on unchanged.
TEST_F(CtApiSlotTest, CardConnectResetsTheCardAndCardApdusReachTheSimulator)
{
    auto slot = makeSlot();
    ASSERT_TRUE(slot->initReader()) << trace.allText();
    RP<RecordingSeLog> events = new RecordingSeLog;
    slot->addLog(events.get());
    ctapi.clear_log();

    ASSERT_TRUE(slot->cardConnect()) << trace.allText() << ctapi.logText();

    // The status of the card unit is asked before the card is reset and again afterwards. The
    // first query tells whether a card is there at all, the second whether the reset has left it
    // active.
    EXPECT_EQ(ctapi.commands(1, 1), (Strings{getStatusIcc, "20 11 01 01 00", getStatusIcc}));
    EXPECT_TRUE(slot->isConnected());
    // In these event pairs the second value is false when the connection or the card is there and
    // true when it is missing or lost. A first successful connect publishes one event, for the
    // connection.
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, false}}));
    const sim::Bytes simAtr = card().atr();
    ByteBuffer atr;
    EXPECT_TRUE(slot->isCardPresent(atr));
    EXPECT_EQ(hexText(atr), ctApiHex(simAtr.data(), simAtr.size()));
    // The first connect counts as one change. The test that runs initReader a second time finds 2,
    // because dropping the connected card counts as well.
    EXPECT_EQ(slot->getCardChangeCounter(), 1);

    ByteBuffer response;
    ASSERT_TRUE(slot->sendBytesToCard(fromHex(selectMf), response)) << trace.allText();
    EXPECT_EQ(hexText(response), "90 00");
    // sendBytesToCard reports whether the exchange worked, not whether the card was content.
    // Whatever status word the card gives is handed back in the response and compared below with
    // the card's own log. Errors that come from the terminal are a different matter, see the error
    // reaction tests.
    ASSERT_TRUE(slot->sendBytesToCard(fromHex("00 B0 00 00 00"), response));  // EF 2F00 is not selected
    EXPECT_EQ(sim::commandTexts(card().log()), (Strings{selectMf, "00 B0 00 00 00"}));
    EXPECT_EQ(hexText(response), ctApiHex(card().log().back().answer.data(), card().log().back().answer.size()));
    // The second argument picks the destination: 0 is the card and 1 the terminal.
    EXPECT_EQ(ctapi.commands(1, 0), (Strings{selectMf, "00 B0 00 00 00"}));

    EXPECT_EQ(ctApiError(*slot), "none 0 90 00");
    EXPECT_TRUE(trace.codes().empty()) << trace.allText();

    // A PIN in an APDU never reaches the trace.
    ASSERT_TRUE(slot->sendBytesToCard(fromHex("00 20 00 81 06 39 38 37 36 35 34"), response));
    // The PIN is looked for both as digits and as hex bytes, 39 38 37 being its first three
    // digits, since a trace could leak it in either form.
    EXPECT_FALSE(trace.containsText("987654"));
    EXPECT_FALSE(trace.containsText("39 38 37"));
}

// The ATR is taken from the card type table, so a lookup is sure to have a match. The terminal
// appends 90 00 to it, and the slot must cut these two bytes off before it stores the ATR and
// searches the table; left on, they would show in isCardPresent and take part in the lookup.
TEST_F(CtApiSlotTest, BasicCardTypeComesFromTheAtrWithoutItsStatusWord)
{
    const BasicCardTypeRow* row = nullptr;
    ASSERT_TRUE(getBasicCardTypeRow(0, row));
    const std::string rowAtr = ctApiHex(row->atr, row->atrLength);
    std::string name;
    DWORD type = 0;
    int index = -1;
    ASSERT_TRUE(findBasicCardType(fromHex(rowAtr), name, type, index));
    ctapi.script(1, {.dad = 1, .header = "20 11 01", .answer = rowAtr + " 90 00"});
    auto slot = makeSlot();
    ASSERT_TRUE(slot->initReader());

    ASSERT_TRUE(slot->cardConnect()) << trace.allText();

    ByteBuffer atr;
    slot->isCardPresent(atr);
    EXPECT_EQ(hexText(atr), rowAtr);
    const BasicCardTypeRow* expected = nullptr;
    // The expected row is found through the index that the search gave and not taken to be row 0,
    // because the search may settle on another row for the same ATR.
    ASSERT_TRUE(getBasicCardTypeRow(index, expected));
    const BasicCardTypeRow* found = nullptr;
    ASSERT_TRUE(slot->getBasicCardType(found));
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(trace.hasMessage("basic card type : " + name, "HwSlotCTApi::cardConnect")) << trace.allText();

    // A reset that fails afterwards leaves no card and no card type behind.
    slot->cardDisconnect();
    ctapi.script(1, {.dad = 1, .header = "20 11 01", .answer = "64 00"});
    EXPECT_FALSE(slot->cardConnect());
    EXPECT_FALSE(slot->isConnected());
    EXPECT_FALSE(slot->getBasicCardType(found));
    // The value 1 is only a start value; what counts is that getCardType refuses once the failed
    // reset has dropped the type learned by the first connect.
    DWORD cardType = 1;
    EXPECT_FALSE(slot->getCardType(cardType));
    EXPECT_TRUE(trace.hasError("CERR_E_CTAPI_RESET_ATR",
                              "failed (response to short) with 64 0 (6400 = Reset not successful)"))
        << trace.allText();
}

// Why a library the user names is not usable, as the reader dialog tells it: a missing file (by
// path, or by a bare name the loader looks for), one the user may not read, one that is no
// library (text, a folder), one without the CT-API functions, a relative path the holder's rule
// cannot judge (nothing of it is loaded, whatever the current folder holds). No terminal is
// opened.
TEST_F(CtApiSlotTest, ALibraryTestSaysWhyALibraryIsNotUsable)
{
    using Test = HwSlotCTApi::LibraryTest;
    const std::string text = scratch / "libtext.so";
    writeText(text, "not a library");
    const std::string folder = scratch / "libfolder.so";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The reason text is checked along with the result because different causes share one result:
    // a text file and a folder are both notLoadable, and a missing path and a missing bare name
    // are both notFound. A usable library leaves the text empty.
    const struct {
        std::string path;
        Test test;
        std::string why;
    } cases[] = {
        {CtApiTestLibrary::fullPath(), Test::usable, ""},
        {CtApiTestLibrary::noClosePath(), Test::noCtApi, "no CT-API functions"},
        {CtApiTestLibrary::noDataPath(), Test::noCtApi, "no CT-API functions"},
        {scratch / "missing/libctapi.so", Test::notFound, "not found"},
        {"libpalvorin-missing.so", Test::notFound, "not found"},
        {text, Test::notLoadable, "not a library"},
        {folder, Test::notLoadable, "not a library"},
        {"./libpalvorinctapi.so", Test::relativePath, "a relative path"},
        {"testlibs/libpalvorinctapi.so", Test::relativePath, "a relative path"},
    };
    // The current folder becomes the one above the library's own folder, from where a relative
    // path could reach a real file, so that the refusal is shown to come from the rule. The folder
    // belongs to the whole process and must be put back, or later tests would start elsewhere. The
    // loop uses EXPECT alone, so a failed row does not skip the restoring.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(CtApiTestLibrary::fullPath()).parent_path().parent_path());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        HwSlotCTApi::LibraryOutcome outcome;
        EXPECT_EQ(HwSlotCTApi::testLibrary(row.path, &outcome), row.test);
        EXPECT_EQ(words(outcome), row.why);
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(ctapi.call_count("CT_init"), 0u);

    // A library in a folder anyone may enter that nobody but root may read.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const std::string locked = copyOf(CtApiTestLibrary::fullPath(), "liblocked.so");
    // Mode 0200 leaves no read permission to anyone, but root can read the file regardless. The
    // check therefore runs as an unprivileged user, for whom the scratch folder was opened to 0755
    // just before; the lambda turns the outcome into an exit code, 0 for the expected result.
    ASSERT_EQ(::chmod(locked.c_str(), 0200), 0);
    EXPECT_EQ(runAsUnprivileged([&] { return HwSlotCTApi::testLibrary(locked) == Test::notReadable ? 0 : 1; }), 0);
}

// The cases go step by step through initReader: the check of the ICC number, the length of the
// path, the opening of the library, and CT_init. Each stops at its own step, and the trace and the
// call counts show that the later steps were not reached.
TEST_F(CtApiSlotTest, LoadingFailures)
{
    {
        SCOPED_TRACE("ICC number 15: nothing is loaded");
        auto slot = makeSlot(1, 15, "/nonexistent/libctapi.so");
        EXPECT_FALSE(slot->initReader());
        EXPECT_EQ(errorTexts(), (Strings{"CERR_I_CTAPI_DLL_LOAD: iccNum invalid (> 14)"}));
        // The path does not exist, so an attempt to load it would have left this message. Its
        // absence shows that the ICC number is checked first.
        EXPECT_FALSE(trace.hasMessage("dll open () : failed")) << trace.allText();
    }
    {
        SCOPED_TRACE("a path of 3 bytes is too short");
        trace.clear();
        EXPECT_FALSE(makeSlot(1, 0, "a.s")->initReader());
        EXPECT_TRUE(trace.hasMessage("dllPath.size () to short", "HwSlotCTApi::initCTApiDll"));
        EXPECT_EQ(errorTexts(), (Strings{"CERR_I_CTAPI_DLL_LOAD: "}));
    }
    // The length limit counts bytes and not characters. The second path is two letters in UTF-8,
    // C3 A4 twice, and with its 4 bytes it passes the check that "a.s" fails with 3. Both then
    // fail when the library is opened, which leaves a different message.
    for (const char* path : {"a.so", "\xC3\xA4\xC3\xA4"}) {
        SCOPED_TRACE(std::string("a path of 4 bytes is tried: ") + path);
        trace.clear();
        EXPECT_FALSE(makeSlot(1, 0, path)->initReader());
        EXPECT_TRUE(trace.hasMessage("dll open () : failed", "HwSlotCTApi::initCTApiDll")) << trace.allText();
        EXPECT_EQ(errorTexts(), (Strings{"CERR_I_CTAPI_DLL_LOAD: "}));
    }
    {
        SCOPED_TRACE("CT_init answers ERR_CT");
        trace.clear();
        // The terminal did not open, so no command may be sent and there is nothing to close:
        // CT_init is counted once, CT_data and CT_close not at all. The message shows the code
        // twice, FFFFFFF8 being -8 as a 32-bit number.
        ctapi.set_init_result(1, -8);
        EXPECT_FALSE(makeSlot()->initReader());
        EXPECT_EQ(errorTexts(), (Strings{"CERR_E_CTAPI_CTINIT: Error (ERR_CT) FFFFFFF8 -8"}));
        EXPECT_EQ(ctapi.call_count("CT_init"), 1u);
        EXPECT_EQ(ctapi.call_count("CT_data"), 0u);
        EXPECT_EQ(ctapi.call_count("CT_close"), 0u);
    }
}

// A library is judged by the holder's rule before anything of it runs, whether the holder
// configured it or the reader search found it: one that another user could change is not
// loaded (its initialisation never runs, CT_init is never called), and a stored reader's is
// noted for the holder to be told why.
TEST_F(CtApiSlotTest, ALibraryOthersCanChangeIsNeverLoaded)
{
    const std::string path = copyOf(CtApiTestLibrary::fullPath(), "libctapiworld.so");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // Refusals are collected for the whole process, so those left by earlier tests are dropped
    // before this slot adds its own.
    platform::forgetRefusalsForTests();
    auto slot = makeSlot(1, 0, path);
    EXPECT_FALSE(slot->initReader());
    EXPECT_TRUE(trace.hasMessage("CT-API library refused: " + path + " (writable by others)",
                                 "HwSlotCTApi::initCTApiDll"))
        << trace.allText();
    EXPECT_EQ(errorTexts(), (Strings{"CERR_I_CTAPI_DLL_LOAD: refused: writable by others"}));
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, path);
    EXPECT_EQ(told[0].why, "writable by others");
    EXPECT_EQ(told[0].lost, platform::RefusedContent::readerLibrary);

    auto probe = makeSlot(2, 0, path);
    // With this flag the slot counts as a trial of the reader search. The library is refused and
    // traced just the same, but nothing is noted for the holder. takeRefusals has already emptied
    // the list above, so an entry found below could only come from this slot.
    probe->setSearchedLibrary(true);
    trace.clear();
    EXPECT_FALSE(probe->initReader());
    EXPECT_TRUE(trace.hasMessage("CT-API library refused: " + path + " (writable by others)",
                                 "HwSlotCTApi::initCTApiDll"))
        << trace.allText();
    EXPECT_TRUE(platform::takeRefusals().empty()) << "the search's probe is no stored reader";

    // Nothing of it was loaded: a handle of the test's own is the first.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // The handle is opened after the mode has been mended. A slot that had loaded the file before
    // would share this instance with it, and its CT_init would show in the count.
    CtApiTestLibrary copy(path);
    ASSERT_TRUE(copy.isOpen()) << copy.error();
    EXPECT_EQ(copy.call_count("CT_init"), 0u);
}

// A library whose initialisation started a thread in its own code stays loaded on every road (the
// thread runs on; an unload would pull its code from under it and end the process): its test, a
// stored reader whose CT_init fails, a reader opened and removed, one opened again, the search's
// probe. Each road loads it first, in a process of its own, three times over.
TEST_F(CtApiSlotTest, ALibraryWithAThreadStaysLoadedOnEveryRoad)
{
    const std::string path = CtApiTestLibrary::threadPath();
    struct Road {
        const char* what;
        std::function<bool()> run;  // whether the road went as expected
    };
    // With this library port 1 opens and port 2 fails in CT_init, so the port decides how far a
    // road goes. The functions return whether the road went as expected: for the stored reader and
    // the probe on port 2 that means initReader returns false.
    const Road roads[] = {
        {"the library test", [&] { return HwSlotCTApi::testLibrary(path) == HwSlotCTApi::LibraryTest::usable; }},
        {"a stored reader whose CT_init fails", [&] { return !makeSlot(2, 0, path)->initReader(); }},
        {"a reader opened and removed",
         [&] {
             auto slot = makeSlot(1, 0, path);
             const bool opened = slot->initReader();
             slot.reset();
             return opened;
         }},
        {"a reader opened again",
         [&] {
             auto slot = makeSlot(1, 0, path);
             // The second initReader closes the terminal opened by the first and loads the library
             // anew, which is where an unload would hit the running thread. Both calls have to
             // succeed.
             return slot->initReader() && slot->initReader();
         }},
        {"the search's probe",
         [&] {
             auto probe = makeSlot(2, 0, path);
             probe->setSearchedLibrary(true);
             return !probe->initReader();
         }},
    };
    for (const Road& road : roads)
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(std::string(road.what) + ", run " + std::to_string(run));
            // A child process keeps a crash away from the test program and turns it into an exit
            // code. It also starts without the library, so each run goes through the loading and
            // the thread start again. The time limit of 30 seconds covers a road that hangs.
            const int code = runInChild(
                [&] {
                    const bool expected = road.run();
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // past the thread's end
                    return expected ? 0 : 1;
                },
                std::chrono::seconds(30));
            EXPECT_EQ(code, 0) << "1: not as expected; above 128: the process died";
        }
}

// Vendor middleware in a folder of its own is a usable CT-API library: loaded by the checked road,
// its RUNPATH $ORIGIN takes its dependency from beside it.
TEST_F(CtApiSlotTest, ALibraryTakesItsDependencyFromBesideIt)
{
    // The blank in the folder's name is part of the test: the dependency has to be found although
    // the path to it contains one.
    const std::string vendor = scratch / "Hersteller Treiber";
    ASSERT_EQ(::mkdir(vendor.c_str(), 0755), 0);
    const OriginMiddleware driver = plantOriginMiddleware(PALVORIN_ORIGIN_DIR, "libpalvorinorigin.so", vendor);
    ASSERT_FALSE(driver.library.empty() || driver.dependency.empty());
    EXPECT_EQ(HwSlotCTApi::testLibrary(driver.library), HwSlotCTApi::LibraryTest::usable) << trace.allText();
    // The check comes after testLibrary has returned, so it asks for two things: that the
    // dependency was taken from this very folder, and that it is still loaded afterwards.
    EXPECT_TRUE(TestLibraryHandle::isLoaded(driver.dependency));
}

// A CT-API library named by its bare file name is its file in the folders of the system loader's
// configuration (here the test's own): usable, and judged as that file by the holder's rule. A
// stored reader by that name loads it. Once the folder is another user's it is not searched: the
// holder is told of the folder, and of the reader's library in it, refused for that folder (not
// missing), under the reader's stored name; mended, a later round loads it again.
TEST_F(CtApiSlotTest, ABareNameIsTheLibraryInTheLoadersFolders)
{
    using Test = HwSlotCTApi::LibraryTest;
    const std::string folder = scratch / "Bibliotheken f\u00fcr J\u00fcrgen";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/libctapi-bare.so";
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), file);
    writeText(scratch / "ld.so.conf", "# the test's loader\n" + folder + "\n");
    {
        // The configuration file none.conf is not created, so no folder is searched and the name
        // is not found, although the library exists. The override ends with the block, before the
        // real configuration is set for the rest of the test.
        EnvOverride none(platform::loaderConfigurationVariable, scratch / "none.conf");
        EXPECT_EQ(HwSlotCTApi::testLibrary("libctapi-bare.so"), Test::notFound);
    }
    EnvOverride configuration(platform::loaderConfigurationVariable, scratch / "ld.so.conf");
    EXPECT_EQ(HwSlotCTApi::testLibrary("libctapi-bare.so"), Test::usable);
    // This handle is opened by full path, while the slots use the bare name. The system loader
    // keeps one instance for one file, so open_port and the call counts below see the slots' calls
    // only if the bare name led to this file.
    CtApiTestLibrary bare(file);
    ASSERT_TRUE(bare.isOpen()) << bare.error();
    {
        auto slot = makeSlot(1, 0, "libctapi-bare.so");
        EXPECT_TRUE(slot->initReader()) << trace.allText();
        EXPECT_EQ(bare.open_port(1), 1);
    }

    // Giving a folder to another user needs root and a second account. Without them the test ends
    // here, after the part that needs neither, and counts as passed unless the environment demands
    // the whole of it.
    const std::optional<uid_t> other = otherUser();
    if (!other) {
        if (otherUserRequired())
            ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
        return;
    }
    // Her folder is not searched, and the holder is told: of the folder, and of the library
    // the reader's name stands for, refused for that folder.
    ASSERT_EQ(::chown(folder.c_str(), *other, static_cast<gid_t>(-1)), 0);
    platform::forgetRefusalsForTests();
    bare.clear_log();
    const std::string owned = "owned by user " + std::to_string(*other);
    HwSlotCTApi::LibraryOutcome outcome;
    EXPECT_EQ(HwSlotCTApi::testLibrary("libctapi-bare.so", &outcome), Test::notTrusted);
    EXPECT_EQ(outcome.file, file);
    EXPECT_EQ(words(outcome), "folder " + folder + " " + owned);
    // testLibrary has just judged the same folder and may have left notes of its own. They are
    // dropped so that the two entries counted below come from the stored reader alone.
    platform::forgetRefusalsForTests();
    EXPECT_FALSE(makeSlot(1, 0, "libctapi-bare.so")->initReader());
    EXPECT_EQ(bare.call_count("CT_init"), 0u);
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    // The order is fixed: first the folder that is left out of the search, then the library in it.
    // The folder's entry says just "owned by user N", while the library's entry names the folder
    // before the same reason, because the fault lies with the folder and not with the file.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].path, folder);
    EXPECT_EQ(words(told[0]), owned);
    EXPECT_EQ(told[0].lost, platform::RefusedContent::libraryFolder);
    EXPECT_EQ(told[1].path, file);
    EXPECT_EQ(told[1].library, "libctapi-bare.so");
    EXPECT_EQ(words(told[1]), "folder " + folder + " " + owned);
    EXPECT_EQ(told[1].lost, platform::RefusedContent::readerLibrary);
    // takeRefusals has already emptied the list, yet the library still counts as refused: the mark
    // is kept apart from the messages. It is found under the stored bare name and not under the
    // full path. The successful load below removes it.
    EXPECT_TRUE(platform::isLibraryRefused("libctapi-bare.so"));

    // Mended, the next round loads it: no longer refused.
    ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    EXPECT_TRUE(makeSlot(1, 0, "libctapi-bare.so")->initReader()) << trace.allText();
    EXPECT_FALSE(platform::isLibraryRefused("libctapi-bare.so"));
}

// A stored reader whose library is not loaded, or loads without the CT-API functions, is noted
// for the holder with the file and why; a terminal that does not open (CT_init fails) is no such
// case, nor is a library the search only probes.
TEST_F(CtApiSlotTest, AStoredReaderWhoseLibraryIsNotLoadedIsNoted)
{
    const std::string text = scratch / "libtext.so";
    writeText(text, "not a library");
    const std::string noClose = copyOf(CtApiTestLibrary::noClosePath(), "libnoclose.so");
    struct Row {
        std::string path;
        std::string why;
    };
    // Each path is expected back unchanged, both as the path and as the reader's library. For the
    // bare name this differs from the refused folder in the test above, where the path is the file
    // that was found: here no folder holds such a file, so there is nothing but the name to
    // report.
    const Row rows[] = {
        {scratch / "missing/libctapi.so", "not found"},
        {"libpalvorin-missing.so", "not found"},
        {"Bibliotheken/libctapi.so", "a relative path"},
        {text, "not a library"},
        {noClose, "no CT-API functions"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        platform::forgetRefusalsForTests();
        EXPECT_FALSE(makeSlot(1, 0, row.path)->initReader());
        const std::vector<platform::Refusal> told = platform::takeRefusals();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].path, row.path);
        EXPECT_EQ(told[0].library, row.path);
        EXPECT_EQ(words(told[0]), row.why);
        EXPECT_EQ(told[0].lost, platform::RefusedContent::readerLibrary);
        EXPECT_TRUE(platform::isLibraryRefused(row.path));

        // The same path is tried again as a search trial. The list was emptied just above, so it
        // must still be empty after this second failure.
        auto probe = makeSlot(1, 0, row.path);
        probe->setSearchedLibrary(true);
        EXPECT_FALSE(probe->initReader());
        EXPECT_TRUE(platform::takeRefusals().empty()) << "the search's probe is no stored reader";
    }
    // The library loads here and has its functions; what fails is the terminal. A reader that is
    // switched off or unplugged must not be reported to the holder as a refused library.
    ctapi.set_init_result(1, -8);
    EXPECT_FALSE(makeSlot()->initReader());
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// The reader dialog's test by the same rule: another user's library, one others may write and
// one in a folder others may write are refused with the reason, before they are loaded.
TEST_F(CtApiSlotTest, ALibraryTestRefusesWhatOthersCanChange)
{
    using Test = HwSlotCTApi::LibraryTest;
    const std::optional<uid_t> other = otherUser();
    struct Row {
        const char* what;
        bool needsOtherUser;
        // The library is set up when its row is reached and not when the table is built. This
        // matters for the last row, which dereferences the optional user id: the loop skips that
        // row before calling the function if there is no such user.
        std::function<std::string()> arrange;  // the library's path
        std::string why;
    };
    // The path is fixed before the table because the expected reason of the second row contains
    // it, while the folder itself is created later by that row.
    const std::string open = scratch / "open";
    const Row rows[] = {
        {"a library of mode 0666", false,
         [&] {
             const std::string path = copyOf(CtApiTestLibrary::fullPath(), "libworld.so");
             EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
             return path;
         },
         "writable by others"},
        {"a library in a folder of mode 0777", false,
         [&] {
             EXPECT_EQ(::mkdir(open.c_str(), 0777), 0);
             // mkdir masks the mode with the umask, which would usually take the write permission
             // of others away again. chmod is not subject to it and sets the full 0777.
             EXPECT_EQ(::chmod(open.c_str(), 0777), 0);
             const std::string path = open + "/libctapi.so";
             std::filesystem::copy_file(CtApiTestLibrary::fullPath(), path);
             return path;
         },
         "folder " + open + " writable by others"},
        {"another user's library", true,
         [&] {
             const std::string path = copyOf(CtApiTestLibrary::fullPath(), "libtheirs.so");
             EXPECT_EQ(::chown(path.c_str(), *other, static_cast<gid_t>(-1)), 0);
             return path;
         },
         other ? "owned by user " + std::to_string(*other) : ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsOtherUser && !other) {
            if (otherUserRequired())
                ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
            continue;
        }
        const std::string path = row.arrange();
        HwSlotCTApi::LibraryOutcome outcome;
        EXPECT_EQ(HwSlotCTApi::testLibrary(path, &outcome), Test::notTrusted);
        EXPECT_EQ(words(outcome), row.why);
    }
    EXPECT_EQ(ctapi.call_count("CT_init"), 0u);
}

// Write access as the kernel grants it: a library whose access list lets another user write, or
// one in a folder whose access list lets another group write, is refused by the dialog's test
// and, as a stored reader's, told to the holder, before anything of it runs. A library with an
// entry for the holder alone is used.
TEST_F(CtApiSlotTest, ALibraryOthersCanWriteThroughItsAccessListIsRefusedAndTold)
{
    using Test = HwSlotCTApi::LibraryTest;
    // File systems without access lists cannot show any of the cases below, so the test depends on
    // the scratch folder supporting them.
    NEED_ACLS(scratch.path());
    // The replaced lookup belongs to the whole process. The destructor puts the normal one back,
    // also when an ASSERT leaves the test early. With every group answered as having other
    // members, write permission for group 4242 counts as write permission for other people.
    struct OthersInGroups {  // the user database's answer: another user belongs to every group
        OthersInGroups()
        {
            platform::setGroupLookupForTests([](gid_t) { return platform::GroupMembers::others; });
        }
        ~OthersInGroups() { platform::setGroupLookupForTests(nullptr); }
    } database;
    const std::string folder = scratch / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string inShared = folder + "/libctapi.so";
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), inShared);
    ASSERT_TRUE(setAccessList(folder, "g:4242:rwx"));
    const std::string entry = copyOf(CtApiTestLibrary::fullPath(), "libentry.so");
    ASSERT_TRUE(setAccessList(entry, "u:4242:rwx"));
    const std::string holders = copyOf(CtApiTestLibrary::fullPath(), "libholders.so");
    // This entry grants write permission to the very user running the test, so nobody else gains
    // anything by it. It shows that the rule looks at who is named and does not refuse a file for
    // merely having an access list.
    ASSERT_TRUE(setAccessList(holders, "u:" + std::to_string(::geteuid()) + ":rwx"));
    const struct {
        std::string path;
        Test test;
        std::string why;
    } rows[] = {
        {entry, Test::notTrusted, "writable by user 4242 through its access list"},
        {inShared, Test::notTrusted, "folder " + folder + " writable by group 4242 through its access list"},
        {holders, Test::usable, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        HwSlotCTApi::LibraryOutcome outcome;
        EXPECT_EQ(HwSlotCTApi::testLibrary(row.path, &outcome), row.test);
        EXPECT_EQ(words(outcome), row.why);
        if (row.why.empty())
            continue;
        // The library test above has already judged this file and may have noted something; the
        // list is emptied so that the single entry expected below is the stored reader's.
        platform::forgetRefusalsForTests();
        auto slot = makeSlot(1, 0, row.path);
        EXPECT_FALSE(slot->initReader());
        const std::vector<platform::Refusal> told = platform::takeRefusals();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].path, row.path);
        EXPECT_EQ(words(told[0]), row.why);
        EXPECT_EQ(told[0].lost, platform::RefusedContent::readerLibrary);
    }
}

// A PIN command and an answer that carries a secret (a transport PIN read from the card) pass
// the slot only through buffers that wipe: no freed heap block of the program holds either.
TEST_F(CtApiSlotTest, PinCommandsAndSecretAnswersLeaveNothingInFreedMemory)
{
    auto slot = connectedSlot();
    constexpr char pin[] = "739146";
    constexpr char transportPin[] = "582047";
    // The answer is the second secret as bytes, 35 38 32 30 34 37 for 582047, followed by 90 00.
    // With an empty rest of the header any READ BINARY that starts with 00 B0 gets it.
    ASSERT_EQ(ctapi.script(1, {.dad = 0, .header = "00 B0", .answer = "35 38 32 30 34 37 90 00"}), 0);
    FreedSecretScan scan({asciiNeedle(pin), asciiNeedle(transportPin)});
    if (!scan.available())
        GTEST_SKIP() << FreedSecretScan::unavailableReason;
    bool sent = false;
    // Scanning begins after the slot is connected and the answer scripted, so that the
    // preparations, which handle the same secrets in ordinary strings, are not counted.
    scan.start();
    bool read = false;
    {
        // The head of the command is put into a wiping buffer first and the digits are added to
        // it, so the PIN is at no time assembled in an ordinary buffer. The last byte of the head,
        // 06, is the number of digits.
        const BYTE head[] = {0x00, 0x20, 0x00, 0x81, 0x06};
        SecretByteVec verify(head, 5);
        verify.append(reinterpret_cast<const BYTE*>(pin), 6);
        SecretByteVec answer;
        sent = slot->sendBytesToCard(verify, answer);
        const BYTE readBinary[] = {0x00, 0xB0, 0x00, 0x00, 0x06};
        SecretByteVec file;
        // The answer has 8 bytes: the 6 secret digits and the status word. The digits are compared
        // in place, as a conversion to text would put a copy of them on the heap.
        read = slot->sendBytesToCard(SecretByteVec(readBinary, 5), file) && file.size() == 8 &&
               std::equal(transportPin, transportPin + 6, file.data());
    }
    // The buffers of the block above have been destroyed by now, so their release falls within the
    // scan. Stopping inside the block would miss them, and the test would pass without having
    // looked at them.
    scan.stop();
    EXPECT_TRUE(sent) << trace.allText();
    EXPECT_TRUE(read) << trace.allText();
    // The log proves that the PIN went out in full, and the next line that freed blocks were
    // looked at. Without these two checks, zero hits could also mean that nothing was sent or
    // scanned.
    EXPECT_EQ(ctapi.commands(1, 0).front(), "00 20 00 81 06 37 33 39 31 34 36");
    EXPECT_GT(scan.scanned(), 0);
    EXPECT_EQ(scan.hits(), 0) << scan.report();
}

// Its symbol table tells before anything of it runs: a library without CT_close is never loaded.
TEST_F(CtApiSlotTest, LibraryWithoutCtCloseIsNeverLoaded)
{
    const std::string path = copyOf(CtApiTestLibrary::noClosePath(), "libctapinoclose.so");
    // The second round makes sure that the first attempt has left nothing behind that changes the
    // outcome, such as a library kept from the first try.
    for (int i = 0; i < 2; ++i) {
        trace.clear();
        EXPECT_FALSE(makeSlot(1, 0, path)->initReader());
        EXPECT_TRUE(trace.hasMessage("no CT-API functions", "HwSlotCTApi::initCTApiDll")) << trace.allText();
        EXPECT_EQ(errorTexts(), (Strings{"CERR_I_CTAPI_DLL_LOAD: "}));
    }
    EXPECT_FALSE(TestLibraryHandle::isLoaded(path));
}

// Destroying a connected slot gives two calls in this order: the reset that disconnects the card,
// then CT_close. The reverse order would send a command to a terminal that is already closed.
TEST_F(CtApiSlotTest, DestructionDisconnectsAndClosesTheTerminalAndTheLibraryStays)
{
    // A copy is used so that the final check concerns this test alone; the usual library is held
    // open by the fixture and would count as loaded in any case.
    const std::string path = copyOf(CtApiTestLibrary::fullPath(), "libctapicopy.so");
    {
        CtApiTestLibrary copy(path);
        ASSERT_TRUE(copy.isOpen()) << copy.error();
        auto slot = makeSlot(1, 0, path);
        ASSERT_TRUE(slot->initReader());
        ASSERT_TRUE(slot->cardConnect());
        copy.clear_log();

        slot.reset();

        const std::vector<CtApiCall> calls = copy.calls();
        ASSERT_EQ(calls.size(), 2u) << copy.logText();
        EXPECT_EQ(calls[0].command, resetCt);
        EXPECT_EQ(calls[1].function, PALVORIN_CTAPI_CALL_CLOSE);
        EXPECT_EQ(calls[1].ctn, 1);
        EXPECT_EQ(calls[1].rc, 0);
        EXPECT_EQ(copy.open_count(), 0);
        EXPECT_EQ(ctapi.log_size(), 0u) << "the copy is an instance of its own";
    }
    // Both the slot and the test's own handle ended with the block above, so nothing the test
    // holds keeps the library loaded any more. That it still is comes from the slot's way of
    // closing it, which leaves the library in the process.
    EXPECT_TRUE(TestLibraryHandle::isLoaded(path));
}

TEST_F(CtApiSlotTest, InitReaderAgainClosesTheTerminalFirst)
{
    auto slot = makeSlot();
    ASSERT_TRUE(slot->initReader());
    ASSERT_TRUE(slot->cardConnect());
    ctapi.clear_log();

    ASSERT_TRUE(slot->initReader());

    const std::vector<CtApiCall> calls = ctapi.calls();
    ASSERT_GE(calls.size(), 2u) << ctapi.logText();
    // The old terminal has to be closed before the new CT_init, or the port would be opened twice
    // under the same number. The count of one open terminal below confirms it.
    EXPECT_EQ(calls[0].function, PALVORIN_CTAPI_CALL_CLOSE);
    EXPECT_EQ(calls[1].function, PALVORIN_CTAPI_CALL_INIT);
    EXPECT_EQ(ctapi.open_count(), 1);
    // Opening the terminal again does not bring the card back: the caller has to run cardConnect
    // once more. The lost card also raises the counter, from 1 after the connect to 2.
    EXPECT_FALSE(slot->isConnected());
    EXPECT_EQ(slot->getCardChangeCounter(), 2);
}

TEST_F(CtApiSlotTest, TerminalAnswers)
{
    // The step names the operation that meets the scripted answer. For initReader the answer is
    // set up beforehand; for the others a normal initReader runs first.
    enum class Step { initReader, presence, presenceOfIcc1, connect, readerCommand };
    struct Row {
        const char* what;
        CtApiScript script;
        Step step;
        bool result;
        Strings errors;
        // The expected length of the response as decimal text, used by the readerCommand rows
        // alone; empty stands for 0.
        std::string response = "";
    };
    // Status words starting with 90 or 91 are accepted, those with 62, 63 or 69 are refused. A
    // status 05 may come bare or in data object 80, but either form with one byte speaks for ICC 0
    // only, so ICC 1 is absent. An answer of 3071 bytes arrives whole; one reported as 3072 or
    // more succeeds with an empty response; 3073 real bytes end in ERR_MEMORY.
    const std::vector<Row> rows = {
        {"reset answer of 3 bytes", {.dad = 1, .header = "20 10", .answer = "3B 90 00"}, Step::initReader, true, {}},
        {"reset answer 91 00", {.dad = 1, .header = "20 10", .answer = "91 00"}, Step::initReader, true, {}},
        {"reset refused", {.dad = 1, .header = "20 10", .answer = "62 00"}, Step::initReader, false,
         {"CERR_E_CTAPI_RESET_READER: failed with 62 0"}},
        {"reset of the CT refused", {.dad = 1, .header = "20 11 00", .answer = "69 00"}, Step::initReader, false,
         {"CERR_E_CTAPI_RESET_CT: failed with 69 0"}},
        {"name answer of one byte", {.dad = 1, .header = "20 13 00 46", .answer = "90"}, Step::initReader, false,
         {"CERR_E_CTAPI_GET_READER_INFO: failed (response to short)"}},
        {"name answer 90 00 alone", {.dad = 1, .header = "20 13 00 46", .answer = "90 00"}, Step::initReader, false,
         {"CERR_E_CTAPI_GET_READER_INFO: failed (response to short) with 90 0 (9000 = success)"}},
        {"status 05 in the 3-byte form", {.dad = 1, .header = "20 13 00 80", .answer = "05 90 00"}, Step::presence,
         true, {}},
        {"status 05 in data object 80", {.dad = 1, .header = "20 13 00 80", .answer = "80 01 05 90 00"},
         Step::presence, true, {}},
        {"status 05 accepted with 91 00", {.dad = 1, .header = "20 13 00 80", .answer = "05 91 00"}, Step::presence,
         true, {}},
        {"status of ICC 1 in a data object of one byte", {.dad = 1, .header = "20 13 00 80", .answer = "80 01 05 90 00"},
         Step::presenceOfIcc1, false, {"CERR_I_CTAPI_GET_STATUS_ICC: icc n absent"}},
        {"status of ICC 1 in the 3-byte form", {.dad = 1, .header = "20 13 00 80", .answer = "05 90 00"},
         Step::presenceOfIcc1, false, {"CERR_I_CTAPI_GET_STATUS_ICC: icc absent"}},
        {"status under tag 81", {.dad = 1, .header = "20 13 00 80", .answer = "81 01 05 90 00"}, Step::presence,
         false, {"CERR_I_CTAPI_GET_STATUS_ICC: invalid response"}},
        {"status object longer than the answer", {.dad = 1, .header = "20 13 00 80", .answer = "80 05 05 90 00"},
         Step::presence, false, {"CERR_I_CTAPI_GET_STATUS_ICC: invalid response"}},
        {"status refused", {.dad = 1, .header = "20 13 00 80", .answer = "05 63 00"}, Step::presence, false,
         {"CERR_E_CTAPI_GET_STATUS_ICC: failed with 63 0 (Unknown Error)"}},
        {"empty status answer", {.dad = 1, .header = "20 13 00 80", .answer = ""}, Step::presence, false,
         {"CERR_E_CTAPI_GET_STATUS_ICC: failed (response to short)"}},
        {"ATR answered with 90 01", {.dad = 1, .header = "20 11 01", .answer = "3B 00 90 01"}, Step::connect, true,
         {}},
        {"ATR answer refused", {.dad = 1, .header = "20 11 01", .answer = "3B 00 62 00"}, Step::connect, false,
         {"CERR_E_CTAPI_RESET_ATR: failed with 62 0 (Unknown Error)"}},
        {"answer reported as 3072 bytes", {.dad = 1, .header = "", .answer = "90 00", .reportedLength = 3072}, Step::readerCommand,
         true, {}, ""},
        {"answer reported as 65535 bytes", {.dad = 1, .header = "", .answer = "90 00", .reportedLength = 65535},
         Step::readerCommand, true, {}, ""},
        {"answer of 3071 bytes", {.dad = 1, .header = "", .answer = repeat("00 ", 3069) + "90 00"}, Step::readerCommand, true,
         {}, "3071"},
        {"answer too long for the buffer", {.dad = 1, .header = "", .answer = repeat("AA ", 3073)}, Step::readerCommand,
         false, {"CERR_E_CTAPI_CTDATA: Error (ERR_MEMORY) FFFFFFF5 -11"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctapi.reset();
        trace.clear();
        auto slot = makeSlot(1, row.step == Step::presenceOfIcc1 ? 1 : 0);
        // The moment of scripting matters. An answer with an empty header matches any command to
        // the terminal, so if it were set before initReader it would be used up there, and the
        // operation under test would get a normal answer.
        if (row.step == Step::initReader)
            ctapi.script(1, row.script);
        const bool initialised = slot->initReader();
        if (row.step != Step::initReader) {
            ASSERT_TRUE(initialised) << trace.allText();
            ctapi.script(1, row.script);
            trace.clear();
        }

        bool result = initialised;
        ByteBuffer response;
        switch (row.step) {
        case Step::initReader:
            break;
        case Step::presence:
        case Step::presenceOfIcc1:
            result = slot->isCardPresent();
            break;
        case Step::connect:
            result = slot->cardConnect();
            break;
        case Step::readerCommand:
            // The last argument is the flag for accepting answers from another source. It can stay
            // false, because this command is answered by the terminal it was sent to.
            result = slot->sendBytesToReader(fromHex("20 13 00 81 00"), response, false);
            break;
        }

        EXPECT_EQ(result, row.result) << trace.allText();
        EXPECT_EQ(errorTexts(), row.errors) << ctapi.logText();
        // The length is compared for successful commands alone; a refused one makes no promise
        // about the response.
        if (row.step == Step::readerCommand && row.result) {
            EXPECT_EQ(row.response.empty() ? 0 : std::stoi(row.response), response.size());
        }
    }
}

// A transmission error makes the slot reset the terminal on its own and give up the connection.
// The failed APDU is not sent again: the log holds it once, followed by the two commands of the
// reset. Repeating it, after a new cardConnect, is up to the caller.
TEST_F(CtApiSlotTest, ApduFailingWithErrTransResetsTheTerminalAndDropsTheCard)
{
    auto slot = connectedSlot();
    RP<RecordingSeLog> events = new RecordingSeLog;
    slot->addLog(events.get());
    ctapi.script(1, {.dad = 0, .header = "", .answer = "", .rc = -10});

    ByteBuffer response;
    EXPECT_FALSE(slot->sendBytesToCard(fromHex(selectMf), response));

    EXPECT_EQ(errorTexts(), (Strings{"CERR_E_CTAPI_CTDATA: Error (ERR_TRANS) FFFFFFF6 -10"}));
    EXPECT_EQ(ctapi.commands(), (Strings{selectMf, resetCt, setInterface}));
    EXPECT_FALSE(slot->isConnected());
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_PRESENCE, true}}));
    EXPECT_EQ(trace.messages("HwSlotCTApi::errorReaktion"),
              (Strings{"-----------NEED ERROR REACTION BEGIN --------------",
                       "ERROR -> : reset reader / reconnect reader",
                       "-----------NEED ERROR REACTION END   --------------"}));

    // The return code and the status word are separate: no answer came, so the status word reads
    // 90 00 although the call failed. A caller must look at the error flag or the code and not at
    // the status word alone.
    EXPECT_EQ(ctApiError(*slot), "error -10 90 00");
    EXPECT_TRUE(slot->hasError());
    EXPECT_EQ(ctApiError(*slot), "error -10 90 00") << "reading the error keeps it";
    EXPECT_TRUE(slot->isCardPresent());  // the next operation publishes its own outcome
    EXPECT_EQ(ctApiError(*slot), "none 0 90 00");
}

// The reaction depends on the return code first. The status word is looked at only when the code
// is 0: 64 A2 with code 0 drops the card, and the same 64 A2 with code -5 causes no reaction at
// all.
TEST_F(CtApiSlotTest, ErrorReactionByReturnCodeAndStatusWord)
{
    struct Row {
        int rc;
        std::string answer;  // from the terminal
        const char* reaction;  // null: none
        bool resetsTerminal;
    };
    const std::vector<Row> rows = {
        {-10, "", "ERROR -> : reset reader / reconnect reader", true},
        {-128, "", "ERROR -> : reset reader / reconnect reader", true},
        {0, "6F 00", "ERROR -> : reset reader / reconnect reader", true},
        {-127, "", "ERROR -> : set no card", false},
        {-8, "", "ERROR -> : set no card", false},
        {-11, "", "ERROR -> : set no card", false},
        {0, "64 A1", "ERROR -> : set no card", false},
        {0, "64 A2", "ERROR -> : reset card / reconnect card", false},
        {-1, "", nullptr, false},
        {0, "6A 00", nullptr, false},
        {-5, "64 A2", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("rc " + std::to_string(row.rc) + " answer " + row.answer);
        auto slot = connectedSlot();
        // Source 1 marks the answer as the terminal's own. That is why the call fails even with
        // return code 0: the card has not answered, and the status word describes a problem of the
        // terminal.
        ctapi.script(1, {.dad = 0, .header = "", .answer = row.answer, .rc = row.rc, .source = 1});

        ByteBuffer response;
        EXPECT_FALSE(slot->sendBytesToCard(fromHex(selectMf), response));

        const Strings reaction = trace.messages("HwSlotCTApi::errorReaktion");
        // Not every failure costs the connection. After -1 or 6A 00 the call has failed, but the
        // card stays connected and the next APDU can be sent at once.
        if (row.reaction == nullptr) {
            EXPECT_TRUE(reaction.empty());
            EXPECT_TRUE(slot->isConnected());
        } else {
            ASSERT_EQ(reaction.size(), 3u) << trace.allText();
            EXPECT_EQ(reaction[1], row.reaction);
            EXPECT_FALSE(slot->isConnected());
        }
        // The reactions "set no card" and "reset card" send nothing to the terminal, whatever
        // their wording; they just end the connection. Only the terminal reset puts commands on
        // the line.
        EXPECT_EQ(ctapi.commands(1, 1), row.resetsTerminal ? (Strings{resetCt, setInterface}) : Strings{});
        // The word "error" follows the return code alone: code 0 with 64 A1 reads "none 0 64 A1",
        // although sendBytesToCard returned false.
        EXPECT_EQ(ctApiError(*slot), std::string(row.rc != 0 ? "error " : "none ") + std::to_string(row.rc) + " " +
                                         (row.answer.empty() ? "90 00" : row.answer));
    }
}

// isCardPresent does more than ask: it compares the terminal's status with the connection the slot
// believes in and drops the connection when they disagree. Its return value speaks of the card,
// isConnected of the connection, and the two can differ.
TEST_F(CtApiSlotTest, PresenceProbe)
{
    auto slot = connectedSlot();
    RP<RecordingSeLog> events = new RecordingSeLog;
    slot->addLog(events.get());

    EXPECT_TRUE(slot->isCardPresent());
    EXPECT_TRUE(slot->isConnected());
    EXPECT_TRUE(trace.messages().empty()) << "the probe writes no trace lines\n" << trace.allText();
    EXPECT_TRUE(trace.codes().empty());
    EXPECT_EQ(ctapi.commands(), (Strings{getStatusIcc}));

    // Present but not activated: still a card, but the connection is gone.
    ctapi.set_icc_status(1, 0x01);
    events->clearEvents();
    EXPECT_TRUE(slot->isCardPresent());
    EXPECT_FALSE(slot->isConnected());
    EXPECT_EQ(errorTexts(), (Strings{"CERR_E_CTAPI_CONNECT_NO_CARD: "}));
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, true}, {LG_HWS_CARD_PRESENCE, false}}));

    // The card taken out.
    ctapi.set_icc_status(1, -1);
    card().remove();
    events->clearEvents();
    EXPECT_FALSE(slot->isCardPresent());
    // The loss of the connection is published again although it was already gone, this time
    // together with the missing card. Listeners have to cope with repeated events.
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, true}, {LG_HWS_CARD_PRESENCE, true}}));
    // The buffer starts with one byte to show that it is left as it was, neither cleared nor
    // filled. A caller must check the return value before using the contents.
    ByteBuffer atr = fromHex("01");
    EXPECT_FALSE(slot->isCardPresent(atr));
    EXPECT_EQ(hexText(atr), "01") << "no ATR without a connection";
}

// All four calls are refused before initReader. The two events come from the connect and the
// presence query; sending bytes publishes none. The empty log at the end shows that no CT-API
// function was called on the way.
TEST_F(CtApiSlotTest, NothingButPresenceAndConnectAnswersBeforeInitReader)
{
    auto slot = makeSlot();
    RP<RecordingSeLog> events = new RecordingSeLog;
    slot->addLog(events.get());
    ByteBuffer response;

    EXPECT_FALSE(slot->cardConnect());
    EXPECT_FALSE(slot->isCardPresent());
    EXPECT_FALSE(slot->sendBytesToCard(fromHex(selectMf), response));
    EXPECT_FALSE(slot->sendBytesToReader(fromHex(getStatusIcc), response, true));

    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, true}, {LG_HWS_CARD_PRESENCE, true}}));
    EXPECT_EQ(trace.messages("HwSlotCTApi::cardConnect"), (Strings{"v_initSuccess == false"}));
    EXPECT_EQ(ctapi.log_size(), 0u);
}

TEST_F(CtApiSlotTest, PinEntryAnswersFromTheCardNeedTheAcceptOtherSourceFlag)
{
    struct Row {
        // The status word the PIN entry ends with, and who gives it: source 0 is the card, 1 the
        // terminal.
        unsigned char sw1;
        unsigned char sw2;
        int source;
    };
    const std::vector<Row> rows = {
        {0x90, 0x00, 0}, {0x63, 0xC2, 0}, {0x69, 0x83, 0}, {0x64, 0x00, 1}, {0x64, 0x01, 1},
    };
    // The terminal command wraps the card's own command 00 20 00 81 08, in which the terminal puts
    // the PIN the user types. The lengths are nested: 0B is 11 bytes, made of the tag 52, its
    // length 09 and nine bytes of contents.
    const ByteBuffer performVerification = fromHex("20 18 01 00 0B 52 09 01 06 00 20 00 81 08 FF FF");
    for (const Row& row : rows) {
        const std::string outcome = ctApiHex(&row.sw1, 1) + " " + ctApiHex(&row.sw2, 1);
        SCOPED_TRACE(outcome);
        ctapi.set_pin_entry(1, row.sw1, row.sw2, row.source);
        auto slot = connectedSlot();

        ByteBuffer response;
        // Without the flag an answer from the card is refused whatever it says, even 90 00,
        // because the command was addressed to the terminal. The message then reads OK with code
        // 0, since the transfer itself went well and just the sender was not the expected one.
        EXPECT_EQ(slot->sendBytesToReader(performVerification, response, false), row.source == 1);
        if (row.source == 0) {
            EXPECT_EQ(errorTexts(), (Strings{"CERR_E_CTAPI_CTDATA: Error (OK) 00 0"}));
        }

        response.clear();
        EXPECT_TRUE(slot->sendBytesToReader(performVerification, response, true)) << trace.allText();
        EXPECT_EQ(hexText(response), outcome);
        // The command is in the log twice: the refused call did send it, and the sender was judged
        // afterwards. The failure also sets off no error reaction, so the connection is still
        // there.
        EXPECT_EQ(ctapi.commands(1, 1), (Strings{hexText(performVerification), hexText(performVerification)}));
        EXPECT_TRUE(slot->isConnected());
    }
}

TEST_F(CtApiSlotTest, LibraryTestWithoutInitCall)
{
    struct Row {
        std::string path;
        bool result;
        Strings missing;
    };
    const std::vector<Row> rows = {
        {CtApiTestLibrary::fullPath(), true, {}},
        {CtApiTestLibrary::noDataPath(), false, {"no CT-API functions"}},
        {CtApiTestLibrary::noClosePath(), false, {"no CT-API functions"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        trace.clear();
        // The test holds the same file open, so it looks at the instance that initCTApiDll uses
        // and can see in the log whether any CT-API function was called.
        CtApiTestLibrary library(row.path);
        ASSERT_TRUE(library.isOpen()) << library.error();
        DynamicLibrary dll;
        CT_INIT_FN ctInit = nullptr;
        CT_DATA_FN ctData = nullptr;
        CT_CLOSE_FN ctClose = nullptr;
        WORD ctn = 7;
        bool initFlag = false;

        EXPECT_EQ(HwSlotCTApi::initCTApiDll(row.path, 0, 0, dll, &ctInit, &ctData, &ctClose, ctn, initFlag),
                  row.result);
        // Closing is called after a failed load as well and must cope with function pointers that
        // may still be null. As initFlag is false, no terminal is open and CT_close is not called,
        // which the empty log confirms.
        HwSlotCTApi::closeCTApiDll(dll, ctClose, ctn, initFlag);

        EXPECT_FALSE(initFlag);
        EXPECT_FALSE(dll.isOpen());
        EXPECT_EQ(library.log_size(), 0u) << library.logText();
        EXPECT_EQ(errorTexts(), row.result ? Strings{} : Strings{"CERR_I_CTAPI_DLL_LOAD: "});
        // The expected trace is put together in the order it is written: the path, then the reason
        // if there is one, then the verdict.
        Strings expected = row.missing;
        expected.insert(expected.begin(), "initCTApiDll : " + row.path);
        expected.push_back(row.result ? "success" : "failed");
        EXPECT_EQ(trace.messages("HwSlotCTApi::initCTApiDll"), expected);
    }
}

TEST_F(CtApiSlotTest, TwoSlotsOfOneLibraryKeepTheirOwnTerminals)
{
    ASSERT_EQ(palvorin_sim_load_generic(1, 1), PALVORIN_SIM_OK);
    card(1).clearLog();
    // The terminal on port 2 is tied to the simulator's card 1. Without this the second slot's
    // commands would not reach the log of the card they are looked for in.
    ctapi.set_card_slot(2, 1);
    auto first = makeSlot(1);
    auto second = makeSlot(2);
    ASSERT_TRUE(first->initReader());
    ASSERT_TRUE(second->initReader());
    ASSERT_TRUE(first->cardConnect());
    ASSERT_TRUE(second->cardConnect());
    EXPECT_EQ(ctapi.open_count(), 2);

    ByteBuffer response;
    ASSERT_TRUE(first->sendBytesToCard(fromHex(selectMf), response));
    ASSERT_TRUE(second->sendBytesToCard(fromHex("00 A4 00 0C 02 2F 00"), response));
    EXPECT_EQ(sim::commandTexts(card(0).log()), (Strings{selectMf}));
    EXPECT_EQ(sim::commandTexts(card(1).log()), (Strings{"00 A4 00 0C 02 2F 00"}));

    // Destroying the first slot closes port 1 and leaves port 2 alone. The second slot then still
    // sends an APDU, which shows that the shared library was not taken away from it.
    first.reset();
    EXPECT_EQ(ctapi.open_port(1), -1);
    EXPECT_EQ(ctapi.open_port(2), 2);
    EXPECT_TRUE(second->sendBytesToCard(fromHex(selectMf), response)) << trace.allText();
    palvorin_sim_unload(1);
}

TEST_F(CtApiSlotTest, DisconnectReconnectAndCloseReader)
{
    auto slot = connectedSlot();
    RP<RecordingSeLog> events = new RecordingSeLog;
    slot->addLog(events.get());

    EXPECT_TRUE(slot->reconnect());
    // reconnect is a disconnect, seen as the reset of the CT, followed by the full connect with
    // its two status queries. One event is published for both together, so listeners do not see
    // the short gap.
    EXPECT_EQ(ctapi.commands(), (Strings{resetCt, getStatusIcc, "20 11 01 01 00", getStatusIcc}));
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWS_CARD_CONNECTION, false}}));

    // Already connected and the card active: the connect keeps the connection, without a reset.
    ctapi.clear_log();
    EXPECT_TRUE(slot->cardConnect());
    EXPECT_EQ(ctapi.commands(), (Strings{getStatusIcc}));

    ctapi.clear_log();
    // closeReader returns false here although it has done its work. The first reset belongs to the
    // disconnect, the second reset and the interface setting to the reset of the terminal.
    // Afterwards the connection is gone and the simulated card has lost its power.
    EXPECT_FALSE(slot->closeReader());
    EXPECT_EQ(ctapi.commands(), (Strings{resetCt, resetCt, setInterface}));
    EXPECT_FALSE(slot->isConnected());
    EXPECT_FALSE(card().powered());
}

} // namespace
