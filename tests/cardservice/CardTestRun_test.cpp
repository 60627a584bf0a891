// The card test: the whole protocol of a run, reader setup with entries of every kind, the
// result list for the GUI, and an abort during the reader setup.
#include "cardservice/CardTestLogic.h"

#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "support/CardTestLogicBench.h"
#include "support/TestCardFamily.h"
#include "support/cards/families/cardos/CardosTestCard.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Requests an abort of the run when a protocol text equal to `trigger` is written.
class AbortOnText : public CwlProtokoll {
public:
    AbortOnText(CardTestLogic& logic, const char* trigger) : logic(logic), trigger(trigger) {}
    // Accepts every scope, so the trigger does not depend on the "[CTL]" prefix.
    bool wants(const char*) override { return true; }
    // Runs inside the trace call of the run itself, so the request is already made when the run
    // takes its next step.
    void text(CwlInvocation*, const char* text) override
    {
        if (std::strcmp(text, trigger) == 0)
            logic.requestAbort();
    }

private:
    CardTestLogic& logic;
    const char* trigger;
};

// Pulls the card of a reader the first time the protocol line of a key is written.
class PullOnLine : public CwlProtokoll {
public:
    PullOnLine(CardTestLogicBench& bench, int reader, const char* key) : bench(bench), reader(reader), key(key) {}
    bool wants(const char*) override { return true; }
    // A listener gets the key of a line, not its catalog text, so the comparison is with the key.
    // The flag is set before the pull, so a line written because of the pull, or a later one with
    // the same key, does not pull again.
    void line(CwlInvocation*, const char* text) override
    {
        if (!pulled && text != nullptr && std::strcmp(text, key) == 0) {
            pulled = true;
            bench.pullCard(reader);
        }
    }

private:
    CardTestLogicBench& bench;
    int reader;
    const char* key;
    bool pulled = false;
};

// A main window whose first protocol call holds until the remover of the sink has returned, or
// a bound has passed: a removal that does not wait for it returns while the call still runs.
class HoldingMainGui : public MainGuiOutputIfc {
public:
    // Texts and lines both hold, as either may be the first call to arrive.
    void addProtokollText(const char*) override { hold(); }
    void addProtokollLine(const char*) override { hold(); }
    void clearProtokoll() override {}
    void addTextDrawLines(const char*) override {}

    // The handshake with the test: the worker sets `entered` when its first call is in and `left`
    // when that call is about to return; the test sets `removerReturned` once the removal is over.
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::atomic<bool> removerReturned{false};

private:
    void hold()
    {
        // Only the first call waits; the exchange makes later ones return at once.
        if (entered.exchange(true))
            return;
        // A removal that waits for this call cannot return before it ends, so `removerReturned`
        // stays false and the bound is what ends the wait. It must be long enough for the test to
        // start its removal meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!removerReturned && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        left = true;
    }
};

class CardTestRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        registerServiceTestFamilies(families);
        bench = std::make_unique<CardTestLogicBench>(&families);
        ASSERT_TRUE(bench->ready()) << bench->error();
    }
    CardTestLogic& logic() { return bench->logic(); }
    std::string t(const char* key) { return bench->text(key); }
    // The opening entries of a run. The first three carry their own line ends, and the build
    // identification is taken from the program, so the comparison does not depend on the build.
    Lines header()
    {
        const std::string info = UniString(getMsgText(CTT_TKARVO_INFO)).getAnsiString();
        return Lines{"*********************************\r\n", info + CompileTime::getCompileIdent() + "\r\n",
                     "*********************************\r\n\r\n", t("CWL_START_CARD_TEST")};
    }
    Lines join(Lines a, const Lines& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // Declared before the bench, which is given its address, so that the bench is destroyed first.
    FamilyRegistry families;
    std::unique_ptr<CardTestLogicBench> bench;
};

} // namespace

TEST_F(CardTestRun, WithoutReadersTheProtocolSaysSo)
{
    // The expected protocol starts with the header, so this line shows that a run clears what an
    // earlier one left.
    bench->mainGui().addProtokollLine("left from before");
    logic().runCardTest();
    EXPECT_EQ(bench->protocol(), join(header(), {t("CWL_SET_READER_IFC"), t("CWL_CONNECT_CARD_ON_READERS"),
                                                  t("CWL_NO_READER_FOUND")}));
    CTWReaderCardList result;
    logic().getTestResult(result);
    EXPECT_EQ(result.cards.count(), 0);
    EXPECT_EQ(result.activeReader, -1);
    EXPECT_FALSE(logic().isBusy());
}

