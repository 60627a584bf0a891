/*
 * Runs the first setting of a signature card's PINs and PUKs as a list of steps, with the entries
 * made on the reader's keypad. setSignEnvironment binds the card's environment, prepare picks the
 * profile and builds the step list, and each stepWork call then performs the one step at
 * currentStep and reports a result code. A shown step that fails stays current so that it can be
 * repeated, while a hidden one is passed. The queries for the display read the same list and
 * position, so they follow the run without a state of their own. After the last step finalWork
 * makes up for a finish mark that was not yet set.
 */
#include "dialogs/SEInitChangePinProgress.h"

#include "cards/model/AllCards.h"
#include "cardservice/SessionLogs.h"
#include "cardservice/SignEnvironment.h"
#include "cardservice/SignEnvironmentHandler.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/HWSlotParam.h"
#include "readers/handler/HWSlotHandler.h"

#include <algorithm>
#include <iterator>

namespace {

// A signature-module profile: its two modules, whether the PUKs are set too, and whether the
// card holds the transport PIN.
struct Profile {
    // The code prepare searches for. A profile with two modules has two rows, so the code of
    // either module finds the same pair.
    DWORD code;
    // The signature module comes first and the card module second; a step's pinIndex picks between
    // them. The by-letter profile repeats its single module.
    DWORD modules[2];
    bool withPuk;
    // When false, prepare does not ask the card for the transport PIN and leaves the stored one
    // empty.
    bool transportPinOnCard;
};

constexpr Profile profiles[] = {
    {SEInitChangePinProgress::profileMulticard,
     {SEInitChangePinProgress::profileMulticard, SEInitChangePinProgress::profileMulticardCard}, false, true},
    {SEInitChangePinProgress::profileMulticardCard,
     {SEInitChangePinProgress::profileMulticard, SEInitChangePinProgress::profileMulticardCard}, false, true},
    {SEInitChangePinProgress::profileWithPuk,
     {SEInitChangePinProgress::profileWithPuk, SEInitChangePinProgress::profileWithPukCard}, true, true},
    {SEInitChangePinProgress::profileWithPukCard,
     {SEInitChangePinProgress::profileWithPuk, SEInitChangePinProgress::profileWithPukCard}, true, true},
    {SEInitChangePinProgress::profileByLetter,
     {SEInitChangePinProgress::profileByLetter, SEInitChangePinProgress::profileByLetter}, false, false},
};

// The profiles whose environments isInitPinProgress asks about.
constexpr DWORD initProfiles[] = {
    SEInitChangePinProgress::profileMulticard,
    SEInitChangePinProgress::profileWithPuk,
    SEInitChangePinProgress::profileByLetter,
    SEInitChangePinProgress::profileKeypadOnly,
};

// One row of a step list; pukOnly rows belong to the profiles that set the PUKs.
struct StepRow {
    int kind;
    // Index into the profile's modules: 0 for the first, 1 for the second. Steps without a PIN
    // carry 0, which is not read for them.
    int pinIndex;
    // Shown steps are counted and named for the user, and stay current when they fail. Hidden ones
    // run in between and are passed either way.
    bool shown;
    // True for the steps up to and including the first transport PIN entry, before a PIN has been
    // set. A failure there allows a new start; later the same failure means a card that cannot be
    // used.
    bool retryPossible;
    bool pukOnly;
};

using K = SEProgressStep;

// Two modules, the signature module first.
constexpr StepRow signatureFirstSteps[] = {
    {K::SelectVerifyDirectory, 0, false, true, false},
    {K::VerifyTransportPin, 0, true, true, false},
    {K::SetPin, 0, true, false, false},
    {K::FinishCheck, 0, false, false, false},
    {K::SetPuk, 0, true, false, true},
    {K::SelectMaster, 0, false, false, false},
    {K::VerifyTransportPin, 1, true, false, false},
    {K::SetPin, 1, true, false, false},
    {K::SetPuk, 1, true, false, true},
};

// Two modules, the card module first.
constexpr StepRow cardFirstSteps[] = {
    {K::SelectMaster, 0, false, true, false},
    {K::VerifyTransportPin, 1, true, true, false},
    {K::SetPin, 1, true, false, false},
    {K::SetPuk, 1, true, false, true},
    {K::SelectVerifyDirectory, 0, false, false, false},
    {K::VerifyTransportPin, 0, true, false, false},
    {K::SetPin, 0, true, false, false},
    {K::FinishCheck, 0, false, false, false},
    {K::SetPuk, 0, true, false, true},
};

// The one-module profile whose transport PIN comes by letter.
constexpr StepRow byLetterSteps[] = {
    {K::SelectVerifyDirectory, 0, false, true, false},
    {K::VerifyTransportPin, 0, true, true, false},
    {K::SetPin, 0, true, false, false},
    {K::ResetRetryCounter, 0, false, false, false},
    {K::FinishCheck, 0, false, false, false},
    {K::SelectMaster, 0, false, false, false},
};

// The file whose record a finished initialisation increases.
constexpr CardFileId finishFile = {0xFE, 0x15};
// RESET RETRY COUNTER without data; P2 is the PUK's reference, then Le 00.
constexpr BYTE resetRetryCounterHeader[] = {0x00, 0x2C, 0x03};

// The code arrives as an int and is compared as DWORD, so a code with its top bit set, negative as
// an int, still matches.
const Profile* findProfile(int code)
{
    for (const Profile& profile : profiles)
        if (profile.code == static_cast<DWORD>(code))
            return &profile;
    return nullptr;
}

// The array size is deduced from the table, so a row can be added without changing a count. The
// signature-first table has nine rows; without PUKs the two pukOnly rows drop out and seven steps
// remain.
template <std::size_t N>
void buildSteps(const StepRow (&rows)[N], bool withPuk, ObjList<SEProgressStep>& steps)
{
    steps.clear();
    for (const StepRow& row : rows)
        if (withPuk || !row.pukOnly)
            steps.add(new SEProgressStep(row.kind, row.pinIndex, row.shown, row.retryPossible));
}

} // namespace

