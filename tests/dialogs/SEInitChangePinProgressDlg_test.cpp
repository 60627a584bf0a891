// The PIN-initialisation progress dialog, offscreen: its rows, the hand-shake between the worker
// and the GUI's marker, the boxes of the results the user answers, the end of a run, the
// position on a CT-API reader and a worker left running; then the separated initialisation's
// real dialogs wired together over simulated CardOS cards (entry dialog and box behind the fake
// PC/SC library, the keypad run through the CT-API test library), their pictures, and the
// trace they leave.
#include "dialogs/SEInitChangePinProgressDlg.h"

#include "cardservice/CardTestLogic.h"
#include "cardservice/SignEnvironment.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "dialogs/SEInitChangePinProgress.h"
#include "dialogs/SeparatedPinInitUi.h"
#include "gui/DlgFont.h"
#include "gui/OVLabel.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/GuiThreadCall.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/CardServiceBench.h"
#include "support/CardTestLogicBench.h"
#include "support/CardTraceRecorder.h"
#include "support/TraceCapture.h"
#include "support/WindowChecks.h"
#include "support/cards/families/cardos/CardosTestCard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gt = platform::gui::test;

namespace {

HWND windowOf(DlgItem* item)
{
    return item && item->getCWnd() ? item->getCWnd()->m_hWnd : nullptr;
}

RECT rectOf(DlgItem* item)
{
    RECT rect{};
    GetWindowRect(windowOf(item), &rect);
    return rect;
}

// Shown steps of a card profile with scripted results. The step advances on result 0; after the
// last shown step a 0 becomes 7. Each call records its thread and whether the GUI showed its row
// as current when the card work would have begun.
class ScriptedSteps : public SEInitProgressSteps {
public:
    std::vector<int> kinds{SEProgressStep::VerifyTransportPin, SEProgressStep::SetPin};
    std::wstring transportPin;
    bool ctApi = false;
    bool abortAllowed = true;
    std::deque<int> results;
    UniString lostNames;  // after a lost answer
    SEInitChangePinProgressItem* item = nullptr;

    std::atomic<bool> block{false};
    std::atomic<bool> inStep{false};
    std::atomic<int> calls{0};
    std::mutex lock;
    std::vector<int> rowsAtStep;        // the row the worker stood at
    std::vector<bool> markedAtStep;     // that row carried the marker and the emphasis
    std::vector<bool> guiThreadAtStep;  // stepWork ran on the GUI thread (never expected)
    DWORD guiThread = GetCurrentThreadId();

    int getVisibleStepCount() override { return static_cast<int>(kinds.size()); }
    int getCurrentVisibleIndex() override
    {
        std::lock_guard<std::mutex> guard(lock);
        return current;
    }
    bool getVisibleStepKind(int n, int& kind) override
    {
        if (n < 0 || n >= static_cast<int>(kinds.size()))
            return false;
        kind = kinds[static_cast<size_t>(n)];
        return true;
    }
    void getPinName(int n, UniString& name) override
    {
        name = UniString(kinds[static_cast<size_t>(n)] == SEProgressStep::VerifyTransportPin ? L"Transport PIN"
                                                                                              : L"Signature PIN");
    }
    void getPinLengthText(int, UniString& text) override { text = UniString(L"8 "); }
    bool getTransportPin(SecretUniString& pin) override
    {
        pin = transportPin;
        return true;
    }
    bool isCtApiReader() override { return ctApi; }
    bool isAbortAllowed() override { return abortAllowed; }
    UniString answerLostNames() override { return lostNames; }
    void stepWork(int& result) override
    {
        ++calls;
        int row = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            row = current + 1;
        }
        const bool marked = item != nullptr && platform::gui::callOnGuiThread([&] {
            return item->markerColumn.label(row)->getText() == L"->" && item->stepColumn.isEmphasised(row) ? 1 : 0;
        }) != 0;
        inStep = true;
        while (block)
            Sleep(1);
        inStep = false;
        std::lock_guard<std::mutex> guard(lock);
        rowsAtStep.push_back(row);
        markedAtStep.push_back(marked);
        guiThreadAtStep.push_back(GetCurrentThreadId() == guiThread);
        result = results.empty() ? 0 : results.front();
        if (!results.empty())
            results.pop_front();
        if (result == 0 && ++current >= static_cast<int>(kinds.size()))
            result = 7;
    }

private:
    int current = 0;
};

