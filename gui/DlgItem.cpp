#include "gui/DlgItem.h"

#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "platform/gui/AfxGdi.h"

#include <cmath>

namespace {
double cachedScale = 0.0;
}

double dlgScale()
{
    if (cachedScale != 0.0)
        return cachedScale;
    CWindowDC screen(nullptr);
    CFont* old = screen.SelectObject(DlgFont::getSingleton()->getDialogFont());
    SIZE s{};
    ::GetTextExtentPoint32W(screen.m_hDC, L"W", 1, &s);
    screen.SelectObject(old);
    int height = static_cast<int>(s.cy);
    cachedScale = height == 0 ? 13.0 : static_cast<double>(height);
    return cachedScale;
}

void resetDlgScale()
{
    cachedScale = 0.0;
}

void DlgHandlerIfc::handleOther(DlgItem*) {}

void DlgHandlerIfc::handleNum(DlgItem*, int) {}

void DlgCallHandlerIfc::handle(DlgItem* sender)
{
    if (target)
        target->handle(sender);
}

void DlgCallHandlerNumIfc::handle(DlgItem* sender)
{
    if (target)
        target->handleNum(sender, number);
}

DlgItem::~DlgItem() = default;

int DlgItem::setId(int first)
{
    id = first;
    return first + 1;
}

DlgItem* DlgItem::findById(int wanted)
{
    return wanted == id ? this : nullptr;
}

void DlgItem::setSize(const DlgSize& s)
{
    size = s;
}

DlgSize DlgItem::getSize(bool)
{
    return size;
}

void DlgItem::setPos(const DlgPos& p)
{
    position = p;
}

DlgPos DlgItem::getPos()
{
    return position;
}

void DlgItem::collectItems(std::vector<RP<DlgItem>>& out, int)
{
    out.emplace_back(this);
}

void DlgItem::handleWMCommand(int) {}

void DlgItem::setChecked(bool) {}

void DlgItem::setVisible(bool) {}

void DlgItem::setEnabled(bool e)
{
    enabled = e;
    std::vector<RP<DlgItem>> items;
    collectItems(items, 0);
    for (auto& item : items)
        if (item.get() != this)
            item->setEnabled(e);
}

bool DlgItem::checkItems()
{
    std::vector<RP<DlgItem>> items;
    collectItems(items, 0);
    for (auto& item : items)
        if (item.get() != this && !item->checkItems())
            return false;
    return true;
}

DWORD DlgItem::getExStyle()
{
    return exStyle;
}

void DlgItem::addExStyle(DWORD bits)
{
    exStyle |= bits;
}

void DlgItem::setExStyle(DWORD bits)
{
    exStyle = bits;
}

DWORD DlgItem::getStyle()
{
    return style;
}

void DlgItem::addStyle(DWORD bits)
{
    style |= bits;
}

void DlgItem::setStyle(DWORD bits)
{
    style = bits;
}

void DlgItem::setFont(CFont* f)
{
    font = f;
    std::vector<RP<DlgItem>> items;
    collectItems(items, 0);
    for (auto& item : items)
        if (item.get() != this)
            item->setFont(f);
}

CFont* DlgItem::getFont()
{
    return font;
}

CWnd* DlgItem::getCWnd()
{
    return nullptr;
}

RECT DlgItem::computeRect(double scale) const
{
    CTX_SCOPE("DlgItem::computeRect");
    ctxPrintf(ctx, "computeRect (%.1f, %.1f, %.1f, %.1f)", position.x, position.y, size.width, size.height);
    RECT r;
    r.left = static_cast<LONG>(std::trunc(scale * position.x));
    r.top = static_cast<LONG>(std::trunc(scale * position.y));
    r.right = static_cast<LONG>(std::trunc(scale * (position.x + size.width)));
    r.bottom = static_cast<LONG>(std::trunc(scale * (position.y + size.height)));
    return r;
}
