// The standard and common controls through their messages, drawing and text measurement,
// property sheets and the common dialogs.
#include "platform/Locations.h"
#include "platform/TextConv.h"
#include "platform/gui/AfxPropSheet.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/TextMeasure.h"
#include "platform/gui/UiLanguage.h"

#include "support/DeepFolder.h"
#include "support/ScratchDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gt = platform::gui::test;
using platform::gui::FixedTextMeasure;
using platform::gui::ScopedTextMeasure;

namespace {

// Records the notifications its children send.
class Host : public CWnd {
public:
    std::vector<std::pair<int, int>> commands;  // (id, code)
    std::vector<std::pair<int, UINT>> notes;     // (id, code)
    std::vector<NMLISTVIEW> itemChanges;
    std::vector<NMTREEVIEWW> treeChanges;
    LRESULT expandAnswer = 0;
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override
    {
        auto* h = reinterpret_cast<NMHDR*>(lParam);
        notes.emplace_back(static_cast<int>(h->idFrom), h->code);
        if (h->code == LVN_ITEMCHANGED)
            itemChanges.push_back(*reinterpret_cast<NMLISTVIEW*>(lParam));
        if (h->code == TVN_SELCHANGEDW || h->code == TVN_ITEMEXPANDINGW)
            treeChanges.push_back(*reinterpret_cast<NMTREEVIEWW*>(lParam));
        if (h->code == TVN_ITEMEXPANDINGW)
            *result = expandAnswer;
        return TRUE;
    }
    bool sent(int id, UINT code) const
    {
        for (auto& n : notes)
            if (n.first == id && n.second == code)
                return true;
        for (auto& c : commands)
            if (c.first == id && static_cast<UINT>(c.second) == code)
                return true;
        return false;
    }
};

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 500, 400,
                                  nullptr, nullptr));
    }
    void TearDown() override
    {
        host.DestroyWindow();
        gt::clearModalAnswers();
        gt::processEvents();
    }
    HWND make(LPCWSTR cls, DWORD style, int id, LPCWSTR text = L"", int w = 200, int h = 100)
    {
        return CreateWindowExW(WS_EX_CLIENTEDGE, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, w, h, host.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    }
    std::wstring text(HWND h)
    {
        std::wstring t(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
        t.resize(static_cast<size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
        return t;
    }
    Host host;
};

TEST_F(ControlsTest, EditsKeepWin32LineEndsSelectionAndWrapWithTheMeasure)
{
    FixedTextMeasure fixed(7, 13);
    ScopedTextMeasure scope(&fixed);
    HWND multi = make(L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, 10);
    SetWindowTextW(multi, L"ab\r\ncd");
    EXPECT_EQ(text(multi), L"ab\r\ncd");
    EXPECT_FALSE(host.sent(10, EN_CHANGE));  // a multi-line edit's WM_SETTEXT reports no change
    SendMessageW(multi, EM_SETSEL, 3, 5);    // indices count "\r\n" as two
    DWORD start = 0, end = 0;
    SendMessageW(multi, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 4u);  // inside "\r\n" moves to the next line's start
    EXPECT_EQ(end, 5u);
    SendMessageW(multi, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(L"X"));
    EXPECT_EQ(text(multi), L"ab\r\nXd");
    EXPECT_TRUE(host.sent(10, EN_CHANGE));
    // wrapping: 70 pixels hold 10 characters of 7 pixels
    RECT format{0, 0, 70, 20000};
    SendMessageW(multi, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
    SetWindowTextW(multi, L"aaaa bbbb cccc dddddddddddddd\r\n\r\nx");
    EXPECT_EQ(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 6);  // "aaaa bbbb ", "cccc ", 2 × d, "", "x"
    // single line: a password edit, text changes reported, read-only by message
    HWND single = make(L"EDIT", ES_PASSWORD | ES_AUTOHSCROLL, 11);
    SetWindowTextW(single, L"1234");
    EXPECT_TRUE(host.sent(11, EN_CHANGE));
    // its text goes straight into the caller's buffer, cut to the buffer like any window text
    wchar_t back[8] = {};
    EXPECT_EQ(GetWindowTextLengthW(single), 4);
    EXPECT_EQ(GetWindowTextW(single, back, 8), 4);
    EXPECT_EQ(std::wstring(back), L"1234");
    EXPECT_EQ(GetWindowTextW(single, back, 3), 2);
    EXPECT_EQ(std::wstring(back), L"12");
    SetWindowTextW(single, L"56\r\n78");  // a single line ends at the first line break
    EXPECT_EQ(GetWindowTextW(single, back, 8), 2);
    EXPECT_EQ(std::wstring(back), L"56");
    EXPECT_EQ(SendMessageW(single, EM_GETPASSWORDCHAR, 0, 0) != 0, true);
    SendMessageW(single, EM_SETREADONLY, TRUE, 0);
    EXPECT_TRUE(GetWindowLongW(single, GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(SendMessageW(single, EM_GETLINECOUNT, 0, 0), 1);
}

// Appending as Win32 programs append: the caret to the end (the text's length), the text put
// in there. Every Win32 index finds its place (one inside "\r\n" the next line's start), the
// selection moves no view until EM_SCROLLCARET, a replacement that cannot be undone leaves
// nothing to undo, and a line separator, typed (Shift+Enter) or handed in, is a line break.
TEST_F(ControlsTest, MultiLineEditsAppendAtTheEndAndCountLineBreaksAsWin32Does)
{
    HWND edit = make(L"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL,
                     12, L"", 200, 60);
    std::wstring expected;
    for (int i = 0; i < 40; ++i) {
        const int end = GetWindowTextLengthW(edit);
        ASSERT_EQ(end, static_cast<int>(expected.size()));
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
        const std::wstring piece = (i % 10 == 3 ? L"\r\n" : L"") + std::wstring(i ? L"\r\n" : L"") + L"Zeile " + std::to_wstring(i);
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
        expected += piece;
    }
    EXPECT_EQ(text(edit), expected);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 44);  // 40 lines and 4 empty ones
    EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "EM_SETSEL scrolled";
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    EXPECT_GT(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 30);

    // every index, against the Win32 rule on the text itself
    SetWindowTextW(edit, L"ab\r\n\r\ncd\r\n");
    const std::wstring small = text(edit);
    for (int index = 0; index <= static_cast<int>(small.size()) + 2; ++index) {
        int place = std::min(index, static_cast<int>(small.size()));
        if (place > 0 && place < static_cast<int>(small.size()) && small[static_cast<size_t>(place) - 1] == L'\r')
            ++place;
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(index), index);
        DWORD start = 0;
        DWORD end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(static_cast<int>(start), place) << index;
        EXPECT_EQ(static_cast<int>(end), place) << index;
    }

    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"x\u2028y"));
    EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    EXPECT_EQ(text(edit), L"x\r\ny" + small);
    EXPECT_EQ(GetWindowTextLengthW(edit), static_cast<int>(text(edit).size()));

    HWND typed = make(L"EDIT", ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, 13, L"", 200, 60);
    SetFocus(typed);
    gt::typeText(typed, L"a");
    gt::pressKey(typed, VK_RETURN, true);
    gt::typeText(typed, L"b");
    EXPECT_EQ(text(typed), L"a\r\nb");
    EXPECT_EQ(GetWindowTextLengthW(typed), 4);
    EXPECT_EQ(SendMessageW(typed, EM_GETLINECOUNT, 0, 0), 2);
}

// A check box or radio button takes a click anywhere in its window, as on Windows (Qt's own
// take one on the mark and the text alone): the right half of a wide one chooses and ticks.
TEST_F(ControlsTest, CheckBoxesAndRadioButtonsTakeAClickAnywhereInThem)
{
    HWND radio = make(L"BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP, 20, L"aktiv", 254, 24);
    HWND check = CreateWindowExW(0, L"BUTTON", L"PIN-Pad", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 40,
                                 254, 24, host.m_hWnd, reinterpret_cast<HMENU>(21), nullptr, nullptr);
    gt::processEvents();
    gt::clickMouse(radio, POINT{200, 12});
    EXPECT_EQ(SendMessageW(radio, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(host.sent(20, BN_CLICKED));
    gt::clickMouse(check, POINT{240, 12});
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    gt::clickMouse(check, POINT{130, 12});
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(std::count(host.commands.begin(), host.commands.end(), std::make_pair(21, static_cast<int>(BN_CLICKED))), 2);
}

// The colour painted inside the text area, away from the text, on every road an edit takes to
// read-only or back: as created, by message, created hidden and shown later at its size (the way
// a dialog unfolds a details field), disabled.
TEST_F(ControlsTest, ReadOnlyAndDisabledEditsAreDrawnOnTheWindowBackground)
{
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    const COLORREF field = GetSysColor(COLOR_WINDOW);
    ASSERT_NE(background, field);
    constexpr DWORD single = ES_AUTOHSCROLL;
    constexpr DWORD multi = ES_MULTILINE | WS_VSCROLL | WS_HSCROLL;
    enum class Then { Nothing, MakeReadOnly, MakeWritable, Disable };
    struct Case {
        const char* what;
        DWORD style;
        bool createdHidden;
        Then then;
        COLORREF expected;
    };
    const Case cases[] = {
        {"single writable", single, false, Then::Nothing, field},
        {"single read-only", single | ES_READONLY, false, Then::Nothing, background},
        {"single disabled", single | WS_DISABLED, false, Then::Nothing, background},
        {"single made read-only", single, false, Then::MakeReadOnly, background},
        {"single made writable again", single | ES_READONLY, false, Then::MakeWritable, field},
        {"single disabled later", single, false, Then::Disable, background},
        {"multi writable, hidden then shown", multi, true, Then::Nothing, field},
        {"multi read-only", ES_MULTILINE | ES_READONLY, false, Then::Nothing, background},
        {"multi read-only, hidden then shown", multi | ES_READONLY, true, Then::Nothing, background},
        {"multi made read-only", multi, false, Then::MakeReadOnly, background},
        {"multi made read-only while hidden", multi, true, Then::MakeReadOnly, background},
        {"multi made writable again", multi | ES_READONLY, true, Then::MakeWritable, field},
        {"multi disabled later", multi, false, Then::Disable, background},
    };
    int id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool isMulti = c.style & ES_MULTILINE;
        const SIZE size = isMulti ? SIZE{200, 100} : SIZE{100, 24};
        const POINT blank = isMulti ? POINT{120, 60} : POINT{80, 12};  // beside and below the text
        HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", isMulti ? L"6982 security\r\nnot satisfied" : L"ab",
                                    WS_CHILD | (c.createdHidden ? 0 : WS_VISIBLE) | c.style, 0, 0,
                                    c.createdHidden ? 0 : size.cx, c.createdHidden ? 0 : size.cy, host.m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id++)), nullptr, nullptr);
        ASSERT_TRUE(edit);
        switch (c.then) {
        case Then::Nothing: break;
        case Then::MakeReadOnly: SendMessageW(edit, EM_SETREADONLY, TRUE, 0); break;
        case Then::MakeWritable: SendMessageW(edit, EM_SETREADONLY, FALSE, 0); break;
        case Then::Disable: EnableWindow(edit, FALSE); break;
        }
        if (c.createdHidden) {
            MoveWindow(edit, 0, 0, size.cx, size.cy, TRUE);
            ShowWindow(edit, SW_SHOW);
        }
        gt::processEvents();
        EXPECT_TRUE(IsWindowVisible(edit));
        EXPECT_EQ(gt::grabPixel(edit, blank), c.expected);
        DestroyWindow(edit);
    }
}

