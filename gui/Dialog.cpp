/*
 * Runs a modal dialog whose controls come from an item tree instead of a resource. DoModal joins
 * the areas under a root column, numbers the items, puts the dialog on the context stack and
 * starts CDialog's loop with a template that holds no controls. Inside that loop OnInitDialog
 * creates the item windows and CalculateDialogSizes fits the frame to the tree; WindowProc then
 * passes a WM_COMMAND to the item with its id. The areas and style flags therefore have to be set
 * before DoModal. The context stack supplies parents, so its pushes and pops must stay balanced.
 */
#include "gui/Dialog.h"

#include "foundation/core/ContextCpp.h"
#include "gui/DlgItemToolTipManager.h"
#include "platform/TraceAddress.h"

using platform::traceAddress;
using platform::traceAddress32;
#include "platform/gui/AfxApp.h"

#include <cmath>

namespace {

RP<DlgContextHandler>& contextHolder()
{
    // The holder is allocated and never deleted, so the stack stays usable while other static
    // objects are destroyed at exit.
    static auto& holder = *new RP<DlgContextHandler>;
    return holder;
}

// Shared by all dialogs: while one is being sized, a CalculateDialogSizes call on any dialog
// returns at once.
bool sizingBusy = false;

void dumpWindow(TraceContext* ctx, const char* heading, CWnd* wnd, bool relatives)
{
    if (!ctxIsTraced(ctx))
        return;
    ctxPrintf(ctx, "%s", heading);
    if (!wnd) {
        ctxPrintf(ctx, "cwnd == NULL");
        ctxPrintf(ctx, "--------------------------------");
        return;
    }
    ctxPrintf(ctx, "cwnd=%#lx", traceAddress(wnd));
    ctxPrintf(ctx, "m_hWnd == %.8X", traceAddress32(wnd->m_hWnd));
    ctxPrintf(ctx, "%s", ::IsWindow(wnd->m_hWnd) ? "IsWindow () == TRUE" : "IsWindow () == FALSE");
    if (relatives && ::IsWindow(wnd->m_hWnd)) {
        // The nested calls pass false for relatives, so the dump goes one level up and cannot run
        // on along the parent chain.
        dumpWindow(ctx, "GetParent ()", wnd->GetParent(), false);
        dumpWindow(ctx, "GetOwner ()", wnd->GetOwner(), false);
    }
    ctxPrintf(ctx, "--------------------------------");
}

} // namespace

// ---- DlgContextHandler ----

DlgContextHandler* DlgContextHandler::getDefaultContext()
{
    RP<DlgContextHandler>& holder = contextHolder();
    if (!holder)
        holder = new DlgContextHandler;
    return holder.get();
}

void DlgContextHandler::addDlg(CWnd* window)
{
    CTX_SCOPE("DlgContextHandler::addDlg");
    ctxPrintf(ctx, "dlg=%#lx", traceAddress(window));
    windows.push_back(window);
}

// Removes the last entry whichever window it is, so it must be called only by the one whose addDlg
// is on top. An empty stack is left alone.
void DlgContextHandler::exitDlg()
{
    CTX_SCOPE("DlgContextHandler::exitDlg");
    ctxPrintf(ctx, "frames(%i)", static_cast<int>(windows.size()));
    if (!windows.empty())
        windows.pop_back();
    ctxPrintf(ctx, "frames(%i)", static_cast<int>(windows.size()));
    ctxPrintf(ctx, "finish");
}

void DlgContextHandler::removeDlg(CWnd* window)
{
    CTX_SCOPE("DlgContextHandler::removeDlg");
    ctxPrintf(ctx, "dlg=%#lx", traceAddress(window));
    std::erase(windows, window);
}

CWnd* DlgContextHandler::getTopMost() const
{
    return windows.empty() ? nullptr : windows.back();
}

// The window below the top one: with A and then B on the stack it is A, with B alone it is null. A
// dialog must therefore be added before it asks for its parent.
CWnd* DlgContextHandler::getParent() const
{
    CTX_SCOPE("DlgContextHandler::getParent");
    ctxPrintf(ctx, "size=%i frames[0]=%#lx", static_cast<int>(windows.size()),
              traceAddress(windows.empty() ? nullptr : windows.front()));
    return windows.size() >= 2 ? windows[windows.size() - 2] : nullptr;
}

