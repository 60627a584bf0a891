// SEInitChangePinProgress: the step logic of the separated PIN initialisation.
//
// Some signature cards come with a transport PIN and must have their PINs (on some profiles
// also their PUKs) set before first use, in a fixed order of card commands that must not be
// broken off once the transport PIN has been used. The step logic turns the card profile code
// of a signature environment into a list of steps and runs one step per stepWork call against
// the card, the PIN entries on the reader's keypad:
//
//     SEInitChangePinProgress progress;
//     progress.setSignEnvironment(&handler, se);
//     bool needed = false, pinPad = false;
//     if (progress.isInitPinProgress(needed, pinPad) && needed &&
//         progress.prepare(0x07000046, true, false)) {
//         int result = SEInitChangePinProgress::resultGoOn;
//         do
//             progress.stepWork(result);           // the progress dialog's worker
//         while (result == SEInitChangePinProgress::resultGoOn);
//     }
//
// After every step the result code says whether to go on (0), let the user repeat the step
// (1 to 3, the caller decides) or stop (4 to 8). A shown step that failed stays current and
// runs again on the next call; a hidden step advances even when it failed, so that its failure
// code ends the run.
//
// No lock: one thread at a time. The GUI thread prepares the object and reads the counts and
// names, which do not change after prepare; the progress worker then runs stepWork. No PIN
// passes through this class: the keypad takes them, and the transport PIN read from the card
// stays in a SecretUniString and is never traced.
#pragma once

#include "cards/model/CardModPin.h"
#include "cards/model/SecureVerifyPinInfo.h"
#include "cards/model/SignMod.h"
#include "cardservice/SignEnvironmentInfo.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

#include <vector>

class AllCards;
class CwlInvocation;
class SignEnvironment;
class SignEnvironmentHandler;

// One step of the initialisation.
class SEProgressStep {
public:
    enum Kind : int {
        // Selects the card's master file.
        SelectMaster = 0,
        // Selects the directory in which the keypad verification takes place.
        SelectVerifyDirectory = 1,
        // The transport PIN of module pinIndex, entered on the keypad and verified by the card.
        VerifyTransportPin = 2,
        // The new PIN of module pinIndex, entered on the keypad (the card's init template).
        SetPin = 3,
        // The same for the module's PUK.
        SetPuk = 4,
        // Selects EF FE 15 and increases its record: the card's mark of a finished
        // initialisation.
        FinishCheck = 5,
        // RESET RETRY COUNTER without data for the PUK of module pinIndex.
        ResetRetryCounter = 6,
    };

    SEProgressStep() = default;
    SEProgressStep(int kind, int pinIndex, bool shown, bool retryPossible)
        : kind(kind), pinIndex(pinIndex), shown(shown), retryPossible(retryPossible)
    {
    }

    int kind = SelectMaster;
    // Index into the module list (0 or 1); 0 for kinds that address no PIN.
    int pinIndex = 0;
    // The step has its own row in the progress list.
    bool shown = false;
    // A failure is "start again" (5) rather than "card unusable" (6): the steps before the
    // transport PIN is used.
    bool retryPossible = false;
    // Left empty by the step logic.
    SecretUniString value;
};

class SEInitChangePinProgress {
public:
    // The result codes of stepWork.
    enum Result : int {
        // The step is done, or nothing happened: call stepWork again.
        resultGoOn = 0,
        // The keypad entry timed out or was cancelled before the transport PIN was used.
        resultBrokenOffBefore = 1,
        // The keypad entry timed out or was cancelled afterwards, or a keypad step failed
        // otherwise.
        resultBrokenOffAfter = 2,
        resultWrongTransportPin = 3,
        resultTransportPinBlocked = 4,
        // Failed; the initialisation can be started again.
        resultRestartPossible = 5,
        // Failed; the card is unusable.
        resultCardUnusable = 6,
        // All steps done: the card is initialised.
        resultInitialised = 7,
        // A keypad entry of a new PIN or PUK left for the card and got no answer from it: the
        // card may have taken it (answerLostNames names the PINs it took or may have taken).
        resultAnswerLost = 8,
    };

    // The signature-module profiles prepare accepts (each with its card module), and the
    // further profile isInitPinProgress asks about.
    static constexpr DWORD profileMulticard = 0x07000046;
    static constexpr DWORD profileMulticardCard = 0x07000047;
    static constexpr DWORD profileWithPuk = 0x07000049;
    static constexpr DWORD profileWithPukCard = 0x0700004A;
    static constexpr DWORD profileByLetter = 0x07000052;
    static constexpr DWORD profileKeypadOnly = 0x07000050;

    // The PIN descriptions getPinName gives by type.
    enum PinType : int {
        typeTransportPin = 0,
        typeSignaturePin = 1,
        typeCardPin = 2,
        typeSignaturePuk = 3,
        typeCardPuk = 4,
    };

