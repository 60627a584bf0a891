/*
 * Runs the page on which a PIN is initialised, changed or reset. Events from the controls and new
 * selections lead to updatePage, which first checks whether a separate initialisation panel
 * replaces the form. Otherwise gatherInput takes a snapshot of the state, decidePinPage derives
 * the whole page state from it without touching a control, and applyDecision transfers the result
 * to the controls. The flags stored by applyDecision feed the next snapshot and decide what
 * isActionReady and the two value getters report.
 */
#include "views/CertSelectChangePinZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgFont.h"
#include "gui/MUIFixedValues.h"

#include <algorithm>
#include <string>

namespace {

UniString dlgText(int key)
{
    return UniString(getDlgMsg(key));
}

// A catalog text with %s and %i arguments.
UniString formatted(int key, const UniString& name, int a)
{
    // The arguments must fit the placeholders of the catalog text in number, order and type, as
    // wformat takes them by position. The pointers from c_str() stay valid until the call has
    // returned.
    return UniString(wformat(getDlgMsg(key).c_str(), name.wstr().c_str(), a));
}

UniString formatted(int key, const UniString& name, int a, int b)
{
    return UniString(wformat(getDlgMsg(key).c_str(), name.wstr().c_str(), a, b));
}

UniString formatted(int key, const UniString& name)
{
    return UniString(wformat(getDlgMsg(key).c_str(), name.wstr().c_str()));
}

// A length rule's hint: the exact form when minimum and maximum are equal.
UniString lengthHint(int exactKey, int rangeKey, const UniString& name, int minimum, int maximum)
{
    // Minimum and maximum of 6 pass a single 6 to the exact text; 6 and 8 pass both numbers to the
    // range text.
    return minimum == maximum ? formatted(exactKey, name, minimum) : formatted(rangeKey, name, minimum, maximum);
}

// Cell alignments of the grids (low nibble across, high nibble down).
constexpr int kAlignRight = 0x02;
constexpr int kAlignVCentre = 0x40;

// Both bounds count as inside: with 6 to 8, the lengths 6, 7 and 8 pass. If the maximum is below
// the minimum, no length passes.
bool within(int n, int minimum, int maximum)
{
    return minimum <= n && n <= maximum;
}

// Finds the two control ranges and the delete character: a tab (0x09) or 0x85 is found, while a
// space (0x20) and 0xA0 are not. An empty value has none.
bool hasControlCharacter(const SecretUniString& value)
{
    const wchar_t* units = value.w_str();
    for (int i = 0; i < value.length(); ++i)
        if (units[i] < 0x20 || units[i] == 0x7F || (units[i] >= 0x80 && units[i] < 0xA0))
            return true;
    return false;
}

// Compares new and repeated PIN. After the length check the loop runs through to the end instead
// of stopping at the first difference. Two empty values count as equal, so the length rule has to
// reject them.
bool sameValue(const SecretUniString& a, const SecretUniString& b)
{
    if (a.length() != b.length())
        return false;
    const wchar_t* x = a.w_str();
    const wchar_t* y = b.w_str();
    bool same = true;
    for (int i = 0; i < a.length(); ++i)
        same &= x[i] == y[i];
    return same;
}

// Accepts null, as the labels do not exist before the build, and leaves a label alone when its
// text is unchanged.
void setLabel(Label* label, const UniString& text)
{
    if (label && label->getText() != text.wstr())
        label->setText(text.wstr());
}

} // namespace

// A card that gives no name for its PIN gets the general name from the catalog; the PUK and the
// transport PIN below work the same way.
UniString pinPageName(const CardSignerKeyInfo& key)
{
    return key.pinName.wstr().empty() ? dlgText(DLG_PINCHANGE_PIN_NAME) : key.pinName;
}

UniString pinPagePukName(const CardSignerKeyInfo& key)
{
    return key.pukName.wstr().empty() ? dlgText(DLG_PINCHANGE_PUK_NAME) : key.pukName;
}

UniString pinPageTransportPinName(const CardSignerKeyInfo& key)
{
    return key.transportPinName.wstr().empty() ? dlgText(DLG_PINCHANGE_TPIN_NAME) : key.transportPinName;
}

// Like pinPageName, but a nameless PIN is told apart by number and scope: number 3 gives the
// catalog name, then " #3", then the text for global or local. A negative number means none is
// known, and the catalog name stands alone.
UniString pinPageDisplayName(const CardSignerKeyInfo& key)
{
    if (!key.pinName.wstr().empty())
        return key.pinName;
    UniString name = dlgText(DLG_PINCHANGE_PIN_NAME);
    if (key.pinNumber < 0)
        return name;
    return UniString(name.wstr() + wformat(L" #%i", key.pinNumber) +
                     getDlgMsg(key.pinGlobal ? DLG_PINCHANGE_GLOBBASIC : DLG_PINCHANGE_LOCSPEC));
}

