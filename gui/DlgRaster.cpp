/*
 * Measures, stretches and places dialog items in a grid, in that order: getSize asks the items for
 * their sizes and derives the tracks, setSize spreads spare room over those tracks and sizes the
 * items, and setPos turns the tracks into coordinates. The three hand their results on through the
 * cells and tracks. A change to the cells sets columns and rows to zero, which makes the next
 * setSize or setPos measure again. Calls such as create, resize and repaintItem are simply passed
 * on to the items in the order they were added.
 */
#include "gui/DlgRaster.h"

#include <algorithm>

DlgRaster::DlgRaster(int align, bool fw, bool fh) : fillWidth(fw), fillHeight(fh), defaultAlign(align) {}

DlgRaster::~DlgRaster() = default;

void DlgRaster::setLayoutFlags(int align, bool fw, bool fh)
{
    defaultAlign = align;
    fillWidth = fw;
    fillHeight = fh;
}

void DlgRaster::setItem(int column, int row, DlgItem* item, int align)
{
    if (!item || column < 0 || row < 0)
        return;
    // Zero marks the tracks as stale: without it setSize and setPos would index tracks that may be
    // too short for the new cell.
    columns = rows = 0;
    for (Cell& cell : cells) {
        if (cell.column == column && cell.row == row) {
            cell.item = item;
            cell.align = align;
            return;
        }
    }
    Cell cell;
    cell.item = item;
    cell.column = column;
    cell.row = row;
    cell.align = align;
    cells.push_back(cell);
}

void DlgRaster::addRow(DlgItem* item, int align)
{
    // In an empty grid this stays 0, so the first item lands in row 0. Gaps are not filled: with
    // items in rows 0 and 4 the new one goes to row 5.
    int next = 0;
    for (const Cell& cell : cells)
        if (cell.item)
            next = std::max(next, cell.row + 1);
    setItem(0, next, item, align);
}

void DlgRaster::addCol(DlgItem* item, int align)
{
    int next = 0;
    for (const Cell& cell : cells)
        if (cell.item)
            next = std::max(next, cell.column + 1);
    setItem(next, 0, item, align);
}

void DlgRaster::insertRowAt(int index)
{
    if (index < 0)
        return;
    // Only the cell addresses move. With items in rows 0, 1 and 2, index 1 leaves them in rows 0,
    // 2 and 3, and row 1 has no height until an item is put there.
    for (Cell& cell : cells)
        if (cell.item && cell.row >= index)
            ++cell.row;
    columns = rows = 0;
}

void DlgRaster::insertColAt(int index)
{
    if (index < 0)
        return;
    for (Cell& cell : cells)
        if (cell.item && cell.column >= index)
            ++cell.column;
    columns = rows = 0;
}

// Works in two passes, because the tracks can only be allocated once the highest column and row
// are known. One array serves both directions, so a grid of 2 columns and 5 rows has 5 tracks, and
// the last 3 keep a width of 0. Without items the array ends up empty, which tracksValid reports
// as false.
void DlgRaster::computeTracks()
{
    columns = rows = 0;
    // -1 means that no item has been seen yet; the first one sets the minimum, later ones can only
    // lower it.
    minColumn = minRow = -1;
    usedColumns = usedRows = 0;
    for (const Cell& cell : cells) {
        if (!cell.item)
            continue;
        columns = std::max(columns, cell.column + 1);
        rows = std::max(rows, cell.row + 1);
        minColumn = minColumn < 0 ? cell.column : std::min(minColumn, cell.column);
        minRow = minRow < 0 ? cell.row : std::min(minRow, cell.row);
    }
    tracks.assign(static_cast<size_t>(std::max(columns, rows)), Track{});
    for (Cell& cell : cells) {
        if (!cell.item)
            continue;
        cell.size = cell.item->getSize(false);
        Track& column = tracks[static_cast<size_t>(cell.column)];
        Track& row = tracks[static_cast<size_t>(cell.row)];
        column.width = std::max(column.width, cell.size.width);
        row.height = std::max(row.height, cell.size.height);
        column.columnUsed = true;
        row.rowUsed = true;
    }
    // Counts tracks that hold an item, not all tracks: skipped columns and rows must take no share
    // of the spare room in setSize.
    for (const Track& t : tracks) {
        usedColumns += t.columnUsed ? 1 : 0;
        usedRows += t.rowUsed ? 1 : 0;
    }
}

bool DlgRaster::tracksValid() const
{
    return !tracks.empty() && static_cast<size_t>(std::max(columns, rows)) == tracks.size();
}

DlgSize DlgRaster::measured() const
{
    DlgSize s{margins.left + margins.right, margins.top + margins.bottom};
    for (int i = 0; i < columns; ++i)
        s.width += tracks[static_cast<size_t>(i)].width;
    for (int i = 0; i < rows; ++i)
        s.height += tracks[static_cast<size_t>(i)].height;
    return s;
}

DlgSize DlgRaster::getSize(bool)
{
    // Measures afresh on each call, which also discards any width or height that an earlier
    // setSize added to the tracks.
    columns = rows = 0;
    computeTracks();
    if (!tracksValid())
        return DlgSize{margins.left + margins.right, margins.top + margins.bottom};
    return measured();
}

