// SeparatedPinInitUi: the dialogs of the card service's separated PIN initialisation
// (SeparatedPinInitUiIfc) over the real step logic (SEInitChangePinProgress), the entry dialog
// (ChangePinDlg) and the progress dialog (SEInitChangePinProgressDlg). The shell hands one to
// the card service's facade once:
//
//     service.setSeparatedPinInitUi(std::make_shared<SeparatedPinInitUi>());
//
// GUI thread only. bindStep starts a new initialisation with a new step object; the progress
// dialog's worker keeps the step object it runs alive while it runs.
#pragma once

#include "cardservice/SeparatedPinInitUiIfc.h"

#include <memory>

class SEInitChangePinProgress;

class SeparatedPinInitUi : public SeparatedPinInitUiIfc {
public:
    SeparatedPinInitUi();
    ~SeparatedPinInitUi() override;

    void bindStep(SignEnvironmentHandler* handler, SignEnvironment* environment) override;
    bool isInitPinProgress(bool& needed, bool& pinPadPossible) override;
    bool prepare(int cardId, bool signatureFirst, bool abortAllowed) override;
    bool getTransportPin(SecretUniString& pin) override;
    void resetSteps() override;
    void pinName(int kind, CardModPin& pin) override;

    bool runEntryDialog(const ObjList<SeparatedPinInitRow>& rows, const SecretUniString& expectedFirstValue, int mode,
                        double width, const char* fontFace, int fontHeight, int fontWeight, bool& expert,
                        ObjList<SecretUniString>& values) override;
    int runKeypadDialog(double width) override;
    void infoBox(int code) override;
    void warnBox(int code) override;
    void infoBoxTestText(int code) override;

    // The step object of the initialisation in progress.
    SEInitChangePinProgress& steps() { return *stepObject; }

private:
    std::shared_ptr<SEInitChangePinProgress> stepObject;
};
