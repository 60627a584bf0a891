// SeparatedPinInitUi: the dialogs of the card service's separated PIN initialisation
// (SeparatedPinInitUiIfc) over the real step logic (SEInitChangePinProgress), the entry dialog
// (ChangePinDlg) and the progress dialog (SEInitChangePinProgressDlg). The shell hands one to
// the card service's facade once:
//
//     service.setSeparatedPinInitUi(std::make_shared<SeparatedPinInitUi>());
//
// The card service calls it from the thread that runs the initialisation, which is not the GUI
// thread in the program (the card commands of the step object run there); the dialogs and boxes
// open on the GUI thread through callOnGuiThread while that thread waits (directly when it is
// the GUI thread). bindStep starts a new initialisation with a new step object; the progress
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
    void warnBoxNaming(int code, const UniString& names) override;
    void infoBoxTestText(int code) override;

    // The step object of the initialisation in progress.
    SEInitChangePinProgress& steps() { return *stepObject; }

private:
    // The entry dialog, on the GUI thread.
    static bool entryDialog(const ObjList<SeparatedPinInitRow>& rows, const SecretUniString& expectedFirstValue,
                            int mode, double width, const char* fontFace, int fontHeight, int fontWeight, bool& expert,
                            ObjList<SecretUniString>& values);

    std::shared_ptr<SEInitChangePinProgress> stepObject;
};
