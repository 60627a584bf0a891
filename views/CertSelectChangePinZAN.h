// The PIN page: the lower half of the main window's PIN tab. It shows which PIN protects the
// private key of the certificate selected above it, takes the values of one PIN operation
// (change, unblock with the PUK, initialise with or without a transport PIN), checks them as
// they are typed and enables the one execute button when the input is complete; or it offers
// the reader's PIN pad through a check box; or, for cards that need the separated PIN
// initialisation, it shows a panel whose buttons start that instead of the form.
//
// The page touches no card. Its owner learns of the execute button through `onPinAction`, of
// the panel buttons through `CSCPZANSeperatedPinInitIfc`, and fetches the typed values with
// `getChangePinValues`/`getResetPinValues`. The values live only in SecretUniStrings and are
// never traced. GUI thread only.
//
// The rules of the page are one function without windows, `decidePinPage`; `updatePage`
// gathers its inputs from the items and applies its answer to them.
#pragma once

#include "cardservice/CardSignerInfo.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgItem.h"
#include "gui/DlgRaster.h"
#include "gui/Edit.h"
#include "gui/GroupBoxAS.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"
#include "gui/MfcGuiWindow.h"
#include "gui/OVLabel.h"
#include "views/CSObserveSelectedCert.h"

#include <map>
#include <string>

// What the page asks of its owner for the separated PIN initialisation.
class CSCPZANSeperatedPinInitIfc {
public:
    virtual ~CSCPZANSeperatedPinInitIfc() = default;
    // True when the panel is to replace the form for this key; the owner may change the texts.
    virtual bool canSeperatedPinInit(const CardSignerKeyInfo& key, UniString& labelText, UniString& buttonText) = 0;
    // Mode 0: the assistant button; 1: the PIN-pad button; 2: the keyboard button.
    virtual void runSeperatedPinInit(const CardSignerKeyInfo& key, int mode) = 0;
};

// The inputs of the page's rules: the selection and its key record, the page's flags, what the
// user has typed (lengths and whether new PIN and confirmation are equal, never the values)
// and the state of the check box and the mode combo box.
struct PinPageInput {
    bool hasSelection = false;
    const CardSignerKeyInfo* key = nullptr;
    bool allowReset = false;
    bool showModeCombo = false;
    int firstLength = 0;
    int newLength = 0;
    int confirmLength = 0;
    bool confirmMatches = false;   // new PIN and confirmation equal, character by character
    bool printable = true;         // no value holds a control character
    bool pinPadChecked = true;     // the check box's state
    bool pinPadRowShown = true;    // whether the last update offered the PIN pad
    bool comboVisible = false;     // the mode row is shown now
    int comboIndex = 0;            // 0 change, 1 unblock
};

// The answer: the modes, what is needed and what may be used, and every text of the form.
struct PinPageDecision {
    bool reset = false;            // unblock with the PUK
    bool transportPin = false;     // initialisation with the transport PIN
    bool pinPadPossible = false;
    bool usePinPad = false;
    bool inputComplete = false;
    bool firstValueNeeded = false; // else the first edit is read-only
    bool newPinNeeded = false;     // else the new-PIN edits are read-only
    bool modeRowVisible = false;
    bool pinPadChecked = true;     // the check box after the update
    bool executeEnabled = false;
    bool initTexts = false;        // the PIN is not yet initialised: the initialisation texts
    UniString infoText;
    UniString hintText;
    UniString firstLabel;
    UniString newLabel;
    UniString confirmLabel;
    UniString executeText;
    UniString pinPadCheckText;
    UniString pinPadHintTitle;
    UniString pinPadHintText;
};

// The display names of a key record's PINs, and the page's two texts.
UniString pinPageName(const CardSignerKeyInfo& key);
UniString pinPagePukName(const CardSignerKeyInfo& key);
UniString pinPageTransportPinName(const CardSignerKeyInfo& key);
UniString pinPageDisplayName(const CardSignerKeyInfo& key);
void pinPageInfoTexts(bool hasSelection, const CardSignerKeyInfo& key, bool transportPin, bool reset,
                      bool newPinShown, UniString& info, UniString& hint);

PinPageDecision decidePinPage(const PinPageInput& input);

class CertSelectChangePinZAN : public CSObserveSelectedCert {
public:
    CertSelectChangePinZAN();
    ~CertSelectChangePinZAN() override;
    CertSelectChangePinZAN(const CertSelectChangePinZAN&) = delete;
    CertSelectChangePinZAN& operator=(const CertSelectChangePinZAN&) = delete;

    void setSelection(const CardSignerKeyInfo& key, bool isUserCertificate) override;
    void clearSelection() override;
    // The execute button was pressed; the main window's page passes it on.
    virtual void onPinAction() {}
    virtual void updatePage();

    void setPageMode(int mode) { pageMode = mode; }
    void setSeperatedPinInitIfc(CSCPZANSeperatedPinInitIfc* ifc) { sepInitIfc = ifc; }
    // Builds the items once and returns the page window (the same one on later calls).
    DlgItem* buildPage(double width, double marginLeft, double marginTop, double marginRight, double marginBottom,
                       const UniString& title, bool showExecuteButton, bool allowReset, bool showModeCombo);

