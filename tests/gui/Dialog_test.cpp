// Modal dialogs built from item trees, and the controls inside them.
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/DlgFont.h"
#include "gui/Edit.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/GuiTest.h"

#include "support/Box.h"

#include <gtest/gtest.h>

#include <functional>

namespace gt = platform::gui::test;

namespace {

// Notes who reported and, for a check box, its state at that moment, then runs onHandle if one is
// set. checks can be shorter than senders, because other items add no entry to it. The stored
// pointers don't own the items, so the test must keep these alive while it compares.
class Recorder : public DlgHandlerIfc {
public:
    std::vector<DlgItem*> senders;
    std::vector<bool> checks;
    std::function<void(DlgItem*)> onHandle;
    void handle(DlgItem* sender) override
    {
        senders.push_back(sender);
        if (auto* box = dynamic_cast<CheckBox*>(sender))
            checks.push_back(box->isChecked());
        if (onHandle)
            onHandle(sender);
    }
};

// A dialog whose content is built by the test.
class TestDialog : public Dialog {
public:
    bool allowCancel = true;
    int closes = 0;
    // Runs the base version for whatever it does, but the test's flag decides the answer.
    bool canCancel() override
    {
        Dialog::canCancel();
        return allowCancel;
    }
    // Counts refused attempts too: two of them give 2 while the dialog is still open.
    void onClose(bool) override { ++closes; }
};

// Builds the OK and Cancel row for the bottom of a dialog. The local references end with the
// function, so the buttons live on through the row. Without a recorder, OK gets no click handler.
RP<ItemRowAS> buttonRow(Recorder* recorder = nullptr)
{
    RP<ItemRowAS> row(new ItemRowAS);
    RP<OkButton> ok(new OkButton(L"OK", DlgSize{8, 1.8}));
    RP<CancelButton> cancel(new CancelButton(L"Cancel", DlgSize{8, 1.8}));
    if (recorder)
        ok->clickHandler = new DlgCallHandlerIfc(recorder);
    row->add(ok.get());
    row->add(cancel.get());
    return row;
}

// Gives null while the item has no window, that is, until the dialog has created it.
HWND windowOf(DlgItem* item)
{
    return item->getCWnd() ? item->getCWnd()->m_hWnd : nullptr;
}

class DialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // An answer left in the queue means that a dialog the test expected did not open. The
        // queue is then cleared, so that a leftover can't answer a dialog of the next test.
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        gt::clearModalAnswers();
        gt::processEvents();
    }
};

TEST_F(DialogTest, ItemsAreNumberedCreatedAndReachedThroughWmCommand)
{
    Recorder recorder;
    TestDialog dialog;
    dialog.setTitle(L"Ab");
    RP<ItemColAS> content(new ItemColAS);
    RP<Label> label(new Label(L"Label", DlgSize{10, 1}));
    RP<CheckBox> check(new CheckBox(L"Check", DlgSize{10, 1.4}));
    check->clickHandler = new DlgCallHandlerIfc(&recorder);
    content->add(label.get());
    content->add(check.get());
    dialog.setMiddle(content.get());
    dialog.setBottom(buttonRow(&recorder).get());
    std::wstring title;
    // Has to be queued before DoModal, which does not return until the dialog is closed. The
    // callback runs while the dialog is open, so the windows can be examined there, and it must
    // also see to the closing.
    gt::answerNextModal([&](HWND d) {
        wchar_t buffer[8] = {};
        GetWindowTextW(d, buffer, 8);
        title = buffer;
        EXPECT_EQ(dialog.findItem(1001), label.get());  // the middle window is 1000
        EXPECT_EQ(dialog.findItem(1002), check.get());
        EXPECT_EQ(label->getCWnd()->GetParent(), dialog.getMiddleWindow());
        // the check box toggles on each click and tells its handler
        gt::clickButton(windowOf(check.get()));
        gt::clickButton(windowOf(check.get()));
        // an id no item carries only reaches the default processing
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(4711, BN_CLICKED), 0);
        EXPECT_TRUE(IsWindow(d));
        gt::clickButton(GetDlgItem(d, IDOK));  // the OK button sits directly in the dialog
    });
    EXPECT_TRUE(dialog.DoModal(nullptr, true));
    EXPECT_EQ(title, L"Ab");
    // The box starts unchecked, so two clicks report on and then off. Together with the OK click
    // that makes three senders but two checks.
    EXPECT_EQ(recorder.checks, (std::vector<bool>{true, false}));
    ASSERT_EQ(recorder.senders.size(), 3u);
    EXPECT_EQ(recorder.senders[2]->getId(), IDOK);
    EXPECT_EQ(dialog.closes, 1);
    const std::vector<WORD>& t = dialog.getTemplate();
    // The template ends with the title: 0x0041 and 0x0062 are "A" and "b", followed by the
    // terminating zero and one more zero word.
    EXPECT_EQ(std::vector<WORD>(t.end() - 4, t.end()), (std::vector<WORD>{0x0041, 0x0062, 0x0000, 0x0000}));
    // The dialog must have taken itself off the context again, or a later dialog would find a
    // parent that is gone.
    EXPECT_EQ(DlgContextHandler::getDefaultContext()->size(), 0u);
}