CWnd* findTopWindow()
{
    CTX_SCOPE("findTopWindow");
    CWnd* top = DlgContextHandler::getDefaultContext()->getTopMost();
    CWnd* main = AfxGetMainWnd();
    dumpWindow(ctx, "dlgCon->getTopMost ()", top, true);
    dumpWindow(ctx, "AfxGetMainWnd ()", main, true);
    if (top && ::IsWindow(top->m_hWnd))
        return top;
    if (main && ::IsWindow(main->m_hWnd))
        return main;
    return nullptr;
}

// ---- Dialog ----

Dialog::Dialog()
{
    CTX_SCOPE("Dialog::Dialog");
    ctxPrintf(ctx, "!!DIALOG, %#lx", traceAddress(this));
}

Dialog::~Dialog()
{
    CTX_SCOPE("Dialog::~Dialog");
    ctxPrintf(ctx, "START...");
    ctxPrintf(ctx, "!!DIALOG, %#lx", traceAddress(this));
    // The window goes first, while the item tree its controls belong to is still held by this
    // object.
    if (m_hWnd)
        DestroyWindow();
    if (icon)
        ::DestroyIcon(icon);
    root = nullptr;
    middleWindow = nullptr;
    top = middle = bottom = nullptr;
    ctxPrintf(ctx, "FINISH");
}

void Dialog::setTitle(const std::wstring& t)
{
    title = t;
    if (m_hWnd)
        SetWindowText(t.c_str());
}

// The dialog takes over the icon and its destructor destroys the last one set. Before the window
// exists the icon is only stored, and OnInitDialog sends it.
void Dialog::setIcon(HICON newIcon)
{
    CTX_SCOPE("Dialog::setIcon");
    icon = newIcon;
    if (newIcon && m_hWnd) {
        ctxPrintf(ctx, "set icon");
        HICON old = reinterpret_cast<HICON>(SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(newIcon)));
        if (old && old != newIcon)
            ::DestroyIcon(old);
        SetWindowText(title.c_str());
    }
}

// Only stores the flags; they reach the root column at the next CalculateDialogSizes.
void Dialog::setAreaFlags(bool dx, bool dy, bool ew, bool eh)
{
    areaAlignment[0] = dx;
    areaAlignment[1] = dy;
    areaAlignment[2] = ew;
    areaAlignment[3] = eh;
}

void Dialog::setMaxSize(double w, double h)
{
    maxWidth = w;
    maxHeight = h;
}

void Dialog::setToolTips(DlgItemToolTipManager* manager)
{
    toolTips = manager;
}

void Dialog::onClose(bool) {}

// An override that returns false keeps the dialog open, because OnOK then skips CDialog::OnOK. One
// that does not call this base version also skips onClose, unless it calls that itself.
bool Dialog::canOk()
{
    onClose(false);
    return true;
}

bool Dialog::canCancel()
{
    onClose(true);
    return true;
}

void Dialog::onTimer(UINT) {}

// The root exists only from DoModal on, so an earlier search finds nothing.
DlgItem* Dialog::findItem(int wanted)
{
    return root ? root->findById(wanted) : nullptr;
}

// Writes a DLGTEMPLATE as 16-bit words, low word of each DWORD first. With a caption and no other
// option the style is 0x00C80080, stored as 0x0080 and then 0x00C8. The order of the pushes is the
// memory layout and must not change.
void Dialog::buildTemplate()
{
    DWORD s = hasCaption ? (WS_CAPTION | WS_SYSMENU | DS_MODALFRAME) : DS_MODALFRAME;
    if (minimizeBox)
        s |= WS_MINIMIZEBOX;
    if (maximizeBox)
        s |= WS_MAXIMIZEBOX;
    if (resizable)
        s |= WS_THICKFRAME;
    DWORD ex = topMost ? WS_EX_TOPMOST : 0u;
    dialogTemplate.clear();
    dialogTemplate.push_back(static_cast<WORD>(s & 0xFFFF));
    dialogTemplate.push_back(static_cast<WORD>(s >> 16));
    dialogTemplate.push_back(static_cast<WORD>(ex & 0xFFFF));
    dialogTemplate.push_back(static_cast<WORD>(ex >> 16));
    // The number of controls is zero, since the items create their own windows in OnInitDialog.
    dialogTemplate.push_back(0);
    // Position and size only have to be valid here; CalculateDialogSizes sets the real size from
    // the item tree.
    for (WORD w : {10, 10, 100, 100})
        dialogTemplate.push_back(w);
    // Two zero words: no menu, and the standard dialog class. The title follows, closed by its own
    // zero.
    dialogTemplate.push_back(0);
    dialogTemplate.push_back(0);
    for (wchar_t c : title)
        dialogTemplate.push_back(static_cast<WORD>(c));
    dialogTemplate.push_back(0);
    dialogTemplate.push_back(0);
}

