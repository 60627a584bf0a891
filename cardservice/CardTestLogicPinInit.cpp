// The separated PIN initialisation of cards that leave the factory with their PINs in a transport
// state: a guided dialog sets all of them at once, typed on the keyboard or entered on the
// reader's keypad. The dialogs come from above (SeparatedPinInitUiIfc); the card service holds
// its gate (type 4) while they run on the GUI thread; the card commands go on the calling thread,
// which in the program is not the GUI thread.
#include "cardservice/CardTestLogic.h"
#include "cardservice/SeparatedPinInitUiIfc.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"

#include <cwchar>
#include <vector>

namespace {

// Card-interface result codes of the initialisation.
constexpr int codePinBlocked = 9;
constexpr int codeInitialised = 11;
constexpr int codeWrongTransportPin = 55;
constexpr int codeNotInitialised = 57;
constexpr int codeCardInitialised = 59;

// The profiles: a signature module that opens the initialisation (its card module follows).
constexpr DWORD profileMulticard = 0x7000046;
constexpr DWORD profileMulticardCard = 0x7000047;
constexpr DWORD profileWithPuk = 0x7000049;
constexpr DWORD profileWithPukCard = 0x700004A;
constexpr DWORD profileByLetter = 0x7000052;

constexpr double dialogWidth = 38.0;
constexpr int modeKeypad = 1;
constexpr int entryModeKeyboard = 0;
constexpr int entryModeWithKeypad = 2;

// PIN kinds of the rows.
constexpr int kindTransportPin = 0;
constexpr int kindSignaturePin = 1;
constexpr int kindCardPin = 2;
constexpr int kindSignaturePuk = 3;
constexpr int kindCardPuk = 4;

void appendSecret(SecretUniString& to, const wchar_t* text, size_t count)
{
    const int start = to.length();
    to.resize(start + static_cast<int>(count));
    for (size_t i = 0; i < count; ++i)
        to[start + static_cast<int>(i)] = text[i];
}

void appendSecret(SecretUniString& to, const std::wstring& text)
{
    appendSecret(to, text.data(), text.size());
}

// Both texts hold the same characters.
bool sameSecret(const SecretUniString& a, const SecretUniString& b)
{
    if (a.length() != b.length())
        return false;
    const wchar_t* x = a.w_str();
    const wchar_t* y = b.w_str();
    for (int i = 0; i < a.length(); ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

// The names of the PINs given by their references, from the new-PIN rows, joined by ", ";
// empty when a reference has no row with a name.
UniString namesOfPins(const std::vector<BYTE>& references, const ObjList<SeparatedPinInitRow>& rows)
{
    std::wstring names;
    for (const BYTE reference : references) {
        const SeparatedPinInitRow* found = nullptr;
        for (const SeparatedPinInitRow* row : rows)
            if (row->newPinRow && row->pin.reference == reference)
                found = row;
        if (found == nullptr || found->pin.name.wstr().empty())
            return UniString();
        if (!names.empty())
            names += L", ";
        names += found->pin.name.wstr();
    }
    return UniString(names);
}

// Each new value the dialog must give after the transport PIN, by profile.
int newValueCount(DWORD cardId)
{
    switch (cardId) {
    case profileMulticard:
        return 2;
    case profileWithPuk:
        return 4;
    case profileByLetter:
        return 1;
    default:
        return -1;
    }
}

} // namespace

void CardTestLogic::setSeparatedPinInitUi(std::shared_ptr<SeparatedPinInitUiIfc> ui)
{
    pinInitUi = std::move(ui);
}

int CardTestLogic::initPinsTkarvo(CTLSessions& sessionA, CTLSessions& sessionB, const SecretUniString& transportPin,
                                  const ObjList<SecretUniString>& newPins)
{
    CwlThInvocation scope("CardTestLogic::initPinsTkarvo");
    SignEnvironment* environmentA = nullptr;
    SignEnvironment* environmentB = nullptr;
    if (!handler->getSessionSE(sessionA.session, environmentA) || !handler->getSessionSE(sessionB.session, environmentB))
        return codeNotInitialised;
    for (CTLSessions* session : {&sessionA, &sessionB})
        if (session->session.cardLog)
            session->session.cardLog->log(SmartCardLog::outcomeBits, true);

    environmentA->forgetPinAnswer();
    const bool done = newPins.count() == 1 ? environmentA->initPin(transportPin, *newPins.at(0))
                                           : environmentA->initPins(transportPin, newPins);
    if (done) {
        sessionA.signer.keyInfo.pinInitialised = true;
        sessionB.signer.keyInfo.pinInitialised = true;
        return codeInitialised;
    }
    AllCards::PinAnswer answer;
    if (environmentA->getPinAnswer(answer) && answer.newPinUnanswered) {
        traceMessage(&scope, "new pin sent, no answer");
        return CARDIFC_PIN_ANSWER_LOST;
    }
    const SmartCardLog* log = sessionA.session.cardLog.get();
    if (log == nullptr)
        return codeNotInitialised;
    if (log->isPinBlocked()) {
        traceMessage(&scope, "pin blocked");
        return codePinBlocked;
    }
    if (log->isPinWrong()) {
        traceMessage(&scope, "pin wrong");
        return codeWrongTransportPin;
    }
    if (log->isPinOk())
        traceMessage(&scope, "verify pin succeed");
    return codeNotInitialised;
}

bool CardTestLogic::seperatedPinInit(bool, int mode)
{
    CwlThInvocation scope("CardTestLogic::seperatedPinInit");
    // Without dialogs nothing can be asked: the card is not touched.
    const std::shared_ptr<SeparatedPinInitUiIfc> ui = pinInitUi;
    if (!ui) {
        traceMessage(&scope, "no dialogs");
        return false;
    }
    if (!loginAccess(accessOther))
        return false;

    bool success = false;
    [&] {
        int readerIndex = -1;
        {
            platform::CriticalSectionLock lock(&resultLock);
            readerIndex = readerCards.activeReader;
        }
        if (readerIndex < 0 || readerIndex >= readers.count())
            return;
        CTLReader& reader = *readers.at(readerIndex);
        if (!reader.connected || reader.sessions.count() == 0)
            return;

        // The session that opens the initialisation (A) and its card module (B).
        bool stepWise = false;
        bool keypadPossible = false;
        CTLSessions* sessionA = nullptr;
        CTLSessions* sessionB = nullptr;
        DWORD cardId = 0;
        bool found = false;
        for (CTLSessions* session : reader.sessions) {
            SignEnvironment* environment = nullptr;
            if (!handler->getSessionSE(session->session, environment))
                continue;
            if (!stepWise) {
                ui->bindStep(handler.get(), environment);
                bool needed = false;
                bool keypad = keypadPossible;
                if (ui->isInitPinProgress(needed, keypad)) {
                    stepWise = needed;
                    keypadPossible = keypad;
                }
            }
            const DWORD id = session->session.info.cardType.cardId;
            if (id == profileMulticard || id == profileWithPuk || id == profileByLetter) {
                cardId = id;
                sessionA = session;
                sessionB = session;
            } else if (id == profileMulticardCard || id == profileWithPukCard) {
                sessionB = session;
            }
            if (sessionA != nullptr && sessionB != nullptr && stepWise) {
                found = true;
                break;
            }
        }
        if (!found)
            return;

        if (!ui->prepare(static_cast<int>(cardId), true, false))
            return;
        SecretUniString transportPin;
        if (!ui->getTransportPin(transportPin)) {
            ui->resetSteps();
            return;
        }

        // The rows of the entry dialog.
        const std::wstring lengthHint = L"8" + getCardIfcMsg(SIP_PINLENGTH_TEXT);
        ObjList<SeparatedPinInitRow> rows;
        auto addRow = [&](int kind, int topText) -> SeparatedPinInitRow& {
            auto* row = new SeparatedPinInitRow;
            row->kind = kind;
            row->topTextCode = topText;
            ui->pinName(kind, row->pin);
            if (kind == kindTransportPin) {
                row->enteredOnce = true;
                row->transportPinRow = true;
            } else {
                row->newPinRow = true;
                appendSecret(row->description, lengthHint);
            }
            rows.add(row);
            return *row;
        };
        if (cardId == profileByLetter) {
            addRow(kindTransportPin, SIP_TPIN_TOPTEXT_PINLETTER);
            addRow(kindSignaturePin, SIP_SIGGPIN_TOPTEXT);
        } else {
            SeparatedPinInitRow& first = addRow(kindTransportPin, SIP_TPIN_TOPTEXT);
            // "%s: %s" of the PIN name and the value read from the card.
            appendSecret(first.description, first.pin.name.wstr());
            appendSecret(first.description, L": ", 2);
            appendSecret(first.description, transportPin.w_str(), static_cast<size_t>(transportPin.length()));
            if (cardId == profileMulticard) {
                addRow(kindSignaturePin, SIP_SIGGPIN_TOPTEXT);
                addRow(kindCardPin, SIP_CARDPIN_TOPTEXT);
            } else {
                addRow(kindSignaturePin, SIP_SIGGPINPUK_TOPTEXT);
                addRow(kindSignaturePuk, -1);
                addRow(kindCardPin, SIP_CARDPINPUK_TOPTEXT);
                addRow(kindCardPuk, -1);
            }
        }

        bool keypadPath = false;
        if (mode == modeKeypad) {
            if (!keypadPossible) {
                ui->infoBoxTestText(CTT_DLGWARN_NO_CTAPIREADER);
                return;
            }
            keypadPath = true;
        } else {
            bool expert = false;
            ObjList<SecretUniString> values;
            if (!ui->runEntryDialog(rows, transportPin, keypadPossible ? entryModeWithKeypad : entryModeKeyboard,
                                    dialogWidth, "Arial", 16, 1000, expert, values))
                return;
            if (expert) {
                keypadPath = true;
            } else {
                if (values.count() == 0)
                    return;
                SecretUniString typed = *values.at(0);
                values.removeAt(0);
                if (values.count() != newValueCount(cardId))
                    return;
                if (!transportPin.isEmpty() && !sameSecret(typed, transportPin))
                    return;
                const int result = initPinsTkarvo(*sessionA, *sessionB, typed, values);
                if (result == codeInitialised) {
                    ui->infoBox(codeCardInitialised);
                    success = true;
                } else if (result == CARDIFC_PIN_ANSWER_LOST) {
                    // Cut off on the way: the box names every PIN the card took or may have
                    // taken a new value for; the others keep their transport state.
                    AllCards::PinAnswer answer;
                    SignEnvironment* environment = nullptr;
                    UniString names;
                    if (handler->getSessionSE(sessionA->session, environment) && environment->getPinAnswer(answer))
                        names = namesOfPins(answer.newValueReferences, rows);
                    if (names.isEmpty())
                        ui->warnBox(result);
                    else
                        ui->warnBoxNaming(CARDIFC_PINS_ANSWER_LOST, names);
                } else {
                    ui->warnBox(result);
                }
            }
        }
        if (keypadPath) {
            if (ui->runKeypadDialog(dialogWidth) == SeparatedPinInitUiIfc::stateInitialised) {
                sessionA->signer.keyInfo.pinInitialised = true;
                sessionB->signer.keyInfo.pinInitialised = true;
                success = true;
            }
        }
    }();

    // The PIN state of every session read back while the published list cannot change under it,
    // then published before the gate is released.
    {
        platform::CriticalSectionLock lock(&resultLock);
        const int active = readerCards.activeReader;
        if (success && active >= 0 && active < readers.count())
            readers.at(active)->pinInitPending = false;
        updateCardSessions(nullptr);
    }
    publishReaderCards();
    logoutAccess();
    return success;
}
