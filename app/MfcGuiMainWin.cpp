/*
 * Sets up the program while the main frame is being created, then passes timer, focus, close and
 * destroy events to the main GUI object. OnCreate fixes the order: trace, language and catalog,
 * icons, windows, and the timer last. Pages still pending after that are built through a message
 * posted at the first paint. The gui pointer is borrowed and may be null, so the handlers check it
 * before use.
 */
#include "app/MfcGuiMainWin.h"

#include "app/PalvorinMfcGui.h"
#include "app/UiGenInstanceImpl.h"
#include "asn1/PobAccess.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/ProductName.h"
#include "foundation/files/TraceIni.h"
#include "foundation/text/LocalLanguage.h"
#include "gui/Dialog.h"
#include "gui/MUIFixedInterfaces.h"
#include "platform/Resources.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/AfxGdi.h"
#include "platform/gui/UiLanguage.h"

// Gives the content size that fits the work area, with room for a scroll bar where a side is cut.
// Example: content 800 x 600 at scale 1.5 gives 1201 x 901. With a work area of 1000 x 1000, frame
// extras of 10 and 30 and a bar of 16, the width is cut to 990. The height then grows by 24 + 10
// to 935, which still fits.
WorkAreaFit fitContentToWorkArea(const WorkAreaFitInput& in)
{
    const double scale = in.scale;
    // Adding 1 before the cut to int keeps a fraction from being lost: 101 at 1.25 is 126.25 and
    // becomes 127.
    int cw = static_cast<int>(scale * in.contentWidth + 1);
    int ch = static_cast<int>(scale * in.contentHeight + 1);
    if (cw + in.frameExtraWidth > in.workWidth) {
        cw = in.workWidth - in.frameExtraWidth;
        // A horizontal scroll bar will appear: make room for it when that still fits.
        if (ch + in.hScrollHeight * scale + 10 + in.frameExtraHeight < in.workHeight)
            ch = static_cast<int>(in.hScrollHeight * scale + 10 + ch);
    }
    // Tested after the width, so that it counts the room just added for the horizontal bar.
    if (ch + in.frameExtraHeight > in.workHeight) {
        ch = in.workHeight - in.frameExtraHeight;
        // A width already cut above fills the work area and fails this test, so it stays as it is.
        if (cw + in.vScrollWidth * scale + 10 + in.frameExtraWidth < in.workWidth)
            cw = static_cast<int>(in.vScrollWidth * scale + 10 + cw);
    }
    return WorkAreaFit{cw, ch};
}

MfcGuiMainWin::MfcGuiMainWin(PalvorinMfcGui* gui) : gui(gui) {}

MfcGuiMainWin::~MfcGuiMainWin()
{
    // A frame deleted without OnDestroy having run would otherwise leave its pointer in the
    // context.
    DlgContextHandler::getDefaultContext()->removeDlg(this);
}

std::wstring MfcGuiMainWin::frameTitle()
{
    return L" " + UniString(getProgramName()).wstr() + L"  |  " + getDlgMsg(DLG_VERSION);
}

void MfcGuiMainWin::createFrame()
{
    // The catalog loads in the creation handler: the title takes its version text afterwards.
    Create(nullptr, frameTitle().c_str(), 0, CRect(0, 0, 200, 200), nullptr, nullptr, 0);
    if (m_hWnd)
        SetWindowText(frameTitle());
}

void MfcGuiMainWin::adjustCreateStruct(CREATESTRUCT& cs)
{
    // No sizing border, no maximise box.
    cs.style = static_cast<LONG>(WS_SYSMENU | WS_MINIMIZEBOX);
    // Unlike the base version, this keeps the other extended bits and takes away only the client
    // edge.
    cs.dwExStyle = (cs.dwExStyle & ~static_cast<DWORD>(WS_EX_CLIENTEDGE)) | WS_EX_CONTROLPARENT;
}

