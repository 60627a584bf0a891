/*
 * Wraps a Win32 "EDIT" control as a dialog item. Until create has made the window, text and flags
 * wait in the item; afterwards the control holds the text, and the getters and setters read and
 * write it there. Appended text takes its own path through EditP05CEdit, which writes at once on
 * the window's thread and otherwise queues the text and posts a message to the control. A secret
 * field runs beside this with SecretUniString in place of the plain string, so each text accessor
 * first asks which kind of field it is.
 */
#include "gui/EditP05.h"

#include "foundation/core/ContextCpp.h"
#include "gui/ControlWindow.h"
#include "gui/DlgFont.h"
#include "gui/Edit.h"

#include <algorithm>

void EditP05CEdit::setSelection(int start, int end)
{
    edit.SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    // EM_SETSEL moves the selection without scrolling, so the caret has to be brought into view by
    // a message of its own.
    edit.SendMessage(EM_SCROLLCARET);
}

LRESULT EditP05CEdit::Control::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A posted message is dispatched on the thread that created the window, which is how queued
    // text gets from a worker to the GUI thread. The message is private to this class and ends
    // here.
    if (message == WM_APPEND_QUEUED) {
        owner.drainQueue();
        return 0;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}

void EditP05CEdit::append(const std::wstring& text, bool asLine)
{
    if (!edit.m_hWnd)
        return;
    if (GetCurrentThreadId() == windowThread) {
        drainQueue();  // what other threads queued comes first
        appendNow(text, asLine);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(queueLock);
        // One message is posted for each queued text, but the first one handled takes the whole
        // queue. With three texts waiting, the first message appends all three in order and the
        // other two find nothing to do.
        queued.emplace_back(text, asLine);
    }
    ::PostMessageW(edit.m_hWnd, WM_APPEND_QUEUED, 0, 0);
}

void EditP05CEdit::drainQueue()
{
    std::vector<std::pair<std::wstring, bool>> pending;
    {
        std::lock_guard<std::mutex> guard(queueLock);
        // The swap keeps the lock short: the edit is written without it, so a worker can go on
        // queuing while a long batch is appended.
        pending.swap(queued);
    }
    for (const auto& [text, asLine] : pending)
        appendNow(text, asLine);
}

// Appended as Win32 programs append to an edit: the caret to the end, the text put in there.
// Its time follows the text appended, not the text already there (a protocol of thousands of
// lines would otherwise hold the GUI thread for a time growing with its square).
void EditP05CEdit::appendNow(const std::wstring& text, bool asLine)
{
    const int end = edit.GetWindowTextLength();
    edit.SetSel(end, end, TRUE);
    // The joined string is a temporary that lives until ReplaceSel returns, so its pointer stays
    // valid for the call. FALSE keeps the insertion out of the control's undo buffer.
    edit.ReplaceSel(asLine && end > 0 ? (L"\r\n" + text).c_str() : text.c_str(), FALSE);
    // The scroll distance is relative, and the whole line count is more than can remain below; the
    // control stops at its last line.
    lineScroll(getLineCount(), 0);
}

EditP05::EditP05(const std::wstring& t, double width, double height)
{
    setText(t);
    size = DlgSize{width, height};
}

DWORD EditP05::getStyle()
{
    return editControlStyle(style, EditStyleFlags{labelLook, password, enabled, multiLine, vScroll, hScroll, autoHScroll});
}

