#include "gui/Label.h"

#include "foundation/core/ContextCpp.h"
#include "gui/ControlWindow.h"
#include "gui/DlgFont.h"
#include "gui/DlgTextFormatter.h"

#include <algorithm>

Label::Label(const std::wstring& t, const DlgSize& s)
{
    text = t;
    size = s;
}

Label::Label(const std::wstring& t, double h, double extraWidth, CFont* f)
{
    text = t;
    font = f;
    size = calcTextSize(UniString(t), true, f);
    if (h != 0)
        size.height = h;
    if (extraWidth != 0)
        size.width += extraWidth;
}

bool Label::create(DialogInterface* parent)
{
    CTX_SCOPE("Label::create");
    if (wnd.m_hWnd) {
        ctxError(ctx, "already created");
        return false;
    }
    ctxPrintf(ctx, "name=%s", secret ? "(secret)" : UniString(text).getAnsiString().c_str());
    DWORD s = getStyle() | WS_CHILD | (alignment == 1 ? SS_RIGHT : alignment == 2 ? SS_CENTER : SS_LEFT);
    RECT rect = computeRect(dlgScale());
    if (!wnd.CreateEx(getExStyle(), L"STATIC", text.c_str(), s, rect, parent ? parent->getCWnd() : nullptr,
                      static_cast<UINT>(id)))
        return false;
    created = true;
    owner = parent;
    if (secret) {  // the window holds it now (WS_EX_SECRET)
        std::fill(text.begin(), text.end(), L'\0');
        text.clear();
    }
    wnd.ShowWindow(SW_SHOW);
    wnd.SetFont(font ? font : DlgFont::getSingleton()->getDialogFont(), TRUE);
    ctxPrintf(ctx, "return");
    setEnabled(enabled);
    setVisible(visible);
    return true;
}

void Label::resize(double scale, bool repaint)
{
    controlwindow::moveTo(wnd, computeRect(scale), repaint);
}

void Label::repaintItem()
{
    controlwindow::repaintNow(wnd);
}

void Label::setVisible(bool v)
{
    visible = v;
    controlwindow::show(wnd, v);
}

void Label::setEnabled(bool e)
{
    enabled = e;
    controlwindow::setDisabledStyle(wnd, e);
}

CWnd* Label::getCWnd()
{
    return &wnd;
}

void Label::setText(const std::wstring& t)
{
    if (wnd.m_hWnd)
        wnd.SetWindowText(t.c_str());
    else
        text = t;
}

std::wstring Label::getText() const
{
    return wnd.m_hWnd ? wnd.GetWindowText() : text;
}

AutoSizeLabel::AutoSizeLabel(const UniString& t, double extraHeight, double extraWidth) : Label(L"", DlgSize{20, 2})
{
    height = extraHeight;
    width = extraWidth;
    setAutoText(t);
}

AutoSizeLabel::AutoSizeLabel(const UniString& t, double extraHeight) : AutoSizeLabel(t, extraHeight, 0) {}

void AutoSizeLabel::setAutoText(const UniString& t)
{
    DlgSize s = calcTextSize(t, true, font ? font : DlgFont::getSingleton()->getDialogFont());
    if (height != 0)
        s.height = s.height + height - 1;
    if (width != 0)
        s.width += width;
    const bool grown = wnd.m_hWnd && (s.width != size.width || s.height != size.height);
    size = s;
    setText(t.wstr());
    // A label that does not wrap takes the size of its new text after the layout too: the
    // host lays out again, or without one the window alone takes the new size.
    if (grown) {
        if (owner)
            owner->itemSizeChanged(this);
        resize(dlgScale(), true);
    }
}

FormattedLabel::FormattedLabel(const UniString& t, double w, bool bottomSpace, bool formatterFlag, bool secretText,
                               const std::vector<std::string>& wholeLines)
    : Label(L"", DlgSize{20, 2})
{
    secret = secretText;
    CTX_SCOPE("FormattedLabel::FormattedLabel");
    alignment = 0;
    ctxPrintf(ctx, "Width:%.2f", w);
    width = w;
    margins.left = margins.top = margins.right = 0;
    margins.bottom = bottomSpace ? 0.5 : 0;
    flag = formatterFlag;
    font = nullptr;
    DlgTextFormatter formatter("\r\n");
    formatter.secret = secret;
    formatter.wholeLines = wholeLines;
    UniString formatted(t);
    DlgSize s = formatter.widthAdjustment(formatted, width, font, font ? dlgScale() : 0.0, flag);
    // A label built before its text keeps the width its owner gave it, so that a text set
    // later has room; it wraps within that width.
    // The wrapped lines are as wide as measured: two pixels spare keep the window's own line
    // breaking (fractions of pixels, positions rounded to pixels) from breaking them again.
    const double spare = flag ? 0.0 : 2.0 / dlgScale();
    size.width = (formatted.isEmpty() ? width : s.width + spare) + margins.left + margins.right;
    size.height = s.height + margins.top + margins.bottom;
    height = size.height;
    setText(formatted.wstr());
}