bool Dialog::DoModal(CWnd* parentWnd, bool useContext)
{
    CTX_SCOPE("Dialog::DoModal");
    ctxPrintf(ctx, "START...");
    parent = parentWnd;
    // The root and the middle window are made anew on every run, while the areas are kept and
    // added again.
    root = new ItemColAS(false, false, false, false);
    middleWindow = new MfcGuiWindow;
    if (top)
        root->add(top.get());
    middleWindow->setItem(middle.get());
    root->add(middleWindow.get());
    if (bottom)
        root->add(bottom.get());
    std::vector<RP<DlgItem>> items;
    root->collectItems(items, 0);
    // Numbering starts at 1000, clear of IDOK and IDCANCEL. Each setId returns the number offered
    // to the next item, and an item with a fixed id, such as IdButton, keeps its own. This has to
    // precede creation and the first WM_COMMAND, which is matched by id.
    int next = 1000;
    for (size_t i = 0; i < items.size(); ++i) {
        next = items[i]->setId(next);
        ctxPrintf(ctx, "v[%d]=%#lx, id=%d", static_cast<int>(i), traceAddress(items[i].get()), items[i]->getId());
    }
    DlgContextHandler* context = nullptr;
    if (useContext) {
        context = DlgContextHandler::getDefaultContext();
        ctxPrintf(ctx, "get DlgContextHandler = dlgCon %x", traceAddress32(context));
        // Added before getParent is asked, because that returns the entry below the top. If this
        // dialog is the only entry the result is null and the main window is used.
        context->addDlg(this);
        ctxPrintf(ctx, "addDialog (%.8X) to ContextHandler", traceAddress32(this));
        if (!parent) {
            parent = context->getParent();
            ctxPrintf(ctx, "getParent (%.8X) from ContextHandler", traceAddress32(parent));
            if (!parent) {
                parent = AfxGetMainWnd();
                ctxPrintf(ctx, "parent=AfxGetMainWnd () (%.8X)", traceAddress32(parent));
            }
        }
    }
    // The words live in a member because InitModalIndirect keeps only a pointer to them, and
    // CDialog::DoModal reads them later.
    buildTemplate();
    if (!InitModalIndirect(dialogTemplate.data(), parent)) {
        ctxPrintf(ctx, "!initModalIndirect");
        // The loop never started, so the entry pushed above is taken off here, or the next dialog
        // would find this one as its parent.
        if (context)
            context->exitDlg();
        return false;
    }
    ctxPrintf(ctx, "CDialog...");
    // Blocks until the dialog ends; OnInitDialog and all message handling happen inside this call.
    result = static_cast<int>(CDialog::DoModal());
    if (context) {
        context->exitDlg();
        ctxPrintf(ctx, "remove Dialog (%x) from ContextHandler (%x)", traceAddress32(this), traceAddress32(context));
    }
    ctxPrintf(ctx, "FINISH (%i)", result);
    // Every other result, a failed creation's -1 included, counts as not accepted.
    return result == IDOK;
}

bool Dialog::DoModalLeavingParent()
{
    CTX_SCOPE("Dialog::DoModalLeavingParent");
    ctxPrintf(ctx, "DoModalLeavingParent START...");
    CWnd* topWindow = findTopWindow();
    // Read before the dialog runs, because a modal run can change the parent's enabled state.
    bool wasDisabled = topWindow && ::IsWindow(topWindow->m_hWnd) && !topWindow->IsWindowEnabled();
    ctxPrintf(ctx, "DoModalLeavingParent call DoModal");
    bool ok = DoModal(topWindow, true);
    // The window is tested again since it may have been destroyed while the dialog was open.
    if (wasDisabled && ::IsWindow(topWindow->m_hWnd)) {
        topWindow->EnableWindow(FALSE);
        ctxPrintf(ctx, "disable parent %.8X", traceAddress32(topWindow->m_hWnd));
    }
    ctxPrintf(ctx, "DoModalLeavingParent FINISH");
    return ok;
}