bool EditP05::create(DialogInterface* parent)
{
    CTX_SCOPE("Edit::create");
    CWnd* wnd = editCtrl.getWnd();
    if (wnd->m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    RECT rect = computeRect(dlgScale());
    DWORD ex = getExStyle() | (clientEdge ? WS_EX_CLIENTEDGE : 0u);
    // `password` is still false while the constructor runs, so the initial text of a password
    // field lies in the plain `text`. It is moved here, before the window is made, and overwritten
    // first because clear() alone leaves the characters in the buffer.
    if (isSecretField() && !text.empty()) {
        secretText = text;
        std::fill(text.begin(), text.end(), L'\0');
        text.clear();
    }
    if (!wnd->CreateEx(ex, L"EDIT", isSecretField() ? L"" : text.c_str(), getStyle(), rect,
                       parent ? parent->getCWnd() : nullptr, static_cast<UINT>(id)))
        return false;
    created = true;
    // Must run on the thread that made the window: append compares against the thread id recorded
    // here.
    editCtrl.created();
    if (isSecretField() && !secretText.isEmpty()) {
        wnd->SetWindowText(secretText.w_str());
        secretText.resize(-1);
    }
    setEnabled(enabled);
    wnd->ShowWindow(SW_SHOW);
    wnd->EnableWindow(TRUE);  // a label-look control ends up enabled and read-only
    DlgFont* fonts = DlgFont::getSingleton();
    // One proportional font beside the labels; the fixed one only where a view asks for it.
    wnd->SetFont(fixedPitch && !labelLook ? fonts->getFixedFont() : fonts->getDialogFont(), TRUE);
    // The window was shown unconditionally above; this applies the stored flag, so an item hidden
    // before creation ends up hidden.
    setVisible(visible);
    return true;
}

void EditP05::resize(double scale, bool repaint)
{
    controlwindow::moveTo(*editCtrl.getWnd(), computeRect(scale), repaint);
}

void EditP05::repaintItem()
{
    controlwindow::repaintNow(*editCtrl.getWnd());
}

void EditP05::handleWMCommand(int notifyCode)
{
    if (notifyCode == EN_CHANGE && changeHandler)
        changeHandler->handle(this);
}

void EditP05::setVisible(bool v)
{
    visible = v;
    controlwindow::show(*editCtrl.getWnd(), v);
}

void EditP05::setEnabled(bool e)
{
    setReadOnly(!e);
}

CWnd* EditP05::getCWnd()
{
    return editCtrl.getWnd();
}

void EditP05::setText(const std::wstring& t)
{
    if (isSecretField()) {
        SecretUniString value;
        value = t;
        setSecretText(value);
        return;
    }
    CWnd* wnd = editCtrl.getWnd();
    if (wnd->m_hWnd) {
        // A negative limit cast to size_t would become a huge number and switch the cut off, hence
        // the lower bound of 0.
        size_t limit = static_cast<size_t>(std::max(0, editCtrl.getLimitText()));
        wnd->SetWindowText(t.size() > limit ? t.substr(0, limit) : t);
    } else {
        text = t.size() > MAX_STORED_TEXT ? t.substr(0, MAX_STORED_TEXT) : t;
    }
}

std::wstring EditP05::getText() const
{
    if (isSecretField())
        return std::wstring();
    const CWnd* wnd = editCtrl.getWnd();
    return wnd->m_hWnd ? wnd->GetWindowText() : text;
}

bool EditP05::isEmpty() const
{
    const CWnd* wnd = editCtrl.getWnd();
    if (wnd->m_hWnd)
        return wnd->GetWindowTextLength() == 0;
    return isSecretField() ? secretText.isEmpty() : text.empty();
}

void EditP05::setSecretText(const SecretUniString& value)
{
    CWnd* wnd = editCtrl.getWnd();
    // The cut is made on a copy because `value` is const, and the copy is again a SecretUniString,
    // so shortening makes no plain string.
    SecretUniString cut(value);
    const int limit = wnd->m_hWnd ? std::max(0, editCtrl.getLimitText()) : static_cast<int>(MAX_STORED_TEXT);
    if (cut.length() > limit)
        cut.resize(limit);
    if (wnd->m_hWnd)
        wnd->SetWindowText(cut.w_str());
    else
        secretText = cut;
}

void EditP05::getSecretText(SecretUniString& out) const
{
    const CWnd* wnd = editCtrl.getWnd();
    if (wnd->m_hWnd)
        readWindowSecret(*wnd, out);
    else if (isSecretField())
        out = secretText;
    else
        out = text;
}

void EditP05::append(const std::wstring& t, bool asLine)
{
    editCtrl.append(t, asLine);
}

void EditP05::appendText(const std::wstring& t)
{
    append(t, false);
}

void EditP05::appendLine(const std::wstring& t)
{
    append(t, true);
}

void EditP05::setReadOnly(bool readOnly)
{
    // Recorded even without a window, since getStyle and create read `enabled` later.
    enabled = !readOnly;
    CWnd* wnd = editCtrl.getWnd();
    if (!wnd->m_hWnd)
        return;
    if (readOnly)
        wnd->ModifyStyle(0, ES_READONLY);
    else
        wnd->ModifyStyle(ES_READONLY, 0);
    // An existing edit control changes its read-only state through this message; the style bit
    // alone does not switch it.
    editCtrl.setReadOnly(readOnly);
}

void EditP05::setAutoHScroll(bool on)
{
    autoHScroll = on;
    CWnd* wnd = editCtrl.getWnd();
    if (!created || !wnd->m_hWnd)
        return;
    if (on)
        wnd->ModifyStyle(0, ES_AUTOHSCROLL);
    else
        wnd->ModifyStyle(ES_AUTOHSCROLL, 0);
}

void EditP05::setLabelLook(bool on)
{
    // Takes effect through getStyle and the font choice when the window is created. Switching the
    // look off does not set `enabled` back, so the field stays read-only until setEnabled(true) or
    // setReadOnly(false).
    labelLook = on;
    if (on)
        enabled = false;
}

void EditP05::setFocus()
{
    CWnd* wnd = editCtrl.getWnd();
    if (wnd->m_hWnd)
        wnd->SetFocus();
}
