// The main window's card work over a scripted card service, with the tick source fixed: the
// 75 ms timer and its abort offer, the test button and the take-over of a run, the protocol
// output from the card worker, closing while a card test hangs, the PIN operations with their
// result boxes, and the reader-list operations of the readers page.
#include "app/CardTestWorkerThread.h"
#include "app/PalvorinMfcGui.h"
#include "cardservice/MainGuiOutput.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/DlgPropertySheet.h"
#include "platform/DriverNotes.h"
#include "platform/Refusals.h"
#include "platform/Resources.h"
#include "platform/Sync.h"
#include "platform/TextConv.h"
#include "platform/Workers.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/AfxPropSheet.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/GuiThreadCall.h"
#include "dialogs/ReaderSelectZAN.h"
#include "dialogs/SeparatedPinInitUi.h"
#include "readers/ctapi/HwSlotCTApi.h"
#include "foundation/core/ContextCpp.h"
#include "cardservice/CardTestLogic.h"

#include "support/Bytes.h"
#include "support/DriverNote.h"
#include "support/EnvOverride.h"
#include "support/FitMainWindow.h"
#include "support/Host.h"
#include "support/LinkChain.h"
#include "support/ScratchDir.h"
#include "support/ScriptedCardService.h"
#include "support/TextFiles.h"
#include "support/WindowChecks.h"
#include "support/ctapi/CtApiTestLibrary.h"
#include "support/cards/families/cardos/CardosTestCard.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "sim/card/Personality.h"
#include "support/CardTestLogicBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gt = platform::gui::test;

namespace {

constexpr std::uint64_t START_TICKS = 1000000;

using guitest::windowText;

// The text without its mnemonic marks.
std::wstring plain(std::wstring text)
{
    std::erase(text, L'&');
    return text;
}

bool isEnabled(Button* button)
{
    return button->getCWnd()->IsWindowEnabled() != FALSE;
}

// The text with its line breaks (where a label wraps) as blanks.
std::wstring flat(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        out += text[i] == L'\n' || text[i] == L'\r' ? L' ' : text[i];
    }
    return out;
}

// A modal run as the test saw it: the title and the texts of every window in it.
struct Seen {
    std::wstring title;
    std::vector<std::wstring> texts;

    // A text shown, wrapped or not.
    bool holds(const std::wstring& wanted) const
    {
        for (const std::wstring& t : texts)
            if (flat(t) == flat(wanted))
                return true;
        return false;
    }
    bool holdsEnding(const std::wstring& end) const
    {
        for (const std::wstring& t : texts)
            if (t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0)
                return true;
        return false;
    }
};

// The frame: counts the WM_CLOSE it gets instead of closing.
class Frame : public Host {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CLOSE)
            return 0;
        return Host::WindowProc(message, wParam, lParam);
    }
};

// Blocks the calling thread until the flag is set (bounded, so a fault fails instead of hangs).
void waitUntil(const std::atomic<bool>& flag)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class WorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    void SetUp() override
    {
        platform::Ticks::setNowForTests(START_TICKS);
        gt::clearModalAnswers();
        unansweredBefore = gt::unansweredModals();
    }

    void start()
    {
        ASSERT_TRUE(frame.open());
        app.m_pMainWnd = &frame;
        auto service = std::make_unique<ScriptedCardService>();
        cards = service.get();
        gui = std::make_unique<PalvorinMfcGui>();
        gui->setCardService(std::move(service));
        gui->createWindows(&frame, UniString(L""));
        gui->createOtherPages();  // as the program's frame has it done after its first paint
        gt::processEvents();
    }

    void TearDown() override
    {
        release = true;
        if (gui)
            gt::waitFor([&] { return !gui->getCardWorker().isRunning(); });
        app.m_pMainWnd = nullptr;
        if (frame.GetSafeHwnd())
            frame.DestroyWindow();
        gui.reset();
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        expectNoOtherBox();
        gt::clearModalAnswers();
        platform::Ticks::setNowForTests(std::nullopt);
    }

    // Every box and dialog since the last check took one of the answers the test queued: one
    // it did not expect found no answer and was cancelled.
    void expectNoOtherBox()
    {
        EXPECT_EQ(gt::unansweredModals(), unansweredBefore) << "a box or dialog came that the test did not expect";
        unansweredBefore = gt::unansweredModals();
    }

    // The next modal run is recorded and, when press is not empty, ended with the button of
    // that text; without one it runs on (a progress dialog ends by itself).
    void answer(const std::wstring& press = L"")
    {
        gt::answerNextModal([this, press](HWND dialog) {
            Seen s;
            s.title = windowText(dialog);
            for (HWND child : gt::childrenOf(dialog, true))
                s.texts.push_back(windowText(child));
            seen.push_back(s);
            if (press.empty())
                return;
            for (HWND child : gt::childrenOf(dialog, true))
                if (plain(windowText(child)) == press) {
                    gt::clickButton(child);
                    return;
                }
            std::string shown;
            for (const std::wstring& t : s.texts)
                shown += "[" + UniString(t).getAnsiString() + "]";
            ADD_FAILURE() << "no button " << UniString(press).getAnsiString() << " in " << shown;
        });
    }

    void waitForWorkerEnd() { ASSERT_TRUE(gt::waitFor([&] { return !gui->getCardWorker().isRunning(); })); }

    CardTestWorkerThread& worker() { return gui->getCardWorker(); }

    ScratchDir scratch;
    EnvOverride config{"XDG_CONFIG_HOME", scratch / "cfg"};
    // The column widths (lc.cfg) and reports go to a data folder of the test, not the user's.
    EnvOverride data{"XDG_DATA_HOME", scratch / "data"};
    CWinApp app;
    Frame frame;
    ScriptedCardService* cards = nullptr;
    std::unique_ptr<PalvorinMfcGui> gui;
    std::vector<Seen> seen;
    std::atomic<bool> release{false};
    int unansweredBefore = 0;
};

TEST_F(WorkerTest, TicksStartBackgroundWorkExceptOnTheDiagnosisAndReadersPages)
{
    start();
    gui->defaultNeeded = 0;
    for (int page = 0; page < 6; ++page) {
        SCOPED_TRACE(page);
        gui->getSheet()->setActivePage(page);
        const int before = cards->count("runCardWork");
        gui->onTimer();
        const bool expected = page != PalvorinMfcGui::PAGE_DIAGNOSIS && page != PalvorinMfcGui::PAGE_READERS;
        if (expected) {
            waitForWorkerEnd();
            gui->onTimer();  // takes the run over
        }
        EXPECT_FALSE(worker().isRunning());
        EXPECT_EQ(cards->count("runCardWork"), before + (expected ? 1 : 0));
    }
}

TEST_F(WorkerTest, RunStillGoingOnTheDiagnosisPageIsAskedToAbortEveryTick)
{
    start();
    gui->defaultNeeded = 0;
    cards->onRunCardWork = [this](ScriptedCardService&) { waitUntil(release); };
    cards->setStatus(true, 2, 100, 100, false);
    gui->onTimer();
    ASSERT_TRUE(worker().isRunning());
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    for (int tick = 1; tick <= 3; ++tick) {
        gui->onTimer();
        EXPECT_EQ(cards->count("requestAbort"), tick);
    }
    release = true;
    waitForWorkerEnd();
}

TEST_F(WorkerTest, GuiOperationOrAModalLoopInsideATickMakesTicksDoNothing)
{
    start();
    gui->defaultNeeded = 0;
    gui->guiOperationInProgress = true;
    gui->onTimer();
    EXPECT_FALSE(worker().isRunning());
    EXPECT_EQ(cards->count("runCardWork"), 0);
    gui->guiOperationInProgress = false;

    // A tick inside the abort offer's box (as the box's loop would dispatch it) does nothing:
    // the one abort request comes from the outer tick, after the box.
    std::atomic<bool> entered{false};
    cards->onRunCardWork = [&](ScriptedCardService&) {
        entered = true;
        waitUntil(release);
    };
    gui->onTimer();
    ASSERT_TRUE(worker().isRunning());
    ASSERT_TRUE(gt::waitFor([&] { return entered.load(); }));
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    cards->setStatus(true, 2, 20000, 10100, false);
    platform::Ticks::advanceForTests(5100);
    gt::answerNextModal([this](HWND dialog) {
        gui->onTimer();
        for (HWND child : gt::childrenOf(dialog, true))
            if (plain(windowText(child)) == L"Nein")
                gt::clickButton(child);
    });
    gui->onTimer();
    EXPECT_EQ(cards->count("requestAbort"), 1);
    release = true;
    waitForWorkerEnd();
}

TEST_F(WorkerTest, FirstTickWritesTheDefaultConfigurationAndStartsARun)
{
    start();
    ASSERT_EQ(gui->defaultNeeded, 1);
    gui->onTimer();
    EXPECT_EQ(gui->defaultNeeded, 0);
    waitForWorkerEnd();
    const std::string text = readText(scratch / "cfg/Palvorin/cardreader.ini");
    EXPECT_NE(text.find("\"VERSION\" 1\r\n\"PCSC\" 1\r\n\"PROXY\" 80 0 0 \"\" \"\""), std::string::npos) << text;
    const std::vector<std::string> calls = cards->recorded();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[1], "setSeparatedPinInitUi");  // at the start, with the card service made
    EXPECT_EQ(calls[2], "setReaderList 1");
    EXPECT_EQ(calls[3], "runCardWork");
    EXPECT_EQ(gui->getReaderSelect().getReaders().size(), 1);
}

// A card access without progress: the offer comes after more than 10 s without progress and
// more than 5 s on the worker's stopwatch, again 5 s after a "Nein"; "Ja" runs action 2 during
// a card test (no second question) and action 3 during card work.
TEST_F(WorkerTest, AbortOfferAfterTenSecondsWithoutProgress)
{
    start();
    gui->defaultNeeded = 0;
    std::atomic<bool> entered{false};
    cards->onRunCardTest = [&](ScriptedCardService&) {
        entered = true;
        waitUntil(release);
    };
    worker().setMode(CardTestWorkerThread::MODE_CARD_TEST);
    ASSERT_TRUE(worker().start(cards));
    ASSERT_TRUE(gt::waitFor([&] { return entered.load(); }));  // the run has started its stopwatch
    cards->setStatus(true, 1, 20000, 10100, false);

    platform::Ticks::advanceForTests(5000);
    gui->onTimer();
    EXPECT_TRUE(seen.empty());  // the stopwatch shows 5 s, not more
    platform::Ticks::advanceForTests(100);
    answer(L"Nein");
    gui->onTimer();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, L"Warnung");
    EXPECT_TRUE(seen[0].holds(L"Die Kartenansprache reagiert nicht. Soll sie beendet werden?"));
    EXPECT_EQ(cards->count("requestAbort"), 0);

    platform::Ticks::advanceForTests(4900);
    gui->onTimer();
    EXPECT_EQ(seen.size(), 1u);

    platform::Ticks::advanceForTests(200);
    answer(L"Ja");   // the offer
    answer();        // action 2's progress dialog
    gui->onTimer();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].title, L"Palvorin");
    EXPECT_GE(cards->count("requestAbort"), 1);
    // the take-over after the abort's wait (the worker itself is left running)
    EXPECT_TRUE(worker().isRunning());
    EXPECT_EQ(windowText(gui->getTestButton()->getCWnd()->m_hWnd), L"Diagnose starten");
    release = true;
    waitForWorkerEnd();

    // card work: "Ja" runs action 3 under the program's name
    release = false;
    entered = false;
    cards->onRunCardWork = [&](ScriptedCardService&) {
        entered = true;
        waitUntil(release);
    };
    gui->onTimer();  // takes the test run over
    gui->onTimer();  // starts the card work
    ASSERT_TRUE(worker().isRunning());
    ASSERT_TRUE(gt::waitFor([&] { return entered.load(); }));
    cards->setStatus(true, 2, 20000, 10100, false);
    cards->busy = true;
    platform::Ticks::advanceForTests(5100);
    seen.clear();
    answer(L"Ja");
    answer();
    const int aborts = cards->count("requestAbort");
    gui->onTimer();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, L"Palvorin");
    // action 3: an abort request, then one per 100 ms for 10 s while the run goes on
    EXPECT_GE(cards->count("requestAbort") - aborts, 100);
    release = true;
    cards->busy = false;
    waitForWorkerEnd();
}

TEST_F(WorkerTest, TestButtonStartsTheTestAndASecondPressOnlyAsksItToAbort)
{
    start();
    gui->defaultNeeded = 0;
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(201), "certs");
    ASSERT_NE(resource, nullptr);
    const ByteBuffer der(static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource))),
                         static_cast<int>(SizeofResource(nullptr, resource)));
    CTWReaderCardList result;
    result.cards.setSize(2);
    result.cards.at(0)->signers.setSize(1);  // one signer: no test certificate from it
    result.cards.at(0)->signers.at(0)->keyInfo.certificateBytes = der;
    result.cards.at(1)->signers.setSize(2);
    result.cards.at(1)->signers.at(1)->keyInfo.certificateBytes = der;
    cards->setTestResult(result);
    cards->onRunCardTest = [](ScriptedCardService& s) {
        mainGuiClearProtokoll();
        mainGuiAddProtokollLine("Test");
        while (!s.abortRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    cards->setStatus(true, 1, 10, 10, false);

    answer();  // action 1's progress dialog
    gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);
    ASSERT_TRUE(worker().isRunning());
    EXPECT_EQ(worker().getMode(), CardTestWorkerThread::MODE_CARD_TEST);
    EXPECT_EQ(windowText(gui->getTestButton()->getCWnd()->m_hWnd), L"Abbrechen");
    EXPECT_FALSE(isEnabled(gui->getSaveButton()));
    EXPECT_FALSE(isEnabled(gui->getSendButton()));
    auto* sheetWindow = static_cast<CPropertySheet*>(gui->getSheet()->getCWnd());
    EXPECT_FALSE(sheetWindow->GetTabControl()->IsWindowEnabled());

    gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);  // no dialog this time
    EXPECT_EQ(cards->count("requestAbort"), 1);
    EXPECT_FALSE(isEnabled(gui->getTestButton()));
    waitForWorkerEnd();

    gui->onTimer();
    EXPECT_EQ(windowText(gui->getTestButton()->getCWnd()->m_hWnd), L"Diagnose starten");
    EXPECT_TRUE(isEnabled(gui->getTestButton()));
    EXPECT_TRUE(isEnabled(gui->getSaveButton()));
    EXPECT_TRUE(isEnabled(gui->getSendButton()));
    EXPECT_TRUE(sheetWindow->GetTabControl()->IsWindowEnabled());
    EXPECT_EQ(gui->protocolText.wstr(), L"Test");
    EXPECT_EQ(gui->m_testCertificate, der);
    EXPECT_EQ(cards->count("logoutAccess"), 1);

    // a test that leaves no protocol: save and send stay off
    gui->protocolText = UniString();
    cards->onRunCardTest = [](ScriptedCardService&) { mainGuiClearProtokoll(); };
    cards->setStatus(false, 1, 10, 10, false);
    answer();
    gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);
    waitForWorkerEnd();
    gui->onTimer();
    EXPECT_FALSE(isEnabled(gui->getSaveButton()));
    EXPECT_FALSE(isEnabled(gui->getSendButton()));
}

