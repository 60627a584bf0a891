// The readers page of the main window: forwards the page's six button hooks to the main GUI
// object; a changed selection needs nothing there (the operations read the selected row).
#pragma once

#include "app/PalvorinMainGuiIfc.h"
#include "dialogs/ReaderSelectZAN.h"

class PalvorinReaderSelect : public ReaderSelectZAN {
public:
    // The main GUI object is not owned and outlives the page.
    explicit PalvorinReaderSelect(PalvorinMainGuiIfc* mainGui)
        : ReaderSelectZAN("PalvorinReaderSelect"), mainGui(mainGui) {}

    void onActivateReader() override { mainGui->onActivateReader(); }
    void onDeactivateReader() override { mainGui->onDeactivateReader(); }
    void onAddReader() override { mainGui->onAddReader(); }
    void onRemoveReader() override { mainGui->onRemoveReader(); }
    void onSearchReaders() override { mainGui->onSearchReaders(); }
    void onRetryReader() override { mainGui->onRetryReader(); }

private:
    PalvorinMainGuiIfc* mainGui;
};
