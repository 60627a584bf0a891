// The PIN entry dialog: OK follows the allowed length of the typed PIN, the PIN comes out
// only on OK with an allowed length, and the dialog's texts and width.
#include "dialogs/PinInputZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/MUIFixedValues.h"
#include "platform/gui/GuiTest.h"

#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <optional>

namespace gt = platform::gui::test;

namespace {

// Tests that show a dialog first queue an answer with gt::answerNextModal. It runs on the open
// dialog's window and has to end that dialog, because the run call blocks until then. The lambdas
// capture by reference, so what they record in the test's locals is ready to check once the run
// call returns.
class PinInputZANTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override
    {
        // A leftover answer means that an expected dialog never opened. The queue is then cleared
        // so that the answer cannot meet a dialog of the next test.
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        gt::clearModalAnswers();
        gt::processEvents();
    }
};

HWND editOf(HWND dialog)
{
    return gt::findChild(dialog, L"EDIT");
}

// Returns at most 63 characters, as the buffer also holds the terminating null. A window without
// text gives an empty string.
std::wstring textOf(HWND window)
{
    wchar_t buffer[64] = {};
    GetWindowTextW(window, buffer, 64);
    return buffer;
}

TEST_F(PinInputZANTest, TextsFitInGermanAndEnglish)
{
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "German");
        // Filled only in the second pass. It is declared before the fonts and the dialog, so it is
        // destroyed after them at the end of the pass.
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        guitest::RealFonts fonts;
        DlgPinVerifyI dialog;
        SecretUniString pin;
        gt::answerNextModal([&](HWND d) {
            guitest::expectAllTextsFit(d);
            guitest::saveScreenshot(d, "dialogs", english ? "PinInputZAN_en" : "PinInputZAN_de");
            // Leaves through Cancel, since nothing was typed and OK stays disabled below the
            // minimum of 6.
            gt::clickButton(GetDlgItem(d, IDCANCEL));
        });
        dialog.run(getDlgMsg(DLG_PININPUT_OK), getDlgMsg(DLG_PININPUT_TITLE), L"", getDlgMsg(DLG_PININPUT_MSG),
                   getDlgMsg(DLG_PININPUT_TEXTLABLE), pin, 6, 8, MUIFixedValues::getSingleton()->getDialogWidth());
    }
}

TEST_F(PinInputZANTest, OkFollowsTheAllowedLengthOfTheTypedPin)
{
    struct Case {
        const wchar_t* typed;
        bool enabled;
    };
    // With limits 6 to 8, lengths 5 and 9 sit just outside and 6 and 8 just inside. The order
    // matters: the last entry must be an allowed PIN, because its text stays in the edit and is
    // what the click on OK hands out. It also shows OK coming back after a PIN that was too long.
    const Case cases[] = {{L"", false}, {L"12345", false}, {L"123456", true}, {L"12345678", true},
                          {L"123456789", false}, {L"1234567", true}};
    DlgPinVerifyI dialog;
    SecretUniString pin;
    gt::answerNextModal([&](HWND d) {
        HWND edit = editOf(d);
        ASSERT_NE(edit, nullptr);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDOK)));
        for (const Case& c : cases) {
            SetWindowTextW(edit, c.typed);
            // Pending messages are handled first, so that the checks see the state after the text
            // change.
            gt::processEvents();
            EXPECT_EQ(dialog.isValid(), c.enabled) << "typed " << std::wstring(c.typed).size();
            EXPECT_EQ(dialog.isOkEnabled(), c.enabled);
            // Compares the real window as well as the dialog's own answer. IsWindowEnabled returns
            // a BOOL, hence the comparison with FALSE.
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE, c.enabled);
        }
        gt::clickButton(GetDlgItem(d, IDOK));
    });
    EXPECT_TRUE(dialog.run(L"", L"Titel", L"", L"Text", L"PIN:", pin, 6, 8, 30));
    EXPECT_EQ(std::wstring(pin.w_str()), L"1234567");
}

