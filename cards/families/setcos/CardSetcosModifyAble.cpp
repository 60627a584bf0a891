/*
 * Turns PIN, signature and directory requests into card commands, leaving PIN blocks, directory
 * selection and status checks to inherited helpers. setToMod supplies the key, signature type and
 * PIN reference that the later commands carry. Verification works in whatever directory is
 * selected, whereas changing a PIN and reading its retry counter select the signature directory
 * first. Both sign forms lead to modSign, which sends its preparatory commands in order, stops at
 * the first refusal and takes the result from the last answer.
 */
#include "cards/families/setcos/CardSetcosModifyAble.h"

#include "cards/families/common/StatusWordTexts.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

const BYTE signatureApplication[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};

// Mask for rows whose second status byte must match in full. The 61 and 6C rows use mask 00
// because that byte carries a length there, and the 63 row uses C0 because the low digit is a
// counter: 63 C2 masked with C0 gives C0 and fits the row.
constexpr BYTE exact = 0xFF;

// The card's own texts (its code page is Windows-1252: 0x92 is the right single quotation
// mark, U+2019).
constexpr StatusWordText setcosSwTexts[] = {
    {0x61, 0x00, 0x00, " Response Data Available\n"},
    {0x62, 0x00, exact, " RES _AUTH_WARN external authentication failed\n"},
    {0x62, 0x81, exact, " RES _CORRUPT_WARN part of returned data may be corrupted\n"},
    {0x62, 0x83, exact, " RES _INVALID_WARN selected file is invalidated\n"},
    {0x62, 0x84, exact, " RES _FCI_WARN file header not OK\n"},
    {0x63, 0xC0, 0xC0, " RES _VERIF_WARN PIN verification failed, attempts counter\n"},
    {0x64, 0x00, exact, " RES _EXEC_ERR execution aborted (increase or decrease\n"},
    {0x65, 0x81, exact, " RES _MEM_ERR memory failure, EEPROM changed\n"},
    {0x67, 0x00, exact, " RES _LEN_ERR incorrect Lc value\n"},
    {0x68, 0x00, exact, " RES _PRO_COND_ERR challenge not transmitted functions in CLA\n"},
    {0x68, 0x82, exact, " RES _CMD_CLA_ERR PRO not supported for the command\n"},
    {0x69, 0x81, exact, " RES _FILE_ERR - file doesn\u2019t exist or exists already\n"},
    {0x69, 0x82, exact, " RES _AC_ERR access conditions not satisfied\n"},
    {0x69, 0x83, exact, " RES _BLOCKED_ERR PIN blocked\n"},
    {0x69, 0x85, exact, " RES _COND_ERR command is not allowed in the context,\n"},
    {0x69, 0x86, exact, " RES _NOT_EF_ERR no EF selected as current file\n"},
    {0x69, 0x88, exact, " RES _MAC_ERR incorrect MAC\n"},
    {0x6A, 0x82, exact, " RES _NO_FILE_ERR file not found\n"},
    {0x6A, 0x83, exact, " RES _NO_RECORD_ERR record not found\n"},
    {0x6A, 0x84, exact, " RES _FULL_ERR file full, directory full\n"},
    {0x6A, 0x86, exact, " RES _PAR_ERR P1-P2 value incorrect\n"},
    {0x6A, 0x87, exact, " RES _PAR_INCONS_ERR Lc inconsistent with P1-P2\n"},
    {0x6A, 0x88, exact, " RES _NO_DATA_ERR no relevant key or PIN file\n"},
    {0x6B, 0x00, exact, " RES _PAR_ADDR_ERR address in P1-P2 outside file area\n"},
    {0x6C, 0x00, 0x00, " RES _REDO_ERR wrong length Lc (NN = proper length)\n"},
    {0x6F, 0x00, exact, " RES _GEN_ERR undefined error\n"},
    {0x90, 0x00, exact, " No Error\n"},
};

// The signature takes the last 20 bytes of the data: the SHA-1 hash of a DigestInfo.
constexpr int sha1Length = 20;

} // namespace

CardSetcosModifyAble::CardSetcosModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler)
{
    // These members are inherited, so they can only be assigned in the body, after the base
    // constructor has set its own values.
    fileSizeTagValue = 0x81;
    selectFileWithInfoP2Value = 0x00;
}

CardSetcosModifyAble::~CardSetcosModifyAble() = default;

bool CardSetcosModifyAble::initCard()
{
    CwlThInvocation inv("CardSetcosModifyAble::initCard");
    // The member itself is passed so that the settled protocol outlives this call and a later
    // initCard can find it.
    return initCardFamilyProtocol(setcosProtocol);
}

// --- PIN-pad templates: none ---