// Builds the status sentence and the length hints. Both outputs are emptied first, so nothing from
// an earlier selection remains. buildPage also calls this with a default key to get the first
// texts of its labels.
void pinPageInfoTexts(bool hasSelection, const CardSignerKeyInfo& key, bool transportPin, bool reset,
                      bool newPinShown, UniString& info, UniString& hint)
{
    info = UniString();
    hint = UniString();
    if (!hasSelection) {
        info = dlgText(DLG_PIN_NOCERT_PRESENT);
        hint = UniString(L"\r\n\r\n");
        return;
    }
    std::wstring text = getDlgMsg(DLG_PINCHANGE_PRIVATEKEYPROTECTED) + pinPageDisplayName(key).wstr() + L" " +
                        getDlgMsg(key.pinInitialised ? DLG_PINCHANGE_PINISINIT : DLG_PINCHANGE_PINISNOTINIT);
    // A counter of 0 means the PIN is blocked. The PUK notice is independent of it, so both can
    // follow each other.
    if (key.retryCounter == 0)
        text += L" " + getCardIfcMsg(CARDIFC_PIN_BLOCKED2);
    if (key.pukUsedUp)
        text += L" " + getCardIfcMsg(CARDIFC_PUK_BLOCKED2);
    info = UniString(text);

    // Up to two hints: one for the value in the first field and one for the new PIN. The transport
    // PIN is tested before the reset, and a plain change has no hint for the first field. In the
    // value arrays, index 1 is the minimum and index 2 the maximum.
    std::wstring hints;
    if (transportPin)
        hints = lengthHint(DLG_TRANSPORT_PIN_MSG_EXACT, DLG_TRANSPORT_PIN_MSG, pinPageTransportPinName(key),
                           key.transportPinValues[1], key.transportPinValues[2])
                    .wstr() +
                L"\r\n";
    else if (reset)
        hints = lengthHint(DLG_PINRESET_MSG_EXACT, DLG_PINRESET_MSG, pinPagePukName(key), key.pukValues[1],
                           key.pukValues[2])
                    .wstr() +
                L"\r\n";
    if (newPinShown)
        hints += lengthHint(DLG_PINCHANGE_MSG_EXACT, DLG_PINCHANGE_MSG, pinPageDisplayName(key), key.minPinLength,
                            key.maxPinLength)
                     .wstr();
    hint = UniString(hints);
}