void SEInitChangePinProgress::setSignEnvironment(SignEnvironmentHandler* newHandler, SignEnvironment* newEnvironment)
{
    CwlThInvocation inv("SEInitChangePinProgress::setSignEnvironment");
    handler = newHandler;
    environment = newEnvironment;
    // A card of an earlier environment must not outlive its binding.
    card = nullptr;
    // The result is not checked here: without a card the pointer is null, which the PIN queries
    // test for, and stepWork fetches the card again for itself.
    if (environment != nullptr)
        environment->getCard(card);
}

bool SEInitChangePinProgress::isInitPinProgress(bool& needed, bool& pinPadCapable)
{
    CwlThInvocation inv("SEInitChangePinProgress::isInitPinProgress");
    // Set before the first return, so a caller that ignores a failure reads "not needed".
    // pinPadCapable is written further down and keeps the caller's value on the earlier returns.
    needed = false;
    if (environment == nullptr) {
        traceMessage(&inv, "se == NULL");
        return false;
    }
    environment->fillInfo(environmentInfo);
    const DWORD profile = environmentInfo.cardType.cardId;
    // Another card type is an answer, not a failure: the call returns true and needed stays false.
    if (std::find(std::begin(initProfiles), std::end(initProfiles), profile) == std::end(initProfiles))
        return true;
    if (!environment->mustPinInitialize(needed))
        return false;
    // A failed query counts as a reader that cannot do it; the answer about needed remains valid.
    if (!environment->isChangePinAbleKl23(pinPadCapable))
        pinPadCapable = false;
    return true;
}

bool SEInitChangePinProgress::prepare(int profileCode, bool signatureFirst, bool newAbortAllowed)
{
    CwlThInvocation inv("SEInitChangePinProgress::prepare");
    const Profile* profile = findProfile(profileCode);
    if (profile == nullptr) {
        // Returns before anything is changed, so the steps and position of an earlier prepare stay
        // as they were.
        traceMessage(&inv, "unknown profile %.8X", static_cast<unsigned>(profileCode));
        return false;
    }
    moduleIds.assign(std::begin(profile->modules), std::end(profile->modules));
    // The by-letter profile has one module, so signatureFirst has no effect on it.
    if (profile->code == profileByLetter)
        buildSteps(byLetterSteps, false, steps);
    else if (signatureFirst)
        buildSteps(signatureFirstSteps, profile->withPuk, steps);
    else
        buildSteps(cardFirstSteps, profile->withPuk, steps);
    // Everything a previous run left behind is reset here, including finalDone, without which
    // finalWork would skip the finish mark of the new run.
    lastResult = resultGoOn;
    currentStep = 0;
    finalDone = false;
    abortAllowed = newAbortAllowed;
    // Emptied first, so that no PIN of an earlier card remains when this profile has none to
    // fetch.
    transportPin.resize(0);
    prepared = true;
    // What the card answers from here on tells which PINs it took.
    if (card != nullptr)
        card->forgetPinAnswer();
    // With a PIN that came by letter there is nothing to read from the card; getTransportPin then
    // hands out the empty value.
    if (!profile->transportPinOnCard)
        return true;
    if (environment == nullptr) {
        traceMessage(&inv, "se == NULL");
        return false;
    }
    return environment->cGetTransportPinValue(transportPin);
}

