// The PIN-initialisation entry dialog: the input check behind "PIN initialisieren", the
// PIN-pad choices of the modes, the masked fields and the texts of the middle area.
#include "dialogs/ChangePinDlg.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/Label.h"
#include "platform/gui/GuiTest.h"
#include "support/FreedSecretScan.h"
#include "support/TraceCapture.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gt = platform::gui::test;

namespace {

// Null stands both for a missing item and for one without a window, so a test can ask for a button
// that a mode may not offer.
HWND windowOf(DlgItem* item)
{
    return item && item->getCWnd() ? item->getCWnd()->m_hWnd : nullptr;
}

// A transport PIN of 6 digits without confirmation, then count new PINs of exactly 8 digits.
void fillRows(ChangePinItem& item, int newPins)
{
    item.editRows.setSize(1 + newPins);
    ChvEditItem& transport = item.editRows[0];
    // The new-PIN rows keep the default instead, which gives them a second edit for the repeated
    // PIN.
    transport.withConfirmation = false;
    transport.pinInfo.name = UniString(L"Transport-PIN");
    // Equal limits demand an exact length: one digit more or less keeps OK disabled.
    transport.pinInfo.minLength = transport.pinInfo.maxLength = 6;
    transport.infoText = UniString(L"123456");
    for (int i = 1; i <= newPins; ++i) {
        ChvEditItem& row = item.editRows[i];
        row.pinInfo.name = UniString(i == 1 ? L"Signatur-PIN" : L"Karten-PIN");
        row.pinInfo.minLength = row.pinInfo.maxLength = 8;
        row.infoText = UniString(L"8-stellig");
    }
}

void type(RP<EditP05>& edit, const std::wstring& text)
{
    if (!text.empty())
        gt::typeText(windowOf(edit.get()), text);
}

std::vector<std::wstring> labelTexts(DlgItem* root)
{
    // The texts keep the order in which the items are collected, and the exact comparison of a
    // row's two labels relies on that.
    std::vector<RP<DlgItem>> items;
    root->collectItems(items, 1);
    std::vector<std::wstring> texts;
    for (const RP<DlgItem>& item : items)
        if (auto* label = dynamic_cast<Label*>(item.get()))
            texts.push_back(label->storedText());
    return texts;
}

// Wrapped labels hold their text with the line breaks of the wrapping: compared without blanks.
std::wstring withoutBlanks(std::wstring text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c == L' ' || c == L'\r' || c == L'\n'; }),
               text.end());
    return text;
}

bool contains(const std::vector<std::wstring>& texts, const std::wstring& text)
{
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::wstring& t) { return withoutBlanks(t) == withoutBlanks(text); });
}

// The dialogs run modally, so each test queues its user actions before it calls show. The fixture
// loads the German texts once and checks after each test that every queued action was used.
class ChangePinDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override
    {
        // An answer still pending means its dialog never opened and the expectations inside it
        // never ran. An unanswered modal means a dialog opened that the test did not plan for.
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        EXPECT_EQ(gt::unansweredModals(), 0);
        // Even after a failure, no answer may be left for the first dialog of the next test.
        gt::clearModalAnswers();
        gt::processEvents();
    }
};

struct EntryCase {
    const char* what;
    std::wstring expected;  // expectedFirstValue
    std::wstring transport, pin, pinAgain;
    bool okEnabled;
};

TEST_F(ChangePinDlgTest, TextsFitInEveryModeInGermanAndEnglish)
{
    for (bool english : {false, true}) {
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        guitest::RealFonts fonts;
        for (int mode : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(english ? "English" : "German") + " mode " + std::to_string(mode));
            ChangePinDlg dialog;
            fillRows(dialog, 2);
            // Must be queued before show, which returns only when the dialog has ended. The
            // handler runs while the windows exist, the only time they can be measured and
            // captured.
            gt::answerNextModal([&](HWND d) {
                guitest::expectAllTextsFit(d);
                guitest::saveScreenshot(d, "dialogs",
                                        "ChangePinDlg_mode" + std::to_string(mode) + (english ? "_en" : "_de"));
                // Without a key or click that ends the dialog, show would not return.
                gt::pressKey(d, VK_ESCAPE);
            });
            dialog.show(mode, false, 38, nullptr);
        }
    }
}