// Card work that ignores every abort request: the test button's action waits 2 s, then 10 s
// more, leaves the gate to the run, starts no card test beside it and says that the card does
// not answer; the run is given up on, and the timer takes it over when it ends.
TEST_F(WorkerTest, NoCardTestStartsBesideARunThatDoesNotEnd)
{
    start();
    gui->defaultNeeded = 0;
    std::atomic<bool> entered{false};
    cards->onRunCardWork = [&](ScriptedCardService&) {
        entered = true;
        waitUntil(release);
    };
    gui->onTimer();
    ASSERT_TRUE(gt::waitFor([&] { return entered.load(); }));
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    cards->setStatus(true, 2, 100, 100, false);
    answer();  // action 1's progress dialog
    answer(L"OK");
    const std::uint64_t before = platform::Ticks::nowMs();
    gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].holds(L"Die Karte hat nicht geantwortet."));
    EXPECT_GE(platform::Ticks::nowMs() - before, 12000u);
    EXPECT_EQ(cards->count("runCardTest"), 0);
    EXPECT_EQ(worker().getMode(), CardTestWorkerThread::MODE_CARD_WORK);
    EXPECT_TRUE(worker().isGivenUp());
    EXPECT_EQ(cards->count("logoutAccess"), 1);
    EXPECT_EQ(windowText(gui->getTestButton()->getCWnd()->m_hWnd), L"Diagnose starten");
    EXPECT_TRUE(isEnabled(gui->getSaveButton()) == !gui->protocolText.isEmpty());
    release = true;
    waitForWorkerEnd();
    gui->onTimer();
    EXPECT_EQ(cards->count("logoutAccess"), 2);
}

// "Ja" to the question about a hung card ends it for good, in a card test and in the card work:
// asked once, the worker is left to finish on its own, the question does not come again however
// long the card hangs, a card test's protocol says that the card did not answer, and the page is
// free again. A new card test waits for the hung run and says
// that the card does not answer; once the card has answered, the program works as before.
class HungCardQuestion : public WorkerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HungCardQuestion, JaEndsTheAccessForGood)
{
    const bool cardTest = GetParam();
    guitest::RealFonts fonts;
    start();
    fitMainWindow(frame, *gui->getMainWindow());  // for the page's picture
    gui->defaultNeeded = 0;
    std::atomic<bool> entered{false};
    const auto hang = [&](ScriptedCardService&) {
        entered = true;
        waitUntil(release);
    };
    cards->onRunCardTest = [&](ScriptedCardService& service) {
        mainGuiClearProtokoll();
        mainGuiAddProtokollLine("Die Karte wird angesprochen...");
        hang(service);
        mainGuiAddProtokollLine("Die folgenden Fehler wurden festgestellt:");
    };
    cards->onRunCardWork = hang;
    if (cardTest) {
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
        answer();  // action 1's progress dialog
        gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);
        EXPECT_EQ(windowText(gui->getTestButton()->getCWnd()->m_hWnd), L"Abbrechen");
    } else {
        gui->onTimer();  // starts the card work on the certificate page
    }
    ASSERT_TRUE(gt::waitFor([&] { return entered.load(); }));
    cards->setStatus(true, cardTest ? 1 : 2, 20000, 10100, false);
    platform::Ticks::advanceForTests(5100);
    seen.clear();
    answer(L"Ja");  // the question
    answer();       // the abort's progress dialog
    gui->onTimer();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].holds(L"Die Kartenansprache reagiert nicht. Soll sie beendet werden?"));
    EXPECT_TRUE(worker().isRunning());
    EXPECT_TRUE(worker().isGivenUp());
    expectNoOtherBox();

    // A minute on: the card still hangs, nothing asks.
    for (int i = 0; i < 12; ++i) {
        platform::Ticks::advanceForTests(5100);
        gui->onTimer();
    }
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
    expectNoOtherBox();
    EXPECT_EQ(cards->count(cardTest ? "runCardWork" : "runCardTest"), 0);

    if (cardTest) {
        const std::wstring protocol = gui->getProtocolField()->getText();
        EXPECT_EQ(protocol, L"Die Karte wird angesprochen...\r\nDie Karte hat nicht geantwortet.")
            << UniString(protocol).getAnsiString();
        EXPECT_EQ(gui->protocolText.wstr(), protocol);
        EXPECT_EQ(windowText(gui->getTestButton()->getCWnd()->m_hWnd), L"Diagnose starten");
        EXPECT_TRUE(isEnabled(gui->getTestButton()));
        EXPECT_TRUE(isEnabled(gui->getSaveButton()));
        auto* sheetWindow = static_cast<CPropertySheet*>(gui->getSheet()->getCWnd());
        EXPECT_TRUE(sheetWindow->GetTabControl()->IsWindowEnabled());
        gt::processEvents();
        guitest::saveScreenshot(frame.m_hWnd, "app", "main_card_did_not_answer");
        // A new test waits for the hung run, then says that the card does not answer.
        seen.clear();
        answer();  // action 1's progress dialog
        std::wstring boxText;
        gt::answerNextModal([&](HWND box) {
            gt::processEvents();
            guitest::expectAllTextsFit(box);
            guitest::saveScreenshot(box, "app", "main_card_did_not_answer_box");
            for (HWND child : gt::childrenOf(box, true)) {
                boxText += windowText(child) + L"|";
                if (plain(windowText(child)) == L"OK") {
                    gt::clickButton(child);
                    break;
                }
            }
        });
        gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(boxText.find(L"Die Karte hat nicht geantwortet.|"), std::wstring::npos)
            << UniString(boxText).getAnsiString();
        EXPECT_EQ(cards->count("runCardTest"), 1);
        EXPECT_EQ(windowText(gui->getTestButton()->getCWnd()->m_hWnd), L"Diagnose starten");
    }

    // The card answers: the run ends and is taken over (what it wrote after the give-up went
    // to the trace only: the protocol, saved before or after, ends with the give-up line); the
    // next one runs as ever.
    const std::wstring protocolBefore = gui->getProtocolField()->getText();
    const UniString savedBefore = gui->protocolText;
    release = true;
    waitForWorkerEnd();
    cards->setStatus(false, 0, 0, 0, false);
    gui->onTimer();
    gt::processEvents();
    EXPECT_EQ(gui->getProtocolField()->getText(), protocolBefore);
    EXPECT_EQ(gui->protocolText.wstr(), savedBefore.wstr());
    seen.clear();
    if (cardTest) {
        answer();  // action 1's progress dialog
        gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);
        waitForWorkerEnd();
        EXPECT_EQ(cards->count("runCardTest"), 2);
    } else {
        gui->onTimer();  // starts the next card work
        waitForWorkerEnd();
        EXPECT_EQ(cards->count("runCardWork"), 2);
    }
    gui->onTimer();
}

INSTANTIATE_TEST_SUITE_P(Worker, HungCardQuestion, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "CardTest" : "CardWork");
                         });

TEST_F(WorkerTest, ProtocolLinesFromTheWorkerAppearInOrderAndNotAfterShutDown)
{
    start();
    gui->defaultNeeded = 0;
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    cards->onRunCardTest = [](ScriptedCardService&) {
        mainGuiAddProtokollLine("old");
        mainGuiClearProtokoll();
        for (int i = 1; i <= 50; ++i) {
            mainGuiAddProtokollLine(("line " + std::to_string(i)).c_str());
            mainGuiAddProtokollText(" +");
        }
        mainGuiAddProtokollLine("Prüfung beendet");
    };
    worker().setMode(CardTestWorkerThread::MODE_CARD_TEST);
    ASSERT_TRUE(worker().start(cards));
    waitForWorkerEnd();
    gui->onTimer();
    std::wstring expected;
    for (int i = 1; i <= 50; ++i)
        expected += (i > 1 ? L"\r\n" : L"") + std::wstring(L"line ") + std::to_wstring(i) + L" +";
    expected += L"\r\nPrüfung beendet";
    EXPECT_EQ(gui->getProtocolField()->getText(), expected);
    EXPECT_EQ(gui->protocolText.wstr(), expected);

    gui->shutDown();
    std::thread late([] { mainGuiAddProtokollLine("after"); });
    late.join();
    gt::processEvents();
    EXPECT_EQ(gui->getProtocolField()->getText(), expected);
}

// Counts the texts set on a window (WM_SETTEXT) and put in at its caret (EM_REPLACESEL),
// passing every message on.
WNDPROC countedProc = nullptr;
int setTextCount = 0;
int replaceCount = 0;
LRESULT countSetText(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT)
        ++setTextCount;
    if (message == EM_REPLACESEL)
        ++replaceCount;
    return CallWindowProcW(countedProc, window, message, wParam, lParam);
}

// What the worker writes while the GUI thread is busy goes into the field as one append at its
// end, never as the whole text set anew.
TEST_F(WorkerTest, OutputQueuedMeanwhileEntersTheProtocolFieldAtOnce)
{
    start();
    gui->defaultNeeded = 0;
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    gt::processEvents();
    EditP05* field = gui->getProtocolField();
    const HWND edit = field->getCWnd()->m_hWnd;
    std::wstring expected = field->getText();
    ASSERT_FALSE(expected.empty());  // the start hint
    ASSERT_FALSE(worker().isRunning());  // the card work's parts, with the output sink, exist
    std::thread card([] {
        for (int i = 1; i <= 200; ++i) {
            mainGuiAddProtokollLine(("line " + std::to_string(i)).c_str());
            mainGuiAddProtokollText(" +");
        }
    });
    card.join();
    for (int i = 1; i <= 200; ++i)
        expected += L"\r\nline " + std::to_wstring(i) + L" +";

    setTextCount = 0;
    replaceCount = 0;
    countedProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countSetText)));
    gt::processEvents();
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countedProc));
    EXPECT_EQ(replaceCount, 1);
    EXPECT_EQ(setTextCount, 0);
    EXPECT_EQ(field->getText(), expected);
}

// A card service whose gate, like the real one, is freed only by the thread that holds it.
class GatedService : public ScriptedCardService {
public:
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> freedForWorker = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool>* release = nullptr;
    std::atomic<DWORD> holder{0};

    ~GatedService() override { *gone = true; }
    void runCardTest() override
    {
        holder = GetCurrentThreadId();
        ScriptedCardService::runCardTest();
        waitUntil(*release);
        holder = 0;
    }
    void logoutAccess() override
    {
        ScriptedCardService::logoutAccess();
        if (holder != 0 && holder == GetCurrentThreadId())
            *freedForWorker = true;
    }
    bool isBusy() override { return holder != 0; }
};

TEST_F(WorkerTest, ClosingWhileTheCardTestHangsWaitsOnceAndLeavesTheWorkerWithItsService)
{
    ASSERT_TRUE(frame.open());
    app.m_pMainWnd = &frame;
    auto service = std::make_unique<GatedService>();
    GatedService* gated = service.get();
    gated->release = &release;
    const std::shared_ptr<std::atomic<bool>> gone = gated->gone;
    const std::shared_ptr<std::atomic<bool>> freed = gated->freedForWorker;
    gui = std::make_unique<PalvorinMfcGui>();
    gui->setCardService(std::move(service));
    gui->createWindows(&frame, UniString(L""));
    gated->setStatus(true, 1, 30000, 30000, false);
    worker().setMode(CardTestWorkerThread::MODE_CARD_TEST);
    ASSERT_TRUE(worker().start(gated));
    ASSERT_TRUE(gt::waitFor([&] { return gated->isBusy(); }));

    // The window goes at once: no wait, no dialog.
    std::uint64_t before = platform::Ticks::nowMs();
    gui->shutDown();
    EXPECT_TRUE(seen.empty());
    EXPECT_LT(platform::Ticks::nowMs() - before, 100u);
    EXPECT_GE(gated->count("requestAbort"), 1);
    EXPECT_TRUE(worker().isRunning());

    app.m_pMainWnd = nullptr;
    frame.DestroyWindow();
    // The one wait: 10 s (on the ticks) of abort requests, then the worker keeps the service.
    before = platform::Ticks::nowMs();
    gui.reset();
    const std::uint64_t waited = platform::Ticks::nowMs() - before;
    EXPECT_GE(waited, 10000u);
    EXPECT_LT(waited, 10500u);
    EXPECT_FALSE(*gone);
    EXPECT_FALSE(*freed);
    release = true;
    EXPECT_TRUE(gt::waitFor([&] { return gone->load(); }));
    EXPECT_TRUE(gt::waitFor([] { return ThreadKQ04::runningThreadCount() == 0; }));
}

// "Ja" to the question about a hung card test, and the close box at once: the abort's wait gives
// way to the close, whose own wait (10 s of abort requests when the main GUI object goes) is the
// one wait before the worker is left with the card service.
TEST_F(WorkerTest, CloseRightAfterJaWaitsOnce)
{
    start();
    gui->defaultNeeded = 0;
    std::atomic<bool> entered{false};
    std::atomic<bool> closed{false};
    cards->onRunCardTest = [&](ScriptedCardService&) {
        entered = true;
        waitUntil(release);
    };
    // The abort's first request waits for the close, so that it comes as the abort's wait begins.
    cards->onRequestAbort = [&] { waitUntil(closed); };
    worker().setMode(CardTestWorkerThread::MODE_CARD_TEST);
    ASSERT_TRUE(worker().start(cards));
    ASSERT_TRUE(gt::waitFor([&] { return entered.load(); }));
    cards->setStatus(true, 1, 20000, 10100, false);
    platform::Ticks::advanceForTests(5100);
    std::uint64_t closeAt = 0;
    answer(L"Ja");
    gt::answerNextModal([&](HWND) {  // the abort's progress dialog: the frame's close box
        closeAt = platform::Ticks::nowMs();
        EXPECT_TRUE(gui->holdClose());
        closed = true;
    });
    gui->onTimer();
    EXPECT_TRUE(worker().isGivenUp());
    EXPECT_LT(platform::Ticks::nowMs() - closeAt, 1000u);
    // The held close: the window goes, then the main GUI object.
    gui->shutDown();
    app.m_pMainWnd = nullptr;
    frame.DestroyWindow();
    gui.reset();
    const std::uint64_t waited = platform::Ticks::nowMs() - closeAt;
    EXPECT_GE(waited, 10000u);
    EXPECT_LT(waited, 11000u);
    release = true;
    EXPECT_TRUE(gt::waitFor([] { return ThreadKQ04::runningThreadCount() == 0; }));
}