bool CardSetcosModifyAble::getSecureInitPinBytes(SecureChangePinInfo& info)
{
    return getSecureChangeBytes(info);
}

bool CardSetcosModifyAble::getSecureChangeBytes(SecureChangePinInfo&)
{
    // The parameter is left untouched, so a caller must not use its contents after false.
    return false;
}

bool CardSetcosModifyAble::getSecureVerifyBytes(SecureVerifyPinInfo&)
{
    return false;
}

// --- PIN commands ---

bool CardSetcosModifyAble::modVerify(const CardModPin& pin, const SecretUniString& value)
{
    CwlThInvocation inv("CardSetcosModifyAble::modVerify");
    // Short PINs are filled with 00 up to eight bytes: "123456" travels as 31 32 33 34 35 36 00
    // 00. No directory is selected here, so the caller must have the one holding the PIN current.
    return sendBlockVerify(&inv, pin, value, asciiPINFormat, 0x00, pinBlockLength);
}

bool CardSetcosModifyAble::modChangePin(const CardModPin& pin, const SecretUniString& oldPin,
                                        const SecretUniString& newPin)
{
    CwlThInvocation inv("CardSetcosModifyAble::modChangePin");
    // The PIN reference is resolved in the current directory, so nothing may be sent to change the
    // PIN when the selection fails.
    if (!selectSigDirectory())
        return reportFailure(false);
    return sendBlockChange(&inv, 0x00, pin, oldPin, newPin, asciiPINFormat, 0x00, pinBlockLength);
}

bool CardSetcosModifyAble::initPin(const SecretUniString& transportPin, const SecretUniString& newPin)
{
    // The transport PIN takes the place of the old PIN, so initialising needs no command of its
    // own.
    return modChangePin(mod.pin, transportPin, newPin);
}

bool CardSetcosModifyAble::verify(const SecretUniString& pin)
{
    return modVerify(mod.pin, pin);
}

bool CardSetcosModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return modChangePin(mod.pin, oldPin, newPin);
}

bool CardSetcosModifyAble::getFbz(int& remaining)
{
    CwlThInvocation inv("CardSetcosModifyAble::getFbz");
    // Set before the first exit, so every failure leaves -1 and cannot be mistaken for a blocked
    // PIN, which gives 0.
    remaining = -1;
    if (!selectSigDirectory()) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The header ends after the reference, without a length or PIN bytes. The card therefore
    // reports the counter without a try being used up.
    const BYTE command[] = {0x00, 0x20, 0x00, mod.pin.reference};
    ByteBuffer response;
    if (sendBytesToCard(ByteBuffer(command, 4), response)) {
        traceResponse(&inv, response);
        // 69 83 means no tries are left. For 63 C3, C3 & F0 is C0, so the answer carries a
        // counter, and C3 & 0F gives 3. A 90 00 answer names no counter and leaves -1.
        if (response.size() == 2 && response[0] == 0x69 && response[1] == 0x83)
            remaining = 0;
        else if (response.size() == 2 && response[0] == 0x63 && (response[1] & 0xF0) == 0xC0)
            remaining = response[1] & 0x0F;
    }
    traceMessage(&inv, "FBZ = %i\n", remaining);
    log(remaining >= 0 ? LG_CARD_SUCCESS : LG_CARD_FAILED, false);
    return remaining >= 0;
}

// --- Signature ---

bool CardSetcosModifyAble::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("CardSetcosModifyAble::sign");
    traceMessage(&inv, "sign ()");
    return modSignWithoutPin(mod, data, signature, true, selectMasterAfter);
}

bool CardSetcosModifyAble::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("CardSetcosModifyAble::sign");
    // The verification is handed over as a lambda because it must run after the signature
    // directory has been selected. Capturing by reference works as long as the lambda is called
    // before this method returns.
    return modSignWithPin([&] { return modVerify(mod.pin, pin); }, mod, data, signature);
}

