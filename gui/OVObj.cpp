/*
 * Measures and draws text objects that are linked into a chain by reference-counted pointers. The
 * collector holds the head, and each object holds its successor. Drawing walks the chain once,
 * skips what lies outside the view and carries the selected font from object to object, so the
 * order of the chain decides how often the font changes.
 */
#include "gui/OVObj.h"

#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "platform/TraceAddress.h"

#include <algorithm>

bool OVObj::asText(OVText*&)
{
    return false;
}

bool OVObj::asOther(OVObj*&)
{
    return false;
}

// Can return null for kind 0 when no font was set; the callers then keep the font already
// selected.
CFont* OVObj::getDrawFont() const
{
    return fontId == 0 ? font : DlgFont::getSingleton()->getFontOfKind(fontId);
}

bool OVText::asText(OVText*& out)
{
    out = this;
    return true;
}

void OVText::draw(CDC* dc, int dx, int dy)
{
    COLORREF before = 0;
    if (coloured)
        before = dc->SetTextColor(colour);
    dc->TextOut(x + dx, y + dy, text.wstr());
    if (underline) {
        // The line lies in the object's lowest pixel row: with y 10 and height 16 it is row 25.
        // LineTo leaves out its end point, so the line covers exactly `width` pixels.
        dc->MoveTo(x + dx, y + dy + height - 1);
        dc->LineTo(x + dx + width, y + dy + height - 1);
    }
    if (coloured)
        dc->SetTextColor(before);
}

// Measures on the screen context, so no window is needed. "ab\r\n\r\ncd" counts three lines, the
// empty middle one included, while "a\n" counts one.
void OVText::measure(int extraWidth, int extraHeight)
{
    CWindowDC screen(nullptr);
    CFont* drawFont = getDrawFont();
    CFont* old = drawFont ? screen.SelectObject(drawFont) : nullptr;
    const std::wstring& all = text.wstr();
    int widest = 0;
    int lines = 0;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(L'\n', start);
        size_t stop = end == std::wstring::npos ? all.size() : end;
        // A CR is cut off just when an LF follows it; at the end of the text it stays part of the
        // line.
        size_t lineEnd = stop > start && all[stop - 1] == L'\r' && end != std::wstring::npos ? stop - 1 : stop;
        std::wstring line = all.substr(start, lineEnd - start);
        widest = std::max(widest, static_cast<int>(screen.GetTextExtent(line).cx));
        // a non-empty line counts, and so does the break that ends an empty line
        if (!line.empty() || end != std::wstring::npos)
            ++lines;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    int lineHeight = static_cast<int>(screen.GetTextExtent(L"W").cy);
    width = extraWidth + widest;
    height = extraHeight + lines * lineHeight;
    if (old)
        screen.SelectObject(old);
}

void OVCollector::draw(CDC* dc, int scrollX, int scrollY, int viewWidth, int viewHeight)
{
    CTX_SCOPE("OVCollector::draw");
    DlgFont* fonts = DlgFont::getSingleton();
    CFont* current = fonts->getFontOfKind(1);
    CFont* remembered = dc->SelectObject(current);
    int currentKind = 1;
    for (OVObj* object = first.get(); object; object = object->next.get()) {
        // With scrollY 100 and a view 50 high, an object at y 80 with height 20 ends at 100 and is
        // skipped, whereas one starting at 150 still passes.
        if (!(scrollX + viewWidth >= object->x && scrollX < object->x + object->width && scrollY + viewHeight >= object->y &&
              scrollY < object->y + object->height))
            continue;
        // Two objects of kind 0 can hold different fonts, so the kind alone proves nothing for
        // them and the font pointers are compared.
        if (object->fontId == 0 || object->fontId != currentKind) {
            CFont* wanted = object->getDrawFont();
            if (wanted && wanted != current) {
                CFont* old = dc->SelectObject(wanted);
                current = wanted;
                currentKind = object->fontId;
                if (ctxIsTraced(ctx)) {
                    TEXTMETRICW tm{};
                    dc->GetTextMetrics(&tm);
                    ctxPrintf(ctx, "tm.tmHeight:%i, font:%.8X, oldfont:%.8X", static_cast<int>(tm.tmHeight),
                              platform::traceAddress32(wanted), platform::traceAddress32(old));
                }
            }
        }
        object->draw(dc, -scrollX, -scrollY);
    }
    dc->SelectObject(remembered);
}

void OVCollector::getExtent(int& width, int& height) const
{
    // Starting at 0 measures from the origin, not from the leftmost or topmost object, and keeps
    // the result from becoming negative.
    width = 0;
    height = 0;
    for (OVObj* object = first.get(); object; object = object->next.get()) {
        width = std::max(width, object->x + object->width);
        height = std::max(height, object->y + object->height);
    }
}

// Accepts a single object or a whole chain and links it behind the last object, which it finds by
// walking from the head.
void OVCollector::append(OVObj* chain)
{
    if (!first) {
        first = chain;
        return;
    }
    OVObj* last = first.get();
    while (last->next)
        last = last->next.get();
    last->next = chain;
}

void OVCollector::clear()
{
    RP<OVObj> object = first;
    first = nullptr;
    while (object) {
        // `following` holds the rest of the chain while the link is cut, so releasing one object
        // does not release its successors in turn.
        RP<OVObj> following = object->next;
        object->next = nullptr;
        object = following;
    }
}

int OVCollector::count() const
{
    int n = 0;
    for (OVObj* object = first.get(); object; object = object->next.get())
        ++n;
    return n;
}

void OVCollector::moveBy(OVObj* from, int dx, int dy)
{
    for (OVObj* object = from; object; object = object->next.get()) {
        object->x += dx;
        object->y += dy;
    }
}
