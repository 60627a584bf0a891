// GroupBoxRaster: a titled frame holding a grid (margins 0.5) whose first row is a spacer that
// keeps the frame at the asked width; callers add their rows to the grid.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/DlgRaster.h"
#include "gui/GroupBoxAS.h"

class GroupBoxRaster {
public:
    // Returns the group box (the item to place).
    DlgItem* build(const UniString& title, double width);
    DlgRaster* getRaster() const { return raster.get(); }
    GroupBoxAS* getGroupBox() const { return groupBox.get(); }

private:
    RP<GroupBoxAS> groupBox;
    RP<DlgRaster> raster;
    RP<SpaceItemXYHoldSize> spacer;
};