    // Not prepared, no environment, no steps, aborts allowed.
    SEInitChangePinProgress() = default;
    SEInitChangePinProgress(const SEInitChangePinProgress&) = delete;
    SEInitChangePinProgress& operator=(const SEInitChangePinProgress&) = delete;

    // Binds the environment (neither is owned) and fetches its card object; null clears the
    // card too.
    void setSignEnvironment(SignEnvironmentHandler* handler, SignEnvironment* environment);
    // Whether the bound environment waits for the separated initialisation. needed starts
    // false; for the profiles 0x07000046, 0x07000049, 0x07000052 and 0x07000050 it is the
    // card's answer, and pinPadCapable whether the reader takes the entries on its keypad
    // (false when that cannot be asked). False without an environment or when the card cannot
    // tell; true otherwise.
    bool isInitPinProgress(bool& needed, bool& pinPadCapable);
    // Builds the module list and the steps of a signature-module profile code, back to the
    // first step, and reads the transport PIN stored on the card (not on 0x07000052, whose
    // holder has it by letter). False for an unknown code (nothing changes) or when the
    // transport PIN cannot be read (the steps stand all the same).
    bool prepare(int profileCode, bool signatureFirst, bool abortAllowed);
    // The transport PIN read by prepare (empty when none was read); false before prepare.
    bool getTransportPin(SecretUniString& pin) const;
    // Back to the first step (after prepare).
    void resetSteps();
    // Runs the current step (see the file comment); result is one of Result.
    void stepWork(int& result);
    // The finishing check once more, selecting the keypad directory again when EF FE 15 is not
    // found, unless it succeeded already.
    void finalWork();

    // The shown steps: their number, the index of the current one (the next one while a hidden
    // step runs between two shown ones, the count after the last, -1 before the first) and the
    // n-th of them.
    int getVisibleStepCount() const;
    int getCurrentVisibleIndex() const;
    bool getVisibleStep(int n, const SEProgressStep*& step) const;
    // The display name of the PIN the n-th shown step addresses (empty when there is none).
    void getPinName(int n, UniString& name);
    // Its length: "8 " for exactly 8 characters, "6-8" for 6 to 8 (empty when unknown).
    void getPinLengthText(int n, UniString& text);
    // The description of one PIN of the card (PinType) for the entry dialog; another type
    // leaves pin unchanged.
    void getPinName(int type, CardModPin& pin);
    // Whether the environment's reader is configured as a CT-API reader.
    bool isCtApiReader();
    // After resultAnswerLost: the names of the PINs and PUKs the card took or may have taken a
    // new value for since prepare, in the order entered, joined by ", "; empty when one of them
    // cannot be named.
    UniString answerLostNames();

    int getLastResult() const { return lastResult; }
    int getCurrentStep() const { return currentStep; }
    bool isPrepared() const { return prepared; }
    bool isFinalDone() const { return finalDone; }
    bool isAbortAllowed() const { return abortAllowed; }
    const ObjList<SEProgressStep>& getSteps() const { return steps; }
    const std::vector<int>& getModuleIds() const { return moduleIds; }

private:
    // The description and keypad template of one PIN of module pinIndex: the transport PIN,
    // else the PUK, else the PIN; the verify template, else the init template. The description
    // is written before the template is fetched. Failures are traced in scope.
    bool modulePinData(CwlInvocation* scope, bool verifyTemplate, bool transportPin, bool puk, int pinIndex,
                       CardModPin& pin, SecureVerifyPinInfo& keypadTemplate);
    // The same for the PIN a step addresses (kinds 2, 3, 4 and 6).
    bool stepPinData(CwlInvocation* scope, const SEProgressStep& step, CardModPin& pin,
                     SecureVerifyPinInfo& keypadTemplate);
    // The shown step n, or null.
    const SEProgressStep* visibleStep(int n) const;
    // One keypad entry of a step; true when the card took it.
    bool keypadEntry(CwlInvocation* scope, const SEProgressStep& step, int& result);
    void resetRetryCounter(CwlInvocation* scope, const SEProgressStep& step);
    // Selects EF FE 15 (with retry: the keypad directory and FE 15 again when it is not found)
    // and increases its record; success sets finalDone. Never reports failure.
    void finishCheck(bool retry);

    bool prepared = false;
    bool finalDone = false;
    bool abortAllowed = true;
    SignEnvironmentHandler* handler = nullptr;
    SignEnvironment* environment = nullptr;
    AllCards* card = nullptr;
    SignEnvironmentInfo environmentInfo;
    SecretUniString transportPin;
    int lastResult = resultGoOn;
    int currentStep = 0;
    ObjList<SEProgressStep> steps;
    std::vector<int> moduleIds;
};