// The texts of a box: its controls' window texts and the mark-up of its drawn texts.
std::wstring boxText(HWND box)
{
    std::wstring all;
    if (auto* dialog = dynamic_cast<Dialog*>(CWnd::FromHandlePermanent(box)); dialog && dialog->getRoot()) {
        std::vector<RP<DlgItem>> items;
        dialog->getRoot()->collectItems(items, 1);
        for (const RP<DlgItem>& item : items)
            if (auto* label = dynamic_cast<OVLabel*>(item.get()))
                all += label->getMarkup() + L"|";
    }
    for (HWND child : gt::childrenOf(box, true)) {
        wchar_t text[1024] = {0};
        GetWindowTextW(child, text, 1023);
        all += text;
        all += L"|";
    }
    return all;
}

bool contains(const std::wstring& haystack, const std::wstring& needle)
{
    auto strip = [](std::wstring text) {
        text.erase(std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c == L' ' || c == L'\r' || c == L'\n'; }),
                   text.end());
        return text;
    };
    return strip(haystack).find(strip(needle)) != std::wstring::npos;
}

// The box's first (Ja / OK) or second (Nein) button.
void pressBoxButton(HWND box, const std::wstring& label)
{
    HWND button = gt::findChild(box, L"Button", label, false);
    ASSERT_NE(button, nullptr) << UniString(label).getAnsiString();
    gt::clickButton(button);
}

class ProgressDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override
    {
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        EXPECT_EQ(gt::unansweredModals(), 0);
        gt::clearModalAnswers();
        gt::processEvents();
    }
    std::shared_ptr<ScriptedSteps> steps = std::make_shared<ScriptedSteps>();
    DWORD guiThread = GetCurrentThreadId();
    std::vector<std::wstring> boxes;
    std::vector<bool> boxOnGuiThread;

    // The next box: its text recorded (its picture taken when named), then the button pressed.
    void answerBox(const std::wstring& button, const std::string& shot = "")
    {
        gt::answerNextModal([this, button, shot](HWND box) {
            boxes.push_back(boxText(box));
            boxOnGuiThread.push_back(GetCurrentThreadId() == guiThread);
            if (!shot.empty())
                guitest::saveScreenshot(box, "dialogs", shot);
            pressBoxButton(box, button);
        });
    }
};

TEST_F(ProgressDlgTest, CancelBeforeTheStartRunsNoStep)
{
    SEInitChangePinProgressDlg dialog;
    steps->item = &dialog;
    gt::answerNextModal([&](HWND) {
        EXPECT_TRUE(dialog.startButton->isEnabled());
        gt::clickButton(windowOf(dialog.cancelButton.get()));
    });
    EXPECT_FALSE(dialog.show(38.0, steps));
    EXPECT_EQ(steps->calls, 0);
    EXPECT_EQ(dialog.getFinalResult(), 0);
    EXPECT_TRUE(boxes.empty());
}