// The end by exit() before the program's own (on the GUI thread inside exit()) releases the card
// service, and with it the drivers' CT_close, only when no worker of the program runs any more:
// another worker (a progress dialog's, the PIN thread) may be inside a driver call right then.
TEST_F(WorkerTest, TheEndByExitReleasesTheCardServiceOnlyWhenNoWorkerRuns)
{
    // Its card test holds the caller until released, and touches nothing of the service's after
    // the wait: released under the call, the test fails instead of reading freed memory.
    class HeldService : public ScriptedCardService {
    public:
        std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<bool>> inCall = std::make_shared<std::atomic<bool>>(false);
        std::atomic<bool>* release = nullptr;
        ~HeldService() override { *gone = true; }
        void runCardTest() override
        {
            const std::shared_ptr<std::atomic<bool>> calling = inCall;
            const std::atomic<bool>* until = release;
            *calling = true;
            waitUntil(*until);
            *calling = false;
        }
    };
    struct Row {
        const char* name;
        bool workerInACall;
        bool released;
    };
    const Row rows[] = {
        {"another worker of the program in a call of the card service", true, false},
        {"no worker runs", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto service = std::make_unique<HeldService>();
        HeldService* held = service.get();
        held->release = &release;
        const std::shared_ptr<std::atomic<bool>> gone = held->gone;
        const std::shared_ptr<std::atomic<bool>> inCall = held->inCall;
        gui = std::make_unique<PalvorinMfcGui>();
        gui->setCardService(std::move(service));
        release = false;
        std::thread other;
        if (row.workerInACall) {
            other = std::thread([held] {
                const platform::RunningWorker counted;
                held->runCardTest();
            });
            ASSERT_TRUE(gt::waitFor([&] { return inCall->load(); }));
        }
        gui->endWithoutWindows();
        EXPECT_EQ(gone->load(), row.released);
        release = true;
        if (other.joinable())
            other.join();
        gui.reset();
        EXPECT_TRUE(*gone);
    }
}

// Each main GUI object keeps its own tick guard: a tick of one inside the modal loop of the
// other's tick does its work.
TEST_F(WorkerTest, TheTickGuardIsEachMainGuiObjectsOwn)
{
    start();
    gui->defaultNeeded = 0;
    Frame secondFrame;
    ASSERT_TRUE(secondFrame.open());
    auto secondService = std::make_unique<ScriptedCardService>();
    ScriptedCardService* secondCards = secondService.get();
    auto second = std::make_unique<PalvorinMfcGui>();
    second->setCardService(std::move(secondService));
    second->createWindows(&secondFrame, UniString(L""));
    second->defaultNeeded = 0;

    std::atomic<bool> entered{false};
    cards->onRunCardWork = [&](ScriptedCardService&) {
        entered = true;
        waitUntil(release);
    };
    gui->onTimer();
    ASSERT_TRUE(gt::waitFor([&] { return entered.load(); }));
    cards->setStatus(true, 2, 20000, 10100, false);
    platform::Ticks::advanceForTests(5100);
    bool secondStarted = false;
    gt::answerNextModal([&](HWND dialog) {
        second->onTimer();
        secondStarted = second->getCardWorker().isRunning() || secondCards->count("runCardWork") > 0;
        for (HWND child : gt::childrenOf(dialog, true))
            if (plain(windowText(child)) == L"Nein")
                gt::clickButton(child);
    });
    gui->onTimer();
    EXPECT_TRUE(secondStarted);
    release = true;
    waitForWorkerEnd();
    EXPECT_TRUE(gt::waitFor([&] { return !second->getCardWorker().isRunning(); }));
    // The first object's guard is free again after its tick: the next tick takes the run over.
    const int logouts = cards->count("logoutAccess");
    gui->onTimer();
    EXPECT_GT(cards->count("logoutAccess"), logouts);
    secondFrame.DestroyWindow();
    second.reset();
}

class PinResultTest : public WorkerTest {};

TEST_F(PinResultTest, ResultCodesGiveTheirBoxes)
{
    start();
    struct Case {
        int code;
        int retries;
        std::vector<std::pair<std::wstring, std::wstring>> boxes;  // title, text (or its end)
        std::wstring names = L"";  // the PINs a cut initialisation names
    };
    const std::wstring pukTries = L"Die PUK-Eingabe ist fehlgeschlagen. Die PIN bleibt gesperrt.\n\nACHTUNG: Ist die "
                                  L"PUK verbraucht, kann die PIN nicht mehr entsperrt werden.\nSie haben noch 2 Versuch(e).";
    const Case cases[] = {
        {17, 3, {{L"Information", L"Die PIN wurde erfolgreich geändert."}}},
        {18, 3, {{L"Information", L"Die PIN wurde erfolgreich entsperrt."}}},
        {7, 2, {{L"Warnung", L"Falscher PIN!"}, {L"Warnung", L"Sie haben noch 2 Versuch(e)."}}},
        {7, 0, {{L"Warnung", L"Falscher PIN!"}, {L"Warnung", getCardIfcMsg(9)}}},
        {9, 0, {{L"Warnung", getCardIfcMsg(9)}}},
        {23, 2, {{L"Warnung", getCardIfcMsg(23)}}},
        {24, 2, {{L"Warnung", getCardIfcMsg(24)}}},
        {1, -1, {{L"Warnung", getCardIfcMsg(1)}}},
        {CARDIFC_PIN_ANSWER_LOST, 3, {{L"Warnung", L"Bitte versuchen Sie zuerst die neue PIN, bevor Sie die bisherige eingeben."}}},
        // A wrong PUK with the PUK's tries, without a number, on its last try; a used-up PUK.
        {CARDIFC_WRONG_PUK, 2, {{L"Warnung", L"Falsche PUK!"}, {L"Warnung", pukTries}}},
        {CARDIFC_WRONG_PUK, -1, {{L"Warnung", L"Falsche PUK!"}}},
        {CARDIFC_WRONG_PUK, 0, {{L"Warnung", L"Falsche PUK!"}, {L"Warnung", getCardIfcMsg(CARDIFC_PUK_BLOCKED)}}},
        {CARDIFC_PUK_BLOCKED, 0,
         {{L"Warnung", L"Die PUK ist verbraucht: Die Signaturkarte kann nicht mehr entsperrt werden."}}},
        {CARDIFC_PINS_ANSWER_LOST, 3,
         {{L"Warnung", L"Sie hat m\u00f6glicherweise den neuen Wert \u00fcbernommen f\u00fcr: Signatur-PIN\n\nBitte "
                       L"versuchen Sie dort zuerst den neuen Wert, bevor Sie den bisherigen eingeben."}},
         L"Signatur-PIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        seen.clear();
        for (size_t i = 0; i < c.boxes.size(); ++i)
            answer(L"OK");
        gui->reportPinResult(c.code, c.retries, UniString(c.names));
        expectNoOtherBox();
        ASSERT_EQ(seen.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(seen[i].title, c.boxes[i].first);
            EXPECT_TRUE(seen[i].holdsEnding(c.boxes[i].second)) << UniString(c.boxes[i].second).getAnsiString();
        }
    }
    EXPECT_EQ(getCardIfcMsg(9).rfind(L"Die PIN-Eingabe ist zu oft fehlgeschlagen.", 0), 0u);
}

// A card service that stays busy after the stop (a run that does not end keeps it): the PIN
// operation is not started and the holder is told that the card does not answer.
TEST_F(PinResultTest, CardWorkStopMakesFiveRoundsThenStopsTheWork)
{
    start();
    cards->busy = true;
    answer();      // action 3
    answer(L"OK"); // the card does not answer
    gui->getChangePin().onPinAction();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, L"Palvorin");
    EXPECT_EQ(seen[1].title, L"Warnung");
    EXPECT_TRUE(seen[1].holds(L"Die Karte hat nicht geantwortet."));
    // five rounds, then the stop action's own request (the worker does not run)
    EXPECT_EQ(cards->count("requestAbort"), 6);
    EXPECT_EQ(windowText(gui->getTestButton()->getCWnd()->m_hWnd), L"Diagnose starten");
    EXPECT_FALSE(gui->guiOperationInProgress);
    EXPECT_EQ(cards->count("changePin 0 0 0 change"), 0);

    // not busy: no abort request at all
    cards->busy = false;
    gui->getChangePin().onPinAction();
    EXPECT_EQ(cards->count("requestAbort"), 6);
}

// Records on which thread the PIN calls run, whether the frame was enabled meanwhile (asked on
// the GUI thread, which must keep turning), and takes 300 ms over each call.
class PinService : public ScriptedCardService {
public:
    CWnd* frame = nullptr;
    std::atomic<DWORD> callThread{0};
    std::atomic<int> frameEnabled{-1};
    std::atomic<int> padFlag{-1};
    std::atomic<int> initMode{-1};
    std::atomic<int> workersDuringCall{-1};

    int changePin(bool progress, int session, int reader, int index, bool reset, const SecretUniString& p1,
                  const SecretUniString& p2, int& retries) override
    {
        during();
        return ScriptedCardService::changePin(progress, session, reader, index, reset, p1, p2, retries);
    }
    int changePinOnPinPad(bool progress, int session, int reader, int index, int& retries) override
    {
        padFlag = progress ? 1 : 0;
        during();
        return ScriptedCardService::changePinOnPinPad(progress, session, reader, index, retries);
    }
    bool seperatedPinInit(bool, int mode) override
    {
        initMode = mode;
        during();
        return true;
    }

protected:
    void during()
    {
        callThread = GetCurrentThreadId();
        workersDuringCall = platform::runningWorkers();
        frameEnabled = platform::gui::callOnGuiThread([this] { return frame->IsWindowEnabled() ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
};

class PinOperationTest : public WorkerTest {
protected:
    // One card in reader A with the key's signer under the session number.
    static CTWReaderCardList cardList(int readerKind, const CardSignerKeyInfo& key, bool pinInitPending = false,
                                      int session = 7)
    {
        CTWReaderCardList list;
        list.activeReader = 0;
        auto* card = new CTWReaderCard;
        card->kind = readerKind;
        card->active = true;
        card->pinInitPending = pinInitPending;
        card->readerName = UniString(L"Reader A");
        card->cardSystem = UniString(L"CardOS");
        auto* signer = new CardSignerInfo(0);
        signer->keyInfo = key;
        signer->keyInfo.noPinRequired = false;
        signer->keyInfo.sessionNumber = session;
        card->signers.add(signer);
        list.cards.add(card);
        return list;
    }

    void startWithCard(int readerKind, const CardSignerKeyInfo& key, bool pinInitPending = false,
                       std::unique_ptr<PinService> service = nullptr)
    {
        ASSERT_TRUE(frame.open());
        app.m_pMainWnd = &frame;
        if (!service)
            service = std::make_unique<PinService>();
        pins = service.get();
        cards = pins;
        pins->frame = &frame;
        gui = std::make_unique<PalvorinMfcGui>();
        gui->setCardService(std::move(service));
        gui->createWindows(&frame, UniString(L""));
        gui->defaultNeeded = 0;
        pins->publish(cardList(readerKind, key, pinInitPending, 7));
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_PIN);
        if (!key.pinInitialised)
            answer(L"OK");  // the notice of the uninitialised PIN
        gui->refreshPages(false);
        selectSigner();
        seen.clear();
    }

    void selectSigner()
    {
        gui->getPinSelection().getCertList().selectRow(0, false);
        gui->getPinSelection().showCurrentCertStatus();
        gt::processEvents();
    }

    void type(int field, const std::wstring& text)
    {
        Edit* edit = gui->getChangePin().getPinEdit(field);
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    }

    bool pinFieldsEmpty()
    {
        for (int i = 0; i < 3; ++i)
            if (Edit* edit = gui->getChangePin().getPinEdit(i); edit && !edit->getText().empty())
                return false;
        return true;
    }

    PinService* pins = nullptr;
};

// Typed change, unblock with the PUK and the keypad change on a CT-API reader: each runs off the
// GUI thread, with the frame disabled, while the GUI thread keeps turning.
TEST_F(PinOperationTest, CardCallsRunOffTheGuiThreadWithTheFrameDisabled)
{
    struct Case {
        const char* name;
        int readerKind;
        bool pinPad;
        bool unblock;
        int code;
        std::string call;
        std::wstring text;
    };
    const Case cases[] = {
        {"typed change", 1, false, false, 17, "changePin 7 0 0 change", L"Die PIN wurde erfolgreich geändert."},
        {"unblock", 1, false, true, 18, "changePin 7 0 0 reset", L"Die PIN wurde erfolgreich entsperrt."},
        {"keypad on CT-API", 2, true, false, 17, "changePinOnPinPad 7 0 0", L"Die PIN wurde erfolgreich geändert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardSignerKeyInfo key;
        key.changeOnPinPad = c.pinPad;
        if (c.unblock) {
            key.canResetPin = true;
            key.retryCounter = 0;
            key.resetSetsNewPin = true;
        }
        startWithCard(c.readerKind, key);
        gui->getChangePin().setSecurePinPad(c.pinPad);
        if (!c.pinPad) {
            type(0, L"12345678");
            type(1, L"54321");
            type(2, L"54321");
        }
        ASSERT_TRUE(gui->getChangePin().isActionReady());
        pins->setPinResult(c.code, 3);
        answer(L"OK");
        const int workersBefore = platform::runningWorkers();
        {
            gt::EventLoopProbe probe;
            gui->getChangePin().onPinAction();
            // The card call takes 300 ms: a loop held for it would show a gap at least that long,
            // whatever else the machine is doing.
            EXPECT_LT(probe.largestGapMs(), 250);
        }
        EXPECT_EQ(pins->count(c.call), 1);
        EXPECT_NE(pins->callThread.load(), GetCurrentThreadId());
        // A worker of the program's: counted, and watched by the exit guard (a driver's exit()
        // on it ends the program before any static object is destroyed).
        EXPECT_EQ(pins->workersDuringCall.load(), workersBefore + 1);
        EXPECT_EQ(pins->frameEnabled.load(), 0);
        EXPECT_TRUE(frame.IsWindowEnabled());
        if (c.pinPad) {
            EXPECT_EQ(pins->padFlag.load(), 0);
        } else {
            EXPECT_EQ(std::wstring(pins->lastPin2().w_str()), L"54321");
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].holds(c.text));
        EXPECT_TRUE(pinFieldsEmpty());
        EXPECT_FALSE(gui->guiOperationInProgress);
        TearDown();
        seen.clear();
        release = false;
        platform::Ticks::setNowForTests(START_TICKS);
    }
}

// The holder's untick of the keypad box holds for the card while it is read anew, after a
// wrong PIN and after a diagnosis run: the next digits go into the fields. Another card starts
// ticked, and the first one, back, is unticked again.
TEST_F(PinOperationTest, TheHoldersKeypadChoiceStaysWithTheCard)
{
    CardSignerKeyInfo key;
    key.changeOnPinPad = true;
    key.certificateBytes = ByteBuffer(reinterpret_cast<const BYTE*>("card one"), 8);
    startWithCard(2, key);
    fitMainWindow(frame, *gui->getMainWindow());  // for the page's picture
    PalvorinChangePin& page = gui->getChangePin();
    CheckBox* box = page.getPinPadCheck();
    ASSERT_TRUE(page.useSecurePinPad());
    gt::clickButton(box->getCWnd()->m_hWnd);
    gt::processEvents();
    ASSERT_FALSE(page.useSecurePinPad());
    const auto expectTyped = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(page.useSecurePinPad());
        EXPECT_EQ(GetWindowLongW(page.getPinEdit(0)->getCWnd()->m_hWnd, GWL_STYLE) & ES_READONLY, 0);
        EXPECT_EQ(GetWindowLongW(page.getPinEdit(1)->getCWnd()->m_hWnd, GWL_STYLE) & ES_READONLY, 0);
    };

    // A wrong PIN; the card read anew has one try less.
    type(0, L"11111111");
    type(1, L"54321");
    type(2, L"54321");
    pins->setPinResult(7, 2);
    answer(L"OK");  // "Falscher PIN!"
    answer(L"OK");  // the tries left
    page.onPinAction();
    expectNoOtherBox();
    ASSERT_EQ(pins->count("changePin 7 0 0 change"), 1);
    key.retryCounter = 2;
    pins->publish(cardList(2, key, false, 8));
    gui->refreshPages(false);
    gt::processEvents();
    expectTyped("after a wrong PIN");

    // A diagnosis run reads the card anew under new session numbers.
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    pins->onRunCardTest = [&key](ScriptedCardService& s) { s.publish(cardList(2, key, false, 9)); };
    pins->setStatus(true, 1, 10, 10, false);
    answer();  // the run's progress dialog
    gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);
    waitForWorkerEnd();
    gui->onTimer();
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_PIN);
    gui->refreshPages(false);
    gt::processEvents();
    ASSERT_EQ(pins->count("runCardTest"), 1);
    expectTyped("after a diagnosis run");
    guitest::saveScreenshot(frame.m_hWnd, "app", "main_pin_keypad_unticked_after_diagnosis");

    // Another card: ticked; the first one back: unticked.
    CardSignerKeyInfo other = key;
    other.certificateBytes = ByteBuffer(reinterpret_cast<const BYTE*>("card two"), 8);
    pins->publish(cardList(2, other, false, 10));
    gui->refreshPages(false);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(page.useSecurePinPad());
    pins->publish(cardList(2, key, false, 11));
    gui->refreshPages(false);
    gt::processEvents();
    expectTyped("the first card back");
}

