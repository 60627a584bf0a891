// DlgRaster: the grid container. Items sit in cells addressed by column and row (from 0);
// every column is as wide as its widest item and every row as high as its highest; spare room
// can be spread over the used columns and rows, and each item is aligned inside its cell.
// Alignment flags: low nibble horizontal (1 left, 2 right, 4 centre, 8 automatic), high nibble
// vertical (0x10 top, 0x20 bottom, 0x40 centre, 0x80 automatic); automatic means centred in a
// single used track, else left/top in the first, right/bottom in the last and centred between.
// The grid owns no window and keeps no size or position of its own.
#pragma once

#include "gui/DlgItem.h"

#include <vector>

class DlgRaster : public DlgItem {
public:
    DlgRaster() = default;
    DlgRaster(int defaultAlign, bool fillWidth, bool fillHeight);
    ~DlgRaster() override;

    void setLayoutFlags(int defaultAlign, bool fillWidth, bool fillHeight);
    // Nothing for a null item or a negative column or row; an occupied cell gets the new item.
    void setItem(int column, int row, DlgItem* item, int align = 0);
    void addRow(DlgItem* item, int align = 0);  // column 0 of the row after the last used one
    void addCol(DlgItem* item, int align = 0);  // row 0 of the column after the last used one
    void insertRowAt(int index);  // moves the items of rows >= index one row down
    void insertColAt(int index);

    DlgItem* findById(int id) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setSize(const DlgSize& available) override;
    DlgSize getSize(bool alongRow = false) override;
    void setPos(const DlgPos& position) override;
    void collectItems(std::vector<RP<DlgItem>>& out, int recursive) override;
    void setVisible(bool visible) override;
    CWnd* getCWnd() override { return nullptr; }

    // Hosts write the margins directly (a grid inside a group box uses 0.5 on every side).
    DlgMargins margins;

private:
    struct Cell {
        RP<DlgItem> item;
        int column = 0;
        int row = 0;
        DlgSize size;
        int align = 0;
    };
    struct Track {  // entry i is column i and row i
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        bool columnUsed = false;
        bool rowUsed = false;
    };

    void computeTracks();
    bool tracksValid() const;
    DlgSize measured() const;  // the grid's size from the current tracks, margins included

    int minColumn = -1;
    int minRow = -1;
    int columns = 0;
    int rows = 0;
    int usedColumns = 0;
    int usedRows = 0;
    bool fillWidth = false;
    bool fillHeight = false;
    int defaultAlign = 0;
    std::vector<Cell> cells;
    std::vector<Track> tracks;
};
