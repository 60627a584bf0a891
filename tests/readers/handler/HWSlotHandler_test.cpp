// The slot handler over the CT-API test library and the fake PC/SC library, both passing card
// APDUs to the simulator's cards: slot ids, the two lists, the forwarders and their lock,
// listeners, the memory store and the end of the handler.
#include "readers/handler/HWSlotHandler.h"

#include "foundation/store/GlobalMemoryStorage.h"
#include "readers/ctapi/HwSlotCTApi.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"
#include "support/Bytes.h"
#include "platform/DynLib.h"
#include "support/CardTraceRecorder.h"
#include "support/EnvOverride.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/ctapi/CtApiTestLibrary.h"
#include "support/readers/RecordingSeLog.h"

#include "support/ConcurrentApdus.h"
#include "support/HandlerLists.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// SELECT of file 3F00 with P2 = 0C, which asks for no file data, so the whole answer of a card
// that has the file is the status 90 00.
const std::string selectMf = "00 A4 00 0C 02 3F 00";

// Each test gets a handler of its own, and gtest builds a new fixture for each test, so slot ids
// start afresh. The card in simulator slot 0 is loaded before the handler exists and unloaded
// after it is gone.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once and gtest skips the test body, but TearDown still
        // runs. It may therefore meet an empty handler pointer, on which reset() does nothing.
        ASSERT_TRUE(ctapi.isOpen()) << ctapi.error();
        ASSERT_TRUE(pcsc.isOpen()) << pcsc.error();
        ASSERT_EQ(palvorin_sim_load_generic(0, 0), PALVORIN_SIM_OK) << palvorin_sim_last_error();
        sim::processCard(0)->clearLog();
        handler = std::make_unique<HWSlotHandler>(pcsc.path());
    }

    void TearDown() override
    {
        // The handler goes first, while the card is still loaded, since its slots may hold
        // connections to that card. In the test that has already destroyed the handler, this does
        // nothing.
        handler.reset();
        palvorin_sim_unload(0);
    }

    static HWSlotParam ctParam(WORD port, const std::string& path = CtApiTestLibrary::fullPath())
    {
        return HWSlotParam(HWSlotParam::CT_API, path, port);
    }

    // Adds a CT-API port of the test library: its slot id, or -1.
    int addCt(WORD port)
    {
        // A named variable is needed because addSlotCTApi takes the parameter by reference and
        // writes the resolved library path back into it.
        HWSlotParam param = ctParam(port);
        int id = -1;
        // The id counts only when the add succeeded; on a refusal the handler leaves it as it was,
        // so the result decides and not the id.
        return handler->addSlotCTApi(param, id) ? id : -1;
    }

    // Returns the count of all slots, CT-API ones included, and not a slot id. The result of the
    // add itself is dropped, so a test that depends on it has to check the lists.
    int addPcsc()
    {
        HWSlotParam param(HWSlotParam::PC_SC, "", 0);
        handler->addSlotPCSC(param);
        return handler->getSlotCount();
    }

    // Entries read "kind path port", with CT_API shown as 2 and PC_SC as 1. A PC/SC entry has an
    // empty path and port 0, hence "1  0" with two blanks.
    Strings configured() { return configuredReaders(*handler); }
    // Entries read "id:display name". The leading :: is needed because this member hides the
    // helper of the same name.
    Strings slotList() { return ::slotList(*handler); }

    const std::string ct = CtApiTestLibrary::fullPath();
    // Declared before the libraries and the handler, so it is built first and destroyed last and
    // can still record while they are taken down.
    CardTraceRecorder trace;
    CtApiTestLibrary ctapi;
    FakePcscLibrary pcsc;
    std::unique_ptr<HWSlotHandler> handler;
};