TEST_F(CardTestRun, ReadersOfEveryKindAreSetUpAndEachCardIsTested)
{
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    bench->addEmptyReader();
    // Each entry gets its own numbered part, 1.1 to 1.3 in this order. The first fails without
    // keeping the others from being set up.
    ObjList<HWSlotParam> configured;
    configured.add(new HWSlotParam(HWSlotParam::PKCS11, UniString("libsofthsm2.so"), 0));
    configured.add(new HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
    configured.add(new HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
    logic().setReaderList(configured);
    logic().runCardTest();

    const Lines lines = bench->protocol();
    // A PC/SC entry with an empty path stands for the PC/SC readers found, so 1.2 alone lists both
    // names.
    const Lines section1{t("CWL_SET_READER_IFC"),
                         "1.1", t("CWL_FINISH_TEST_FAIL"),
                         "1.2", t("CWL_SET_READER_PCSC"), t("CWL_READER_FOUND"), CardTestLogicBench::readerNames[0],
                         CardTestLogicBench::readerNames[1], t("CWL_FINISH_TEST_SUCCESS"),
                         // The PC/SC readers are there already: the second entry finds no new one.
                         "1.3", t("CWL_SET_READER_PCSC"), t("CWL_TEST_FOLLOWING_ERRORS"), t("CERR_I_NO_READER_FOUND")};
    // Makes sure that the range taken below does not run past the end.
    ASSERT_GT(lines.size(), header().size() + section1.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + header().size() + section1.size()), join(header(), section1));

    // Section 2: both readers in use, the first card connected, the second reader empty.
    const auto from = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    ASSERT_NE(from("2.1"), lines.end());
    // Eleven entries, from the section number to the empty text after the card's UID.
    EXPECT_EQ(Lines(from("2.1"), from("2.1") + 11),
              (Lines{"2.1", t("CWL_CONNECT_CARD_ON_READER"), CardTestLogicBench::readerNames[0], "PCSC",
                     t("CWL_TEST_CARD_PRESENT"), t("CWL_CARD_ATR"),
                     "3B FF 94 00 FF 80 B1 FE 45 1F 03 00 68 D2 76 00 00 28 FF 05 1E 31 80 00 90 00 23",
                     "Es wurde eine ORGA Micardo Karte gefunden.", t("CWL_CARD_UID"), "01 00 0A 0B 0C 0D 0E 0F 10 11",
                     ""}));
    ASSERT_NE(from("2.2"), lines.end());
    // The entry just before a section number is the verdict of the section before it.
    EXPECT_EQ(*(from("2.2") - 1), t("CWL_FINISH_TEST_SUCCESS"));
    // Counted from the section number: number, heading, reader name, reader kind, presence check,
    // then this. In section 2.1 the ATR heading stands at that place.
    EXPECT_EQ(*(from("2.2") + 5), t("CWL_TEST_CARD_PRESENT_NO_CARD_GENERAL"));
    // The verdict of section 2.2: a reader without a card counts as a failed section.
    EXPECT_EQ(lines.back(), t("CWL_FINISH_TEST_FAIL"));

    // The result is read after the run and still lists both readers, although the run has released
    // them, as the checks at the end show.
    CTWReaderCardList result;
    logic().getTestResult(result);
    ASSERT_EQ(result.cards.count(), 2);
    EXPECT_TRUE(result.cards.at(0)->active);
    EXPECT_EQ(result.cards.at(0)->signers.count(), 3);
    EXPECT_TRUE(result.cards.at(0)->cardSystem == "ORGA MICARDO 2.1");
    EXPECT_FALSE(result.cards.at(1)->active);
    EXPECT_TRUE(result.cards.at(1)->readerName == CardTestLogicBench::readerNames[1]);
    EXPECT_EQ(result.cards.at(1)->signers.count(), 0);

    // The test leaves no reader behind.
    EXPECT_EQ(logic().getReaders().count(), 0);
    EXPECT_EQ(bench->pcsc().connectionCount(), 0);
}

// The T-KARVO card pulled while its certificates are read: its section says so and fails, the
// test goes on with the next reader, and the result lists the card as not connected.
TEST_F(CardTestRun, ACardPulledDuringTheTestFailsItsSectionAndTheTestGoesOn)
{
    // Ends the bench from SetUp before the next one is built; the assignment alone would build the
    // new one while the old one still existed. Without a family table of its own, the bench uses
    // the program's, which this CardOS card needs.
    bench.reset();
    bench = std::make_unique<CardTestLogicBench>(nullptr);
    ASSERT_TRUE(bench->ready()) << bench->error();
    bench->addReader(cardosTestImage(CardosProfile::tkarvo20, {.trustedIssuer = true}));
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    bench->configurePcsc();
    // The pull happens while the run is writing this line, so the card is present when its section
    // starts and gone when the reading goes on.
    PullOnLine pull(*bench, 0, "CWL_READ_PKCS15_CERTS");
    cwlThreadListeners()->add(&pull);
    logic().runCardTest();
    cwlThreadListeners()->remove(&pull);

    const Lines lines = bench->protocol();
    const auto second = std::find(lines.begin(), lines.end(), "2.2");
    ASSERT_NE(second, lines.end());
    const Lines firstSection(std::find(lines.begin(), lines.end(), "2.1"), second);
    ASSERT_GE(firstSection.size(), 3u);
    // The last two entries of the section: the reason, then the verdict.
    EXPECT_EQ(Lines(firstSection.end() - 2, firstSection.end()), (Lines{t("CERR_E_CARD_REMOVED"), t("CWL_FINISH_TEST_FAIL")}));
    EXPECT_EQ(std::count(firstSection.begin(), firstSection.end(), t("CWL_FINISH_TEST_SUCCESS")), 0);
    EXPECT_NE(std::find(firstSection.begin(), firstSection.end(), t("CWL_READ_PKCS15_CERTS_FAILED")), firstSection.end());
    // The last entry belongs to section 2.2, whose card was not touched by the pull.
    EXPECT_EQ(lines.back(), t("CWL_FINISH_TEST_SUCCESS"));

    CTWReaderCardList result;
    logic().getTestResult(result);
    ASSERT_EQ(result.cards.count(), 2);
    // The pulled card keeps its place in the list, so the reader positions still match the section
    // numbers; only its active mark is missing.
    EXPECT_FALSE(result.cards.at(0)->active);
    EXPECT_TRUE(result.cards.at(1)->active);
    EXPECT_EQ(logic().getReaders().count(), 0);
    EXPECT_EQ(bench->pcsc().connectionCount(), 0);
    EXPECT_FALSE(logic().isBusy());
}

TEST_F(CardTestRun, AnAbortDuringTheReaderSetupSkipsTheCards)
{
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    // Two entries, so that there is a part 1.2 for the abort to skip.
    ObjList<HWSlotParam> configured;
    configured.add(new HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
    configured.add(new HWSlotParam(HWSlotParam::PC_SC, UniString(), 0));
    logic().setReaderList(configured);
    // Fires on the number of the first part, before the readers are searched for cards.
    AbortOnText abort(logic(), "1.1");
    CwlThInvocation outer("CardTestRun::abort");
    cwlThreadListeners()->add(&abort);
    logic().runCardTest();
    cwlThreadListeners()->remove(&abort);

    const Lines lines = bench->protocol();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "1.2"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), t("CWL_CONNECT_CARD_ON_READERS")), 0);
    EXPECT_EQ(lines.back(), t("CWL_USER_ABBORT"));
    // The reader holds a card, so an empty log shows that the abort came before any command to it.
    EXPECT_EQ(bench->commands(0), (std::vector<std::string>{}));
}

