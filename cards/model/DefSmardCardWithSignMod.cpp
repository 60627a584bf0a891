/*
 * Carries out the operations of a card that has one signature module, taking PINs, paths, key and
 * abilities from the record mod. Signing and deciphering share one path: select the signature
 * directory, verify the PIN if one was passed, then run modSign, with deciphering using a copy of
 * the record whose signType is replaced. The overloads with a PIN go back to the master file once
 * the PIN step has been reached, while those without leave that to the caller's flag. The public
 * key is kept in mod after it has first been set.
 */
#include "cards/model/DefSmardCardWithSignMod.h"

#include "cards/model/CardErrorCodes.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

// 3F 00 is the ISO 7816-4 identifier of the master file, so such a value is a path from the root;
// anything else, including fewer than two bytes, is taken as a directory name.
bool beginsWithMaster(const ByteBuffer& path)
{
    return path.size() >= 2 && path[0] == 0x3F && path[1] == 0x00;
}

} // namespace

// The handler is stored as a plain pointer that the defaulted destructor does not free, so it has
// to outlive its use by the card.
DefSmardCardWithSignMod::DefSmardCardWithSignMod(HWSlotHandler* slotHandler) : slotHandler(slotHandler) {}

DefSmardCardWithSignMod::~DefSmardCardWithSignMod() = default;

bool DefSmardCardWithSignMod::getPinNames(UniString& pinName, UniString& transportPinName, UniString& pukName)
{
    pinName = mod.pin.name;
    transportPinName = mod.transportPin.name;
    pukName = mod.resetPin.name;
    return true;
}

void DefSmardCardWithSignMod::getPinReference(bool& global, int& reference)
{
    // Bit 7 marks a directory-specific PIN: reference 0x81 gives global false and number 1, 0x03
    // gives global true and number 3.
    global = (mod.pin.reference & 0x80) == 0;
    reference = mod.pin.reference & 0x7F;
}

bool DefSmardCardWithSignMod::couldDecipher()
{
    return mod.couldDecipher;
}

bool DefSmardCardWithSignMod::getSecureChangeBytes(SecureChangePinInfo& info)
{
    return isoGetSecureChangeBytes(mod.pin, info);
}

bool DefSmardCardWithSignMod::getSecureVerifyBytes(SecureVerifyPinInfo& info)
{
    return isoGetSecureVerifyBytes(mod.pin, info);
}

bool DefSmardCardWithSignMod::selectSecureVerifyDirectory()
{
    return selectSigDirectory();
}

bool DefSmardCardWithSignMod::getCardModPin(int kind, CardModPin& pin)
{
    // Kind 1 is the PIN, 2 the PUK and 3 the transport PIN. On false, pin keeps what the caller
    // had in it.
    switch (kind) {
    case 1:
        pin = mod.pin;
        return true;
    case 2:
        if (!mod.hasResetPin)
            return false;
        pin = mod.resetPin;
        return true;
    case 3:
        if (!mod.hasTransportPin)
            return false;
        pin = mod.transportPin;
        return true;
    default:
        return false;
    }
}

bool DefSmardCardWithSignMod::verify(const SecretUniString& pin)
{
    CwlThInvocation inv("DefSmardCardWithSignMod::verify");
    // A PIN of the signature directory is only found there.
    if (!selectSigDirectory())
        return false;
    return isoVerifyPin(mod.pin, pin);
}

bool DefSmardCardWithSignMod::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    return isoChangePin(mod.pin, oldPin, newPin, true, true);
}

bool DefSmardCardWithSignMod::readSignCert(ByteBuffer& cert)
{
    CwlThInvocation inv("DefSmardCardWithSignMod::readSignCert");
    cert.clear();
    // A module without a certificate path of its own has the certificate file looked for in the
    // signature directory.
    const bool selected = mod.certPath.isEmpty() ? selectSigDirectory() : selectPath(mod.certPath);
    // The whole-file fallback reads an empty file as a success: no bytes are no certificate.
    if (selected && readAsn1Objects(mod.efSignCert, cert, true, false) && !cert.isEmpty()) {
        log(LG_CARD_SUCCESS, false);
        return true;
    }
    // Drops whatever a failed read may have left, so false goes with an empty cert.
    cert.clear();
    log(LG_CARD_FAILED, false);
    return false;
}

bool DefSmardCardWithSignMod::sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter)
{
    CwlThInvocation inv("DefSmardCardWithSignMod::sign");
    traceMessage(&inv, "sign ()");
    // No PIN is passed on this route; a key that requires one depends on an earlier verify.
    return runModSign(mod, data, signature, selectMasterAfter);
}

bool DefSmardCardWithSignMod::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    CwlThInvocation inv("DefSmardCardWithSignMod::sign");
    // The directory comes before the PIN, since a PIN of that directory is found there alone.
    if (!selectSigDirectory())
        return false;
    return verifyAndRunModSign(pin, mod, data, signature);
}

bool DefSmardCardWithSignMod::decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter)
{
    CwlThInvocation inv("DefSmardCardWithSignMod::decipher");
    traceMessage(&inv, "decipher ()");
    if (!mod.couldDecipher) {
        traceMessage(&inv, "could not decipher");
        return false;
    }
    return runModSign(decipherMod(), data, plain, selectMasterAfter);
}