void MfcGuiMainWin::initTrace()
{
    ProductName::getInstance()->setName(getProgramName());
    CTX_SCOPE("initTrace");
    initTraceFromIni(ctx, "", "");
}

UniString MfcGuiMainWin::keepLanguageSetting()
{
    CTX_SCOPE("MfcGuiMainWin::keepLanguageSetting");
    PobAccess settings(true);
    UniString code;
    // A stored entry wins and is returned unchanged. A failed load counts as a missing entry, and
    // the system language is then taken and stored.
    if (settings.load() && settings.getUniString("lng", &code))
        return code;
    LocalLanguage language;
    if (!language.getSystemDefault()) {
        ctxPrintf(ctx, "%s", ErrorManager::getInternalReportText(ctx).c_str());
        // With no usable system language the entry becomes English.
        language.set2LetterIso639ID("EN");
    }
    code = UniString(language.get2LetterIso639ID());
    settings.setUniString("lng", code);
    settings.save();
    return code;
}

int MfcGuiMainWin::OnCreate(LPCREATESTRUCT cs)
{
    if (MainWindowF::OnCreate(cs) == -1)
        return -1;
    // Every later modal dialog finds its parent here.
    DlgContextHandler* dialogs = DlgContextHandler::getDefaultContext();
    dialogs->exitDlg();
    dialogs->addDlg(this);
    // Comes before this function's own trace scope and the steps below, which write to the trace.
    initTrace();
    CTX_SCOPE("MfcGuiMainWin::OnCreate");

    // The factory of user-interface services: one for the life of the process, made on the
    // first run. It is registered on every run, since the registry is a singleton that the
    // exit releases.
    static UiGenInstanceImpl* const factory = new UiGenInstanceImpl;
    MUIFixedInterfaces::getSingleton()->setGenInstanceIfc(factory);

    const UniString language = keepLanguageSetting();
    ctxPrintf(ctx, "lng=%s", language.getAnsiString().c_str());
    // The German catalog, whatever the language entry says.
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    // Qt's own dialogs (the file dialog) speak the catalog's language.
    platform::gui::setUiLanguage(ManageLanguage::getInstance()->loadedCatalog() == LANGUAGE_CATALOG_ENGLISH ? "en" : "de");

    HINSTANCE module = AfxGetInstanceHandle();
    // Shared icons belong to the system, so nothing here destroys them. If one cannot be loaded,
    // its message is not sent.
    if (HANDLE small = LoadImageW(module, MAKEINTRESOURCEW(APP_ICON_ID), IMAGE_ICON, 16, 16, LR_SHARED))
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (HANDLE big = LoadImageW(module, MAKEINTRESOURCEW(APP_ICON_ID), IMAGE_ICON, 32, 32, LR_SHARED))
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));

    if (gui) {
        CWinApp* app = AfxGetApp();
        gui->createWindows(this, UniString(app ? app->m_lpCmdLine : std::wstring()));
        gui->fitToWorkArea(this);
        if (gui->getSheet())
            ctxPrintf(ctx, "page %d", gui->getSheet()->getActivePage());
    }
    // Started once the windows exist, since each tick goes straight to the GUI object.
    timerId = SetTimer(TIMER_ID, TIMER_MS, nullptr);
    ctxPrintf(ctx, "SetTimer %d ms: id %d", static_cast<int>(TIMER_MS), static_cast<int>(timerId));
    return 0;
}

void MfcGuiMainWin::OnClose()
{
    // While the GUI object holds the close, the request is dropped here and the frame stays open.
    if (gui && gui->holdClose())
        return;
    MainWindowF::OnClose();
}