bool SEInitChangePinProgress::getTransportPin(SecretUniString& pin) const
{
    CwlThInvocation inv("SEInitChangePinProgress::getTransportPin");
    // Without prepare there is no value to hand out, and pin keeps what the caller had in it.
    if (!prepared) {
        traceMessage(&inv, "no prepare call");
        return false;
    }
    pin = transportPin;
    return true;
}

void SEInitChangePinProgress::resetSteps()
{
    CwlThInvocation inv("SEInitChangePinProgress::resetSteps");
    // Moves the position alone; the step list and the transport PIN from prepare stay in use.
    if (prepared)
        currentStep = 0;
}

bool SEInitChangePinProgress::modulePinData(CwlInvocation* scope, bool verifyTemplate, bool transportPinWanted,
                                            bool puk, int pinIndex, CardModPin& pin,
                                            SecureVerifyPinInfo& keypadTemplate)
{
    // moduleIds is empty until prepare has run, so any index is refused before then.
    if (pinIndex < 0 || pinIndex >= static_cast<int>(moduleIds.size())) {
        traceMessage(scope, "invalid pin num");
        return false;
    }
    SignMod module;
    // The null test must come first, as the second half calls through card. setToMod fills module
    // with the PIN descriptions of the chosen module.
    if (card == nullptr ||
        !card->setToMod(&module, CardTypeEntry{static_cast<DWORD>(moduleIds[static_cast<std::size_t>(pinIndex)]), -1, 0})) {
        traceMessage(scope, "get mod failed");
        return false;
    }
    // The transport PIN takes precedence over puk. Both are optional in a module and their absence
    // is a failure, whereas the normal PIN is taken without a test.
    if (transportPinWanted) {
        if (!module.hasTransportPin) {
            traceMessage(scope, "no tpin");
            return false;
        }
        pin = module.transportPin;
    } else if (puk) {
        if (!module.hasResetPin) {
            traceMessage(scope, "no puk");
            return false;
        }
        pin = module.resetPin;
    } else {
        pin = module.pin;
    }
    // pin is already filled at this point, so a false from here can still leave a usable PIN
    // description with the caller. The two templates differ by purpose: one for checking a PIN,
    // the other for setting one.
    const bool fetched = environment != nullptr && (verifyTemplate ? environment->cGetSecureVerifyBytes(keypadTemplate)
                                                                   : environment->cGetSecureInitPinBytes(keypadTemplate));
    if (!fetched) {
        traceMessage(scope, "no secure verify bytes");
        return false;
    }
    return true;
}

bool SEInitChangePinProgress::stepPinData(CwlInvocation* scope, const SEProgressStep& step, CardModPin& pin,
                                          SecureVerifyPinInfo& keypadTemplate)
{
    // Translates a step into the flags of modulePinData. The retry counter step shares the PUK's
    // case because it needs the PUK's reference. Steps that select a directory or do the finish
    // check have no PIN and end in the default.
    switch (step.kind) {
    case SEProgressStep::VerifyTransportPin:
        return modulePinData(scope, true, true, false, step.pinIndex, pin, keypadTemplate);
    case SEProgressStep::SetPin:
        return modulePinData(scope, false, false, false, step.pinIndex, pin, keypadTemplate);
    case SEProgressStep::SetPuk:
    case SEProgressStep::ResetRetryCounter:
        return modulePinData(scope, false, false, true, step.pinIndex, pin, keypadTemplate);
    default:
        traceMessage(scope, "invalid step");
        return false;
    }
}