TEST_F(ControlsTest, ComboAndListBoxesSortSelectAndNotifyOnlyTheUser)
{
    HWND combo = make(L"COMBOBOX", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 20, L"", 150, 150);
    for (LPCWSTR s : {L"pear", L"Apple", L"fig"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);  // nothing chosen yet
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"FIG")), 1);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(text(combo), L"pear");
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_FALSE(host.sent(20, CBN_SELCHANGE));
    RECT closed, dropped;
    GetWindowRect(combo, &closed);
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.bottom - dropped.top, 150);  // the rectangle given holds the open list
    EXPECT_LT(closed.bottom - closed.top, 150);

    HWND single = make(L"LISTBOX", LBS_NOTIFY | WS_VSCROLL, 21);
    HWND multi = make(L"LISTBOX", LBS_NOTIFY | LBS_MULTIPLESEL, 22);
    for (HWND l : {single, multi})
        for (LPCWSTR s : {L"a", L"b", L"c"})
            SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_EQ(SendMessageW(single, LB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(single, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(single, LB_SETSEL, TRUE, 2), LB_ERR);  // single selection: refused
    EXPECT_EQ(SendMessageW(multi, LB_SETCURSEL, 1, 0), LB_ERR);   // multiple selection: refused
    SendMessageW(multi, LB_SETSEL, TRUE, 0);
    SendMessageW(multi, LB_SETSEL, TRUE, 2);
    int items[4] = {};
    EXPECT_EQ(SendMessageW(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
    EXPECT_EQ(items[1], 2);
    EXPECT_FALSE(host.sent(21, LBN_SELCHANGE));
    // a click by the user selects and is reported
    LRESULT height = SendMessageW(single, LB_GETITEMHEIGHT, 0, 0);
    RECT item;
    SendMessageW(single, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    gt::clickMouse(single, POINT{item.left + 3, item.top + static_cast<LONG>(height) / 2});
    EXPECT_EQ(SendMessageW(single, LB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(host.sent(21, LBN_SELCHANGE));
}

// The narrow SendMessageA of the messages that hand a text out (WM_GETTEXT, LB_GETTEXT,
// CB_GETLBTEXT, EM_GETLINE) and of their length messages: the UTF-8 text goes into the caller's
// buffer within its size, cut before a character that does not fit whole, and lengths count
// bytes. Every buffer is exactly as large as the size given, so an overrun shows under
// AddressSanitizer.
// Wide text is UTF-16: a character beyond U+FFFF crosses into the window and back as its
// surrogate pair, in a control's own text, an item and what Qt shows (U+1D400, CJK extension B,
// an emoji). An element above 0xFFFF, which wide text should not hold, arrives as its pair.
TEST_F(ControlsTest, CharactersBeyondTheBmpCrossAsSurrogatePairs)
{
    const std::wstring units{L'E', L'v', L'i', L'l', 0xD835, 0xDC00, L' ', 0xD840, 0xDC0B, L' ', 0xD83D, 0xDE00};
    HWND label = make(L"STATIC", 0, 40, units.c_str());
    HWND edit = make(L"EDIT", ES_AUTOHSCROLL, 41, units.c_str());
    HWND list = make(L"LISTBOX", 0, 42);
    HWND combo = make(L"COMBOBOX", CBS_DROPDOWNLIST, 43);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(units.c_str()));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(units.c_str()));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(text(label), units);
    EXPECT_EQ(text(edit), units);
    EXPECT_EQ(text(combo), units);
    std::wstring item(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, 0, 0)), L'\0');
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item.data()));
    EXPECT_EQ(item, units);
    const std::vector<gt::ShownText> shown = gt::shownTexts(label);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, units);

    const std::wstring codePoint{L'A', static_cast<wchar_t>(0x1D400)};
    SetWindowTextW(edit, codePoint.c_str());
    EXPECT_EQ(text(edit), (std::wstring{L'A', 0xD835, 0xDC00}));
}

