// An item without a window, of a given size, that records where it was put.
#pragma once

#include "gui/DlgItem.h"

class Box : public DlgItem {
public:
    Box(double w, double h) { size = DlgSize{w, h}; }
    bool create(DialogInterface*) override { return true; }
    void resize(double, bool) override {}
    void repaintItem() override {}
};