// Beside a run that does not end (it keeps the card service busy), a typed change is not sent:
// the holder is told that the card does not answer, and the fields are emptied.
TEST_F(PinOperationTest, NoPinIsSentBesideARunThatDoesNotEnd)
{
    CardSignerKeyInfo key;
    startWithCard(1, key);
    type(0, L"12345678");
    type(1, L"54321");
    type(2, L"54321");
    ASSERT_TRUE(gui->getChangePin().isActionReady());
    pins->busy = true;
    answer();      // action 3
    answer(L"OK"); // the card does not answer
    gui->getChangePin().onPinAction();
    expectNoOtherBox();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].holds(L"Die Karte hat nicht geantwortet."));
    EXPECT_EQ(pins->count("changePin 7 0 0 change"), 0);
    EXPECT_TRUE(pinFieldsEmpty());
    EXPECT_FALSE(gui->guiOperationInProgress);
}

// A lost answer of an initialisation names the PIN the card may have taken; that of a change
// keeps its plain box.
TEST_F(PinOperationTest, ALostAnswerOfAnInitialisationNamesItsPin)
{
    for (const bool initialisation : {true, false}) {
        SCOPED_TRACE(initialisation);
        CardSignerKeyInfo key;
        key.pinName = UniString(L"Signatur-PIN");
        key.pinInitialised = !initialisation;
        key.hasTransportPin = key.initNeedsCurrentPin = initialisation;
        startWithCard(2, key);
        gui->getChangePin().setSecurePinPad(false);
        type(0, L"12345");
        type(1, L"54321");
        type(2, L"54321");
        ASSERT_TRUE(gui->getChangePin().isActionReady());
        pins->setPinResult(CARDIFC_PIN_ANSWER_LOST, -1);
        if (initialisation) {
            // The box's picture, then its OK.
            gt::answerNextModal([this](HWND dialog) {
                Seen box;
                box.title = windowText(dialog);
                for (HWND child : gt::childrenOf(dialog, true))
                    box.texts.push_back(windowText(child));
                seen.push_back(box);
                guitest::saveScreenshot(dialog, "app", "main_pin_init_answer_lost");
                for (HWND child : gt::childrenOf(dialog, true))
                    if (plain(windowText(child)) == L"OK")
                        gt::clickButton(child);
            });
        } else {
            answer(L"OK");
        }
        gui->getChangePin().onPinAction();
        expectNoOtherBox();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, L"Warnung");
        const std::wstring text = initialisation ? wformat(getCardIfcMsg(CARDIFC_PINS_ANSWER_LOST).c_str(), L"Signatur-PIN")
                                                 : getCardIfcMsg(CARDIFC_PIN_ANSWER_LOST);
        EXPECT_TRUE(seen[0].holds(text)) << UniString(seen[0].texts.empty() ? L"" : seen[0].texts.back()).getAnsiString();
        EXPECT_EQ(pins->count("changePin 7 0 0 change"), 1);
        TearDown();
        seen.clear();
        release = false;
        platform::Ticks::setNowForTests(START_TICKS);
    }
}

TEST_F(PinOperationTest, KeypadChangeOnPcscRunsUnderTheProgressDialog)
{
    CardSignerKeyInfo key;
    key.changeOnPinPad = true;
    startWithCard(1, key);
    ASSERT_TRUE(gui->getChangePin().useSecurePinPad());
    pins->setPinResult(23, 2);
    answer();           // the progress dialog
    answer(L"OK");      // the time-out: one box, no tries box
    gui->getChangePin().onPinAction();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, L"Palvorin");
    EXPECT_TRUE(seen[1].holds(getCardIfcMsg(23)));
    EXPECT_EQ(pins->padFlag.load(), 1);
    EXPECT_EQ(pins->count("changePinOnPinPad 7 0 0"), 1);
    EXPECT_NE(pins->callThread.load(), GetCurrentThreadId());
    EXPECT_TRUE(pinFieldsEmpty());
}

TEST_F(PinOperationTest, NothingIsCalledWithoutCompleteInputAndTheFieldsAreEmptied)
{
    startWithCard(1, CardSignerKeyInfo());
    type(0, L"12345");
    gui->getChangePin().onPinAction();  // new PIN missing
    EXPECT_EQ(pins->count("changePin 7 0 0 change"), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(pinFieldsEmpty());
}

TEST_F(PinOperationTest, SeparatedInitIsOfferedForAPendingCardAndGetsTheMode)
{
    CardSignerKeyInfo key;
    key.pinInitialised = false;
    startWithCard(1, key, true);
    UniString label;
    UniString button;
    CardSignerKeyInfo initialised;
    EXPECT_TRUE(gui->canSeperatedPinInit(key, label, button));
    EXPECT_FALSE(gui->canSeperatedPinInit(initialised, label, button));
    {
        gt::EventLoopProbe probe;
        gui->runSeperatedPinInit(key, 2);
        EXPECT_LT(probe.largestGapMs(), 250);  // below the card call's 300 ms
    }
    EXPECT_EQ(pins->initMode.load(), 2);
    // Off the GUI thread, with the frame disabled meanwhile.
    EXPECT_NE(pins->callThread.load(), GetCurrentThreadId());
    EXPECT_EQ(pins->frameEnabled.load(), 0);
    EXPECT_TRUE(frame.IsWindowEnabled());
    EXPECT_FALSE(gui->guiOperationInProgress);
    TearDown();
    seen.clear();

    startWithCard(1, key, false);  // the card does not wait for the separated initialisation
    EXPECT_FALSE(gui->canSeperatedPinInit(key, label, button));
}

// The card's personality, counting the commands that reach the card, and those among them that
// come from one thread.
class ThreadCountingPersonality : public sim::Personality {
public:
    ThreadCountingPersonality(std::unique_ptr<sim::Personality> inner, DWORD watched, std::atomic<int>& all,
                              std::atomic<int>& fromWatched)
        : inner(std::move(inner)), watched(watched), all(all), fromWatched(fromWatched)
    {
    }
    sim::Bytes atr(sim::Protocol p) const override { return inner->atr(p); }
    sim::Protocol defaultProtocol() const override { return inner->defaultProtocol(); }
    std::uint8_t fileSizeTag() const override { return inner->fileSizeTag(); }
    sim::Bytes fci(const sim::CardSession& s, const sim::FileNode& f) const override { return inner->fci(s, f); }
    sim::Response pinStatus(const sim::CardSession& s, const sim::PinObject& pin, bool verified) const override
    {
        return inner->pinStatus(s, pin, verified);
    }
    std::optional<sim::Response> handle(sim::CardSession& s, const sim::Apdu& c) override
    {
        ++all;
        if (GetCurrentThreadId() == watched)
            ++fromWatched;
        return inner->handle(s, c);
    }
    void onReset(sim::CardSession& s) override { inner->onReset(s); }

private:
    std::unique_ptr<sim::Personality> inner;
    DWORD watched;
    std::atomic<int>& all;
    std::atomic<int>& fromWatched;
};

// The program's dialogs of the separated initialisation with the entry dialog answered and the
// boxes noted.
class AnsweringPinInitUi : public SeparatedPinInitUi {
public:
    std::vector<std::string> answers;
    std::vector<int> boxes;

    bool runEntryDialog(const ObjList<SeparatedPinInitRow>&, const SecretUniString&, int, double, const char*, int, int,
                        bool& expert, ObjList<SecretUniString>& values) override
    {
        expert = false;
        values.clear();
        for (const std::string& answer : answers)
            values.add(new SecretUniString(answer.c_str()));
        return true;
    }
    void infoBox(int code) override { boxes.push_back(code); }
    void warnBox(int code) override { boxes.push_back(-code); }
};

// The card service of the bench's card for the separated initialisation.
class BenchPinService : public PinService {
public:
    explicit BenchPinService(CardTestLogic& logic) : logic(logic) {}
    bool seperatedPinInit(bool ignored, int mode) override { return logic.seperatedPinInit(ignored, mode); }

private:
    CardTestLogic& logic;
};

// The separated initialisation of a new card through the card service over the fake PC/SC
// library: every card command of it comes from another thread than the GUI thread.
TEST_F(PinOperationTest, SeparatedInitSendsNoCardCommandFromTheGuiThread)
{
    CardTestLogicBench bench(nullptr);
    ASSERT_TRUE(bench.ready()) << bench.error();
    const sim::CardImage image = cardosTestImage(CardosProfile::multicard20);
    bench.addReader(image);
    std::atomic<int> commands{0};
    std::atomic<int> fromGuiThread{0};
    std::string error;
    ASSERT_TRUE(sim::processCard(0)->load(
        image,
        std::make_unique<ThreadCountingPersonality>(sim::PersonalityRegistry::create(image.personality, image),
                                                    GetCurrentThreadId(), commands, fromGuiThread),
        error))
        << error;
    bench.configurePcsc();
    CardTestLogic& logic = bench.logic();
    ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessOther));
    bool aborted = false;
    logic.setReaderIfcs(nullptr, logic.getReaderParams(), aborted);
    const bool connected = logic.connectCard(0, nullptr);
    logic.publishReaderCards();
    logic.logoutAccess();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(logic.getReaders().at(0)->pinInitPending);
    auto ui = std::make_shared<AnsweringPinInitUi>();
    ui->answers = {cardosTransportPin, "11223344", "55667788"};
    logic.setSeparatedPinInitUi(ui);

    CardSignerKeyInfo key;
    key.pinInitialised = false;
    startWithCard(1, key, true, std::make_unique<BenchPinService>(logic));
    commands = 0;
    fromGuiThread = 0;
    gui->runSeperatedPinInit(key, 0);
    EXPECT_EQ(ui->boxes, std::vector<int>{59});  // "initialised"
    EXPECT_FALSE(logic.getReaders().at(0)->pinInitPending);
    EXPECT_GT(commands.load(), 0);
    EXPECT_EQ(fromGuiThread.load(), 0) << "of " << commands.load() << " card commands";
}

// The card service as it behaves around a card test given up on: the test's command hangs until
// the tick source reaches answerAt (the card answers late); the test then lets go of the readers
// and sessions and publishes that. The card work reads the card anew under a new session number
// and runs until it is asked to abort. A PIN call with a session number the published list does
// not hold fails as the card service's does (no certificate), and the published list is asked
// for as the card service answers (compared, not handed out once).
class LateAnswerService : public PinService {
public:
    LateAnswerService(const CTWReaderCardList& reread, std::atomic<bool>& release) : reread(reread), release(release)
    {
        compareLists = true;
    }

    std::atomic<std::uint64_t> answerAt{~std::uint64_t(0)};
    std::atomic<bool> readAnew{false};

    void runCardTest() override
    {
        ScriptedCardService::runCardTest();
        inTest = true;
        mainGuiClearProtokoll();
        mainGuiAddProtokollLine("Die Karte wird angesprochen...");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answered && !release && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mainGuiAddProtokollLine("Die folgenden Fehler wurden festgestellt:");
        publish(CTWReaderCardList());
        inTest = false;
    }
    void runCardWork() override
    {
        ScriptedCardService::runCardWork();
        abortRequested = false;
        working = true;
        publish(reread);
        readAnew = true;
        waitUntil([&] { return abortRequested || release; });
        working = false;
    }
    // The card answers once the tick source has reached answerAt; whoever asks then finds the
    // run's end done (the real service's gate opens only after it).
    bool isBusy() override
    {
        if (inTest && platform::Ticks::nowMs() >= answerAt) {
            answered = true;
            waitUntil([&] { return !inTest; });
        }
        if (working && abortRequested)
            waitUntil([&] { return !working; });
        return inTest || working;
    }
    int changePin(bool progress, int session, int reader, int index, bool reset, const SecretUniString& p1,
                  const SecretUniString& p2, int& retries) override
    {
        if (!holds(session)) {
            record("changePin " + std::to_string(session) + " refused");
            return 15;
        }
        return PinService::changePin(progress, session, reader, index, reset, p1, p2, retries);
    }
    bool seperatedPinInit(bool ignored, int mode) override
    {
        // The card service initialises the card it holds now; without one it does nothing.
        const CTWReaderCardList now = publishedList();
        if (now.cards.size() == 0)
            return false;
        return PinService::seperatedPinInit(ignored, mode);
    }

private:
    bool holds(int session) const
    {
        const CTWReaderCardList now = publishedList();
        for (const CTWReaderCard* card : now.cards)
            for (const CardSignerInfo* signer : card->signers)
                if (signer->keyInfo.sessionNumber == session)
                    return true;
        return false;
    }
    static void waitUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const CTWReaderCardList reread;
    std::atomic<bool>& release;
    std::atomic<bool> inTest{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> working{false};
};

// A card test given up on answers late, while a PIN change, an unblock or a separated
// initialisation waits for the card work to stop (2 s, 5 s and 9 s into the stop's wait): the
// test has let go of the card's sessions, so nothing is sent with the page's session number
// and the holder is told to wait while the card is read anew. Once the card work has read it,
// the same operation reaches the card under its new session number.
TEST_F(PinOperationTest, ACardTestAnsweringLateDuringTheStopLeavesThePinOperationToTheCardReadAnew)
{
    enum Operation { CHANGE, UNBLOCK, SEPARATED_INIT };
    const std::pair<Operation, const char*> operations[] = {
        {CHANGE, "change"}, {UNBLOCK, "unblock"}, {SEPARATED_INIT, "separated initialisation"}};
    for (const auto& [operation, name] : operations)
        for (const std::uint64_t late : {2000u, 5000u, 9000u}) {
            SCOPED_TRACE(std::string(name) + ", answer " + std::to_string(late) + " ms into the wait");
            CardSignerKeyInfo key;
            if (operation == UNBLOCK) {
                key.canResetPin = true;
                key.retryCounter = 0;
                key.resetSetsNewPin = true;
            }
            key.pinInitialised = operation != SEPARATED_INIT;
            const bool pending = operation == SEPARATED_INIT;
            auto owned = std::make_unique<LateAnswerService>(cardList(1, key, pending, 8), release);
            LateAnswerService* service = owned.get();
            startWithCard(1, key, pending, std::move(owned));
            gui->getChangePin().setSecurePinPad(false);

            // The card test hangs; "Ja" gives it up.
            worker().setMode(CardTestWorkerThread::MODE_CARD_TEST);
            ASSERT_TRUE(worker().start(service));
            ASSERT_TRUE(gt::waitFor([&] { return service->isBusy(); }));
            service->setStatus(true, 1, 20000, 10100, false);
            platform::Ticks::advanceForTests(5100);
            answer(L"Ja");
            answer();  // the abort's progress dialog
            gui->onTimer();
            ASSERT_TRUE(worker().isGivenUp());
            ASSERT_EQ(seen.size(), 2u);
            seen.clear();

            const auto press = [&] {
                if (operation == SEPARATED_INIT) {
                    gui->runSeperatedPinInit(key, 0);
                    return;
                }
                type(0, L"12345678");
                type(1, L"54321");
                type(2, L"54321");
                ASSERT_TRUE(gui->getChangePin().isActionReady());
                gui->getChangePin().onPinAction();
            };
            // The stop makes five rounds of 100 ms, then waits under its progress dialog.
            service->answerAt = platform::Ticks::nowMs() + 500 + late;
            answer();      // the stop's progress dialog
            answer(L"OK"); // the card is read anew
            press();
            expectNoOtherBox();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].title, L"Information");
            EXPECT_TRUE(seen[1].holds(getDlgMsg(DLG_CARD_READ_ANEW)));
            EXPECT_EQ(service->initMode.load(), -1);
            for (const std::string& call : service->recorded())
                EXPECT_EQ(call.rfind("changePin", 0), std::string::npos) << call;
            EXPECT_TRUE(pinFieldsEmpty());
            EXPECT_FALSE(gui->guiOperationInProgress);