TEST_F(ChangePinDlgTest, OkFollowsTheInputCheckAndReturnsTheEnteredValues)
{
    // Each refused case differs from an accepted one in a single point. Seven and nine digits fail
    // although both entries agree, so a matching confirmation is not enough. A non-empty expected
    // value must be equalled by the transport PIN: 424243 has the right length and still fails
    // against 424242.
    const EntryCase cases[] = {
        {"all rows complete", L"", L"123456", L"87654321", L"87654321", true},
        {"confirmation differs in one character", L"", L"123456", L"87654321", L"87654320", false},
        {"confirmation still short", L"", L"123456", L"87654321", L"8765432", false},
        {"new PIN one short, confirmed", L"", L"123456", L"8765432", L"8765432", false},
        {"new PIN one too long, confirmed", L"", L"123456", L"876543210", L"876543210", false},
        {"transport PIN short", L"", L"12345", L"87654321", L"87654321", false},
        {"expected transport PIN matches", L"424242", L"424242", L"87654321", L"87654321", true},
        {"expected transport PIN differs", L"424242", L"424243", L"87654321", L"87654321", false},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        ChangePinDlg dialog;
        fillRows(dialog, 1);
        dialog.expectedFirstValue = UniString(c.expected);
        // Starts at the value that fails, so the check below also notices a handler that never
        // ran.
        bool okBefore = true;
        bool okAfter = false;
        gt::answerNextModal([&](HWND d) {
            okBefore = dialog.okButton->isEnabled();
            type(dialog.editRows[0].edits[0], c.transport);
            type(dialog.editRows[1].edits[0], c.pin);
            type(dialog.editRows[1].edits[1], c.pinAgain);
            okAfter = dialog.okButton->isEnabled();
            // the dialog's own IDOK (Enter) is let through only while the entries are acceptable
            EXPECT_EQ(dialog.canOk(), c.okEnabled);
            // In the refused cases OK is disabled, and Cancel is the way to end the dialog.
            if (IsWindow(d))
                gt::clickButton(windowOf((c.okEnabled ? dialog.okButton : dialog.cancelButton).get()));
        });
        const bool accepted = dialog.show(0, false, 38, nullptr);
        EXPECT_FALSE(okBefore);
        EXPECT_EQ(okAfter, c.okEnabled);
        EXPECT_EQ(accepted, c.okEnabled);
        // Starts as true, so the false expected below has to be written by getEnteredValues.
        bool pinPad = true;
        ObjList<SecretUniString> values;
        EXPECT_EQ(dialog.getEnteredValues(pinPad, values), c.okEnabled);
        EXPECT_FALSE(pinPad);
        // One value per row, even after a cancel; the repeated PIN is not counted as a value of
        // its own.
        ASSERT_EQ(values.count(), 2);
        if (c.okEnabled) {
            EXPECT_EQ(std::wstring(values[0].w_str()), c.transport);
            EXPECT_EQ(std::wstring(values[1].w_str()), c.pin);
        }
    }
}

TEST_F(ChangePinDlgTest, OnlyTheTransportPinIsShownInClearAndOkEndsTheDialog)
{
    ChangePinDlg dialog;
    fillRows(dialog, 2);
    gt::answerNextModal([&](HWND) {
        // Reads the style of the real window, so it works only while the dialog is open.
        auto masked = [](RP<EditP05>& edit) {
            return (GetWindowLongW(windowOf(edit.get()), GWL_STYLE) & ES_PASSWORD) != 0;
        };
        EXPECT_FALSE(masked(dialog.editRows[0].edits[0]));
        EXPECT_EQ(dialog.editRows[0].edits[1], nullptr);  // no confirmation line
        for (int i = 1; i < 3; ++i) {
            EXPECT_TRUE(masked(dialog.editRows[i].edits[0]));
            EXPECT_TRUE(masked(dialog.editRows[i].edits[1]));
        }
        type(dialog.editRows[0].edits[0], L"123456");
        type(dialog.editRows[1].edits[0], L"11111111");
        type(dialog.editRows[1].edits[1], L"11111111");
        // With three of the four new-PIN fields and the transport PIN filled, OK must still be
        // disabled. It follows all rows, not just the one typed into last.
        type(dialog.editRows[2].edits[0], L"22222222");
        EXPECT_FALSE(dialog.okButton->isEnabled());
        type(dialog.editRows[2].edits[1], L"22222222");
        ASSERT_TRUE(dialog.okButton->isEnabled());
        gt::clickButton(windowOf(dialog.okButton.get()));
    });
    ASSERT_TRUE(dialog.show(0, false, 38, nullptr));
    bool pinPad = true;
    ObjList<SecretUniString> values;
    ASSERT_TRUE(dialog.getEnteredValues(pinPad, values));
    EXPECT_FALSE(pinPad);
    ASSERT_EQ(values.count(), 3);
    EXPECT_EQ(std::wstring(values[2].w_str()), L"22222222");
}

