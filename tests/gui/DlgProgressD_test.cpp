// The progress dialog window: its content follows texts and flags, it never closes itself,
// and the step animation's block runs there and back.
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/DlgProgressD.h"
#include "platform/gui/GuiTest.h"

#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <optional>

namespace gt = platform::gui::test;

namespace {

// GetWindowRect measures the whole window with caption and frame, in pixels and screen
// coordinates, so results compare only with each other and not with layout units.
LONG heightOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return r.bottom - r.top;
}

LONG widthOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return r.right - r.left;
}

// Counts the calls, so the test can tell one initialisation from none or from several.
class Init : public DlgProgressUserInitIfc {
public:
    int calls = 0;
    void onInitDialog() override { ++calls; }
};

TEST(DlgProgressD, ContentFollowsTheStateAndEscOnlyRecordsARequest)
{
    DlgProgressD dialog;
    Init init;
    dialog.setUserInit(&init);
    dialog.setTitle(L"Working");
    dialog.init(L"Working", L"Reading the card");
    LONG oneLine = 0, threeLines = 0, shrunk = 0, narrow = 0, widened = 0;
    double withButton = 0, withoutButton = 0, buttonWidth = 0;
    bool stillOpen = false;
    bool closeRequest = false;
    bool cancelPressed = false;
    // The answer is registered before doModal, which blocks until the dialog ends. What depends on
    // a living window is read in here and carried out through the captured locals, so those must
    // outlive doModal.
    gt::answerNextModal([&](HWND d) {
        EXPECT_EQ(init.calls, 1);
        oneLine = heightOf(d);
        narrow = widthOf(d);
        // Every change is followed by refreshLayout before measuring. Going from three lines back
        // to one must give exactly the first height, so the window shrinks as well as grows.
        dialog.setMessage(L"Reading the card\nline two\nline three");
        dialog.refreshLayout();
        threeLines = heightOf(d);
        dialog.setMessage(L"Done");
        dialog.refreshLayout();
        shrunk = heightOf(d);

        dialog.setCancelButton(true, L"Stop");  // shorter than 6 units
        dialog.refreshLayout();
        // The bottom margin depends on the button row: 0.5 while the row is there, 1.0 once it is
        // gone.
        withButton = dialog.getContentWindow()->margins.bottom;
        buttonWidth = dialog.getCancelButton()->getSize().width;
        gt::clickButton(dialog.getCancelButton()->getCWnd()->m_hWnd);
        // Taken before the button is hidden again, so the flag can only come from the click above.
        cancelPressed = dialog.takeCancelPressed();
        dialog.setCancelButton(false, L"Stop");
        dialog.refreshLayout();
        withoutButton = dialog.getContentWindow()->margins.bottom;
        EXPECT_FALSE(dialog.holdsButtonRow());

        // The message is by now the shorter "Done", so a window wider than at the start owes its
        // width to the value and not to the text.
        dialog.setValue(60);
        dialog.refreshLayout();
        widened = widthOf(d);

        gt::pressKey(d, VK_ESCAPE);
        // The key's messages must be handled before the state is read, otherwise the window would
        // count as open merely because nothing had happened yet.
        gt::processEvents();
        stillOpen = IsWindow(d) && IsWindowVisible(d);
        closeRequest = dialog.takeCloseRequest();
        dialog.tick();
        // show returns true while there is a window to act on, even when it hides it. After
        // doModal the same call returns false.
        EXPECT_TRUE(dialog.show(false));
        EXPECT_FALSE(IsWindowVisible(d));
        // Escape leaves the dialog open, so the test has to end it here or doModal would not
        // return.
        EndDialog(d, IDOK);
    });
    dialog.doModal();
    EXPECT_GT(threeLines, oneLine);
    EXPECT_EQ(shrunk, oneLine);
    EXPECT_DOUBLE_EQ(withButton, 0.5);
    EXPECT_DOUBLE_EQ(withoutButton, 1.0);
    EXPECT_DOUBLE_EQ(buttonWidth, 6.0);
    EXPECT_TRUE(cancelPressed);
    EXPECT_GT(widened, narrow);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(closeRequest);
    // The flag was read once inside the dialog, and reading it cleared it.
    EXPECT_FALSE(dialog.takeCloseRequest());
    EXPECT_FALSE(dialog.show(true));  // no window any more
    // Nothing is left waiting, which proves that the answer above really ran and its checks were
    // made.
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
    gt::processEvents();
}

TEST(DlgProgressD, TextsFitInGermanAndEnglish)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    for (bool english : {false, true}) {
        // Locals are destroyed in reverse order, so the catalog and the fonts outlive the dialog
        // that uses them, and each pass of the loop starts without those of the pass before.
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        guitest::RealFonts fonts;
        DlgProgressD dialog;
        dialog.setTitle(getDlgMsg(DLG_PININPUT_TITLE));
        dialog.init(getDlgMsg(DLG_PININPUT_TITLE), getDlgMsg(DLG_PININPUT_DLL_HINT));
        gt::answerNextModal([&](HWND d) {
            dialog.setCancelButton(true, getDlgMsg(DLG_BUTTON_CANCEL));
            dialog.refreshLayout();
            // The new layout must have reached the controls before their texts are measured and
            // the picture is taken.
            gt::processEvents();
            guitest::expectAllTextsFit(d);
            guitest::saveScreenshot(d, "gui", english ? "DlgProgressD_en" : "DlgProgressD_de");
            EndDialog(d, IDCANCEL);
        });
        dialog.doModal();
    }
}

TEST(WinAnimateState, TheBlockRunsThereAndBack)
{
    RP<WinAnimateState> animation(new WinAnimateState);
    CWindowDC screen(nullptr);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    // Made compatible with the screen and not with dc: a fresh memory context holds a monochrome
    // bitmap, and a bitmap made from it would have no colours to compare.
    bitmap.CreateCompatibleBitmap(&screen, 224, 13);
    CBitmap* old = dc.SelectObject(&bitmap);
    const COLORREF block = GetSysColor(COLOR_ACTIVECAPTION);
    struct Case {
        int phase;
        int cell;
    };
    // Up to phase 10 the cell equals the phase, after that it is 20 minus the phase: 11 gives 9
    // and 19 gives 1. The end cells 0 and 10 are thus visited once in a round of 20.
    for (const Case& c : {Case{0, 0}, Case{10, 10}, Case{11, 9}, Case{19, 1}}) {
        EXPECT_EQ(animation->activeCell(c.phase), c.cell);
        animation->render(&dc, RECT{0, 0, 224, 13}, c.phase);
        // cells are 20 pixels wide from x = 2
        EXPECT_EQ(GetPixel(dc.m_hDC, 2 + c.cell * 20 + 8, 6), block) << c.phase;
        // A second cell is probed to show that the block stands in one place. For cell 10 the
        // probes are at x = 210 and x = 10.
        int other = c.cell == 0 ? 1 : 0;
        EXPECT_NE(GetPixel(dc.m_hDC, 2 + other * 20 + 8, 6), block) << c.phase;
    }
    // The bitmap is destroyed before dc, and GDI does not delete a bitmap that is still selected.
    dc.SelectObject(old);
    // Twenty steps are one full round, so the phase is back at 0.
    for (int i = 0; i < 20; ++i)
        animation->nextStep();
    EXPECT_EQ(animation->getPhase(), 0);
}

} // namespace
