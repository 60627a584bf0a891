// MfcGuiMainWin: the program's main frame, its only top-level window. A fixed-size window
// with minimise and close boxes and no maximise box, titled " Palvorin  |  " and the
// catalog's version text (DLG_VERSION). Its creation handler opens the trace, keeps the
// language entry of the settings file, loads the German catalog, has the main GUI object
// build the window content, fits the frame to the work area and starts the 75 ms timer; its
// destruction kills the timer and stops the card work. A close that arrives while the main GUI
// object runs an operation waits until the operation has ended. Every message passes the frame's
// dialog navigation first, so Tab and the arrow keys move between the controls.
//
// The frame object deletes itself when its window is destroyed.
#pragma once

#include "app/MainWindow.h"
#include "foundation/core/UniString.h"

#include <string>

class PalvorinMfcGui;

// The frame and content sizes of fitting the frame to the work area, in pixels; the content
// size in layout units and the scroll bars in layout units as the main window gives them.
struct WorkAreaFitInput {
    int workWidth = 0;       // the work area
    int workHeight = 0;
    int frameExtraWidth = 0; // (window width - client width) + 1
    int frameExtraHeight = 0;
    double contentWidth = 0;  // layout units
    double contentHeight = 0;
    double scale = 1;         // pixels per layout unit
    double vScrollWidth = 0;  // layout units
    double hScrollHeight = 0;
};
struct WorkAreaFit {
    int width = 0;   // client size in pixels
    int height = 0;
};
// Content that fits keeps its size. Content too wide for the work area makes the frame as
// wide as the work area; the height then grows by the horizontal scroll bar and 10 pixels,
// but only when that still fits strictly inside. Content too tall is treated likewise.
WorkAreaFit fitContentToWorkArea(const WorkAreaFitInput& in);

class MfcGuiMainWin : public MainWindowF {
public:
    static constexpr UINT_PTR TIMER_ID = 1;
    static constexpr UINT TIMER_MS = 75;
    static constexpr int APP_ICON_ID = 128;
    // Posted to the frame at its first paint: the main GUI object creates its other pages.
    static constexpr UINT WM_CREATE_OTHER_PAGES = WM_APP + 1;

    // The main GUI object is not owned.
    explicit MfcGuiMainWin(PalvorinMfcGui* gui);

    // " Palvorin  |  " followed by the catalog's DLG_VERSION.
    static std::wstring frameTitle();
    // Reads the language code "lng" of the settings file; when the file does not load or
    // holds none, takes the system's default language ("EN" when that is not one of ours),
    // stores it and saves the file. Returns the code.
    static UniString keepLanguageSetting();

    void createFrame() override;
    void adjustCreateStruct(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    UINT_PTR getTimerId() const { return timerId; }
    HWND getFocusWindow() const { return focusWindow; }
    // Cleared (set to null) when the frame object deletes itself.
    void setDeleteNotice(MfcGuiMainWin** slot) { deleteNotice = slot; }
    // Leaves the dialog context, whichever way the frame goes.
    ~MfcGuiMainWin() override;

protected:
    int OnCreate(LPCREATESTRUCT cs) override;
    // Held while the main GUI object runs an operation (PalvorinMfcGui::holdClose), which
    // posts it again when the operation has ended; otherwise the frame goes.
    void OnClose() override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnSetFocus(CWnd* oldWnd) override;
    virtual void OnActivateApp(BOOL active, DWORD threadId);
    void PostNcDestroy() override;

private:
    void initTrace();

    PalvorinMfcGui* gui;
    UINT_PTR timerId = 0;
    bool otherPagesPosted = false;
    HWND focusWindow = nullptr;
    MfcGuiMainWin** deleteNotice = nullptr;
};