            // The timer takes the run over and starts the card work, which reads the card anew;
            // the page shows it.
            ASSERT_TRUE(gt::waitFor([&] { return !worker().isRunning(); }));
            gui->onTimer();
            service->setStatus(true, 2, 100, 100, false);
            gui->onTimer();
            ASSERT_TRUE(gt::waitFor([&] { return service->readAnew.load(); }));
            if (operation == SEPARATED_INIT)
                answer(L"OK");  // the notice of the uninitialised PIN
            gui->onTimer();
            selectSigner();
            seen.clear();

            service->setPinResult(operation == UNBLOCK ? 18 : 17, 3);
            if (operation != SEPARATED_INIT)
                answer(L"OK");
            press();
            expectNoOtherBox();
            if (operation == SEPARATED_INIT) {
                EXPECT_EQ(service->initMode.load(), 0);
                EXPECT_TRUE(seen.empty());
            } else {
                EXPECT_EQ(service->count(operation == UNBLOCK ? "changePin 8 0 0 reset" : "changePin 8 0 0 change"), 1);
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_TRUE(seen[0].holds(operation == UNBLOCK ? L"Die PIN wurde erfolgreich entsperrt."
                                                               : L"Die PIN wurde erfolgreich geändert."));
            }
            TearDown();
            seen.clear();
            release = false;
            platform::Ticks::setNowForTests(START_TICKS);
        }
}

// The card service itself behind the PIN page: the list, the state and the PIN calls are the
// card service's; a card-work pass connects the reader's card anew and publishes it.
class RealPinService : public PinService {
public:
    explicit RealPinService(CardTestLogic& logic) : logic(logic) {}
    bool getReaderCardsIfChanged(CTWReaderCardList& copy) override { return logic.getReaderCardsIfChanged(copy); }
    bool isBusy() override { return logic.isBusy(); }
    int changePin(bool progress, int session, int reader, int index, bool reset, const SecretUniString& p1,
                  const SecretUniString& p2, int& retries) override
    {
        PinService::changePin(progress, session, reader, index, reset, p1, p2, retries);
        return logic.changePin(progress, session, reader, index, reset, p1, p2, retries);
    }
    bool readCard()
    {
        if (!logic.loginAccess(CardTestLogic::accessOther))
            return false;
        bool aborted = false;
        logic.setReaderIfcs(nullptr, logic.getReaderParams(), aborted);
        const bool connected = logic.connectCard(0, nullptr);
        logic.publishReaderCards();
        logic.logoutAccess();
        return connected;
    }

private:
    CardTestLogic& logic;
};

// With the card service itself: once a card test has let go of the card's sessions (as one
// given up on does when it ends late), a PIN change on the page from before sends nothing to
// the card and tells the holder to wait; on the card read anew the change reaches the card.
TEST_F(PinOperationTest, AfterACardTestLetGoOfTheSessionsTheCardReadAnewTakesTheChange)
{
    CardTestLogicBench bench(nullptr);
    ASSERT_TRUE(bench.ready()) << bench.error();
    bench.addReader(cardosTestImage(CardosProfile::tkarvo20));
    bench.configurePcsc();
    CardTestLogic& logic = bench.logic();
    auto owned = std::make_unique<RealPinService>(logic);
    RealPinService* service = owned.get();
    ASSERT_TRUE(service->readCard());
    startWithCard(1, CardSignerKeyInfo(), false, std::move(owned));
    ASSERT_EQ(gui->getReaderCards().cards.size(), 1);
    ASSERT_GE(gui->getReaderCards().cards.at(0)->signers.size(), 1);
    gui->getChangePin().setSecurePinPad(false);
    const auto pinsHolding = [](const char* value) {
        int n = 0;
        for (const auto& pin : sim::processCard(0)->image().pins)
            n += std::string(pin.value.get().begin(), pin.value.get().end()) == value ? 1 : 0;
        return n;
    };
    const auto change = [&] {
        type(0, UniString(cardosSignaturePin6).wstr());
        type(1, L"135790");
        type(2, L"135790");
        ASSERT_TRUE(gui->getChangePin().isActionReady());
        gui->getChangePin().onPinAction();
    };

    logic.runCardTest();
    bench.clearLogs();
    answer(L"OK");  // the card is read anew
    change();
    expectNoOtherBox();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].holds(getDlgMsg(DLG_CARD_READ_ANEW)));
    EXPECT_EQ(bench.commands(0), std::vector<std::string>{});
    EXPECT_EQ(pinsHolding("135790"), 0);

    ASSERT_TRUE(service->readCard());
    gui->refreshPages(false);
    selectSigner();
    seen.clear();
    answer(L"OK");
    change();
    expectNoOtherBox();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].holds(L"Die PIN wurde erfolgreich geändert."));
    EXPECT_EQ(pinsHolding("135790"), 1);
}

// Reader search: notes the title the progress dialog shows while the search runs.
class SearchService : public ScriptedCardService {
public:
    std::atomic<HWND> dialog{nullptr};
    std::wstring titleDuringSearch;

    bool searchReaders(GuiProgressIfc* progress, ObjList<HWSlotParam>& found) override
    {
        const HWND shown = dialog;
        platform::gui::callOnGuiThread([&] {
            titleDuringSearch = shown ? windowText(shown) : L"";
            return 0;
        });
        return ScriptedCardService::searchReaders(progress, found);
    }
};

class ReaderListTest : public WorkerTest {
protected:
    void startWithDefault()
    {
        start();
        gui->writeDefaultReaderConfig();
        gui->defaultNeeded = 0;
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_READERS);
        gt::processEvents();
    }
    // The start with a stored reader whose driver `library` ended an earlier start in its first
    // call: its note left, the driver held (within a state folder of the test's own).
    void startWithAHeldDriver(const std::string& library)
    {
        writeText(library, "x");
        ASSERT_TRUE(leaveNoteOfAnEndedCall(library));
        platform::forgetRefusalsForTests();
        startWithDefault();
        HWSlotParam held(HWSlotParam::CT_API, UniString(library.c_str()), 1);
        held.active = true;
        gui->configuredReaders.insertCopy(0, held);
        gui->applyReaderList();
        ASSERT_TRUE(ReaderSelectZAN::driverHeld(*gui->configuredReaders.at(0)));
    }
    std::string configText() { return readText(scratch / "cfg/Palvorin/cardreader.ini"); }
    ReaderSelectZAN& page() { return gui->getReaderSelect(); }
    // Card work that keeps the card service busy until `release`, started by a tick on the
    // certificates page; then the readers page is shown beside it. With `inFirstCall`, the run
    // hangs in that driver's first call (noted as the loader notes it) rather than at the card.
    // False when it never started.
    bool cardRunThatDoesNotEndBesideTheReadersPage(const std::string& inFirstCall = {})
    {
        // Shared with the card work, which may run again after this returns.
        const auto entered = std::make_shared<std::atomic<bool>>(false);
        cards->onRunCardWork = [this, entered, inFirstCall](ScriptedCardService& service) {
            service.busy = true;
            platform::DriverCall call;
            if (!inFirstCall.empty())
                call = platform::DriverNotes::process().firstCall(inFirstCall, inFirstCall, platform::DriverUse::reader);
            *entered = true;
            waitUntil(release);
            service.busy = false;
        };
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_CERTS);
        gui->onTimer();
        if (!gt::waitFor([&] { return entered->load(); }))
            return false;
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_READERS);
        gt::processEvents();
        return true;
    }
    // Card work that keeps the card service busy in a driver's real first call: a reader of
    // `library` (the CT-API test library) set up, loaded by the program's loader, its CT_init
    // waiting while the file "slow" is in the driver's control folder `control`
    // (PALVORIN_CTAPI_CONTROL, set before the library's first load); after the call, until
    // `release`. Then the readers page is shown beside it. False when CT_init never waited.
    bool cardRunHungInCtInit(const std::string& library, const std::string& control)
    {
        writeText(control + "/slow", "60000");
        const auto waits = [control] {
            const std::vector<std::string> log = readLines(control + "/log");
            return std::count(log.begin(), log.end(), "CT_init waits");
        };
        const auto before = waits();
        cards->onRunCardWork = [this, library](ScriptedCardService& service) {
            service.busy = true;
            {
                HwSlotCTApi reader(1, HWSlotParam(HWSlotParam::CT_API, UniString(library.c_str()), 1), 0);
                reader.initReader();
            }
            waitUntil(release);
            service.busy = false;
        };
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_CERTS);
        gui->onTimer();
        if (!gt::waitFor([&] { return waits() > before; }))
            return false;
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_READERS);
        gt::processEvents();
        return true;
    }
    void click(Button* button)
    {
        gt::clickButton(button->getCWnd()->m_hWnd);
        gt::processEvents();
    }
    // The next reader dialog takes the library and the port and is confirmed.
    // With `refused`, the dialog's warning about the library is answered with OK, and the
    // dialog, still open, is cancelled.
    void answerReaderDialog(const std::string& library, const std::wstring& port, bool refused = false)
    {
        gt::answerNextModal([this, library, port, refused](HWND dialog) {
            std::vector<HWND> edits;
            for (HWND child : gt::childrenOf(dialog, true)) {
                wchar_t name[32] = {};
                ::GetClassNameW(child, name, 32);
                if (plain(name) == L"EDIT" || plain(name) == L"Edit")
                    edits.push_back(child);
            }
            ASSERT_EQ(edits.size(), 2u);
            ::SetWindowTextW(edits[0], UniString(library.c_str()).wstr().c_str());
            ::SetWindowTextW(edits[1], port.c_str());
            gt::processEvents();
            if (refused)
                answer(L"OK");
            gt::clickButton(gt::findChild(dialog, L"Button", L"&OK", false));
            if (refused) {
                EXPECT_TRUE(::IsWindowVisible(dialog)) << "the dialog ended";
                gt::clickButton(gt::findChild(dialog, L"Button", L"&Abbrechen", false));
            }
        });
    }
};

TEST_F(ReaderListTest, InactiveOnThePcscEntryWritesItInactive)
{
    startWithDefault();
    ASSERT_NE(configText().find("\"PCSC\" 1\r\n"), std::string::npos);
    page().getTable()->setSelected(0, true);
    gt::processEvents();
    ASSERT_EQ(page().getSelectedIndex(), 0);
    click(page().getInactiveRadio());
    EXPECT_FALSE(gui->configuredReaders.at(0)->active);
    EXPECT_NE(configText().find("\"PCSC\" 0\r\n"), std::string::npos) << configText();
    EXPECT_EQ(cards->count("setReaderList 1"), 2);
    EXPECT_EQ(ReaderSelectZAN::rowTexts(*page().getReaders().at(0))[1], L"inaktiv");
    EXPECT_FALSE(gui->guiOperationInProgress);
}

// A reader list that cannot be written (a read-only file) is used but said: the warning box
// with the catalog's text, and the file as it was. Each change that writes says it again.
TEST_F(ReaderListTest, ReadOnlyFileGivesTheCannotSaveBoxOnActivate)
{
    startWithDefault();
    page().getTable()->setSelected(0, true);
    gt::processEvents();
    click(page().getInactiveRadio());
    ASSERT_NE(configText().find("\"PCSC\" 0\r\n"), std::string::npos) << configText();
    const std::string path = scratch / "cfg/Palvorin/cardreader.ini";
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    const std::string text = configText();

    gt::answerNextModal([&](HWND dialog) {
        gt::processEvents();
        guitest::saveScreenshot(dialog, "app", "reader_list_not_saved");
        Seen s;
        s.title = windowText(dialog);
        for (HWND child : gt::childrenOf(dialog, true))
            s.texts.push_back(windowText(child));
        seen.push_back(s);
        for (HWND child : gt::childrenOf(dialog, true))
            if (plain(windowText(child)) == L"OK")
                gt::clickButton(child);
    });
    click(page().getActiveRadio());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, L"Warnung");
    EXPECT_TRUE(seen[0].holds(L"Die Datei konnte nicht gespeichert werden."));
    EXPECT_TRUE(gui->configuredReaders.at(0)->active);  // in use until the program ends
    EXPECT_EQ(ReaderSelectZAN::rowTexts(*page().getReaders().at(0))[1], L"aktiv");
    EXPECT_EQ(cards->count("setReaderList 1"), 3);
    EXPECT_EQ(configText(), text);
    EXPECT_FALSE(gui->guiOperationInProgress);

    // the start-up default says it as well
    answer(L"OK");
    gui->writeDefaultReaderConfig();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].holds(L"Die Datei konnte nicht gespeichert werden."));
    EXPECT_EQ(configText(), text);
}

TEST_F(ReaderListTest, DeleteWithoutSelectionDoesNothing)
{
    startWithDefault();
    page().getTable()->clearSelection();
    const std::vector<std::string> before = cards->recorded();
    const std::string text = configText();
    click(page().getDeleteButton());
    EXPECT_EQ(gui->configuredReaders.size(), 1);
    EXPECT_EQ(cards->recorded(), before);
    EXPECT_EQ(configText(), text);
}

