/*
 * Implements the record of one signature module: bringing it to a known empty state, comparing two
 * records by certificate and tracing them. Construction and initForCard both go through reset, so
 * fields are filled only after them. The trace methods just read the record and write to the scope
 * they are given, doing nothing when it is null or inactive; the helpers in the unnamed namespace
 * leave that check to them.
 */
#include "cards/model/SignMod.h"

#include "cards/model/CardId.h"
#include "foundation/threads/CwlThInvocation.h"

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

void tracePinLines(CwlInvocation* scope, const char* label, const CardModPin& pin)
{
    traceMessage(scope, "%s: %.2X %s", label, pin.reference, pin.name.c_str());
    traceMessage(scope, "needsPadding         : %s", boolText(pin.needsPadding));
    traceMessage(scope, "needsPaddingUpTo     : %i", pin.needsPaddingUpTo);
}

void traceHexDump(CwlInvocation* scope, const char* label, const ByteBuffer& bytes)
{
    traceMessage(scope, "%s", label);
    UniString dump;
    dump.setHexDump(bytes.data(), bytes.size(), true);
    traceMessage(scope, "%s", dump.c_str());
}

} // namespace

SignMod::SignMod()
{
    // The scalar members have no initialisers in the class, so reset is what gives them defined
    // values; a field added to the class must be added there too.
    reset();
}

void SignMod::reset()
{
    useAble = false;
    modCreationType = 0;
    cardId = 0;
    cardName = "Unknown Name";
    signType = 0;
    efSignCert[0] = efSignCert[1] = 0;
    signDfName.clear();
    signCertOffset = 0;
    signCertSize = 0;
    certKeyNum = -1;
    efPublicKey[0] = efPublicKey[1] = 0;
    publicKeyModulus.clear();
    publicKeyExponent.clear();
    keyId = 0;
    keyVersion = 0;
    certPath.clear();
    pin.reset();
    hasResetPin = false;
    resetPin.reset();
    hasTransportPin = false;
    extraFlag = false;
    transportPin.reset();
    expectedTransportPin.resize(-1);  // wipes and empties
    couldDecipher = false;
    decipherType = -1;
    secureMode = 0;
    familyValue1 = -1;
    familyValue2 = 0;
    issuerCertPaths.clear();
}

void SignMod::initForCard(DWORD id, int minLength, int maxLength)
{
    // Has to come first: reset also resets the three PIN records and would undo lengths and names
    // set before it. It leaves cardId at 0, since id serves only to look up the names.
    reset();
    // The cast gives the braced list a single element type, without which the loop could not
    // deduce it: resetPin is a CardModResetPin, the other two are CardModPin.
    for (CardModPin* p : {&pin, static_cast<CardModPin*>(&resetPin), &transportPin}) {
        p->minLength = minLength;
        p->maxLength = maxLength;
    }
    cardIdPinNames(pin.name, transportPin.name, resetPin.name, id);
}

bool SignMod::sameSignCert(const SignMod& other) const
{
    if (efSignCert[0] != other.efSignCert[0] || efSignCert[1] != other.efSignCert[1])
        return false;
    // One path is enough to make the paths decide: a record with certPath 3F 00 and one with an
    // empty certPath differ, even when their signDfName is equal.
    if (!certPath.isEmpty() || !other.certPath.isEmpty())
        return certPath == other.certPath;
    return signDfName == other.signDfName;
}

void SignMod::dump(CwlInvocation* scope) const
{
    // Leaving here spares an inactive trace the building of the hex dumps below.
    if (scope == nullptr || !scope->isActive())
        return;
    traceMessage(scope, "useAble              : %s", boolText(useAble));
    traceMessage(scope, "modCreationType      : %i", modCreationType);
    traceMessage(scope, "cardId               : %.8X", static_cast<unsigned>(cardId));
    traceMessage(scope, "cardName             : %s", cardName.c_str());
    traceMessage(scope, "signType             : %i", signType);
    traceMessage(scope, "efSignCert           : %.2X %.2X", efSignCert[0], efSignCert[1]);
    traceMessage(scope, "efPublicKey          : %.2X %.2X", efPublicKey[0], efPublicKey[1]);
    traceMessage(scope, "keyId                : %.2X", keyId);
    traceMessage(scope, "keyVersion           : %.2X", keyVersion);
    traceMessage(scope, "signCertOffset       : %i", signCertOffset);
    traceMessage(scope, "signCertSize         : %i", signCertSize);
    traceMessage(scope, "certKeyNum           : %i", certKeyNum);
    traceMessage(scope, "couldDecipher        : %s", boolText(couldDecipher));
    traceMessage(scope, "decipherType         : %i", decipherType);
    tracePinLines(scope, "pinType              ", pin);
    if (hasResetPin)
        tracePinLines(scope, "resetPinType         ", resetPin);
    if (hasTransportPin)
        tracePinLines(scope, "transportPinType     ", transportPin);
    traceMessage(scope, "secureMode           : %i", secureMode);
    traceHexDump(scope, "signDfName", signDfName);
    traceHexDump(scope, "certPath", certPath);
}

void SignMod::traceModLine(CwlInvocation* scope, const SignMod& mod)
{
    if (scope == nullptr || !scope->isActive())
        return;
    traceMessage(scope, "MOD (signType=%i, pin=%.2X, key=%.2X, cert=%.2X %.2X)", mod.signType, mod.pin.reference,
                 mod.keyId, mod.efSignCert[0], mod.efSignCert[1]);
}
