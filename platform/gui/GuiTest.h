// What GUI tests need of the window layer: running pending events, polling with a time
// limit, answering modal dialogs and common dialogs programmatically, synthesising input,
// and grabbing a window as a PNG. Tests run headless (QT_QPA_PLATFORM=offscreen).
#pragma once

#include "platform/gui/CommDlg.h"
#include "platform/gui/WinGdi.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::gui::test {

// Runs the GUI events that are due now (posted messages, timers, queued calls).
void processEvents();
// Runs events until the condition holds or the time limit passes; the condition's answer.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Modal runs (dialogs, message boxes) take the queued answers in order: each answer is
// called once, inside the modal loop, with the dialog window, as soon as the dialog shows;
// it ends the dialog (clickButton, EndDialog ...) or leaves it running. A modal run that
// finds no answer waits for the user; under the offscreen platform it is ended with
// IDCANCEL after the unanswered-modal limit (10 s) and counted, so a forgotten answer fails
// a test instead of hanging it.
void answerNextModal(std::function<void(HWND dialog)> answer);
size_t pendingModalAnswers();
void clearModalAnswers();
int unansweredModals();
void setUnansweredModalLimit(int milliseconds);
void runModalAnswer(HWND dialog);  // called by the modal loops
// How many modal runs have shown in this process: answered or not, also those that a
// termination (platform/gui/SignalClose.h) ended at once, before any queued answer was used.
// A test counts what opened by the difference.
int modalRunsShown();
void modalRunShown();  // called by the modal loops

// Forgets a quit asked earlier in the process: the end of an application's main window posts
// the quit (PostQuitMessage), after which every event loop of the GUI thread, a modal dialog's
// included, returns at once without showing anything, as in a program about to end. A test
// that starts an application after another one ended in the same process calls this first.
void forgetQuit();

// Message boxes: every MessageBoxW call is recorded here (its answer comes from the
// queued modal answers like any dialog).
struct MessageBoxRecord {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
    int result = 0;
};
const std::vector<MessageBoxRecord>& messageBoxes();
void clearMessageBoxes();

// Common dialogs: the next file or folder dialog takes the answer instead of showing a
// dialog. The answer gets the request and returns the chosen path, or nothing (cancel).
struct FileDialogRequest {
    enum Kind { Open, Save, Folder } kind = Open;
    HWND owner = nullptr;
    std::wstring title;
    std::wstring initialDirectory;
    std::wstring initialFile;
    std::vector<std::pair<std::wstring, std::wstring>> filters;  // (name, patterns)
    std::vector<std::wstring> shownFilters;                      // as the dialog lists them
    int filterIndex = 1;
    DWORD flags = 0;
    std::wstring defaultExtension;
};
void answerNextFileDialog(std::function<std::optional<std::wstring>(const FileDialogRequest&)> answer);
const std::vector<FileDialogRequest>& fileDialogRequests();
// Under the offscreen platform a common dialog without a queued answer is cancelled unseen;
// while this is on, Qt's own dialog shows and runs its loop instead, for tests of its input.
void showFileDialogsOffscreen(bool show);

// Input, synthesised as Qt events and routed like real input (PreTranslateMessage, the
// window procedures, then the control).
void clickButton(HWND button);                 // BM_CLICK
void pressKey(HWND window, int virtualKey, bool shift = false, bool control = false);
void clickMouse(HWND window, POINT client, bool right = false, bool doubleClick = false);
void typeText(HWND window, const std::wstring& text);

// Windows.
HWND findChild(HWND parent, const std::wstring& className, const std::wstring& text = L"", bool anyText = true);
std::vector<HWND> childrenOf(HWND parent, bool deep = false);
std::vector<HWND> topLevelWindows();
bool grabWindow(HWND window, const std::string& pngPath);
// The colour of one pixel of the window as drawn (client coordinates); CLR_INVALID outside.
COLORREF grabPixel(HWND window, POINT client);
// Whether Qt shows the window now (the window and its parents shown).
bool isShownByQt(HWND window);
// The header of a list view in report mode as shown, in the coordinates grabPixel takes; empty
// when it shows none.
RECT listHeaderRect(HWND listView);

// The texts a control shows and the room the style leaves each, for checks that texts are
// shown in full: a static text, push button, check box, radio button or group box gives its
// own text; a tab control one entry per tab; a list view with a visible header one per
// column. The room is in the control's client coordinates, inside the frame, indicator and
// padding the style draws; a tab or column scrolled out of sight has an empty room.
struct ShownText {
    std::wstring part;   // empty for the control's own text, else "tab <n>" or "column <n>"
    std::wstring text;   // as shown (mnemonic marks resolved)
    LOGFONTW font{};     // the font it is drawn in
    RECT room{};
    bool wraps = false;  // wraps at word breaks within the room's width
    // The width the control wraps at when that is not the room's (a list cell cut by the
    // list's edge wraps at its column's width); else -1.
    int wrapWidth = -1;
    // For a wrapping text measured with the real fonts (no other text measure installed):
    // the height the control's own line breaking needs at its width; else -1.
    int wrappedHeight = -1;
};
std::vector<ShownText> shownTexts(HWND control);
// The cell texts of a list view in report mode, one per cell that holds a text ("row <r>
// column <c>"): the room is the cell's text area as far as the list shows it (cut by the
// list's edges and scroll position, empty when scrolled out of sight), in the control's client
// coordinates; wraps when the list has LVS_EX_WRAPCELLTEXT.
std::vector<ShownText> listCellTexts(HWND listView);
// The rectangle the control covers as shown, in its top-level window's client coordinates
// (a drop-down combo box's window rectangle also holds its closed list; this does not).
RECT shownRect(HWND control);

// What assistive technology is told of a window's widget (Qt's accessibility interface, which
// the AT-SPI bridge shows), and of its accessible children (a tab strip's tabs).
struct AccessibleInfo {
    std::wstring role;  // AT-SPI's role name: "frame", "dialog", "radio button", "page tab" …
    std::wstring name;
    std::wstring description;
    bool showing = false;
    bool checked = false;
    bool selected = false;
    bool focused = false;
};
AccessibleInfo accessibleInfo(HWND window);
std::vector<AccessibleInfo> accessibleChildren(HWND window);
// Runs the widget's accessible action ("Press", "Toggle"), or that of its accessible child
// `child` (0-based), as a screen reader's user does; false when there is no such action.
bool accessibleAction(HWND window, const std::wstring& action, int child = -1);

// Watches the GUI thread's event loop for the life of the object (make it on the GUI thread):
// a timer runs every 2 ms in whatever loop turns (the application's, a modal one, waitFor's),
// and largestGapMs is the longest time between two of its runs, the current wait included, in
// steady-clock milliseconds. Work that holds the GUI thread (a blocking call, a test body that
// does not pump events) shows as a gap.
class EventLoopProbe {
public:
    EventLoopProbe();
    ~EventLoopProbe();
    EventLoopProbe(const EventLoopProbe&) = delete;
    EventLoopProbe& operator=(const EventLoopProbe&) = delete;

    int largestGapMs() const;
    // How often the timer ran.
    int runs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace platform::gui::test
