/*
 * Wraps the Windows edit, combo box and list box controls as dialog items with a common life
 * cycle. Before create, setters store their values in members; create makes the window and hands
 * those values to it; afterwards the window holds the current text and selection, and the
 * accessors go to it. Notifications arrive through handleWMCommand and are passed to whichever
 * handler is set. Secret edit fields take a separate path through SecretUniString, so that their
 * text is not returned by getText or left in the ordinary text member.
 */
#include "gui/Edit.h"

#include "foundation/core/ContextCpp.h"
#include "gui/ControlWindow.h"
#include "gui/DlgFont.h"

#include <algorithm>

using controlwindow::moveTo;

// ---- Edit ----

Edit::Edit(const std::wstring& t, const DlgSize& s)
{
    setText(t);
    size = s;
}

// Turns the flags into a window style without touching a control. The label look returns early and
// ignores the item's own style and the other flags, apart from horizontal auto-scrolling.
DWORD editControlStyle(DWORD itemStyle, const EditStyleFlags& f)
{
    if (f.labelLook)
        return WS_CHILD | WS_DISABLED | ES_READONLY | ES_MULTILINE | (f.autoHScroll ? ES_AUTOHSCROLL : 0u);
    DWORD s = itemStyle | WS_CHILD | WS_TABSTOP;
    if (f.password)
        s |= ES_PASSWORD;
    // A disabled edit is made read-only, not greyed, so its text can still be selected and copied.
    if (!f.enabled)
        s |= ES_READONLY;
    if (f.multiLine)
        s |= ES_MULTILINE | ES_WANTRETURN;
    // Scrolling with the caret and showing a scroll bar are separate: a single-line edit gets only
    // the former.
    if (f.vScroll) {
        s |= ES_AUTOVSCROLL;
        if (f.multiLine)
            s |= WS_VSCROLL;
    }
    if (f.hScroll) {
        s |= ES_AUTOHSCROLL;
        if (f.multiLine)
            s |= WS_HSCROLL;
    }
    if (f.autoHScroll)
        s |= ES_AUTOHSCROLL;
    return s;
}

DWORD Edit::getStyle()
{
    // The flags are filled by position, so their order here has to follow the declaration of
    // EditStyleFlags.
    return editControlStyle(style, EditStyleFlags{displayOnly, password, enabled, multiLine, autoVScroll, hScroll, autoHScroll});
}

