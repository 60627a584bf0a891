/*
 * Assembles a framed grid and keeps references to its parts.
 */
#include "gui/GroupBoxRaster.h"

DlgItem* GroupBoxRaster::build(const UniString& title, double width)
{
    raster = new DlgRaster;
    raster->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    groupBox = new GroupBoxAS(title.wstr(), nullptr, DlgSize{10, 10});
    // Both frame sides and 1 of grid margins come off, so the whole comes to width.
    spacer = new SpaceItemXYHoldSize(width - GroupBoxAS::horizontalFrame() - raster->margins.left - raster->margins.right, 0);
    raster->addRow(spacer.get());
    groupBox->setItem(raster.get());
    return groupBox.get();
}