TEST_F(ReaderListTest, AddingTheCtApiTestLibraryPutsItAbovePcsc)
{
    startWithDefault();
    const std::string library = CtApiTestLibrary::fullPath();
    answerReaderDialog(library, L"1");
    click(page().getAddButton());
    ASSERT_EQ(gui->configuredReaders.size(), 2);
    const std::vector<std::wstring> first = ReaderSelectZAN::rowTexts(*page().getReaders().at(0));
    EXPECT_EQ(first[0], L"CT-API");
    EXPECT_EQ(first[1], L"aktiv");
    EXPECT_EQ(first[3], L"1");
    EXPECT_EQ(ReaderSelectZAN::rowTexts(*page().getReaders().at(1))[0], L"PC SC");
    EXPECT_EQ(page().getTable()->getRowCount(), 2);
    EXPECT_NE(configText().find("\"CT_API\" \"" + library + "\" 1 1\r\n"), std::string::npos) << configText();
    EXPECT_EQ(cards->count("setReaderList 2"), 1);

    // the same library and port again: said, and its entry selected; nothing added
    const std::string text = configText();
    page().getTable()->setSelected(1, true);
    gt::processEvents();
    answerReaderDialog(library, L"1");
    answer(L"OK");
    click(page().getAddButton());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].holds(L"Diese Schnittstelle ist bereits eingetragen:\nCT-API\nDatei: " +
                              UniString(library).wstr() +
                              L"\nPort: 1\n\nSie ist jetzt in der Liste ausgew\u00e4hlt. Um sie zu ersetzen, "
                              L"l\u00f6schen Sie sie zuerst."));
    EXPECT_EQ(page().getSelectedIndex(), 0);
    EXPECT_EQ(gui->configuredReaders.size(), 2);
    EXPECT_EQ(configText(), text);
    EXPECT_EQ(cards->count("setReaderList 3"), 0);
    seen.clear();

    // a library without CT_close: the dialog's warning, and nothing written
    answerReaderDialog(CtApiTestLibrary::noClosePath(), L"1", true);
    click(page().getAddButton());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, L"Warnung");
    EXPECT_TRUE(seen[0].holds(L"Die CT-API Schnittelle konnte nicht hinzugefügt werden.\n\nDie gewählte Bibliothek "
                              L"enthält die CT-API-Funktionen CT_init, CT_data und CT_close nicht."));
    EXPECT_EQ(gui->configuredReaders.size(), 2);
    EXPECT_EQ(configText(), text);
    EXPECT_EQ(cards->count("setReaderList 3"), 0);
}

// A stored entry that the start refuses whatever it holds (a relative path) hides nothing: the
// full-path entry of the same file stored after it is listed and handed to the card service.
// Adding that file again says that it is there and selects its entry (the one that can load,
// not the relative one before it); with only the relative entry left, the file is added.
TEST_F(ReaderListTest, ARefusedEntryHidesNothingAndAnAddOfAListedOneIsToldAndSelected)
{
    const std::filesystem::path library = CtApiTestLibrary::fullPath();
    const std::string relative = (library.parent_path().filename() / library.filename()).string();
    {
        PalvorinMfcGui writer;
        ObjList<HWSlotParam> readers;
        readers.addCopy(HWSlotParam(HWSlotParam::CT_API, UniString(relative), 1));
        readers.addCopy(HWSlotParam(HWSlotParam::CT_API, UniString(library.string()), 1));
        readers.addCopy(HWSlotParam(HWSlotParam::PC_SC, UniString(L""), 0));
        ASSERT_TRUE(writer.writeReaderConfig(readers));
    }
    guitest::RealFonts fonts;
    start();
    fitMainWindow(frame, *gui->getMainWindow());  // for the page's picture
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_READERS);
    gt::processEvents();
    ASSERT_EQ(gui->configuredReaders.size(), 3);
    EXPECT_EQ(gui->configuredReaders.at(1)->path.getAnsiString(), library.string());
    EXPECT_EQ(page().getTable()->getRowCount(), 3);
    ASSERT_EQ(cards->lastReaderList().size(), 3);
    EXPECT_EQ(cards->lastReaderList().at(1)->path.getAnsiString(), library.string());

    const std::string text = configText();
    page().getTable()->setSelected(2, true);
    gt::processEvents();
    answerReaderDialog(library.string(), L"1");
    gt::answerNextModal([&](HWND box) {
        Seen s;
        for (HWND child : gt::childrenOf(box, true))
            s.texts.push_back(windowText(child));
        seen.push_back(s);
        guitest::expectAllTextsFit(box);
        guitest::saveScreenshot(box, "app", "reader_already_listed");
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    click(page().getAddButton());
    expectNoOtherBox();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].holds(L"Diese Schnittstelle ist bereits eingetragen:\nCT-API\nDatei: " +
                              UniString(library.string()).wstr() +
                              L"\nPort: 1\n\nSie ist jetzt in der Liste ausgew\u00e4hlt. Um sie zu ersetzen, "
                              L"l\u00f6schen Sie sie zuerst."));
    EXPECT_EQ(page().getSelectedIndex(), 1);
    EXPECT_TRUE(page().getActiveRadio()->isChecked());
    guitest::saveScreenshot(frame.m_hWnd, "app", "reader_already_listed_selected");
    EXPECT_EQ(gui->configuredReaders.size(), 3);
    EXPECT_EQ(configText(), text);

    // With only the relative entry there, the full path is added.
    page().getTable()->setSelected(1, true);
    gt::processEvents();
    click(page().getDeleteButton());
    ASSERT_EQ(gui->configuredReaders.size(), 2);
    answerReaderDialog(library.string(), L"1");
    click(page().getAddButton());
    expectNoOtherBox();
    ASSERT_EQ(gui->configuredReaders.size(), 3);
    EXPECT_EQ(gui->configuredReaders.at(1)->path.getAnsiString(), library.string());
    EXPECT_NE(configText().find("\"CT_API\" \"" + relative + "\" 1 1\r\n\"CT_API\" \"" + library.string() +
                                "\" 1 1\r\n\"PCSC\" 1\r\n"),
              std::string::npos)
        << configText();
}

TEST_F(ReaderListTest, ScanActivatesTheFoundReadersAndKeepsPcscLast)
{
    ASSERT_TRUE(frame.open());
    app.m_pMainWnd = &frame;
    auto service = std::make_unique<SearchService>();
    SearchService* search = service.get();
    cards = search;
    gui = std::make_unique<PalvorinMfcGui>();
    gui->setCardService(std::move(service));
    gui->createWindows(&frame, UniString(L""));
    gui->createOtherPages();
    gui->writeDefaultReaderConfig();
    gui->configuredReaders.at(0)->active = false;
    ObjList<HWSlotParam> found;
    found.addCopy(HWSlotParam(HWSlotParam::PC_SC, UniString(L"Virtual Reader 00 00"), 0));
    found.addCopy(HWSlotParam(HWSlotParam::CT_API, UniString(L"/opt/ct/libctapi.so"), 2));
    search->setSearchResult(true, found);
    gt::answerNextModal([search](HWND dialog) { search->dialog = dialog; });
    click(page().getScanButton());
    EXPECT_EQ(search->titleDuringSearch, L"Kartenleser werden gesucht...");
    ASSERT_EQ(gui->configuredReaders.size(), 2);
    EXPECT_EQ(gui->configuredReaders.at(0)->kind, HWSlotParam::CT_API);
    EXPECT_TRUE(gui->configuredReaders.at(0)->active);
    EXPECT_EQ(gui->configuredReaders.at(1)->kind, HWSlotParam::PC_SC);
    EXPECT_TRUE(gui->configuredReaders.at(1)->active);
    EXPECT_EQ(page().getReaders().size(), 2);
    EXPECT_EQ(search->lastReaderList().size(), 2);
    EXPECT_NE(configText().find("\"CT_API\" \"/opt/ct/libctapi.so\" 2 1\r\n\"PCSC\" 1\r\n"), std::string::npos)
        << configText();
    EXPECT_FALSE(gui->guiOperationInProgress);
}

// Beside card work that does not end (given up on by the stop), "Scan" searches nothing and says
// that the card service is still busy; a changed list is shown and written at once, said the
// same way, and handed to the card service by the first tick that finds it free. Then a scan
// runs as ever.
TEST_F(ReaderListTest, ScanAndAListChangeBesideARunThatDoesNotEndAreToldAndTheListFollows)
{
    startWithDefault();
    const int handed = cards->count("setReaderList 1");
    ASSERT_TRUE(cardRunThatDoesNotEndBesideTheReadersPage());
    ObjList<HWSlotParam> found;
    found.addCopy(HWSlotParam(HWSlotParam::CT_API, UniString(L"/opt/ct/libctapi.so"), 2));
    cards->setSearchResult(true, found);

    answer();       // the stop's progress dialog
    answer(L"OK");  // still busy
    click(page().getScanButton());
    expectNoOtherBox();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, L"Warnung");
    EXPECT_TRUE(seen[1].holds(getDlgMsg(DLG_READERS_SEARCH_BUSY)));
    EXPECT_EQ(cards->count("searchReaders"), 0);
    EXPECT_EQ(gui->configuredReaders.size(), 1);
    EXPECT_TRUE(worker().isGivenUp());

    seen.clear();
    page().getTable()->setSelected(0, true);
    gt::processEvents();
    answer();       // the stop's progress dialog
    answer(L"OK");  // still busy: the list follows
    click(page().getInactiveRadio());
    expectNoOtherBox();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].holds(getDlgMsg(DLG_READERS_LIST_PENDING)));
    EXPECT_EQ(ReaderSelectZAN::rowTexts(*page().getReaders().at(0))[1], L"inaktiv");
    EXPECT_NE(configText().find("\"PCSC\" 0\r\n"), std::string::npos) << configText();
    EXPECT_EQ(cards->count("setReaderList 1"), handed);
    gui->onTimer();  // still busy: nothing handed over
    EXPECT_EQ(cards->count("setReaderList 1"), handed);

    // The card answers: the run ends, is taken over, and the list goes to the card service.
    release = true;
    waitForWorkerEnd();
    gui->onTimer();
    gui->onTimer();
    EXPECT_EQ(cards->count("setReaderList 1"), handed + 1);
    const ObjList<HWSlotParam> list = cards->lastReaderList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_FALSE(list.at(0)->active);
    gui->onTimer();
    EXPECT_EQ(cards->count("setReaderList 1"), handed + 1);

    seen.clear();
    answer();  // the search's progress dialog
    click(page().getScanButton());
    expectNoOtherBox();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(cards->count("searchReaders"), 1);
    EXPECT_EQ(gui->configuredReaders.size(), 2);
    EXPECT_FALSE(gui->guiOperationInProgress);
}

// "Erneut versuchen" on a reader whose driver is held, on the readers page (where no card work
// starts): beside card work that does not end, nothing is released nor called and the holder is
// told to try again later; once the service is free, the driver is released and called at once
// by a set-up of the readers on the card worker, the list handed over first; the reader's row
// says "wird versucht" while that run goes on, then "aktiv". The list is not written again.
TEST_F(ReaderListTest, TryingAHeldDriverAgainCallsItAtOnceOrSaysTheServiceIsBusy)
{
    const PrivateStateFolder state;
    const std::string library = scratch / "libctapi-fehler.so";
    startWithAHeldDriver(library);
    if (HasFatalFailure())
        return;
    const auto mode = [&] {
        const ListControlValueEntry* cell = page().getTable()->getCell(0, 1);
        return cell ? cell->text : L"<none>";
    };
    EXPECT_EQ(mode(), L"nicht geladen");

    ASSERT_TRUE(cardRunThatDoesNotEndBesideTheReadersPage());
    page().getTable()->setSelected(0, true);
    gt::processEvents();
    ASSERT_TRUE(page().getRetryButton()->isEnabled());
    const std::string config = configText();
    answer();       // the stop's progress dialog
    answer(L"OK");  // still busy: not tried
    click(page().getRetryButton());
    expectNoOtherBox();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].holds(getDlgMsg(DLG_READERS_RETRY_BUSY)));
    EXPECT_TRUE(ReaderSelectZAN::driverHeld(*gui->configuredReaders.at(0)));
    EXPECT_EQ(platform::DriverNotes::process().heldDrivers().size(), 1u);
    EXPECT_EQ(cards->count("setUpReaders"), 0);
    EXPECT_EQ(mode(), L"nicht geladen");
    EXPECT_TRUE(page().getRetryButton()->isEnabled());
    release = true;
    waitForWorkerEnd();
    gui->onTimer();

    // The service is free: called at once, on this page.
    std::atomic<bool> inSetUp{false};
    std::atomic<bool> setUpEnds{false};
    cards->onSetUpReaders = [&](ScriptedCardService&) {
        inSetUp = true;
        waitUntil(setUpEnds);
    };
    const int cardWork = cards->count("runCardWork");
    const int handed = cards->count("setReaderList 2");
    seen.clear();
    click(page().getRetryButton());
    expectNoOtherBox();
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(gt::waitFor([&] { return inSetUp.load(); }));
    const std::vector<std::string> calls = cards->recorded();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "setReaderList 2");
    EXPECT_EQ(calls.back(), "setUpReaders");
    EXPECT_EQ(cards->count("setReaderList 2"), handed + 1);
    EXPECT_TRUE(platform::DriverNotes::process().heldDrivers().empty());
    EXPECT_FALSE(page().getRetryButton()->isEnabled());
    EXPECT_EQ(mode(), L"wird versucht");
    gui->onTimer();
    gt::processEvents();
    EXPECT_EQ(mode(), L"wird versucht") << "the call still runs";
    setUpEnds = true;
    waitForWorkerEnd();
    gui->onTimer();
    EXPECT_EQ(mode(), L"aktiv");
    gui->onTimer();
    EXPECT_EQ(cards->count("setUpReaders"), 1);
    EXPECT_EQ(cards->count("runCardWork"), cardWork);
    EXPECT_EQ(gui->getSheet()->getActivePage(), PalvorinMfcGui::PAGE_READERS);
    EXPECT_EQ(configText(), config);
    EXPECT_FALSE(gui->guiOperationInProgress);
}