// Works on its argument alone and changes no control, so the same input gives the same page. The
// lambda settles the mode and whether the input is complete; the part after it derives the texts
// and always runs, even when the lambda returned early.
PinPageDecision decidePinPage(const PinPageInput& in)
{
    // Stands in for a missing key, so that the texts below can still be built.
    static const CardSignerKeyInfo noKey;
    const CardSignerKeyInfo& key = in.key ? *in.key : noKey;
    PinPageDecision d;
    // Kept outside the lambda because the result is needed after it, whichever way the lambda
    // ends.
    bool pinPadPossible = false;

    // Each early return leaves inputComplete as it was created; the end of the lambda is the one
    // place that sets it to true. The flags for needed fields are set before the input is checked,
    // so fields stay open while their content is still incomplete.
    auto decide = [&]() {
        if (!in.hasSelection || key.noPinRequired)
            return;
        // A blocked PIN whose PUK is used up: nothing is left to do with it.
        if (key.pukUsedUp && key.retryCounter == 0 && key.pinInitialised)
            return;
        const bool canUnblock = key.canResetPin && !key.pukUsedUp;
        bool unblockOnly = false;
        if (in.allowReset) {
            if (canUnblock && key.retryCounter == 0 && key.pinInitialised) {
                // The PIN is blocked and the PUK still usable: resetting is the only way on, so
                // the user gets no choice and the mode row is not asked for.
                d.reset = true;
                unblockOnly = true;
            } else if (in.showModeCombo && canUnblock && key.retryCounter < 0 && key.pinInitialised) {
                // A negative counter does not tell whether the PIN is blocked, so the user
                // chooses. Index 1 is the reset entry, added second in buildPage. A row that was
                // not yet visible counts as a change, whatever the combo box holds.
                d.reset = in.comboVisible && in.comboIndex == 1;
                d.modeRowVisible = true;
                unblockOnly = d.reset;
            }
        }
        // A reset skips the PIN pad, so reset and usePinPad are never set together.
        if (!unblockOnly) {
            // Cards can support the PIN pad for changing and for initialising separately; the
            // state of the PIN picks the flag that applies.
            pinPadPossible = key.pinInitialised ? key.changeOnPinPad : key.initOnPinPad;
            if (in.pinPadChecked && pinPadPossible) {
                // The values are typed on the device, so the fields on the page are neither needed
                // nor checked. Just the transport PIN is still noted, because labels and hints
                // depend on it.
                d.usePinPad = true;
                d.transportPin = !key.pinInitialised && key.hasTransportPin;
                return;
            }
        }
        // A change or an initialisation always needs a new PIN; a reset needs one only if the card
        // sets it in the same step.
        d.newPinNeeded = d.reset ? key.resetSetsNewPin : true;
        // The first field takes the current PIN, the PUK or the transport PIN. It is not needed
        // for a first initialisation that asks for no current PIN.
        d.firstValueNeeded = key.pinInitialised || key.initNeedsCurrentPin || d.reset;
        if (d.firstValueNeeded && !d.reset && !key.pinInitialised && key.hasTransportPin)
            d.transportPin = true;
        // Comes after the needed fields are settled, so a forbidden character blocks the action
        // without closing any field.
        if (!in.printable)
            return;
        if (d.firstValueNeeded) {
            // The first field is measured by what it holds: PUK, transport PIN or current PIN each
            // have their own limits. With a PUK length of 8 to 8, seven characters end the check
            // here.
            const int n = in.firstLength;
            if (d.reset) {
                if (!within(n, key.pukValues[1], key.pukValues[2]))
                    return;
            } else if (d.transportPin) {
                if (!within(n, key.transportPinValues[1], key.transportPinValues[2]))
                    return;
            } else if (!within(n, key.minPinLength, key.maxPinLength)) {
                return;
            }
        }
        if (d.newPinNeeded) {
            // The repeated PIN must be equal to the new one, and the new one must keep the limits
            // of the card. The length limits also stop two empty fields, which do match, from
            // passing when the minimum is above 0.
            if (in.newLength != in.confirmLength || !in.confirmMatches ||
                !within(in.newLength, key.minPinLength, key.maxPinLength))
                return;
        }
        d.inputComplete = true;
    };
    decide();

    d.pinPadPossible = pinPadPossible;
    d.pinPadChecked = in.pinPadChecked;
    // The check mark goes when the PIN pad option disappears. If the option was already gone, the
    // mark is left as it is.
    if (pinPadPossible != in.pinPadRowShown && !pinPadPossible)
        d.pinPadChecked = false;
    // With the PIN pad the button is available at once; otherwise the typed values must be
    // complete.
    d.executeEnabled = d.usePinPad || d.inputComplete;
    d.initTexts = !key.pinInitialised;

    const UniString pinName = pinPageName(key);
    d.newLabel = formatted(DLG_PINCHANGE_NP, pinName);
    d.confirmLabel = formatted(DLG_PINCHANGE_NPB, pinName);
    if (d.transportPin)
        d.firstLabel = formatted(DLG_PINCHANGE_TP, pinPageTransportPinName(key));
    else if (d.reset)
        d.firstLabel = formatted(DLG_PINRESET_OP, pinPagePukName(key));
    else
        d.firstLabel = formatted(DLG_PINCHANGE_OP, pinName);
    // Reset goes before initialisation, initialisation before change.
    d.executeText = dlgText(d.reset ? DLG_PINRESET_OK : d.initTexts ? DLG_PININIT_OK : DLG_PINCHANGE_OK);
    d.pinPadCheckText = dlgText(d.initTexts ? DLG_PININIT_SECURECHKBX : DLG_PINCHANGE_SECURECHKBX);
    d.pinPadHintTitle = dlgText(d.initTexts ? DLG_PININIT_DLL_HINT_TITLE : DLG_PINCHANGE_DLL_HINT_TITLE);
    d.pinPadHintText = dlgText(d.initTexts ? DLG_PININIT_DLL_HINT : DLG_PINCHANGE_DLL_HINT);
    // With the PIN pad no new PIN is typed on the page, but its length rule is still shown, as the
    // user needs it at the device.
    pinPageInfoTexts(in.hasSelection, key, d.transportPin, d.reset, d.newPinNeeded || d.usePinPad, d.infoText,
                     d.hintText);
    return d;
}

CertSelectChangePinZAN::CertSelectChangePinZAN() = default;

CertSelectChangePinZAN::~CertSelectChangePinZAN() = default;

// Keeps a copy of the key data, so later updates do not depend on the caller's object. User and
// issuer certificates are treated alike.
void CertSelectChangePinZAN::setSelection(const CardSignerKeyInfo& key, bool)
{
    CTX_SCOPE("CertSelectChangePinZAN::setSelection");
    hasSelection = true;
    keyInfo = key;
    updatePage();
}

// keyInfo keeps the last key; hasSelection is what makes the decision ignore its state, while the
// field labels still take their names from it.
void CertSelectChangePinZAN::clearSelection()
{
    CTX_SCOPE("CertSelectChangePinZAN::clearSelection");
    hasSelection = false;
    updatePage();
}

// A reset is never done on the PIN pad, so there only the typed values count.
bool CertSelectChangePinZAN::isActionReady() const
{
    if (allowReset && resetMode)
        return inputComplete;
    return usePinPad || inputComplete;
}

// Does nothing before the page is built. Afterwards the page is worked out again, because the PIN
// pad decides which fields are needed.
void CertSelectChangePinZAN::setSecurePinPad(bool on)
{
    if (!pinPadCheck)
        return;
    pinPadCheck->setChecked(on);
    updatePage();
}