// The input check reads the masked fields on every keystroke: the PIN goes from the widget into
// wiping strings only, so no freed heap block holds it, neither as the program's wide or narrow
// text nor as Qt's UTF-16 (the widget's own copy lives until the window goes, after the scan).
TEST_F(ChangePinDlgTest, TypingAPinLeavesNoCopyInFreedMemory)
{
    const std::string pin = "73914682";
    const std::wstring widePin(pin.begin(), pin.end());
    ChangePinDlg dialog;
    fillRows(dialog, 1);
    // Declared outside the handler, so the results can still be read after show has returned, but
    // created inside it, so that the scan covers just the typing of the new PIN.
    std::unique_ptr<FreedSecretScan> scan;
    gt::answerNextModal([&](HWND) {
        type(dialog.editRows[0].edits[0], L"123456");
        // The same digits are searched for in three encodings, because a copy may be left by the
        // program's own strings or by the toolkit.
        scan = std::make_unique<FreedSecretScan>(
            std::vector<std::string>{wideNeedle(pin), asciiNeedle(pin), utf16Needle(pin)});
        scan->start();
        type(dialog.editRows[1].edits[0], widePin);
        type(dialog.editRows[1].edits[1], widePin);
        // Stopped before the click, since OK ends the dialog and with it the edit's own copy.
        scan->stop();
        gt::clickButton(windowOf(dialog.okButton.get()));
    });
    ASSERT_TRUE(dialog.show(0, false, 38, nullptr));
    ASSERT_TRUE(scan);
    if (!scan->available())
        GTEST_SKIP() << FreedSecretScan::unavailableReason;
    // Shows that freed blocks were really looked at; otherwise zero hits would mean nothing.
    EXPECT_GT(scan->scanned(), 0);
    EXPECT_EQ(scan->hits(), 0) << scan->report();
    bool pinPad = true;
    ObjList<SecretUniString> values;
    ASSERT_TRUE(dialog.getEnteredValues(pinPad, values));
    EXPECT_EQ(std::wstring(values[1].w_str()), widePin);
}

TEST_F(ChangePinDlgTest, TheExpertButtonChoosesThePinPadWhateverTheFieldsHold)
{
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        ChangePinDlg dialog;
        fillRows(dialog, 1);
        gt::answerNextModal([&](HWND) {
            ASSERT_NE(windowOf(dialog.expertButton.get()), nullptr);
            // Nothing has been typed, so OK is no way out here. The expert button must end the
            // dialog with success all the same.
            EXPECT_FALSE(dialog.okButton->isEnabled());
            gt::clickButton(windowOf(dialog.expertButton.get()));
        });
        ASSERT_TRUE(dialog.show(mode, false, 38, nullptr));
        bool pinPad = false;
        ObjList<SecretUniString> values;
        EXPECT_TRUE(dialog.getEnteredValues(pinPad, values));
        EXPECT_TRUE(pinPad);
        // The list still has one place per row. With the PIN pad chosen, the caller must go by
        // pinPad and not by the number of values.
        EXPECT_EQ(values.count(), 2);
    }
    ChangePinDlg cancelled;
    fillRows(cancelled, 1);
    gt::answerNextModal([&](HWND d) { gt::pressKey(d, VK_ESCAPE); });
    EXPECT_FALSE(cancelled.show(0, false, 38, nullptr));
    EXPECT_EQ(cancelled.expertButton, nullptr);  // mode 0 offers no PIN pad
}