TEST_F(DialogTest, RadioGroupReportsOnCreationAndOnClicks)
{
    Recorder groupRecorder;
    Recorder ownRecorder;
    RP<RadioButtonGroup> group(new RadioButtonGroup);
    group->handler = new DlgCallHandlerIfc(&groupRecorder);
    RP<ItemColAS> content(new ItemColAS);
    std::vector<RP<RadioButton>> radios;
    for (const wchar_t* name : {L"one", L"two", L"three"}) {
        radios.emplace_back(new RadioButton(group.get(), name, DlgSize{8, 1.4}, true));
        content->add(radios.back().get());
    }
    radios[2]->clickHandler = new DlgCallHandlerIfc(&ownRecorder);
    // Selected before any window exists, so the group has to keep the choice until the buttons are
    // created.
    group->select(radios[0].get());
    TestDialog dialog;
    dialog.setMiddle(content.get());
    dialog.setBottom(buttonRow().get());
    size_t heardBeforeShown = 0;
    std::vector<bool> checked;
    gt::answerNextModal([&](HWND d) {
        // Taken before the click, so it holds just the reports made during creation: three
        // buttons, three reports.
        heardBeforeShown = groupRecorder.senders.size();
        gt::clickButton(windowOf(radios[2].get()));
        for (auto& r : radios)
            checked.push_back(r->isChecked());
        EndDialog(d, IDCANCEL);
    });
    EXPECT_FALSE(dialog.DoModal(nullptr, true));
    EXPECT_EQ(heardBeforeShown, 3u);  // once per member created
    EXPECT_EQ(groupRecorder.senders.front(), radios[0].get());
    EXPECT_EQ(checked, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(groupRecorder.senders.back(), radios[2].get());
    // This button was created like the other two, yet its own handler heard only the click.
    // Reports on creation go to the group's handler.
    EXPECT_EQ(ownRecorder.senders, (std::vector<DlgItem*>{radios[2].get()}));
}

TEST_F(DialogTest, EnabledStateBeforeAndAfterCreation)
{
    RP<ItemColAS> content(new ItemColAS);
    RP<Button> early(new Button(L"early", DlgSize{8, 1.8}));
    RP<Button> late(new Button(L"late", DlgSize{8, 1.8}));
    // Set before there is a window, so the state has to arrive with the creation style. late
    // covers the other path, where a window that exists is changed.
    early->setEnabled(false);
    content->add(early.get());
    content->add(late.get());
    RP<Edit> edit(new Edit(L"text", DlgSize{10, 3}));
    RP<Edit> display(new Edit(L"shown", DlgSize{10, 3}));
    display->displayOnly = true;
    // Set in conflict with displayOnly; the style checks below show that displayOnly wins and the
    // text stays readable.
    display->password = true;
    content->add(edit.get());
    content->add(display.get());
    TestDialog dialog;
    dialog.setMiddle(content.get());
    dialog.setBottom(buttonRow().get());
    gt::answerNextModal([&](HWND d) {
        EXPECT_TRUE(GetWindowLongW(windowOf(early.get()), GWL_STYLE) & WS_DISABLED);
        late->setEnabled(false);
        EXPECT_TRUE(GetWindowLongW(windowOf(late.get()), GWL_STYLE) & WS_DISABLED);
        // a new edit: multi-line with a vertical bar, client edge, the dialog font (the labels' one)
        DWORD style = static_cast<DWORD>(GetWindowLongW(windowOf(edit.get()), GWL_STYLE));
        EXPECT_TRUE(style & ES_MULTILINE);
        EXPECT_TRUE(style & WS_VSCROLL);
        EXPECT_TRUE(GetWindowLongW(windowOf(edit.get()), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        EXPECT_EQ(SendMessageW(windowOf(edit.get()), WM_GETFONT, 0, 0),
                  reinterpret_cast<LRESULT>(DlgFont::getSingleton()->getDialogFont()->m_hObject));
        // disabling a created edit makes it read-only and keeps the window enabled
        edit->setEnabled(false);
        EXPECT_TRUE(GetWindowLongW(windowOf(edit.get()), GWL_STYLE) & ES_READONLY);
        EXPECT_TRUE(IsWindowEnabled(windowOf(edit.get())));
        // a display-only edit: read-only multi-line in the dialog font, whatever else was set
        DWORD shown = static_cast<DWORD>(GetWindowLongW(windowOf(display.get()), GWL_STYLE));
        EXPECT_TRUE(shown & ES_READONLY);
        EXPECT_TRUE(shown & ES_MULTILINE);
        EXPECT_FALSE(shown & ES_PASSWORD);
        EXPECT_EQ(display->getText(), L"shown");
        EndDialog(d, IDOK);
    });
    EXPECT_TRUE(dialog.DoModal(nullptr, true));
    // the style of a single-line password edit
    Edit secret(L"", DlgSize{5, 1});
    // This edit belongs to no dialog and has no window, so getStyle works from the fields alone.
    secret.multiLine = false;
    secret.password = true;
    DWORD s = secret.getStyle();
    EXPECT_TRUE(s & ES_PASSWORD);
    EXPECT_TRUE(s & ES_AUTOVSCROLL);
    EXPECT_FALSE(s & (ES_MULTILINE | WS_VSCROLL));
    // its text, set before the window exists, is held in a wiping string and handed out only
    // into one
    secret.setText(L"4711");
    EXPECT_EQ(secret.getText(), L"");
    SecretUniString held;
    secret.getSecretText(held);
    EXPECT_EQ(std::wstring(held.w_str()), L"4711");
}

TEST_F(DialogTest, ComboAndListBoxesKeepTheirContentUntilCreated)
{
    RP<ItemColAS> content(new ItemColAS);
    RP<ComboBox> combo(new ComboBox(DlgSize{10, 1.8}));
    for (const wchar_t* s : {L"a", L"b", L"c"})
        combo->addString(s);
    // Kept as an index until the window exists; the callback then finds entry 2, "c", selected.
    combo->setCurSel(2);
    RP<ListBox> list(new ListBox(DlgSize{10, 5}));
    for (const wchar_t* s : {L"0", L"1", L"2", L"3"})
        list->addString(s);
    list->setCurSel(3, false);
    content->add(combo.get());
    content->add(list.get());
    TestDialog dialog;
    dialog.setMiddle(content.get());
    dialog.setBottom(buttonRow().get());
    gt::answerNextModal([&](HWND d) {
        EXPECT_EQ(combo->getCurSel(), 2);
        EXPECT_EQ(combo->getLBText(2), L"c");
        combo->addString(L"d");
        // Still the three entries added before creation: "d" went straight to the window, so the
        // stored list is not a full copy of the content.
        EXPECT_EQ(combo->storedEntries().size(), 3u);  // sent, not stored
        RECT dropped, layout = combo->computeRect(dlgScale());
        SendMessageW(windowOf(combo.get()), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
        // The dropped rectangle covers the closed box and its list, so the difference from the
        // layout height is the 120 pixels added for the list. Comparing heights alone avoids
        // mixing screen and dialog coordinates.
        EXPECT_EQ((dropped.bottom - dropped.top) - (layout.bottom - layout.top), 120);
        EXPECT_EQ(list->getCurSel(), 3);
        // the extent follows the widest entry and never shrinks
        std::wstring wide(40, L'w');
        list->addString(wide);
        int extent = static_cast<int>(SendMessageW(windowOf(list.get()), LB_GETHORIZONTALEXTENT, 0, 0));
        // 40 characters of 7 pixels each make 280, plus three border widths; with a border of 1
        // pixel the extent is 283.
        EXPECT_EQ(extent, 40 * 7 + 3 * GetSystemMetrics(SM_CXBORDER));
        list->addString(L"x");
        EXPECT_EQ(SendMessageW(windowOf(list.get()), LB_GETHORIZONTALEXTENT, 0, 0), extent);
        list->setCurSel(1, false);  // refused for a single-selection list
        EXPECT_EQ(list->getCurSel(), 3);
        EndDialog(d, IDOK);
    });
    EXPECT_TRUE(dialog.DoModal(nullptr, true));
}

TEST_F(DialogTest, CancelRefusedKeepsTheDialogOpen)
{
    TestDialog dialog;
    dialog.allowCancel = false;
    dialog.setBottom(buttonRow().get());
    gt::answerNextModal([&](HWND d) {
        HWND cancel = GetDlgItem(d, IDCANCEL);
        SetFocus(cancel);
        // Escape and the close box reach the dialog by different messages, yet both must ask
        // canCancel. Each attempt calls onClose once, which gives the 2 checked below.
        gt::pressKey(cancel, VK_ESCAPE);
        SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
        EXPECT_TRUE(IsWindow(d));
        EXPECT_EQ(dialog.closes, 2);
        // The next Escape is now accepted, which ends DoModal with false.
        dialog.allowCancel = true;
        gt::pressKey(cancel, VK_ESCAPE);
    });
    EXPECT_FALSE(dialog.DoModal(nullptr, true));
}

TEST_F(DialogTest, NestedDialogsTakeTheirParentFromTheContext)
{
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, L"main", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    DlgContextHandler* context = DlgContextHandler::getDefaultContext();
    context->addDlg(&frame);  // as the main window does when it is created
    TestDialog outer;
    outer.setBottom(buttonRow().get());
    TestDialog inner;
    inner.setBottom(buttonRow().get());
    HWND outerOwner = nullptr;
    HWND innerOwner = nullptr;
    HWND outerWindow = nullptr;
    gt::answerNextModal([&](HWND d) {
        outerWindow = d;
        outerOwner = GetParent(d);
        // Queued from within the answer to outer, whose own answer is already in use, so this one
        // goes to inner when it opens.
        gt::answerNextModal([&](HWND i) {
            innerOwner = GetParent(i);
            EndDialog(i, IDOK);
        });
        EXPECT_TRUE(inner.DoModalLeavingParent());
        // Reached only after inner has closed, so the two dialogs end in reverse order of opening.
        EndDialog(d, IDOK);
    });
    EXPECT_TRUE(outer.DoModalLeavingParent());
    EXPECT_EQ(outerOwner, frame.m_hWnd);
    EXPECT_EQ(innerOwner, outerWindow);
    // a disabled window stays disabled after a dialog ran over it
    frame.EnableWindow(FALSE);
    // A modal dialog disables its owner and enables it again at the end. It must bring back the
    // earlier state and not simply enable, or this frame would come out enabled.
    TestDialog third;
    third.setBottom(buttonRow().get());
    gt::answerNextModal([](HWND d) { EndDialog(d, IDOK); });
    third.DoModalLeavingParent();
    EXPECT_FALSE(frame.IsWindowEnabled());
    // Takes off the frame added by hand above. The dialogs have removed themselves, so the context
    // is now empty.
    context->exitDlg();
    EXPECT_EQ(context->getTopMost(), nullptr);
    EXPECT_EQ(context->getParent(), nullptr);
    frame.DestroyWindow();
    // no main window and an empty context: no parent
    TestDialog alone;
    alone.setBottom(buttonRow().get());
    // Starts as a value other than null, so the check for null at the end also proves that the
    // callback ran and stored the parent.
    HWND owner = reinterpret_cast<HWND>(1);
    gt::answerNextModal([&](HWND d) {
        owner = GetParent(d);
        EndDialog(d, IDOK);
    });
    alone.DoModalLeavingParent();
    EXPECT_EQ(owner, nullptr);
}

using Tall = Box;  // a content taller than the screen

TEST_F(DialogTest, ScrollableDialogFitsTheWorkArea)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // One layout unit is 13 pixels high here. A work area of 1040 pixels gives 80 units, so the
    // box gets 160 and can't fit without scrolling.
    double screenUnits = (work.bottom - work.top) / 13.0;
    RP<Tall> tall(new Tall(20, screenUnits * 2));
    TestDialog dialog;
    dialog.setScrollable(true);
    dialog.setMiddle(tall.get());
    RECT window{};
    int vMax = 0;
    gt::answerNextModal([&](HWND d) {
        // Measured while the dialog is open, because its window is destroyed before DoModal
        // returns.
        GetWindowRect(d, &window);
        vMax = dialog.getMiddleWindow()->getVMax();
        EndDialog(d, IDOK);
    });
    dialog.DoModal(nullptr, true);
    EXPECT_LE(window.bottom - window.top, work.bottom - work.top);
    EXPECT_GT(vMax, 0);  // the middle area scrolls

    RP<Tall> wide(new Tall(60, 5));
    TestDialog limited;
    limited.setScrollable(true);
    // The content asks for a width of 60 units and the limit is 30, so the middle window must come
    // out at 30, half of what the box wants.
    limited.setMaxSize(30, 0);
    limited.setMiddle(wide.get());
    double middleWidth = 0;
    gt::answerNextModal([&](HWND d) {
        middleWidth = limited.getMiddleWindow()->getSize().width;
        EndDialog(d, IDOK);
    });
    limited.DoModal(nullptr, true);
    EXPECT_DOUBLE_EQ(middleWidth, 30);
}

TEST_F(DialogTest, GroupBoxHidesOnlyItsFrameAndIconsKeepTheirSize)
{
    RP<Label> inside(new Label(L"inside", DlgSize{10, 1}));
    RP<GroupBoxAS> group(new GroupBoxAS(L"Group", inside.get(), DlgSize{1, 1}));
    RP<Icon> icon(new Icon(4711, 32));  // no such resource: an empty icon control of 32 pixels
    RP<ItemColAS> content(new ItemColAS);
    content->add(group.get());
    content->add(icon.get());
    TestDialog dialog;
    dialog.setMiddle(content.get());
    gt::answerNextModal([&](HWND d) {
        // The frame and the label inside it have separate windows, so hiding the group must leave
        // the label showing.
        group->setVisible(false);
        EXPECT_FALSE(IsWindowVisible(windowOf(group.get())));
        EXPECT_TRUE(IsWindowVisible(windowOf(inside.get())));
        EXPECT_EQ(icon->getId(), 4711);
        // The size is held in layout units: 32 / 13 is about 2.46. Converting back must give 32
        // pixels again, since a rounding loss would resize the icon.
        EXPECT_DOUBLE_EQ(icon->getSize().width, 32.0 / 13);
        RECT r;
        GetWindowRect(windowOf(icon.get()), &r);
        EXPECT_EQ(r.right - r.left, 32);
        EXPECT_EQ(r.bottom - r.top, 32);
        // This dialog has no button row, so the callback has to close it itself.
        EndDialog(d, IDOK);
    });
    dialog.DoModal(nullptr, true);
}

} // namespace
