// Window records, message delivery, input routing and the window functions of WinUser.h.
#include "platform/gui/internal/Core.h"

#include "platform/Sync.h"
#include "platform/TextConv.h"
#include "platform/gui/AfxWnd.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/SignalClose.h"
#include "platform/gui/TextMeasure.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <unordered_map>

namespace platform::gui {

namespace {

// The handler that reportWrongThread calls. It is atomic because it is read on the thread that
// made the wrong call, while another thread may be setting it. While it is null, a debug build
// prints the call and aborts, and an NDEBUG build carries on without a word.
std::atomic<WrongThreadReport> wrongThreadReport{nullptr};

} // namespace

// Returns the handler that was set before, so that a caller can put it back later. Null brings
// back the built-in behaviour of reportWrongThread.
WrongThreadReport setWrongThreadReport(WrongThreadReport report)
{
    return wrongThreadReport.exchange(report);
}

} // namespace platform::gui

namespace platform::gui::detail {

namespace {

// The state shared by the window functions. Records are referred to by raw pointer from several
// places here, so a record that goes away must be taken out of live, topLevels, lastFocus and its
// parent's children together; releaseRecord does this.
struct Registry {
    // Maps a record's address to its serial number. An address can be used again by a later
    // window, so code that keeps a pointer while messages run keeps the serial too and asks
    // liveSerial.
    std::unordered_map<WindowRec*, std::uint64_t> live;
    // Starts at 1, which leaves 0 free to mean "serial not known" in PostMessageW.
    std::uint64_t nextSerial = 1;
    std::vector<WindowRec*> topLevels;           // creation order
    std::map<std::wstring, ControlClass> classes;
    std::map<std::wstring, WNDPROC> userClasses;
    // Records of destroyed windows, kept for a while because callers further up the stack may
    // still hold pointers to them. A call queued by releaseRecord empties the list.
    std::vector<std::unique_ptr<WindowRec>> graveyard;
    // The window last told that it has the focus. It can differ from Qt's focus widget: SetFocus
    // enters a hidden or inactive window here before Qt moves the focus to it.
    WindowRec* lastFocus = nullptr;
    std::map<UINT_PTR, QTimer*> threadTimers;
    // Raised before use, so the first timer without a window gets the id 0x7001.
    UINT_PTR nextThreadTimer = 0x7000;
    int quitCode = 0;
    bool quitRequested = false;
};

// The registry is allocated on first use and not deleted, so it can still be used while static
// objects are destroyed at exit.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// The Qt input event being routed through the window procedures.
struct PendingEvent {
    // The object that Qt first aimed the event at. It may be an inner widget of a control, not the
    // record's own widget.
    QObject* target;
    QEvent* event;
    // The window the message was sent to. deliverPendingEvent compares it with the window whose
    // default processing is running, so that another window cannot hand the event on.
    WindowRec* window;
    // Set when the event has been given to Qt, so that a procedure that reaches the default
    // processing twice does not deliver it twice.
    bool delivered;
};
// A stack, since a procedure may run a nested event loop (a modal dialog) that routes further
// events before the first has returned. The innermost event is at the back.
std::vector<PendingEvent>& pendingEvents()
{
    static auto& v = *new std::vector<PendingEvent>;
    return v;
}
// The modifiers of the key or mouse event being routed. While routingInput is true GetKeyState
// answers from them, so a procedure sees the state that belongs to its event and not what the
// keyboard says by then.
Qt::KeyboardModifiers routedModifiers;
bool routingInput = false;

// Set by ensureApplication, which also takes a non-null value as the sign that the setup has been
// done.
QApplication* application = nullptr;

// A bare QObject that gives queued calls a receiver and timers a parent. It belongs to the thread
// that first ran ensureApplication, so the calls queued to it run there.
class Dispatcher : public QObject {};
Dispatcher* dispatcherObject = nullptr;

// Translates a Qt key to a virtual key code; 0 means there is no translation, and routeKey then
// leaves the event to Qt. Letters and digits need no table, since Qt and Windows both use the
// ASCII codes: Qt::Key_A and the virtual key of A are both 65.
int vkOf(const QKeyEvent* e)
{
    int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return k;
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return k;
    // The function keys run on without gaps in both sets, so an offset is enough: F5 gives VK_F1 +
    // 4.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
    // Qt reports Shift+Tab as a key of its own, Backtab. Both become VK_TAB, and IsDialogMessageW
    // finds the direction from GetKeyState(VK_SHIFT).
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
    }
}

// True for the widget of a plain window or dialog itself, and false for a control or for a widget
// inside the window such as its scroll bar. Host widgets have no Qt input handling of their own,
// so they get extra messages: mouse moves, the wheel and WM_CHAR.
bool isHostWidget(WindowRec* r, QObject* obj)
{
    return (r->kind == Kind::Plain || r->kind == Kind::Dialog) && obj == r->widget.data();
}

// PreTranslateMessage from the window up to its top-level window, then the application.
bool preTranslate(MSG& msg)
{
    for (WindowRec* w = rec(msg.hwnd); w;) {
        // PreTranslateMessage may destroy the window, so the serial is read first. Without the
        // check below, w->style and w->parent could be read from a window that is gone.
        std::uint64_t serial = w->serial;
        // Asks the attached CWnd and not the temporary wrapper that wrapperFor makes.
        if (w->cwnd && w->cwnd->PreTranslateMessage(&msg))
            return true;
        if (!liveSerial(w, serial) || !(w->style & WS_CHILD))
            break;
        w = w->parent;
    }
    return appPreTranslate(&msg);
}

// Turns one Qt event into a message: PreTranslateMessage first, then the window procedure. It
// returns true on each path, which keeps the event from Qt; Qt gets it when the default processing
// calls deliverPendingEvent during the send below.
bool routeInput(QObject* obj, QEvent* ev, WindowRec* r, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg;
    msg.hwnd = handle(r);
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    if (preTranslate(msg))
        return true;
    // Looked up again because the filters above may have changed msg.hwnd or destroyed the window.
    // With no window left, the event counts as handled.
    WindowRec* target = rec(msg.hwnd);
    if (!target)
        return true;
    // The entry must be on the stack before the send, because DefWindowProcW looks for it there,
    // and must come off afterwards, because the event pointer is good only for the length of this
    // call.
    pendingEvents().push_back({obj, ev, target, false});
    send(target, msg.message, msg.wParam, msg.lParam);
    pendingEvents().pop_back();
    return true;  // delivered by the default processing, or eaten by a procedure
}

// Routes a key press or release. A false answer lets Qt treat the event as usual, which happens
// for objects outside our windows and for keys that vkOf does not know.
bool routeKey(QObject* obj, QKeyEvent* e)
{
    WindowRec* r = recordOf(obj);
    if (!r)
        return false;
    int vk = vkOf(e);
    if (vk == 0)
        return false;
    bool alt = e->modifiers() & Qt::AltModifier;
    bool down = e->type() == QEvent::KeyPress;
    UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // The low word is a repeat count of 1, bit 30 says the key was down before and bit 31 that it
    // is going up. A first press gives 1, an auto-repeated press 0x40000001 and a release
    // 0xC0000001.
    LPARAM lParam = 1 | (down ? 0 : (static_cast<LPARAM>(3) << 30)) | (e->isAutoRepeat() ? (1L << 30) : 0);
    // Saved and put back below, because routing can nest when a procedure runs its own event loop.
    Qt::KeyboardModifiers saved = routedModifiers;
    bool savedRouting = routingInput;
    routedModifiers = e->modifiers();
    routingInput = true;
    // Both values are taken now, since the message may destroy the window and r may then no longer
    // be read.
    std::uint64_t serial = r->serial;
    bool host = isHostWidget(r, obj);
    bool result = routeInput(obj, e, r, message, vk, lParam);
    // A host widget gets the typed text as character messages; a control reads it from the Qt
    // event itself. Text typed with Ctrl held is left out. A character beyond U+FFFF goes out as
    // two messages, one for each half of its surrogate pair.
    if (host && down && liveSerial(r, serial) && !e->text().isEmpty() && !(e->modifiers() & Qt::ControlModifier)) {
        std::wstring text = fromQ(e->text());
        for (wchar_t c : text)
            send(r, alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(c), 1);
    }
    routedModifiers = saved;
    routingInput = savedRouting;
    return result;
}

// Builds the MK_ flags from the buttons that are down after the event. A press therefore includes
// its own button and a release leaves it out.
WPARAM mouseKeys(const QMouseEvent* e)
{
    WPARAM k = 0;
    if (e->buttons() & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton)
        k |= MK_RBUTTON;
    if (e->buttons() & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (e->modifiers() & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// Routes a button event or a move. The message goes to the record that obj belongs to, and the
// position is converted to that window's coordinates because obj may be a widget deep inside a
// control.
bool routeMouse(QObject* obj, QMouseEvent* e)
{
    WindowRec* r = recordOf(obj);
    if (!r || !r->widget)
        return false;
    bool host = isHostWidget(r, obj);
    // Moves over controls go straight to Qt; only host widgets get WM_MOUSEMOVE.
    if (e->type() == QEvent::MouseMove && !host)
        return false;
    UINT message = 0;
    bool left = e->button() == Qt::LeftButton;
    bool right = e->button() == Qt::RightButton;
    switch (e->type()) {
    // A button that is neither left nor right counts as the middle one, here and in the two cases
    // below.
    case QEvent::MouseButtonPress: message = left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : WM_MBUTTONDOWN; break;
    case QEvent::MouseButtonRelease: message = left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : WM_MBUTTONUP; break;
    case QEvent::MouseButtonDblClick:
        message = left ? WM_LBUTTONDBLCLK : right ? WM_RBUTTONDBLCLK : WM_MBUTTONDBLCLK;
        break;
    case QEvent::MouseMove: message = WM_MOUSEMOVE; break;
    default: return false;
    }
    QPoint p = r->widget->mapFromGlobal(e->globalPosition().toPoint());
    Qt::KeyboardModifiers saved = routedModifiers;
    bool savedRouting = routingInput;
    routedModifiers = e->modifiers();
    routingInput = true;
    bool result = routeInput(obj, e, r, message, mouseKeys(e), MAKELPARAM(p.x(), p.y()));
    routedModifiers = saved;
    routingInput = savedRouting;
    return result;
}

// Routes the wheel for host widgets only, so controls scroll by Qt's own handling. Unlike the
// button messages, WM_MOUSEWHEEL carries screen coordinates, so the position is not mapped to the
// window.
bool routeWheel(QObject* obj, QWheelEvent* e)
{
    WindowRec* r = recordOf(obj);
    if (!r || !isHostWidget(r, obj))
        return false;
    QPoint g = e->globalPosition().toPoint();
    int delta = e->angleDelta().y();
    // The turn goes in the high word, cast through short to keep its sign in 16 bits: -120 becomes
    // 0xFF88.
    return routeInput(obj, e, r, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
                      MAKELPARAM(g.x(), g.y()));
}

// Installed on the application, so it sees events before the objects they are meant for. Returning
// true keeps an event from its object; returning false lets Qt deliver it.
class InputRouter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        switch (ev->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            break;
        // The tool tip event is kept from the widget only when showToolTipFor reports that it
        // dealt with it.
        case QEvent::ToolTip: {
            if (!obj->isWidgetType())
                return false;
            WindowRec* r = recordOf(obj);
            return r && showToolTipFor(r, static_cast<QHelpEvent*>(ev)->globalPos());
        }
        // Watches sizes but does not take the event, so the widget still handles its resize. The
        // comparison with r->widget leaves out inner widgets of a control, whose sizes are not the
        // window's.
        case QEvent::Resize: {
            WindowRec* r = recordOf(obj);
            if (r && obj == r->widget.data())
                sizeChanged(r);
            return false;
        }
        // Qt sends activation events to the widgets inside a window as well, so the tests let
        // through just the top-level window's own widget. Without them a window would get
        // WM_ACTIVATE once for each of its children.
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: {
            WindowRec* r = obj->isWidgetType() ? recordOf(obj) : nullptr;
            if (r && obj == r->widget.data() && !(r->style & WS_CHILD))
                send(r, WM_ACTIVATE, ev->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
            return false;
        }
        default:
            return false;
        }
        if (!obj->isWidgetType())
            return false;
        // deliverPendingEvent sends the same event object through Qt once more, and it passes this
        // filter again. Without this check it would be routed a second time and would not reach
        // the widget.
        for (const PendingEvent& p : pendingEvents())
            if (p.event == ev)
                return false;  // the default processing hands it to Qt
        if (WindowRec* r = recordOf(obj)) {
            WindowRec* top = topLevelOf(r);
            if (top && (top->style & WS_DISABLED) && ev->type() != QEvent::MouseMove)
                return true;  // a disabled window (a modal dialog's owner) refuses its controls' input
        }
        switch (ev->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return routeKey(obj, static_cast<QKeyEvent*>(ev));
        case QEvent::Wheel: return routeWheel(obj, static_cast<QWheelEvent*>(ev));
        default: return routeMouse(obj, static_cast<QMouseEvent*>(ev));
        }
    }
};

// Turns Qt's focus changes into WM_KILLFOCUS and WM_SETFOCUS. Moves between inner widgets of one
// window map to the same record and send nothing. The same holds for a window that SetFocus has
// already reported, because it is in lastFocus by then.
void focusChanged(QWidget*, QWidget* now)
{
    Registry& reg = registry();
    WindowRec* nr = now ? recordOf(now) : nullptr;
    WindowRec* old = reg.lastFocus && rec(handle(reg.lastFocus)) ? reg.lastFocus : nullptr;
    if (nr == old)
        return;
    // Updated before the messages go out, so that a handler that moves the focus again starts from
    // the new state and this window is not told twice.
    reg.lastFocus = nr;
    if (old)
        send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle(nr)), 0);
    // The handler of WM_KILLFOCUS may have destroyed the window that was to get the focus.
    if (nr && rec(handle(nr)))
        send(nr, WM_SETFOCUS, reinterpret_cast<WPARAM>(handle(old)), 0);
}

// The application became active or inactive: every top-level window hears WM_ACTIVATEAPP.
void applicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    // Qt has several states besides active. Keeping a single flag means that a change between two
    // of the inactive ones sends nothing, and that the first message is the one for becoming
    // active.
    static bool wasActive = false;
    if (active == wasActive)
        return;
    wasActive = active;
    // Goes over a copy of the handles, because a handler may create or destroy windows; rec drops
    // those that are gone by their turn.
    for (HWND window : allTopLevels())
        if (WindowRec* r = rec(window))
            send(r, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

// A plain window, dialog or frame: paints through WM_ERASEBKGND and WM_PAINT.
class HostWidget : public QWidget {
public:
    HostWidget(WindowRec* r, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), record(r), serial(r->serial)
    {
        // bound at once, so that the accessibility interface is the window layer's from the start
        bindWidget(r, this);
        // The record decides how long the widget lives, and releaseRecord deletes it. Qt must
        // therefore not delete it on close, nor end the program when the last window closes.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAttribute(Qt::WA_QuitOnClose, false);
    }

protected:
    // Paints by sending WM_ERASEBKGND and then WM_PAINT, with r->paintDc set to a DC on the open
    // painter. A handler that destroys the window does no harm to this object during the call,
    // since releaseRecord deletes the widget through deleteLater.
    void paintEvent(QPaintEvent* e) override
    {
        if (!liveSerial(record, serial))
            return;
        QPainter painter(this);
        WindowRec* r = record;
        DcImpl* dc = newPaintDc(r, &painter, e->rect());
        // A paint may run inside another one of the same window, so the outer DC is kept and put
        // back afterwards.
        DcImpl* outer = r->paintDc;
        r->paintDc = dc;
        send(r, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdcOf(dc)), 0);
        if (liveSerial(r, serial))
            send(r, WM_PAINT, 0, 0);
        if (liveSerial(r, serial))
            r->paintDc = outer;
        // The DC belongs to this function and goes even when the window died on the way; the
        // record is touched only while it is live.
        deletePaintDc(dc);
    }
    // Qt's close is refused, and the request goes the Windows way instead: WM_SYSCOMMAND, then
    // WM_CLOSE, where a plain window destroys itself and a dialog turns it into its Cancel
    // command. The procedure can thus refuse to close.
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        if (liveSerial(record, serial) && !record->systemCloseDisabled)
            send(record, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

private:
    WindowRec* record;
    std::uint64_t serial;
};

// A fixed colour table that does not follow the desktop theme. An unknown index gives 0, which is
// also black, so the result does not tell the two apart.
DWORD classicColour(int index)
{
    switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER: return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER: return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    case COLOR_GRADIENTACTIVECAPTION: return RGB(185, 209, 234);
    case COLOR_GRADIENTINACTIVECAPTION: return RGB(215, 228, 242);
    default: return 0;
    }
}

// Fills just the clip box, the part of the window being painted, with the same button face colour
// that ensureApplication puts into the Qt palette.
void fillBackground(WindowRec* r, HDC dc)
{
    RECT box;
    GetClipBox(dc, &box);
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    (void)r;
}

// Carries a style change over to the widget. The caller must have stored the new style in r->style
// already; the exclusive or with oldStyle picks out the bits that changed, so the rest of the
// widget is left alone. WS_VISIBLE is not handled here, since showing and hiding go through
// ShowWindow.
void applyStyleToWidget(WindowRec* r, DWORD oldStyle)
{
    if (!r->widget)
        return;
    // A disabled top-level window keeps its widget enabled (so that the windows it owns,
    // Qt children of it, stay usable); the input router refuses its input instead.
    if (((oldStyle ^ r->style) & WS_DISABLED) && (r->style & WS_CHILD))
        r->widget->setEnabled(!(r->style & WS_DISABLED));
    // With WS_TABSTOP the widget takes the focus by Tab and by click, without it by click alone.
    if ((oldStyle ^ r->style) & WS_TABSTOP)
        r->widget->setFocusPolicy((r->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if ((r->kind == Kind::Plain || r->kind == Kind::Dialog) && ((oldStyle ^ r->style) & (WS_VSCROLL | WS_HSCROLL))) {
        r->vbar.shown = r->style & WS_VSCROLL;
        r->hbar.shown = r->style & WS_HSCROLL;
        layoutScrollBars(r);
    }
}

// Takes a window out of every list and hands its record to the graveyard. DestroyWindow calls it
// last, after the children and the final messages.
void releaseRecord(WindowRec* r)
{
    Registry& reg = registry();
    // Done first: from here on rec and liveSerial reject the window, whatever the steps below set
    // off.
    reg.live.erase(r);
    if (reg.lastFocus == r)
        reg.lastFocus = nullptr;
    reg.topLevels.erase(std::remove(reg.topLevels.begin(), reg.topLevels.end(), r), reg.topLevels.end());
    if (r->parent) {
        auto& c = r->parent->children;
        c.erase(std::remove(c.begin(), c.end(), r), c.end());
    }
    for (auto& t : r->timers)
        delete t.second;
    r->timers.clear();
    if (r->widget) {
        QWidget* w = r->widget.data();
        // The widget lives on until the event loop deletes it. Without its handle property,
        // recordOf no longer leads from it or its inner widgets to this record.
        w->setProperty("palvorinHwnd", QVariant());
        w->hide();
        w->deleteLater();
    }
    r->widget = nullptr;
    // The record owns the wrapper made by wrapperFor, unlike an attached CWnd. The handle is
    // cleared first so that the wrapper's destructor finds no window.
    if (r->wrapper)
        r->wrapper->m_hWnd = nullptr;
    delete r->wrapper;
    r->wrapper = nullptr;
    r->state.reset();
    reg.graveyard.emplace_back(r);
    // Queued only when the first record goes in. That one call clears whatever has been added by
    // the time it runs, so later records need no call of their own.
    if (reg.graveyard.size() == 1 && dispatcherObject)
        QMetaObject::invokeMethod(dispatcherObject, [] { registry().graveyard.clear(); }, Qt::QueuedConnection);
}

} // namespace

bool appPreTranslateDefault(MSG*)
{
    return false;
}
// The application's own filter, which preTranslate asks last. It is called without a null check,
// so it must point to a function; the default accepts nothing.
bool (*appPreTranslateHook)(MSG*) = appPreTranslateDefault;
bool appPreTranslate(MSG* msg)
{
    return appPreTranslateHook(msg);
}

// Sets up Qt and this layer on first use; later calls return at once. If there is no QApplication
// yet, the calling thread creates it and so becomes the GUI thread.
void ensureApplication()
{
    if (application)
        return;
    if (!QApplication::instance()) {
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "palvorin";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
    } else {
        application = qobject_cast<QApplication*>(QApplication::instance());
    }
    QApplication::setStyle(windowLayerStyle());
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, qcolor(classicColour(COLOR_BTNFACE)));
    palette.setColor(QPalette::Button, qcolor(classicColour(COLOR_BTNFACE)));
    QApplication::setPalette(palette);
    QApplication::setFont(qfontOf(nullptr));
    // Must exist before the first runOnGuiThread or SetTimer, which use it as receiver and parent.
    dispatcherObject = new Dispatcher;
    registerStandardControls();
    registerCommonControls();
    application->installEventFilter(new InputRouter);
    installAccessibility();
    QObject::connect(application, &QApplication::focusChanged, focusChanged);
    QObject::connect(application, &QGuiApplication::applicationStateChanged, applicationStateChanged);
}

// Before there is an application any thread counts as the GUI thread, because the first window
// call is what creates it.
bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Queues the call even when made on the GUI thread, so it runs after the current handler has gone
// back to the event loop. Calls queued from one thread run in the order they were made. What the
// call captures must still be there by then, so pointers to a caller's data have to be copied
// first.
void runOnGuiThread(std::function<void()> call)
{
    ensureApplication();
    QMetaObject::invokeMethod(dispatcherObject, std::move(call), Qt::QueuedConnection);
}

QObject* dispatcher()
{
    ensureApplication();
    return dispatcherObject;
}

namespace {

} // namespace

// Reports a window call made off the GUI thread. When a handler is set the program goes on after
// the report, so rec then still does its lookup.
void reportWrongThread(const char* call)
{
    if (WrongThreadReport report = wrongThreadReport.load()) {
        report(call);
        return;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "window call %s off the GUI thread\n", call);
    std::abort();
#endif
}

// Turns a handle into its record, or null when the window is gone. The pointer is only looked up
// and not followed, so a stale handle can be passed in. It cannot tell a new window at a reused
// address from the old one; code that keeps a pointer across messages uses liveSerial for that.
WindowRec* rec(HWND window, const char* caller)
{
    if (!window)
        return nullptr;
    if (!onGuiThread())
        reportWrongThread(caller);
    auto* r = static_cast<WindowRec*>(window);
    Registry& reg = registry();
    return reg.live.count(r) ? r : nullptr;
}

// A handle is simply the record's address, so a null record gives a null handle and callers need
// no test of their own.
HWND handle(WindowRec* r)
{
    return r;
}

// Tells whether r is still the window it was when the serial was read. It does not read through r,
// so it may be asked about a record that has been freed. Use it after a send before touching the
// record again, because handlers can destroy windows.
bool liveSerial(WindowRec* r, std::uint64_t serial)
{
    Registry& reg = registry();
    auto it = reg.live.find(r);
    return it != reg.live.end() && it->second == serial;
}

// Finds the window that a Qt object belongs to by climbing its Qt parents to the first one with a
// handle property. An inner widget of a control thus leads to the control. If that handle is dead
// the answer is null, and the search does not go on to the parents.
WindowRec* recordOf(const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent()) {
        QVariant v = o->property("palvorinHwnd");
        if (v.isValid())
            return rec(static_cast<HWND>(v.value<void*>()));
        // A window of Qt's own (its file dialog), whatever its Qt parent, is no part of ours;
        // a pop-up (a combo box's list, a tool tip) belongs to the control that opened it.
        if (o->isWidgetType()) {
            const auto* w = static_cast<const QWidget*>(o);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && type != Qt::Popup && type != Qt::ToolTip)
                return nullptr;
        }
    }
    return nullptr;
}

