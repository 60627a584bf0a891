#include "cards/families/incrypto/IncryptoXModifyAble.h"

#include "cards/model/CardId.h"
#include "crypto/TavricKey.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

const BYTE signatureDirectory[] = {0x3F, 0x00, 0x2F, 0xFF};

// Bytes that precede the certificate's objects in its file.
constexpr int certificateHeader = 5;

constexpr int pinLength = 8;

} // namespace

// The ISO layer's class parameters are the card's own (file sizes under tag 81).
IncryptoXModifyAble::IncryptoXModifyAble(HWSlotHandler* slotHandler) : CardFamilyBase(slotHandler) {}

IncryptoXModifyAble::~IncryptoXModifyAble() = default;

bool IncryptoXModifyAble::initCard()
{
    CwlThInvocation inv("IncryptoXModifyAble::initCard");
    return initCardIsoProtocol();
}

// --- PINs ---

bool IncryptoXModifyAble::getFbz(int& remaining)
{
    CwlThInvocation inv("IncryptoXModifyAble::getFbz");
    return retryCounterByEmptyVerify(&inv, remaining);
}

bool IncryptoXModifyAble::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return modChangePin(mod.pin, oldPin, newPin);
}

bool IncryptoXModifyAble::modChangePin(const CardModPin& pin, const SecretUniString& oldPin,
                                       const SecretUniString& newPin)
{
    CwlThInvocation inv("IncryptoXModifyAble::modChangePin");
    const BYTE head[] = {0x00, 0x24, 0x01, pin.reference, 0x00};
    SecretByteVec apdu(head, sizeof head);
    // The new PIN is put into the command before the old one is verified: a new PIN the record
    // cannot take is refused before anything is sent.
    bool done = pin.insertVerifyPin(newPin, 5, apdu) && verify(oldPin);
    ByteBuffer response;
    if (done) {
        apdu[4] = static_cast<BYTE>(apdu.size() - 5);
        tracePinCommand(&inv, apdu);
        done = sendBytesToCard(apdu, response);
    }
    if (done) {
        traceResponse(&inv, response);
        if (response.size() < 2)
            traceMessage(&inv, "invalid card response size %i", response.size());
        done = response.size() >= 2 && response[response.size() - 2] == 0x90 && response[response.size() - 1] == 0x00;
    }
    if (!done) {
        traceMessage(&inv, "failed");
        log(LG_CARD_FAILED, false);
        return false;
    }
    traceMessage(&inv, "success");
    log(LG_CARD_SUCCESS, false);
    return true;
}

// --- Certificate and UID ---

bool IncryptoXModifyAble::readSignCert(ByteBuffer& cert)
{
    CwlThInvocation inv("IncryptoXModifyAble::readSignCert");
    cert.clear();
    const bool selected = mod.certPath.isEmpty() ? selectSigDirectory() : selectPath(mod.certPath);
    int size = 0;
    if (selected && getFileSize(mod.efSignCert, size)) {
        // Each object read moves the next offset on by its size, so the walk ends at the file's
        // end at the latest.
        ByteBuffer object;
        while (readAsn1File(certificateHeader + cert.size(), size, object) && !object.isEmpty())
            cert.insert(cert.size(), object);
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool IncryptoXModifyAble::readUID(ByteBuffer& uid)
{
    CwlThInvocation inv("IncryptoXModifyAble::readUID");
    return readUidFromFile(&inv, 0x0F, {0x2F, 0x02}, uid);
}

// --- Signature ---

bool IncryptoXModifyAble::modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result)
{
    CwlThInvocation inv("IncryptoXModifyAble::modSign");
    traceMessage(&inv, "modSign ()");
    const int blockLength = module.publicKeyModulus.isEmpty() ? defaultBlockLength : module.publicKeyModulus.size();
    // The block is built first: one that PSO DECIPHER cannot carry under its one-byte Lc (a
    // modulus above 254 bytes) or that the padding cannot make (data too long) is refused
    // before any command.
    ByteBuffer block(data);
    if (module.signType != 0) {
        traceMessage(&inv, "Invalid signType %i.", module.signType);
        return modSignFailed(&inv);
    }
    if (blockLength > maxBlockLength) {
        traceMessage(&inv, "modulus of %i bytes too long", blockLength);
        return modSignFailed(&inv);
    }
    if (!TavricPadding::padBytes(TavricPadding::PKCS1_TYPE1, blockLength, block) || block.size() != blockLength) {
        traceMessage(&inv, "data length %i invalid", data.size());
        return modSignFailed(&inv);
    }
    ByteVec decipher = commandOf({0x00, 0x2A, 0x80, 0x86, static_cast<BYTE>(blockLength + 1), 0x00});
    decipher.append(block);
    decipher.append(static_cast<BYTE>(blockLength % 256));
    return sendModSignCommands(
        &inv, {commandOf({0x00, 0x22, 0xF3, 0x03, 0x00}), commandOf({0x00, 0x22, 0xF1, 0xB8, 0x03, 0x83, 0x01, 0x21}),
               decipher},
        result);
}

// --- Module table and capabilities ---

bool IncryptoXModifyAble::setToMod(SignMod* module, const CardTypeEntry& type)
{
    if (module == nullptr)
        return false;
    module->initForCard(type.cardId, 0, 0);
    if (type.cardId != signatureCardId)
        return finishModule(*module, type.cardId, false);
    module->signDfName = ByteBuffer(signatureDirectory, sizeof signatureDirectory);
    module->efSignCert[0] = 0x82;
    module->efSignCert[1] = 0x28;
    module->keyId = 0x02;
    module->keyVersion = 0;
    module->signType = 0;
    module->certKeyNum = type.modifier;
    module->pin.reference = 0x90;
    module->pin.minLength = pinLength;
    module->pin.maxLength = pinLength;
    module->pin.format = ascii1PINFormat;
    module->pin.needsPadding = true;
    module->pin.needsPaddingUpTo = pinLength;
    module->pin.paddingByte = 0xFF;
    module->couldDecipher = true;
    module->decipherType = 0;
    return finishModule(*module, type.cardId, true);
}

bool IncryptoXModifyAble::isVerifyAbleKl23()
{
    return true;
}