// A run of three shown steps where the transport PIN's entry is first broken off ("Nein": the
// step again), then refused as wrong (a warning, the step again), a later entry broken off with
// aborting not allowed (told to repeat it), then done with the final message.
TEST_F(ProgressDlgTest, AnsweredProblemsRepeatTheStepUntilTheRunEnds)
{
    steps->kinds = {SEProgressStep::VerifyTransportPin, SEProgressStep::SetPin, SEProgressStep::SetPin};
    steps->abortAllowed = false;
    steps->results = {1, 3, 0, 2, 0, 0};
    SEInitChangePinProgressDlg dialog;
    steps->item = &dialog;
    gt::answerNextModal([&](HWND) { gt::clickButton(windowOf(dialog.startButton.get())); });
    answerBox(getDlgMsg(DLG_BUTTON_NO));
    answerBox(getDlgMsg(DLG_BUTTON_OK));
    answerBox(getDlgMsg(DLG_BUTTON_OK));
    answerBox(getDlgMsg(DLG_BUTTON_OK));
    EXPECT_TRUE(dialog.show(38.0, steps));
    EXPECT_EQ(dialog.getFinalResult(), 7);
    EXPECT_EQ(steps->rowsAtStep, (std::vector<int>{1, 1, 1, 2, 2, 3}));
    EXPECT_EQ(steps->markedAtStep, std::vector<bool>(6, true));
    EXPECT_EQ(steps->guiThreadAtStep, std::vector<bool>(6, false));
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_TRUE(contains(boxes[0], L"Wollen Sie den Initialisierungsvorgang wirklich abbrechen?")) << UniString(boxes[0]);
    EXPECT_TRUE(contains(boxes[1], L"Die Transport PIN wurde falsch eingegeben.")) << UniString(boxes[1]);
    EXPECT_TRUE(contains(boxes[2], L"Die PIN-Eingabe darf nicht abgebrochen werden.")) << UniString(boxes[2]);
    EXPECT_TRUE(contains(boxes[3], L"Die PINs Ihrer Signaturkarte wurden erfolgreich initialisiert.")) << UniString(boxes[3]);
    EXPECT_EQ(boxOnGuiThread, std::vector<bool>(4, true));
}

TEST_F(ProgressDlgTest, YesToTheAbortQuestionEndsWithoutAFinalMessage)
{
    steps->results = {1};
    SEInitChangePinProgressDlg dialog;
    steps->item = &dialog;
    gt::answerNextModal([&](HWND) { gt::clickButton(windowOf(dialog.startButton.get())); });
    answerBox(getDlgMsg(DLG_BUTTON_YES));
    EXPECT_TRUE(dialog.show(38.0, steps));
    EXPECT_EQ(dialog.getFinalResult(), 0);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(steps->calls, 1);
}

TEST_F(ProgressDlgTest, EndingResultsShowTheirMessageOnce)
{
    struct Case {
        int result;
        const wchar_t* text;
        const wchar_t* lostNames = L"";
    };
    const Case cases[] = {
        {4, L"Die Signaturkarte ist zerstört!"},
        {5, L"Der Initialisierungsvorgangs konnte nicht erfolgreich beendet werden."},
        {6, L"Die Signaturkarte ist zerstört!"},
        // A lost answer names the PINs the card may have taken, or says it of the new PIN.
        {8, L"Sie hat möglicherweise den neuen Wert übernommen für: Signature PIN, Card PIN", L"Signature PIN, Card PIN"},
        {8, L"Sie hat die neue PIN möglicherweise übernommen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        steps = std::make_shared<ScriptedSteps>();
        boxes.clear();
        steps->results = {c.result};
        steps->lostNames = UniString(c.lostNames);
        SEInitChangePinProgressDlg dialog;
        steps->item = &dialog;
        gt::answerNextModal([&](HWND) { gt::clickButton(windowOf(dialog.startButton.get())); });
        answerBox(getDlgMsg(DLG_BUTTON_OK), *c.lostNames ? "keypad_init_answer_lost" : "");
        EXPECT_TRUE(dialog.show(38.0, steps));
        EXPECT_EQ(dialog.getFinalResult(), c.result);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(contains(boxes[0], c.text)) << UniString(boxes[0]);
    }
}

TEST_F(ProgressDlgTest, TwoShownStepsGiveThreeRowsWithOneGap)
{
    steps->transportPin = L"12345";
    steps->ctApi = true;
    // Every trace option on: the transport PIN of the step text appears in none.
    std::optional<TraceCapture> capture(std::in_place, ::testing::TempDir() + "pininit_progress_trace.txt", "nohdr all");
    SEInitChangePinProgressDlg dialog;
    gt::answerNextModal([&](HWND d) {
        ASSERT_EQ(dialog.stepColumn.rowCount(), 3);
        ASSERT_EQ(dialog.markerColumn.rowCount(), 3);
        EXPECT_EQ(dialog.stepColumn.label(0)->getText(), L"1. Bitte drücken Sie \"PIN initialisieren\".");
        EXPECT_EQ(dialog.stepColumn.label(1)->getText(), L"2. Bitte geben Sie die Transport PIN ein. (12345) ");
        EXPECT_EQ(dialog.stepColumn.label(2)->getText(), L"3. Bitte geben Sie die Signature PIN  (8  Stellen) ein.");
        // The row carrying the transport PIN is a secret item; the others are not.
        EXPECT_FALSE(dialog.stepColumn.label(0)->isSecret());
        EXPECT_TRUE(dialog.stepColumn.label(1)->isSecret());
        EXPECT_EQ(dialog.markerColumn.label(0)->getText(), L"->");
        EXPECT_EQ(dialog.markerColumn.label(1)->getText(), L"");
        EXPECT_TRUE(dialog.stepColumn.isEmphasised(0));
        EXPECT_FALSE(dialog.stepColumn.isEmphasised(1));
        const RECT r0 = rectOf(dialog.stepColumn.label(0));
        const RECT r1 = rectOf(dialog.stepColumn.label(1));
        const RECT r2 = rectOf(dialog.stepColumn.label(2));
        EXPECT_NEAR(r1.top - r0.bottom, 5, 1);
        EXPECT_NEAR(r2.top - r1.bottom, 0, 1);
        // On a CT-API reader: the work area's top-left corner.
        RECT workArea{};
        ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &workArea, 0));
        RECT window{};
        GetWindowRect(d, &window);
        EXPECT_EQ(window.left, workArea.left);
        EXPECT_EQ(window.top, workArea.top);
        gt::clickButton(windowOf(dialog.cancelButton.get()));
    });
    EXPECT_FALSE(dialog.show(38.0, steps));
    const std::string text = capture->text();
    capture.reset();
    EXPECT_NE(text.find("Bitte geben Sie die"), std::string::npos);
    EXPECT_EQ(text.find("12345"), std::string::npos);
}