bool SEInitChangePinProgress::keypadEntry(CwlInvocation* scope, const SEProgressStep& step, int& result)
{
    CardModPin pin;
    SecureVerifyPinInfo keypadTemplate;
    if (!stepPinData(scope, step, pin, keypadTemplate)) {
        // Nothing has been entered yet, so the step's place in the run decides: before the first
        // PIN is set the user may start again, afterwards not.
        result = step.retryPossible ? resultRestartPossible : resultCardUnusable;
        return false;
    }
    // The card's PIN status of a transport-PIN entry tells a wrong PIN from a blocked one.
    RP<SmartCardLog> pinStatus;
    // The log listens to the card during this one entry. It is created for transport PINs alone,
    // so the blocked and wrong cases below cannot apply to a new PIN or PUK.
    if (step.kind == SEProgressStep::VerifyTransportPin) {
        pinStatus = new SmartCardLog;
        card->addLog(pinStatus.get());
    }
    bool timedOut = false;
    bool cancelled = false;
    // environment and card need no test here, because stepPinData succeeds only when both are set.
    const bool entered = environment->verifyKl23(pin, keypadTemplate, timedOut, cancelled);
    if (entered)
        result = resultGoOn;
    else if (step.kind != SEProgressStep::VerifyTransportPin && card->getPinAnswer().newPinUnanswered)
        result = resultAnswerLost;
    else if (timedOut || cancelled)
        result = step.retryPossible ? resultBrokenOffBefore : resultBrokenOffAfter;
    else if (pinStatus != nullptr && pinStatus->isPinBlocked())
        result = resultTransportPinBlocked;
    else if (pinStatus != nullptr && pinStatus->isPinWrong())
        result = resultWrongTransportPin;
    else
        result = resultBrokenOffAfter;
    // Taken off on the success path and on every failure path alike, so the next entry does not
    // write into this log.
    if (pinStatus != nullptr)
        card->removeLog(pinStatus.get());
    return entered;
}

void SEInitChangePinProgress::resetRetryCounter(CwlInvocation* scope, const SEProgressStep& step)
{
    CardModPin puk;
    SecureVerifyPinInfo unused;
    // A module without PUK has nothing to reset.
    if (!stepPinData(scope, step, puk, unused))
        return;
    // Header, reference and length byte make five bytes: with a reference of 05 the command is 00
    // 2C 03 05 00.
    ByteBuffer command(resetRetryCounterHeader, static_cast<int>(sizeof resetRetryCounterHeader));
    command.append(puk.reference);
    command.append(0x00);
    ByteBuffer response;
    // The response is checked with the scope for the trace, but the outcome is not returned;
    // stepWork goes on in either case.
    if (card->sendBytesToCard(command, response))
        card->checkResponse(scope, response);
}

void SEInitChangePinProgress::finishCheck(bool retry)
{
    // Leaves finalDone false, as every failure here does, so finalWork can still try later.
    if (card == nullptr)
        return;
    bool selected = card->selectFile(finishFile);
    // The file is first looked for from the current directory. With retry set, a miss leads to the
    // secure verify directory and a second search, because at the end of a run another directory
    // may be selected.
    if (!selected && retry && environment != nullptr) {
        environment->cSelectSecureVerifyDirectory();
        selected = card->selectFile(finishFile);
    }
    // Set after the record was increased, not after the selection. finalWork reads this flag, so a
    // mark made during the steps is not made a second time at the end.
    if (selected && card->increaseRecord())
        finalDone = true;
}