TEST_F(HandlerTest, SlotIdsStartAtTwoAndOnlySlotsThatInitialiseUseOne)
{
    // Has to come before the add, because the slot is initialised during the add and fails there
    // when the port has no terminal.
    ctapi.set_present(3, 0);
    EXPECT_EQ(addCt(1), 2);
    EXPECT_EQ(addCt(3), -1);  // no terminal: the id stays free
    EXPECT_TRUE(trace.hasCode("CERR_E_CTAPI_CTINIT")) << trace.allText();
    EXPECT_EQ(addCt(2), 3);

    // The newer CT-API slot stands in front; ids still find their slots.
    int index = -1;
    // An id and an index are different things: the id stays with its slot, while the index is its
    // place in the list and shifts when a newer CT-API slot goes in front. Here id 3 is at index 0
    // and id 2 at index 1.
    ASSERT_TRUE(handler->getHwSlotNum(3, index));
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(handler->getHwSlotNum(2, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(configured(), (Strings{"2 " + ct + " 2", "2 " + ct + " 1"}));
    HwSlotInterface* slot = nullptr;
    ASSERT_TRUE(handler->getSlot(1, slot));
    EXPECT_EQ(slot->getSlotId(), 2);
    // With two slots the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(handler->getSlot(2, slot));
    int id = 0;
    EXPECT_FALSE(handler->getHwSlotId(2, id));
    EXPECT_TRUE(trace.hasError("CERR_I_INVALID_PARAMETER", "reader not found", "HWSlotHandler::getHwSlotId"));

    handler->eraseAllSlots();
    EXPECT_EQ(handler->getSlotCount(), 0);
    EXPECT_TRUE(configured().empty());
    // Erasing every slot does not set the counter back: ids 2 and 3 were used, so the next slot
    // gets 4. An id kept from before the erase can't come to mean another reader.
    EXPECT_EQ(addCt(1), 4);
}

// A bare name is the library's file in the folders of the system loader's configuration (here
// the test's own, naming the test libraries' folder): the entry keeps that file's path.
TEST_F(HandlerTest, CtApiEntryKeepsTheFullPathOfTheLoadedLibrary)
{
    ScratchDir scratch;
    // Splits the path at its last slash: "/a/b/libx.so" gives the folder "/a/b" for the
    // configuration and "libx.so" as the bare name.
    writeText(scratch / "ld.so.conf", ct.substr(0, ct.rfind('/')) + "\n");
    EnvOverride configuration(platform::loaderConfigurationVariable, scratch / "ld.so.conf");
    const std::string bare = ct.substr(ct.rfind('/') + 1);
    HWSlotParam param = ctParam(1, bare);
    int id = 0;
    ASSERT_TRUE(handler->addSlotCTApi(param, id)) << trace.allText();
    // The caller's parameter is changed as well as the stored entry. Both carry the full path, and
    // that is what lets the rows below recognise the same library under either spelling.
    EXPECT_EQ(param.path.getAnsiString(), ct);
    EXPECT_EQ(configured(), (Strings{"2 " + ct + " 1"}));
    HWSlotParam slotParam;
    ASSERT_TRUE(handler->getSlotParam(id, slotParam));
    EXPECT_EQ(slotParam.path.getAnsiString(), ct);

    struct Row {
        const char* what;
        std::string path;
        WORD port;
        const char* code;
        const char* scope;
    };
    // A reader is a duplicate when resolved path and port both match, so the first two rows are
    // refused by the handler itself. The last two fail earlier, in the slot's loading of the
    // library, and the error's scope shows which of the two refused.
    const Row rows[] = {
        {"same port by bare name", bare, 1, "CERR_I_NO_READER_FOUND", "HWSlotHandler::addSlotCTApi"},
        {"same port by full path", ct, 1, "CERR_I_NO_READER_FOUND", "HWSlotHandler::addSlotCTApi"},
        {"library that does not load", "/nonexistent/libctapi.so", 1, "CERR_I_CTAPI_DLL_LOAD",
         "HwSlotCTApi::initCTApiDll"},
        {"bare name of no library", "libpalvorin-missing.so", 1, "CERR_I_CTAPI_DLL_LOAD",
         "HwSlotCTApi::initCTApiDll"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        trace.clear();
        // A new parameter for each row, since an add may rewrite the path it is given.
        HWSlotParam again = ctParam(row.port, row.path);
        // An arbitrary value that is no slot id; finding it unchanged shows that a refused add
        // does not write its output.
        int untouched = -7;
        EXPECT_FALSE(handler->addSlotCTApi(again, untouched));
        EXPECT_EQ(untouched, -7);
        EXPECT_EQ(trace.codes(row.scope), Strings{row.code}) << trace.allText();
        EXPECT_EQ(handler->getSlotCount(), 1);
        EXPECT_EQ(configured().size(), 1u);
    }
    // One terminal is still open after four refusals, so no duplicate opened a second one and the
    // first was not closed.
    EXPECT_EQ(ctapi.open_count(), 1);
}

TEST_F(HandlerTest, PcscReadersAreAddedOnceAndKeptWhenTheyLeave)
{
    pcsc.addReader("Reader A", 0);
    const int readerB = pcsc.addReader("Reader B", -1);
    // Starts with a wrong kind, path and port, so the checks below prove that addSlotPCSC
    // overwrites all three fields.
    HWSlotParam param(HWSlotParam::CT_API, "leftover", 7);
    ASSERT_TRUE(handler->addSlotPCSC(param)) << trace.allText();
    EXPECT_EQ(param.kind, HWSlotParam::PC_SC);
    EXPECT_TRUE(param.path.isEmpty());
    EXPECT_EQ(param.port, 0);
    EXPECT_EQ(slotList(), (Strings{"2:Reader A", "3:Reader B"}));

    trace.clear();
    // The call adds only readers that have no slot yet. With both known it finds nothing new and
    // returns false, and the lists stay as they were.
    EXPECT_FALSE(handler->addSlotPCSC(param));
    EXPECT_TRUE(trace.hasCode("CERR_I_NO_READER_FOUND", "HWSlotHandler::addSlotPCSC")) << trace.allText();
    EXPECT_EQ(configured(), (Strings{"1  0"}));
    EXPECT_EQ(handler->getSlotCount(), 2);

    // A reader that left keeps its slot; a new one gets one.
    pcsc.removeReader(readerB);
    pcsc.addReader("Reader C", -1);
    EXPECT_TRUE(handler->addSlotPCSC(param));
    EXPECT_EQ(slotList(), (Strings{"2:Reader A", "3:Reader B", "4:Reader C"}));
    // One entry stands for all PC/SC readers however many there are, so the third reader adds a
    // slot but no second entry.
    EXPECT_EQ(configured(), (Strings{"1  0"}));
}

TEST_F(HandlerTest, ReadersOfOneNameShowNumberedDisplayNames)
{
    // Port -1 sets the name for every port, so the two CT-API slots and the PC/SC reader share it.
    ctapi.set_name(-1, "Name");
    pcsc.addReader("Name", -1);
    const int first = addCt(1);
    const int second = addCt(2);
    addPcsc();
    // The CT-API slots took ids 2 and 3, so the PC/SC reader has 4. The return value of addPcsc
    // would be 3, the slot count.
    const int third = 4;

    std::vector<std::string> names;
    for (int id : {first, second, third}) {
        UniString text;
        ASSERT_TRUE(handler->getDisplayNameText(id, text)) << id;
        names.push_back(text.getAnsiString());
    }
    // The numbering runs across reader kinds: the first slot keeps the plain name, and later ones
    // get 1, 2 and so on.
    EXPECT_EQ(names, (Strings{"Name", "Name 1", "Name 2"}));
}

TEST_F(HandlerTest, EraseSlotRemovesWhatItsEntryBuilt)
{
    pcsc.addReader("Reader A", -1);
    pcsc.addReader("Reader B", -1);
    addCt(1);  // id 2
    addCt(2);  // id 3
    addPcsc(); // ids 4, 5
    ASSERT_EQ(configured(), (Strings{"2 " + ct + " 2", "2 " + ct + " 1", "1  0"}));

    // eraseSlot takes an index into the configured entries, not a slot id or a slot index. There
    // are three entries but four slots, so 3 is refused although a slot stands at that place.
    EXPECT_FALSE(handler->eraseSlot(3));
    EXPECT_FALSE(handler->eraseSlot(-1));
    EXPECT_EQ(trace.messages("HWSlotHandler::eraseSlot"), (Strings{"num invalid (3)", "num invalid (-1)"}));

    ASSERT_TRUE(handler->eraseSlot(2));  // PC_SC: every PC/SC slot
    EXPECT_EQ(slotList(), (Strings{"3:Palvorin CT-API Terminal 1", "2:Palvorin CT-API Terminal"}));
    // After the PC/SC entry has gone from the end, the CT-API entries keep their places, so index
    // 0 is still port 2, whose slot has id 3.
    ASSERT_TRUE(handler->eraseSlot(0));  // the CT-API entry of port 2
    EXPECT_EQ(slotList(), (Strings{"2:Palvorin CT-API Terminal"}));
    EXPECT_EQ(configured(), (Strings{"2 " + ct + " 1"}));
    // Erasing also closes the terminal in the library, while the one of the remaining entry stays
    // open.
    EXPECT_EQ(ctapi.open_port(2), -1);
    EXPECT_EQ(ctapi.open_port(1), 1);
}

TEST_F(HandlerTest, ForwardersWithAnUnknownSlotIdLeaveTheirOutputs)
{
    const int id = addCt(1);
    ASSERT_EQ(id, 2);
    const int unknown = 99;
    trace.clear();

    // The outputs below start with recognisable values. Several calls share one output, such as
    // response and kind, so a single check after the loop covers them all.
    const ByteBuffer sentinel = bytes({0xEE});
    ByteBuffer response = sentinel;
    int kind = -5;
    HWSlotParam param(HWSlotParam::USER_DEFINED, "mine", 9);
    bool keypad = true;
    bool display = true;
    bool readerFlag = false;
    DWORD cardType = 0xABCD;
    const BasicCardTypeRow* row = nullptr;
    CK_RV rv = 77;
    CK_TOKEN_INFO info{};
    CK_ULONG length = 5;

    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"isConnected", [&] { return handler->isConnected(unknown); }},
        {"cardConnect", [&] { return handler->cardConnect(unknown); }},
        {"cardDisconnect", [&] { return handler->cardDisconnect(unknown); }},
        {"sendBytesToCard", [&] { return handler->sendBytesToCard(unknown, fromHex(selectMf), response); }},
        {"sendBytesToReader", [&] { return handler->sendBytesToReader(unknown, fromHex("20 13 00 80 00"), response, true); }},
        {"getSlotType", [&] { return handler->getSlotType(unknown, kind); }},
        {"isCardPresent", [&] { return handler->isCardPresent(unknown); }},
        {"getSlotParam", [&] { return handler->getSlotParam(unknown, param); }},
        {"getDisplayName", [&] { return handler->getDisplayName(unknown, response); }},
        {"getPinPadFlags", [&] { return handler->getPinPadFlags(unknown, keypad, display); }},
        {"getReaderFlag", [&] { return handler->getReaderFlag(unknown, readerFlag); }},
        {"getCardType", [&] { return handler->getCardType(unknown, cardType); }},
        {"getBasicCardType", [&] { return handler->getBasicCardType(unknown, row); }},
        {"pkcs11GetTokenInfo", [&] { return handler->pkcs11GetTokenInfo(unknown, info, rv); }},
        {"pkcs11Logout", [&] { return handler->pkcs11Logout(unknown, rv); }},
        {"pkcs11Sign", [&] { return handler->pkcs11Sign(unknown, nullptr, 0, nullptr, &length, rv); }},
        {"getPkcs11ModuleKind", [&] { return handler->getPkcs11ModuleKind(unknown, kind); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // Cleared for each call, because the whole error list is compared: exactly one report is
        // expected, and one left from the call before would spoil the match.
        trace.clear();
        EXPECT_FALSE(call());
        EXPECT_EQ(trace.errors(), (std::vector<std::pair<std::string, std::string>>{
                                      {"CERR_I_INVALID_PARAMETER", "reader not found"}}));
    }
    EXPECT_EQ(response, sentinel);
    EXPECT_EQ(kind, -5);
    EXPECT_EQ(param.kind, HWSlotParam::USER_DEFINED);
    EXPECT_EQ(param.path.getAnsiString(), "mine");
    EXPECT_TRUE(keypad && display);
    EXPECT_FALSE(readerFlag);
    EXPECT_EQ(cardType, 0xABCDu);
    EXPECT_EQ(row, nullptr);
    EXPECT_EQ(rv, 77u);
    EXPECT_EQ(length, 5u);

    // A CT-API slot is no PKCS#11 slot: false, and nothing reported.
    trace.clear();
    // The id is valid here, so false means that the slot is of the wrong kind. A caller can tell
    // the two cases apart only by the reported error, since both return false and leave rv alone.
    EXPECT_FALSE(handler->pkcs11Logout(id, rv));
    EXPECT_FALSE(handler->getPkcs11ModuleKind(id, kind));
    EXPECT_TRUE(trace.errors().empty()) << trace.allText();
    EXPECT_EQ(rv, 77u);
}

TEST_F(HandlerTest, ForwardersReachTheSlotOfTheId)
{
    // Gives port 2 a key pad and no display before its slot is added. The slot on port 1 is there
    // so that a call forwarded to the wrong slot would show.
    ctapi.set_units(2, 1, 0);
    addCt(1);
    const int id = addCt(2);
    ASSERT_EQ(id, 3);

    bool keypad = false;
    bool display = true;
    ASSERT_TRUE(handler->getPinPadFlags(id, keypad, display));
    EXPECT_TRUE(keypad);
    EXPECT_FALSE(display);
    HWSlotParam param;
    ASSERT_TRUE(handler->getSlotParam(id, param));
    EXPECT_EQ(param.port, 2);
    bool readerFlag = false;
    EXPECT_TRUE(handler->getReaderFlag(id, readerFlag));
    EXPECT_TRUE(readerFlag);

    EXPECT_TRUE(handler->isCardPresent(id));
    EXPECT_FALSE(handler->isConnected(id));
    ASSERT_TRUE(handler->cardConnect(id)) << trace.allText();
    EXPECT_TRUE(handler->isConnected(id));
    const BasicCardTypeRow* row = nullptr;
    const bool known = handler->getBasicCardType(id, row);
    // Whether the card's type is known is left open; what must hold is that the result is true
    // exactly when a row was delivered.
    EXPECT_EQ(known, row != nullptr);
    int kind = 0;
    EXPECT_TRUE(handler->getSlotType(id, kind));
    // Slot types have their own numbering: a CT-API slot reports 1, while the kind CT_API appears
    // as 2 in the configured list.
    EXPECT_EQ(kind, 1);

    // Drops whatever connecting the card sent, so the command lists below hold just the two
    // commands of this test.
    ctapi.clear_log();
    ByteBuffer response;
    ASSERT_TRUE(handler->sendBytesToCard(id, fromHex(selectMf), response));
    EXPECT_EQ(response, fromHex("90 00"));
    ASSERT_TRUE(handler->sendBytesToReader(id, fromHex("20 13 00 80 00"), response, false));
    // A data object with tag 80, length 01 and value 05, followed by the status 90 00.
    EXPECT_EQ(response, fromHex("80 01 05 90 00"));
    EXPECT_EQ(ctapi.commands(2), (Strings{selectMf, "20 13 00 80 00"}));
    EXPECT_TRUE(ctapi.commands(1).empty());

    EXPECT_TRUE(handler->cardDisconnect(id));
    EXPECT_FALSE(handler->isConnected(id));
}

TEST_F(HandlerTest, AddSlotDispatchesByKind)
{
    struct Row {
        int kind;
        bool added;
        const char* code;
    };
    // The rows run one after another on the same handler, so their entries add up for the check
    // after the loop. A null code means that no particular error is checked.
    const Row rows[] = {
        {HWSlotParam::CT_API, true, nullptr},
        {HWSlotParam::PC_SC, false, "CERR_I_NO_READER_FOUND"},  // the fake lists no reader
        {HWSlotParam::PKCS11, false, nullptr},
        {HWSlotParam::USER_DEFINED, false, "CERR_I_INVALID_PARAMETER"},
        {HWSlotParam::NO_KIND, false, "CERR_I_INVALID_PARAMETER"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        trace.clear();
        EXPECT_EQ(handler->addSlot(HWSlotParam(row.kind, ct, 1)), row.added);
        EXPECT_EQ(trace.messages("HWSlotHandler::addSlot").front(),
                  "R : " + std::to_string(row.kind) + " <> " + ct + " <> 1");
        // Kinds without a way to add them are refused by addSlot itself, with an empty text. For
        // the others the error may come from any scope further down.
        if (row.kind == HWSlotParam::USER_DEFINED || row.kind == HWSlotParam::NO_KIND) {
            EXPECT_EQ(trace.errors("HWSlotHandler::addSlot"),
                      (std::vector<std::pair<std::string, std::string>>{{row.code, ""}}));
        } else if (row.code != nullptr) {
            EXPECT_TRUE(trace.hasCode(row.code)) << trace.allText();
        }
    }
    // The PC/SC entry is configured although its add returned false for want of a reader. The
    // PKCS#11 row left no entry, even though that kind is supported.
    EXPECT_EQ(configured(), (Strings{"2 " + ct + " 1", "1  0"}));
    EXPECT_TRUE(handler->isSlotTypeSupported(HWSlotParam::PKCS11));
    EXPECT_FALSE(handler->isSlotTypeSupported(HWSlotParam::USER_DEFINED));
}

TEST_F(HandlerTest, ListChangesReachTheHandlersListeners)
{
    RP<RecordingSeLog> events = new RecordingSeLog;
    handler->addLogI(events.get());
    RP<RecordingSeLog> ignored = new RecordingSeLog;
    handler->addLog(ignored.get());  // the group's addLog registers nothing
    EXPECT_EQ(handler->getLogCount(), 1);

    addCt(1);
    // The order of the events is part of the check: adding reports the slot list before the
    // parameter list, and erasing reports them the other way round.
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWSH_SLOTLIST_CHANGED, false}, {LG_HWSH_PARAMLIST_CHANGED, false}}));
    events->clearEvents();
    handler->eraseSlot(0);
    EXPECT_EQ(events->events(), (SeLogEvents{{LG_HWSH_PARAMLIST_CHANGED, false}, {LG_HWSH_SLOTLIST_CHANGED, false}}));
}