TEST_F(ControlsTest, NarrowTextMessagesFillTheCallersBufferWithinItsSize)
{
    const std::wstring wide = L"Grüße aus Köln";
    const std::string utf8 = "Grüße aus Köln";
    const auto length = static_cast<LRESULT>(utf8.size());
    HWND edit = make(L"EDIT", ES_AUTOHSCROLL, 30, wide.c_str());
    HWND list = make(L"LISTBOX", 0, 31);
    HWND combo = make(L"COMBOBOX", CBS_DROPDOWNLIST, 32);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    const auto narrowText = [](HWND window, size_t size) {
        auto buffer = std::make_unique<char[]>(size);
        const LRESULT n = SendMessageA(window, WM_GETTEXT, size, reinterpret_cast<LPARAM>(buffer.get()));
        return std::make_pair(n, std::string(buffer.get()));
    };

    EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), length);
    struct Row {
        size_t size;
        std::string shown;
    };
    // "ü" and "ß" are two bytes each: a buffer that ends inside one stops before it.
    for (const Row& row : {Row{1, ""}, Row{3, "Gr"}, Row{4, "Gr"}, Row{5, "Grü"}, Row{6, "Grü"}, Row{7, "Grüß"},
                           Row{utf8.size(), utf8.substr(0, utf8.size() - 1)}, Row{utf8.size() + 1, utf8},
                           Row{64, utf8}}) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(narrowText(edit, row.size), std::make_pair(static_cast<LRESULT>(row.shown.size()), row.shown));
    }
    char untouched = 'x';
    EXPECT_EQ(SendMessageA(edit, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(&untouched)), 0);
    EXPECT_EQ(untouched, 'x');
    char shortBuffer[5];
    EXPECT_EQ(GetWindowTextA(edit, shortBuffer, 5), 4);
    EXPECT_EQ(std::string(shortBuffer), "Grü");

    // A worker's call gets the same, answered by the GUI thread.
    std::pair<LRESULT, std::string> fromWorker;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fromWorker = narrowText(edit, 5);
        done = true;
    });
    EXPECT_TRUE(gt::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromWorker, std::make_pair(LRESULT{4}, std::string("Grü")));

    // List and combo box items: the length message counts the bytes a buffer needs (less its NUL).
    struct Item {
        HWND window;
        UINT lengthMessage, textMessage;
        LRESULT error;
    };
    for (const Item& item : {Item{list, LB_GETTEXTLEN, LB_GETTEXT, LB_ERR}, Item{combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, CB_ERR}}) {
        SCOPED_TRACE(item.textMessage);
        const LRESULT needed = SendMessageA(item.window, item.lengthMessage, 0, 0);
        ASSERT_EQ(needed, length);
        auto buffer = std::make_unique<char[]>(static_cast<size_t>(needed) + 1);
        EXPECT_EQ(SendMessageA(item.window, item.textMessage, 0, reinterpret_cast<LPARAM>(buffer.get())), length);
        EXPECT_EQ(std::string(buffer.get()), utf8);
        EXPECT_EQ(SendMessageA(item.window, item.lengthMessage, 1, 0), item.error);
        EXPECT_EQ(SendMessageA(item.window, item.textMessage, 1, reinterpret_cast<LPARAM>(buffer.get())), item.error);
    }

    // EM_GETLINE: the size in bytes in the buffer's first WORD, the line without a NUL.
    auto line = std::make_unique<char[]>(5);
    const WORD room = 5;
    std::memcpy(line.get(), &room, sizeof room);
    EXPECT_EQ(SendMessageA(edit, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line.get())), 4);
    EXPECT_EQ(std::string(line.get(), 4), "Grü");
}

