// The test protocol: protocol keys become catalog texts, only "[CTL]" scopes reach the protocol,
// and collected errors are written as an error list.
#include "cardservice/CardTestProtokoll.h"

#include "cardservice/CardTestLogic.h"
#include "catalogs/ManageLanguage.h"
#include "support/CardTestLogicBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fixture that swaps the main window output for a recorder, so a test compares the lines written
// with the texts it expects. No card or reader is involved: scopes are opened by hand.
class ProtokollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        // The call hands back the output installed before. TearDown puts that one back, so the
        // global output does not keep pointing at a member of a finished test.
        previous = setMainGuiOutput(&output);
    }
    void TearDown() override { setMainGuiOutput(previous); }

    RecordingMainGui output;
    MainGuiOutputIfc* previous = nullptr;
    CardTestLogic logic;
};

} // namespace

TEST_F(ProtokollTest, KeyTableFollowsTheCatalogsProtocolTexts)
{
    struct Row {
        int index;
        const char* key;
        int id;
    };
    // Samples that tie keys to their positions: the id is 65 plus the index, so row 19 has 84 and
    // row 87 has 152.
    const Row rows[] = {{0, "CWL_START_CARD_TEST", 65},       {1, "CWL_SET_READER_IFC", 66},
                        {19, "CWL_CARD_SYTEM_FOUND", 84},      {58, "CWL_USER_ABBORT", 123},
                        {60, "CERR_E_PCSC_CREATE_HCONTEXT", 125}, {83, "CERR_I_UNSUPORTED", 148},
                        {84, "CERR_E_CARD_REMOVED", 149},      {86, "CERR_E_CARD_NO_ANSWER", 151},
                        {87, "CERR_E_READER_TRANSFER", 152}};
    for (const Row& row : rows) {
        EXPECT_STREQ(cwlKeyTextRow(row.index).key, row.key);
        EXPECT_EQ(cwlKeyTextRow(row.index).textId, row.id);
        EXPECT_EQ(findCwlKeyText(row.key), row.id);
    }
    // Ids run without a gap, so a row put in the middle shifts every later key to the wrong text.
    for (int i = 0; i < cwlKeyTextRowCount; ++i)
        EXPECT_EQ(cwlKeyTextRow(i).textId, 65 + i) << i;

    EXPECT_EQ(logic.keyText("CWL_TEST_FOLLOWING_ERRORS"), "Die folgenden Fehler wurden festgestellt:");
    // A known key whose text is one blank, which differs from an unknown key: that would come back
    // as itself.
    EXPECT_EQ(logic.keyText("CWL_CONNECT_CARD_INTERNAL_ERROR"), " ");
    // Unknown, differently cased or catalog-style keys come back unchanged.
    for (const char* key : {"CWL_NOT_THERE", "cwl_start_card_test", "ECWL_START_CARD_TEST", ""})
        EXPECT_EQ(logic.keyText(key), key);
}

TEST_F(ProtokollTest, OnlyLinesAndTextsOfCtlScopesReachTheProtocol)
{
    CardTestProtokoll protocol(&logic);
    cwlThreadListeners()->add(&protocol);
    {
        CwlThInvocation outer("[CTL]::runCardTest");
        outer.traceLine("CWL_START_CARD_TEST");
        outer.traceLine("1.1");
        // The same key as above, but sent as text: only lines are translated, so this one arrives
        // as the bare key.
        outer.traceText("CWL_START_CARD_TEST");
        traceMessage(&outer, "not in the protocol %i", 1);
        reportError(&outer, "CERR_E_PCSC_CONNECT", "nor this");
        {
            // The prefix is looked for on the scope itself, not inherited: this one is dropped
            // although its parent is a "[CTL]" scope, and the one nested in it is heard again.
            CwlThInvocation inner("HWSlotHandler::cardConnect");
            inner.traceLine("CWL_FINISH_TEST_FAIL");
            inner.traceText("reader layer");
            {
                CwlThInvocation back("[CTL]::tree2log");
                // An empty text still counts as an entry; it is the last one expected.
                back.traceText("");
            }
        }
        // Lacks the closing bracket, so matching only "[CTL" would let it through.
        CwlThInvocation almost("[CTL:::x");
        almost.traceText("no prefix");
    }
    cwlThreadListeners()->remove(&protocol);
    EXPECT_EQ(output.lines(), (Lines{logic.keyText("CWL_START_CARD_TEST"), "1.1", "CWL_START_CARD_TEST", ""}));
}

TEST_F(ProtokollTest, ErrorListTranslatesKnownNamesAndSkipsEmptyParts)
{
    CwlProtokollError errors;
    cwlThreadListeners()->add(&errors);
    {
        CwlThInvocation scope("HwSlotPCSC::cardConnect");
        // Gives two entries, the translated name and the formatted detail "rc=8010000C".
        reportError(&scope, "CERR_E_PCSC_CONNECT_NO_CARD", "rc=%08X", 0x8010000Cu);
        // No detail, so no empty entry follows; the name has no catalog text and stays as it is.
        reportError(&scope, "CERR_E_VENDOR_SPECIFIC");
        traceFormat(&scope, "CWL_INTERNAL_ERROR");
    }
    cwlThreadListeners()->remove(&errors);
    logic.writeErrorList(&errors);
    // A null list writes nothing, not even the heading, which is expected once.
    logic.writeErrorList(nullptr);
    EXPECT_EQ(output.lines(), (Lines{logic.keyText("CWL_TEST_FOLLOWING_ERRORS"),
                                     logic.keyText("CERR_E_PCSC_CONNECT_NO_CARD"), "rc=8010000C",
                                     "CERR_E_VENDOR_SPECIFIC", logic.keyText("CWL_INTERNAL_ERROR")}));
    // Unknown keys come back unchanged, so the comparison above would also hold if this name had
    // no text at all.
    EXPECT_NE(logic.keyText("CERR_E_PCSC_CONNECT_NO_CARD"), "CERR_E_PCSC_CONNECT_NO_CARD");
}