// The destructor asks a worker stuck in a step to stop, waits, and leaves it running with what
// it uses; the worker frees that when it ends.
TEST_F(ProgressDlgTest, AWorkerStuckInAStepIsLeftRunning)
{
    std::weak_ptr<ScriptedSteps> alive = steps;
    auto item = std::make_unique<SEInitChangePinProgressItem>();
    item->buildMiddle(38.0, steps, DlgMargins{0.5, 0.5, 0.5, 0}, true);
    item->buildBottom(38.0, DlgMargins{0.5, 0.5, 0.5, 0.5});
    steps->block = true;
    item->startWork();
    ASSERT_TRUE(gt::waitFor([&] { return steps->inStep.load(); }));
    EXPECT_TRUE(item->isWorkerRunning());
    item->stopWait = 50;
    CardTraceRecorder trace;
    item.reset();
    EXPECT_TRUE(trace.hasMessage("worker still running: left to end by itself")) << trace.allText();
    steps->block = false;
    steps.reset();
    EXPECT_TRUE(gt::waitFor([&] { return alive.expired(); }));
}

// --- The real dialogs together ---

class WiredDialogsTest : public ProgressDlgTest {
protected:
    void SetUp() override { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

// Offers the keypad whatever the reader says (the PC/SC bench has none).
class KeypadUi : public SeparatedPinInitUi {
public:
    bool keypad = false;
    bool isInitPinProgress(bool& needed, bool& pinPadPossible) override
    {
        const bool result = SeparatedPinInitUi::isInitPinProgress(needed, pinPadPossible);
        if (keypad)
            pinPadPossible = true;
        return result;
    }
};

std::vector<HWND> editsOf(HWND dialog)
{
    std::vector<HWND> edits;
    for (HWND child : gt::childrenOf(dialog, true)) {
        wchar_t name[64] = {0};
        GetClassNameW(child, name, 63);
        if (std::wstring(name) == L"EDIT")
            edits.push_back(child);
    }
    return edits;
}

void connectFirstCard(CardTestLogicBench& bench)
{
    CardTestLogic& logic = bench.logic();
    ASSERT_TRUE(logic.loginAccess(CardTestLogic::accessOther));
    bool aborted = false;
    logic.setReaderIfcs(nullptr, logic.getReaderParams(), aborted);
    const bool connected = logic.connectCard(0, nullptr);
    logic.publishReaderCards();
    logic.logoutAccess();
    ASSERT_TRUE(connected);
}

// The entry dialog on a new multicard, typed, then the real box; its pictures in modes 0 and 2
// (German, and mode 0 once in English); and neither the transport PIN nor a typed value in any
// trace.
TEST_F(WiredDialogsTest, EntryDialogOnAMulticardEndsInTheSuccessBox)
{
    const char* typed[] = {"11223344", "55667788"};
    const std::string traceFile = ::testing::TempDir() + "pininit_trace.txt";
    for (int variant = 0; variant < 3; ++variant) {
        const bool keypad = variant == 1;
        const bool english = variant == 2;
        SCOPED_TRACE(variant);
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        CardTestLogicBench bench(nullptr);
        ASSERT_TRUE(bench.ready()) << bench.error();
        bench.addReader(cardosTestImage(CardosProfile::multicard20));
        bench.configurePcsc();
        connectFirstCard(bench);
        auto ui = std::make_shared<KeypadUi>();
        ui->keypad = keypad;
        bench.logic().setSeparatedPinInitUi(ui);

        std::optional<TraceCapture> capture;
        std::optional<CardTraceRecorder> recorder;
        if (variant == 0) {
            capture.emplace(traceFile, "nohdr all");
            recorder.emplace();
        }
        std::wstring finalText;
        {
            guitest::RealFonts fonts;
            gt::answerNextModal([&](HWND d) {
                guitest::expectAllTextsFit(d);
                guitest::saveScreenshot(d, "dialogs",
                                        std::string("SeparatedPinInit_entry_mode") + (keypad ? "2" : "0") +
                                            (english ? "_en" : "_de"));
                if (keypad || english) {
                    gt::pressKey(d, VK_ESCAPE);
                    return;
                }
                const std::vector<HWND> edits = editsOf(d);
                EXPECT_EQ(edits.size(), 5u);
                if (edits.size() != 5u) {
                    gt::pressKey(d, VK_ESCAPE);
                    gt::clearModalAnswers();
                    return;
                }
                gt::typeText(edits[0], L"12345");
                gt::typeText(edits[1], UniString(typed[0]).wstr());
                gt::typeText(edits[2], UniString(typed[0]).wstr());
                gt::typeText(edits[3], UniString(typed[1]).wstr());
                gt::typeText(edits[4], UniString(typed[1]).wstr());
                gt::pressKey(d, VK_RETURN);
            });
            if (variant == 0)
                gt::answerNextModal([&](HWND box) {
                    finalText = boxText(box);
                    pressBoxButton(box, getDlgMsg(DLG_BUTTON_OK));
                });
            EXPECT_EQ(bench.logic().seperatedPinInit(false, 0), variant == 0);
        }
        if (variant != 0)
            continue;
        EXPECT_TRUE(contains(finalText, L"Die PINs Ihrer Signaturkarte wurden erfolgreich initialisiert."))
            << UniString(finalText);
        EXPECT_FALSE(bench.logic().getReaders().at(0)->pinInitPending);
        const std::string text = capture->text();
        EXPECT_FALSE(text.empty());
        for (const std::string& secret : {std::string(cardosTransportPin), std::string(typed[0]), std::string(typed[1])}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
            EXPECT_FALSE(recorder->containsValue(secret)) << secret;
        }
    }
}

// The keypad path through the CT-API test library: the progress dialog runs the steps on the
// reader's keypad, ends in state 7, and the card's PINs are set; pictures of the dialog (card 2.4
// in German and English); the multicard's transport PIN, shown in its step, reaches no trace.
TEST_F(WiredDialogsTest, KeypadRunsThroughTheCtApiReader)
{
    struct Case {
        CardosProfile profile;
        DWORD cardId;
        bool english;
        const char* picture;
    };
    const Case cases[] = {
        {CardosProfile::card24, 0x7000052, false, "SEInitChangePinProgressDlg_de"},
        {CardosProfile::card24, 0x7000052, true, "SEInitChangePinProgressDlg_en"},
        {CardosProfile::multicard20, 0x7000046, false, "SEInitChangePinProgressDlg_multicard_de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        std::optional<guitest::EnglishCatalog> language;
        if (c.english)
            language.emplace();
        CardServiceBench bench(cardosTestImage(c.profile), nullptr, CardServiceBench::Reader::ctapi);
        ASSERT_TRUE(bench.ready()) << bench.error();
        SignEnvironment se(&bench.slots(), nullptr);
        ASSERT_TRUE(se.createSEnvironment(1, bench.slotId(), CardTypeInfo{c.cardId, -1, 0}));
        std::optional<TraceCapture> capture(std::in_place, ::testing::TempDir() + "pininit_keypad_trace.txt", "nohdr all");
        CardTraceRecorder recorder;
        SeparatedPinInitUi ui;
        ui.bindStep(&bench.handler(), &se);
        bool needed = false;
        bool keypad = false;
        ASSERT_TRUE(ui.isInitPinProgress(needed, keypad));
        EXPECT_TRUE(needed);
        ASSERT_TRUE(ui.prepare(static_cast<int>(c.cardId), true, false));
        std::wstring finalText;
        std::wstring transportStep;
        int state = 0;
        {
            guitest::RealFonts fonts;
            gt::answerNextModal([&](HWND d) {
                guitest::expectAllTextsFit(d);
                guitest::saveScreenshot(d, "dialogs", c.picture);
                wchar_t text[256] = {0};
                for (HWND child : gt::childrenOf(d, true))
                    if (GetWindowTextW(child, text, 255) > 0 && std::wstring(text).rfind(L"2. ", 0) == 0)
                        transportStep = text;
                gt::clickButton(gt::findChild(d, L"Button", UniString(getCardIfcMsg(SIP_OK_BUTTON)).wstr(), false));
            });
            gt::answerNextModal([&](HWND box) {
                finalText = boxText(box);
                gt::pressKey(box, VK_RETURN);
            });
            state = ui.runKeypadDialog(38.0);
        }
        EXPECT_EQ(state, SeparatedPinInitUiIfc::stateInitialised);
        EXPECT_TRUE(contains(finalText, getCardIfcMsg(SIP_ERR_CARD_INITIALIZED))) << UniString(finalText);
        bool mustInit = true;
        ASSERT_TRUE(se.mustPinInitialize(mustInit));
        EXPECT_FALSE(mustInit);
        if (c.profile == CardosProfile::multicard20) {
            EXPECT_NE(transportStep.find(L"(12345)"), std::wstring::npos) << UniString(transportStep);
        }
        const std::string trace = capture->text();
        capture.reset();
        EXPECT_EQ(trace.find(cardosTransportPin), std::string::npos);
        EXPECT_FALSE(recorder.containsValue(cardosTransportPin));
        ui.bindStep(nullptr, nullptr);
    }
}

// A picture of the dialog while a step runs (its row marked).
TEST_F(ProgressDlgTest, PictureWhileAStepRuns)
{
    steps->kinds = {SEProgressStep::VerifyTransportPin, SEProgressStep::SetPin, SEProgressStep::VerifyTransportPin,
                    SEProgressStep::SetPin};
    steps->transportPin = L"12345";
    steps->block = true;
    guitest::RealFonts fonts;
    SEInitChangePinProgressDlg dialog;
    steps->item = &dialog;
    gt::answerNextModal([&](HWND d) {
        gt::clickButton(windowOf(dialog.startButton.get()));
        ASSERT_TRUE(gt::waitFor([&] { return steps->inStep.load(); }));
        gt::processEvents();
        EXPECT_FALSE(dialog.startButton->isEnabled());
        EXPECT_TRUE(dialog.stepColumn.isEmphasised(1));
        guitest::expectAllTextsFit(d);
        guitest::saveScreenshot(d, "dialogs", "SEInitChangePinProgressDlg_running_de");
        steps->block = false;
    });
    answerBox(getDlgMsg(DLG_BUTTON_OK));
    EXPECT_TRUE(dialog.show(38.0, steps));
}

} // namespace