TEST_F(ControlsTest, ListViewColumnsShiftAndStateChangesAreReported)
{
    CListCtrl list;
    ASSERT_TRUE(list.Create(LVS_REPORT | LVS_SINGLESEL | WS_VISIBLE, CRect(0, 0, 300, 200), &host, 30));
    list.InsertColumn(0, L"A", LVCFMT_LEFT, 50);
    list.InsertColumn(1, L"C", LVCFMT_RIGHT, 60);
    list.InsertColumn(1, L"B", LVCFMT_LEFT, 70);  // between the two
    list.InsertItem(0, L"a0");
    list.SetItemText(0, 1, L"b0");
    list.SetItemText(0, 2, L"c0");
    list.InsertItem(1, L"a1");
    list.SetItemData(1, 77);
    EXPECT_EQ(list.GetColumnWidth(1), 70);
    EXPECT_EQ(list.GetColumnWidth(2), 60);
    EXPECT_TRUE(list.DeleteColumn(0));
    EXPECT_EQ(list.GetItemText(0, 0), L"b0");
    EXPECT_EQ(list.GetItemText(0, 1), L"c0");
    EXPECT_EQ(list.GetColumnWidth(0), 70);
    EXPECT_FALSE(list.DeleteColumn(5));
    EXPECT_EQ(list.GetItemData(1), 77u);

    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);  // single selection: row 0 goes
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    ASSERT_GE(host.itemChanges.size(), 3u);
    EXPECT_EQ(host.itemChanges[0].iItem, 0);
    EXPECT_EQ(host.itemChanges[0].uNewState & LVIS_SELECTED, static_cast<UINT>(LVIS_SELECTED));
    // the deselection of row 0 comes before the selection of row 1
    EXPECT_EQ(host.itemChanges[1].iItem, 0);
    EXPECT_EQ(host.itemChanges[1].uNewState & LVIS_SELECTED, 0u);
    EXPECT_EQ(host.itemChanges[2].iItem, 1);
    EXPECT_EQ(host.itemChanges[2].lParam, 77);
    CRect cell;
    EXPECT_TRUE(list.GetSubItemRect(1, 1, LVIR_BOUNDS, cell));
    EXPECT_EQ(list.HitTest(CPoint(cell.left + 2, cell.top + 2)), 1);
}

