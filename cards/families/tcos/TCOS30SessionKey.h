// TCOS30SessionKey: secure messaging with a TCOS 3.0 card, ISO/IEC 7816-4 secure messaging
// as CWA 14890-1 profiles it.
//
// A protected command carries its data enciphered in a data object 87 (two-key Triple-DES in
// CBC mode with a zero initial value, padding 80 00 …, indicator byte 01 in front), its Le in
// a data object 97 and a retail MAC (SmSessionMac) in a data object 8E. The MAC covers the
// send sequence counter, the padded header 0C INS P1 P2 and the data objects. The answer
// carries its data in 87, the status word in 99 and its MAC in 8E. The counter advances once
// for the command and once for the answer, so card and program stay in step as long as every
// wrapped command gets one answer.
//
// The session lives in the trusted-channel object of the card family, which agrees the keys
// (setSessionKeys) and sets smActive; the card family's secure send path is transmit.
//
// Card answers are outside input: an answer is accepted only when its MAC verifies, it
// carries its status word in a 99 object covered by the MAC, and its 87 cryptogram (if any)
// deciphers. An answer without a 99 object is handed on unchanged only when it is a plain
// error status word; a plain 90 00 or 61 xx to a protected command is refused, since anyone
// between program and card could have sent it.
#pragma once

#include "cards/families/tcos/CardSessionKey.h"
#include "cards/families/tcos/SmSessionMac.h"
#include "crypto/TavricKey.h"
#include "foundation/core/ByteBuffer.h"

class HWSlotHandler;
class TCOS30TSmCahnnel;

class TCOS30SessionKey : public CardSessionKey {
public:
    // Neither the slot handler, the card nor the channel is owned; any may be null (a session
    // without a card sends nothing).
    TCOS30SessionKey(HWSlotHandler* slotHandler, AllCards* card, TCOS30TSmCahnnel* channel);
    ~TCOS30SessionKey() override;

    // Step by step:
    // - a command of fewer than 5 bytes, a command whose declared data run past its end, and
    //   an extended command of fewer than 8 bytes are refused; so is every command while no
    //   keys are agreed ("invalid key");
    // - the 5-byte command ending in 00 (no data, Le 00) stays as it is and goes out plain;
    // - the fifth byte is always read as Lc: a command without data cannot be wrapped;
    // - the wrapped command has class byte 0C and goes out with Le 00 in the short form, or
    //   in the extended form with Le 00 00 when the plain command had an Le or the wrapped
    //   data do not fit a one-byte length.
    bool wrapCommand(CwlThInvocation* invocation, ByteBuffer& command) override;
    // The answer to the last wrapped command in its plain form (data and status word).
    bool unwrapResponse(CwlThInvocation* invocation, ByteBuffer& response) override;
    AllCards* getCard() override;

    bool isSmActive() const { return smActive != 0; }
    void clearSmActive() { smActive = false; }

    // The end of a key agreement: kEnc takes the 16-byte cipher key (two-key Triple-DES,
    // CBC, zero initial value, padding 80 00 …), the MAC the 16-byte MAC key, and ssc the
    // 8-byte counter; smActive is set. False (smActive clear) when a key or the counter has
    // the wrong length.
    bool setSessionKeys(const ByteBuffer& cipherKey, const ByteBuffer& macKey, const ByteBuffer& counter);

    // --- The trusted channel (TCOS30TSmCahnnel.cpp) ---
    // Every stage sends its commands in plain through the card's sendBytesToCard and needs
    // 90 00 for each; traces go to the caller's scope.

    // Stage 1, at card initialisation (scope "TCOS30SessionKey::initialWork"): selects the MF,
    // reads IDICC (readIccId) and PK.AUT.ICC (readIccPublicKey). True when both were read;
    // the card family ignores the result.
    bool initialWork();
    // IDICC: the last 8 bytes of data object 5A in EF 2F 02 (a value of at least 8 bytes).
    bool readIccId(CwlThInvocation* invocation, ByteBuffer& out);
    // PK.AUT.ICC into pkIcc: from the slot handler's memory store under IDICC ‖ 00 00 00 09 ‖
    // "M" / "E" ("using gms"), else from records 1 (modulus) and 2 (exponent) of the record
    // file 45 70, then kept there. Without an IDICC of 8 bytes the store is not used.
    bool readIccPublicKey(CwlThInvocation* invocation);
    // Stage 2: stage 1 again while IDICC is missing ("need to read IDICC"), then
    // verifyCertificates.
    bool prepareChannel(CwlThInvocation* invocation);
    // Presents the CA's and the terminal's certificates (seven commands), once per session:
    // true at once after one success. Without a usable terminal key store nothing is sent.
    bool verifyCertificates(CwlThInvocation* invocation);
    // Stage 3: mutual device authentication and new session keys; smActive when it succeeds.
    bool establish(CwlThInvocation* invocation);
    // INTERNAL AUTHENTICATE, GET CHALLENGE, EXTERNAL AUTHENTICATE and the key derivation.
    bool authenticate(CwlThInvocation* invocation);
    // The card's authentication: PRND (74 bytes), K.ICC (32) and RND.IFD (8).
    bool authenticateIcc(CwlThInvocation* invocation, SecretByteVec& prnd, SecretByteVec& keyIcc,
                         SecretByteVec& rndIfd);
    // The terminal's authentication with the card's PRND: K.IFD (32 bytes) and RND.ICC (8).
    bool authenticateIfd(CwlThInvocation* invocation, const SecretByteVec& prnd, SecretByteVec& keyIfd,
                         SecretByteVec& rndIcc);

    // Adds 1 to ssc as an unsigned big-endian number; FF … FF becomes 00 … 00.
    void incrementSsc();
    // Pads the buffer with kEnc's padding schema and replaces it by its encipherment under
    // kEnc, from kEnc's current chaining value. True when the result is not empty.
    bool encryptData(ByteBuffer& buffer);
    // Replaces the buffer by its decipherment under kEnc without the padding. True when the
    // result is not empty; false (buffer emptied) when the length is no multiple of 8 or the
    // padding is missing.
    bool decryptData(ByteBuffer& buffer);

    AllCards* card;
    TCOS30TSmCahnnel* channel;
    // The card's identifier IDICC (8 bytes), read by the trusted channel.
    ByteBuffer idIcc;
    // The program's identifier IDIFD: "MORVANE0".
    ByteBuffer idIfd;
    // Send sequence counter, 8 bytes, big-endian.
    ByteBuffer ssc;
    TavricKey pkIfd;
    TavricKey skIfd;
    TavricKey pkIcc;
    TavricKey kEnc;
    SmSessionMac mac;
    BYTE smActive = false;
    BYTE certificatesVerified = false;
    HWSlotHandler* slotHandler;

private:
    // Resets kEnc's chaining value to eight zero bytes.
    void resetCipherChain();
    // Whether the command that goes with the next answer went out protected (wrapCommand
    // clears it for a command it leaves plain); unwrapResponse sets it again.
    bool answerExpectedProtected = true;
};