bool Edit::create(DialogInterface* parent)
{
    CTX_SCOPE("Edit::create");
    if (wnd.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    DWORD ex = getExStyle() | (clientEdge ? WS_EX_CLIENTEDGE : 0u);
    RECT rect = computeRect(dlgScale());
    // Text stored before the field counted as secret is moved over here. It is overwritten with
    // zeros first, because clear only sets the length and leaves the characters in memory.
    if (isSecretField() && !text.empty()) {
        secretText = text;
        std::fill(text.begin(), text.end(), L'\0');
        text.clear();
    }
    if (!wnd.CreateEx(ex, L"EDIT", isSecretField() ? L"" : text.c_str(), getStyle(), rect,
                      parent ? parent->getCWnd() : nullptr, static_cast<UINT>(id)))
        return false;
    created = true;
    // The window was created with an empty title and gets the secret only now. The stored copy is
    // then given up, since getSecretText reads from the window once it exists.
    if (isSecretField() && !secretText.isEmpty()) {
        wnd.SetWindowText(secretText.w_str());
        secretText.resize(-1);
    }
    // Both ends must be set; a negative value in either means that no selection was asked for.
    if (selStart >= 0 && selEnd >= 0) {
        ctxPrintf(ctx, "Text selected %i %i", selStart, selEnd);
        wnd.SendMessage(EM_SETSEL, static_cast<WPARAM>(selStart), selEnd);
    }
    // A display-only edit stays read-only whatever its enabled flag says.
    setReadOnly(displayOnly || !enabled);
    wnd.ShowWindow(SW_SHOW);
    // Lifts the WS_DISABLED that the label look was created with. From here on it is the read-only
    // state that prevents typing.
    wnd.EnableWindow(TRUE);
    // One proportional font beside the labels; the fixed one only where a view asks for it.
    wnd.SetFont(fixedPitch && !displayOnly ? DlgFont::getSingleton()->getFixedFont() : DlgFont::getSingleton()->getDialogFont(),
                TRUE);
    // Comes after the ShowWindow above, so that an item hidden before its creation ends up hidden.
    setVisible(visible);
    return true;
}

void Edit::resize(double scale, bool repaintNow)
{
    moveTo(wnd, computeRect(scale), repaintNow);
}

void Edit::repaintItem()
{
    controlwindow::repaintNow(wnd);
}

void Edit::setVisible(bool v)
{
    visible = v;
    controlwindow::show(wnd, v);
}

void Edit::setEnabled(bool e)
{
    setReadOnly(!e);
}

void Edit::setReadOnly(bool ro)
{
    // Stored even without a window, because getStyle and create read it later. For a display-only
    // edit, create therefore leaves enabled at false.
    enabled = !ro;
    if (wnd.m_hWnd) {
        if (ro)
            wnd.ModifyStyle(0, ES_READONLY);
        else
            wnd.ModifyStyle(ES_READONLY, 0);
        // An existing edit control takes a new read-only state through the EM_SETREADONLY message,
        // which this call sends.
        wnd.SetReadOnly(ro);
    }
}

void Edit::setAutoHScroll(bool on)
{
    autoHScroll = on;
    // The style bit is reduced to a bool before the comparison, so the window is touched only when
    // the setting really differs.
    if (created && wnd.m_hWnd && ((wnd.GetStyle() & ES_AUTOHSCROLL) != 0) != on) {
        if (on)
            wnd.ModifyStyle(0, ES_AUTOHSCROLL);
        else
            wnd.ModifyStyle(ES_AUTOHSCROLL, 0);
    }
}

void Edit::handleWMCommand(int notifyCode)
{
    CTX_SCOPE("Edit::handleWMCommand");
    // A single-line edit also reports EN_CHANGE when its text is set by the program, so a handler
    // that calls setText on such a field can be entered again.
    if (notifyCode == EN_CHANGE) {
        ctxPrintf(ctx, "EN_CHANGE");
        if (changeHandler)
            changeHandler->handle(this);
    } else if (notifyCode == EN_KILLFOCUS) {
        if (killFocusHandler)
            killFocusHandler->handle(this);
    } else if (notifyCode == EN_UPDATE) {
        ctxPrintf(ctx, "EN_UPDATE");
    }
}

CWnd* Edit::getCWnd()
{
    return &wnd;
}

void Edit::setText(const std::wstring& t)
{
    if (isSecretField()) {
        SecretUniString value;
        value = t;
        setSecretText(value);
        return;
    }
    // Longer text is cut silently to MAX_TEXT characters, whether it goes to the window or is
    // stored.
    std::wstring cut = t.size() > MAX_TEXT ? t.substr(0, MAX_TEXT) : t;
    if (wnd.m_hWnd)
        wnd.SetWindowText(cut.c_str());
    else
        text = cut;
}

std::wstring Edit::getText() const
{
    // A secret is never handed out as an ordinary string; callers have to use getSecretText.
    if (isSecretField())
        return std::wstring();
    return wnd.m_hWnd ? wnd.GetWindowText() : text;
}

void Edit::setSecretText(const SecretUniString& value)
{
    // The shortening is done on a copy, as the caller's value must stay as it is.
    SecretUniString cut(value);
    if (cut.length() > static_cast<int>(MAX_TEXT))
        cut.resize(static_cast<int>(MAX_TEXT));
    if (wnd.m_hWnd)
        wnd.SetWindowText(cut.w_str());
    else
        secretText = cut;
}

void Edit::getSecretText(SecretUniString& out) const
{
    // Works for ordinary fields too: with a window its text is read, before that the member that
    // applies to the kind of field.
    if (wnd.m_hWnd)
        readWindowSecret(wnd, out);
    else if (isSecretField())
        out = secretText;
    else
        out = text;
}

// Reads the window text straight into the buffer of the secret, so no ordinary string holds it on
// the way. An empty window leaves only the reset done at the start.
void readWindowSecret(const CWnd& window, SecretUniString& out)
{
    out.resize(-1);
    const int n = window.GetWindowTextLength();
    if (n <= 0)
        return;
    // One more for the terminating zero, which GetWindowText writes but does not count: 8
    // characters need a buffer of 9 and return 8. The final length follows the returned count,
    // since the length reported beforehand may be too high.
    out.resize(n + 1);
    const int got = window.GetWindowText(&out[0], n + 1);
    out.resize(std::clamp(got, 0, n));
}

// ---- ComboBox ----

ComboBox::ComboBox(const DlgSize& s)
{
    size = s;
    enabled = true;
}

DWORD ComboBox::getStyle()
{
    DWORD s = WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST;
    if (sorted)
        s |= CBS_SORT;
    if (tabStop)
        s |= WS_TABSTOP;
    if (!enabled)
        s |= WS_DISABLED;
    return s;
}

bool ComboBox::create(DialogInterface* parent)
{
    CTX_SCOPE("ComboBox::create");
    if (wnd.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    RECT rect = computeRect(dlgScale());
    // The height given to a combo box includes its drop-down list, so without this addition the
    // list would have no room to open. resize must add the same amount.
    rect.bottom += dropHeight;
    // WS_DISABLED is masked out here, and setEnabled below applies the stored state once the
    // window exists.
    if (!wnd.CreateEx(0, L"COMBOBOX", text.c_str(), getStyle() & ~WS_DISABLED, rect, parent ? parent->getCWnd() : nullptr,
                      static_cast<UINT>(id)))
        return false;
    created = true;
    wnd.SetFont(DlgFont::getSingleton()->getDialogFont(), TRUE);
    for (const std::wstring& e : entries)
        wnd.AddString(e.c_str());
    // Must follow the loop, because an index can only be selected once its entry exists. In a
    // sorted box it counts in sorted order, not in the order of adding.
    wnd.SetCurSel(selection);
    setEnabled(isEnabled());
    setVisible(visible);
    return true;
}

void ComboBox::resize(double scale, bool repaintNow)
{
    RECT r = computeRect(scale);
    r.bottom += dropHeight;
    moveTo(wnd, r, repaintNow);
}

void ComboBox::repaintItem()
{
    controlwindow::repaintNow(wnd);
}

void ComboBox::setVisible(bool v)
{
    visible = v;
    controlwindow::show(wnd, v);
}

void ComboBox::setEnabled(bool e)
{
    enabled = e;
    controlwindow::setDisabledStyle(wnd, e);
}

void ComboBox::handleWMCommand(int notifyCode)
{
    if (notifyCode == CBN_SELCHANGE && selChangeHandler)
        selChangeHandler->handle(this);
    else if (notifyCode == CBN_KILLFOCUS && killFocusHandler)
        killFocusHandler->handle(this);
}

CWnd* ComboBox::getCWnd()
{
    return &wnd;
}

// The stored entries only feed create. Later additions go to the window alone, unlike in ListBox,
// which records both.
void ComboBox::addString(const std::wstring& t)
{
    if (wnd.m_hWnd)
        wnd.AddString(t.c_str());
    else
        entries.push_back(t);
}

int ComboBox::getCurSel()
{
    return wnd.m_hWnd ? wnd.GetCurSel() : selection;
}

void ComboBox::setCurSel(int index)
{
    if (wnd.m_hWnd)
        wnd.SetCurSel(index);
    else
        selection = index;
}

std::wstring ComboBox::getLBText(int index)
{
    // Negative indices are turned away because getCurSel returns -1 when nothing is selected.
    // Before creation the result is empty, even if entries are stored.
    if (wnd.m_hWnd && index >= 0)
        return wnd.GetLBText(index);
    return std::wstring();
}

// ---- ListBox ----

void MfcGuiListBox::OnRButtonUp(UINT flags, CPoint point)
{
    // The base class handles the click first, so the owner's handler runs after the list box has
    // done its own work.
    CListBox::OnRButtonUp(flags, point);
    if (owner)
        owner->onRButtonUp();
}

ListBox::ListBox(const DlgSize& s)
{
    size = s;
    // The link back lets the MFC window report right clicks, which do not come through
    // handleWMCommand.
    wnd.owner = this;
}

DWORD ListBox::getStyle()
{
    // LBS_NOTIFY is needed for the selection and double-click notifications that handleWMCommand
    // waits for.
    DWORD s = style | WS_CHILD | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY;
    if (tabStop)
        s |= WS_TABSTOP;
    if (multiSelect)
        s |= LBS_MULTIPLESEL;
    return s;
}

bool ListBox::create(DialogInterface* parent)
{
    CTX_SCOPE("ListBox::create");
    if (wnd.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    RECT rect = computeRect(dlgScale());
    if (!wnd.CreateEx(WS_EX_CLIENTEDGE, L"LISTBOX", L"", getStyle(), rect, parent ? parent->getCWnd() : nullptr,
                      static_cast<UINT>(id)))
        return false;
    created = true;
    wnd.ShowWindow(SW_SHOW);
    for (const std::wstring& e : entries) {
        wnd.AddString(e.c_str());
        widenExtent(e);
    }
    wnd.SetFont(DlgFont::getSingleton()->getDialogFont(), TRUE);
    if (selection >= 0)
        wnd.SendMessage(LB_SETCURSEL, static_cast<WPARAM>(selection));
    if (multiSelect)
        for (int index : selected)
            wnd.SetSel(index, TRUE);
    setVisible(visible);
    return true;
}

// A list box does not work out its scrollable width from its entries, so the horizontal bar
// depends on this call for each added entry. The width only grows: at 120, an entry measuring 93
// changes nothing, while one of 153 raises it to 153.
void ListBox::widenExtent(const std::wstring& entry)
{
    CClientDC dc(&wnd);
    auto font = reinterpret_cast<HFONT>(wnd.SendMessage(WM_GETFONT));
    // A fresh device context does not use the control's font, so it is selected for measuring and
    // the former one is put back before the context is released.
    HGDIOBJ old = font ? dc.SelectObject(static_cast<HGDIOBJ>(font)) : nullptr;
    double extent = dc.GetTextExtent(entry).cx + 3 * ::GetSystemMetrics(SM_CXBORDER);
    if (old)
        dc.SelectObject(old);
    if (extent > hExtent) {
        hExtent = extent;
        wnd.SetHorizontalExtent(static_cast<int>(hExtent));
    }
}

void ListBox::resize(double scale, bool repaintNow)
{
    moveTo(wnd, computeRect(scale), repaintNow);
}

void ListBox::repaintItem()
{
    controlwindow::repaintNow(wnd);
}

void ListBox::setVisible(bool v)
{
    visible = v;
    controlwindow::show(wnd, v);
}

void ListBox::handleWMCommand(int notifyCode)
{
    if (notifyCode == LBN_SELCHANGE && selChangeHandler)
        selChangeHandler->handle(this);
    else if (notifyCode == LBN_DBLCLK && dblClkHandler)
        dblClkHandler->handle(this);
    else if (notifyCode == LBN_KILLFOCUS && killFocusHandler)
        killFocusHandler->handle(this);
}

CWnd* ListBox::getCWnd()
{
    return &wnd;
}

void ListBox::onRButtonUp()
{
    if (rightClickHandler)
        rightClickHandler->handle(this);
}

void ListBox::addString(const std::wstring& t)
{
    entries.push_back(t);
    if (wnd.m_hWnd) {
        wnd.AddString(t.c_str());
        widenExtent(t);
    }
}

void ListBox::resetContent()
{
    if (wnd.m_hWnd)
        wnd.ResetContent();
    entries.clear();
    selected.clear();
}

int ListBox::getCurSel()
{
    return wnd.m_hWnd ? wnd.GetCurSel() : selection;
}

void ListBox::setCurSel(int index, bool select)
{
    CTX_SCOPE("ListBox::setCurSel");
    if (!wnd.m_hWnd) {
        // Both forms are recorded, because create takes selection for the current entry and the
        // collected list for multiple selection.
        selection = index;
        selected.push_back(index);
        return;
    }
    // The two kinds need different calls: a multiple-selection box switches single entries on and
    // off, whereas the other kind only moves its one selection. A request to deselect there is
    // merely traced as an error.
    if (multiSelect) {
        wnd.SetSel(index, select);
    } else if (select) {
        wnd.SetCurSel(index);
    } else {
        ctxError(ctx, "unselect for single-op not supported");
    }
}