TEST_F(HandlerTest, SlotListenersAreRegisteredOnTheSlot)
{
    const int id = addCt(1);
    RP<RecordingSeLog> events = new RecordingSeLog;
    // A null listener and an unknown slot id are both refused with false, and neither leaves a
    // registration behind on the slot.
    EXPECT_FALSE(handler->addHWSlotLog(id, nullptr));
    EXPECT_FALSE(handler->addHWSlotLog(99, events.get()));
    EXPECT_FALSE(handler->hasHWSlotLog(id, events.get()));
    ASSERT_TRUE(handler->addHWSlotLog(id, events.get()));
    EXPECT_TRUE(handler->hasHWSlotLog(id, events.get()));
    EXPECT_FALSE(handler->hasHWSlotLog(99, events.get()));

    handler->cardConnect(id);
    EXPECT_TRUE(events->received(LG_HWS_CARD_CONNECTION, false));
}

TEST_F(HandlerTest, MemoryStoreOperationsGoToTheStoreWhenThereIsOne)
{
    const ByteBuffer id = bytes({0x01, 0x02});
    ByteBuffer value = bytes({0xEE});
    // Without a store each operation returns false, and a failed read leaves the caller's buffer
    // unchanged.
    EXPECT_FALSE(handler->gmsAddObject(id, bytes({0x33})));
    EXPECT_FALSE(handler->gmsGetObject(id, value));
    EXPECT_FALSE(handler->gmsRemoveObject(id));
    EXPECT_EQ(value, bytes({0xEE}));

    GlobalMemoryStorage store;
    handler->setGlobalMemoryStorage(&store);
    EXPECT_TRUE(handler->gmsAddObject(id, bytes({0x33})));
    EXPECT_TRUE(handler->gmsGetObject(id, value));
    EXPECT_EQ(value, bytes({0x33}));
    EXPECT_TRUE(handler->gmsRemoveObject(id));
    EXPECT_FALSE(handler->gmsRemoveObject(id));
    // The store is a local variable and ends with this test, while the handler lives until
    // TearDown, so its pointer has to be taken back first.
    handler->setGlobalMemoryStorage(nullptr);
}

