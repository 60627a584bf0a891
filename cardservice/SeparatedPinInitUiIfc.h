// SeparatedPinInitUiIfc: what the separated PIN initialisation of the card service needs from the
// dialogs above it: the step object of the keypad initialisation, the entry dialog, the keypad
// progress dialog and two message boxes. The card service sits below the GUI, so the dialogs
// implement this interface (dialogs/SeparatedPinInitUi.h) and the shell hands it to the facade:
//
//     service.setSeparatedPinInitUi(std::make_shared<SeparatedPinInitUi>());
//     if (service.seperatedPinInit(false, mode)) ...     // off the GUI thread
//
// Every call comes from the thread that runs the initialisation while the card service holds
// its access gate. The step object's calls send card commands on that thread; an implementation
// opens its dialogs and boxes on the GUI thread while that thread waits for them. The keypad
// dialog runs its card steps on its own worker and returns when that has ended. The object is
// used for one initialisation at a time: bindStep starts a new one.
//
// Secrets: the transport PIN read from the card, the expected first value and every entered
// value are SecretUniStrings; an implementation never traces them.
#pragma once

#include "cards/model/CardModPin.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"

class SignEnvironment;
class SignEnvironmentHandler;

// One row of the entry dialog, in the order shown.
class SeparatedPinInitRow {
public:
    // The PIN kind: 0 transport PIN, 1 signature PIN, 2 card PIN, 3 signature PUK, 4 card PUK.
    int kind = 0;
    // The card-interface text code of the header above the row; -1: none.
    int topTextCode = -1;
    // The short text beside the entry field (the transport PIN's "name: value", or the length
    // hint "8-stellig"); may be empty. It may carry the transport PIN, hence secret.
    SecretUniString description;
    // Typed once, without a confirmation field.
    bool enteredOnce = false;
    // The row of the transport PIN (its value shown emphasised when the card has one).
    bool transportPinRow = false;
    // A row of a new PIN or PUK (its hint repeated beside the confirmation field).
    bool newPinRow = false;
    // Display name and length bounds of the PIN (pinName of the kind).
    CardModPin pin;
};

class SeparatedPinInitUiIfc {
public:
    // The final state of the step object after a keypad run that initialised the card.
    static constexpr int stateInitialised = 7;

    virtual ~SeparatedPinInitUiIfc() = default;

    // --- The step object ---
    // Binds it to a signature environment (neither owned) and fetches the environment's card.
    virtual void bindStep(SignEnvironmentHandler* handler, SignEnvironment* environment) = 0;
    // needed: the bound card still needs its PINs initialised; pinPadPossible: the reader can
    // take them on its keypad. False when the card cannot tell.
    virtual bool isInitPinProgress(bool& needed, bool& pinPadPossible) = 0;
    // Builds the steps of a card profile and reads the card's transport PIN (the card service
    // passes signatureFirst true and abortAllowed false).
    virtual bool prepare(int cardId, bool signatureFirst, bool abortAllowed) = 0;
    // The transport PIN read by prepare (empty when the profile has none); false before prepare.
    virtual bool getTransportPin(SecretUniString& pin) = 0;
    virtual void resetSteps() = 0;
    // The description of one PIN of the card by kind (see SeparatedPinInitRow::kind): name and
    // length bounds.
    virtual void pinName(int kind, CardModPin& pin) = 0;

    // --- The dialogs ---
    // Runs the entry dialog modally over rows. mode 0: keyboard only; 2: with the keypad
    // (expert) button. expectedFirstValue, when not empty, is what row 0 must be typed as. The
    // row font is face/height/weight. True when confirmed; then expert tells whether the user
    // chose the keypad, and values holds one value per row (row 0 first). False when cancelled
    // or when the values cannot be had.
    virtual bool runEntryDialog(const ObjList<SeparatedPinInitRow>& rows, const SecretUniString& expectedFirstValue,
                                int mode, double width, const char* fontFace, int fontHeight, int fontWeight,
                                bool& expert, ObjList<SecretUniString>& values) = 0;
    // Runs the keypad progress dialog over the prepared step object; returns the step object's
    // final state (stateInitialised when every step was done).
    virtual int runKeypadDialog(double width) = 0;
    // An information box, and a warning box, with the card-interface catalog text of code.
    virtual void infoBox(int code) = 0;
    virtual void warnBox(int code) = 0;
    // A warning box with the card-interface catalog text of code, whose one "%s" takes the
    // names of PINs (CARDIFC_PINS_ANSWER_LOST).
    virtual void warnBoxNaming(int code, const UniString& names) = 0;
    // An information box with a text of the card test's catalog (a CTT_... number).
    virtual void infoBoxTestText(int code) = 0;
};
