// The "tcos30" personality: the card side of the TCOS 3.0 trusted channel (device
// authentication with key transport in the manner of CWA 14890-1) over the ISO core, ending
// in the secure-messaging layer CwaSecureMessaging. The model of the key references is ours
// (see sim/README.md):
//
//   MSE SET 81 B6, tag 83:
//     01 byte 71      the card's root key (image key 71) verifies the next certificate;
//                     a verified certificate's key is kept under its holder reference (CHR)
//     12 bytes        a key kept from a verified certificate (its CHR) verifies the next one
//     01 byte 72      the next verified certificate is the terminal's: its key becomes the
//                     terminal's authentication key, reference 73 (the verifying key stays)
//   PSO VERIFY CERTIFICATE 00 2A 00 AE (class 10: chained pieces gathered first): the
//     certificate must open under the verifying key (Tcos30Pki.h) and name it as its CAR,
//     and be of the kind the step expects (CA or terminal); else 69 88
//   MSE SET C1 A4: 84 names the card's private key (image key with the authenticate use),
//     83 01 73 the terminal's key
//   INTERNAL AUTHENTICATE 00 88 00 00 10 RND.IFD ‖ IDIFD:
//     ENC.PK.IFD[min(S, N − S)], S = SIGN.SK.ICC[6A ‖ PRND ‖ K.ICC ‖ h ‖ BC],
//     h = SHA-1(PRND ‖ K.ICC ‖ RND.IFD ‖ IDIFD); image option auth-answer=complement
//     answers N − S always
//   GET CHALLENGE 00 84 00 00 08: RND.ICC
//   EXTERNAL AUTHENTICATE 00 82 00 00 80: the terminal's signature checked with the key of
//     its verified certificate (6A ‖ PRND ‖ K.IFD ‖ h ‖ BC, h = SHA-1(PRND ‖ K.IFD ‖ RND.ICC ‖
//     IDICC)); then kEnc, kMac from SHA-1(K.IFD ⊕ K.ICC ‖ counter), the send sequence counter
//     from the last four bytes of RND.ICC and of RND.IFD, and CwaSecureMessaging installed.
//     63 00 when the signature does not check.
//
// IDICC is the last 8 bytes of data object 5A in EF 2F 02. Power-off and reset forget the
// verified keys, the challenge and the agreed session.
//
// The card beyond the channel, as the TCOS 3.0 family uses it:
// - ATR: row 4 of the basic-card-type table (3B BF 96 00 81 31 FE 5D 00 64 04 11 03 01 31 C0
//   73 F7 01 D0 00 90 00 7D, T=1); FCIs give the file size under tag 80.
// - The null PIN (six 00 bytes, or the image option `null-pin HEX`): a PIN holding it is in
//   its delivery state; VERIFY with or without data answers 69 85 for it. CHANGE REFERENCE
//   DATA with the null PIN as the old value sets the first PIN (the ISO core's).
// - Secured PINs: the PINs of the directories the image option `secured-pins` lists (paths
//   separated by blanks, "3F00/DF01 3F00/DF02") take VERIFY with data only inside secure
//   messaging; a plain one answers 69 82 and counts no try.
// - MSE SET 41 B6 / 41 B8 with tag 84 choose the signature / decipher key (the ISO core);
//   PSO COMPUTE DIGITAL SIGNATURE 9E 9A signs the data (PKCS#1 type 1, the ISO core); PSO
//   DECIPHER 00 2A 80 86 with 00 before a block of the key's size: the block's message when it
//   is a PKCS#1 type 2 block, else the raw private operation (the signature of a type 1
//   block). Keys after their PIN answer 69 82 until it is verified.
#pragma once

#include "sim/card/Personality.h"
#include "sim/card/personalities/Tcos30Pki.h"
#include "sim/card/personalities/TcosNullPin.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

class CwaSecureMessaging;

class Tcos30Personality : public Personality {
public:
    explicit Tcos30Personality(const CardImage& image);

    Bytes atr(Protocol protocol) const override;
    std::uint8_t fileSizeTag() const override { return 0x80; }
    Response pinStatus(const CardSession& session, const PinObject& pin, bool verified) const override;
    std::optional<Response> handle(CardSession& session, const Apdu& command) override;
    void onReset(CardSession& session) override;

    // For tests: K.ICC of the last INTERNAL AUTHENTICATE and the session keys of the last
    // EXTERNAL AUTHENTICATE (empty before).
    Bytes lastKeyIcc() const;
    Bytes lastCipherKey() const;
    Bytes lastMacKey() const;

private:
    struct PublicKey {
        Bytes n;
        Bytes e;
    };

    std::optional<Response> verify(CardSession& session, const Apdu& command) const;
    static Response decipher(CardSession& session, const Apdu& command);
    Response manageVerification(CardSession& session, const Apdu& command);
    Response verifyCertificate(const Apdu& command);
    Response manageAuthentication(CardSession& session, const Apdu& command);
    Response internalAuthenticate(CardSession& session, const Apdu& command);
    Response getChallenge(const Apdu& command);
    Response externalAuthenticate(CardSession& session, const Apdu& command);
    // IDICC from EF 2F 02; empty when the card has none.
    static Bytes iccId(CardSession& session);
    void forget();

    bool complementAnswer_;
    TcosNullPin nullPin_;
    std::vector<Path> securedPinDirectories_;
    // Keys kept from verified certificates, by CHR.
    std::map<Bytes, PublicKey> verified_;
    std::optional<PublicKey> verifier_;
    Bytes verifierReference_;
    bool terminalStep_ = false;
    Bytes chain_;
    std::optional<PublicKey> terminalKey_;
    KeyObject* authKey_ = nullptr;
    bool terminalKeyChosen_ = false;
    Bytes rndIfd_;
    Bytes keyIcc_;
    Bytes rndIcc_;

    mutable std::mutex testLock_;
    Bytes lastKeyIcc_;
    Bytes lastCipherKey_;
    Bytes lastMacKey_;
};

}  // namespace sim