// Beside a card service kept busy, every road that finds it so names in its box what keeps it
// busy: a driver whose first call has not returned (another reader's set-up hangs in it), by the
// name it was called by; else the card, which did not answer. Neither way does "Erneut
// versuchen" call the held driver, "Scan" search, a changed list go to the service, a PIN go to
// the card or a diagnosis start.
TEST_F(ReaderListTest, TheBusyBoxesNameWhatKeepsTheCardServiceBusy)
{
    const PrivateStateFolder state;
    const std::string library = scratch / "libctapi-fehler.so";
    startWithAHeldDriver(library);
    if (HasFatalFailure())
        return;
    const std::string hanging = scratch / "Treiber von J\u00fcrgen/libctapi-langsam.so";
    const std::wstring busy = L"Der Kartendienst ist noch besch\u00e4ftigt, ";
    const std::wstring card = busy + L"weil die Karte nicht geantwortet hat.";
    const std::wstring driver = busy + L"weil der Treiber " + platform::utf8ToWide(hanging) +
                                L" seinen ersten Aufruf bisher nicht beantwortet hat.";
    bool listActive = true;  // each changed list changes it
    struct Road {
        const char* name;
        std::function<void()> ask;
        std::wstring byCard;    // the box where the card did not answer
        std::wstring byDriver;  // the box where `hanging` has not returned from its first call
    };
    const Road roads[] = {
        {"Erneut versuchen", [&] { click(page().getRetryButton()); },
         card + L" Der Treiber wurde nicht aufgerufen. Bitte w\u00e4hlen Sie \u201eErneut versuchen\u201c sp\u00e4ter "
                L"noch einmal.",
         driver + L" Der gew\u00e4hlte Treiber wurde nicht aufgerufen. Bitte w\u00e4hlen Sie sp\u00e4ter wieder "
                  L"\u201eErneut versuchen\u201c."},
        {"Scan", [&] { click(page().getScanButton()); },
         card + L" Bitte suchen Sie die Kartenleser sp\u00e4ter noch einmal.",
         driver + L" Bitte suchen Sie die Kartenleser sp\u00e4ter erneut."},
        {"a changed list",
         [&] {
             listActive = !listActive;
             click(listActive ? page().getActiveRadio() : page().getInactiveRadio());
         },
         card + L" Die ge\u00e4nderte Leserliste wird \u00fcbernommen, sobald er frei ist.",
         driver + L" Die ge\u00e4nderte Leserliste wird \u00fcbernommen, sobald der Kartendienst frei ist."},
        {"PIN change", [&] { gui->getChangePin().onPinAction(); }, L"Die Karte hat nicht geantwortet.",
         driver + L" Die PIN wurde nicht gesendet. Bitte versuchen Sie es sp\u00e4ter erneut."},
        {"PIN initialisation", [&] { gui->runSeperatedPinInit(CardSignerKeyInfo(), 0); },
         L"Die Karte hat nicht geantwortet.",
         driver + L" Die PIN wurde nicht gesendet. Bitte versuchen Sie es sp\u00e4ter erneut."},
        // last: the diagnosis gives the run up, as a test button beside a run that does not end
        {"diagnosis",
         [&] {
             gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
             cards->setStatus(true, 2, 100, 100, false);
             click(gui->getTestButton());
         },
         L"Die Karte hat nicht geantwortet.",
         driver + L" Die Diagnose wurde nicht gestartet. Bitte w\u00e4hlen Sie sp\u00e4ter wieder "
                  L"\u201eDiagnose starten\u201c."},
    };
    for (const bool inFirstCall : {false, true}) {
        SCOPED_TRACE(inFirstCall ? "a driver in its first call" : "a card that did not answer");
        release = false;
        cards->setStatus(false, 0, 0, 0, false);
        ASSERT_TRUE(cardRunThatDoesNotEndBesideTheReadersPage(inFirstCall ? hanging : std::string()));
        EXPECT_EQ(platform::DriverNotes::process().firstCallsRunning(),
                  inFirstCall ? std::vector<std::string>{hanging} : std::vector<std::string>{});
        page().getTable()->setSelected(0, true);
        gt::processEvents();
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            const std::wstring& text = inFirstCall ? road.byDriver : road.byCard;
            seen.clear();
            answer();       // the stop's (or the test's) progress dialog
            answer(L"OK");  // still busy
            road.ask();
            gt::processEvents();
            expectNoOtherBox();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].title, L"Warnung");
            EXPECT_TRUE(seen[1].holds(text)) << UniString(text).getAnsiString();
        }
        EXPECT_TRUE(ReaderSelectZAN::driverHeld(*gui->configuredReaders.at(0)));
        EXPECT_EQ(cards->count("setUpReaders"), 0);
        EXPECT_EQ(cards->count("searchReaders"), 0);
        EXPECT_EQ(cards->count("runCardTest"), 0);
        EXPECT_EQ(cards->count("seperatedPinInit 0"), 0);
        release = true;
        waitForWorkerEnd();
        gui->onTimer();
        EXPECT_TRUE(platform::DriverNotes::process().firstCallsRunning().empty());
    }
    EXPECT_EQ(gui->configuredReaders.at(0)->active, true);
    EXPECT_FALSE(gui->guiOperationInProgress);
}

// While a driver hangs in its first call (loaded by the program's loader, its CT_init waiting),
// the readers page shows what the run has not come to as such, never as "aktiv": the hung
// driver "wird versucht", by its name or by a link to its file, although its library is loaded;
// every other library not loaded yet in this process "noch nicht geladen" (a path of 41 links,
// links in a loop, one that would load); a library loaded before stays "aktiv", an inactive
// reader "inaktiv". Once the call has returned, no row says so any more. In German the library
// is loaded by the hung call itself, in English (a later start) it was loaded before (pictures
// in both languages).
TEST_F(ReaderListTest, ReadersTheRunHasNotReachedAreNotShownAsActive)
{
    const PrivateStateFolder state;
    const ScratchDir control;  // the hung driver's control folder: its wait, the log
    const EnvOverride controlled("PALVORIN_CTAPI_CONTROL", control.path());
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), scratch / "libctapi.so");
    makeLinkChain(scratch.path(), 41, numberedLink("kette-", ".so"), "libctapi.so");
    makeLinkChain(scratch.path(), 2, numberedLink("kreis-", ".so"), "kreis-0.so");
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), scratch / "libctapi-danach.so");
    const std::string hanging = scratch / "Treiber von J\u00fcrgen/libctapi-langsam.so";
    std::filesystem::create_directory(scratch / "Treiber von J\u00fcrgen");
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), hanging);
    std::filesystem::create_symlink(hanging, scratch / "verweis-langsam.so");
    const std::string loaded = scratch / "libctapi.so";
    const struct {
        std::string path;
        bool active;
        std::wstring german;
        std::wstring english;
    } rows[] = {
        {hanging, true, L"wird versucht", L"being tried"},
        {scratch / "verweis-langsam.so", true, L"wird versucht", L"being tried"},
        {scratch / "kette-0.so", true, L"noch nicht geladen", L"not loaded yet"},
        {scratch / "kreis-0.so", true, L"noch nicht geladen", L"not loaded yet"},
        {scratch / "libctapi-danach.so", true, L"noch nicht geladen", L"not loaded yet"},
        {loaded, true, L"aktiv", L"active"},
        {scratch / "libctapi-aus.so", false, L"inaktiv", L"inactive"},
    };
    const auto mode = [&](int row) {
        const ListControlValueEntry* cell = page().getTable()->getCell(row, 1);
        return cell ? cell->text : L"<none>";
    };
    for (const bool inEnglish : {false, true}) {
        SCOPED_TRACE(inEnglish ? "English" : "German");
        std::optional<guitest::EnglishCatalog> english;
        if (inEnglish)
            english.emplace();
        platform::forgetRefusalsForTests();
        platform::DriverNotes::startAgainForTests();  // a start: no first call returned yet
        ASSERT_EQ(HwSlotCTApi::testLibrary(loaded), HwSlotCTApi::LibraryTest::usable);
        release = false;
        guitest::RealFonts fonts;
        std::filesystem::remove_all(scratch / "data");  // no column widths kept from the German page
        startWithDefault();
        fitMainWindow(frame, *gui->getMainWindow());  // for the page's picture
        for (const auto& row : rows) {
            HWSlotParam reader(HWSlotParam::CT_API, UniString(row.path.c_str()), 1);
            reader.active = row.active;
            gui->configuredReaders.addCopy(reader);
        }
        gui->applyReaderList();
        waitForWorkerEnd();
        ASSERT_TRUE(cardRunHungInCtInit(hanging, control.path())) << readText(control / "log");
        ASSERT_TRUE(platform::isLibraryLoaded(hanging));
        gui->onTimer();
        gt::processEvents();
        EXPECT_EQ(mode(0), inEnglish ? L"active" : L"aktiv");  // PC/SC: no library
        for (std::size_t i = 0; i < std::size(rows); ++i)
            EXPECT_EQ(mode(static_cast<int>(i) + 1), inEnglish ? rows[i].english : rows[i].german) << rows[i].path;
        guitest::saveScreenshot(frame.m_hWnd, "app", std::string("readers_first_call_running") + (inEnglish ? "_en" : ""));

        std::filesystem::remove(control / "slow");
        release = true;
        waitForWorkerEnd();
        gui->onTimer();
        gt::processEvents();
        for (std::size_t i = 0; i < std::size(rows); ++i)
            EXPECT_EQ(mode(static_cast<int>(i) + 1),
                      rows[i].active ? (inEnglish ? L"active" : L"aktiv") : (inEnglish ? L"inactive" : L"inaktiv"))
                << rows[i].path;
        app.m_pMainWnd = nullptr;
        frame.DestroyWindow();
        gui.reset();
    }
    platform::forgetRefusalsForTests();
}

// The renewal (only reachable with the renewal switch): action 5 under its title changes no
// page, and the renewal's PIN request names the PIN.
TEST_F(WorkerTest, RenewalRunsUnderItsTitleAndAsksForThePinByName)
{
    start();
    gui->defaultNeeded = 0;
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_PIN);
    answer();
    gui->startCertUpdate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, L"Zertifikatsaktualisierung");
    EXPECT_EQ(gui->getSheet()->getActivePage(), PalvorinMfcGui::PAGE_PIN);
    EXPECT_FALSE(gui->guiOperationInProgress);

    SecretUniString pin;
    answer(L"Abbrechen");
    EXPECT_FALSE(gui->askPin(UniString(L"Signatur-PIN"), pin, 6, 8));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, L"Zertifikatsaktualisierung");
    EXPECT_TRUE(seen[1].holds(L"Bitte geben Sie für die Zertifikatsaktualisierung die 'Signatur-PIN' ein."));
}

// The pictures of the abort question, a PIN result box and the renewal's PIN request, in
// German and once with the English catalog.
TEST_F(WorkerTest, PicturesOfTheQuestionsAndBoxes)
{
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english);
        std::unique_ptr<guitest::EnglishCatalog> catalog;
        if (english)
            catalog = std::make_unique<guitest::EnglishCatalog>();
        guitest::RealFonts fonts;
        const std::string suffix = english ? "_en" : "";
        ASSERT_TRUE(frame.GetSafeHwnd() || frame.open());
        app.m_pMainWnd = &frame;
        gui = std::make_unique<PalvorinMfcGui>();
        auto service = std::make_unique<ScriptedCardService>();
        cards = service.get();
        gui->setCardService(std::move(service));
        gui->createWindows(&frame, UniString(L""));
        gui->defaultNeeded = 0;
        std::vector<std::wstring> shownTexts;
        auto shoot = [&](const std::string& name, const std::wstring& press) {
            gt::answerNextModal([&, name, press](HWND dialog) {
                gt::processEvents();
                guitest::expectAllTextsFit(dialog);
                guitest::saveScreenshot(dialog, "app", name + suffix);
                for (HWND child : gt::childrenOf(dialog, true)) {
                    shownTexts.push_back(windowText(child));
                    if (plain(windowText(child)) == press) {
                        gt::clickButton(child);
                        return;
                    }
                }
                ::EndDialog(dialog, IDCANCEL);
            });
        };
        // the abort question, from a tick during a card access without progress
        std::atomic<bool> entered{false};
        cards->onRunCardWork = [&](ScriptedCardService&) {
            entered = true;
            waitUntil(release);
        };
        gui->onTimer();
        ASSERT_TRUE(gt::waitFor([&] { return entered.load(); }));
        cards->setStatus(true, 2, 20000, 10100, false);
        platform::Ticks::advanceForTests(5100);
        shoot("main_abort_question", english ? L"No" : L"Nein");
        gui->onTimer();
        shoot("main_pin_result", L"OK");
        shoot("main_pin_tries", L"OK");
        gui->reportPinResult(7, 2);
        shoot("main_pin_answer_lost", L"OK");
        gui->reportPinResult(CARDIFC_PIN_ANSWER_LOST, -1);
        SecretUniString pin;
        shoot("main_renewal_pin_request", english ? L"Cancel" : L"Abbrechen");
        gui->askPin(UniString(L"Signatur-PIN"), pin, 6, 8);
        // the PIN operation and the readers page beside a card service that is busy or was
        // read anew
        {
            CTX_SCOPE("PicturesOfTheQuestionsAndBoxes");
            shoot("main_card_read_anew", L"OK");
            gui->tellCardReadAnew(ctx);
        }
        using Road = PalvorinMfcGui::BusyRoad;
        shoot("main_readers_search_busy", L"OK");
        gui->tellCardServiceBusy(Road::readerSearch);
        shoot("main_readers_list_pending", L"OK");
        gui->tellCardServiceBusy(Road::readerList);
        shoot("main_readers_retry_busy", L"OK");
        gui->tellCardServiceBusy(Road::readerRetry);
        for (const int text :
             {DLG_CARD_READ_ANEW, DLG_READERS_SEARCH_BUSY, DLG_READERS_LIST_PENDING, DLG_READERS_RETRY_BUSY}) {
            const std::wstring wanted = getDlgMsg(text);
            EXPECT_NE(std::find_if(shownTexts.begin(), shownTexts.end(),
                                   [&](const std::wstring& t) { return flat(t) == flat(wanted); }),
                      shownTexts.end())
                << UniString(wanted).getAnsiString();
        }
        // the same three, the PIN operation and the diagnosis beside a driver that has not
        // returned from its first call
        {
            const PrivateStateFolder state;
            const std::string driver = "/opt/Kartenleser/libctapi-langsam.so";
            const platform::DriverCall call =
                platform::DriverNotes::process().firstCall(driver, driver, platform::DriverUse::reader);
            shoot("main_readers_search_busy_driver", L"OK");
            gui->tellCardServiceBusy(Road::readerSearch);
            shoot("main_readers_list_pending_driver", L"OK");
            gui->tellCardServiceBusy(Road::readerList);
            shoot("main_readers_retry_busy_driver", L"OK");
            gui->tellCardServiceBusy(Road::readerRetry);
            shoot("main_pin_busy_driver", L"OK");
            gui->tellCardServiceBusy(Road::pinOperation);
            shoot("main_card_test_busy_driver", L"OK");
            gui->tellCardServiceBusy(Road::cardTest);
            const std::wstring because = english
                                             ? L"The card service is still busy because the driver "
                                               L"/opt/Kartenleser/libctapi-langsam.so has not yet answered its first call. "
                                             : L"Der Kartendienst ist noch besch\u00e4ftigt, weil der Treiber "
                                               L"/opt/Kartenleser/libctapi-langsam.so seinen ersten Aufruf bisher nicht "
                                               L"beantwortet hat. ";
            const std::wstring rest[] = {
                english ? L"Please search for the card readers again later."
                        : L"Bitte suchen Sie die Kartenleser sp\u00e4ter erneut.",
                english ? L"The changed reader list will be used as soon as the card service is free."
                        : L"Die ge\u00e4nderte Leserliste wird \u00fcbernommen, sobald der Kartendienst frei ist.",
                english ? L"The driver you chose was not called. Please choose \"Try again\" later."
                        : L"Der gew\u00e4hlte Treiber wurde nicht aufgerufen. Bitte w\u00e4hlen Sie sp\u00e4ter "
                          L"wieder \u201eErneut versuchen\u201c.",
                english ? L"The PIN was not sent. Please try again later."
                        : L"Die PIN wurde nicht gesendet. Bitte versuchen Sie es sp\u00e4ter erneut.",
                english ? L"The diagnosis was not started. Please choose \"Start diagnosis\" later."
                        : L"Die Diagnose wurde nicht gestartet. Bitte w\u00e4hlen Sie sp\u00e4ter wieder "
                          L"\u201eDiagnose starten\u201c.",
            };
            for (const std::wstring& end : rest) {
                const std::wstring wanted = because + end;
                EXPECT_NE(std::find_if(shownTexts.begin(), shownTexts.end(),
                                       [&](const std::wstring& t) { return flat(t) == flat(wanted); }),
                          shownTexts.end())
                    << UniString(wanted).getAnsiString();
            }
        }
        const std::wstring question = english ? getMsgText(CTT_DLGWARN_ABORT_ACCESS_MSG) : L"Die Kartenansprache reagiert nicht. Soll sie beendet werden?";
        bool found = false;
        for (const std::wstring& t : shownTexts)
            found = found || t == question;
        EXPECT_TRUE(found);
        if (english) {
            EXPECT_EQ(question, L"The card access does not respond. Do you want to end it?");
        }
        release = true;
        waitForWorkerEnd();
        release = false;
        app.m_pMainWnd = nullptr;
        frame.DestroyWindow();
        gui.reset();
    }
}