TEST_F(ChangePinDlgTest, TheCheckBoxOfModeOneSwitchesBetweenPinPadAndEntries)
{
    ChangePinDlg dialog;
    fillRows(dialog, 1);
    gt::answerNextModal([&](HWND) {
        DlgItem* box = nullptr;
        ASSERT_TRUE(dialog.pinPadCheck.getEntryItem(0, box));
        // Just the transport PIN is typed, so the entries stay incomplete and nothing but the
        // check box can enable OK.
        type(dialog.editRows[0].edits[0], L"123456");
        gt::clickButton(windowOf(box));
        EXPECT_TRUE(dialog.okButton->isEnabled());
        EXPECT_TRUE(dialog.isPinPadChosen());
        for (int i = 0; i < 2; ++i)
            for (RP<EditP05>& edit : dialog.editRows[i].edits) {
                // Row 0 has no repeat field, so its second pointer is null.
                if (edit) {
                    EXPECT_FALSE(edit->isEnabled());
                }
            }
        gt::clickButton(windowOf(box));  // back to the entries, which are incomplete
        EXPECT_FALSE(dialog.okButton->isEnabled());
        EXPECT_FALSE(dialog.isPinPadChosen());
        // Switching back must enable the fields again, or the user could no longer complete the
        // entries.
        EXPECT_TRUE(dialog.editRows[1].edits[1]->isEnabled());
        // The third click chooses the PIN pad once more, since OK could not be clicked with
        // incomplete entries.
        gt::clickButton(windowOf(box));
        gt::clickButton(windowOf(dialog.okButton.get()));
    });
    ASSERT_TRUE(dialog.show(1, false, 38, nullptr));
    bool pinPad = false;
    ObjList<SecretUniString> values;
    EXPECT_TRUE(dialog.getEnteredValues(pinPad, values));
    EXPECT_TRUE(pinPad);
}

TEST_F(ChangePinDlgTest, TheMiddleAreaShowsTheIntroOrTheClosingTextAndTheRowTexts)
{
    // Taken from the catalogue, so the test compares which text is shown and does not depend on
    // its wording.
    const std::wstring intro1 = getCardIfcMsg(CHP_LABEL_1PIN);
    const std::wstring intro2 = getCardIfcMsg(CHP_LABEL_2PIN);
    const std::wstring closing = getCardIfcMsg(CHP_LABEL_FINSIH);
    struct Case {
        int newPins;
        bool withIntro;
        std::vector<std::wstring> shown, absent;
    } cases[] = {
        {1, true, {intro1}, {intro2, closing}},
        {2, true, {intro2}, {intro1, closing}},
        {2, false, {closing}, {intro1, intro2}},
    };
    for (const Case& c : cases) {
        // Tells the cases apart in a failure message: 11 is one new PIN with the intro, 21 two
        // with it, 20 two without it.
        SCOPED_TRACE(c.newPins * 10 + c.withIntro);
        ChangePinItem item;
        fillRows(item, c.newPins);
        // The middle area is built on its own here, without a dialog being shown, so no modal
        // answer is queued.
        std::vector<std::wstring> texts = labelTexts(item.buildMiddle(0, c.withIntro, true, 38, DlgMargins{}, nullptr));
        for (const std::wstring& text : c.shown)
            EXPECT_TRUE(contains(texts, text));
        for (const std::wstring& text : c.absent)
            EXPECT_FALSE(contains(texts, text));
    }

    // a row without header and info text has its label and field and nothing else
    ChangePinItem item;
    fillRows(item, 1);
    item.editRows[1].infoText = UniString(L"");
    item.editRows[1].headerText = UniString(L"");
    item.editRows[0].headerText = UniString(L"Kopf");
    std::vector<std::wstring> texts = labelTexts(item.buildMiddle(0, false, false, 38, DlgMargins{}, nullptr));
    EXPECT_TRUE(contains(texts, L"Kopf"));
    EXPECT_TRUE(contains(texts, L"123456"));
    EXPECT_FALSE(contains(texts, L"8-stellig"));
    // Collects from the row's own raster only, so labels of the other row or the closing text
    // cannot get in.
    texts = labelTexts(item.editRows[1].rowRaster.get());
    // The whole list is compared, not just searched, so an empty label left for the missing header
    // or info text would fail.
    EXPECT_EQ(texts, (std::vector<std::wstring>{wformat(getDlgMsg(DLG_PINCHANGE_NP).c_str(), L"Signatur-PIN"),
                                                wformat(getDlgMsg(DLG_PINCHANGE_NPB).c_str(), L"Signatur-PIN")}));
}

