// PinInputZAN: dialog content asking for one PIN in a masked field, with the allowed length
// range; DlgPinVerifyI: the small modal dialog around it with OK (enabled only while the
// length is allowed) and cancel. The PIN lives in a SecretUniString only and is never traced.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/EditP05.h"
#include "gui/GroupBoxRaster.h"
#include "gui/ItemLine.h"

class PinInputZAN {
public:
    // Passes every event of the PIN field on to its content.
    class PinInputHandler : public DlgHandler {
    public:
        explicit PinInputHandler(PinInputZAN* owner) : owner(owner) {}
        void handle(DlgItem* sender) override;

    private:
        PinInputZAN* owner;
    };

    PinInputZAN() = default;
    PinInputZAN(const PinInputZAN&) = delete;
    PinInputZAN& operator=(const PinInputZAN&) = delete;
    virtual ~PinInputZAN() = default;

    // valid = minLength <= length of the value <= maxLength.
    virtual void proofCouldVerify();
    // Events of the PIN field: reads its text into the value and checks it again.
    void handleEdit(DlgItem* sender);
    bool isValid() const { return valid; }
    // The entered PIN when it is valid and the field exists; false and nothing else otherwise.
    bool getPin(SecretUniString& pin) const;
    // The content column (built on the first call; later calls return it unchanged).
    ItemColAS* build(double width, const DlgMargins& margins, const UniString& groupTitle, const UniString& text,
                     const UniString& prompt, int minimum, int maximum);
    EditP05* getPinEdit() const { return pinEdit.get(); }

protected:
    RP<ItemColAS> root;
    RP<EditP05> pinEdit;
    bool valid = false;
    SecretUniString value;
    int minLength = 0;
    int maxLength = 0;

private:
    RP<PinInputHandler> handler;
    GroupBoxRaster group;
    RP<DlgRaster> grid;
};

class DlgPinVerifyI : public Dialog, public PinInputZAN {
public:
    void proofCouldVerify() override;
    void onClose(bool cancelled) override;
    // Builds the dialog and runs it modally with its parent disabled; true when it ended with OK.
    // An empty OK text gives the standard OK text.
    bool run(const UniString& okText, const UniString& title, const UniString& groupTitle, const UniString& text,
             const UniString& prompt, SecretUniString& pin, int minimum, int maximum, double width);

    OkButton* getOkButton() const { return okButton.get(); }
    CancelButton* getCancelButton() const { return cancelButton.get(); }
    bool isOkEnabled() const { return okEnabled; }

private:
    RP<ItemColAS> middleColumn;
    RP<ItemRowAS> buttonRow;
    RP<OkButton> okButton;
    RP<CancelButton> cancelButton;
    bool okEnabled = false;
};

// Asks for one PIN with a DlgPinVerifyI (width 0: the standard dialog width). pin is emptied
// first; true only when the dialog ended with OK and delivered a PIN of allowed length.
bool showPinVerifyDialog(const UniString& okText, const UniString& title, const UniString& groupTitle,
                         const UniString& text, const UniString& prompt, SecretUniString& pin, int minimum, int maximum,
                         double width);
