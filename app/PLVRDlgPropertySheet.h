// PLVRDlgPropertySheet: the main window's property sheet. Once its owner is set (after every
// page was made active once at start), each page change reaches the main GUI object. Its tabs
// are stacked in rows, so that the long page titles show in full.
#pragma once

#include "gui/DlgPropertySheet.h"

class PalvorinMfcGui;

class PLVRDlgPropertySheet : public DlgPropertySheet {
public:
    PLVRDlgPropertySheet() { setStackedTabs(true); }
    void setOwner(PalvorinMfcGui* mainGui) { owner = mainGui; }
    PalvorinMfcGui* getOwner() const { return owner; }
    void pageChanged(int index) override;

private:
    PalvorinMfcGui* owner = nullptr;
};