TEST_F(HandlerTest, ApdusFromTwoThreadsNeverInterleave)
{
    const int id = addCt(1);
    // Connected once before the threads start, so both work on the same open connection and share
    // one slot id.
    ASSERT_TRUE(handler->cardConnect(id)) << trace.allText();
    expectApdusNeverInterleave(*handler, id, 0);
}

TEST_F(HandlerTest, DestroyingTheHandlerClosesEveryConnectionAndLibrary)
{
    pcsc.addReader("Reader A", 0);
    const int ct1 = addCt(1);
    // This slot is never connected to its card, yet its terminal counts as open below: adding the
    // slot opens the terminal, not cardConnect.
    addCt(2);
    addPcsc();
    ASSERT_TRUE(handler->cardConnect(ct1));
    // Id 4 is the PC/SC reader, as the CT-API slots hold 2 and 3.
    ASSERT_TRUE(handler->cardConnect(4)) << trace.allText();
    EXPECT_EQ(ctapi.open_count(), 2);
    EXPECT_EQ(pcsc.connectionCount(), 1);

    handler.reset();
    EXPECT_EQ(ctapi.open_count(), 0);
    // Two closes for two opened terminals, so neither is left open and neither is closed twice.
    EXPECT_EQ(ctapi.call_count("CT_close"), 2u);
    EXPECT_EQ(pcsc.connectionCount(), 0);
    EXPECT_EQ(pcsc.contextCount(), 0);
}

} // namespace
