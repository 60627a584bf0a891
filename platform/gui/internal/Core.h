// Internal to platform/gui: the window records behind HWND, the Qt application, and the
// helpers the implementation files share. Nothing outside platform/gui (and its tests)
// includes this header: it brings in Qt.
#pragma once

#include "platform/gui/CommCtrl.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CWnd;
class QAccessibleInterface;
class QColor;
class QEvent;
class QImage;
class QPainter;
class QScrollBar;
class QTimer;

struct HWND__ {};

namespace platform::gui::detail {

enum class Kind { Plain, Dialog, Button, Static, Edit, ComboBox, ListBox, ListView, TreeView, Tab, ToolTip, Progress };

// Per-class state of a control; each control file derives its own.
struct ControlState {
    virtual ~ControlState() = default;
};

struct ScrollBarState {
    int min = 0;
    int max = 0;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool shown = false;
    bool enabled = true;
    QScrollBar* bar = nullptr;  // owned by the widget
};

struct DcImpl;

struct WindowRec : HWND__ {
    static constexpr std::uint32_t MAGIC = 0x57494E44;  // "WIND"
    std::uint32_t magic = MAGIC;
    std::uint64_t serial = 0;
    Kind kind = Kind::Plain;
    std::wstring className;
    WNDPROC proc = nullptr;          // the window procedure (class procedure or a subclass)
    WNDPROC classProc = nullptr;
    CWnd* cwnd = nullptr;            // attached MFC-shaped object: gets every message first
    CWnd* wrapper = nullptr;         // temporary object of CWnd::FromHandle (owned)
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    WindowRec* parent = nullptr;     // child windows
    WindowRec* owner = nullptr;      // top-level windows
    std::vector<WindowRec*> children;  // in creation (tab) order
    std::wstring text;
    LONG_PTR userData = 0;
    LONG_PTR dlgMsgResult = 0;
    LONG_PTR dlgUser = 0;
    HFONT font = nullptr;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    QPointer<QWidget> widget;
    std::unique_ptr<ControlState> state;
    ScrollBarState vbar, hbar;
    std::map<UINT_PTR, QTimer*> timers;
    bool destroying = false;
    bool systemCloseDisabled = false;
    DcImpl* paintDc = nullptr;       // the context of the WM_PAINT in progress
    // The client size last sent with WM_SIZE, for the widget it was sent for.
    const QWidget* sizeSentFor = nullptr;
    QSize sizeSent;
    // A combo box's full rectangle (its list's room included) is kept on the widget named here.
    const QWidget* fullRectOn = nullptr;
    // dialogs
    bool modal = false;
    bool endRequested = false;
    INT_PTR modalResult = 0;
    int defId = 0;                   // DM_SETDEFID's; 0: none named
    std::function<void()> quitLoop;
};

// ---- application and threads ----
void ensureApplication();            // creates the QApplication on first use
QStyle* windowLayerStyle();          // a new instance of the controls' style (Style.cpp)
// The focus mark as Windows draws it (Style.cpp): a dotted rectangle on the edge of r, in white
// on a dark background, else in black. For controls that draw it themselves (a read-only
// multi-line edit, a list without rows).
void drawFocusMark(QPainter* painter, const QRect& r, const QColor& background);
bool onGuiThread();
void runOnGuiThread(std::function<void()> call);  // queued, in order, from any thread
QObject* dispatcher();

// ---- records ----
// Null for a handle that is not a live window. Off the GUI thread it reports the calling
// function (its name, taken where the call is written) as a wrong-thread call (GuiThread.h)
// before looking.
WindowRec* rec(HWND window, const char* caller = __builtin_FUNCTION());
HWND handle(WindowRec* r);
bool liveSerial(WindowRec* r, std::uint64_t serial);
// The window a widget (or inner widget) belongs to; none for a window of Qt's own and its widgets.
WindowRec* recordOf(const QObject* object);
void bindWidget(WindowRec* r, QWidget* widget);
WindowRec* topLevelOf(WindowRec* r);
QWidget* parentWidgetFor(WindowRec* r);

// ---- windows ----
HWND createWindow(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menuOrId, LPVOID param, CWnd* attach);
void sizeChanged(WindowRec* r);
// The MFC-shaped object of a window (AfxWnd.h): attach, detach, and the temporary object.
void attachCWnd(HWND window, CWnd* object);
void detachCWnd(HWND window);
CWnd* wrapperFor(HWND window, CWnd* (*make)());      // sends WM_SIZE when the client size changed
bool quitRequested(int* code);
std::vector<HWND> allTopLevels();
void clearQuit();
// The application's PreTranslateMessage (set by the CWinApp of AfxApp.h).
extern bool (*appPreTranslateHook)(MSG*);
bool appPreTranslate(MSG* msg);

// ---- messages ----
LRESULT send(WindowRec* r, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT notifyParent(WindowRec* r, UINT code);            // WM_COMMAND (id, code) to the parent
LRESULT notifyParentNm(WindowRec* r, NMHDR* header);       // WM_NOTIFY to the parent (fills the header)

// The Qt input event being routed through the window procedures: the control's default
// processing delivers it to the widget (so a subclass runs before and after it).
bool deliverPendingEvent(WindowRec* r);

// ---- control classes ----
struct ControlClass {
    Kind kind;
    WNDPROC proc;
    QWidget* (*create)(WindowRec* r, QWidget* parent);  // null: a plain host widget
    void (*adjustGeometry)(WindowRec* r, QRect& geometry) = nullptr;  // the widget's rectangle for a window rectangle
};
const ControlClass* findControlClass(const std::wstring& upperName);
void registerControlClass(const std::wstring& upperName, const ControlClass& cls);
void registerStandardControls();    // BUTTON, STATIC, EDIT, COMBOBOX, LISTBOX, progress bar
void registerCommonControls();      // list view, tree view, tab control, tool tips
// Win32 text rules: "&&" shows "&", a single "&" marks the mnemonic.
QString mnemonicText(const std::wstring& text, bool prefix);

// ---- text ----
QString toQ(const std::wstring& text);
QString toQ(LPCWSTR text);
std::wstring fromQ(const QString& text);
std::wstring upper(const std::wstring& text);
LRESULT copyText(const std::wstring& text, WPARAM size, LPARAM buffer);  // WM_GETTEXT shape
std::wstring wideOf(LPARAM text);    // a LPCWSTR parameter, empty for null

// ---- drawing ----
QFont qfontOf(HFONT font);           // the dialog font for null
LOGFONTW logfontOf(HFONT font);      // the dialog font's for null
QFont qfontOfLogfont(const LOGFONTW& lf);
HFONT defaultGuiFont();
QColor qcolor(COLORREF colour);
COLORREF colorref(const QColor& colour);
DcImpl* newPaintDc(WindowRec* r, QPainter* painter, const QRect& update);
void deletePaintDc(DcImpl* dc);
// A context on a painter whose coordinates are the window's client coordinates moved by origin.
DcImpl* newPainterDc(WindowRec* r, QPainter* painter, QPoint origin, const QRect& bounds);
HDC hdcOf(DcImpl* dc);
const QImage* iconImage(HICON icon);
HICON iconFromImage(const QImage& image, bool shared);
QImage* bitmapImage(HBITMAP bitmap);
const QImage* imageListImage(HIMAGELIST list, int index);

// ---- scroll bars of plain windows ----
void layoutScrollBars(WindowRec* r);
QRect clientRectOf(WindowRec* r);    // widget coordinates

// ---- dialogs ----
INT_PTR runModal(WindowRec* dialog, WindowRec* owner);   // shows, loops until EndDialog
// A modal run ended unattended (SignalClose.h): the Cancel command, as from the dialog's Esc key.
void cancelModalRun(WindowRec* dialog);
void applyFont(WindowRec* r);

// ---- accessibility (Accessibility.cpp) ----
void installAccessibility();                        // the interfaces of the window layer's widgets
void windowCreatedForAccessibility(WindowRec* r);   // names it from the label before it
void widgetBoundForAccessibility(WindowRec* r);     // the layer's interface replaces one made before
void labelChangedForAccessibility(WindowRec* r);    // a static's, group's or page's text changed: names anew
// The interface of a multi-line tab control's widget (CommonControls.cpp); null for others.
QAccessibleInterface* accessibleTabStrip(QWidget* widget);

// ---- tool tips ----
bool showToolTipFor(WindowRec* r, const QPoint& globalPos);

} // namespace platform::gui::detail
