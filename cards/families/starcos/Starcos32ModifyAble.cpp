/*
 * Handles what sets the STARCOS 3.2 cards apart from the shared STARCOS 3 base: the state of the
 * PIN, its first change from the transport PIN, and the counter in EF 00 15. A VERIFY without data
 * asks the card for the PIN's state, and mustPinInitialize turns that state into yes or no.
 * initPin checks the module and the transport PIN itself, then leaves the exchange with the card
 * to the inherited isoInitPin.
 */
#include "cards/families/starcos/Starcos32ModifyAble.h"

#include "asn1/TlvTree.h"
#include "cards/model/CardErrorCodes.h"
#include "cards/model/CardPinInitType.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

constexpr DWORD firstCardId = 0x0C0000B3;
constexpr DWORD lastCardId = 0x0C0000B5;

} // namespace

Starcos32ModifyAble::Starcos32ModifyAble(HWSlotHandler* slotHandler)
    : Starcos3ModifyAble(slotHandler, Generation::starcos32, "Starcos32ModifyAble")
{
}

Starcos32ModifyAble::~Starcos32ModifyAble() = default;

bool Starcos32ModifyAble::getFbz(int& remaining)
{
    const std::string scope = scopeName("getFbz");
    CwlThInvocation inv(scope.c_str());
    return retryCounterByEmptyVerify(&inv, remaining);
}

// The reference comes from module.pin; the separate PIN argument is not used. The signature
// directory is selected first, since a reference such as 81 belongs to the directory that is
// current. False means that the state could not be asked for, while an answer matching none of the
// cases still returns true with CPIT_UNKNOWN.
bool Starcos32ModifyAble::isoInitPinMustPinInitialize(const SignMod& module, const CardModPin&, int& state)
{
    const std::string scope = scopeName("isoInitPinMustPinInitialize");
    CwlThInvocation inv(scope.c_str());
    state = CPIT_UNKNOWN;
    ByteBuffer response;
    if (!selectSigDirectory() || !sendEmptyVerify(&inv, module.pin.reference, response)) {
        traceMessage(&inv, "!!! Function Failed Pin status unknown !!!");
        return reportFailure(false);
    }
    if (response.size() == 2) {
        if ((response[0] == 0x90 && response[1] == 0x00) || response[0] == 0x63)
            state = CPIT_INITIALIZED;
        else if (response[0] == 0x69 && response[1] == 0x84)
            state = CPIT_CMD_C_OLD_NEW_ANY_LENGTH;
    }
    traceMessage(&inv, state == CPIT_INITIALIZED ? "!!! Pin is initialized !!!" : "!!! Pin IS NOT initialized !!!");
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool Starcos32ModifyAble::isoInitPinPrepare(const SignMod&, const CardModPin&)
{
    return true;
}

bool Starcos32ModifyAble::mustPinInitialize(bool& mustInit)
{
    int state = CPIT_UNKNOWN;
    mustInit = false;
    if (!isoInitPinMustPinInitialize(mod, mod.pin, state))
        return false;
    // An answer 69 84 thus gives true, 63 C3 gives false.
    mustInit = state != CPIT_INITIALIZED;
    return true;
}

bool Starcos32ModifyAble::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    const std::string scope = scopeName("initPin");
    CwlThInvocation inv(scope.c_str());
    const DWORD id = static_cast<DWORD>(mod.cardId);
    if (!mod.hasTransportPin || id < firstCardId || id > lastCardId) {
        reportError(&inv, CERR_I_UNSUPORTED);
        return false;
    }
    // For modules from setToMod both bounds are 5, so a transport PIN of 4 or 6 digits ends here.
    if (!pinLengthWithin(transportPin, mod.transportPin)) {
        traceMessage(&inv, "transport pin length (= %i) not valid.", transportPin.length());
        return reportFailure(false);
    }
    return reportFailure(isoInitPin(mod, mod.pin, transportPin, newPin));
}

bool Starcos32ModifyAble::readSecurityEvaluationCounter(int& counter)
{
    const std::string scope = scopeName("readSecurityEvaluationCounter");
    CwlThInvocation inv(scope.c_str());
    // Set first, so that each early return below leaves -1.
    counter = -1;
    traceMessage(&inv, "Trying 2 read SecurityEvaluationCounter.");
    ObjList<ByteBuffer> records;
    if (!readRecords(CardFileId{0x00, 0x15}, records) || records.size() == 0) {
        traceMessage(&inv, "Could not read ef pwdd.");
        return false;
    }
    TlvTree tree;
    tree.setData(records[0]);
    tree.parseSequence();
    TlvNode* securityTemplate = nullptr;
    if (!tree.find(securityTemplate, "%T7B")) {
        traceMessage(&inv, "Could not read asn1 obj 7B.");
        return false;
    }
    TlvNode* counterObject = nullptr;
    // The tag 9F 22 is two bytes long, so a pattern like the one for 7B cannot name it whole; the
    // search starts at the 7B node.
    if (!findTwoByteTag(tree, securityTemplate, 0x9F, 0x22, false, counterObject)) {
        traceMessage(&inv, "Could not find obj 9F22.");
        return false;
    }
    ByteBuffer value;
    if (!tree.getValueBytes(*counterObject, value)) {
        traceMessage(&inv, "Could not obtain obj 9F22 value.");
        return false;
    }
    if (value.size() != 1) {
        traceMessage(&inv, "Value size %i invalid.", value.size());
        return false;
    }
    counter = value[0] == 0xFF ? 0 : value[0];
    traceMessage(&inv, "SecurityEvaluationCounter: %i", counter);
    return true;
}