// Restores what the user last chose for this card; a card without a stored choice starts with the
// PIN pad switched on. The key is also remembered so that handleItem can store the next click
// under it.
void CertSelectChangePinZAN::showCard(const std::string& cardKey)
{
    shownCard = cardKey;
    const auto choice = pinPadChoices.find(cardKey);
    setSecurePinPad(choice == pinPadChoices.end() || choice->second);
}

// Hands out the values for a change or an initialisation. On false the arguments are left
// untouched, so the caller must check the result. Where no first value is needed, first receives
// whatever that field holds.
bool CertSelectChangePinZAN::getChangePinValues(SecretUniString& first, SecretUniString& newValue) const
{
    if (resetMode || !inputComplete || !outerWindow)
        return false;
    first = firstPin;
    newValue = newPin;
    return true;
}

// Counterpart of getChangePinValues for the reset mode; the first field holds the PUK here.
bool CertSelectChangePinZAN::getResetPinValues(SecretUniString& puk, SecretUniString& newValue) const
{
    if (!resetMode || !inputComplete || !outerWindow)
        return false;
    puk = firstPin;
    // A card that does not set a new PIN during the reset gets none, even if something is left in
    // that field.
    if (keyInfo.resetSetsNewPin)
        newValue = newPin;
    else
        newValue.resize(-1);
    return true;
}

// Empties fields and stored values and returns to the change entry, then updates once, so that the
// page is judged with everything already empty.
void CertSelectChangePinZAN::clearPinEdits()
{
    CTX_SCOPE("CertSelectChangePinZAN::clearPinEdits");
    // The three fields are created together in buildPage, so the first one stands for all of them.
    if (pinEdits[0]) {
        for (RP<Edit>& edit : pinEdits)
            edit->setText(L"");
        // The change notifications come only from windows; the stored values go in any case.
        firstPin.resize(-1);
        newPin.resize(-1);
        confirmPin.resize(-1);
    }
    if (showModeCombo && modeCombo)
        modeCombo->setCurSel(0);
    updatePage();
}

// The order of this table must match the rows of the form: 0 is the first value, 1 the new PIN, 2
// its repetition.
void CertSelectChangePinZAN::takeEditText(int index)
{
    SecretUniString* values[3] = {&firstPin, &newPin, &confirmPin};
    // A password field hands its text out only into a wiping string.
    pinEdits[index]->getSecretText(*values[index]);
}

