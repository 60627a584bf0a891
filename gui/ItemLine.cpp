/*
 * Lays children out along one axis in layout units, in a simple form and in one that stores child
 * sizes. getSize measures the children, setSize settles the gap or the child sizes, and setPos
 * walks a cursor from the leading margin and places each child. The last two share state: ItemLine
 * hands over the gap, ItemLineAS the sizes list and the outer size, so setSize has to run before
 * setPos when spare length is to be shared out. Creating, resizing, repainting and collecting go
 * straight to the children, and null entries are skipped.
 */
#include "gui/ItemLine.h"

#include "foundation/core/ContextCpp.h"
#include "platform/TraceAddress.h"

using platform::traceAddress;
using platform::traceAddress32;

#include <algorithm>

namespace {

double along(const DlgSize& s, bool horizontal)
{
    return horizontal ? s.width : s.height;
}

double across(const DlgSize& s, bool horizontal)
{
    return horizontal ? s.height : s.width;
}

} // namespace

// ---- ItemLine ----

ItemLine::ItemLine(bool h, bool eq, bool dist) : horizontal(h), distribute(dist), equalize(eq) {}

// Searches from the last child to the first, so when two children answer to the same id the later
// one wins.
DlgItem* ItemLine::findById(int wanted)
{
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (*it)
            if (DlgItem* found = (*it)->findById(wanted))
                return found;
    return nullptr;
}

bool ItemLine::create(DialogInterface* parent)
{
    CTX_SCOPE("ItemLine::create");
    int index = 0;
    for (auto& child : children) {
        if (child) {
            ctxPrintf(ctx, "create item %d(%d/%#lx)", index, child->getId(), traceAddress(child.get()));
            child->create(parent);
            ctxPrintf(ctx, "item %d(%d/%#lx) created", index, child->getId(), traceAddress(child.get()));
        }
        ++index;
    }
    return true;
}

void ItemLine::resize(double scale, bool repaint)
{
    for (auto& child : children)
        if (child)
            child->resize(scale, repaint);
}

void ItemLine::repaintItem()
{
    for (auto& child : children)
        if (child)
            child->repaintItem();
}

// More than a query: with equalize it also changes the children's sizes, and it stores the result,
// margins included, in size.
DlgSize ItemLine::getSize(bool)
{
    double sumAlong = 0;
    double maxAcross = 0;
    for (auto& child : children) {
        if (!child)
            continue;
        DlgSize s = child->getSize(horizontal);
        sumAlong += along(s, horizontal);
        maxAcross = std::max(maxAcross, across(s, horizontal));
    }
    // Needs a second pass because the largest size across is known only after all children are
    // measured. In a row with heights 2 and 5 both become 5 high and keep their widths.
    if (equalize) {
        for (auto& child : children) {
            if (!child)
                continue;
            DlgSize s = child->getSize(horizontal);
            if (horizontal)
                s.height = maxAcross;
            else
                s.width = maxAcross;
            child->setSize(s);
        }
    }
    DlgSize result;
    result.width = horizontal ? sumAlong : maxAcross;
    result.height = horizontal ? maxAcross : sumAlong;
    result.width += margins.left + margins.right;
    result.height += margins.top + margins.bottom;
    size = result;
    return result;
}

void ItemLine::setSize(const DlgSize& s)
{
    if (!distribute)
        return;
    double sum = 0;
    int n = 0;
    for (auto& child : children) {
        if (!child)
            continue;
        sum += along(child->getSize(horizontal), horizontal);
        ++n;
    }
    double spare = horizontal ? s.width - sum - margins.left - margins.right : s.height - sum - margins.top - margins.bottom;
    if (spare <= 0)
        return;
    // A row with margins of 1 and children 10 and 20 wide, given a width of 42, has 10 to spare,
    // all of it between the two. A lone child has no neighbour, so half of the spare goes before
    // it and centres it.
    if (n == 1)
        gap = spare * 0.5;
    else if (n >= 2)
        gap = spare / (n - 1);
}