// Links record and widget in both directions. HostWidget calls it from its constructor, and
// createWindow calls it for a control whose widget has no handle property yet.
void bindWidget(WindowRec* r, QWidget* widget)
{
    r->widget = widget;
    widget->setProperty("palvorinHwnd", QVariant::fromValue<void*>(static_cast<HWND>(r)));
    widgetBoundForAccessibility(r);
    widget->setFocusPolicy((r->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    // The host widgets of plain windows and dialogs take no focus by Tab or click, which leaves it
    // to the controls on them.
    if (r->kind == Kind::Plain || r->kind == Kind::Dialog)
        widget->setFocusPolicy(Qt::NoFocus);
}

// Climbs while the window is a child, so an owned dialog is its own top-level window and its owner
// is not considered. Null gives null.
WindowRec* topLevelOf(WindowRec* r)
{
    while (r && (r->style & WS_CHILD) && r->parent)
        r = r->parent;
    return r;
}

// The Qt parent for a new widget. A top-level window gets its owner's widget, which makes Qt keep
// it above the owner.
QWidget* parentWidgetFor(WindowRec* r)
{
    if (r->style & WS_CHILD)
        return r->parent ? r->parent->widget.data() : nullptr;
    return r->owner ? r->owner->widget.data() : nullptr;
}

// Calls the window's handler directly and returns its answer. An attached CWnd comes before
// r->proc. The handler may destroy the window, so a caller that goes on using r must check
// liveSerial first. A null record answers 0, so the result of rec can be passed in unchecked.
LRESULT send(WindowRec* r, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!r)
        return 0;
    if (r->cwnd)
        return r->cwnd->WindowProc(message, wParam, lParam);
    return r->proc(handle(r), message, wParam, lParam);
}

// Sends WM_COMMAND to a child's parent, with the id in the low word and the code in the high word:
// id 5 with code 3 gives 0x00030005. A top-level window has nobody to tell, and the answer is 0.
LRESULT notifyParent(WindowRec* r, UINT code)
{
    WindowRec* p = (r->style & WS_CHILD) ? r->parent : nullptr;
    if (!p)
        return 0;
    return send(p, WM_COMMAND, MAKEWPARAM(r->id, code), reinterpret_cast<LPARAM>(handle(r)));
}

// Fills in the sender's part of the header; the code must be set by the caller. Unlike
// notifyParent, it goes to the owner when the window is top-level.
LRESULT notifyParentNm(WindowRec* r, NMHDR* header)
{
    header->hwndFrom = handle(r);
    header->idFrom = static_cast<UINT_PTR>(r->id);
    WindowRec* p = (r->style & WS_CHILD) ? r->parent : r->owner;
    if (!p)
        return 0;
    return send(p, WM_NOTIFY, static_cast<WPARAM>(r->id), reinterpret_cast<LPARAM>(header));
}

// Hands the input event now being routed to Qt, which is how a control's widget gets its keys and
// clicks. DefWindowProcW calls it, so a procedure that does not pass the message on eats the
// input. False means there is nothing to deliver: no event, one for another window, or one already
// delivered.
bool deliverPendingEvent(WindowRec* r)
{
    auto& pending = pendingEvents();
    if (pending.empty())
        return false;
    PendingEvent& p = pending.back();
    if (p.window != r || p.delivered)
        return false;
    p.delivered = true;
    // Guards against a target that was deleted by a handler between the routing and this point.
    QPointer<QObject> target(p.target);
    // The entry p must not be used after this call: the event may start nested routing, which can
    // grow the vector and move its entries.
    if (target)
        QCoreApplication::sendEvent(target.data(), p.event);
    return true;
}

// Sends WM_SIZE when the client size has changed. Several paths report the same change (the resize
// event, SetWindowPos, createWindow), and the remembered size keeps it to one message. A new
// widget counts as a change even at the same size.
void sizeChanged(WindowRec* r)
{
    if (!r->widget)
        return;
    // The bars come first, because the client area measured below leaves out the space they take.
    if (r->kind == Kind::Plain || r->kind == Kind::Dialog)
        layoutScrollBars(r);
    QRect c = clientRectOf(r);
    QSize sent(c.width(), c.height());
    if (r->sizeSentFor == r->widget.data() && r->sizeSent == sent)
        return;
    // Stored before the send, so that a handler that ends up here again with the same size does
    // not set off another message.
    r->sizeSentFor = r->widget.data();
    r->sizeSent = sent;
    send(r, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.width(), c.height()));
}