// The keypad change on a CT-API reader through the real card service and the CT-API test
// library: the simulated T-KARVO 2.0 card in the terminal of port 1, whose key pad times out
// or is aborted, and whose card carries out the change keyed on the pad and is taken out
// before it answers. Real ticks: the card service's own waits run in real time.
class CtApiKeypadTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        platform::Ticks::setNowForTests(std::nullopt);
    }
};

TEST_F(CtApiKeypadTest, TimeoutAbortAndALostAnswerOnTheKeypadGiveOneBoxEach)
{
    CtApiTestLibrary ctapi;
    ASSERT_TRUE(ctapi.isOpen()) << ctapi.error();
    constexpr int port = 1;
    constexpr int simSlot = 0;
    std::string why;
    sim::Card* simCard = sim::processCard(simSlot);
    ASSERT_TRUE(simCard->load(cardosTestImage(CardosProfile::tkarvo20), why)) << why;
    simCard->insert();
    ctapi.set_card_slot(port, simSlot);
    ctapi.set_units(port, 1, 1);
    {
        PalvorinMfcGui writer;
        ObjList<HWSlotParam> readers;
        readers.addCopy(HWSlotParam(HWSlotParam::CT_API, UniString(CtApiTestLibrary::fullPath().c_str()), port));
        ASSERT_TRUE(writer.writeReaderConfig(readers));
    }
    ASSERT_TRUE(frame.open());
    app.m_pMainWnd = &frame;
    gui = std::make_unique<PalvorinMfcGui>();
    gui->createWindows(&frame, UniString(L""));  // the real card service
    ASSERT_EQ(gui->defaultNeeded, 0);

    int signer = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (signer < 0 && std::chrono::steady_clock::now() < end) {
        gui->onTimer();
        gt::processEvents();
        const CTWReaderCardList& list = gui->getReaderCards();
        if (list.activeReader >= 0 && list.activeReader < list.cards.size()) {
            const CTWReaderCard* card = list.cards.at(list.activeReader);
            for (int i = 0; i < card->signers.size(); ++i)
                if (card->signers.at(i)->keyInfo.cardId == 0x07000043)
                    signer = i;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(75));
    }
    ASSERT_GE(signer, 0);
    // The diagnosis page's ticks stop the background work.
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    ASSERT_TRUE(gt::waitFor(
        [&] {
            gui->onTimer();
            return !gui->getCardWorker().isRunning();
        },
        20000));
    gui->onTimer();
    const CTWReaderCard* card = gui->getReaderCards().cards.at(gui->getReaderCards().activeReader);
    ASSERT_EQ(card->kind, HWSlotParam::CT_API);
    ASSERT_TRUE(card->signers.at(signer)->keyInfo.changeOnPinPad);
    gui->getPinSelection().getCertList().selectRow(signer, false);
    gui->getPinSelection().showCurrentCertStatus();
    gui->getChangePin().setSecurePinPad(true);
    ASSERT_TRUE(gui->getChangePin().useSecurePinPad());

    // A change on the pad whose result is one warning box.
    const auto changeGivesOneWarning = [&] {
        seen.clear();
        answer(L"OK");
        gui->getChangePin().onPinAction();
        expectNoOtherBox();
        ASSERT_EQ(seen.size(), 1u) << ctapi.logText();
        EXPECT_EQ(seen[0].title, L"Warnung");
    };
    const struct {
        BYTE sw2;
        std::wstring text;
    } cases[] = {{0x00, L"Der Vorgang wurde wegen Zeitüberschreitung abgebrochen."}, {0x01, L"Abbruch durch Benutzer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sw2);
        ctapi.set_pin_entry(port, 0x64, c.sw2, 1);
        ASSERT_NO_FATAL_FAILURE(changeGivesOneWarning());
        EXPECT_TRUE(seen[0].holds(c.text));
        EXPECT_TRUE(frame.IsWindowEnabled());
    }
    const std::vector<std::string> keypad = ctapi.commands(port, 1);
    ASSERT_FALSE(keypad.empty()) << ctapi.logText();
    EXPECT_EQ(keypad.back().rfind("20 19", 0), 0u) << keypad.back();

    // The pad completes the change, the card carries it out and is taken out before it
    // answers (the terminal: no card): the box says the card may hold the new PIN, as the
    // typed change's does, and the card does hold it.
    ASSERT_EQ(ctapi.key_in(port, (std::string(cardosSignaturePin6) + "\n654321").c_str()), 0);
    std::string error;
    ASSERT_TRUE(simCard->addFault("header=0024 remove-after", error)) << error;
    simCard->clearLog();
    ASSERT_NO_FATAL_FAILURE(changeGivesOneWarning());
    EXPECT_TRUE(seen[0].holdsEnding(getCardIfcMsg(CARDIFC_PIN_ANSWER_LOST)));
    EXPECT_EQ(sim::commandTexts(simCard->log()).back().rfind("00 24 00 81 0C", 0), 0u)
        << ::testing::PrintToString(sim::commandTexts(simCard->log()));
    for (const auto& p : simCard->image().pins)
        if (p.reference == 0x81) {
            EXPECT_EQ(std::string(p.value.get().begin(), p.value.get().end()), "654321");
        }
    EXPECT_FALSE(simCard->present());
    app.m_pMainWnd = nullptr;
    frame.DestroyWindow();
    gui.reset();
    simCard->unload();
}

// The CardOS T-KARVO card, whose family reads no retry counter, through the real card service
// and the CT-API test library: the boxes of a wrong PIN tell the tries left from the card's
// answer (63 C2: 2, 63 C1: 1), the try that uses up the counter (63 C0) shows the blocking box,
// no try sends a command of its own for it, and the PIN page then offers only the unblocking,
// without the card being read anew. Wrong PUKs then are told as the PUK's, with the PUK's
// tries, to the one that uses it up; the page then offers nothing for the PIN and says why.
TEST_F(CtApiKeypadTest, WrongPinsThenWrongPuksOfACardWithoutCounterTellWhoseTriesAreLeft)
{
    CtApiTestLibrary ctapi;
    ASSERT_TRUE(ctapi.isOpen()) << ctapi.error();
    constexpr int port = 1;
    constexpr int simSlot = 0;
    std::string why;
    sim::Card* simCard = sim::processCard(simSlot);
    ASSERT_TRUE(simCard->load(cardosTestImage(CardosProfile::tkarvo20), why)) << why;
    simCard->insert();
    ctapi.set_card_slot(port, simSlot);
    {
        PalvorinMfcGui writer;
        ObjList<HWSlotParam> readers;
        readers.addCopy(HWSlotParam(HWSlotParam::CT_API, UniString(CtApiTestLibrary::fullPath().c_str()), port));
        ASSERT_TRUE(writer.writeReaderConfig(readers));
    }
    ASSERT_TRUE(frame.open());
    app.m_pMainWnd = &frame;
    gui = std::make_unique<PalvorinMfcGui>();
    gui->createWindows(&frame, UniString(L""));  // the real card service
    ASSERT_EQ(gui->defaultNeeded, 0);
    {
        // The window as large as its content asks, for the page's picture.
        MfcGuiWindow* window = gui->getMainWindow();
        ASSERT_NE(window, nullptr);
        fitMainWindow(frame, *window);
    }
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_PIN);

    // Ticks until the card's signature PIN is listed with `ready` true of its key.
    const auto waitForSigner = [&](const std::function<bool(const CardSignerKeyInfo&)>& ready) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            gui->onTimer();
            gt::processEvents();
            const CTWReaderCardList& list = gui->getReaderCards();
            if (list.activeReader >= 0 && list.activeReader < list.cards.size()) {
                const CTWReaderCard* card = list.cards.at(list.activeReader);
                for (int i = 0; i < card->signers.size(); ++i)
                    if (card->signers.at(i)->keyInfo.cardId == 0x07000043 && ready(card->signers.at(i)->keyInfo))
                        return i;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(75));
        }
        return -1;
    };
    // The diagnosis page's ticks stop the background work, so that no stop runs before a try.
    const auto stopWork = [&] {
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
        EXPECT_TRUE(gt::waitFor(
            [&] {
                gui->onTimer();
                return !gui->getCardWorker().isRunning();
            },
            20000));
        gui->onTimer();
        gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_PIN);
    };
    const int signer = waitForSigner([](const CardSignerKeyInfo& key) { return key.retryCounter == -1; });
    ASSERT_GE(signer, 0);
    stopWork();
    const auto selectSigner = [&] {
        gui->getPinSelection().getCertList().selectRow(signer, false);
        gui->getPinSelection().showCurrentCertStatus();
        gt::processEvents();
    };
    selectSigner();
    CertSelectChangePinZAN& page = gui->getChangePin();
    ASSERT_FALSE(page.isResetMode());

    // Each box of a try: its texts recorded, its picture taken, OK pressed.
    const auto shootAndConfirm = [&](const std::string& name) {
        gt::answerNextModal([&, name](HWND dialog) {
            gt::processEvents();
            Seen box;
            box.title = windowText(dialog);
            for (HWND child : gt::childrenOf(dialog, true))
                box.texts.push_back(windowText(child));
            seen.push_back(box);
            guitest::saveScreenshot(dialog, "app", name);
            for (HWND child : gt::childrenOf(dialog, true))
                if (plain(windowText(child)) == L"OK") {
                    gt::clickButton(child);
                    return;
                }
            ::EndDialog(dialog, IDCANCEL);
        });
    };
    // The PIN directory, VERIFY of the old PIN, then every record of the PIN-initialisation file.
    const std::vector<std::string> wrongChange{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 20 00 81 06 39 39 39 39 39 39",
                                              "00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 FE 15",
                                              "00 B2 01 04 00", "00 B2 02 04 00"};
    const struct {
        const char* name;
        std::wstring second;  // the text the second box ends with
    } tries[] = {{"tries_2", L"Sie haben noch 2 Versuch(e)."},
                 {"tries_1", L"Sie haben noch 1 Versuch(e)."},
                 {"blocked", getCardIfcMsg(CARDIFC_PIN_BLOCKED)}};
    const auto type = [&](int field, const std::wstring& text) {
        Edit* edit = page.getPinEdit(field);
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    };
    // A wrong first value (PIN or PUK) and the new PIN twice typed, ready to run.
    const auto typeWrongFirstValue = [&] {
        page.setSecurePinPad(false);  // typed PINs: the terminal offers its keypad
        type(0, L"999999");
        type(1, L"333333");
        type(2, L"333333");
        ASSERT_TRUE(page.isActionReady());
        seen.clear();
        simCard->clearLog();
    };
    for (const auto& t : tries) {
        SCOPED_TRACE(t.name);
        ASSERT_NO_FATAL_FAILURE(typeWrongFirstValue());
        shootAndConfirm(std::string("main_pin_wrong_") + t.name);
        shootAndConfirm(std::string("main_pin_") + t.name);
        page.onPinAction();
        std::string shown;
        for (const Seen& box : seen)
            for (const std::wstring& text : box.texts)
                shown += "[" + UniString(text).getAnsiString() + "]";
        ASSERT_EQ(seen.size(), 2u) << shown << "\n" << ::testing::PrintToString(sim::commandTexts(simCard->log()));
        EXPECT_TRUE(seen[0].holds(L"Falscher PIN!"));
        EXPECT_TRUE(seen[1].holdsEnding(t.second)) << UniString(seen[1].texts.empty() ? L"" : seen[1].texts.back()).getAnsiString();
        EXPECT_EQ(sim::commandTexts(simCard->log()), wrongChange);
        selectSigner();
    }

    // The card work publishes the blocked PIN: the page offers only the unblocking and says why.
    ASSERT_EQ(waitForSigner([](const CardSignerKeyInfo& key) { return key.retryCounter == 0; }), signer);
    stopWork();
    selectSigner();
    EXPECT_TRUE(page.isResetMode());
    EXPECT_NE(page.getInfoLabel()->getText().find(L"(ist gesperrt)"), std::wstring::npos);
    gt::processEvents();
    guitest::saveScreenshot(frame.m_hWnd, "app", "main_pin_page_blocked");

    // Wrong PUKs to the last, the card's counters beside each try: the PIN stays at 0, the
    // PUK's counter goes down as the boxes say.
    const auto cardTries = [&](int reference) {
        for (const auto& p : simCard->image().pins)
            if (p.reference == reference)
                return p.tries;
        return -99;
    };
    ASSERT_EQ(cardTries(0xF2), 3);
    const std::wstring pukFailed = getCardIfcMsg(CARDIFC_PUK_FBZ1);
    const struct {
        const char* name;
        std::vector<std::wstring> boxes;  // the text each box ends with
        const char* answer;               // the card's answer to RESET RETRY COUNTER
        int pukTries;
    } pukTries[] = {
        {"puk_tries_2", {L"Falsche PUK!", pukFailed + L"2 Versuch(e)."}, "63c2", 2},
        {"puk_tries_1", {L"Falsche PUK!", pukFailed + L"1 Versuch(e)."}, "63c1", 1},
        {"puk_used_up", {getCardIfcMsg(CARDIFC_PUK_BLOCKED)}, "63c0", 0},
    };
    for (const auto& t : pukTries) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(page.isResetMode());
        ASSERT_NO_FATAL_FAILURE(typeWrongFirstValue());
        for (std::size_t i = 0; i < t.boxes.size(); ++i)
            shootAndConfirm(std::string("main_") + t.name + "_" + std::to_string(i + 1));
        page.onPinAction();
        expectNoOtherBox();
        ASSERT_EQ(seen.size(), t.boxes.size());
        for (std::size_t i = 0; i < t.boxes.size(); ++i) {
            EXPECT_EQ(seen[i].title, L"Warnung");
            EXPECT_TRUE(seen[i].holdsEnding(t.boxes[i]))
                << UniString(seen[i].texts.empty() ? L"" : seen[i].texts.back()).getAnsiString();
        }
        std::vector<std::string> unblocks;
        for (const auto& e : simCard->log())
            if (e.command.size() > 1 && e.command[1] == 0x2C)
                unblocks.push_back(toHex(ByteBuffer(e.answer.data(), e.answer.size())));
        EXPECT_EQ(unblocks, (std::vector<std::string>{t.answer}));
        EXPECT_EQ(cardTries(0xF2), t.pukTries);
        EXPECT_EQ(cardTries(0x81), 0);
        selectSigner();
    }

    // The card work publishes the used-up PUK: the page offers no unblocking any more, and
    // nothing else for the blocked PIN, and says why.
    ASSERT_EQ(waitForSigner([](const CardSignerKeyInfo& key) { return key.pukUsedUp; }), signer);
    stopWork();
    selectSigner();
    EXPECT_FALSE(page.isResetMode());
    EXPECT_NE(page.getInfoLabel()->getText().find(L"(ist gesperrt) (kann nicht mehr entsperrt werden)"),
              std::wstring::npos)
        << UniString(page.getInfoLabel()->getText()).getAnsiString();
    gt::processEvents();
    guitest::saveScreenshot(frame.m_hWnd, "app", "main_pin_page_puk_used_up");
    for (int field = 0; field < 3; ++field)
        EXPECT_FALSE(page.getPinEdit(field)->isEnabled()) << field;  // read-only
    type(0, L"111111");
    type(1, L"333333");
    type(2, L"333333");
    EXPECT_FALSE(page.isActionReady());
    EXPECT_FALSE(page.getExecuteButton()->isEnabled());
    app.m_pMainWnd = nullptr;
    frame.DestroyWindow();
    gui.reset();
    simCard->unload();
}

} // namespace