BOOL Dialog::OnInitDialog()
{
    CTX_SCOPE("Dialog::OnInitDialog");
    ctxPrintf(ctx, "START...");
    CDialog::OnInitDialog();
    // buildTemplate sets neither WS_POPUP nor WS_CHILD, and Windows gives such a window a caption
    // even when none was asked for, so it is taken off here.
    if (!hasCaption)
        ModifyStyle(WS_CAPTION, 0);
    // The middle window gets its scroll settings before root->create makes the windows. Without
    // scrolling it does not erase its background.
    if (scrollable) {
        middleWindow->setScrollFlag(true);
        middleWindow->setNoEraseBackground(false);
        middleWindow->setScrollable(true);
    } else {
        middleWindow->setScrollFlag(false);
        middleWindow->setNoEraseBackground(true);
        middleWindow->setScrollable(false);
    }
    root->create(this);
    // Tool tips are attached after root->create because they are looked up by the items' window
    // handles.
    if (toolTips) {
        toolTips->addAll(root.get());
        toolTips->create(this);
    }
    // Has to come before CenterWindow, which centres the window by its current size.
    CalculateDialogSizes();
    ctxPrintf(ctx, "ok");
    // Greying SC_CLOSE also disables the close button in the title bar; OnCancel can still be
    // reached through a Cancel button.
    if (closeDisabled)
        if (CMenu* menu = GetSystemMenu(FALSE))
            menu->EnableMenuItem(SC_CLOSE, MF_GRAYED);
    double scale = dlgScale();
    if (positioned)
        SetWindowPos(nullptr, static_cast<int>(0 * scale), static_cast<int>(0 * scale), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    else
        CenterWindow();
    if (showOnInit) {
        if (!IsWindowVisible())
            ShowWindow(SW_SHOWNORMAL);
        RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
    }
    if (icon) {
        ctxPrintf(ctx, "SetIcon...");
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    SetWindowText(title.c_str());
    if (showOnInit)
        SetForegroundWindow();
    ctxPrintf(ctx, "FINISH");
    return TRUE;
}

// Measures the frame, limits the middle area when it scrolls, lets the root settle its size and
// fits the window around it. Item sizes are unscaled units, multiplied by dlgScale only for window
// pixels. Does nothing before DoModal has made the root.
void Dialog::CalculateDialogSizes()
{
    CTX_SCOPE("Dialog::CalculateDialogSizes");
    if (!root || sizingBusy)
        return;
    sizingBusy = true;
    double scale = dlgScale();
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    frameWidth = window.Width() - client.Width();
    frameHeight = window.Height() - client.Height();
    if (scrollable) {
        RECT work;
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        ctxPrintf(ctx, "workArea rec (%i, %i, %i, %i)", static_cast<int>(work.left), static_cast<int>(work.top),
                  static_cast<int>(work.right), static_cast<int>(work.bottom));
        // Pixels are turned back into item units after the frame is taken off. With a work area
        // 1920 by 1040, a frame of 16 by 40 and scale 2, this leaves 952 by 500. A top of height
        // 30 and a bottom of 50 then allow the middle window 420.
        double availW = (work.right - frameWidth - work.left) / scale;
        double availH = (work.bottom - frameHeight - work.top) / scale;
        // A limit of 0 means none, and a limit can only lower what the screen allows.
        if (maxWidth > 0 && maxWidth < availW)
            availW = maxWidth;
        if (maxHeight > 0 && maxHeight < availH)
            availH = maxHeight;
        DlgSize sTop = top ? top->getSize() : DlgSize{};
        DlgSize sMiddle = middle ? middle->getSize() : DlgSize{};
        DlgSize sBottom = bottom ? bottom->getSize() : DlgSize{};
        ctxPrintf(ctx, "sArea   size (%.2f , %.2f)", availW, availH);
        ctxPrintf(ctx, "sTop    size (%.2f , %.2f)", sTop.width, sTop.height);
        ctxPrintf(ctx, "sMiddle size (%.2f , %.2f)", sMiddle.width, sMiddle.height);
        ctxPrintf(ctx, "sBottom size (%.2f , %.2f)", sBottom.width, sBottom.height);
        ctxPrintf(ctx, "sMinSize (%.2f , %.2f)", 0.0, 0.0);
        ctxPrintf(ctx, "sMaxSize (%.2f , %.2f)", availW, availH - sTop.height - sBottom.height);
        middleWindow->setMinSize(0, 0);
        middleWindow->setMaxSize(availW, availH - sTop.height - sBottom.height);
        DlgSize sWindow = middleWindow->getSize();
        ctxPrintf(ctx, "middle window size (%.2f , %.2f)", sWindow.width, sWindow.height);
        root->setPos(DlgPos{0, 0});
    }
    root->setAlignment(areaAlignment[0], areaAlignment[1], areaAlignment[2], areaAlignment[3]);
    DlgSize s = root->getSize();
    root->setSize(s);
    root->setPos(DlgPos{0, 0});
    // Read again after setSize, so the window follows the size the tree ended up with.
    s = root->getSize();
    // The fraction is cut before the frame is added: width 300.5 at scale 1.25 is 375.625, so 375
    // plus a frame of 16 gives 391. The position stays as it was.
    SetWindowPos(nullptr, 0, 0, static_cast<int>(std::trunc(scale * s.width)) + frameWidth,
                 static_cast<int>(std::trunc(scale * s.height)) + frameHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
    root->resize(scale, false);
    root->resize(scale, false);
    sizingBusy = false;
}

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    CTX_SCOPE("Dialog::WindowProc");
    if (message == WM_COMMAND) {
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "D message (%.8X) wParam (%.8X) lParam (%.8X)", message, static_cast<unsigned>(wParam),
                      static_cast<unsigned>(lParam));
        // The low word is the item id and the high word the notification: 0x000003E8 is BN_CLICKED
        // from item 1000. The message still goes on to CDialog, so for IDOK the item's handler
        // runs first and OnOK after it.
        if (DlgItem* item = findItem(LOWORD(wParam))) {
            ctxPrintf(ctx, "WM_COMMAND item=%#lx, id=%d, hi=%d", traceAddress(item), item->getId(), HIWORD(wParam));
            item->handleWMCommand(HIWORD(wParam));
        }
    } else if (message == WM_SHOWWINDOW && wParam) {
        if (focusWindow && focusWindow->m_hWnd) {
            ctxPrintf(ctx, "SetFocus auf %x", traceAddress32(focusWindow->m_hWnd));
            // Posted, not sent, so the focus moves after the current showing is done. The 1 says
            // that wParam is a window handle.
            PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focusWindow->m_hWnd), 1);
        }
    } else if (message == WM_NOTIFY && toolTips) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header && header->code == TTN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            // The tools are identified by their window handle, so idFrom is an HWND, not a command
            // id.
            std::wstring tip = toolTips->textFor(reinterpret_cast<HWND>(header->idFrom));
            // szText holds 80 characters, so a tip of 100 shows its first 79 and the closing zero.
            // The text is copied because the local string ends with this block.
            size_t n = std::min<size_t>(tip.size(), 79);
            std::copy(tip.begin(), tip.begin() + static_cast<std::ptrdiff_t>(n), info->szText);
            info->szText[n] = 0;
            info->lpszText = info->szText;
            return 0;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