TEST_F(PinInputZANTest, TypedPinComesOutOnOkAndIsMasked)
{
    // The old content proves that the call replaces the caller's string and does not append to it.
    SecretUniString pin("stale");
    bool masked = false;
    std::wstring okText, cancelText;
    gt::answerNextModal([&](HWND d) {
        HWND edit = editOf(d);
        ASSERT_NE(edit, nullptr);
        // The style has to be read in here, while the edit window exists.
        masked = (GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD) != 0;
        okText = textOf(GetDlgItem(d, IDOK));
        cancelText = textOf(GetDlgItem(d, IDCANCEL));
        gt::typeText(edit, L"4711");
        gt::processEvents();
        gt::clickButton(GetDlgItem(d, IDOK));
    });
    // The limits are 4 to 8, so the four digits of 4711 are the shortest PIN allowed.
    EXPECT_TRUE(showPinVerifyDialog(L"", L"Titel", L"Gruppe", L"Bitte PIN eingeben", L"PIN:", pin, 4, 8, 0));
    EXPECT_EQ(std::wstring(pin.w_str()), L"4711");
    EXPECT_TRUE(masked);
    EXPECT_EQ(okText, L"&OK");
    EXPECT_EQ(cancelText, L"&Abbrechen");
}

TEST_F(PinInputZANTest, CancelOrAForcedOkWithAShortPinGivesNoPin)
{
    SecretUniString pin("stale");
    gt::answerNextModal([&](HWND d) {
        // Six digits would be allowed with limits 6 to 8, so only the Cancel button is the reason
        // for getting no PIN. The old "stale" must be gone as well.
        gt::typeText(editOf(d), L"123456");
        gt::processEvents();
        gt::clickButton(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_FALSE(showPinVerifyDialog(L"Weiter", L"T", L"", L"Text", L"PIN:", pin, 6, 8, 30));
    EXPECT_TRUE(pin.isEmpty());

    // Enter ends the dialog with IDOK even while the button is disabled: still no PIN.
    pin = "stale";
    gt::answerNextModal([&](HWND d) {
        gt::typeText(editOf(d), L"12");
        gt::processEvents();
        // Ends the dialog without going through the button, so the length has to be checked again
        // after the dialog: 2 digits against a minimum of 6.
        EndDialog(d, IDOK);
    });
    EXPECT_FALSE(showPinVerifyDialog(L"Weiter", L"T", L"", L"Text", L"PIN:", pin, 6, 8, 30));
    EXPECT_TRUE(pin.isEmpty());
}

TEST_F(PinInputZANTest, WidthZeroIsTheStandardDialogWidth)
{
    // Opens a dialog of the given width, measures its client area in pixels and cancels it. The
    // result is set while the modal call runs.
    auto clientWidth = [&](double width) {
        LONG result = 0;
        SecretUniString pin;
        gt::answerNextModal([&](HWND d) {
            RECT r{};
            GetClientRect(d, &r);
            result = r.right - r.left;
            gt::clickButton(GetDlgItem(d, IDCANCEL));
        });
        showPinVerifyDialog(L"", L"T", L"", L"Text", L"PIN:", pin, 4, 8, width);
        return result;
    };
    LONG standard = clientWidth(0);
    EXPECT_GT(standard, 0);
    EXPECT_EQ(standard, clientWidth(36));
    // Without this check the test would also pass if the width were ignored, as all dialogs would
    // then be equally wide.
    EXPECT_LT(standard, clientWidth(50));
}

TEST_F(PinInputZANTest, BuildIsDoneOnceAndAnEmptyValueIsValidOnlyForMinimumZero)
{
    PinInputZAN zero;
    ItemColAS* first = zero.build(20, DlgMargins{}, L"", L"Text", L"PIN:", 0, 4);
    // The second call returns the first item and its arguments have no effect. Had the limits 6 to
    // 8 been taken over, the empty value would fail the next check.
    EXPECT_EQ(zero.build(30, DlgMargins{}, L"G", L"Other", L"Other", 6, 8), first);
    EXPECT_TRUE(zero.isValid());
    // Starts filled, so that the empty result shows getPin wrote an empty PIN and did not just
    // return true.
    SecretUniString pin("x");
    EXPECT_TRUE(zero.getPin(pin));
    EXPECT_TRUE(pin.isEmpty());

    PinInputZAN one;
    one.build(20, DlgMargins{}, L"Gruppe", L"Text", L"PIN:", 1, 4);
    EXPECT_FALSE(one.isValid());
    EXPECT_FALSE(one.getPin(pin));

    // Asking for the PIN before build is allowed and gives false.
    PinInputZAN unbuilt;
    EXPECT_FALSE(unbuilt.getPin(pin));
}

} // namespace