void DlgRaster::setSize(const DlgSize& available)
{
    if (columns == 0 || rows == 0)
        computeTracks();
    if (!tracksValid())
        return;
    // Both counts are divisors below, so they must not be zero.
    usedColumns = std::max(usedColumns, 1);
    usedRows = std::max(usedRows, 1);
    DlgSize grid = measured();
    // Spare width is spread only if the default alignment names no horizontal placement. With 100
    // available, a grid of 70 and 3 used columns, each used column gains 10. The tracks are
    // changed in place, so setPos later sees the widened columns.
    if (fillWidth && (defaultAlign & 0x0F) == 0 && grid.width < available.width) {
        double extra = (available.width - grid.width) / usedColumns;
        for (Track& t : tracks)
            if (t.columnUsed)
                t.width += extra;
    }
    if (fillHeight && (defaultAlign & 0xF0) == 0 && grid.height < available.height) {
        double extra = (available.height - grid.height) / usedRows;
        for (Track& t : tracks)
            if (t.rowUsed)
                t.height += extra;
    }
    for (Cell& cell : cells) {
        if (!cell.item)
            continue;
        DlgSize s = cell.size;
        // A filling grid gives the item the full track, even where no room was spread. That leaves
        // setPos no room to align within on this axis.
        if (fillWidth)
            s.width = tracks[static_cast<size_t>(cell.column)].width;
        if (fillHeight)
            s.height = tracks[static_cast<size_t>(cell.row)].height;
        cell.size = s;
        cell.item->setSize(s);
    }
}

namespace {

// 1 = start, 2 = end, 4 = centre from an automatic flag on track `index`.
int automatic(int used, int index, int first, int last)
{
    // Must come first: a single used track is both first and last, and would otherwise be placed
    // at the start.
    if (used == 1)
        return 4;
    if (index == first)
        return 1;
    if (index == last)
        return 2;
    return 4;
}

double offset(int placement, int endBit, int centreBit, double room)
{
    // With an item of 20 in a track of 50 the room is 30: the end bit gives 30, the centre bit 15,
    // and a start bit or no bit gives 0.
    if (placement & endBit)
        return room;
    if (placement & centreBit)
        return room / 2;
    return 0;
}

} // namespace

void DlgRaster::setPos(const DlgPos& position)
{
    if (columns == 0 || rows == 0)
        computeTracks();
    if (!tracksValid())
        return;
    DlgPos origin{position.x + margins.left, position.y + margins.top};
    int firstColumn = std::max(minColumn, 0);
    int firstRow = std::max(minRow, 0);
    double x = 0;
    double y = 0;
    // A running sum gives each track its start. Tracks without items are zero wide or high, so
    // they shift nothing.
    for (Track& t : tracks) {
        t.x = x;
        t.y = y;
        x += t.width;
        y += t.height;
    }
    for (const Cell& cell : cells) {
        if (!cell.item)
            continue;
        const Track& column = tracks[static_cast<size_t>(cell.column)];
        const Track& row = tracks[static_cast<size_t>(cell.row)];
        // A cell's own flags replace the default on both axes. An item with only 2 set therefore
        // goes to the top, even if the default says bottom.
        int flags = cell.align != 0 ? cell.align : defaultAlign;
        int horizontal = (flags & 8) ? automatic(usedColumns, cell.column, firstColumn, columns - 1) : (flags & 0x0F);
        // The result 1, 2 or 4 is shifted into the high nibble, so that 2 becomes 0x20 and fits
        // the bits tested by offset.
        int vertical = (flags & 0x80) ? automatic(usedRows, cell.row, firstRow, rows - 1) << 4 : (flags & 0xF0);
        DlgPos at{origin.x + column.x + offset(horizontal, 2, 4, column.width - cell.size.width),
                  origin.y + row.y + offset(vertical, 0x20, 0x40, row.height - cell.size.height)};
        cell.item->setPos(at);
    }
}

DlgItem* DlgRaster::findById(int wanted)
{
    // Items are asked in the order they were added, not by position, and the first match wins.
    for (Cell& cell : cells)
        if (cell.item)
            if (DlgItem* found = cell.item->findById(wanted))
                return found;
    return nullptr;
}

bool DlgRaster::create(DialogInterface* parent)
{
    for (Cell& cell : cells)
        if (cell.item)
            cell.item->create(parent);
    return true;
}

void DlgRaster::resize(double scale, bool repaint)
{
    for (Cell& cell : cells)
        if (cell.item)
            cell.item->resize(scale, repaint);
}

void DlgRaster::repaintItem()
{
    for (Cell& cell : cells)
        if (cell.item)
            cell.item->repaintItem();
}

void DlgRaster::collectItems(std::vector<RP<DlgItem>>& out, int recursive)
{
    for (Cell& cell : cells)
        if (cell.item)
            cell.item->collectItems(out, recursive);
}

void DlgRaster::setVisible(bool v)
{
    for (Cell& cell : cells)
        if (cell.item)
            cell.item->setVisible(v);
}
