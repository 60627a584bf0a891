// The grid layout: track sizes, spreading spare room, alignment in cells, cell addressing.
#include "gui/DlgRaster.h"

#include "support/Box.h"

#include <gtest/gtest.h>

namespace {

struct Grid {
    RP<DlgRaster> raster;
    RP<Box> a{new Box(4, 1)};  // (0, 0)
    RP<Box> b{new Box(2, 1)};  // (1, 0)
    RP<Box> c{new Box(3, 2)};  // (0, 1)
    RP<Box> d{new Box(5, 1)};  // (1, 1)
    Grid(int align, bool fillWidth) : raster(new DlgRaster(align, fillWidth, false))
    {
        raster->setItem(0, 0, a.get(), 0);
        raster->setItem(1, 0, b.get(), 0);
        raster->setItem(0, 1, c.get(), 0);
        raster->setItem(1, 1, d.get(), 0);
    }
};

TEST(DlgRaster, TracksSpareRoomAndMargins)
{
    Grid g(0, true);
    DlgSize s = g.raster->getSize();
    EXPECT_DOUBLE_EQ(s.width, 9);  // columns 4 and 5
    EXPECT_DOUBLE_EQ(s.height, 3);  // rows 1 and 2
    g.raster->setSize(DlgSize{12, 3});
    g.raster->setPos(DlgPos{10, 20});
    // both columns grow by 1.5 and every item takes its column's width
    EXPECT_DOUBLE_EQ(g.a->getSize().width, 5.5);
    EXPECT_DOUBLE_EQ(g.c->getSize().width, 5.5);
    EXPECT_DOUBLE_EQ(g.b->getSize().width, 6.5);
    EXPECT_DOUBLE_EQ(g.d->getSize().width, 6.5);
    EXPECT_DOUBLE_EQ(g.d->getPos().x, 15.5);
    EXPECT_DOUBLE_EQ(g.d->getPos().y, 21);
    EXPECT_DOUBLE_EQ(g.c->getSize().height, 2);  // no fill in height

    // a horizontal alignment keeps the spare room out of the columns
    Grid centred(0x04, true);
    centred.raster->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    EXPECT_DOUBLE_EQ(centred.raster->getSize().width, 10);
    centred.raster->setSize(DlgSize{13, 4});
    centred.raster->setPos(DlgPos{0, 0});
    EXPECT_DOUBLE_EQ(centred.b->getSize().width, 5);  // the column's width, 5
    EXPECT_DOUBLE_EQ(centred.a->getPos().x, 0.5);
    EXPECT_DOUBLE_EQ(centred.d->getPos().x, 4.5);
}

TEST(DlgRaster, AlignmentInsideCells)
{
    // 0x88 in a row of three columns: left, centre, right; vertical centre in the one row
    RP<DlgRaster> row(new DlgRaster(0x88, false, false));
    RP<Box> wide(new Box(6, 2));
    RP<Box> small[3] = {RP<Box>(new Box(2, 1)), RP<Box>(new Box(2, 1)), RP<Box>(new Box(2, 1))};
    for (int i = 0; i < 3; ++i)
        row->setItem(i, 0, small[i].get(), 0);
    row->setItem(1, 1, wide.get(), 0x01);  // own flags: left, top
    row->getSize();
    row->setSize(DlgSize{});
    row->setPos(DlgPos{0, 0});
    EXPECT_DOUBLE_EQ(small[0]->getPos().x, 0);  // column widths 2, 6, 2
    EXPECT_DOUBLE_EQ(small[1]->getPos().x, 4);
    EXPECT_DOUBLE_EQ(small[2]->getPos().x, 8);
    EXPECT_DOUBLE_EQ(small[0]->getPos().y, 0);  // the first of two rows: top
    EXPECT_DOUBLE_EQ(wide->getPos().x, 2);
    EXPECT_DOUBLE_EQ(wide->getPos().y, 1);

    // one used column: automatic centres; explicit bottom-right (2 | 0x20, right wins over centre)
    RP<DlgRaster> column(new DlgRaster(0x88, false, false));
    RP<Box> top(new Box(4, 1));
    RP<Box> narrow(new Box(2, 1));
    RP<Box> corner(new Box(1, 1));
    column->addRow(top.get());
    column->addRow(narrow.get());
    column->addRow(corner.get(), 0x26);
    column->getSize();
    column->setPos(DlgPos{0, 0});
    EXPECT_DOUBLE_EQ(narrow->getPos().x, 1);
    EXPECT_DOUBLE_EQ(narrow->getPos().y, 1);
    EXPECT_DOUBLE_EQ(corner->getPos().x, 3);
}

TEST(DlgRaster, AddressingCells)
{
    RP<DlgRaster> grid(new DlgRaster);
    RP<Box> items[5] = {RP<Box>(new Box(1, 1)), RP<Box>(new Box(1, 2)), RP<Box>(new Box(1, 3)),
                        RP<Box>(new Box(7, 1)), RP<Box>(new Box(1, 1))};
    grid->setItem(-1, 0, items[4].get(), 0);  // ignored
    grid->setItem(0, 0, nullptr, 0);          // ignored
    EXPECT_DOUBLE_EQ(grid->getSize().width, 0);
    grid->addRow(items[0].get());  // row 0
    grid->addRow(items[1].get());  // row 1
    grid->addRow(items[2].get());  // row 2
    grid->addCol(items[3].get());  // column 1 of row 0
    EXPECT_DOUBLE_EQ(grid->getSize().width, 8);
    EXPECT_DOUBLE_EQ(grid->getSize().height, 6);
    grid->setItem(1, 0, items[4].get(), 0);  // replaces, no second cell
    EXPECT_DOUBLE_EQ(grid->getSize().width, 2);
    std::vector<RP<DlgItem>> collected;
    grid->collectItems(collected, 0);
    EXPECT_EQ(collected.size(), 4u);
    grid->insertRowAt(1);  // rows 1 and 2 move to 2 and 3; the empty row 1 takes no height
    EXPECT_DOUBLE_EQ(grid->getSize().height, 6);
    grid->setPos(DlgPos{0, 0});
    EXPECT_DOUBLE_EQ(items[1]->getPos().y, 1);
    EXPECT_DOUBLE_EQ(items[2]->getPos().y, 3);
    grid->setItem(0, 1, items[3].get(), 0);
    EXPECT_DOUBLE_EQ(grid->getSize().height, 7);
}

} // namespace