// Common entry for the page's controls, told apart by the sender. Controls that were not created
// are null, so each comparison checks for that first. Every branch but the last ends in
// updatePage.
void CertSelectChangePinZAN::handleItem(DlgItem* sender)
{
    if (sender == nullptr)
        return;
    if (sepInitButtons[0] && sender == sepInitButtons[0].get()) {
        // The number tells the interface which button was pressed: 0 for the single button of the
        // assistant panel, 1 and 2 for the buttons of the panel with two.
        if (sepInitIfc)
            sepInitIfc->runSeperatedPinInit(keyInfo, pageMode != 0 ? 1 : 0);
        // The run may have changed whether a separate initialisation is still offered, so panel or
        // form is decided anew.
        updatePage();
        return;
    }
    if (sepInitButtons[1] && sender == sepInitButtons[1].get()) {
        if (sepInitIfc)
            sepInitIfc->runSeperatedPinInit(keyInfo, 2);
        updatePage();
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (pinEdits[i] && sender == pinEdits[i].get()) {
            // The stored value has to be refreshed before the update, because gatherInput reads
            // the stored strings and not the fields.
            takeEditText(i);
            updatePage();
            return;
        }
    if (pinPadCheck && sender == pinPadCheck.get()) {
        // The choice is stored per card for showCard; without a card key there is nothing to file
        // it under.
        if (!shownCard.empty())
            pinPadChoices[shownCard] = pinPadCheck->isChecked();
        updatePage();
        return;
    }
    if (modeCombo && sender == modeCombo.get()) {
        updatePage();
        return;
    }
    // Sender and button must match; what the action does is left to onPinAction.
    if (executeButton && sender == executeButton.get())
        onPinAction();
}

// Builds the texts from the mode flags of the last applied decision, not from the current state of
// the controls.
void CertSelectChangePinZAN::buildInfoTexts(UniString& info, UniString& hint) const
{
    pinPageInfoTexts(hasSelection, keyInfo, transportPinMode, resetMode, newPinNeeded || usePinPad, info, hint);
}

// Collects what decidePinPage needs. It works before the build too, when the controls are null and
// the stored members are used instead.
PinPageInput CertSelectChangePinZAN::gatherInput() const
{
    PinPageInput in;
    in.hasSelection = hasSelection;
    // Points to the member and does not copy it, so the result must be used before the selection
    // changes.
    in.key = &keyInfo;
    in.allowReset = allowReset;
    in.showModeCombo = showModeCombo;
    in.firstLength = firstPin.length();
    in.newLength = newPin.length();
    in.confirmLength = confirmPin.length();
    // The decision receives lengths and yes-or-no answers in place of the PIN values themselves.
    in.confirmMatches = sameValue(newPin, confirmPin);
    in.printable = !hasControlCharacter(firstPin) && !hasControlCharacter(newPin) && !hasControlCharacter(confirmPin);
    in.pinPadChecked = pinPadCheck ? pinPadCheck->isChecked() : pinPadChecked;
    in.pinPadRowShown = pinPadRowShown;
    // Uses the row state of the previous decision. In the pass in which the row appears, it still
    // counts as hidden and the reset entry cannot take effect yet.
    in.comboVisible = modeCombo && modeRowVisible;
    // The cast is needed because getCurSel is not const; the index is only read.
    in.comboIndex = modeCombo ? const_cast<ComboBox&>(*modeCombo).getCurSel() : 0;
    return in;
}

// Brings the page in line with selection and input. Call it after any change to them; it works
// before the build as well, as missing controls are skipped.
void CertSelectChangePinZAN::updatePage()
{
    CTX_SCOPE("CertSelectChangePinZAN::updatePage");
    // The separated initialisation: the panel instead of the form.
    const bool oldSepInitMode = sepInitMode;
    // The interface call below receives both members and may rewrite them, so the old texts are
    // kept to see whether the controls need new ones.
    const UniString oldLabel = sepInitLabelText;
    const UniString oldButton = sepInitButtonText;
    // Without an interface or a selection the call is skipped and the form is used.
    sepInitMode = sepInitIfc && hasSelection &&
                  sepInitIfc->canSeperatedPinInit(keyInfo, sepInitLabelText, sepInitButtonText);
    if (sepInitLabel && sepInitLabelText.wstr() != oldLabel.wstr())
        sepInitLabel->setText(sepInitLabelText.wstr());
    if (sepInitButtons[0] && sepInitButtonText.wstr() != oldButton.wstr())
        sepInitButtons[0]->setText(sepInitButtonText.wstr());
    // Switches only when the mode has changed, so typing in the form does not lay out the window
    // again with each character.
    if (sepInitMode != oldSepInitMode && outerWindow) {
        // The panel takes the place of the form; the form's position is copied once, at the first
        // switch.
        if (firstSwitch) {
            firstSwitch = false;
            sepInitWindow->setPos(formWindow->getPos());
            sepInitWindow->setSize(sepInitWindow->getSize());
        }
        // The group box holds one inner window at a time. The layout follows the exchange, then
        // the visibility of both windows, then the repaint.
        mainGroup->setItem(sepInitMode ? static_cast<DlgItem*>(sepInitWindow.get()) : formWindow.get());
        outerWindow->relayout();
        sepInitWindow->setVisible(sepInitMode);
        formWindow->setVisible(!sepInitMode);
        outerWindow->repaintItem();
    }
    // The form is hidden now, so its fields and texts are not worked out.
    if (sepInitMode)
        return;

    // Keeps the member in step with the check box, as it is the fallback in gatherInput.
    if (pinPadCheck)
        pinPadChecked = pinPadCheck->isChecked();
    const PinPageDecision d = decidePinPage(gatherInput());
    applyDecision(d);
}

// Stores the flags and changes the controls, mostly where the decision differs from the state
// remembered from the last pass. These remembered flags must match the real controls, or a needed
// change would be left out.
void CertSelectChangePinZAN::applyDecision(const PinPageDecision& d)
{
    usePinPad = d.usePinPad;
    inputComplete = d.inputComplete;
    newPinNeeded = d.newPinNeeded;
    modeRowVisible = d.modeRowVisible;

    if (pinEdits[0]) {
        // A field that is not needed becomes read-only. Its text is not removed here.
        if (d.firstValueNeeded != firstEditEnabled) {
            pinEdits[0]->setReadOnly(!d.firstValueNeeded);
            firstEditEnabled = d.firstValueNeeded;
        }
        if (d.newPinNeeded != newEditsEnabled) {
            pinEdits[1]->setReadOnly(!d.newPinNeeded);
            pinEdits[2]->setReadOnly(!d.newPinNeeded);
            newEditsEnabled = d.newPinNeeded;
        }
    }

    if (pinPadCheck) {
        // The caption depends on initialising or changing, so it is set again only when that
        // changes.
        if (initTexts != d.initTexts) {
            initTexts = d.initTexts;
            pinPadCheck->setText(d.pinPadCheckText.wstr());
        }
        // The hint is filled only when it will be visible; a hidden one keeps its old text until
        // it is needed again.
        if (d.pinPadPossible) {
            if (pinPadGroup)
                pinPadGroup->setTitle(d.pinPadHintTitle.wstr());
            setLabel(pinPadHint.get(), d.pinPadHintText);
        }
        // Check box, hint and frame change together. When the PIN pad is no longer possible the
        // mark is removed as well, and it does not come back by itself when the option returns.
        if (d.pinPadPossible != pinPadRowShown) {
            if (!d.pinPadPossible)
                pinPadCheck->setChecked(false);
            pinPadCheck->setEnabled(d.pinPadPossible);
            if (pinPadHint)
                pinPadHint->setVisible(d.pinPadPossible);
            if (pinPadGroup)
                pinPadGroup->setVisible(d.pinPadPossible);
            pinPadRowShown = d.pinPadPossible;
        }
        // Read again, because the lines above may have removed the mark.
        pinPadChecked = pinPadCheck->isChecked();
    }

    resetMode = d.reset;
    transportPinMode = d.transportPin;
    if (executeButton) {
        executeButton->setText(d.executeText.wstr());
        if (executeButton->isEnabled() != d.executeEnabled)
            executeButton->setEnabled(d.executeEnabled);
    }
    setLabel(rowLabels[0].get(), d.firstLabel);
    setLabel(rowLabels[1].get(), d.newLabel);
    setLabel(rowLabels[2].get(), d.confirmLabel);

    if (showModeCombo && modeCombo && modeRow) {
        // Compares with the real visibility of the combo box. When the row appears it starts with
        // the change entry, so an earlier reset choice does not carry over to another key.
        const bool shown = modeCombo->isVisible();
        if (d.modeRowVisible != shown) {
            if (d.modeRowVisible)
                modeCombo->setCurSel(0);
            modeRow->setVisible(d.modeRowVisible);
            modeCombo->setVisible(d.modeRowVisible);
        }
    }

    setLabel(infoLabel.get(), d.infoText);
    setLabel(hintLabel.get(), d.hintText);
}

// Panel with a notice and one button, used when pageMode is 0. The second button stays null, which
// handleItem allows for.
DlgItem* CertSelectChangePinZAN::buildAssistantPanel(const DlgSize& size, DlgHandler* panelHandlerItem)
{
    const DlgSize buttonSize = MUIFixedValues::getSingleton()->getButtonSize();
    sepInitPanel = new DlgRaster;
    // The notice carries mark-up (bold title, paragraphs): wrapped at the panel's width.
    sepInitLabel = new OVLabel(2, getCardIfcMsg(SIP_LABEL_PRESSBUT), size.width, 0.5);
    sepInitButtons[0] = new Button(getCardIfcMsg(SIP_PRESSBUT_BUTTON), buttonSize);
    sepInitButtons[0]->clickHandler = panelHandlerItem;
    sepInitPanel->addRow(sepInitLabel.get());
    sepInitPanel->addRow(sepInitButtons[0].get(), kAlignRight);
    return sepInitPanel.get();
}

// Panel with two buttons for the other page modes; handleItem reports them as 1 and 2.
DlgItem* CertSelectChangePinZAN::buildTwoButtonPanel(const DlgSize& size, DlgHandler* panelHandlerItem)
{
    const UniString first(getCardIfcMsg(SIP_PRESSBUT_BUTTON1));
    const UniString second(getCardIfcMsg(SIP_PRESSBUT_BUTTON2));
    const DlgSize a = calcTextSize(first, false, nullptr);
    const DlgSize b = calcTextSize(second, false, nullptr);
    // Both buttons get the same size, taken from the longer text: texts 6 and 9 wide give 9 + 1.0
    // = 10. The height is at least 2.0 and not below that of a normal button.
    const DlgSize buttonSize{std::max(a.width, b.width) + 1.0,
                             std::max({2.0, a.height, b.height, MUIFixedValues::getSingleton()->getButtonSize().height})};
    sepInitPanel = new DlgRaster;
    sepInitLabel = new OVLabel(2, getCardIfcMsg(SIP_LABEL_PRESSBUT), size.width, 0.5);
    sepInitButtons[0] = new Button(first.wstr(), buttonSize);
    sepInitButtons[1] = new Button(second.wstr(), buttonSize);
    sepInitButtons[0]->clickHandler = panelHandlerItem;
    sepInitButtons[1]->clickHandler = panelHandlerItem;
    sepInitPanel->addRow(sepInitLabel.get());
    sepInitPanel->addRow(sepInitButtons[0].get(), kAlignRight);
    sepInitPanel->addRow(new SpaceItemXYHoldSize(0, 0.5));
    sepInitPanel->addRow(sepInitButtons[1].get(), kAlignRight);
    return sepInitPanel.get();
}

// Creates form and panel together, since updatePage may switch between them at any time. The form
// is measured first and the page and panel get their sizes from it. The change handlers are
// attached near the end, and one updatePage then sets the real state.
DlgItem* CertSelectChangePinZAN::buildPage(double width, double marginLeft, double marginTop, double marginRight,
                                           double marginBottom, const UniString& title, bool showExecute,
                                           bool allowResetMode, bool showCombo)
{
    CTX_SCOPE("CertSelectChangePinZAN::buildPage");
    if (outerWindow)
        return outerWindow.get();
    // Stored before anything is built, as the layout below and the later decisions both read these
    // members.
    allowReset = allowResetMode;
    showModeCombo = showCombo;
    showExecuteButton = showExecute;
    handler = new HandleChangePin(this);

    outerWindow = new MfcGuiWindow;
    formWindow = new MfcGuiWindow;
    sepInitWindow = new MfcGuiWindow;
    for (MfcGuiWindow* window : {outerWindow.get(), formWindow.get(), sepInitWindow.get()}) {
        window->setScrollable(false);
        window->setForwardToParent(true);
    }
    formWindow->setNoEraseBackground(true);
    sepInitWindow->setNoEraseBackground(true);

    outerColumn = new ItemColAS;
    outerColumn->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};
    // The height of 1 is provisional; the final size is set below once the form has been measured.
    mainGroup = new GroupBoxAS(title.wstr(), nullptr, DlgSize{width - marginLeft - marginRight, 1});
    mainGroup->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};

    double formWidth = width - (GroupBoxAS::horizontalFrame() + 0.5 + 0.5 + marginLeft + marginRight);
    double labelWidth = 0;
    // The labels change with the mode, so the column is made wide enough for the longest of these
    // texts plus 1.5. The fields then start at the same place in each row.
    for (int key : {DLG_PINCHANGE_OP, DLG_PINCHANGE_NP, DLG_PINCHANGE_NPB, DLG_PINRESET_OP})
        labelWidth = std::max(labelWidth, calcTextSize(dlgText(key), false, nullptr).width);
    labelWidth += 1.5;

    RP<ItemColAS> pinColumn(new ItemColAS);
    pinColumn->add(new SpaceItemXYHoldSize(0, 0.5));
    const int rowKeys[3] = {DLG_PINCHANGE_OP, DLG_PINCHANGE_NP, DLG_PINCHANGE_NPB};
    for (int i = 0; i < 3; ++i) {
        RP<ItemRowAS> row(new ItemRowAS);
        rowLabels[i] = new Label(getDlgMsg(rowKeys[i]), DlgSize{labelWidth, 2.0});
        pinEdits[i] = new Edit(L"", DlgSize{8.0, 1.8});
        pinEdits[i]->password = true;
        pinEdits[i]->multiLine = false;
        pinEdits[i]->autoVScroll = false;
        pinEdits[i]->setAutoHScroll(true);
        row->add(rowLabels[i].get());
        row->add(pinEdits[i].get());
        pinColumn->add(row.get());
        pinColumn->add(new SpaceItemXYHoldSize(0, 0.5));
    }
    const DlgSize columnSize = pinColumn->getSize();
    // The hint's frame carries either title in full; the form widens when the page's width
    // leaves it less room than that.
    double titleWidth = 0;
    for (int key : {DLG_PINCHANGE_DLL_HINT_TITLE, DLG_PININIT_DLL_HINT_TITLE})
        titleWidth = std::max(titleWidth, calcTextSize(dlgText(key), false, nullptr).width + 1.0);
    // What is left beside the fields after the gap of 1.0, the frame and the 0.2 margins on both
    // sides.
    double groupWidth = formWidth - columnSize.width - 1.0 - GroupBoxAS::horizontalFrame() - 0.4;
    // Example: with 8 units left and a title of 11, the form grows by 3 and the frame gets its 11.
    if (groupWidth < titleWidth) {
        formWidth += titleWidth - groupWidth;
        groupWidth = titleWidth;
    }
    // Reverses the calculation of formWidth, so the page grows by the same amount as the form.
    const double pageWidth = formWidth + GroupBoxAS::horizontalFrame() + 0.5 + 0.5 + marginLeft + marginRight;
    // Makes the frame with its margin of 0.5 as high as the three rows beside it, but keeps at
    // least 1.0 for the hint.
    const double groupHeight = std::max(1.0, columnSize.height - GroupBoxAS::verticalFrame() - 0.5);

    UniString info;
    UniString hint;
    // No key may be selected yet, so default values supply the first texts; updatePage replaces
    // them at the end.
    CardSignerKeyInfo defaults;
    pinPageInfoTexts(true, defaults, false, false, true, info, hint);

    formColumn = new ItemColAS;
    formColumn->add(new SpaceItemXYHoldSize(formWidth, 0));
    infoLabel = new Label(info.wstr(), DlgSize{formWidth, 2.5});
    formColumn->add(infoLabel.get());
    if (showModeCombo) {
        modeRow = new DlgRaster;
        modeRow->margins = DlgMargins{0, 0.2, 0, 0.4};
        // 8 units wide, wider where an entry with the drop-down arrow beside it needs more.
        double comboWidth = 8.0;
        for (int key : {DLG_PINCHANGE_CB_CHANGE, DLG_PINCHANGE_CB_RESET})
            comboWidth = std::max(comboWidth, calcTextSize(UniString(getDlgMsg(key)), false, nullptr).width + 3.0);
        modeCombo = new ComboBox(DlgSize{comboWidth, 1.8});
        modeCombo->addItem(getDlgMsg(DLG_PINCHANGE_CB_CHANGE));
        modeCombo->addItem(getDlgMsg(DLG_PINCHANGE_CB_RESET));
        modeCombo->setCurSel(0);
        modeCombo->selChangeHandler = handler;
        modeRow->addCol(new Label(getDlgMsg(DLG_PINCHANGE_CB_TEXT), DlgSize{labelWidth, 1.1}), kAlignVCentre);
        modeRow->addCol(modeCombo.get());
        formColumn->add(modeRow.get());
    }
    hintLabel = new Label(hint.wstr(), DlgSize{formWidth, 2.2});
    formColumn->add(hintLabel.get());

    pinPadHint = new Label(getDlgMsg(DLG_PINCHANGE_DLL_HINT), DlgSize{groupWidth, groupHeight});
    pinPadGroup = new GroupBoxAS(getDlgMsg(DLG_PINCHANGE_DLL_HINT_TITLE), pinPadHint.get(),
                                 DlgSize{groupWidth + GroupBoxAS::horizontalFrame() + 0.4,
                                         groupHeight + GroupBoxAS::verticalFrame() + 0.5});
    pinPadGroup->margins = DlgMargins{0.2, 0.5, 0.2, 0};
    RP<ItemRowAS> pinRow(new ItemRowAS);
    pinRow->add(pinColumn.get());
    pinRow->add(new SpaceItemXYHoldSize(1.0, 0));
    pinRow->add(pinPadGroup.get());
    formColumn->add(pinRow.get());
    formColumn->add(new SpaceItemXYHoldSize(0, 0.5));

    // Wide enough for both captions, because applyDecision exchanges them without changing the
    // size.
    const double checkWidth = std::max(calcTextSize(dlgText(DLG_PINCHANGE_SECURECHKBX), false, nullptr).width,
                                       calcTextSize(dlgText(DLG_PININIT_SECURECHKBX), false, nullptr).width) +
                              2;
    pinPadCheck = new CheckBox(getDlgMsg(DLG_PINCHANGE_SECURECHKBX), DlgSize{checkWidth, 1.3});
    // Set before the click handler is attached, so this start value cannot lead to an update of
    // the half-built page.
    pinPadCheck->setChecked(true);
    RP<ItemRowAS> checkRow(new ItemRowAS);
    checkRow->add(pinPadCheck.get());
    if (showExecuteButton) {
        const DlgSize buttonSize = MUIFixedValues::getSingleton()->getButtonSize();
        // The button goes to the right edge; if check box and button already fill the width, the
        // gap is 0 and not negative.
        checkRow->add(new SpaceItemXYHoldSize(std::max(0.0, formWidth - checkWidth - buttonSize.width), 0));
        executeButton = new Button(getDlgMsg(DLG_PINCHANGE_OK), buttonSize);
        executeButton->clickHandler = handler;
        // Enter in the form presses it, once the input is complete (a disabled one takes none).
        executeButton->setDefault();
        checkRow->add(executeButton.get());
    }
    formColumn->add(checkRow.get());

    // Describes the controls as just built: fields writable, PIN pad row visible. applyDecision
    // compares with these flags, so a wrong start value would leave a control in the wrong state.
    firstEditEnabled = newEditsEnabled = pinPadRowShown = true;

    formWindow->setItem(formColumn.get());
    const DlgSize formSize = formColumn->getSize();
    formWindow->setMinSize(formSize.width, formSize.height);
    formWindow->setMaxSize(formSize.width, formSize.height);
    mainGroup->setItem(formWindow.get());
    outerColumn->add(mainGroup.get());
    outerWindow->setItem(outerColumn.get());
    const double pageHeight = outerColumn->getSize().height;
    // Smallest and largest size are equal, which fixes the page at its measured size.
    outerWindow->setMinSize(pageWidth, pageHeight);
    outerWindow->setMaxSize(pageWidth, pageHeight);
    // The group box was created for the requested width; now it follows pageWidth, which may be
    // larger.
    mainGroup->setSize(DlgSize{pageWidth - marginLeft - marginRight, mainGroup->getSize().height});

    pinPadCheck->clickHandler = handler;
    for (RP<Edit>& edit : pinEdits)
        edit->changeHandler = handler;

    panelHandler = new HandleChangePin(this);
    // The choice is made once, from the pageMode at build time, so pageMode must be set before
    // this call.
    sepInitWindow->setItem(pageMode != 0 ? buildTwoButtonPanel(formSize, panelHandler.get())
                                         : buildAssistantPanel(formSize, panelHandler.get()));
    // The panel gets the same size as the form, so switching between them does not change the size
    // of the page.
    sepInitWindow->setMinSize(formSize.width, formSize.height);
    sepInitWindow->setMaxSize(formSize.width, formSize.height);
    sepInitWindow->setVisible(false);

    // Both inner windows are created with the page window (the form through the group box,
    // the panel as the window's second item); the group box shows one of them.
    outerWindow->setSecondItem(sepInitWindow.get());

    // Applies a selection that was set before the build and replaces the start values used above.
    updatePage();
    return outerWindow.get();
}
