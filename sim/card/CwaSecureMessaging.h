// Secure messaging as TCOS 3.0 cards speak it (ISO/IEC 7816-4 secure messaging in the profile
// of CWA 14890-1), the card's side. Any personality can switch it on once it has session keys
// (CardSession::setSecureMessaging); tests install it with Card::setSecureMessaging.
//
// A protected command has class byte 0C and the data objects 87 (padding-content indicator 01
// and the data, padded with 80 00 … and enciphered with two-key Triple-DES in CBC mode from a
// zero initial value), 97 (Le) and last 8E (an 8-byte retail MAC: ISO/IEC 9797-1 algorithm 3
// with DES and padding method 2 over the counter block, the padded header CLA INS P1 P2 and
// the padded data objects before 8E). The card advances its send sequence counter by one,
// checks the MAC and passes the plain command on. The answer is 87 (when there are data),
// 99 02 with the status word and 8E 08 with the MAC over the next counter value and those
// objects, under the plain status word.
//
// Refusals go out plain: 69 87 when the 8E object is missing, 69 88 for a wrong MAC, a
// malformed or unknown data object, a cryptogram that does not decipher, or no session. The
// counter still advances for the refused answer, so a program that counts every exchange
// twice stays in step. A command without secure-messaging bits in its class byte passes
// through, and so does its answer. The data of a plain answer to a command without Le are
// dropped, as T=1 drops them.
//
// Written from the format alone with Crypto++'s DES and DES-EDE2 classes: it shares nothing
// with the program's own secure messaging, so a mistake made there cannot pass here too.
#pragma once

#include "sim/card/Bytes.h"
#include "sim/card/SecureMessaging.h"

#include <functional>
#include <mutex>

namespace sim {

class CwaSecureMessaging : public SecureMessaging {
public:
    // kEnc and kMac of 16 bytes, the counter of 8 bytes; other lengths throw
    // std::invalid_argument (the caller is a test or a personality, not outside input).
    CwaSecureMessaging(const Bytes& kEnc, const Bytes& kMac, const Bytes& counter);

    // A new session with these keys and counter (after endSession, or in place of the old).
    void start(const Bytes& kEnc, const Bytes& kMac, const Bytes& counter);
    bool active() const;
    // Whether the command being dispatched arrived protected (for personalities that accept
    // some commands only under secure messaging).
    bool servingProtected() const;
    // The send sequence counter as it stands.
    Bytes counter() const;

    // Test hooks for answers that carry a good MAC over a bad cryptogram: the first changes
    // the padded answer data before they are enciphered (only whole blocks are enciphered,
    // the rest is kept as it is), the second changes the cryptogram after. Either may be
    // empty; both stay until replaced.
    void setAnswerTamper(std::function<void(Bytes& padded)> beforeCipher,
                         std::function<void(Bytes& cryptogram)> afterCipher);

    bool unwrapCommand(CardSession& session, const Bytes& command, Bytes& plain, Response& answer) override;
    Response wrapResponse(CardSession& session, const Bytes& command, const Bytes& plain,
                          const Response& plainAnswer) override;
    // Power-off, reset or removal: the keys are gone; protected commands get 69 88.
    void endSession() override;

    // The building blocks, public for known-answer tests.
    // The retail MAC over the counter, the header (padded; left out when empty) and the
    // objects (padded; left out when empty).
    static Bytes mac(const Bytes& kMac, const Bytes& counter, const Bytes& header, const Bytes& objects);
    // Pads with 80 00 … and enciphers under kEnc.
    static Bytes encipher(const Bytes& kEnc, const Bytes& plain);
    // Deciphers and removes the padding; false for a length that is no multiple of 8 or a
    // padding that is not 80 followed by at most 7 zero bytes.
    static bool decipher(const Bytes& kEnc, const Bytes& cryptogram, Bytes& plain);

private:
    mutable std::mutex lock_;
    SecretBytes kEnc_;
    SecretBytes kMac_;
    Bytes ssc_;
    bool active_ = false;
    // The command being served came protected; its answer goes out protected.
    bool answerProtected_ = false;
    bool plainHasLe_ = false;
    std::function<void(Bytes&)> tamperPadded_;
    std::function<void(Bytes&)> tamperCryptogram_;
};

}  // namespace sim
