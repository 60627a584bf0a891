#include "gui/DlgItem.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "gui/DlgFont.h"
#include "platform/gui/AfxGdi.h"
#include "platform/gui/GuiThread.h"

#include <cmath>
#include <cstdio>

namespace {
double cachedScale = 0.0;

// A window call from another thread than the GUI thread: with assertions a fatal stop whose
// report names the call, in a release build a trace line.
void wrongThreadCall(const char* call)
{
    CTX_SCOPE("GuiThreadCheck");
#ifndef NDEBUG
    std::fprintf(stderr, "window call %s off the GUI thread\n", call);
    ctxError(ctx, "window call %s off the GUI thread", call);
    errorAbort();
#else
    ctxPrintf(ctx, "window call %s off the GUI thread", call);
#endif
}

// Every program with items reports wrong-thread window calls through the frame trace.
[[maybe_unused]] const bool wrongThreadReportInstalled = (platform::gui::setWrongThreadReport(wrongThreadCall), true);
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

bool DlgItem::forEachOther(const std::function<bool(DlgItem*)>& call)
{
    std::vector<RP<DlgItem>> items;
    collectItems(items, 0);
    for (auto& item : items)
        if (item.get() != this && !call(item.get()))
            return false;
    return true;
}

void DlgItem::setEnabled(bool e)
{
    enabled = e;
    forEachOther([e](DlgItem* item) {
        item->setEnabled(e);
        return true;
    });
}

bool DlgItem::checkItems()
{
    return forEachOther([](DlgItem* item) { return item->checkItems(); });
}

DWORD DlgItem::getExStyle()
{
    return exStyle | (secret ? WS_EX_SECRET : 0u);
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
    forEachOther([f](DlgItem* item) {
        item->setFont(f);
        return true;
    });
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
    // Truncated toward zero; a product a rounding error short of a whole pixel counts as that
    // pixel, so that an item ending where the next one starts (summed differently) does not
    // end one pixel later than it starts.
    auto pixel = [scale](double units) { return static_cast<LONG>(std::trunc(scale * units + (units < 0 ? -1e-6 : 1e-6))); };
    RECT r;
    r.left = pixel(position.x);
    r.top = pixel(position.y);
    r.right = pixel(position.x + size.width);
    r.bottom = pixel(position.y + size.height);
    return r;
}