TEST_F(ControlsTest, TreeViewSelectionAndExpansionNotifyTheParent)
{
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(TVS_HASBUTTONS | TVS_LINESATROOT | WS_VISIBLE, CRect(0, 0, 300, 200), &host, 40));
    HTREEITEM root = tree.InsertItem(L"root");
    HTREEITEM b = tree.InsertItem(L"b", root);
    HTREEITEM a = tree.InsertItem(L"a", root, TVI_FIRST);
    tree.SetItemData(b, 5);
    EXPECT_EQ(tree.GetChildItem(root), a);
    EXPECT_EQ(tree.GetNextSiblingItem(a), b);
    EXPECT_EQ(tree.GetParentItem(b), root);
    EXPECT_EQ(tree.GetCount(), 3u);
    // expanding by message reports nothing
    tree.Expand(root, TVE_EXPAND);
    EXPECT_TRUE(tree.GetItemState(root, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_FALSE(host.sent(40, TVN_ITEMEXPANDINGW));
    tree.SelectItem(b);
    ASSERT_TRUE(host.sent(40, TVN_SELCHANGEDW));
    EXPECT_EQ(host.treeChanges.back().itemNew.hItem, b);
    EXPECT_EQ(host.treeChanges.back().itemNew.lParam, 5);
    EXPECT_EQ(tree.GetSelectedItem(), b);
    // deleting an item forgets its handle
    EXPECT_TRUE(tree.DeleteItem(a));
    EXPECT_EQ(tree.GetItemText(a), L"");
    EXPECT_EQ(tree.GetCount(), 2u);
    EXPECT_TRUE(host.sent(40, TVN_DELETEITEMW));
}

TEST_F(ControlsTest, MemoryContextsDrawAndMeasureWithTheInstalledMeasure)
{
    FixedTextMeasure fixed(6, 15, 2);
    ScopedTextMeasure scope(&fixed);
    CWindowDC screen(nullptr);
    CSize extent = screen.GetTextExtent(L"Hello");
    EXPECT_EQ(extent, CSize(30, 15));
    CFont bold;
    LOGFONTW lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_BOLD;
    bold.CreateFontIndirect(&lf);
    CFont* old = screen.SelectObject(&bold);
    EXPECT_EQ(screen.GetTextExtent(L"Hi"), CSize(16, 15));
    screen.SelectObject(old);
    RECT calc{0, 0, 40, 0};
    screen.DrawText(std::wstring(L"one two three"), &calc, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(calc.bottom, 45);  // "one two" does not fit 40 pixels: three lines
    EXPECT_EQ(calc.right, 30);

    CDC memory;
    ASSERT_TRUE(memory.CreateCompatibleDC(&screen));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 20, 10));
    CBitmap* previous = memory.SelectObject(&bitmap);
    memory.FillSolidRect(0, 0, 20, 10, RGB(255, 255, 255));
    memory.FillSolidRect(5, 2, 3, 3, RGB(10, 20, 30));
    EXPECT_EQ(memory.GetPixel(6, 3), RGB(10, 20, 30));
    EXPECT_EQ(memory.GetPixel(0, 0), RGB(255, 255, 255));
    CDC copy;
    ASSERT_TRUE(copy.CreateCompatibleDC(&screen));
    CBitmap target;
    target.CreateCompatibleBitmap(&screen, 20, 10);
    copy.SelectObject(&target);
    copy.BitBlt(0, 0, 20, 10, &memory, 0, 0, SRCCOPY);
    EXPECT_EQ(copy.GetPixel(7, 4), RGB(10, 20, 30));
    memory.SelectObject(previous);
    BITMAP info;
    EXPECT_EQ(bitmap.GetBitmap(&info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 20);
}

// A page that records its activation.
class Page : public CPropertyPage {
public:
    explicit Page(const std::wstring& title) : name(title)
    {
        // 14 words: style WS_CHILD | WS_VISIBLE, extended WS_EX_CONTROLPARENT, 0 items, 10 10 100 100, no menu, class, title
        words = {0x0000, 0x5000, 0x0000, 0x0001, 0, 10, 10, 100, 100, 0, 0, 0, 0, 0};
        m_psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        m_psp.pResource = reinterpret_cast<LPCDLGTEMPLATE>(words.data());
        m_psp.pszTitle = name.c_str();
    }
    BOOL OnInitDialog() override
    {
        inits++;
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override
    {
        activations++;
        return TRUE;
    }
    std::wstring name;
    std::vector<WORD> words;
    int inits = 0;
    int activations = 0;
};

TEST_F(ControlsTest, ChildPropertySheetCreatesPagesWhenShownAndSwitchesWithCtrlTab)
{
    Page first(L"First");
    Page second(L"Second");
    CPropertySheet sheet;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    sheet.SetActivePage(1);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    ASSERT_TRUE(sheet.Create(&host, WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CONTROLPARENT));
    EXPECT_EQ(first.m_hWnd, nullptr);  // not shown yet
    EXPECT_EQ(second.inits, 1);
    EXPECT_EQ(sheet.GetTabControl()->GetItemCount(), 2);
    EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 1);
    RECT margins{500, 500, 500, 500};
    sheet.GetTabControl()->AdjustRect(TRUE, &margins);
    EXPECT_EQ(500 - margins.left, 2);
    EXPECT_GT(500 - margins.top, 10);
    // Ctrl+Tab from inside a page's window goes to the next page (round)
    HWND inside = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 50, 20, second.m_hWnd,
                                  nullptr, nullptr, nullptr);
    SetFocus(inside);
    gt::pressKey(inside, VK_TAB, false, true);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(GetFocus(), sheet.GetTabControl()->m_hWnd);  // the focus left with the page: on the strip
    EXPECT_EQ(first.inits, 1);
    EXPECT_TRUE(IsWindowVisible(first.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(second.m_hWnd));
    sheet.SetActivePage(1);
    EXPECT_EQ(second.inits, 1);  // created once
    EXPECT_EQ(second.activations, 2);
    sheet.DestroyWindow();
}

// The names hold umlauts, a space and characters beyond Latin-1 (U+2013, U+20AC), as a German
// holder's names do: the extension check and the display name take them as they are.
TEST_F(ControlsTest, FileDialogsAndFolderBrowserTakeTheTestAnswer)
{
    ScratchDir dir;
    wchar_t file[MAX_PATH] = L"start.txt";
    OPENFILENAMEW ofn;
    ofn.hwndOwner = host.m_hWnd;
    ofn.lpstrFilter = L"Text\0*.txt;*.log\0All\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"txt";
    ofn.Flags = OFN_OVERWRITEPROMPT;
    const std::wstring chosen = platform::utf8ToWide(dir.path()) + L"/Pr\u00fcfung M\u00e4rz \u2013 \u20ac";
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& r) -> std::optional<std::wstring> {
        EXPECT_EQ(r.kind, gt::FileDialogRequest::Save);
        EXPECT_EQ(r.initialFile, L"start.txt");
        EXPECT_EQ(r.filters.size(), 2u);
        EXPECT_EQ(r.filters[0].second, L"*.txt;*.log");
        return chosen;
    });
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::wstring(file), chosen + L".txt");
    EXPECT_EQ(std::wstring(file + ofn.nFileOffset), L"Pr\u00fcfung M\u00e4rz \u2013 \u20ac.txt");
    // cancelled, and too small a buffer
    gt::answerNextFileDialog([](const gt::FileDialogRequest&) { return std::nullopt; });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    ofn.nMaxFile = 4;
    gt::answerNextFileDialog([&](const gt::FileDialogRequest&) -> std::optional<std::wstring> { return chosen; });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);

    struct Start {
        static int callback(HWND window, UINT message, LPARAM, LPARAM data)
        {
            if (message == BFFM_INITIALIZED)
                SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
            return 0;
        }
    };
    const std::wstring start = platform::utf8ToWide(dir.path());
    BROWSEINFOW bi;
    bi.hwndOwner = host.m_hWnd;
    bi.lpfn = Start::callback;
    bi.lParam = reinterpret_cast<LPARAM>(start.c_str());
    wchar_t name[MAX_PATH] = {};
    bi.pszDisplayName = name;
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& r) -> std::optional<std::wstring> {
        EXPECT_EQ(r.kind, gt::FileDialogRequest::Folder);
        EXPECT_EQ(r.initialDirectory, start);
        return start + L"/J\u00fcrgen Gr\u00f6\u00dfmann \u2013 \u20ac";
    });
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
    ASSERT_NE(list, nullptr);
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListW(list, path));
    EXPECT_EQ(std::wstring(path), start + L"/J\u00fcrgen Gr\u00f6\u00dfmann \u2013 \u20ac");
    EXPECT_EQ(std::wstring(name), L"J\u00fcrgen Gr\u00f6\u00dfmann \u2013 \u20ac");
    CoTaskMemFree(list);
}

