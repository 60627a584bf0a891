/*
 * Turns marked-up text into a chain of drawable objects and paints them in a child window. The
 * text is kept from construction on, but it is laid out once the window exists, since the layout
 * needs the dialog scale. Layout works in pixels and the label's size is in dialog units, so
 * setText divides by the scale before it calls setSize.
 */
#include "gui/OVLabel.h"

#include "gui/ObjViewTextFormater.h"

// ---- ObjViewItemWin ----

ObjViewItemWin::~ObjViewItemWin() = default;

void ObjViewItemWin::createByCwnd(CWnd* parentWnd)
{
    MfcGuiWindow::createByCwnd(parentWnd);  // lays the window out with the dialog scale
}

BOOL ObjViewItemWin::OnEraseBkgnd(CDC*)
{
    return TRUE;  // onDraw paints the background
}

void ObjViewItemWin::onDraw(CDC* dc)
{
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    if (!noEraseBackground)
        dc->FillSolidRect(&client, backgroundColour);
    dc->SetBkMode(TRANSPARENT);
    collector.draw(dc, 0, 0, client.Width(), client.Height());
}

void ObjViewItemWin::resize(double scale, bool repaint)
{
    MfcGuiWindow::resize(scale, false);
    if (repaint)
        repaintItem();
}

void ObjViewItemWin::repaintItem()
{
    // Paints at once through a client context instead of waiting for a paint message; without a
    // window there is nothing to do.
    if (!m_hWnd)
        return;
    {
        CClientDC dc(this);
        onDraw(&dc);
    }
    if (content)
        MfcGuiWindow::repaintItem();
}

void ObjViewItemWin::updateContentSize()
{
    collector.getExtent(contentWidth, contentHeight);
}

// ---- OVLabel ----

OVLabel::OVLabel(int m, const std::wstring& t, double first, double second) : mode(m), a(first), b(second), markup(t)
{
    if (mode == 0)
        setSize(DlgSize{a, b});
}

OVLabel::~OVLabel() = default;

void OVLabel::createByCwnd(CWnd* parentWnd)
{
    ObjViewItemWin::createByCwnd(parentWnd);
    // Modes 1 and 2 run even with empty text, because their size comes from the layout. Mode 0 got
    // its size in the constructor.
    if (mode != 0 || !markup.empty())
        setText(markup);
}

DlgSize OVLabel::getSize(bool alongRow)
{
    if (sizeRules || content)
        return MfcGuiWindow::getSize(alongRow);
    return size;
}

void OVLabel::setText(const std::wstring& t)
{
    markup = t;
    if (font) {
        collector.fontId = 0;
        collector.font = font;
    }
    // The layout appends to the collector, so the old objects have to go first.
    collector.clear();
    double scale = dlgScale();
    ObjViewTextFormater formatter(&collector);
    int w = 0;
    int h = 0;
    switch (mode) {
    case 1:
        formatter.layout(0, 0, 0, 0, markup.c_str(), true, &w, &h);
        // At scale 1.5 a text 150 pixels wide with a = 4 gives 150 / 1.5 + 4 = 104 units.
        setSize(DlgSize{w / scale + a, h / scale + b});
        break;
    case 2:
        formatter.layout(0, 0, 0, static_cast<int>(scale * a), markup.c_str(), true, &w, &h);
        setSize(DlgSize{w / scale, h / scale + b});
        break;
    default:
        formatter.layout(0, 0, 0, 0, markup.c_str());
        break;
    }
    if (m_hWnd)
        repaintItem();
}