// From now on send gives this window's messages to the object. The record does not own it:
// DestroyWindow clears the link and does not delete the object. With a dead handle, the object is
// left as it was.
void attachCWnd(HWND window, CWnd* object)
{
    if (WindowRec* r = rec(window)) {
        r->cwnd = object;
        object->m_hWnd = window;
    }
}

void detachCWnd(HWND window)
{
    if (WindowRec* r = rec(window)) {
        if (r->cwnd)
            r->cwnd->m_hWnd = nullptr;
        r->cwnd = nullptr;
    }
}

// Gives a CWnd for a window: the attached one, or a wrapper made on first demand and kept in the
// record. The wrapper gets no messages, since send looks at cwnd alone, and it is deleted with the
// window, so callers must not keep it longer.
CWnd* wrapperFor(HWND window, CWnd* (*make)())
{
    WindowRec* r = rec(window);
    if (!r)
        return nullptr;
    if (r->cwnd)
        return r->cwnd;
    if (!r->wrapper) {
        r->wrapper = make();
        r->wrapper->m_hWnd = window;
    }
    return r->wrapper;
}

// The name must already be in upper case, as the keys are. The pointer stays good when further
// classes are registered, because a std::map does not move its entries.
const ControlClass* findControlClass(const std::wstring& upperName)
{
    auto& classes = registry().classes;
    auto it = classes.find(upperName);
    return it == classes.end() ? nullptr : &it->second;
}

void registerControlClass(const std::wstring& upperName, const ControlClass& cls)
{
    registry().classes[upperName] = cls;
}

// Wide text is UTF-16 units, a character beyond U+FFFF a surrogate pair, and goes over as it
// is. An element above 0xFFFF, which wide text should not hold, becomes the pair of its code
// point (U+FFFD when it is none), never its low 16 bits.
QString toQ(const std::wstring& text)
{
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t c : text) {
        const auto value = static_cast<std::uint32_t>(c);
        if (value <= 0xFFFF) {
            units.push_back(static_cast<char16_t>(value));
        } else if (value <= 0x10FFFF) {
            // U+1F600 as an example: less 0x10000 it is 0xF600, whose upper bits 0x3D give 0xD83D
            // and whose lower ten bits 0x200 give 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
        } else {
            units.push_back(u'\uFFFD');
        }
    }
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

QString toQ(LPCWSTR text)
{
    return text ? toQ(std::wstring(text)) : QString();
}

// Gives one wchar_t for each UTF-16 unit, so a character beyond U+FFFF stays a surrogate pair even
// where wchar_t has 32 bits. toQ turns the result back into the same string.
std::wstring fromQ(const QString& text)
{
    std::wstring out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text)
        out.push_back(static_cast<wchar_t>(c.unicode()));
    return out;
}

// Changes the letters a to z only, so that class names compare the same in every locale.
std::wstring upper(const std::wstring& text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return out;
}

// Copies a text the way WM_GETTEXT answers: size counts the terminating NUL, and the result does
// not. "Hello" into a buffer of 4 gives "Hel" and the answer 3. A null buffer or a size of 0 gives
// 0 and writes nothing.
LRESULT copyText(const std::wstring& text, WPARAM size, LPARAM buffer)
{
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    if (!out || size == 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size) - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

std::wstring wideOf(LPARAM text)
{
    auto* p = reinterpret_cast<const wchar_t*>(text);
    return p ? std::wstring(p) : std::wstring();
}

void applyFont(WindowRec* r)
{
    if (r->widget)
        r->widget->setFont(qfontOf(r->font));
}

// The widget's area without the scroll bars shown. It uses the bars' size hints and not their
// positions, so it is right even before they are laid out: a widget 400 wide with a bar of 16
// leaves 384. For controls it is the whole widget.
QRect clientRectOf(WindowRec* r)
{
    if (!r->widget)
        return QRect();
    QRect c = r->widget->rect();
    if (r->kind == Kind::Plain || r->kind == Kind::Dialog) {
        if (r->vbar.shown && r->vbar.bar)
            c.setRight(c.right() - r->vbar.bar->sizeHint().width());
        if (r->hbar.shown && r->hbar.bar)
            c.setBottom(c.bottom() - r->hbar.bar->sizeHint().height());
    }
    return c;
}

namespace {

void scrollAction(WindowRec* r, bool vertical, int action)
{
    ScrollBarState& s = vertical ? r->vbar : r->hbar;
    if (!s.bar)
        return;
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    default: return;
    }
    int thumb = s.bar->sliderPosition();
    // The message has room for 16 bits of the position. The full value stays here for
    // GetScrollInfo with SIF_TRACKPOS: 70000 arrives in the message as 4464.
    s.trackPos = thumb;
    std::uint64_t serial = r->serial;
    send(r, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(thumb)), 0);
    if (liveSerial(r, serial) && s.bar)
        s.bar->setSliderPosition(s.pos);  // the window decides where the bar stands
}

// Creates the bar when it is first needed, as a Qt child of the window's widget. The result is
// null if there is no widget and no bar. The connected functions keep the serial, so a signal that
// comes after the window is gone does nothing.
QScrollBar* ensureBar(WindowRec* r, bool vertical)
{
    ScrollBarState& s = vertical ? r->vbar : r->hbar;
    if (!s.bar && r->widget) {
        s.bar = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, r->widget);
        s.bar->setFocusPolicy(Qt::NoFocus);
        std::uint64_t serial = r->serial;
        QObject::connect(s.bar, &QAbstractSlider::actionTriggered, [r, serial, vertical](int action) {
            if (liveSerial(r, serial))
                scrollAction(r, vertical, action);
        });
        // Letting go of the slider sends SB_THUMBPOSITION and then SB_ENDSCROLL. Either handler
        // may destroy the window, so the record is checked after each.
        QObject::connect(s.bar, &QAbstractSlider::sliderReleased, [r, serial, vertical] {
            if (!liveSerial(r, serial))
                return;
            ScrollBarState& st = vertical ? r->vbar : r->hbar;
            int thumb = st.bar->sliderPosition();
            send(r, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(thumb)), 0);
            if (liveSerial(r, serial)) {
                send(r, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
                if (liveSerial(r, serial) && st.bar)
                    st.bar->setSliderPosition(st.pos);
            }
        });
    }
    return s.bar;
}

// Copies the state to the Qt bar. Win32 counts the last visible line in the range while Qt wants
// the highest position of the first one: range 0 to 99 with a page of 10 gives 99 - 9 = 90. A page
// of 0 counts as 1 here.
void applyBarValues(ScrollBarState& s)
{
    if (!s.bar)
        return;
    int page = static_cast<int>(s.page);
    int maxPos = std::max(s.min, s.max - std::max(page - 1, 0));
    QSignalBlocker block(s.bar);
    // The range must be set before the value, because Qt limits a value to the range in force.
    s.bar->setRange(s.min, maxPos);
    s.bar->setPageStep(std::max(page, 1));
    s.bar->setSingleStep(1);
    s.bar->setValue(s.pos);
    s.bar->setSliderPosition(s.pos);
    s.bar->setEnabled(s.enabled);
}

} // namespace

// Places the bars along the right and bottom edges; when both are shown, each stops short of the
// corner. A bar that is switched off is hidden and kept for the next time. Raising keeps the bars
// above child windows that reach under them.
void layoutScrollBars(WindowRec* r)
{
    if (!r->widget)
        return;
    QWidget* w = r->widget;
    int vw = r->vbar.shown ? ensureBar(r, true)->sizeHint().width() : 0;
    int hh = r->hbar.shown ? ensureBar(r, false)->sizeHint().height() : 0;
    if (r->vbar.bar) {
        r->vbar.bar->setVisible(r->vbar.shown);
        r->vbar.bar->setGeometry(w->width() - vw, 0, vw, w->height() - hh);
        r->vbar.bar->raise();
        applyBarValues(r->vbar);
    }
    if (r->hbar.bar) {
        r->hbar.bar->setVisible(r->hbar.shown);
        r->hbar.bar->setGeometry(0, w->height() - hh, w->width() - vw, hh);
        r->hbar.bar->raise();
        applyBarValues(r->hbar);
    }
}

// Does what pressing Cancel would do, so the dialog's own handling decides how it ends. The button
// handle is null when the dialog has no such button.
void cancelModalRun(WindowRec* dialog)
{
    const HWND window = handle(dialog);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
}

// Runs a dialog until EndDialog or its destruction. The owner is disabled for that time, and the
// input router refuses its input. The result is the value given to EndDialog, or -1 when the
// window no longer exists at the end.
INT_PTR runModal(WindowRec* dialog, WindowRec* owner)
{
    std::uint64_t serial = dialog->serial;
    HWND ownerHandle = handle(owner);
    // An owner that was already disabled, for example by an outer modal dialog, must stay so
    // afterwards.
    bool ownerWasEnabled = owner && IsWindowEnabled(ownerHandle);
    if (owner)
        EnableWindow(ownerHandle, FALSE);
    dialog->modal = true;
    // EndDialog may have been called before the run, for instance while the dialog was being set
    // up. Then neither the window is shown nor the loop started, and the stored result is
    // returned.
    if (!dialog->endRequested) {
        if (!(dialog->style & WS_VISIBLE))
            ShowWindow(handle(dialog), SW_SHOWNORMAL);
        // Showing the window sends messages, and their handlers may end or destroy the dialog.
        if (liveSerial(dialog, serial) && !dialog->endRequested) {
            QEventLoop loop;
            // Refers to the local loop, so it is good only while exec runs. EndDialog and
            // DestroyWindow call it, and it is cleared below.
            dialog->quitLoop = [&loop] { loop.quit(); };
            // A timer of zero length fires once the loop below is running, so an answer given
            // there can end that loop.
            QTimer::singleShot(0, dispatcherObject, [dialog, serial] {
                if (!liveSerial(dialog, serial) || dialog->endRequested)
                    return;
                test::modalRunShown();
                // A dialog that opens while the program ends unattended ends at once.
                if (platform::gui::terminationRequested())
                    cancelModalRun(dialog);
                else
                    test::runModalAnswer(handle(dialog));
            });
            loop.exec(QEventLoop::DialogExec);
        }
    }
    INT_PTR result = -1;
    if (liveSerial(dialog, serial)) {
        dialog->quitLoop = nullptr;
        dialog->modal = false;
        result = dialog->modalResult;
    }
    if (owner && rec(ownerHandle)) {
        // The owner is enabled again before it is activated, so that it can take input when it
        // comes to the front.
        if (ownerWasEnabled)
            EnableWindow(ownerHandle, TRUE);
        if (owner->widget && owner->widget->isVisible())
            owner->widget->activateWindow();
    }
    return result;
}

} // namespace platform::gui::detail

using namespace platform::gui::detail;

// ---- creation and destruction -------------------------------------------------------------