// Every path a common dialog gives is taken whole up to the system's limit, 4,095 bytes and 255
// for a name (an umlaut takes two): on the program's own road (chooseFile, chooseFolder) and
// through a caller's buffer of the system's size. Beyond it the answer is no choice and says
// why, never a cancel; a buffer of the old 260 units is told too small, never filled with a cut
// path.
TEST_F(ControlsTest, ADialogsPathIsTakenWholeUpToTheSystemsLimitAndNeverAsACancel)
{
    using Outcome = platform::gui::DialogAnswer::Outcome;
    const struct {
        const char* what;
        std::wstring path;
        bool taken;
    } rows[] = {
        {"259 characters", deepPathOf(259), true},
        {"300 characters", deepPathOf(300), true},
        {"4,000 characters", deepPathOf(4000), true},
        {"4,095 bytes: the limit", deepPathOf(4095), true},
        {"4,096 bytes", deepPathOf(4096), false},
        {"2,200 characters with umlauts: 4,180 bytes", deepPathOf(2200, L'\u00e4'), false},
        {"a name of 255 bytes", L"/tmp/" + std::wstring(255, L'n'), true},
        {"a name of 256 bytes", L"/tmp/" + std::wstring(256, L'n'), false},
        {"a name of 128 umlauts: 256 bytes", L"/tmp/" + std::wstring(128, L'\u00e4') + L"/x", false},
    };
    const auto answer = [](const std::optional<std::wstring>& path) {
        gt::answerNextFileDialog([path](const gt::FileDialogRequest&) { return path; });
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(platform::pathWithinSystemLimits(platform::wideToUtf8(row.path)), row.taken);
        const Outcome outcome = row.taken ? Outcome::chosen : Outcome::beyondSystemLimit;
        for (const bool save : {false, true}) {
            SCOPED_TRACE(save ? "save" : "open");
            OPENFILENAMEW ofn;
            ofn.hwndOwner = host.m_hWnd;
            answer(row.path);
            const platform::gui::DialogAnswer chosen = platform::gui::chooseFile(ofn, save);
            EXPECT_EQ(chosen.outcome, outcome);
            EXPECT_EQ(chosen.path, row.path);

            std::vector<wchar_t> buffer(PATH_MAX, L'\0');
            ofn.lpstrFile = buffer.data();
            ofn.nMaxFile = PATH_MAX;
            answer(row.path);
            EXPECT_EQ(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn), row.taken);
            EXPECT_EQ(CommDlgExtendedError(), row.taken ? 0u : FNERR_INVALIDFILENAME);
            EXPECT_EQ(std::wstring(buffer.data()), row.taken ? row.path : L"");
        }
        BROWSEINFOW bi;
        bi.hwndOwner = host.m_hWnd;
        answer(row.path);
        const platform::gui::DialogAnswer folder = platform::gui::chooseFolder(bi);
        EXPECT_EQ(folder.outcome, outcome);
        EXPECT_EQ(folder.path, row.path);
        answer(row.path);
        PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
        EXPECT_EQ(list != nullptr, row.taken);
        CoTaskMemFree(list);
    }
    // A save whose default extension takes the path past the limit.
    OPENFILENAMEW ofn;
    ofn.lpstrDefExt = L"txt";
    answer(deepPathOf(4092));
    EXPECT_EQ(platform::gui::chooseFile(ofn, true).outcome, Outcome::beyondSystemLimit);
    // A cancel is no error; a path that does not fit the caller's buffer is told as such.
    wchar_t small[MAX_PATH] = {};
    ofn.lpstrFile = small;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = nullptr;
    answer(std::nullopt);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    answer(deepPathOf(300));
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(std::wstring(small), L"");
}