void SEInitChangePinProgress::stepWork(int& result)
{
    CwlThInvocation inv("SEInitChangePinProgress::stepWork");
    result = resultGoOn;
    if (!prepared) {
        // Each early return also stores lastResult, so it agrees with what the caller receives.
        traceMessage(&inv, "no prepare call");
        result = lastResult = resultRestartPossible;
        return;
    }
    // Covers a call after the last step as well as an empty list. The card is not touched.
    if (currentStep < 0 || currentStep >= steps.count()) {
        result = lastResult = resultRestartPossible;
        return;
    }
    // The card is fetched anew for each step, since it may have been exchanged between two calls.
    // Clearing the pointer first keeps a failed fetch from leaving the old card in place.
    card = nullptr;
    if (environment == nullptr || !environment->getCard(card) || card == nullptr) {
        traceMessage(&inv, "getCard (): failed");
        result = lastResult = resultRestartPossible;
        return;
    }

    const SEProgressStep& step = *steps.at(currentStep);
    // The result for a failed directory selection. In the signature-first list,
    // SelectVerifyDirectory at the start gives a restart, while SelectMaster between the modules
    // gives an unusable card.
    const int failed = step.retryPossible ? resultRestartPossible : resultCardUnusable;
    bool done = false;
    switch (step.kind) {
    case SEProgressStep::SelectMaster:
        done = environment->cSelectMaster();
        if (!done)
            result = failed;
        break;
    case SEProgressStep::SelectVerifyDirectory:
        done = environment->cSelectSecureVerifyDirectory();
        if (!done)
            result = failed;
        break;
    case SEProgressStep::VerifyTransportPin:
    case SEProgressStep::SetPin:
    case SEProgressStep::SetPuk:
        // keypadEntry sets result itself, because it can tell apart more cases than a plain
        // failure.
        done = keypadEntry(&inv, step, result);
        break;
    case SEProgressStep::FinishCheck:
        // Hidden: the run goes on whatever the card says; finalWork tries again at the end.
        finishCheck(false);
        // done stays false here; the position still advances below, because this step is hidden.
        break;
    case SEProgressStep::ResetRetryCounter:
        resetRetryCounter(&inv, step);
        // Counts as done whatever the card answered, so a module without a PUK does not stop the
        // run.
        done = true;
        break;
    default:
        traceMessage(&inv, "invalid step");
        result = resultRestartPossible;
        break;
    }

    // A shown step that failed keeps its place, and the next call repeats it. A hidden step is
    // passed even on failure, and result then carries the failure to the caller.
    if (done || !step.shown) {
        ++currentStep;
        // A failure in the last step skips this block, so a run is reported as initialised only
        // when its last step ended with resultGoOn. Whether finalWork could set the finish mark
        // does not change the result.
        if (currentStep >= steps.count() && result == resultGoOn) {
            finalWork();
            result = resultInitialised;
        }
    }
    // Once the transport PIN is used the user must repeat a broken-off entry, unless the card
    // has gone. A card that went before (a keypad failure of the first entry) is untouched: the
    // initialisation can be started again.
    if (!abortAllowed && result == resultBrokenOffAfter && !environment->isCardPresent())
        result = step.retryPossible ? resultRestartPossible : resultCardUnusable;
    // With no step left there is nothing to continue or repeat, so results in this range become a
    // restart. The test depends on the numeric order of the result constants, which must be kept
    // when one is added.
    if (currentStep >= steps.count() && result >= resultGoOn && result <= resultWrongTransportPin)
        result = resultRestartPossible;
    lastResult = result;
}

void SEInitChangePinProgress::finalWork()
{
    CwlThInvocation inv("SEInitChangePinProgress::finalWork");
    if (!finalDone)
        finishCheck(true);
}

int SEInitChangePinProgress::getVisibleStepCount() const
{
    CwlThInvocation inv("SEInitChangePinProgress::getVisibleStepCount");
    // Both two-module lists give six with PUKs and four without, and the by-letter list gives two.
    return static_cast<int>(std::count_if(steps.begin(), steps.end(), [](const SEProgressStep* step) { return step->shown; }));
}

int SEInitChangePinProgress::getCurrentVisibleIndex() const
{
    CwlThInvocation inv("SEInitChangePinProgress::getCurrentVisibleIndex");
    int before = 0;
    bool anyShown = false;
    // Counts the shown steps before the current one. In the signature-first list, position 2 (the
    // first SetPin) gives 1, since one shown step lies before it. At position 0 no shown step has
    // been reached yet and the result is -1. Past the end it equals the number of visible steps.
    for (int i = 0; i < steps.count() && i <= currentStep; ++i) {
        if (!steps.at(i)->shown)
            continue;
        anyShown = true;
        if (i < currentStep)
            ++before;
    }
    return anyShown ? before : -1;
}

const SEProgressStep* SEInitChangePinProgress::visibleStep(int n) const
{
    if (n < 0)
        return nullptr;
    // n is lowered for shown steps only, because the right side of the && runs after shown is
    // true. For n = 1 the signature-first list yields the SetPin at position 2.
    for (const SEProgressStep* step : steps)
        if (step->shown && n-- == 0)
            return step;
    return nullptr;
}