namespace platform::gui::detail {

// Creates a window in a fixed order: record, registry entry, CWnd, widget, WM_NCCREATE, WM_CREATE,
// showing, and the first WM_SIZE. The handlers of the creation messages can therefore already use
// the handle and the widget. A failure returns null.
HWND createWindow(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menuOrId, LPVOID param, CWnd* attach)
{
    ensureApplication();
    Registry& reg = registry();
    // The class name may be a small number in place of a pointer, and such a value must not be
    // read as text.
    std::wstring cls = upper(className && !IS_INTRESOURCE(className) ? std::wstring(className) : std::wstring());
    auto r = std::make_unique<WindowRec>();
    r->serial = reg.nextSerial++;
    r->className = cls;
    // Control classes are searched first, then the dialog class, then those of RegisterClassNameW.
    // A name found nowhere is no error and gives a plain window with DefWindowProcW.
    const ControlClass* control = findControlClass(cls);
    if (control) {
        r->kind = control->kind;
        r->classProc = control->proc;
    } else if (cls == L"#32770") {
        r->kind = Kind::Dialog;
        r->classProc = DefDlgProcW;
    } else if (reg.userClasses.count(cls)) {
        r->kind = Kind::Plain;
        r->classProc = reg.userClasses[cls];
    } else {
        r->kind = Kind::Plain;
        r->classProc = DefWindowProcW;
    }
    r->proc = r->classProc;
    r->style = style;
    r->exStyle = exStyle;
    r->text = windowName ? std::wstring(windowName) : std::wstring();
    WindowRec* p = rec(parent);
    if (style & WS_CHILD) {
        // A child needs a live parent. The record is not registered yet at this point, so
        // returning simply frees it.
        if (!p)
            return nullptr;
        r->parent = p;
        // For a child window the menu argument carries the control id.
        r->id = static_cast<int>(reinterpret_cast<std::intptr_t>(menuOrId));
    } else {
        // Ownership is between top-level windows: when a control is named as the parent, the
        // window that holds it becomes the owner.
        r->owner = p ? topLevelOf(p) : nullptr;
    }
    // From here on the registry keeps the record, and it must go through DestroyWindow; it may not
    // simply be deleted.
    WindowRec* w = r.release();
    reg.live[w] = w->serial;
    if (w->parent)
        w->parent->children.push_back(w);
    else
        reg.topLevels.push_back(w);
    // Attached before the first message, so that the object's WindowProc also gets WM_NCCREATE and
    // WM_CREATE.
    if (attach) {
        w->cwnd = attach;
        attach->m_hWnd = handle(w);
    }
    // the widget
    QWidget* qparent = parentWidgetFor(w);
    QWidget* widget = nullptr;
    if (control && control->create) {
        widget = control->create(w, qparent);
    } else {
        Qt::WindowFlags flags = Qt::Widget;
        if (!(style & WS_CHILD)) {
            flags = (w->owner || w->kind == Kind::Dialog) ? Qt::Dialog : Qt::Window;
            if (exStyle & WS_EX_TOPMOST)
                flags |= Qt::WindowStaysOnTopHint;
            // Unless the window can be both maximised and resized, Qt is told exactly which title
            // bar buttons to show: close here, and minimise or maximise below if the style asks
            // for them.
            if (!(style & WS_MAXIMIZEBOX) || !(style & WS_THICKFRAME))
                flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
            if (style & WS_MINIMIZEBOX)
                flags |= Qt::WindowMinimizeButtonHint;
            if (style & WS_MAXIMIZEBOX)
                flags |= Qt::WindowMaximizeButtonHint;
        }
        widget = new HostWidget(w, qparent, flags);
        if (!(style & WS_CHILD))
            widget->setWindowTitle(toQ(w->text));
    }
    // HostWidget has bound itself already; this is for a control whose create function did not.
    if (!widget->property("palvorinHwnd").isValid())
        bindWidget(w, widget);
    widget->setFont(qfontOf(nullptr));
    if ((style & WS_DISABLED) && (style & WS_CHILD))
        widget->setEnabled(false);
    // A default x makes y count as default too, and a default width replaces the height as well,
    // whatever was passed for them.
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = 400;
        height = 300;
    }
    QRect geometry(x, y, std::max(width, 0), std::max(height, 0));
    // A control class may change the rectangle it is given, so the widget's size can differ from
    // the one asked for.
    if (control && control->adjustGeometry)
        control->adjustGeometry(w, geometry);
    if (style & WS_CHILD) {
        widget->setGeometry(geometry);
    } else {
        widget->move(x, y);
        widget->resize(geometry.size());
        // Without a sizing border the user must not resize the window. The size is kept to at
        // least 1 by 1.
        if (!(style & WS_THICKFRAME))
            widget->setFixedSize(geometry.size().expandedTo(QSize(1, 1)));
    }
    if (w->kind == Kind::Plain || w->kind == Kind::Dialog) {
        w->vbar.shown = style & WS_VSCROLL;
        w->hbar.shown = style & WS_HSCROLL;
        if (w->vbar.shown || w->hbar.shown)
            layoutScrollBars(w);
    }
    HWND h = handle(w);
    std::uint64_t serial = w->serial;
    // The structure holds the position and size after the defaults were filled in, but before the
    // class adjusted them. It lives on this stack, so a handler must not keep its address.
    CREATESTRUCTW cs;
    cs.lpCreateParams = param;
    cs.hMenu = menuOrId;
    cs.hwndParent = parent;
    cs.cy = height;
    cs.cx = width;
    cs.y = y;
    cs.x = x;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // Zero from WM_NCCREATE, or -1 from WM_CREATE below, refuses the window. The handler may also
    // have destroyed it already, in which case DestroyWindow finds no record and does nothing.
    if (!send(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !liveSerial(w, serial)) {
        DestroyWindow(h);
        return nullptr;
    }
    if (send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !liveSerial(w, serial)) {
        DestroyWindow(h);
        return nullptr;
    }
    // Reads the style in the record and not the argument, because the creation handlers may have
    // shown or hidden the window.
    if (w->style & WS_VISIBLE)
        widget->show();
    else
        widget->setVisible(false);
    if (w->parent)
        windowCreatedForAccessibility(w);
    // Gives the window its first WM_SIZE, unless a resize event has already reported this size.
    sizeChanged(w);
    return h;
}

} // namespace platform::gui::detail

ATOM RegisterClassNameW(LPCWSTR className, WNDPROC proc)
{
    if (!className || !proc)
        return 0;
    // Registering a name again replaces the procedure for windows created later; existing ones
    // keep theirs. createWindow looks at the control classes first, so a program's class with the
    // name of one of those is not used.
    registry().userClasses[upper(className)] = proc;
    return 1;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE, LPVOID param)
{
    return createWindow(exStyle, className, windowName, style, x, y, width, height, parent, menuOrId, param, nullptr);
}

// Tears a window down in this order: owned windows, WM_DESTROY, children, timers, WM_NCDESTROY,
// record. A parent thus hears WM_DESTROY while its children still exist and WM_NCDESTROY when they
// are gone.
BOOL DestroyWindow(HWND window)
{
    WindowRec* r = rec(window);
    // The mark stops a second run when a handler of WM_DESTROY calls DestroyWindow on the same
    // window again; that call returns FALSE.
    if (!r || r->destroying)
        return FALSE;
    r->destroying = true;
    Registry& reg = registry();
    // Collected first, since destroying a window changes topLevels. If one of them dies along with
    // another, its handle is no longer live and the call for it does nothing.
    std::vector<WindowRec*> owned;
    for (WindowRec* t : reg.topLevels)
        if (t->owner == r)
            owned.push_back(t);
    for (WindowRec* t : owned)
        DestroyWindow(handle(t));
    // Ends a running modal loop. quit only marks the loop, so runModal goes on after this function
    // has returned; it then finds the record gone and answers -1.
    if (r->quitLoop) {
        r->endRequested = true;
        r->modalResult = IDCANCEL;
        r->quitLoop();
    }
    if (r->widget && r->widget->isVisible() && !(r->style & WS_CHILD))
        r->widget->hide();
    send(r, WM_DESTROY, 0, 0);
    // A copy, because each child takes itself out of r->children when it is released.
    std::vector<WindowRec*> children = r->children;
    for (WindowRec* c : children)
        DestroyWindow(handle(c));
    for (auto& t : r->timers)
        delete t.second;
    r->timers.clear();
    send(r, WM_NCDESTROY, 0, 0);
    if (r->cwnd)
        r->cwnd->m_hWnd = nullptr;  // the object outlives its window
    r->cwnd = nullptr;
    releaseRecord(r);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return rec(window) != nullptr;
}

// Looks up the chain of parents while the window is a child. A window is not its own child, and
// owned windows do not count.
BOOL IsChild(HWND parent, HWND window)
{
    WindowRec* p = rec(parent);
    for (WindowRec* w = rec(window); w && (w->style & WS_CHILD); w = w->parent)
        if (w->parent == p)
            return p != nullptr;
    return FALSE;
}

// ---- messages --------------------------------------------------------------------------------

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!onGuiThread()) {
        // Messages that carry a text get a copy of it: the caller's buffer may be gone by the
        // time the GUI thread handles the message.
        switch (message) {
        case WM_SETTEXT:
        case EM_REPLACESEL:
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            // These messages are queued and not waited for, so the caller gets 0 at once and not,
            // for example, the index of a new list item.
            std::wstring text = wideOf(lParam);
            runOnGuiThread([window, message, wParam, text] {
                if (WindowRec* r = rec(window))
                    send(r, message, wParam, reinterpret_cast<LPARAM>(text.c_str()));
            });
            return 0;
        }
        default: {
            // Every other message waits, as in Win32, until the GUI thread has handled it: its
            // answer (the result, a text written into the caller's buffer) reaches a caller that
            // is still there. The result is shared with the queued call, not on this stack.
            auto result = std::make_shared<LRESULT>(0);
            platform::gui::callOnGuiThread([window, message, wParam, lParam, result] {
                *result = send(rec(window), message, wParam, lParam);
                return 0;
            });
            return *result;
        }
        }
    }
    return send(rec(window), message, wParam, lParam);
}

namespace {

// The temporary copies of a text that SendMessageA hands out (it may be a password field's):
// wiped before they are freed.
struct HandedText {
    std::wstring wide;
    std::string narrow;
    HandedText() = default;
    HandedText(const HandedText&) = delete;
    HandedText& operator=(const HandedText&) = delete;
    ~HandedText()
    {
        // explicit_bzero is used because the compiler may drop a plain memset on memory that is
        // about to be freed.
        explicit_bzero(wide.data(), wide.size() * sizeof(wchar_t));
        explicit_bzero(narrow.data(), narrow.size());
    }
};

// Asks the window for a text through the wide messages, both in one call on the GUI thread (so
// that the text cannot change between them): the length message first (for item), then the text
// message into a buffer of that many units and one more. The text as UTF-8 in out.narrow; false,
// with the error answer of the wide message in error, when there is none.
bool fetchText(HWND window, UINT lengthMessage, UINT textMessage, WPARAM item, HandedText& out, LRESULT& error)
{
    error = 0;
    return platform::gui::callOnGuiThread([&] {
               const LRESULT units = SendMessageW(window, lengthMessage, item, 0);
               if (units < 0) {
                   error = units;
                   return 0;
               }
               out.wide.assign(static_cast<size_t>(units) + 1, L'\0');
               // WM_GETTEXT expects the size of the buffer in wParam, while the list messages
               // expect the index of the item there.
               const WPARAM size = textMessage == WM_GETTEXT ? out.wide.size() : item;
               const LRESULT got = SendMessageW(window, textMessage, size, reinterpret_cast<LPARAM>(out.wide.data()));
               if (got < 0) {
                   error = got;
                   return 0;
               }
               // The answer is not relied on beyond the buffer's size: at most the units that fit
               // before the last NUL are converted.
               const size_t n = std::min(static_cast<size_t>(got), out.wide.size() - 1);
               out.narrow = platform::wideToUtf8(std::wstring_view(out.wide.data(), n));
               return 1;
           }) != 0;
}

// Copies the UTF-8 text into the caller's buffer of `size` bytes: as much as fits (with the
// terminating NUL when terminate), never a part of a character. The bytes copied, without NUL.
LRESULT copyNarrow(const std::string& text, LPARAM buffer, size_t size, bool terminate)
{
    auto* out = reinterpret_cast<char*>(buffer);
    if (!out || size < (terminate ? 1u : 0u))
        return 0;
    size_t n = std::min(text.size(), terminate ? size - 1 : size);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where one
    // begins. Example: an a and an e with acute accent are the bytes 61 C3 A9. With room for 3
    // bytes including the NUL, n starts at 2, text[2] is A9, and n drops to 1, leaving just the a.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    if (terminate)
        out[n] = 0;
    return static_cast<LRESULT>(n);
}

} // namespace

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The messages that hand a text out get it through the wide message into a buffer of their
    // own and convert it into the caller's narrow buffer, within its size; their length
    // messages count the narrow text's bytes, so that a buffer sized by them holds it.
    HandedText text;
    LRESULT error = 0;
    switch (message) {
    case WM_GETTEXT:
        return fetchText(window, WM_GETTEXTLENGTH, WM_GETTEXT, 0, text, error)
                   ? copyNarrow(text.narrow, lParam, static_cast<size_t>(wParam), true)
                   : 0;
    case WM_GETTEXTLENGTH:
        return fetchText(window, WM_GETTEXTLENGTH, WM_GETTEXT, 0, text, error) ? static_cast<LRESULT>(text.narrow.size())
                                                                               : 0;
    case LB_GETTEXT:
    case CB_GETLBTEXT: {
        // The caller's buffer holds the text the length message counts, and its NUL.
        const bool list = message == LB_GETTEXT;
        if (!fetchText(window, list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, message, wParam, text, error))
            return error;
        // These messages carry no buffer size, so the whole text is written; the caller must have
        // made room by the length message's answer plus one. Without a buffer, the length alone is
        // returned.
        return lParam ? copyNarrow(text.narrow, lParam, text.narrow.size() + 1, true)
                      : static_cast<LRESULT>(text.narrow.size());
    }
    case LB_GETTEXTLEN:
    case CB_GETLBTEXTLEN: {
        const bool list = message == LB_GETTEXTLEN;
        return fetchText(window, message, list ? LB_GETTEXT : CB_GETLBTEXT, wParam, text, error)
                   ? static_cast<LRESULT>(text.narrow.size())
                   : error;
    }
    case EM_GETLINE: {
        // The buffer's first WORD holds its size in bytes; the line is copied without a NUL.
        if (!lParam)
            return 0;
        // Copied out before the line overwrites it, and by memcpy because a char buffer need not
        // be aligned for a WORD.
        WORD room = 0;
        std::memcpy(&room, reinterpret_cast<const void*>(lParam), sizeof room);
        // The wide request has the same form, with its size in the first WORD, so 0xFFFF units are
        // the most that can be asked for.
        text.wide.assign(0xFFFF, L'\0');
        const WORD units = 0xFFFF;
        std::memcpy(text.wide.data(), &units, sizeof units);
        const LRESULT got = SendMessageW(window, EM_GETLINE, wParam, reinterpret_cast<LPARAM>(text.wide.data()));
        text.narrow = platform::wideToUtf8(std::wstring_view(text.wide.data(), static_cast<size_t>(std::max<LRESULT>(got, 0))));
        return copyNarrow(text.narrow, lParam, room, false);
    }
    default: break;
    }
    switch (message) {
    case WM_SETTEXT:
    case EM_REPLACESEL:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        // the narrow text as wide text; from another thread SendMessageW copies it again
        std::wstring wide = platform::utf8ToWide(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return SendMessageW(window, message, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    default: return SendMessageW(window, message, wParam, lParam);
    }
}

// Queues a message and returns at once. lParam is passed on as it is, so memory it points to must
// live until the message is handled. On the GUI thread a dead handle gives FALSE; from another
// thread the answer is TRUE, and the message is dropped later if the window is not there.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = static_cast<WindowRec*>(window);
    std::uint64_t serial = 0;
    if (onGuiThread()) {
        if (window && !rec(window))
            return FALSE;
        serial = r ? r->serial : 0;
    } else {
        // The record may not be inspected off the GUI thread; the serial is checked there.
        serial = 0;
    }
    runOnGuiThread([r, serial, message, wParam, lParam] {
        // Without a window only WM_QUIT has an effect: it records the request and the exit code
        // for quitRequested.
        if (!r) {
            if (message == WM_QUIT) {
                registry().quitRequested = true;
                registry().quitCode = static_cast<int>(wParam);
            }
            return;
        }
        // With a serial, the message cannot reach a new window that has taken over the address.
        // Without one, it is enough that some live window is there.
        if (serial ? liveSerial(r, serial) : rec(handle(r)) != nullptr)
            send(r, message, wParam, lParam);
    });
    return TRUE;
}

