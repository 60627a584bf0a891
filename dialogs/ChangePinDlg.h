// The entry dialog with which a separated PIN initialisation begins: one row per PIN the user
// types on the keyboard (row 0 the transport PIN in clear text, then each new PIN or PUK twice,
// masked). "PIN initialisieren" is enabled only while every row is complete and consistent; the
// user may instead choose the reader's keypad (a check box in mode 1, the expert button in
// modes 2 and 3). Entered values are kept only in SecretUniString and never traced.
#pragma once

#include "cards/model/CardModPin.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/DlgRaster.h"
#include "gui/EditP05.h"
#include "gui/GroupBoxRaster.h"
#include "gui/SCRCheckRadioGroup.h"

// One row of the dialog (filled by the caller before ChangePinDlg::show).
class ChvEditItem {
public:
    UniString headerText;             // shown above the row, wrapped; may be empty
    // Shown right of the entry field; may be empty. It may carry the transport PIN: kept secret,
    // its label is a secret item (never traced).
    SecretUniString infoText;
    bool withConfirmation = true;     // a second field repeating the value
    bool emphasiseInfo = false;       // info text in the row font with a border
    bool infoOnConfirmation = false;  // info text beside the confirmation field as well
    CardModPin pinInfo;               // display name for the labels; length bounds of the entry
    RP<DlgRaster> rowRaster;
    RP<EditP05> edits[2];             // entry field, confirmation field

    // The row's grid: a spacer fixing the width, the header, one or two labelled masked fields
    // reporting their changes to handler, and the info labels.
    DlgRaster* buildRow(double labelWidth, double editWidth, double infoWidth, const DlgMargins& margins,
                        DlgHandler* handler, CFont* rowFont);
};

// The dialog's content: the rows, the PIN-pad choice, the button bar and the input check.
class ChangePinItem : public DlgHandlerIfc {
public:
    ChangePinItem() = default;
    ChangePinItem(const ChangePinItem&) = delete;
    ChangePinItem& operator=(const ChangePinItem&) = delete;
    ~ChangePinItem() override;

    // Cancel → onCancel, OK → onOk, expert button → onPinPad, every other sender (a field's
    // change, the check box) → checkEntries.
    void handle(DlgItem* sender) override;
    virtual void onOk() {}
    virtual void onPinPad();
    virtual void onCancel() {}

    // Copies the entered values (one per row) and the PIN-pad choice; returns valid. The values
    // mean something only when valid is true and usePinPad false.
    bool getEnteredValues(bool& usePinPadOut, ObjList<SecretUniString>& values) const;
    void checkEntries();

    DlgRaster* buildMiddle(int mode, bool withIntro, bool withGroupBox, double width, const DlgMargins& margins,
                           CFont* rowFont);
    DlgRaster* buildPinPadHint(int mode, double width, const DlgMargins& margins);
    DlgRaster* buildBottom(int mode, double width, bool withCancel, const DlgMargins& margins);

    bool isValid() const { return valid; }
    bool isPinPadChosen() const { return usePinPad; }

    // When not empty, row 0's entry must equal it (the transport PIN read from the card): kept
    // secret and wiped when the dialog closes.
    SecretUniString expectedFirstValue;
    ObjList<ChvEditItem> editRows;
    RP<Button> cancelButton;
    RP<Button> okButton;
    RP<Button> expertButton;
    RP<DlgRaster> outerRaster;
    RP<DlgRaster> rowsRaster;
    RP<DlgRaster> hintRaster;
    RP<DlgRaster> buttonRaster;
    GroupBoxRaster groupBox;
    GroupBoxRaster hintGroupBox;
    SCRCheckRadioGroup pinPadCheck;

protected:
    bool valid = false;
    bool usePinPad = false;
    ObjList<SecretUniString> enteredValues;

private:
    DlgHandler* itemHandler();  // the one forwarding handler of this item, made on first use
    RP<DlgHandler> handler;
};

class ChangePinDlg : public Dialog, public ChangePinItem {
public:
    // Builds the dialog and runs it modally: true when it ended with OK or the PIN-pad choice.
    // mode 0: no PIN-pad choice; 1: a check box in a hint block; 2: the expert button beside the
    // closing text; 3: the expert button in the button bar.
    bool show(int mode, bool withIntro, double width, CFont* rowFont);

    void onOk() override;
    void onPinPad() override;
    void onCancel() override;
    // Enter reaches OK only while the entries are acceptable.
    bool canOk() override;
};
