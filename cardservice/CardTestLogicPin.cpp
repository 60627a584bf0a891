// PIN change, unblock and initialisation on the PIN page, typed or on the reader's keypad.
#include "cardservice/CardTestLogic.h"
#include "catalogs/MsgKeys.h"

namespace {

// Card-interface result codes (keys CARDIFC_...).
constexpr int codeUnknownError = 1;
constexpr int codeWrongPin = 7;
constexpr int codePinBlocked = 9;
constexpr int codePinInitialised = 11;
constexpr int codeNoCertificate = 15;
constexpr int codePinChanged = 17;
constexpr int codePinReset = 18;
constexpr int codeKeypadTimeout = 23;
constexpr int codeKeypadAbort = 24;
constexpr int codeNewPinUnanswered = CARDIFC_PIN_ANSWER_LOST;
constexpr int codeWrongPuk = CARDIFC_WRONG_PUK;
constexpr int codePukBlocked = CARDIFC_PUK_BLOCKED;

// Sets the handler's prompt flag for the length of one call.
class PromptFlagScope {
public:
    PromptFlagScope(SignEnvironmentHandler& handler, bool value) : handler(handler) { handler.setPromptFlag(value); }
    ~PromptFlagScope() { handler.setPromptFlag(false); }
    PromptFlagScope(const PromptFlagScope&) = delete;
    PromptFlagScope& operator=(const PromptFlagScope&) = delete;

private:
    SignEnvironmentHandler& handler;
};

} // namespace

int CardTestLogic::changePin(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex, bool reset,
                             const SecretUniString& pin1, const SecretUniString& pin2, int& retries)
{
    return changePinDo(progressMessages, false, sessionNumber, readerIndex, sessionIndex, reset, pin1, pin2, retries);
}

int CardTestLogic::changePinOnPinPad(bool progressMessages, int sessionNumber, int readerIndex, int sessionIndex,
                                     int& retries)
{
    const SecretUniString none;
    return changePinDo(progressMessages, true, sessionNumber, readerIndex, sessionIndex, false, none, none, retries);
}

int CardTestLogic::changePinDo(bool progressMessages, bool onPinPad, int sessionNumber, int readerIndex,
                               int sessionIndex, bool reset, const SecretUniString& pin1, const SecretUniString& pin2,
                               int& retries)
{
    if (!loginAccess(accessOther))
        return codeUnknownError;
    int code = codeUnknownError;
    {
        // The prompt flag belongs to the gate's holder: a refused call leaves that of a keypad
        // operation in progress alone.
        PromptFlagScope prompts(*handler, progressMessages);
        CwlThInvocation scope("QuintorSmartServiceLogic::changePinDo");
        CTLSessions* session = nullptr;
        bool succeeded = false;
        bool timedOut = false;
        bool aborted = false;
        bool initialisation = false;
        const bool found = findCardSession(readerIndex, sessionIndex, session) &&
                           session->signer.keyInfo.sessionNumber == sessionNumber;
        if (!found) {
            code = codeNoCertificate;
        } else {
            CardSignerKeyInfo& key = session->signer.keyInfo;
            SESession& se = session->session;
            retries = -1;
            initialisation = !key.pinInitialised;
            if (onPinPad && !(initialisation ? key.initOnPinPad : key.changeOnPinPad)) {
                code = codeUnknownError;
                session = nullptr;
            }
            if (session != nullptr) {
                if (se.cardLog)
                    se.cardLog->log(SmartCardLog::outcomeBits, true);
                handler->forgetPinAnswer(se);
                if (reset)
                    succeeded = handler->resetRetryCounter(se, pin1, pin2);
                else if (onPinPad && initialisation)
                    succeeded = handler->initPinKl23(se, timedOut, aborted);
                else if (onPinPad)
                    succeeded = handler->changePinKl23(se, timedOut, aborted);
                else if (initialisation)
                    succeeded = handler->initPin(se, pin1, pin2);
                else
                    succeeded = handler->changePin(se, pin1, pin2);

                // The card's answer to the operation's last PIN command, before anything else
                // is sent.
                AllCards::PinAnswer answer;
                if (!handler->getPinAnswer(se, answer))
                    answer = AllCards::PinAnswer();
                bool mustInit = false;
                key.pinInitialised = handler->mustPinInitialize(se, mustInit) ? !mustInit : true;
                int counter = -1;
                if (!handler->getFbz(se, counter))
                    counter = -1;
                // A family that reads no retry counter: the tries the answer told (63 Cx; 0
                // for 63 C0 and 69 83).
                retries = counter >= 0 ? counter : answer.triesLeft;
                if (!reset && !initialisation)
                    key.retryCounter = retries;
                else if (counter >= 0 || succeeded || !reset)
                    // The answer of an unblock or initialisation counts the PUK's or the
                    // transport PIN's tries, not the PIN's: only the PIN's own counter is kept.
                    // A failed unblock leaves the PIN as blocked as it was.
                    key.retryCounter = counter;

                code = 0;
                if (!succeeded && answer.newPinUnanswered) {
                    // The new PIN left for the card and no answer came back (the card taken out
                    // or reset, silent, the service gone): the card may hold it now, and no
                    // later answer tells otherwise.
                    traceMessage(&scope, "new pin sent, no answer");
                    code = codeNewPinUnanswered;
                } else if (se.cardLog && reset) {
                    // The PIN status of an unblocking is the PUK's, and so are the tries its
                    // answer tells (no family reads a PUK counter): a wrong PUK with the tries it
                    // has left, or none when the answer told none; a PUK that is used up (blocked,
                    // or wrong on its last try) leaves the PIN blocked for good.
                    const bool pukWrong = se.cardLog->isPinWrong();
                    if (se.cardLog->isPinBlocked() || (pukWrong && (answer.blocked || answer.triesLeft == 0))) {
                        traceMessage(&scope, "puk blocked");
                        code = codePukBlocked;
                        key.pukUsedUp = true;
                        retries = 0;
                    } else if (pukWrong) {
                        traceMessage(&scope, "puk wrong");
                        code = codeWrongPuk;
                        retries = answer.triesLeft;
                    }
                } else if (se.cardLog) {
                    if (se.cardLog->isPinBlocked() || (answer.blocked && se.cardLog->isPinWrong())) {
                        traceMessage(&scope, "pin blocked");
                        code = codePinBlocked;
                    } else if (se.cardLog->isPinWrong()) {
                        traceMessage(&scope, "pin wrong");
                        code = codeWrongPin;
                    } else if (se.cardLog->isPinOk()) {
                        traceMessage(&scope, "verify pin succeed");
                    }
                }
                if (reset && succeeded)
                    key.pukUsedUp = false;
                if (code == 0) {
                    if (succeeded)
                        code = reset ? codePinReset : initialisation ? codePinInitialised : codePinChanged;
                    else if (onPinPad && timedOut)
                        code = codeKeypadTimeout;
                    else if (onPinPad && aborted)
                        code = codeKeypadAbort;
                    else
                        code = codeUnknownError;
                }
            }
        }
        // Published while the gate is still held: the next holder may release the readers and
        // sessions the list is filled from.
        if (code == codePinReset || code == codePinInitialised || code == codePinChanged)
            publishReaderCards();
    }
    logoutAccess();
    return code;
}