    bool isActionReady() const;
    bool useSecurePinPad() const { return usePinPad; }
    void setSecurePinPad(bool on);
    // The holder's choice of the PIN pad belongs to the card: a click on the check box is kept
    // as the choice for the card last shown, and showCard ticks or unticks the box as the holder
    // last chose for that card while the program runs (ticked for a card without a choice).
    // cardKey names the card (what stays the same while it is read anew); empty: no card.
    void showCard(const std::string& cardKey);
    bool getChangePinValues(SecretUniString& first, SecretUniString& newValue) const;
    bool getResetPinValues(SecretUniString& puk, SecretUniString& newValue) const;
    void clearPinEdits();
    void handleItem(DlgItem* sender);

    UniString getPinName() const { return pinPageName(keyInfo); }
    UniString getPukName() const { return pinPagePukName(keyInfo); }
    UniString getTransportPinName() const { return pinPageTransportPinName(keyInfo); }
    UniString getPinDisplayName() const { return pinPageDisplayName(keyInfo); }
    void buildInfoTexts(UniString& info, UniString& hint) const;

    // State and items, for the owner and the tests.
    bool isResetMode() const { return resetMode; }
    bool isTransportPinMode() const { return transportPinMode; }
    bool isSeparatedPinInitMode() const { return sepInitMode; }
    bool isInputComplete() const { return inputComplete; }
    Edit* getPinEdit(int index) const { return pinEdits[index].get(); }
    Label* getRowLabel(int index) const { return rowLabels[index].get(); }
    Label* getInfoLabel() const { return infoLabel.get(); }
    Label* getHintLabel() const { return hintLabel.get(); }
    CheckBox* getPinPadCheck() const { return pinPadCheck.get(); }
    Button* getExecuteButton() const { return executeButton.get(); }
    ComboBox* getModeCombo() const { return modeCombo.get(); }
    DlgRaster* getModeRow() const { return modeRow.get(); }
    Button* getSepInitButton(int index) const { return sepInitButtons[index].get(); }
    OVLabel* getSepInitLabel() const { return sepInitLabel.get(); }
    MfcGuiWindow* getFormWindow() const { return formWindow.get(); }
    MfcGuiWindow* getSepInitWindow() const { return sepInitWindow.get(); }
    GroupBoxAS* getPinPadGroup() const { return pinPadGroup.get(); }
    const CardSignerKeyInfo& getKeyInfo() const { return keyInfo; }

    // The one handler of the page's items: passes every event to handleItem.
    class HandleChangePin : public DlgHandler {
    public:
        explicit HandleChangePin(CertSelectChangePinZAN* owner) : owner(owner) {}
        void handle(DlgItem* sender) override { owner->handleItem(sender); }

    private:
        CertSelectChangePinZAN* owner;
    };

private:
    PinPageInput gatherInput() const;
    void applyDecision(const PinPageDecision& decision);
    void takeEditText(int index);
    DlgItem* buildAssistantPanel(const DlgSize& size, DlgHandler* handler);
    DlgItem* buildTwoButtonPanel(const DlgSize& size, DlgHandler* handler);

    RP<DlgRaster> modeRow;
    RP<DlgRaster> sepInitPanel;
    RP<ComboBox> modeCombo;
    RP<GroupBoxAS> mainGroup;
    RP<GroupBoxAS> pinPadGroup;
    RP<MfcGuiWindow> outerWindow;
    RP<MfcGuiWindow> formWindow;
    RP<MfcGuiWindow> sepInitWindow;
    RP<ItemColAS> outerColumn;
    RP<ItemColAS> formColumn;
    RP<Edit> pinEdits[3];
    RP<CheckBox> pinPadCheck;
    RP<Label> infoLabel;
    RP<Label> hintLabel;
    RP<Button> executeButton;
    RP<Label> pinPadHint;
    RP<Label> rowLabels[3];
    RP<OVLabel> sepInitLabel;
    RP<Button> sepInitButtons[2];
    RP<DlgHandler> handler;
    RP<DlgHandler> panelHandler;

    bool sepInitMode = false;
    bool firstSwitch = true;
    UniString sepInitLabelText;
    UniString sepInitButtonText;
    CSCPZANSeperatedPinInitIfc* sepInitIfc = nullptr;

    bool newPinNeeded = false;
    bool allowReset = false;
    bool resetMode = false;
    bool showModeCombo = false;
    bool modeRowVisible = false;
    bool showExecuteButton = false;
    bool hasSelection = false;
    bool usePinPad = false;
    bool inputComplete = false;
    bool pinPadChecked = true;
    bool pinPadRowShown = false;
    bool firstEditEnabled = false;
    bool newEditsEnabled = false;
    bool initTexts = false;
    bool transportPinMode = false;

    std::string shownCard;
    std::map<std::string, bool> pinPadChoices;  // the holder's choice by card

    CardSignerKeyInfo keyInfo;
    int pageMode = 0;
    SecretUniString firstPin;
    SecretUniString newPin;
    SecretUniString confirmPin;
};