void MfcGuiMainWin::OnDestroy()
{
    CTX_SCOPE("MfcGuiMainWin::OnDestroy");
    // Stopped first, so that no new ticks are made for a GUI object that is shutting down.
    KillTimer(timerId);
    ctxPrintf(ctx, "KillTimer %d", static_cast<int>(timerId));
    timerId = 0;
    if (gui) {
        // The child windows still exist at this point, because a parent gets WM_DESTROY before its
        // children are destroyed.
        gui->shutDown();
        ctxPrintf(ctx, "card work stopped");
    }
    // Later dialogs find their parent elsewhere: the frame leaves the context it entered.
    DlgContextHandler::getDefaultContext()->removeDlg(this);
    MainWindowF::OnDestroy();
}

void MfcGuiMainWin::OnSize(UINT, int, int)
{
    // The frame is not resizable.
}

BOOL MfcGuiMainWin::OnEraseBkgnd(CDC* dc)
{
    if (!dc)
        return FALSE;
    CRect client;
    GetClientRect(&client);
    ::FillRect(dc->GetSafeHdc(), &client, GetSysColorBrush(COLOR_BTNFACE));
    // TRUE tells the system that the background is done, so it does not erase it again.
    return TRUE;
}

void MfcGuiMainWin::OnSysCommand(UINT id, LPARAM lParam)
{
    MainWindowF::OnSysCommand(id, lParam);
}

void MfcGuiMainWin::OnTimer(UINT_PTR)
{
    if (gui)
        gui->onTimer();
}

void MfcGuiMainWin::OnSetFocus(CWnd*)
{
    // The remembered window may have been destroyed or hidden since, so its handle is tested
    // before it gets the focus. Otherwise the GUI object chooses.
    if (focusWindow && ::IsWindow(focusWindow) && ::IsWindowVisible(focusWindow))
        ::SetFocus(focusWindow);
    else if (gui)
        gui->restoreFocus();
}

void MfcGuiMainWin::OnActivateApp(BOOL active, DWORD)
{
    if (active) {
        if (focusWindow && ::IsWindow(focusWindow) && ::IsWindowVisible(focusWindow))
            ::SetFocus(focusWindow);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    } else {
        // May be null when no window of this thread has the focus; the checks on return then fail
        // and OnSetFocus falls back to the GUI object.
        focusWindow = ::GetFocus();
    }
    Default();
}

BOOL MfcGuiMainWin::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Handled completely here: TRUE keeps the message from the base class, and OnActivateApp calls
    // Default itself.
    if (message == WM_ACTIVATEAPP) {
        OnActivateApp(static_cast<BOOL>(wParam), static_cast<DWORD>(lParam));
        if (result)
            *result = 0;
        return TRUE;
    }
    // The flag is set before posting, so later paints do not ask again. WM_PAINT itself still goes
    // on to the base class below, and the posted message waits in the queue until this one has
    // been handled.
    if (message == WM_PAINT && !otherPagesPosted && gui && gui->otherPagesPending()) {
        // The first frame is being drawn: the other pages follow once it is on the screen.
        otherPagesPosted = true;
        PostMessage(WM_CREATE_OTHER_PAGES, 0, 0);
    }
    if (message == WM_CREATE_OTHER_PAGES) {
        if (gui)
            gui->createOtherPages();
        if (result)
            *result = 0;
        return TRUE;
    }
    return MainWindowF::OnWndMsg(message, wParam, lParam, result);
}

BOOL MfcGuiMainWin::PreTranslateMessage(MSG* message)
{
    // Gives the frame the keyboard handling of a dialog, such as Tab between controls. A message
    // used up here must not be dispatched again, hence TRUE.
    if (IsDialogMessage(message))
        return TRUE;
    return MainWindowF::PreTranslateMessage(message);
}

void MfcGuiMainWin::PostNcDestroy()
{
    // Clears the owner's pointer only while it still names this frame, so a newer frame stored
    // there is left alone.
    if (deleteNotice && *deleteNotice == this)
        *deleteNotice = nullptr;
    // Has to be last: the base class deletes the frame, and no member may be touched afterwards.
    MainWindowF::PostNcDestroy();
}