void ItemLine::setPos(const DlgPos& pos)
{
    DlgPos cursor{pos.x + margins.left, pos.y + margins.top};
    int n = 0;
    for (auto& child : children)
        n += child ? 1 : 0;
    if (n == 1) {
        if (horizontal)
            cursor.x += gap;
        else
            cursor.y += gap;
    }
    for (auto& child : children) {
        if (!child)
            continue;
        child->setPos(cursor);
        double length = along(child->getSize(horizontal), horizontal);
        if (horizontal)
            cursor.x += length + gap;
        else
            cursor.y += length + gap;
    }
}

void ItemLine::collectItems(std::vector<RP<DlgItem>>& out, int recursive)
{
    for (auto& child : children)
        if (child)
            child->collectItems(out, recursive);
}

void ItemLine::setVisible(bool) {}

// ---- ItemLineAS ----

ItemLineAS::ItemLineAS(bool h, bool dx, bool dy, bool ew, bool eh)
    : distributeX(dx), distributeY(dy), equalWidth(ew), equalHeight(eh), horizontal(h)
{
}

// Only stores the switches: equal widths and heights count from the next getSize or setSize, the
// distribute switches from the next setPos.
void ItemLineAS::setAlignment(bool dx, bool dy, bool ew, bool eh)
{
    distributeX = dx;
    distributeY = dy;
    equalWidth = ew;
    equalHeight = eh;
}

void ItemLineAS::add(DlgItem* item)
{
    if (item)
        children.emplace_back(item);
}

void ItemLineAS::remove(DlgItem* item)
{
    for (auto it = children.begin(); it != children.end(); ++it)
        if (it->get() == item) {
            // The erase invalidates the iterator, so the search must end here; a second entry for
            // the same item stays.
            children.erase(it);
            return;
        }
}

void ItemLineAS::removeAt(int index)
{
    if (index < 0 || index >= static_cast<int>(children.size()))
        return;
    children.erase(children.begin() + index);
}

void ItemLineAS::clear()
{
    children.clear();
}

DlgItem* ItemLineAS::findById(int wanted)
{
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (*it)
            if (DlgItem* found = (*it)->findById(wanted))
                return found;
    return nullptr;
}

bool ItemLineAS::create(DialogInterface* parent)
{
    for (auto& child : children)
        if (child)
            child->create(parent);
    return true;
}

void ItemLineAS::resize(double scale, bool repaint)
{
    for (auto& child : children)
        if (child)
            child->resize(scale, repaint);
}

void ItemLineAS::repaintItem()
{
    for (auto& child : children)
        if (child)
            child->repaintItem();
}

// Only measures and changes no child. With equalWidth a row of children 10 and 30 wide asks for 60
// instead of 40, because setSize will widen both to 30.
DlgSize ItemLineAS::getSize(bool)
{
    double sumW = 0, sumH = 0, maxW = 0, maxH = 0;
    int n = 0;
    for (auto& child : children) {
        if (!child)
            continue;
        DlgSize s = child->getSize(horizontal);
        sumW += s.width;
        sumH += s.height;
        maxW = std::max(maxW, s.width);
        maxH = std::max(maxH, s.height);
        ++n;
    }
    DlgSize result;
    if (horizontal) {
        result.width = equalWidth ? maxW * n : sumW;
        result.height = maxH;
    } else {
        result.height = equalHeight ? maxH * n : sumH;
        result.width = maxW;
    }
    result.width += margins.left + margins.right;
    result.height += margins.top + margins.bottom;
    return result;
}