bool SEInitChangePinProgress::getVisibleStep(int n, const SEProgressStep*& step) const
{
    CwlThInvocation inv("SEInitChangePinProgress::getVisibleStep");
    const SEProgressStep* found = visibleStep(n);
    if (found == nullptr)
        return false;
    // Written on success alone; otherwise the caller's pointer keeps its old value.
    step = found;
    return true;
}

void SEInitChangePinProgress::getPinName(int n, UniString& name)
{
    CwlThInvocation inv("SEInitChangePinProgressItem::getPinName");
    // Cleared first, so an index out of range, a missing card or a module without that PIN gives
    // an empty name.
    name = UniString();
    const SEProgressStep* step = visibleStep(n);
    CardModPin pin;
    SecureVerifyPinInfo keypadTemplate;
    if (step != nullptr && stepPinData(&inv, *step, pin, keypadTemplate))
        name = pin.name;
}

void SEInitChangePinProgress::getPinLengthText(int n, UniString& text)
{
    CwlThInvocation inv("SEInitChangePinProgressItem::getPinName");
    text = UniString();
    const SEProgressStep* step = visibleStep(n);
    CardModPin pin;
    SecureVerifyPinInfo keypadTemplate;
    if (step == nullptr || !stepPinData(&inv, *step, pin, keypadTemplate))
        return;
    // A fixed length is shown as one number with a space after it, "6 ", and a range as "6-8".
    if (pin.minLength == pin.maxLength)
        text.format("%i ", pin.minLength);
    else
        text.format("%i-%i", pin.minLength, pin.maxLength);
}

// Looks up a PIN by type instead of by step, so it does not depend on the position. No success is
// returned: for an unknown type, or when the lookup fails early, pin stays as the caller passed
// it.
void SEInitChangePinProgress::getPinName(int type, CardModPin& pin)
{
    CwlThInvocation inv("SEInitChangePinProgressItem::getPinName");
    SecureVerifyPinInfo keypadTemplate;
    switch (type) {
    case typeTransportPin:
        // The transport PIN is taken from the first module.
        modulePinData(&inv, true, true, false, 0, pin, keypadTemplate);
        break;
    case typeSignaturePin:
    case typeCardPin:
        // The difference gives the module index, 0 for the signature PIN and 1 for the card PIN.
        // This requires the two type constants to follow each other directly; the PUK types below
        // rely on the same.
        modulePinData(&inv, false, false, false, type - typeSignaturePin, pin, keypadTemplate);
        break;
    case typeSignaturePuk:
    case typeCardPuk:
        modulePinData(&inv, false, false, true, type - typeSignaturePuk, pin, keypadTemplate);
        break;
    default:
        break;
    }
}

UniString SEInitChangePinProgress::answerLostNames()
{
    CwlThInvocation inv("SEInitChangePinProgress::answerLostNames");
    if (card == nullptr)
        return UniString();
    std::wstring names;
    // Goes through the references of the new values the card object has recorded and finds each
    // one's name among the steps that set a PIN or PUK.
    for (const BYTE reference : card->getPinAnswer().newValueReferences) {
        UniString name;
        // The loop does not stop at a match, so if two modules use the same reference the later
        // step's name is taken.
        for (const SEProgressStep* step : steps) {
            CardModPin pin;
            SecureVerifyPinInfo unused;
            if ((step->kind == SEProgressStep::SetPin || step->kind == SEProgressStep::SetPuk) &&
                stepPinData(&inv, *step, pin, unused) && pin.reference == reference)
                name = pin.name;
        }
        // One reference without a name empties the whole answer, so the caller gets either a
        // complete list or none.
        if (name.wstr().empty())
            return UniString();
        if (!names.empty())
            names += L", ";
        names += name.wstr();
    }
    return UniString(names);
}

bool SEInitChangePinProgress::isCtApiReader()
{
    CwlThInvocation inv("SEInitChangePinProgress::isCtApiReader");
    if (handler == nullptr || environment == nullptr)
        return false;
    HWSlotParam param;
    // param is read after getSlotParam succeeded; a slot that is not found counts as not being a
    // CT-API reader.
    return handler->getSlots().getSlotParam(environment->getHwSlotId(), param) && param.kind == HWSlotParam::CT_API;
}