// The transport PIN shown beside row 0 and expected as its entry: a secret label (its item
// traced, its text never, with every trace option on), and both values wiped once the dialog
// has closed.
TEST_F(ChangePinDlgTest, TheShownTransportPinIsSecretAndWipedWhenTheDialogCloses)
{
    ChangePinDlg dialog;
    fillRows(dialog, 1);
    dialog.editRows[0].infoText = "Transport-PIN: 424242";
    dialog.expectedFirstValue = "424242";
    // Kept in an optional so that the capture can be ended before the test does.
    std::optional<TraceCapture> capture(std::in_place, ::testing::TempDir() + "changepin_trace.txt", "nohdr all");
    gt::answerNextModal([&](HWND) {
        std::vector<RP<DlgItem>> items;
        dialog.getRoot()->collectItems(items, 1);
        std::vector<std::wstring> secretLabels;
        for (const RP<DlgItem>& item : items)
            if (auto* label = dynamic_cast<Label*>(item.get()); label && label->isSecret())
                secretLabels.push_back(label->getText());
        // The transport PIN beside row 0, and the hint of row 1 (every info text is secret).
        EXPECT_EQ(secretLabels, (std::vector<std::wstring>{L"Transport-PIN: 424242", L"8-stellig"}));
        // The entry matches the expected value, yet the dialog is cancelled: wiping must not
        // depend on OK.
        type(dialog.editRows[0].edits[0], L"424242");
        gt::clickButton(windowOf(dialog.cancelButton.get()));
    });
    EXPECT_FALSE(dialog.show(0, false, 38, nullptr));
    // The text must be fetched before reset destroys the capture.
    const std::string trace = capture->text();
    capture.reset();
    // Proves that secret labels did reach the trace. Without this, an empty trace would also pass
    // the search for the PIN.
    EXPECT_NE(trace.find("name=(secret)"), std::string::npos);
    EXPECT_EQ(trace.find("424242"), std::string::npos);
    // show has returned but the dialog object still exists, so the values were emptied by closing
    // and not by its destructor.
    EXPECT_TRUE(dialog.expectedFirstValue.isEmpty());
    EXPECT_TRUE(dialog.editRows[0].infoText.isEmpty());
}

// A PIN initialisation with the transport PIN: the PIN is shown in clear beside its row and typed
// into a clear field marked secret. From the dialog's start to its end (its windows gone), no
// freed heap block holds it, neither as the program's wide or narrow text nor as Qt's UTF-16.
TEST_F(ChangePinDlgTest, APinInitialisationLeavesTheTransportPinInNoFreedBlock)
{
    // Both strings live until the test ends, so the test's own copies do not turn into freed
    // blocks during the scan.
    const std::string transport = "583016";
    const std::wstring typed(transport.begin(), transport.end());
    FreedSecretScan scan({wideNeedle(transport), asciiNeedle(transport), utf16Needle(transport)});
    if (!scan.available())
        GTEST_SKIP() << FreedSecretScan::unavailableReason;
    bool pinPad = true;
    // Declared outside the block, so the entered values outlive the dialog. Their copy of the PIN
    // is still in use when the scan stops and is therefore no hit.
    ObjList<SecretUniString> values;
    {
        ChangePinDlg dialog;
        fillRows(dialog, 1);
        dialog.editRows[0].emphasiseInfo = true;
        dialog.editRows[0].infoText = "Transport-PIN: 583016";
        dialog.expectedFirstValue = "583016";
        // Started after the texts are set and before show, so the building of the labels and
        // fields is covered as well.
        scan.start();
        gt::answerNextModal([&](HWND) {
            HWND field = windowOf(dialog.editRows[0].edits[0].get());
            EXPECT_EQ(GetWindowLongW(field, GWL_STYLE) & ES_PASSWORD, 0);
            // The field shows its text, so the password style cannot mark it as secret. The
            // extended style does so instead.
            EXPECT_NE(GetWindowLongW(field, GWL_EXSTYLE) & WS_EX_SECRET, 0);
            type(dialog.editRows[0].edits[0], typed);
            type(dialog.editRows[1].edits[0], L"11111111");
            type(dialog.editRows[1].edits[1], L"11111111");
            ASSERT_TRUE(dialog.okButton->isEnabled());
            gt::clickButton(windowOf(dialog.okButton.get()));
        });
        ASSERT_TRUE(dialog.show(0, false, 38, nullptr));
        ASSERT_TRUE(dialog.getEnteredValues(pinPad, values));
        // Lets events still waiting after the close be handled while the scan is running.
        gt::processEvents();
    }
    // Comes after the block's closing brace, so the memory released by the dialog's destructor has
    // been examined too.
    scan.stop();
    EXPECT_GT(scan.scanned(), 0);
    EXPECT_EQ(scan.hits(), 0) << scan.report();
    ASSERT_EQ(values.count(), 2);
    EXPECT_EQ(std::wstring(values[0].w_str()), typed);
}

} // namespace