bool CardSetcosModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("CardSetcosModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    // Cleared before any check, so a failed call returns no older signature. The caller must not
    // pass the same buffer as data and result, since the data would be emptied here.
    result.clear();
    const bool signature = module.signType == 0;
    // The hash of a signature; Lc of INTERNAL AUTHENTICATE is one byte.
    if (signature ? data.size() < sha1Length : data.isEmpty() || data.size() > 255) {
        traceMessage(&inv, "data length %i invalid", data.size());
        return modSignFailed(&inv);
    }
    std::vector<ByteVec> first;
    ByteVec last;
    traceMessage(&inv, "---- 8. MSE\n");
    if (signature) {
        // The length 06 counts both objects, 84 01 with the key and 80 01 12, and has to change if
        // either does.
        first.push_back(commandOf({0x00, 0x22, 0x81, 0xB6, 0x06, 0x84, 0x01, module.keyId, 0x80, 0x01, 0x12}));
        ByteVec hash = commandOf({0x00, 0x2A, 0x90, 0x81, sha1Length});
        // The length check above keeps this offset from going negative. A 35-byte SHA-1 DigestInfo
        // gives offset 15, which leaves exactly the 20 bytes announced in the command header.
        hash.append(data.tail(data.size() - sha1Length));
        first.push_back(hash);
        last = commandOf({0x00, 0x2A, 0x9E, 0x9A, 0x80});
    } else {
        first.push_back(commandOf({0x00, 0x22, 0x41, 0xA4, 0x06, 0x84, 0x01, module.keyId, 0x80, 0x01, 0x01}));
        // The cast loses nothing because more than 255 bytes were refused above.
        last = commandOf({0x00, 0x88, 0x10, 0x00, static_cast<BYTE>(data.size())});
        last.append(data);
        last.append(0x80);
    }
    ByteBuffer response;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Only the signature path has a second command, so authentication never traces this step.
        if (i == 1)
            traceMessage(&inv, "---- 9. PUT\n");
        response.clear();
        if (!sendBytesToCard(first[i], response) || !checkResponse(&inv, response))
            return modSignFailed(&inv);
    }
    traceMessage(&inv, "----10. PSO Digitalesignatur\n");
    response.clear();
    // With T=0 the card may only announce its data, so getResponse has to fetch it before the
    // status is checked. Fewer than three bytes would be a status word without any result, which
    // counts as failure.
    if (!sendBytesToCard(last, response) || !getResponse(response) || !checkResponse(&inv, response) ||
        response.size() < 3)
        return modSignFailed(&inv);
    // The last two bytes are the status word: an answer of 130 bytes yields a 128-byte result.
    result = ByteBuffer(response.data(), response.size() - 2);
    traceMessage(&inv, "success");
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Directory lists ---

bool CardSetcosModifyAble::listChildren(CwlInvocation* scope, BYTE kind, ByteBuffer& fileIds)
{
    fileIds.clear();
    ByteVec command = commandOf({0x80, 0xAA, 0x00, kind, 0x00});
    // The extra byte is the expected length. T=0 has no room for it after the five-byte header,
    // and getResponse collects the data instead.
    if (!isProtocolT0())
        command.append(0x00);
    ByteBuffer response;
    if (!sendBytesToCard(command, response) || !getResponse(response) || !checkResponse(scope, response))
        return false;
    // Two-byte ids plus the two-byte status word always make an even size, so an odd one means a
    // cut-off id. Three files give 8 bytes, of which 6 are kept; an empty directory gives 2 and
    // succeeds with an empty list.
    if (response.size() % 2 != 0) {
        traceMessage(scope, "invalid card response size %i", response.size());
        return false;
    }
    fileIds = ByteBuffer(response.data(), response.size() - 2);
    return true;
}

bool CardSetcosModifyAble::listChildEfs(ByteBuffer& fileIds)
{
    CwlThInvocation inv("CardTelesecModifyAble::listChildEfs");
    return listChildren(&inv, 0x02, fileIds);
}

bool CardSetcosModifyAble::listChildDfs(ByteBuffer& fileIds)
{
    CwlThInvocation inv("CardTelesecModifyAble::listChildDfs");
    return listChildren(&inv, 0x01, fileIds);
}

// --- Module table, texts, capabilities ---

bool CardSetcosModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    module->initForCard(type.cardId, pinMinLength, pinMaxLength);
    module->secureMode = 0;
    module->keyVersion = 0;
    // Any other card id keeps just the general settings made above and is finished with false
    // instead of true.
    if (type.cardId != 0x0500003A)
        return finishModule(*module, type.cardId, false);
    module->signType = 0;
    module->efSignCert[0] = 0xC0;
    module->efSignCert[1] = 0x00;
    module->efPublicKey[0] = 0x00;
    module->efPublicKey[1] = 0x60;
    // modSign sends this key number under tag 84, and the PIN reference below becomes the fourth
    // byte of the command in getFbz.
    module->keyId = 0x50;
    module->pin.reference = 0x01;
    module->signDfName = ByteBuffer(signatureApplication, sizeof signatureApplication);
    return finishModule(*module, type.cardId, true);
}

bool CardSetcosModifyAble::getSwText(const ByteBuffer& response, UniString& text)
{
    return familySwText(setcosSwTexts, response, text);
}

bool CardSetcosModifyAble::cardCapability2()
{
    return true;
}

bool CardSetcosModifyAble::isVerifyAbleKl23()
{
    return true;
}

bool CardSetcosModifyAble::isChangePinAbleKl23()
{
    return true;
}
