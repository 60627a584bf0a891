// TCOS30TSmCahnnel: the trusted channel of a TCOS 3.0 card. Before the card takes a PIN in
// secure messaging, terminal and card authenticate each other and agree the session keys
// (RSA device authentication with key transport, CWA 14890-1):
//
//   1. initialWork (at card initialisation): the card's identifier IDICC and its
//      authentication key PK.AUT.ICC;
//   2. prepareChannel: the CA's and the terminal's card-verifiable certificates, presented
//      once per channel;
//   3. establish: INTERNAL AUTHENTICATE (ISO/IEC 9796-2 signature of the card, enciphered for
//      the terminal), GET CHALLENGE, EXTERNAL AUTHENTICATE (the terminal's signature,
//      enciphered for the card), then kEnc and kMac from SHA-1(K.IFD ⊕ K.ICC ‖ counter) and
//      the send sequence counter from both challenges.
//
// The stages are operations of the session (TCOS30SessionKey); their code is in this file.
// The card family owns one channel per card object and calls them.
//
// The terminal's key material and certificates come from the terminal key store
// (TerminalKeyStore), read each time they are needed and zeroed after use; nothing of them is
// traced. Without a usable store stage 2 ends before its first command, so no PIN is ever
// sent. The process-wide key pair (TrustedChannelKeyA: public key, TrustedChannelKeyB:
// private key) is filled from the same store by the first channel that finds it empty, and
// stays empty without a store; every new session starts with copies of it, which stages 2 and
// 3 replace with keys built from the store (buildTerminalKeys) before any use.
#pragma once

#include "cards/families/tcos/CardSessionKeyGenerator.h"
#include "cards/families/tcos/TCOS30SessionKey.h"

class CwlInvocation;
struct TerminalKeyMaterial;

class TCOS30TSmCahnnel : public CardSessionKeyGenerator {
public:
    // The pieces of a certificate that getCaCertificate and getTerminalCertificate append.
    static constexpr int signaturePiece = 2;
    static constexpr int remainderPiece = 4;
    static constexpr int signaturePieceLength = 132;

    // Neither is owned. Fills the process-wide key pair by generateKey while it is empty and
    // copies it into the session's pkIfd and skIfd.
    TCOS30TSmCahnnel(HWSlotHandler* slotHandler, AllCards* card);
    ~TCOS30TSmCahnnel() override;

    // Scope "TCOS30TSmCahnnel::generateKey". The terminal's public key (modulus and public
    // exponent) and private key (modulus and private exponent) from the key store; false,
    // both keys empty, without a usable store.
    bool generateKey(TavricKey& publicKey, TavricKey& privateKey) override;

    // The terminal's key pair from the store's components (TavricKey::setRsaKeyFromComponents);
    // false, both keys empty, when the store or a component is refused.
    bool buildTerminalKeys(CwlInvocation* scope, TavricKey& publicKey, TavricKey& privateKey);
    // Append the named pieces (signaturePiece, remainderPiece) of the CA's / the terminal's
    // certificate from the store; false, nothing appended, without a usable store.
    bool getCaCertificate(CwlInvocation* scope, int pieces, ByteBuffer& out);
    bool getTerminalCertificate(CwlInvocation* scope, int pieces, ByteBuffer& out);

    TCOS30SessionKey& getSession() { return session; }

    TCOS30SessionKey session;

private:
    bool appendCertificate(CwlInvocation* scope, SecretByteVec TerminalKeyMaterial::*certificate, int pieces,
                           ByteBuffer& out);
};
