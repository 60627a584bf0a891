// SignMod: one signature module of a card, a key with its certificate and everything needed
// to reach it (directory and files, key reference, the PIN that guards it, the PUK that
// unblocks that PIN and the transport PIN of a new card). Card families fill it from their
// profile tables or from data read on the card.
#pragma once

#include "cards/model/CardModPin.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

class CwlInvocation;

class SignMod {
public:
    // Every member constructed, then reset.
    SignMod();
    // Field by field, in the order below (the transport-PIN value included).
    SignMod(const SignMod& other) = default;
    SignMod& operator=(const SignMod& other) = default;
    ~SignMod() = default;

    // Every field to its reset value (the three PIN descriptions, hasResetPin,
    // hasTransportPin and extraFlag included); the transport-PIN value is wiped and the issuer
    // certificate paths are emptied.
    void reset();
    // reset, then the three PINs' lengths, then their names from cardIdPinNames.
    void initForCard(DWORD cardId, int minLength, int maxLength);
    // Equal efSignCert, and equal certPath when either record has one, else equal signDfName.
    bool sameSignCert(const SignMod& other) const;
    // Trace lines describing the record, when the scope is active. PIN references, names and
    // lengths only: no PIN value.
    void dump(CwlInvocation* scope) const;
    // One line "MOD (signType=…, pin=…, key=…, cert=… …)", when the scope is active.
    static void traceModLine(CwlInvocation* scope, const SignMod& mod);

    bool useAble;
    int modCreationType;
    int cardId;
    UniString cardName;
    int signType;
    BYTE efSignCert[2];
    // A DF name (AID), or a path of 2-byte file ids beginning with 3F 00.
    ByteBuffer signDfName;
    int signCertOffset;
    int signCertSize;
    int certKeyNum;
    BYTE efPublicKey[2];
    ByteBuffer publicKeyModulus;
    ByteBuffer publicKeyExponent;
    BYTE keyId;
    BYTE keyVersion;
    // When not empty, replaces signDfName for reading the certificate.
    ByteBuffer certPath;
    CardModPin pin;
    bool hasResetPin;
    CardModResetPin resetPin;
    bool hasTransportPin;
    // Set by one family; the record only stores and copies it.
    bool extraFlag;
    CardModPin transportPin;
    // The transport-PIN value the card holds, remembered by a PIN initialisation. Never traced.
    SecretUniString expectedTransportPin;
    bool couldDecipher;
    int decipherType;
    int secureMode;
    int familyValue1;
    int familyValue2;
    ObjList<ByteBuffer> issuerCertPaths;
};