// A box naming a long path breaks it after a "/" where it can, else anywhere, so that no line
// runs wider than the box; a box that would stand taller than 60% of the screen grows wider
// instead, within the screen.
TEST_F(ControlsTest, ABoxBreaksALongPathAndStaysWithinTheScreen)
{
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const struct {
        const char* what;
        std::wstring text;
    } rows[] = {
        {"a path of 300 characters", L"Nicht gespeichert.\n\n" + deepPathOf(300) + L"\nDer Name ist zu lang."},
        {"a path of 4,000 characters", L"Nicht gespeichert.\n\n" + deepPathOf(4000) + L"\nDer Name ist zu lang."},
        {"a name of 255 characters", L"/tmp/" + std::wstring(255, L'n') + L"\nDer Name ist zu lang."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        gt::answerNextModal([&](HWND box) {
            RECT frame{};
            GetWindowRect(box, &frame);
            EXPECT_LE(frame.right - frame.left, work.right - work.left);
            EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
            HWND label = nullptr;  // the one that shows the text, whatever its class's spelling
            for (HWND child : gt::childrenOf(box, false))
                if (GetWindowTextLengthW(child) > 20)
                    label = child;
            struct Close {
                HWND box;
                ~Close() { gt::clickButton(GetDlgItem(box, IDOK)); }
            } const close{box};
            ASSERT_NE(label, nullptr);
            // The label shows the text whole, only broken: no character cut or lost.
            std::wstring shown(static_cast<size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
            shown.resize(static_cast<size_t>(GetWindowTextW(label, shown.data(), static_cast<int>(shown.size()))));
            std::wstring joined = shown;
            joined.erase(std::remove(joined.begin(), joined.end(), L'\n'), joined.end());
            std::wstring expected = row.text;
            expected.erase(std::remove(expected.begin(), expected.end(), L'\n'), expected.end());
            EXPECT_EQ(joined, expected);
            RECT room{};
            GetWindowRect(label, &room);
            HDC dc = GetDC(label);
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
            size_t start = 0;
            while (start <= shown.size()) {
                size_t end = shown.find(L'\n', start);
                if (end == std::wstring::npos)
                    end = shown.size();
                const std::wstring line = shown.substr(start, end - start);
                SIZE size{};
                GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
                EXPECT_LE(size.cx, room.right - room.left) << platform::wideToUtf8(line);
                start = end + 1;
            }
            ReleaseDC(label, dc);
        });
        MessageBoxW(host.m_hWnd, row.text.c_str(), nullptr, MB_OK);
    }
    EXPECT_EQ(gt::unansweredModals(), 0);
}

TEST_F(ControlsTest, AWindowIsGrabbedAsPng)
{
    ScratchDir dir;
    make(L"BUTTON", BS_PUSHBUTTON, 50, L"Grab me", 100, 30);
    std::string png = (std::filesystem::path(dir.path()) / "host.png").string();
    ASSERT_TRUE(gt::grabWindow(host.m_hWnd, png));
    EXPECT_GT(std::filesystem::file_size(png), 100u);
}

} // namespace

// A filter as the file dialog lists it names each pattern once, whether or not the caller's
// name already holds its patterns.
TEST_F(ControlsTest, FileDialogFiltersShowEachPatternOnce)
{
    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW ofn;
    ofn.hwndOwner = host.m_hWnd;
    ofn.lpstrFilter =
        L"Textdateien (*.txt)\0*.txt\0Protokolle\0*.txt;*.log\0Alle Dateien (*.*)\0*.*\0Notiz (kurz)\0*.md\0(*.txt)\0*.txt\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    std::vector<std::wstring> shown;
    gt::answerNextFileDialog([&](const gt::FileDialogRequest& r) -> std::optional<std::wstring> {
        shown = r.shownFilters;
        return std::nullopt;
    });
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Textdateien (*.txt)", L"Protokolle (*.txt *.log)",
                                                L"Alle Dateien (*.*)", L"Notiz (kurz) (*.md)", L"(*.txt)"}));
}

