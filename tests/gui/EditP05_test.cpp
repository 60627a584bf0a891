// The multi-line edit item.
#include "gui/EditP05.h"
#include "gui/DlgFont.h"
#include "platform/gui/GuiTest.h"

#include "support/Host.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace gt = platform::gui::test;

namespace {

// Gives each test an open host window to create its controls in. ASSERT_TRUE in SetUp keeps the
// test body from running without one.
class EditP05Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.open()); }
    void TearDown() override
    {
        host.DestroyWindow();
        // Messages left over from the destroyed windows are handled here, so that they don't run
        // into the next test.
        gt::processEvents();
    }
    Host host;
};

// Reads the style the window has now, whereas getStyle gives the one worked out from the item's
// flags. The control must have been created.
DWORD styleOf(EditP05& edit)
{
    return static_cast<DWORD>(GetWindowLongPtrW(edit.getCWnd()->m_hWnd, GWL_STYLE));
}

// Needs no window: getStyle is asked on items that were never created, so a failure points to the
// flags and not to the control.
TEST(EditP05Style, FlagsGiveTheControlStyle)
{
    struct Case {
        const char* name;
        std::function<void(EditP05&)> setup;
        DWORD expected;
    };
    const DWORD base = WS_CHILD | WS_TABSTOP;
    const Case cases[] = {
        {"defaults", [](EditP05&) {}, base | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL},
        {"password single line",
         [](EditP05& e) {
             e.password = true;
             // Leaving multi-line mode takes the return key and the vertical scroll bar with it,
             // but ES_AUTOVSCROLL stays.
             e.multiLine = false;
         },
         base | ES_PASSWORD | ES_AUTOVSCROLL},
        {"read-only with horizontal scrolling",
         [](EditP05& e) {
             e.setReadOnly(true);
             e.hScroll = true;
         },
         base | ES_READONLY | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | ES_AUTOHSCROLL | WS_HSCROLL},
        {"label look drops everything else",
         [](EditP05& e) {
             // The border, the password style, the tab stop and the vertical scrolling set here or
             // by default are all missing from the expected style. Automatic horizontal scrolling
             // is the one choice that survives.
             e.addStyle(WS_BORDER);
             e.password = true;
             e.setLabelLook(true);
             e.setAutoHScroll(true);
         },
         WS_CHILD | WS_DISABLED | ES_READONLY | ES_MULTILINE | ES_AUTOHSCROLL},
    };
    for (const Case& c : cases) {
        RP<EditP05> edit(new EditP05(L"", 10, 3));
        c.setup(*edit);
        EXPECT_EQ(edit->getStyle(), c.expected) << c.name;
    }
}

TEST_F(EditP05Test, StoredTextIsCutAndAppendingScrollsToTheEnd)
{
    // Stored text is limited to 30000 characters, and the remaining 10000 are dropped without an
    // error.
    RP<EditP05> edit(new EditP05(std::wstring(40000, L'x'), 20, 3));
    EXPECT_EQ(edit->getText().size(), 30000u);
    edit->appendLine(L"lost");  // no window yet
    edit->setText(L"");
    ASSERT_TRUE(edit->create(&host));
    // A second create on a living control is refused.
    EXPECT_FALSE(edit->create(&host));
    // The line break goes in front of a new line and only when there is text already. That is why
    // the expected text neither starts nor ends with a break, and appendText can carry on the last
    // line.
    edit->appendLine(L"first");
    edit->appendLine(L"second");
    edit->appendText(L" line");
    EXPECT_EQ(edit->getText(), L"first\r\nsecond line");
    for (int i = 0; i < 40; ++i)
        edit->appendLine(L"line " + std::to_wstring(i));
    gt::processEvents();
    // The message returns the zero-based index of the top visible line, so 0 would mean that the
    // view had stayed at the start.
    int first = static_cast<int>(edit->getCWnd()->SendMessage(EM_GETFIRSTVISIBLELINE));
    EXPECT_GT(first, 0);  // the end is in view, not the top
    // Two lines from before and 40 from the loop.
    EXPECT_EQ(edit->control().getLineCount(), 42);
}

TEST_F(EditP05Test, LinesFromAWorkerArriveInOrder)
{
    RP<EditP05> protocol(new EditP05(L"", 20, 5));
    ASSERT_TRUE(protocol->create(&host));
    protocol->appendLine(L"start");
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            protocol->appendLine(L"line " + std::to_wstring(i));
    });
    // This thread does not handle messages while it waits here, so an append from the worker must
    // not wait for the GUI thread, or both would hang.
    worker.join();
    std::wstring expected = L"start";
    for (int i = 0; i < 20; ++i)
        expected += L"\r\nline " + std::to_wstring(i);
    // The worker being done does not mean its lines have arrived. They come in while waitFor runs,
    // hence a condition and not a direct comparison.
    EXPECT_TRUE(gt::waitFor([&] { return protocol->getText() == expected; }));
    protocol->appendText(L"!");  // the GUI thread's own append comes after the queued ones
    EXPECT_EQ(protocol->getText(), expected + L"!");
}

TEST_F(EditP05Test, DisabledMeansReadOnlyAndTheLabelLookEndsUpEnabled)
{
    RP<EditP05> label(new EditP05(L"info", 20, 3));
    label->setLabelLook(true);
    RP<EditP05> field(new EditP05(L"", 20, 3));
    RP<EditP05> protocol(new EditP05(L"", 20, 3));
    protocol->fixedPitch = true;
    ASSERT_TRUE(label->create(&host));
    ASSERT_TRUE(field->create(&host));
    ASSERT_TRUE(protocol->create(&host));
    // The label look asks for WS_DISABLED, as the style test shows, yet the created window is
    // enabled. What keeps the user from changing the text is ES_READONLY.
    EXPECT_TRUE(label->getCWnd()->IsWindowEnabled());
    EXPECT_TRUE(styleOf(*label) & ES_READONLY);
    EXPECT_FALSE(styleOf(*label) & WS_TABSTOP);
    // Font handles are compared, so the control must use the shared font object itself and not an
    // equal copy.
    EXPECT_EQ(label->getCWnd()->SendMessage(WM_GETFONT), reinterpret_cast<LRESULT>(DlgFont::getSingleton()->getDialogFont()->m_hObject));
    // One proportional font on labels and edits; the fixed one only where a view asks for it.
    EXPECT_EQ(field->getCWnd()->SendMessage(WM_GETFONT), reinterpret_cast<LRESULT>(DlgFont::getSingleton()->getDialogFont()->m_hObject));
    EXPECT_EQ(protocol->getCWnd()->SendMessage(WM_GETFONT), reinterpret_cast<LRESULT>(DlgFont::getSingleton()->getFixedFont()->m_hObject));

    // Disabling is shown by the read-only style while the window stays enabled, so the text can
    // still be selected and scrolled. isEnabled therefore answers from the item's state and not
    // from the window.
    field->setEnabled(false);
    EXPECT_TRUE(field->getCWnd()->IsWindowEnabled());
    EXPECT_TRUE(styleOf(*field) & ES_READONLY);
    EXPECT_FALSE(field->isEnabled());
    field->setReadOnly(false);
    EXPECT_FALSE(styleOf(*field) & ES_READONLY);
}

} // namespace
