// A small windowed program of the test tree, on the project's window layer, that the
// end-to-end driver is proven against: a label, a password field, a list with two rows,
// and buttons that show a message box, save through the file dialog, and block the GUI
// thread for a while (for the latency probe). SIGTERM closes its window; it exits 0 then.
#include "platform/TextConv.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/AfxWnd.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/CommDlg.h"
#include "platform/gui/WinUser.h"

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int idStatus = 100;
constexpr int idSecret = 101;
constexpr int idCheck = 102;
constexpr int idSave = 103;
constexpr int idStall = 104;
constexpr int idList = 105;

// Set in InitInstance before the child controls are made, since the child lambda passes it as
// their parent.
HWND mainWindow = nullptr;
// Written by the SIGTERM handler and read on the timer tick. A handler may portably do little more
// than write such a flag, so no window call belongs there.
volatile std::sig_atomic_t terminateRequested = 0;

std::wstring windowText(HWND w)
{
    // The buffer has one place more than the text, because GetWindowTextW also writes a
    // terminating null. Its return value leaves the null out, so for "abc" the string starts at 4
    // places and is cut back to 3.
    std::wstring s(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
    return s;
}

void addColumn(HWND list, int index, const wchar_t* title)
{
    // pszText is a pointer to writable text, so the title is copied first. The copy has to live
    // until SendMessageW returns.
    std::wstring t = title;
    LVCOLUMNW c;
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.cx = 160;
    c.pszText = t.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&c));
}

void addRow(HWND list, int row, const wchar_t* first, const wchar_t* second)
{
    std::wstring a = first, b = second;
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = a.data();
    // The insert creates the row with its first column. Only then can the second message, reusing
    // the same struct with iSubItem 1, fill the next column of that row.
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = b.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void onCommand(HWND window, int id)
{
    HWND status = GetDlgItem(window, idStatus);
    if (id == idCheck) {
        // Only the length is shown, first in the box and, once that call has returned, in the
        // status label: "geheim" gives 6 in both.
        const std::wstring secret = windowText(GetDlgItem(window, idSecret));
        const std::wstring text = L"Eingabe mit " + std::to_wstring(secret.size()) + L" Zeichen geprüft.";
        MessageBoxW(window, text.c_str(), L"Prüfung", MB_OK | MB_ICONINFORMATION);
        SetWindowTextW(status, (L"Geprüft: " + std::to_wstring(secret.size())).c_str());
    } else if (id == idSave) {
        // This buffer works both ways: it proposes demo.txt and receives the chosen path. nMaxFile
        // must stay equal to its size.
        wchar_t path[1024] = L"demo.txt";
        OPENFILENAMEW ofn;
        ofn.hwndOwner = window;
        // Pairs of label and pattern, each ended by a null; an empty string ends the list, hence
        // the two nulls at the end.
        ofn.lpstrFilter = L"Text (*.txt)\0*.txt\0\0";
        ofn.lpstrFile = path;
        ofn.nMaxFile = 1024;
        ofn.lpstrTitle = L"Speichern unter";
        ofn.lpstrDefExt = L"txt";
        if (GetSaveFileNameW(&ofn)) {
            std::ofstream out(platform::wideToUtf8(path), std::ios::binary);
            out << "Inhalt der Demo\n";
            SetWindowTextW(status, L"Gespeichert.");
        } else {
            SetWindowTextW(status, L"Nicht gespeichert.");
        }
    } else if (id == idStall) {
        // While this sleeps inside the message handler, no other message is handled, timer ticks
        // included, and the status changes only afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        SetWindowTextW(status, L"Gewartet.");
    }
}

LRESULT demoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // The high word holds the notification and the low word the control's id, so other
        // notices, such as those of the edit field, are dropped here.
        if (HIWORD(wParam) == BN_CLICKED)
            onCommand(window, LOWORD(wParam));
        return 0;
    case WM_TIMER:
        // DestroyWindow brings WM_DESTROY, which posts the quit message with code 0.
        if (terminateRequested)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

class DemoApp : public CWinApp {
public:
    DemoApp() : CWinApp(L"Palvorin E2E Demo") {}

    BOOL InitInstance() override
    {
        InitCommonControls();
        // The class has to be registered before the next call can create a window of it.
        RegisterClassNameW(L"PalvorinE2eDemo", demoProc);
        mainWindow = CreateWindowExW(0, L"PalvorinE2eDemo", L"Palvorin E2E Demo", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                     40, 40, 520, 360, nullptr, nullptr, nullptr, nullptr);
        // A child window gets its id through the menu parameter. GetDlgItem and the low word of
        // WM_COMMAND rely on these ids.
        auto child = [](const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
            return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, mainWindow,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        };
        child(L"STATIC", L"Bereit.", SS_LEFT, 10, 10, 300, 20, idStatus);
        child(L"EDIT", L"", ES_PASSWORD | WS_BORDER | WS_TABSTOP, 10, 40, 200, 24, idSecret);
        child(L"BUTTON", L"Prüfen", BS_PUSHBUTTON | WS_TABSTOP, 220, 40, 90, 26, idCheck);
        child(L"BUTTON", L"Speichern", BS_PUSHBUTTON | WS_TABSTOP, 320, 40, 90, 26, idSave);
        child(L"BUTTON", L"Warten", BS_PUSHBUTTON | WS_TABSTOP, 420, 40, 80, 26, idStall);
        HWND list = child(WC_LISTVIEWW, L"", LVS_REPORT | WS_BORDER, 10, 80, 490, 200, idList);
        addColumn(list, 0, L"Name");
        addColumn(list, 1, L"Wert");
        addRow(list, 0, L"Alpha", L"1");
        addRow(list, 1, L"Beta", L"22");
        // The signal only sets a flag; a timer on the GUI thread closes the window.
        SetTimer(mainWindow, 1, 50, nullptr);
        return mainWindow != nullptr;
    }
};

DemoApp theApp;

} // namespace

int main(int argc, char** argv)
{
    // Installed before the GUI starts, so an early SIGTERM is remembered in the flag and acted on
    // at the first timer tick.
    std::signal(SIGTERM, [](int) { terminateRequested = 1; });
    return AfxWinMain(argc, argv);
}