// The stacked tab rows on the accessibility bus: a page tab list of page tabs, each named,
// showing while the strip shows, the current one selected; pressing one selects its page
// with the notifications a click gives.
TEST_F(ControlsTest, StackedTabRowsArePageTabsThatShowAndSelect)
{
    HWND tab = make(WC_TABCONTROLW, TCS_MULTILINE | WS_TABSTOP, 40, L"", 120, 120);
    const wchar_t* titles[] = {L"Zertifikate", L"PIN ändern", L"Diagnose", L"Info"};
    for (int i = 0; i < 4; ++i) {
        TCITEMW item;
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(titles[i]);
        SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    gt::processEvents();
    EXPECT_EQ(gt::accessibleInfo(tab).role, L"page tab list");
    auto tabs = gt::accessibleChildren(tab);
    ASSERT_EQ(tabs.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs[static_cast<size_t>(i)].role, L"page tab");
        EXPECT_EQ(tabs[static_cast<size_t>(i)].name, titles[i]);
        EXPECT_TRUE(tabs[static_cast<size_t>(i)].showing) << i;
        EXPECT_EQ(tabs[static_cast<size_t>(i)].selected, i == 0) << i;
    }
    ASSERT_TRUE(gt::accessibleAction(tab, L"Press", 2));
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(host.sent(40, TCN_SELCHANGING));
    EXPECT_TRUE(host.sent(40, TCN_SELCHANGE));
    EXPECT_TRUE(gt::accessibleChildren(tab)[2].selected);
    EXPECT_EQ(gt::accessibleInfo(tab).name, L"Diagnose");
    ShowWindow(tab, SW_HIDE);
    EXPECT_FALSE(gt::accessibleChildren(tab)[0].showing);
    // a disabled strip (pages locked) selects nothing
    ShowWindow(tab, SW_SHOW);
    EnableWindow(tab, FALSE);
    gt::accessibleAction(tab, L"Press", 0);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
}

// A control that holds the focus shows it as on Windows, with a dotted mark inside it: grabbed,
// a push button, check box, radio button, drop-down list, read-only multi-line edit and list
// without rows each differ from themselves without the focus, and are as before once it has gone
// (screenshots in screenshots/platform/focus/).
TEST_F(ControlsTest, FocusedControlsShowAFocusMark)
{
    const struct {
        const char* name;
        LPCWSTR cls;
        LPCWSTR text;
        DWORD style;
        int width, height;
    } controls[] = {
        {"push-button", L"BUTTON", L"Information", BS_PUSHBUTTON, 120, 26},
        {"check-box", L"BUTTON", L"Kartenleser mit PIN-Pad verwenden", BS_CHECKBOX, 220, 20},
        {"radio-button", L"BUTTON", L"PC SC", BS_RADIOBUTTON, 120, 20},
        {"drop-down-list", L"COMBOBOX", L"", CBS_DROPDOWNLIST, 160, 120},
        // Windows shows a caret in a read-only edit, Qt none: the mark inside its frame
        {"read-only-edit", L"EDIT", L"Protokoll\r\nZeile 2", ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER, 220, 60},
        // a list without rows marks where its first row would stand
        {"empty-list", WC_LISTVIEWW, L"", LVS_REPORT | WS_BORDER, 220, 60},
    };
    HWND elsewhere = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 300, 10, 100, 22,
                                     host.m_hWnd, reinterpret_cast<HMENU>(90), nullptr, nullptr);
    const std::filesystem::path dir = std::filesystem::path(PALVORIN_BUILD_DIR) / "screenshots" / "platform" / "focus";
    std::filesystem::create_directories(dir);
    int y = 10;
    int id = 91;
    for (const auto& c : controls) {
        HWND control = CreateWindowExW(0, c.cls, c.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | c.style, 10, y, c.width,
                                       c.height, host.m_hWnd, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id++)),
                                       nullptr, nullptr);
        y += c.height + 14;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        if (c.cls == std::wstring(L"COMBOBOX")) {
            SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"PIN ändern"));
            SendMessageW(control, CB_SETCURSEL, 0, 0);
        }
        const auto grab = [&](const std::string& state) {
            SetFocus(state == "focused" ? control : elsewhere);
            gt::processEvents();
            EXPECT_EQ(GetFocus(), state == "focused" ? control : elsewhere) << c.name;
            const std::string path = (dir / (std::string(c.name) + "-" + state + ".png")).string();
            EXPECT_TRUE(gt::grabWindow(control, path)) << path;
            return QImage(QString::fromStdString(path));
        };
        const QImage unfocused = grab("unfocused");
        const QImage focused = grab("focused");
        const QImage again = grab("unfocused-again");
        ASSERT_FALSE(unfocused.isNull()) << c.name;
        ASSERT_EQ(focused.size(), unfocused.size()) << c.name;
        int differing = 0;
        for (int py = 0; py < focused.height(); ++py)
            for (int px = 0; px < focused.width(); ++px)
                differing += focused.pixel(px, py) != unfocused.pixel(px, py) ? 1 : 0;
        EXPECT_GE(differing, 10) << c.name << ": the focus does not show";
        EXPECT_TRUE(again == unfocused) << c.name << ": the mark stays after the focus has gone";
    }
}

// Qt's own texts follow the program's language: Qt's German translation is installed with the
// packages (scripts/packages.txt); a language Qt has no translation of is refused.
TEST_F(ControlsTest, QtsOwnTextsTakeTheCatalogLanguage)
{
    EXPECT_TRUE(platform::gui::setUiLanguage("de"));
    EXPECT_EQ(platform::gui::uiLanguage(), "de");
    EXPECT_FALSE(platform::gui::setUiLanguage("xx"));
    EXPECT_TRUE(platform::gui::setUiLanguage("en"));
    EXPECT_EQ(platform::gui::uiLanguage(), "en");
}