bool DefSmardCardWithSignMod::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    CwlThInvocation inv("DefSmardCardWithSignMod::decipher");
    if (!selectSigDirectory())
        return false;
    // Tested before the PIN is sent, so a module that cannot decipher fails without a
    // verification.
    if (!mod.couldDecipher) {
        traceMessage(&inv, "could not decipher");
        return false;
    }
    return verifyAndRunModSign(pin, decipherMod(), data, plain);
}

SignMod DefSmardCardWithSignMod::decipherMod() const
{
    // Working on a copy lets modSign serve both operations while mod keeps its signType for later
    // signatures.
    SignMod copy = mod;
    copy.signType = mod.decipherType;
    return copy;
}

bool DefSmardCardWithSignMod::runModSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result,
                                         bool selectMasterAfter)
{
    // A directory given as a path from the master file is not selected here; one given by name is,
    // and a failure ends the operation.
    if (!isSigDirectoryPath() && !selectSigDirectory())
        return false;
    const bool done = modSign(module, data, result);
    // Done after a failed operation too; the outcome of the selection does not affect the result.
    if (selectMasterAfter)
        selectMaster();
    return done;
}

bool DefSmardCardWithSignMod::verifyAndRunModSign(const SecretUniString& pin, const SignMod& module,
                                                  const ByteBuffer& data, ByteBuffer& result)
{
    // The && keeps modSign from running after a rejected PIN. The PIN is taken from mod even when
    // module is the decipher copy. The master file is selected afterwards in both cases.
    const bool done = isoVerifyPin(mod.pin, pin) && modSign(module, data, result);
    selectMaster();
    return done;
}

bool DefSmardCardWithSignMod::hasPublicRsaKey()
{
    return !mod.publicKeyModulus.isEmpty() && !mod.publicKeyExponent.isEmpty();
}

void DefSmardCardWithSignMod::setPublicRsaKey(const ByteBuffer& modulus, const ByteBuffer& exponent)
{
    CwlThInvocation inv("DefSmardCardWithSignMod::setPublicRsaKey");
    // The first key stays: a later call compares its key with the stored one and traces the
    // outcome, but does not replace it.
    if (mod.publicKeyModulus.isEmpty() && mod.publicKeyExponent.isEmpty()) {
        mod.publicKeyModulus = modulus;
        mod.publicKeyExponent = exponent;
        return;
    }
    if (mod.publicKeyModulus == modulus && mod.publicKeyExponent == exponent)
        traceMessage(&inv, "publicRsaKey equal existing");
    else
        traceMessage(&inv, "!!! publicRsaKey !comapares existing key !!!");
}

bool DefSmardCardWithSignMod::getPublicRsaKey(ByteBuffer& modulus, ByteBuffer& exponent)
{
    // Without both stored parts the key is fetched by readPublicRsaKey; this method does not put
    // the result into mod.
    if (!hasPublicRsaKey())
        return readPublicRsaKey(modulus, exponent);
    modulus = mod.publicKeyModulus;
    exponent = mod.publicKeyExponent;
    return true;
}

bool DefSmardCardWithSignMod::couldResetPin(int& reference, int& minLength, int& maxLength)
{
    // The three values are written even when the module has no PUK, so the return value decides
    // whether they mean anything.
    reference = mod.resetPin.reference;
    minLength = mod.resetPin.minLength;
    maxLength = mod.resetPin.maxLength;
    return mod.hasResetPin;
}

bool DefSmardCardWithSignMod::hasTransportPin(int& reference, int& minLength, int& maxLength)
{
    reference = mod.transportPin.reference;
    minLength = mod.transportPin.minLength;
    maxLength = mod.transportPin.maxLength;
    return mod.hasTransportPin;
}

bool DefSmardCardWithSignMod::selectSigDirectory()
{
    CwlThInvocation inv("DefSmardCardWithSignMod::selectSigDirectory");
    // Runs before each selection made through this method, whichever form the directory name has.
    initCard();
    // By the module's record, not by isSigDirectoryPath, which some families answer true always.
    if (beginsWithMaster(mod.signDfName))
        return selectPath(mod.signDfName);
    return selectDirectoryAb(mod.signDfName);
}

bool DefSmardCardWithSignMod::isSigDirectoryPath()
{
    return beginsWithMaster(mod.signDfName);
}

bool DefSmardCardWithSignMod::getPinLengthRange(int& minLength, int& maxLength)
{
    minLength = mod.pin.minLength;
    maxLength = mod.pin.maxLength;
    return true;
}

bool DefSmardCardWithSignMod::getSignMod(SignMod& out)
{
    out = mod;
    return true;
}

bool DefSmardCardWithSignMod::getSignModCard(AllCards*& card)
{
    // Hands out this object itself, so the pointer is valid no longer than the card.
    card = this;
    return true;
}

HWSlotHandler* DefSmardCardWithSignMod::getHWSlotHandler()
{
    return slotHandler;
}

bool DefSmardCardWithSignMod::modSign(const SignMod&, const ByteBuffer&, ByteBuffer&)
{
    CwlThInvocation inv("DefSmardCardWithSignMod::modSign");
    // This version performs no card operation: signing or deciphering that arrives here fails with
    // the uniform error, after the directory and PIN steps, and leaves the result buffer
    // untouched.
    reportError(&inv, CERR_I_UNSUPORTED);
    return false;
}
