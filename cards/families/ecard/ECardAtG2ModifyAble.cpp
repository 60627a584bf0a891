/*
 * Carries out the e-card's PIN state query, SHA-1 signature, UID reading and module set-up on top
 * of CardFamilyBase. setToMod copies a table row into a module, and the PIN query and modSign
 * later take the PIN reference, key and sign type from the module they are given, so it must be
 * filled first. mustPinInitialize runs the PIN query on the object's own module and reduces the
 * state to a yes or no.
 */
#include "cards/families/ecard/ECardAtG2ModifyAble.h"

#include "cards/model/CardHashAlgDesrc.h"
#include "cards/model/CardId.h"
#include "cards/model/CardPinInitType.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// The module table.
struct ECardModuleRow {
    DWORD cardId;
    BYTE application[8];
    BYTE efSignCert[2];
    BYTE pinReference;
    int pinMinLength;
};

// setToMod finds its row by card id. A further module needs a row here, a place in the probe's id
// list and a registered id range.
constexpr ECardModuleRow ecardModules[] = {
    {0x0E0000D0, {0xD0, 0x40, 0x00, 0x00, 0x17, 0x00, 0x12, 0x01}, {0xC0, 0x00}, 0x81, 6},
    {0x0E0000D1, {0xD0, 0x40, 0x00, 0x00, 0x17, 0x00, 0x13, 0x01}, {0x2F, 0x01}, 0x01, 4},
};

constexpr int pinMaxLength = 12;
// The algorithm number from getHashAlgDesrc that modSign accepts.
constexpr int sha1 = 0;

} // namespace

ECardAtG2ModifyAble::ECardAtG2ModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler)
{
    // In ISO 7816-4, tag 80 holds the number of data bytes in a file and P2 04 asks SELECT for the
    // FCP template that carries it, so the two values belong together.
    fileSizeTagValue = 0x80;
    selectFileWithInfoP2Value = 0x04;
}

ECardAtG2ModifyAble::~ECardAtG2ModifyAble() = default;

bool ECardAtG2ModifyAble::initCard()
{
    CwlThInvocation inv("ECardAtG2ModifyAble::initCard");
    return initCardIsoProtocol();
}

// --- PIN state ---

bool ECardAtG2ModifyAble::getFbz(int& remaining)
{
    CwlThInvocation inv("ECardAtG2ModifyAble::getFbz");
    return retryCounterByEmptyVerify(&inv, remaining);
}

bool ECardAtG2ModifyAble::isoInitPinMustPinInitialize(const SignMod& module, const CardModPin&, int& state)
{
    CwlThInvocation inv("ECardAtG2ModifyAble::isoInitPinMustPinInitialize");
    state = CPIT_UNKNOWN;
    ByteBuffer response;
    // The directory comes first because a reference with the top bit set, such as 81, is local to
    // the selected directory; if the selection fails, no VERIFY is sent.
    if (!selectSigDirectory() || !sendEmptyVerify(&inv, module.pin.reference, response)) {
        traceMessage(&inv, "!!! Function Failed Pin status unknown !!!");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Only a bare status word is judged. A longer answer leaves CPIT_UNKNOWN, and the query still
    // counts as done.
    if (response.size() == 2) {
        if (response[0] == 0x69 && response[1] == 0x84)
            state = CPIT_CMD_C_OLD_NEW_ANY_LENGTH;
        else if (response[0] == 0x63)
            state = CPIT_INITIALIZED;
    }
    traceMessage(&inv, state == CPIT_INITIALIZED ? "!!! Pin is initialized !!!" : "!!! Pin IS NOT initialized !!!");
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool ECardAtG2ModifyAble::mustPinInitialize(bool& mustInit)
{
    CwlThInvocation inv("ECardAtG2ModifyAble::mustPinInitialize");
    int state = CPIT_UNKNOWN;
    const bool known = isoInitPinMustPinInitialize(mod, mod.pin, state);
    // A failed query also gives false here, so callers must check the result before they rely on
    // mustInit.
    mustInit = known && state != CPIT_INITIALIZED;
    return known;
}

// --- Signature ---

bool ECardAtG2ModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("ECardAtG2ModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    // The checks stop at the first reason for refusal, so the DigestInfo is parsed only for
    // signType 0.
    int hashAlg = -1;
    int hashLength = 0;
    const char* refusal = nullptr;
    if (module.signType != 0)
        refusal = "mod->signType unsupported";
    else if (!CardHashAlgDesrc::getHashAlgDesrc(data, hashAlg, hashLength))
        refusal = "no DigestInfo";
    else if (hashAlg != sha1)
        refusal = "Only SHA-1 is supported.";
    if (refusal != nullptr) {
        traceMessage(&inv, "%s", refusal);
        return modSignFailed(&inv);
    }
    // Without this check the pointer to the hash computed below could lie before the start of the
    // data.
    if (data.size() < hashLength) {
        traceMessage(&inv, "Less hash data (%i < %i).", data.size(), hashLength);
        return modSignFailed(&inv);
    }
    // For the 20 bytes of SHA-1, Lc is 16 hex (22): tag 90, its length byte 14 hex and the hash.
    ByteVec hash = commandOf({0x00, 0x2A, 0x90, 0xA0, static_cast<BYTE>(hashLength + 2), 0x90,
                              static_cast<BYTE>(hashLength)});
    // A DigestInfo ends with the hash: of the 35 bytes for SHA-1, bytes 15 to 34 are taken.
    hash.append(data.data() + data.size() - hashLength, hashLength);
    // The order is fixed: the key is set, then the hash is handed over, then the signature is
    // computed from both. Lc 0A in the first command covers two objects of five bytes each, 84 03
    // and 89 03 with three value bytes.
    return sendModSignCommands(&inv,
                               {commandOf({0x00, 0x22, 0x41, 0xB6, 0x0A, 0x84, 0x03, 0x80, module.keyId,
                                           module.keyVersion, 0x89, 0x03, 0x13, 0x35, 0x10}),
                                hash, commandOf({0x00, 0x2A, 0x9E, 0x9A, 0x00})},
                               result, true);
}

// --- UID, module table, capabilities ---

bool ECardAtG2ModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("ECardAtG2ModifyAble::readUID");
    return readUidFromFile(&inv, 0x0E, {0x2F, 0x02}, uid);
}

bool ECardAtG2ModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    module->initForCard(type.cardId, 0, 0);
    const ECardModuleRow* row = moduleRow(ecardModules, type.cardId);
    if (row == nullptr)
        return finishModule(*module, type.cardId, false);
    module->signDfName = ByteBuffer(row->application, sizeof row->application);
    module->efSignCert[0] = row->efSignCert[0];
    module->efSignCert[1] = row->efSignCert[1];
    module->keyId = 0x02;
    module->keyVersion = 0;
    module->signType = 0;
    // The entries made by ECardAtG2 and by the probe carry -1 here.
    module->certKeyNum = type.modifier;
    module->pin.reference = row->pinReference;
    module->pin.minLength = row->pinMinLength;
    module->pin.maxLength = pinMaxLength;
    module->pin.format = isoBlockPINFormat;
    return finishModule(*module, type.cardId, true);
}

bool ECardAtG2ModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool ECardAtG2ModifyAble::isChangePinAbleKl23()
{
    return true;
}