BOOL Dialog::PreTranslateMessage(MSG* message)
{
    // The tool tip control sees mouse messages only if they are relayed, and needs them to notice
    // the pointer resting on an item.
    if (message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST && toolTips && toolTips->control().m_hWnd)
        toolTips->control().RelayEvent(message);
    // Skipping CDialog's version leaves out its keyboard handling, so Tab, Enter and Escape go to
    // the focused control as ordinary keys.
    if (plainKeys)
        return CWnd::PreTranslateMessage(message);
    return CDialog::PreTranslateMessage(message);
}

void Dialog::OnOK()
{
    if (canOk())
        CDialog::OnOK();
}

void Dialog::OnCancel()
{
    if (canCancel())
        CDialog::OnCancel();
}

void Dialog::OnSetFont(CFont*) {}

void Dialog::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    CDialog::OnActivate(state, other, minimized);
    if (state != WA_INACTIVE)
        RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void Dialog::OnTimer(UINT_PTR id)
{
    onTimer(static_cast<UINT>(id));
}

BOOL Dialog::OnEraseBkgnd(CDC* dc)
{
    // With excluded items the background is painted around them, so they are not wiped before they
    // draw themselves. If that painting reports false, the normal erase covers everything.
    if (eraseExcluded.empty())
        return CDialog::OnEraseBkgnd(dc);
    CBrush brush(::GetSysColor(COLOR_BTNFACE));
    if (eraseBackgroundExceptItems(this, dc, &brush, true, eraseExcluded))
        return TRUE;
    return CDialog::OnEraseBkgnd(dc);
}