// Records the request as well as telling Qt to leave its event loop, so code that runs its own
// loop can ask quitRequested. The flag stays set until clearQuit.
void PostQuitMessage(int exitCode)
{
    Registry& reg = registry();
    reg.quitRequested = true;
    reg.quitCode = exitCode;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->exit(exitCode);
}

namespace platform::gui::detail {
bool quitRequested(int* code)
{
    // The code is written even when no quit was requested; the return value says whether it means
    // anything.
    if (code)
        *code = registry().quitCode;
    return registry().quitRequested;
}
// Returns a copy in creation order, so a caller may create or destroy windows while going through
// it. Handles in it can die meanwhile and should be checked with rec.
std::vector<HWND> allTopLevels()
{
    std::vector<HWND> out;
    for (WindowRec* r : registry().topLevels)
        out.push_back(handle(r));
    return out;
}
void clearQuit()
{
    registry().quitRequested = false;
}
} // namespace platform::gui::detail

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Calls the procedure directly, past an attached CWnd and past r->proc. A procedure installed
    // with GWL_WNDPROC can thus pass messages on to the one it replaced.
    return proc ? proc(window, message, wParam, lParam) : 0;
}

// The default handling for all kinds of windows. For plain windows and dialogs, text, font and
// icons live in the record. For controls, its main task is to give routed input back to Qt.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(window);
    if (!r)
        return 0;
    switch (message) {
    // Zero here would make createWindow give the window up.
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT:
        r->text = wideOf(lParam);
        if (r->widget && !(r->style & WS_CHILD))
            r->widget->setWindowTitle(toQ(r->text));
        else if (r->style & WS_CHILD)
            labelChangedForAccessibility(r);  // a page's title names its first control
        return TRUE;
    case WM_GETTEXT: return copyText(r->text, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(r->text.size());
    case WM_SETFONT:
        // Only the handle is kept, so the caller must keep the font alive while the window uses
        // it.
        r->font = reinterpret_cast<HFONT>(wParam);
        applyFont(r);
        if (lParam && r->widget)
            r->widget->update();
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(r->font);
    case WM_SETICON: {
        HICON& slot = wParam == ICON_BIG ? r->iconBig : r->iconSmall;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        // The large icon is shown if there is one, otherwise the small one. The icon replaced is
        // returned to the caller and not freed here.
        HICON shown = r->iconBig ? r->iconBig : r->iconSmall;
        if (r->widget && !(r->style & WS_CHILD)) {
            const QImage* image = iconImage(shown);
            r->widget->setWindowIcon(image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
        }
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? r->iconBig : r->iconSmall);
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are used by the system, so they are masked off
        // before the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE && !r->systemCloseDisabled)
            send(r, WM_CLOSE, 0, 0);
        return 0;
    case WM_ERASEBKGND:
        if (r->kind == Kind::Dialog) {
            fillBackground(r, reinterpret_cast<HDC>(wParam));
            return 1;
        }
        return 0;
    case WM_TIMER:
        // SetTimer puts the callback into lParam. The window sees WM_TIMER first, and the callback
        // runs only if the message gets this far.
        if (lParam)
            reinterpret_cast<TIMERPROC>(lParam)(window, WM_TIMER, static_cast<UINT_PTR>(wParam), GetTickCount());
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_MOUSEWHEEL:
        // For a control, this is where its Qt widget gets the event. A host widget has nothing to
        // do with input, but a child host passes the wheel up to its parent, so that turning it
        // over a page scrolls the window around it. Wheel positions are in screen coordinates and
        // need no conversion.
        if (r->kind != Kind::Plain && r->kind != Kind::Dialog)
            deliverPendingEvent(r);
        else if (message == WM_MOUSEWHEEL && (r->style & WS_CHILD) && r->parent)
            return send(r->parent, message, wParam, lParam);
        return 0;
    default: return 0;
    }
}

LRESULT DefDlgProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(window);
    if (!r)
        return 0;
    switch (message) {
    case WM_ERASEBKGND: fillBackground(r, reinterpret_cast<HDC>(wParam)); return 1;
    // Closing a dialog counts as pressing Cancel. The window is not destroyed here; the handler of
    // the command decides that.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(window, IDCANCEL);
        send(r, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_NEXTDLGCTL: {
        HWND target = nullptr;
        // A nonzero low word of lParam means that wParam is the handle to go to. Otherwise wParam
        // gives the direction: zero for the next tab stop, nonzero for the previous one.
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(window, GetFocus(), wParam != 0);
        if (target)
            SetFocus(target);
        return 0;
    }
    case DM_GETDEFID:
        // none named: the dialog's own push button of BS_DEFPUSHBUTTON style, if any
        if (r->defId == 0) {
            // Looks at the direct children only; IsDialogMessageW also searches the containers
            // when this finds nothing.
            for (WindowRec* c : r->children)
                if (c->kind == Kind::Button && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return MAKELRESULT(c->id, DC_HASDEFID);
            return 0;
        }
        return MAKELRESULT(r->defId, DC_HASDEFID);
    case DM_SETDEFID: r->defId = static_cast<int>(wParam); return TRUE;
    case WM_INITDIALOG: return TRUE;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    WindowRec* r = rec(window);
    if (!r)
        return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(r->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(r->exStyle);
    case GWL_ID: return r->id;
    case GWL_USERDATA: return r->userData;
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(r->proc);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(handle((r->style & WS_CHILD) ? r->parent : r->owner));
    case DWLP_MSGRESULT: return r->dlgMsgResult;
    case DWLP_USER: return r->dlgUser;
    default: return 0;
    }
}

// Returns the old value. An index that is not listed below, such as GWL_HWNDPARENT, changes
// nothing and gives 0.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    WindowRec* r = rec(window);
    if (!r)
        return 0;
    LONG_PTR old = GetWindowLongPtrW(window, index);
    switch (index) {
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        STYLESTRUCT ss;
        ss.styleOld = static_cast<DWORD>(old);
        ss.styleNew = static_cast<DWORD>(value);
        if (index == GWL_STYLE) {
            DWORD before = r->style;
            // The visible bit keeps its present value whatever the caller passes, so that it
            // cannot get out of step with the widget; ShowWindow is the way to change it.
            r->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (before & WS_VISIBLE);
            applyStyleToWidget(r, before);
        } else {
            r->exStyle = static_cast<DWORD>(value);
        }
        send(r, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        break;
    }
    case GWL_ID: r->id = static_cast<int>(value); break;
    case GWL_USERDATA: r->userData = value; break;
    // Replaces the procedure that send uses when no CWnd is attached. The old one is returned,
    // ready for CallWindowProcW.
    case GWL_WNDPROC: r->proc = reinterpret_cast<WNDPROC>(value); break;
    case DWLP_MSGRESULT: r->dlgMsgResult = value; break;
    case DWLP_USER: r->dlgUser = value; break;
    default: return 0;
    }
    return old;
}

LONG GetWindowLongW(HWND window, int index)
{
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value)
{
    // A style with its top bit set is negative as a LONG. Going through DWORD keeps 0x80000000 as
    // it is and does not extend the sign into the upper half of a wider LONG_PTR.
    LONG_PTR v = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value;
    return static_cast<LONG>(SetWindowLongPtrW(window, index, v));
}

int GetClassNameW(HWND window, LPWSTR buffer, int size)
{
    WindowRec* r = rec(window);
    if (!r)
        return 0;
    // createWindow stores the name in upper case, so a window created as "Button" answers
    // "BUTTON".
    return static_cast<int>(copyText(r->className, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// ---- relations -------------------------------------------------------------------------------

HWND GetParent(HWND window)
{
    WindowRec* r = rec(window);
    if (!r)
        return nullptr;
    return handle((r->style & WS_CHILD) ? r->parent : r->owner);
}

// Moves a child window to another parent and returns the former one. Top-level windows are
// refused. The child goes to the end of the new parent's list, which also makes it last in the tab
// order there.
HWND SetParent(HWND window, HWND newParent)
{
    WindowRec* r = rec(window);
    WindowRec* p = rec(newParent);
    if (!r || !(r->style & WS_CHILD) || !p)
        return nullptr;
    WindowRec* old = r->parent;
    auto& c = old->children;
    c.erase(std::remove(c.begin(), c.end(), r), c.end());
    r->parent = p;
    p->children.push_back(r);
    if (r->widget && p->widget) {
        // Qt hides a widget when its parent changes, so the visibility is put back from the style.
        bool visible = r->style & WS_VISIBLE;
        r->widget->setParent(p->widget);
        r->widget->setVisible(visible);
    }
    return handle(old);
}

HWND GetWindow(HWND window, UINT relation)
{
    WindowRec* r = rec(window);
    if (!r)
        return nullptr;
    if (relation == GW_CHILD)
        return r->children.empty() ? nullptr : handle(r->children.front());
    if (relation == GW_OWNER)
        return (r->style & WS_CHILD) ? nullptr : handle(r->owner);
    // Siblings are in the order they were created or given to this parent. Raising or lowering a
    // window does not change that order.
    const std::vector<WindowRec*>& siblings = (r->style & WS_CHILD) ? r->parent->children : registry().topLevels;
    auto it = std::find(siblings.begin(), siblings.end(), r);
    switch (relation) {
    case GW_HWNDFIRST: return handle(siblings.front());
    case GW_HWNDLAST: return handle(siblings.back());
    case GW_HWNDNEXT: return (it + 1) < siblings.end() ? handle(*(it + 1)) : nullptr;
    case GW_HWNDPREV: return it != siblings.begin() ? handle(*(it - 1)) : nullptr;
    default: return nullptr;
    }
}

// Finds the first direct child with the id, so with duplicates the one created first wins.
// Controls inside a container of the dialog are not found.
HWND GetDlgItem(HWND dialog, int id)
{
    WindowRec* r = rec(dialog);
    if (!r)
        return nullptr;
    for (WindowRec* c : r->children)
        if (c->id == id)
            return handle(c);
    return nullptr;
}

int GetDlgCtrlID(HWND window)
{
    WindowRec* r = rec(window);
    return r ? r->id : 0;
}

namespace {
struct DesktopWindow {
    WindowRec* record = nullptr;
};
}

HWND GetDesktopWindow()
{
    static DesktopWindow desktop;
    // Stands in for the desktop with a hidden pop-up window of the screen's size, created on first
    // use and again if it has been destroyed. Having a real record, it works with the other window
    // functions.
    if (!desktop.record || !rec(handle(desktop.record))) {
        QRect g = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
        ensureApplication();
        HWND h = CreateWindowExW(0, nullptr, L"", WS_POPUP, g.x(), g.y(), g.width(), g.height(), nullptr, nullptr,
                                 nullptr, nullptr);
        desktop.record = rec(h);
    }
    return handle(desktop.record);
}

HWND GetAncestorTop(HWND window)
{
    return handle(topLevelOf(rec(window)));
}

// ---- visibility, state, geometry -------------------------------------------------------------

BOOL ShowWindow(HWND window, int command)
{
    // From another thread the request is only queued, so FALSE here does not tell whether the
    // window was visible.
    if (!onGuiThread()) {
        runOnGuiThread([window, command] { ShowWindow(window, command); });
        return FALSE;
    }
    WindowRec* r = rec(window);
    if (!r)
        return FALSE;
    bool show = command != SW_HIDE;
    bool was = r->style & WS_VISIBLE;
    std::uint64_t serial = r->serial;
    // WM_SHOWWINDOW is sent only on a real change, and before the style is altered, so its handler
    // still sees the old state.
    if (show != was) {
        send(r, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (!liveSerial(r, serial))
            return was;
    }
    if (show) {
        r->style |= WS_VISIBLE;
        if (!r->widget)
            return was;
        switch (command) {
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE: r->widget->showMinimized(); break;
        case SW_MAXIMIZE: r->widget->showMaximized(); break;
        default:
            r->widget->show();
            // Child windows are not activated, nor are windows shown with one of the two commands
            // that ask for no activation.
            if (!(r->style & WS_CHILD) && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) {
                r->widget->raise();
                r->widget->activateWindow();
            }
        }
    } else {
        r->style &= ~WS_VISIBLE;
        if (r->widget)
            r->widget->hide();
    }
    return was;
}

// Goes by the style bits of the window and its parents, so a control on a hidden page counts as
// hidden. It does not ask Qt.
BOOL IsWindowVisible(HWND window)
{
    for (WindowRec* r = rec(window); r; r = (r->style & WS_CHILD) ? r->parent : nullptr) {
        if (!(r->style & WS_VISIBLE))
            return FALSE;
        if (!(r->style & WS_CHILD))
            return TRUE;
    }
    return FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    if (!onGuiThread()) {
        runOnGuiThread([window, enable] { EnableWindow(window, enable); });
        return FALSE;
    }
    WindowRec* r = rec(window);
    if (!r)
        return FALSE;
    bool wasDisabled = r->style & WS_DISABLED;
    // Nothing to do when the state is already as asked, so WM_ENABLE reports real changes only.
    // The result says whether the window was disabled before, not whether the call succeeded.
    if (wasDisabled == !enable)
        return wasDisabled;
    DWORD before = r->style;
    if (enable)
        r->style &= ~WS_DISABLED;
    else
        r->style |= WS_DISABLED;
    applyStyleToWidget(r, before);
    send(r, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window)
{
    WindowRec* r = rec(window);
    return r && !(r->style & WS_DISABLED);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (!onGuiThread()) {
        runOnGuiThread([=] { SetWindowPos(window, insertAfter, x, y, cx, cy, flags); });
        return TRUE;
    }
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return FALSE;
    QWidget* w = r->widget;
    std::uint64_t serial = r->serial;
    QRect g = (r->style & WS_CHILD) ? w->geometry() : QRect(w->pos(), w->size());
    // If the widget carries a full rectangle, its size replaces the widget's present one before
    // the class adjusts the geometry again below.
    if (r->fullRectOn == r->widget.data() && r->widget->property("palvorinFullRect").isValid())
        g.setSize(r->widget->property("palvorinFullRect").toRect().size());
    if (!(flags & SWP_NOMOVE))
        g.moveTo(x, y);
    if (!(flags & SWP_NOSIZE))
        g.setSize(QSize(std::max(cx, 0), std::max(cy, 0)));
    const ControlClass* control = findControlClass(r->className);
    if (control && control->adjustGeometry)
        control->adjustGeometry(r, g);
    if (r->style & WS_CHILD) {
        w->setGeometry(g);
    } else {
        // A top-level window is moved with move, which places its frame as GetWindowRect reports
        // it; setGeometry would place the area inside the frame. Position and size are applied
        // separately, so that a flag really leaves its part alone.
        if (!(flags & SWP_NOMOVE))
            w->move(g.topLeft());
        if (!(flags & SWP_NOSIZE)) {
            // A window without a sizing border has its size fixed, and a plain resize would be
            // held at the old one.
            if (!(r->style & WS_THICKFRAME))
                w->setFixedSize(g.size().expandedTo(QSize(1, 1)));
            else
                w->resize(g.size());
        }
    }
    // The geometry change can send WM_SIZE through the event filter, and its handler may destroy
    // the window.
    if (!liveSerial(r, serial))
        return TRUE;
    // Qt holds back the resize event of a hidden widget until it is shown, so the size is reported
    // here. If the event did come, sizeChanged finds nothing new.
    sizeChanged(r);
    if (!liveSerial(r, serial))
        return TRUE;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST)
            w->raise();
        else if (insertAfter == HWND_BOTTOM)
            w->lower();
        else if (WindowRec* after = rec(insertAfter); after && after->widget)
            w->stackUnder(after->widget);
    }
    // Shows the window without activating it.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    if (!(flags & SWP_NOREDRAW) && rec(window) && r->widget)
        r->widget->update();
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    WindowRec* r = rec(window);
    if (!r || !r->widget || !rect)
        return FALSE;
    QWidget* w = r->widget;
    QPoint origin = (r->style & WS_CHILD) ? w->mapToGlobal(QPoint(0, 0)) : w->pos();
    QSize size = w->size();
    rect->left = origin.x();
    rect->top = origin.y();
    // Right and bottom lie just outside the window, as Win32 has it, so they come from the width
    // and height; QRect::right() would be one less.
    rect->right = origin.x() + size.width();
    rect->bottom = origin.y() + size.height();
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect)
{
    WindowRec* r = rec(window);
    if (!r || !rect)
        return FALSE;
    QRect c = clientRectOf(r);
    rect->left = 0;
    rect->top = 0;
    rect->right = c.width();
    rect->bottom = c.height();
    return TRUE;
}

namespace {
// The screen position of a window's origin, the same one that GetWindowRect uses. A missing window
// or widget counts as the corner of the screen.
QPoint globalOrigin(WindowRec* r)
{
    if (!r || !r->widget)
        return QPoint();
    return (r->style & WS_CHILD) ? r->widget->mapToGlobal(QPoint(0, 0)) : r->widget->pos();
}
}

BOOL ClientToScreen(HWND window, LPPOINT point)
{
    WindowRec* r = rec(window);
    if (!r || !point)
        return FALSE;
    QPoint o = globalOrigin(r);
    point->x += o.x();
    point->y += o.y();
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point)
{
    WindowRec* r = rec(window);
    if (!r || !point)
        return FALSE;
    QPoint o = globalOrigin(r);
    point->x -= o.x();
    point->y -= o.y();
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    // A null handle stands for the screen. With one window at (100, 50) and the screen as target,
    // the offsets are 100 and 50, and the point (10, 10) becomes (110, 60). The offsets are
    // returned packed into one value.
    QPoint a = from ? globalOrigin(rec(from)) : QPoint();
    QPoint b = to ? globalOrigin(rec(to)) : QPoint();
    int dx = a.x() - b.x();
    int dy = a.y() - b.y();
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL)
{
    if (!onGuiThread()) {
        // The rectangle is copied, because the caller's may be gone when the queued call runs.
        bool whole = rect == nullptr;
        RECT copy = rect ? *rect : RECT();
        runOnGuiThread([window, whole, copy] { InvalidateRect(window, whole ? nullptr : &copy, TRUE); });
        return TRUE;
    }
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return FALSE;
    if (rect)
        r->widget->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        r->widget->update();
    // These controls draw their content in inner widgets, which an update of the outer widget does
    // not reach.
    if (r->kind == Kind::Edit || r->kind == Kind::ListBox || r->kind == Kind::ListView || r->kind == Kind::TreeView) {
        for (QWidget* child : r->widget->findChildren<QWidget*>())
            child->update();
    }
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT*)
{
    return rec(window) != nullptr;
}

BOOL UpdateWindow(HWND window)
{
    if (!onGuiThread()) {
        runOnGuiThread([window] { UpdateWindow(window); });
        return TRUE;
    }
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return FALSE;
    // repaint paints at once, so WM_PAINT has been handled when this returns; update would leave
    // it to the event loop.
    if (r->widget->isVisible())
        r->widget->repaint();
    return TRUE;
}

namespace {
// Repaints a window and, if asked, the tree below it. Painting at once runs handlers that may
// destroy windows, so the children are copied first and each is checked before its turn.
void updateTree(WindowRec* r, bool now, bool children)
{
    if (r->widget) {
        if (now && r->widget->isVisible())
            r->widget->repaint();
        else
            r->widget->update();
    }
    if (children)
        for (WindowRec* c : std::vector<WindowRec*>(r->children))
            if (rec(handle(c)))
                updateTree(c, now, true);
}
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags)
{
    if (!onGuiThread()) {
        bool whole = rect == nullptr;
        RECT copy = rect ? *rect : RECT();
        runOnGuiThread([window, whole, copy, flags] { RedrawWindow(window, whole ? nullptr : &copy, nullptr, flags); });
        return TRUE;
    }
    WindowRec* r = rec(window);
    if (!r)
        return FALSE;
    // The whole window is updated, whatever the rectangle says. The flags decide just whether it
    // happens now and whether children are included.
    if (flags & (RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ERASENOW))
        updateTree(r, flags & (RDW_UPDATENOW | RDW_ERASENOW), flags & RDW_ALLCHILDREN);
    return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    if (!onGuiThread()) {
        std::wstring copy = text ? std::wstring(text) : std::wstring();
        runOnGuiThread([window, copy] {
            if (rec(window))
                send(rec(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
        });
        return TRUE;
    }
    WindowRec* r = rec(window);
    if (!r)
        return FALSE;
    // Goes through WM_SETTEXT, so that a control or CWnd can handle the text its own way. A null
    // text counts as empty.
    return send(r, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) != 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    std::wstring wide = platform::utf8ToWide(text ? text : "");
    return SetWindowTextW(window, wide.c_str());
}

int GetWindowTextW(HWND window, LPWSTR buffer, int size)
{
    WindowRec* r = rec(window);
    if (!r || !buffer || size <= 0)
        return 0;
    return static_cast<int>(send(r, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextA(HWND window, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // The size is in bytes of UTF-8. A text that is too long is cut at the start of a character,
    // so fewer bytes than would fit may come back.
    return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window)
{
    WindowRec* r = rec(window);
    return r ? static_cast<int>(send(r, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

// ---- focus and activation ----------------------------------------------------------------------

HWND SetFocus(HWND window)
{
    HWND old = GetFocus();
    WindowRec* r = rec(window);
    // No window means that the focus is taken away from whatever has it.
    if (!window) {
        if (QWidget* f = QApplication::focusWidget())
            f->clearFocus();
        return old;
    }
    if (!r || !r->widget)
        return nullptr;
    // Qt moves the keyboard focus only within the active window, so the top-level window is
    // activated first if it is visible.
    WindowRec* top = topLevelOf(r);
    if (top && top->widget && top->widget->isVisible() && !top->widget->isActiveWindow())
        top->widget->activateWindow();
    // When Qt changes the focus here, focusChanged sends the focus messages, and the block below
    // has nothing to do.
    r->widget->setFocus(Qt::OtherFocusReason);
    // A hidden or inactive window takes the focus when it is shown: report it now.
    if (QApplication::focusWidget() != r->widget && recordOf(QApplication::focusWidget()) != r) {
        Registry& reg = registry();
        WindowRec* prev = reg.lastFocus;
        if (prev != r) {
            // Entered before the messages, so that focusChanged finds this window already known
            // when Qt gives it the focus later and does not report it again.
            reg.lastFocus = r;
            if (prev && rec(handle(prev)))
                send(prev, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
            if (rec(window))
                send(r, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        }
    }
    return old;
}

// Asks Qt first and then falls back on the window that SetFocus entered for later, so that a
// program sees the focus it has just set on a hidden window.
HWND GetFocus()
{
    QWidget* f = QApplication::focusWidget();
    WindowRec* r = f ? recordOf(f) : nullptr;
    if (r)
        return handle(r);
    WindowRec* last = registry().lastFocus;
    return last && rec(handle(last)) ? handle(last) : nullptr;
}

HWND GetActiveWindow()
{
    QWidget* a = QApplication::activeWindow();
    // Null when no window of the program is active, and also when the active one is Qt's own, such
    // as a file dialog.
    return a ? handle(recordOf(a)) : nullptr;
}

HWND SetActiveWindow(HWND window)
{
    HWND old = GetActiveWindow();
    WindowRec* r = rec(window);
    if (r && r->widget)
        r->widget->activateWindow();
    return old;
}

BOOL SetForegroundWindow(HWND window)
{
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return FALSE;
    r->widget->raise();
    r->widget->activateWindow();
    return TRUE;
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

namespace {

// Looks at the window's own bits only. collectTabStops skips a container that fails this test with
// everything in it, so its controls need no look at their parents.
bool canTakeFocus(WindowRec* c)
{
    return (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED);
}

// Collects the tab stops in tree order. A window marked WS_EX_CONTROLPARENT is entered and is not
// a stop itself, so controls on a page take their place where the page stands.
void collectTabStops(WindowRec* parent, std::vector<WindowRec*>& out)
{
    for (WindowRec* c : parent->children) {
        if (!canTakeFocus(c))
            continue;
        if (c->exStyle & WS_EX_CONTROLPARENT)
            collectTabStops(c, out);
        else if (c->style & WS_TABSTOP)
            out.push_back(c);
    }
}

// The visible push button of BS_DEFPUSHBUTTON style among the dialog's controls and those of
// its control containers.
WindowRec* defaultPushButton(WindowRec* parent)
{
    for (WindowRec* c : parent->children) {
        if (!(c->style & WS_VISIBLE))
            continue;
        if (c->kind == Kind::Button && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return c;
        if (c->exStyle & WS_EX_CONTROLPARENT)
            if (WindowRec* b = defaultPushButton(c))
                return b;
    }
    return nullptr;
}

// Also true when both are the same window. It stops at the first window that is not a child, so a
// dialog is no descendant of its owner.
bool isDescendant(WindowRec* ancestor, WindowRec* r)
{
    for (WindowRec* w = r; w; w = (w->style & WS_CHILD) ? w->parent : nullptr)
        if (w == ancestor)
            return true;
    return false;
}

} // namespace

// Finds the tab stop after or before a control, going round at the ends. It returns null for a
// dialog without tab stops; if the control is unknown, the first or last stop is taken.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    WindowRec* d = rec(dialog);
    if (!d)
        return nullptr;
    std::vector<WindowRec*> stops;
    collectTabStops(d, stops);
    if (stops.empty())
        return nullptr;
    WindowRec* c = rec(control);
    // the tab stop that holds the control (an inner window of a control counts as it)
    auto it = stops.end();
    for (auto i = stops.begin(); i != stops.end(); ++i)
        if (c && isDescendant(*i, c))
            it = i;
    if (it == stops.end()) {
        // a window that is not a tab stop: take the first stop after it in tree order
        if (c && isDescendant(d, c)) {
            std::vector<WindowRec*> all;
            // Lists every window below the dialog, parents before their children. This is the
            // order of collectTabStops, but with hidden and disabled windows left in, so the
            // control has a place in it.
            std::function<void(WindowRec*)> walk = [&](WindowRec* p) {
                for (WindowRec* x : p->children) {
                    all.push_back(x);
                    walk(x);
                }
            };
            walk(d);
            auto pos = std::find(all.begin(), all.end(), c);
            if (!previous) {
                // The search may start at the control itself, since it is known not to be a tab
                // stop. Backwards, the reverse iterator starts at the window before it.
                for (auto a = pos; a != all.end(); ++a)
                    if (std::find(stops.begin(), stops.end(), *a) != stops.end())
                        return handle(*a);
            } else {
                for (auto a = std::make_reverse_iterator(pos); a != all.rend(); ++a)
                    if (std::find(stops.begin(), stops.end(), *a) != stops.end())
                        return handle(*a);
            }
        }
        return handle(previous ? stops.back() : stops.front());
    }
    size_t index = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Adding n before taking 1 away keeps the unsigned index from going below zero: with 3 stops,
    // the one before index 0 is (0 + 3 - 1) % 3 = 2.
    return handle(stops[previous ? (index + n - 1) % n : (index + 1) % n]);
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    WindowRec* d = rec(dialog);
    WindowRec* c = rec(control);
    // With no control, or with the dialog itself as the control, there is no group to search, so
    // the tab order is used.
    if (!d || !c || c == d || !isDescendant(d, c) || !c->parent)
        return GetNextDlgTabItem(dialog, control, previous);
    // The group: the control's siblings from the one with WS_GROUP at or before it up to the
    // next one with WS_GROUP; the next (previous) visible, enabled one in it, going round.
    const auto& sib = c->parent->children;
    auto at = std::find(sib.begin(), sib.end(), c);
    auto first = at;
    // Example with the siblings A, B, C, D and WS_GROUP on A and D: from B the group is A, B, C.
    // The step after C comes round to A.
    while (first != sib.begin() && !((*first)->style & WS_GROUP))
        --first;
    auto last = at + 1;
    while (last != sib.end() && !((*last)->style & WS_GROUP))
        ++last;
    std::vector<WindowRec*> group(first, last);
    const size_t n = group.size();
    const size_t index = static_cast<size_t>(at - first);
    for (size_t step = 1; step < n; ++step) {
        WindowRec* o = group[previous ? (index + n - step) % n : (index + step) % n];
        // Labels and group boxes are passed over, since they cannot usefully hold the focus. If
        // nothing else is left, the control itself is returned.
        if (canTakeFocus(o) && o->kind != Kind::Static && !(o->kind == Kind::Button && (o->style & BS_TYPEMASK) == BS_GROUPBOX))
            return handle(o);
    }
    return control;
}

namespace {

bool isRadioButton(const WindowRec* r)
{
    const UINT type = r->style & BS_TYPEMASK;
    return r->kind == Kind::Button && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

// Where the arrows go from a radio button: round the radio buttons of its group that follow one
// another (a group of the program's carries no WS_GROUP mark of its own, so its group would run
// on into the controls after it).
HWND nextRadioButton(WindowRec* c, bool previous)
{
    const auto& sib = c->parent->children;
    auto at = std::find(sib.begin(), sib.end(), c);
    auto first = at;
    // Two things end the run on this side: the button reached carries WS_GROUP, or the window
    // before it is no radio button. On the other side a WS_GROUP mark belongs to the next group,
    // so that button is left out.
    while (first != sib.begin() && !((*first)->style & WS_GROUP) && isRadioButton(*(first - 1)))
        --first;
    auto last = at + 1;
    while (last != sib.end() && !((*last)->style & WS_GROUP) && isRadioButton(*last))
        ++last;
    const std::vector<WindowRec*> run(first, last);
    const size_t n = run.size();
    const size_t index = static_cast<size_t>(at - first);
    for (size_t step = 1; step < n; ++step) {
        WindowRec* o = run[previous ? (index + n - step) % n : (index + step) % n];
        if (canTakeFocus(o))
            return handle(o);
    }
    // A radio button alone in its run, or one whose neighbours are all hidden or disabled, stays
    // where it is.
    return handle(c);
}

} // namespace

// Gives a dialog its keyboard handling: Tab, Enter, the arrows and Escape. TRUE means the key is
// used up and must not go on to the control; FALSE means the caller handles it as usual. Keys
// pressed with Alt arrive as WM_SYSKEYDOWN and are left alone.
BOOL IsDialogMessageW(HWND dialog, LPMSG message)
{
    WindowRec* d = rec(dialog);
    if (!d || !message)
        return FALSE;
    WindowRec* target = rec(message->hwnd);
    if (!target || !isDescendant(d, target))
        return FALSE;
    if (message->message != WM_KEYDOWN && message->message != WM_KEYUP)
        return FALSE;
    int vk = static_cast<int>(message->wParam);
    bool down = message->message == WM_KEYDOWN;
    // Asks the control which keys it wants for itself; the cases below give way to it. Its answer
    // may come from program code that closes the dialog, hence the check that follows.
    LRESULT code = send(target, WM_GETDLGCODE, message->wParam, reinterpret_cast<LPARAM>(message));
    if (!rec(dialog))
        return TRUE;
    switch (vk) {
    case VK_TAB: {
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
            return FALSE;
        if (GetKeyState(VK_CONTROL) < 0)
            return FALSE;
        // The release of the key is used up as well, though it does nothing, so that the control
        // does not see half of a key press.
        if (down) {
            HWND next = GetNextDlgTabItem(dialog, GetFocus() ? GetFocus() : message->hwnd, GetKeyState(VK_SHIFT) < 0);
            if (next) {
                SetFocus(next);
                // A text field reached by Tab has its text selected, so that typing replaces it.
                if (send(rec(next), WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                    SendMessageW(next, EM_SETSEL, 0, -1);
            }
        }
        return TRUE;
    }
    case VK_RETURN: {
        if (code & DLGC_WANTALLKEYS)
            return FALSE;
        if (!down)
            return TRUE;
        int id = 0;
        HWND button = nullptr;
        // A push button that has the focus is pressed by Enter itself, ahead of the dialog's
        // default button.
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            button = message->hwnd;
            id = GetDlgCtrlID(button);
        } else {
            LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
            if (HIWORD(def) == DC_HASDEFID) {
                id = LOWORD(def);
                // the default button may sit in a container of the dialog
                std::vector<WindowRec*> stops;
                collectTabStops(d, stops);
                for (WindowRec* s : stops)
                    if (s->id == id)
                        button = handle(s);
                if (!button)
                    button = GetDlgItem(dialog, id);
            } else if (WindowRec* b = defaultPushButton(d)) {
                // no default named: the shown default push button, wherever it sits
                button = handle(b);
                id = b->id;
            } else {
                // With no default button to be found, Enter counts as OK, even if the dialog has
                // no such button.
                id = IDOK;
                button = GetDlgItem(dialog, id);
            }
        }
        // A disabled button cannot be pressed by Enter either. The key is still used up.
        if (button && !IsWindowEnabled(button))
            return TRUE;
        // The click goes to the button's parent, which hears its buttons (the dialog itself,
        // or the container the button sits in).
        HWND notified = button && GetParent(button) ? GetParent(button) : dialog;
        SendMessageW(notified, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        // The arrows move inside a group; a radio button reached is chosen as by a click (an
        // automatic one checks itself, the parent of another checks it on the click it hears).
        if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS))
            return FALSE;
        if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
            return FALSE;
        if (!down)
            return TRUE;
        HWND from = GetFocus() ? GetFocus() : message->hwnd;
        WindowRec* f = rec(from);
        const bool previous = vk == VK_LEFT || vk == VK_UP;
        // Radio buttons have a narrower idea of a group than other controls, so they get a search
        // of their own.
        HWND next = f && f->parent && isRadioButton(f) ? nextRadioButton(f, previous)
                                                       : GetNextDlgGroupItem(dialog, from, previous);
        if (next && next != from) {
            SetFocus(next);
            WindowRec* n = rec(next);
            // Clicks only a radio button that is not yet checked, so that its parent does not hear
            // of a choice that is already made.
            if (n && (send(n, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) && SendMessageW(next, BM_GETCHECK, 0, 0) != BST_CHECKED)
                SendMessageW(next, BM_CLICK, 0, 0);
        }
        return TRUE;
    }
    case VK_ESCAPE:
        if (code & DLGC_WANTALLKEYS)
            return FALSE;
        if (down) {
            // A disabled Cancel button blocks Escape. A dialog without such a button still gets
            // the command, with a null handle.
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel))
                return TRUE;
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        }
        return TRUE;
    default: return FALSE;
    }
}

// Stores the result and ends the dialog without destroying it. If the modal loop is running, it is
// stopped. If runModal has begun but its loop has not, the endRequested flag is enough, since
// runModal checks it. Otherwise the window is just hidden.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    WindowRec* r = rec(dialog);
    if (!r)
        return FALSE;
    r->modalResult = result;
    r->endRequested = true;
    if (r->quitLoop)
        r->quitLoop();
    else if (!r->modal)
        ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND b = GetDlgItem(dialog, id);
    if (!b)
        return FALSE;
    SendMessageW(b, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND b = GetDlgItem(dialog, id);
    return b ? static_cast<UINT>(SendMessageW(b, BM_GETCHECK, 0, 0)) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(GetWindowTextW(c, buffer, size)) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

// ---- timers --------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    ensureApplication();
    Registry& reg = registry();
    // An interval of 0 is raised to 1 millisecond.
    int interval = static_cast<int>(std::max<UINT>(elapse, 1));
    if (!window) {
        // Without a window, an id is accepted only if it names a running timer, which is then
        // replaced; otherwise a new id is handed out. The caller must keep the returned id for
        // KillTimer.
        UINT_PTR tid = id && reg.threadTimers.count(id) ? id : ++reg.nextThreadTimer;
        QTimer*& t = reg.threadTimers[tid];
        delete t;
        t = new QTimer(dispatcherObject);
        QObject::connect(t, &QTimer::timeout, [proc, tid] {
            if (proc)
                proc(nullptr, WM_TIMER, tid, GetTickCount());
        });
        t->start(interval);
        return tid;
    }
    WindowRec* r = rec(window);
    if (!r)
        return 0;
    // A timer that exists under this id is replaced and starts afresh with the new interval.
    QTimer*& t = r->timers[id];
    delete t;
    t = new QTimer(dispatcherObject);
    std::uint64_t serial = r->serial;
    // The callback is not called from here but travels in lParam, and DefWindowProcW calls it. The
    // window can therefore handle WM_TIMER first.
    QObject::connect(t, &QTimer::timeout, [r, serial, id, proc] {
        if (liveSerial(r, serial))
            send(r, WM_TIMER, id, reinterpret_cast<LPARAM>(proc));
    });
    t->start(interval);
    // A result of 0 means failure, so a timer with the id 0 answers 1.
    return id ? id : 1;
}

// Stops a timer. It is often called from the handler of that very timer, whose QTimer is then
// still in the middle of its signal; so it is deleted later, from the event loop.
BOOL KillTimer(HWND window, UINT_PTR id)
{
    Registry& reg = registry();
    if (!window) {
        auto it = reg.threadTimers.find(id);
        if (it == reg.threadTimers.end())
            return FALSE;
        it->second->deleteLater();
        it->second->stop();
        reg.threadTimers.erase(it);
        return TRUE;
    }
    WindowRec* r = rec(window);
    if (!r)
        return FALSE;
    auto it = r->timers.find(id);
    if (it == r->timers.end())
        return FALSE;
    it->second->stop();
    it->second->deleteLater();
    r->timers.erase(it);
    return TRUE;
}

// ---- scroll bars -----------------------------------------------------------------------------------

namespace {
// Accepts a null record, so callers can pass the result of rec straight in. Anything other than
// the vertical or horizontal bar gives null.
ScrollBarState* barOf(WindowRec* r, int bar)
{
    if (!r)
        return nullptr;
    if (bar == SB_VERT)
        return &r->vbar;
    if (bar == SB_HORZ)
        return &r->hbar;
    return nullptr;
}

// Keeps the state, the style bit and the bar on screen in step. Showing or hiding a bar changes
// the client area, so the window may get WM_SIZE from here.
void setBarShown(WindowRec* r, int bar, bool show)
{
    ScrollBarState* s = barOf(r, bar);
    if (!s || s->shown == show)
        return;
    s->shown = show;
    DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (show)
        r->style |= bit;
    else
        r->style &= ~bit;
    layoutScrollBars(r);
    sizeChanged(r);
}
} // namespace

// Takes the parts named in fMask and returns the position after limiting it. From another thread
// the call is queued with a copy of the structure, and 0 comes back.
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL)
{
    if (!onGuiThread()) {
        SCROLLINFO copy = *info;
        runOnGuiThread([window, bar, copy] { SetScrollInfo(window, bar, &copy, TRUE); });
        return 0;
    }
    WindowRec* r = rec(window);
    ScrollBarState* s = barOf(r, bar);
    if (!s || !info)
        return 0;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        s->page = info->nPage;
    if (info->fMask & SIF_POS)
        s->pos = info->nPos;
    // The highest position leaves the last page in view, by the same sum as in applyBarValues. For
    // 0 to 99 with a page of 10 it is 90, so a request for 95 ends at 90.
    int maxPos = std::max(s->min, s->max - std::max(static_cast<int>(s->page) - 1, 0));
    s->pos = std::clamp(s->pos, s->min, maxPos);
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        // The bar is needed only when the page does not cover the whole range. For 0 to 99, a page
        // of 100 needs none and a page of 99 does. With SIF_DISABLENOSCROLL an unneeded bar is
        // greyed and stays on screen.
        bool scrolls = s->max > s->min && (s->page == 0 || static_cast<int>(s->page) <= s->max - s->min);
        if (info->fMask & SIF_DISABLENOSCROLL) {
            s->enabled = scrolls;
            setBarShown(r, bar, true);
        } else {
            setBarShown(r, bar, scrolls);
        }
    }
    applyBarValues(*s);
    return s->pos;
}

// Fills in just the fields named in fMask and leaves the others as the caller had them.
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info)
{
    ScrollBarState* s = barOf(rec(window), bar);
    if (!s || !info)
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = s->page;
    if (info->fMask & SIF_POS)
        info->nPos = s->pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = s->trackPos;
    return TRUE;
}

int SetScrollPos(HWND window, int bar, int pos, BOOL redraw)
{
    int old = GetScrollPos(window, bar);
    SCROLLINFO si;
    // Only these two members are set, because SetScrollInfo reads nothing that the mask does not
    // name.
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(window, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND window, int bar)
{
    ScrollBarState* s = barOf(rec(window), bar);
    return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = minPos;
    si.nMax = maxPos;
    SetScrollInfo(window, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND window, int bar, int* minPos, int* maxPos)
{
    ScrollBarState* s = barOf(rec(window), bar);
    if (!s)
        return FALSE;
    if (minPos)
        *minPos = s->min;
    if (maxPos)
        *maxPos = s->max;
    return TRUE;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show)
{
    if (!onGuiThread()) {
        runOnGuiThread([window, bar, show] { ShowScrollBar(window, bar, show); });
        return TRUE;
    }
    WindowRec* r = rec(window);
    if (!r)
        return FALSE;
    if (bar == SB_BOTH) {
        setBarShown(r, SB_VERT, show);
        setBarShown(r, SB_HORZ, show);
    } else {
        setBarShown(r, bar, show);
    }
    return TRUE;
}

BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows)
{
    WindowRec* r = rec(window);
    for (int b : {SB_VERT, SB_HORZ}) {
        if (bar != SB_BOTH && static_cast<int>(bar) != b)
            continue;
        if (ScrollBarState* s = barOf(r, b)) {
            // The bar is disabled only as a whole: a request to disable a single arrow leaves it
            // enabled.
            s->enabled = arrows != ESB_DISABLE_BOTH;
            applyBarValues(*s);
        }
    }
    return r != nullptr;
}

// ---- system ------------------------------------------------------------------------------------------

int GetSystemMetrics(int index)
{
    // Screen sizes and the thickness of scroll bars come from Qt; the other measures are fixed
    // numbers. An index that is not listed gives 0.
    ensureApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect g = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRect a = screen ? screen->availableGeometry() : g;
    switch (index) {
    case SM_CXSCREEN: return g.width();
    case SM_CYSCREEN: return g.height();
    case SM_CXFULLSCREEN: return a.width();
    case SM_CYFULLSCREEN: return a.height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 20;
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    default: return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, LPVOID value, UINT)
{
    // Only the work area can be asked for; every other action fails.
    if (action != SPI_GETWORKAREA || !value)
        return FALSE;
    ensureApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect a = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    auto* rect = static_cast<RECT*>(value);
    rect->left = a.left();
    rect->top = a.top();
    rect->right = a.left() + a.width();
    rect->bottom = a.top() + a.height();
    return TRUE;
}

DWORD GetSysColor(int index)
{
    return classicColour(index);
}

// What an HMENU points to here: just the window whose system menu it stands for.
struct HMENU__ {
    HWND window = nullptr;
};

// Returns the same menu each time for a handle. The entry stays in the map when the window goes,
// so an old menu can still be passed to EnableMenuItem, which checks the window through rec.
HMENU GetSystemMenu(HWND window, BOOL)
{
    static auto& menus = *new std::map<HWND, std::unique_ptr<HMENU__>>;
    if (!rec(window))
        return nullptr;
    auto& m = menus[window];
    if (!m)
        m = std::make_unique<HMENU__>();
    m->window = window;
    return m.get();
}

// Returns the former state, or -1 without a menu or a live window. Only the close command has an
// effect, and other items always answer as enabled.
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable)
{
    if (!menu)
        return -1;
    WindowRec* r = rec(menu->window);
    if (!r)
        return -1;
    if (id == SC_CLOSE) {
        BOOL was = r->systemCloseDisabled ? MF_GRAYED : MF_ENABLED;
        // closeEvent and DefWindowProcW both look at this flag, so closing is refused even if the
        // desktop still offers a close button.
        r->systemCloseDisabled = enable & (MF_GRAYED | MF_DISABLED);
        if (r->widget && !(r->style & WS_CHILD)) {
            Qt::WindowFlags f = r->widget->windowFlags() | Qt::CustomizeWindowHint;
            if (r->systemCloseDisabled)
                f &= ~Qt::WindowCloseButtonHint;
            else
                f |= Qt::WindowCloseButtonHint;
            // Qt hides a window when its flags are changed, so one that was visible must be shown
            // again.
            bool visible = r->widget->isVisible();
            r->widget->setWindowFlags(f);
            if (visible)
                r->widget->show();
        }
        return was;
    }
    return MF_ENABLED;
}

HWND SetCapture(HWND window)
{
    static HWND captured = nullptr;
    HWND old = captured;
    WindowRec* r = rec(window);
    if (r && r->widget)
        r->widget->grabMouse();
    captured = window;
    return old;
}

BOOL ReleaseCapture()
{
    // Releases the mouse from whichever widget holds it. GetCapture asks Qt in the same way.
    if (QWidget* w = QWidget::mouseGrabber())
        w->releaseMouse();
    return TRUE;
}

HWND GetCapture()
{
    QWidget* w = QWidget::mouseGrabber();
    return w ? handle(recordOf(w)) : nullptr;
}

// Reports whether a modifier or mouse button is down. The high bit makes the result negative,
// which is why callers test for less than 0. Keys that are not listed count as up.
SHORT GetKeyState(int virtualKey)
{
    Qt::KeyboardModifiers m = routingInput ? routedModifiers : QGuiApplication::keyboardModifiers();
    bool down = false;
    switch (virtualKey) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    case VK_LBUTTON: down = QGuiApplication::mouseButtons() & Qt::LeftButton; break;
    case VK_RBUTTON: down = QGuiApplication::mouseButtons() & Qt::RightButton; break;
    default: break;
    }
    return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int virtualKey)
{
    return GetKeyState(virtualKey);
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    QPoint p = QCursor::pos();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

HWND WindowFromPoint(POINT point)
{
    QWidget* w = QApplication::widgetAt(point.x, point.y);
    return w ? handle(recordOf(w)) : nullptr;
}

// The point is in the parent's client coordinates. The widget found may lie deep inside, so the
// search climbs to the direct child of the parent. If no child is there, the parent itself is the
// answer.
HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    WindowRec* p = rec(parent);
    if (!p || !p->widget)
        return nullptr;
    QWidget* w = p->widget->childAt(point.x, point.y);
    WindowRec* r = w ? recordOf(w) : nullptr;
    while (r && r->parent != p && (r->style & WS_CHILD))
        r = r->parent;
    return handle(r && r->parent == p ? r : p);
}

// Runs the waiting Qt events, whose messages go straight to the window procedures, and then
// reports that there is no message. A loop that calls this until it returns FALSE ends after one
// round, with its windows up to date.
BOOL PeekMessageW(LPMSG message, HWND, UINT, UINT, UINT)
{
    ensureApplication();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (message)
        *message = MSG();
    return FALSE;
}

BOOL MessageBeep(UINT)
{
    QApplication::beep();
    return TRUE;
}

DWORD GetMessagePos()
{
    QPoint p = QCursor::pos();
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
}

LONG GetMessageTime()
{
    return static_cast<LONG>(GetTickCount());
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product is formed in 64 bits, because two ints can overflow 32.
    long long v = static_cast<long long>(number) * numerator;
    // Works on absolute values and adds half the denominator, which rounds halves away from zero:
    // 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 gives -4. The sign is put back afterwards.
    long long q = (v >= 0) == (denominator > 0) ? (std::llabs(v) + std::llabs(denominator) / 2) / std::llabs(denominator)
                                                 : -((std::llabs(v) + std::llabs(denominator) / 2) / std::llabs(denominator));
    return static_cast<int>(q);
}

// ---- rectangles -------------------------------------------------------------------------------------

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect)
{
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL IsRectEmpty(const RECT* rect)
{
    // A missing rectangle counts as empty, and so does one whose edges meet or cross.
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL InflateRect(LPRECT rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    // Each side moves by dx or dy, so the width grows by twice dx. Negative values shrink the
    // rectangle and can make its edges cross.
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point)
{
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so a point
    // on the border between two neighbours lies in just one of them.
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b)
{
    if (!out || !a || !b)
        return FALSE;
    // Built in a local variable, so out may be the same rectangle as a or b.
    RECT r;
    r.left = std::max(a->left, b->left);
    r.top = std::max(a->top, b->top);
    r.right = std::min(a->right, b->right);
    r.bottom = std::min(a->bottom, b->bottom);
    // Rectangles that merely touch have no area in common. The result is then set to zeros, not
    // left as it was.
    if (r.right <= r.left || r.bottom <= r.top) {
        SetRectEmpty(out);
        return FALSE;
    }
    *out = r;
    return TRUE;
}

BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b)
{
    if (!out || !a || !b)
        return FALSE;
    // An empty rectangle is left out, otherwise one of zeros would stretch the union to the
    // origin. If both are empty, the result is empty and the answer FALSE.
    if (IsRectEmpty(a)) {
        *out = *b;
    } else if (IsRectEmpty(b)) {
        *out = *a;
    } else {
        out->left = std::min(a->left, b->left);
        out->top = std::min(a->top, b->top);
        out->right = std::max(a->right, b->right);
        out->bottom = std::max(a->bottom, b->bottom);
    }
    return !IsRectEmpty(out);
}

BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL CopyRect(LPRECT out, const RECT* in)
{
    if (!out || !in)
        return FALSE;
    *out = *in;
    return TRUE;
}

// Leak checking (AddressSanitizer builds): the font library under Qt keeps caches for the
// life of the process, allocated in ways the checker cannot follow. Only those are ignored;
// every allocation of this layer is still checked.
extern "C" const char* __lsan_default_suppressions()
{
    // The leak checker looks this function up by its exact name, which is why it has C linkage.
    // Each line of the text names a pattern whose leaks are not reported.
    return "leak:libfontconfig.so\n";
}