void ItemLineAS::setSize(const DlgSize& s)
{
    size = s;
    double innerW = s.width - (margins.right + margins.left);
    double innerH = s.height - (margins.bottom + margins.top);
    double maxW = 0, maxH = 0;
    for (auto& child : children) {
        if (!child)
            continue;
        DlgSize c = child->getSize(horizontal);
        maxW = std::max(maxW, c.width);
        maxH = std::max(maxH, c.height);
    }
    // Kept parallel to children, since setPos reads both by the same index; a null child keeps a
    // zero size.
    sizes.assign(children.size(), DlgSize{});
    for (size_t i = 0; i < children.size(); ++i) {
        if (!children[i])
            continue;
        DlgSize c = children[i]->getSize(horizontal);
        // Along the line, equal means the largest child's size; across it, the full inner size, so
        // a row with equalHeight stretches its children to its own inner height.
        if (horizontal) {
            if (equalWidth)
                c.width = maxW;
            if (equalHeight)
                c.height = innerH;
        } else {
            if (equalWidth)
                c.width = innerW;
            if (equalHeight)
                c.height = maxH;
        }
        sizes[i] = c;
        children[i]->setSize(c);
    }
}

void ItemLineAS::setPos(const DlgPos& pos)
{
    if (children.empty())
        return;
    // The counts differ when setSize has not run since children were added or removed; the sizes
    // are then worked out from the stored outer size.
    if (sizes.size() != children.size())
        setSize(size);
    double innerW = size.width - (margins.right + margins.left);
    double innerH = size.height - (margins.bottom + margins.top);
    double sumW = 0, sumH = 0, maxW = 0, maxH = 0;
    for (const DlgSize& s : sizes) {
        sumW += s.width;
        sumH += s.height;
        maxW = std::max(maxW, s.width);
        maxH = std::max(maxH, s.height);
    }
    double spareX = horizontal ? innerW - sumW : innerW - maxW;
    double spareY = horizontal ? innerH - maxH : innerH - sumH;
    // When the children need more than the inner size, a negative share would make them overlap;
    // at zero they run on past the end instead.
    spareX = std::max(spareX, 0.0);
    spareY = std::max(spareY, 0.0);
    size_t n = children.size();
    // There is one gap fewer than children: widths 20, 30 and 20 in an inner width of 100 leave
    // 30, so 15 per gap and offsets 0, 35 and 80. A lone child takes half, which also avoids
    // dividing by zero.
    if (horizontal)
        spareX = n == 1 ? spareX * 0.5 : spareX / static_cast<double>(n - 1);
    else
        spareY = n == 1 ? spareY * 0.5 : spareY / static_cast<double>(n - 1);
    if (!distributeX)
        spareX = 0;
    if (!distributeY)
        spareY = 0;
    DlgPos start{pos.x + margins.left, pos.y + margins.top};
    if (n == 1) {
        const DlgSize& s = sizes[0];
        DlgPos p;
        if (horizontal) {
            p.y = distributeY ? start.y + (innerH - s.height) * 0.5 : start.y;
            p.x = start.x + spareX;
        } else {
            p.x = distributeX ? start.x + (innerW - s.width) * 0.5 : start.x;
            p.y = start.y + spareY;
        }
        if (children[0])
            children[0]->setPos(p);
        return;
    }
    DlgPos cursor = start;
    for (size_t i = 0; i < n; ++i) {
        const DlgSize& s = sizes[i];
        DlgPos p;
        if (horizontal) {
            // Across the line each child is centred by its own size: one 4 high in an inner height
            // of 10 starts 3 down.
            p.y = distributeY ? cursor.y + (innerH - s.height) * 0.5 : cursor.y;
            p.x = cursor.x + (i > 0 ? spareX : 0);
            cursor.x = p.x + s.width;
        } else {
            p.x = distributeX ? cursor.x + (innerW - s.width) * 0.5 : cursor.x;
            p.y = cursor.y + (i > 0 ? spareY : 0);
            cursor.y = p.y + s.height;
        }
        if (children[i])
            children[i]->setPos(p);
    }
}

void ItemLineAS::collectItems(std::vector<RP<DlgItem>>& out, int recursive)
{
    for (auto& child : children)
        if (child)
            child->collectItems(out, recursive);
}

// Reaches the children present now; one added later is not told.
void ItemLineAS::setVisible(bool v)
{
    for (auto& child : children)
        if (child)
            child->setVisible(v);
}
