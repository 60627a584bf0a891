// PalvorinChangePin: the PIN content of the main window's PIN page; its execute button runs
// the main GUI object's PIN operation.
#pragma once

#include "app/PalvorinMainGuiIfc.h"
#include "views/CertSelectChangePinZAN.h"

class PalvorinChangePin : public CertSelectChangePinZAN {
public:
    // The main GUI object is not owned and outlives the page.
    explicit PalvorinChangePin(PalvorinMainGuiIfc* mainGui) : mainGui(mainGui) {}

    void onPinAction() override { mainGui->onChangePin(); }

private:
    PalvorinMainGuiIfc* mainGui;
};