TEST_F(CardTestRun, RemovingTheMainWindowWaitsForItsCallInFlight)
{
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    bench->configurePcsc();
    auto window = std::make_unique<HoldingMainGui>();
    MainGuiOutputIfc* const benchWindow = setMainGuiOutput(window.get());
    // The run needs a thread of its own, since its first protocol call blocks in hold() while this
    // thread removes the window.
    std::thread worker([this] { logic().runCardTest(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Removing the window before a call is inside it would prove nothing about waiting.
    while (!window->entered && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE(window->entered);

    // The window goes while the card test still writes its protocol.
    EXPECT_EQ(setMainGuiOutput(nullptr), window.get());
    // Must be read before `removerReturned` is set: that flag releases the held call, which would
    // then set `left` even if the removal had not waited.
    const bool callEnded = window->left;
    window->removerReturned = true;
    EXPECT_TRUE(callEnded);
    // Destroyed while the run may still be writing, which relies on the removal having let the
    // last call finish and letting no new one in.
    window.reset();
    worker.join();
    // Put back only after the run has ended, so none of its lines can reach the bench's window;
    // the empty protocol below depends on that.
    setMainGuiOutput(benchWindow);
    EXPECT_EQ(bench->protocol(), Lines{});
}

TEST_F(CardTestRun, TheReaderSearchGivesTheReadersFound)
{
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    bench->addEmptyReader();
    ObjList<HWSlotParam> found;
    ASSERT_TRUE(logic().searchReaders(nullptr, found));
    std::vector<std::string> names;
    // Only PC/SC entries are compared, so readers of another kind that the search may list do not
    // matter.
    for (int i = 0; i < found.count(); ++i)
        if (found.at(i)->kind == HWSlotParam::PC_SC)
            names.push_back(found.at(i)->path.getAnsiString());
    EXPECT_EQ(names, (std::vector<std::string>{CardTestLogicBench::readerNames[0], CardTestLogicBench::readerNames[1]}));
    EXPECT_FALSE(logic().isBusy());

    // Refused while the gate is held: nothing found.
    ASSERT_TRUE(logic().loginAccess(CardTestLogic::accessCardWork));
    EXPECT_FALSE(logic().searchReaders(nullptr, found));
    EXPECT_EQ(found.count(), 0);
    logic().logoutAccess();
}
