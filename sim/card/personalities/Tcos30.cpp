/*
 * Answers the commands of a mutual authentication as a TCOS card and leaves everything else to the
 * core by returning no response. handle dispatches to one method per command, and the methods hand
 * their results on through members: a certificate yields terminalKey_, the key choice yields
 * authKey_, and the two authentications add the random values and key halves. The terminal must
 * therefore load its certificate, choose keys, send INTERNAL AUTHENTICATE, fetch a challenge and
 * then send EXTERNAL AUTHENTICATE, which installs the secure messaging. A step whose inputs are
 * absent is refused, and onReset drops the gathered state.
 */
#include "sim/card/personalities/Tcos30.h"

#include "sim/card/CardSession.h"
#include "sim/card/CwaSecureMessaging.h"

#include <crypto++/integer.h>
#include <crypto++/osrng.h>
#include <crypto++/sha.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace sim {

namespace {

constexpr std::size_t challengeLength = 8;
constexpr std::size_t idLength = 8;
// Sized so that the signed block fills the key exactly: 1 byte 6A + 74 + 32 key part + 20 hash + 1
// byte BC = 128 bytes, the 80 hex length of the EXTERNAL AUTHENTICATE data. Changing one length
// means changing another.
constexpr std::size_t prndLength = 74;
constexpr std::size_t keyPartLength = 32;
constexpr std::size_t hashLength = 20;
constexpr std::size_t blockLength = tcos30::keyBytes;
// Chained certificate pieces together; more is refused.
constexpr std::size_t maxChainLength = 1024;
constexpr std::uint16_t authenticationFailed = 0x6300;
constexpr std::uint16_t certificateRefused = 0x6988;

// The generator is created and seeded from the operating system on each call, so calls share no
// generator state.
Bytes randomBytes(std::size_t count)
{
    CryptoPP::AutoSeededRandomPool rng;
    Bytes out(count);
    rng.GenerateBlock(out.data(), out.size());
    return out;
}

Bytes sha1(std::initializer_list<const Bytes*> parts)
{
    CryptoPP::SHA1 hash;
    for (const Bytes* part : parts)
        hash.Update(part->data(), part->size());
    Bytes digest(CryptoPP::SHA1::DIGESTSIZE);
    hash.Final(digest.data());
    return digest;
}

// There is no bounds check here: callers must have made sure that from + count does not exceed the
// size.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The simple TLVs of an MSE SET data field (tag, one length byte, value); false when one runs
// past the end.
bool splitTemplate(const Bytes& data, std::map<std::uint8_t, Bytes>& out)
{
    // With 84 01 05 83 01 73, i goes 0, 3, 6 and the map gets 84 = 05 and 83 = 73. A length byte
    // of 80 or more is refused as it is not a plain length. A repeated tag keeps its last value,
    // and entries read before a failure stay in the map.
    for (std::size_t i = 0; i < data.size();) {
        if (i + 2 > data.size())
            return false;
        const std::size_t length = data[i + 1];
        if (length >= 0x80 || i + 2 + length > data.size())
            return false;
        out[data[i]] = slice(data, i + 2, length);
        i += 2 + length;
    }
    return true;
}

// The value of the 9796-2 block J = x^e mod n, or n − J when J does not end in BC.
Bytes recoverBlock(const Bytes& x, const Bytes& n, const Bytes& e)
{
    const CryptoPP::Integer modulus = tcos30::toNumber(n);
    CryptoPP::Integer j = a_exp_b_mod_c(tcos30::toNumber(x), tcos30::toNumber(e), modulus);
    // The signer may have sent n − s instead of s, and with an odd exponent that yields n − J. BC
    // is even and an RSA modulus is odd, so n − J is odd and cannot end in BC; the last byte alone
    // tells the two forms apart.
    if (j.GetByte(0) != 0xBC)
        j = modulus - j;
    return tcos30::fromNumber(j, n.size());
}

}  // namespace

Tcos30Personality::Tcos30Personality(const CardImage& image) : nullPin_(image)
{
    auto it = image.options.find("auth-answer");
    complementAnswer_ = it != image.options.end() && it->second == "complement";
    const auto secured = image.options.find("secured-pins");
    // The paths are split at blanks, and a piece that parsePath refuses is skipped without an
    // error, so a mistyped directory leaves its PINs unsecured.
    if (secured != image.options.end()) {
        std::istringstream paths(secured->second);
        std::string text;
        Path path;
        while (paths >> text)
            if (parsePath(text, path))
                securedPinDirectories_.push_back(path);
    }
}

Bytes Tcos30Personality::atr(Protocol) const
{
    return hex("3B BF 96 00 81 31 FE 5D 00 64 04 11 03 01 31 C0 73 F7 01 D0 00 90 00 7D");
}

Response Tcos30Personality::pinStatus(const CardSession& session, const PinObject& pin, bool verified) const
{
    if (std::optional<Response> delivery = nullPin_.pinStatus(pin))
        return *delivery;
    return Personality::pinStatus(session, pin, verified);
}

// No value means that the core goes on with the command and does the comparison; this method only
// adds refusals before it. An unknown PIN, an empty data field and a PIN without tries left are
// the core's to answer.
std::optional<Response> Tcos30Personality::verify(CardSession& session, const Apdu& c) const
{
    const PinObject* pin = session.findPin(c.p2);
    if (pin == nullptr || c.data.empty() || pin->tries <= 0)
        return std::nullopt;
    if (nullPin_.inDeliveryState(*pin))
        return Response(sw::conditionsNotSatisfied);
    const bool secured =
        std::find(securedPinDirectories_.begin(), securedPinDirectories_.end(), pin->df) != securedPinDirectories_.end();
    // An installed layer is not enough: it must also report that it is serving a protected
    // command. The cast gives null both when no layer is set and when the layer is of another
    // type, and both are refused.
    const auto* layer = dynamic_cast<const CwaSecureMessaging*>(session.secureMessaging().get());
    if (secured && (layer == nullptr || !layer->servingProtected()))
        return Response(sw::securityNotSatisfied);
    return std::nullopt;
}

Response Tcos30Personality::decipher(CardSession& session, const Apdu& c)
{
    KeyObject* key = session.selectedKey(CardSession::Template::Confidentiality);
    if (!key)
        return Response(sw::conditionsNotSatisfied);
    // The PIN is looked up from the key's own directory, not the current one, so the result does
    // not depend on what is selected. A key without a PIN reference needs no verification.
    if (key->pinReference) {
        const PinObject* pin = session.findPin(*key->pinReference, key->df);
        if (pin == nullptr || !session.isVerified(*pin))
            return Response(sw::securityNotSatisfied);
    }
    // The leading 00 is a padding indicator and not part of the cryptogram, so a key of 128 bytes
    // takes 129 bytes of data.
    if (c.data.size() != key->key.modulusBytes() + 1 || c.data[0] != 0x00)
        return Response(sw::wrongData);
    const Bytes block(c.data.begin() + 1, c.data.end());
    Bytes result;
    if (key->key.decryptPkcs1(block, result))
        return Response(std::move(result), sw::ok);
    if (!key->key.privateOperation(block, result))
        return Response(sw::wrongData);
    return Response(std::move(result), sw::ok);
}

std::optional<Response> Tcos30Personality::handle(CardSession& session, const Apdu& c)
{
    // Only the plain class bytes (and chaining for PSO VERIFY CERTIFICATE) are the channel's;
    // everything else goes to the core.
    const bool plain = c.cla == 0x00;
    if (c.ins == 0x20 && plain)
        return verify(session, c);
    if (c.ins == 0x2A && plain && c.p1p2() == 0x8086)
        return decipher(session, c);
    if (c.ins == 0x22 && plain && c.p1 == 0x81 && c.p2 == 0xB6)
        return manageVerification(session, c);
    // The mask EF ignores bit 10, so classes 00 and 10 both arrive here and verifyCertificate
    // tells a middle piece from the last one.
    if (c.ins == 0x2A && (c.cla & 0xEF) == 0x00 && c.p1p2() == 0x00AE)
        return verifyCertificate(c);
    if (c.ins == 0x22 && plain && c.p1 == 0xC1 && c.p2 == 0xA4)
        return manageAuthentication(session, c);
    if (c.ins == 0x88 && plain)
        return internalAuthenticate(session, c);
    if (c.ins == 0x84 && plain)
        return getChallenge(c);
    if (c.ins == 0x82 && plain)
        return externalAuthenticate(session, c);
    return std::nullopt;
}

void Tcos30Personality::onReset(CardSession&)
{
    forget();
}

// The copies kept for tests are left alone, so they can still be read after a reset. authKey_ is a
// borrowed pointer and is only set to null, not freed.
void Tcos30Personality::forget()
{
    verified_.clear();
    verifier_.reset();
    verifierReference_.clear();
    terminalStep_ = false;
    chain_.clear();
    terminalKey_.reset();
    authKey_ = nullptr;
    terminalKeyChosen_ = false;
    rndIfd_.clear();
    wipe(keyIcc_);
    rndIcc_.clear();
}

Response Tcos30Personality::manageVerification(CardSession& session, const Apdu& c)
{
    std::map<std::uint8_t, Bytes> objects;
    if (!splitTemplate(c.data, objects) || !objects.count(0x83))
        return Response(sw::wrongData);
    const Bytes& reference = objects[0x83];
    // Pieces gathered for an earlier certificate must not be joined to one that is sent under a
    // new key choice.
    chain_.clear();
    if (reference == Bytes{0x71}) {
        KeyObject* root = session.findKey(reference, Path{0x3F00});
        if (!root)
            return Response(sw::referenceNotFound);
        verifier_ = PublicKey{root->key.modulus(), root->key.publicExponent()};
        verifierReference_ = tcos30::rootReference();
        terminalStep_ = false;
        return Response(sw::ok);
    }
    // Only the expected kind changes here; verifier_ and its reference stay, so the key chosen
    // before this command checks the terminal's certificate.
    if (reference == Bytes{0x72}) {
        terminalStep_ = true;
        return Response(sw::ok);
    }
    // An unknown reference leaves the previous verifying key and step in force. A known key is
    // copied, so a later certificate with the same CHR does not change the verifier already
    // chosen.
    auto known = verified_.find(reference);
    if (reference.size() != tcos30::referenceLength || known == verified_.end())
        return Response(sw::referenceNotFound);
    verifier_ = known->second;
    verifierReference_ = reference;
    terminalStep_ = false;
    return Response(sw::ok);
}

Response Tcos30Personality::verifyCertificate(const Apdu& c)
{
    // The limit covers the pieces together: with 1000 bytes gathered, a piece of 24 is taken and
    // one of 25 is refused. A refusal drops the whole chain, so the terminal starts again from the
    // first piece.
    if (chain_.size() + c.data.size() > maxChainLength) {
        chain_.clear();
        return Response(sw::wrongData);
    }
    chain_.insert(chain_.end(), c.data.begin(), c.data.end());
    if (c.cla & 0x10)
        return Response(sw::ok);
    // The chain is emptied before any check, so a refused certificate leaves nothing behind for
    // the next attempt.
    const Bytes certificate = std::move(chain_);
    chain_.clear();
    if (!verifier_)
        return Response(sw::conditionsNotSatisfied);
    tcos30::CvCertificateBody body;
    // The body is read only after the certificate has opened, which the order of the conditions
    // ensures. Comparing the CAR ties the certificate to the key chosen by MSE SET.
    if (!tcos30::openCertificate(verifier_->n, verifier_->e, certificate, body) || body.car != verifierReference_ ||
        body.kind != (terminalStep_ ? tcos30::kindTerminal : tcos30::kindCa))
        return Response(certificateRefused);
    // A CA key is only stored under its CHR, replacing an earlier one of that name; it verifies
    // nothing until an MSE SET chooses it.
    const PublicKey key{body.modulus, body.exponent};
    if (terminalStep_)
        terminalKey_ = key;
    else
        verified_[body.chr] = key;
    return Response(sw::ok);
}

Response Tcos30Personality::manageAuthentication(CardSession& session, const Apdu& c)
{
    std::map<std::uint8_t, Bytes> objects;
    if (!splitTemplate(c.data, objects) || !objects.count(0x84) || !objects.count(0x83))
        return Response(sw::wrongData);
    // A new authentication ends the session agreed before.
    session.setSecureMessaging(nullptr);
    // The old choice is dropped before the new one is looked up, so a failed command leaves no
    // authentication key. A malformed data field returns earlier and changes nothing.
    authKey_ = nullptr;
    terminalKeyChosen_ = false;
    rndIcc_.clear();
    wipe(keyIcc_);
    KeyObject* key = session.findKey(objects[0x84], session.currentDf());
    if (!key || !key->authenticate || key->key.modulusBytes() != blockLength || objects[0x83] != Bytes{0x73} ||
        !terminalKey_)
        return Response(sw::referenceNotFound);
    authKey_ = key;
    terminalKeyChosen_ = true;
    return Response(sw::ok);
}

Response Tcos30Personality::internalAuthenticate(CardSession& session, const Apdu& c)
{
    if (c.p1p2() != 0x0000)
        return Response(sw::wrongP1P2);
    if (!authKey_ || !terminalKeyChosen_ || !terminalKey_)
        return Response(sw::conditionsNotSatisfied);
    if (c.data.size() != challengeLength + idLength)
        return Response(sw::wrongData);
    (void)session;
    rndIfd_ = slice(c.data, 0, challengeLength);
    const Bytes idIfd = slice(c.data, challengeLength, idLength);
    const Bytes prnd = randomBytes(prndLength);
    wipe(keyIcc_);
    keyIcc_ = randomBytes(keyPartLength);
    const Bytes h = sha1({&prnd, &keyIcc_, &rndIfd_, &idIfd});
    // The hash covers the terminal's challenge and identifier, which are not in the block; the
    // terminal adds its own copies when checking, which binds the answer to this run.
    Bytes block = concat({{0x6A}, prnd, keyIcc_, h, {0xBC}});
    Bytes signature;
    const bool signedOk = authKey_->key.privateOperation(block, signature);
    wipe(block);
    if (!signedOk)
        return Response(sw::noDiagnosis);
    const CryptoPP::Integer n = tcos30::toNumber(authKey_->key.modulus());
    const CryptoPP::Integer s = tcos30::toNumber(signature);
    const CryptoPP::Integer complement = n - s;
    // Either form verifies, as the receiver can undo the complement. With n = 35 and s = 30 the
    // complement is 5: the option sends 5, and so does the minimum; with s = 4 the option sends 31
    // and the minimum 4.
    const CryptoPP::Integer answer = complementAnswer_ ? complement : std::min(s, complement);
    const CryptoPP::Integer terminalN = tcos30::toNumber(terminalKey_->n);
    // RSA recovers a number only below the modulus, so a larger answer would reach the terminal
    // changed. The complement form can be above n / 2 and so is the likelier one to fail here.
    if (answer >= terminalN)
        return Response(sw::noDiagnosis);
    const Bytes cryptogram =
        tcos30::fromNumber(a_exp_b_mod_c(answer, tcos30::toNumber(terminalKey_->e), terminalN), terminalKey_->n.size());
    {
        std::lock_guard<std::mutex> guard(testLock_);
        lastKeyIcc_ = keyIcc_;
    }
    return Response(cryptogram, sw::ok);
}

Response Tcos30Personality::getChallenge(const Apdu& c)
{
    if (c.p1p2() != 0x0000 || !c.data.empty())
        return Response(sw::wrongP1P2);
    // Only a request for exactly 8 bytes is served, and a new challenge replaces one not yet
    // answered.
    if (!c.hasLe || c.ne != challengeLength)
        return Response(sw::wrongLength);
    rndIcc_ = randomBytes(challengeLength);
    return Response(rndIcc_, sw::ok);
}

Response Tcos30Personality::externalAuthenticate(CardSession& session, const Apdu& c)
{
    if (c.p1p2() != 0x0000)
        return Response(sw::wrongP1P2);
    if (!authKey_ || !terminalKey_ || rndIcc_.size() != challengeLength || keyIcc_.size() != keyPartLength ||
        rndIfd_.size() != challengeLength)
        return Response(sw::conditionsNotSatisfied);
    // One answer per challenge.
    const Bytes rndIcc = std::move(rndIcc_);
    rndIcc_.clear();
    Bytes signature;
    if (c.data.size() != blockLength || !authKey_->key.privateOperation(c.data, signature))
        return Response(sw::wrongData);
    // Two layers come off in turn: the card's private key has removed the encryption, and the
    // terminal's public key now opens the signature inside.
    Bytes block = recoverBlock(signature, terminalKey_->n, terminalKey_->e);
    const Bytes idIcc = iccId(session);
    // The size test comes first because front, back and the slices below rely on it. It also
    // refuses a terminal key of another length, and a card without an identifier cannot
    // authenticate.
    bool good = block.size() == blockLength && block.front() == 0x6A && block.back() == 0xBC && !idIcc.empty();
    Bytes keyIfd;
    if (good) {
        // The block splits into 6A at 0, PRND at 1 to 74, K.IFD at 75 to 106, the hash at 107 to
        // 126 and BC at 127.
        const Bytes prnd = slice(block, 1, prndLength);
        keyIfd = slice(block, 1 + prndLength, keyPartLength);
        const Bytes h = slice(block, 1 + prndLength + keyPartLength, hashLength);
        good = sha1({&prnd, &keyIfd, &rndIcc, &idIcc}) == h;
    }
    wipe(block);
    if (!good) {
        wipe(keyIfd);
        return Response(authenticationFailed);
    }
    // Both halves enter the secret, so neither side fixes it alone. The two keys differ only by
    // the number hashed after it, and each keeps the first 16 of the 20 hash bytes.
    Bytes k(keyPartLength);
    for (std::size_t i = 0; i < keyPartLength; ++i)
        k[i] = keyIfd[i] ^ keyIcc_[i];
    wipe(keyIfd);
    wipe(keyIcc_);
    const Bytes one = {0x00, 0x00, 0x00, 0x01};
    const Bytes two = {0x00, 0x00, 0x00, 0x02};
    Bytes kEnc = sha1({&k, &one});
    Bytes kMac = sha1({&k, &two});
    wipe(k);
    kEnc.resize(16);
    kMac.resize(16);
    // The card's part comes first: RND.ICC 11 to 18 and RND.IFD 21 to 28 give 15 16 17 18 25 26 27
    // 28. Both sides must build the same start value.
    const Bytes counter = concat({slice(rndIcc, 4, 4), slice(rndIfd_, 4, 4)});
    session.setSecureMessaging(std::make_shared<CwaSecureMessaging>(kEnc, kMac, counter));
    {
        std::lock_guard<std::mutex> guard(testLock_);
        lastCipherKey_ = kEnc;
        lastMacKey_ = kMac;
    }
    wipe(kEnc);
    wipe(kMac);
    return Response(sw::ok);
}

Bytes Tcos30Personality::iccId(CardSession& session)
{
    const FileNode* gdo = session.image().find(Path{0x3F00, 0x2F02});
    if (!gdo || gdo->content.size() < 2 || gdo->content[0] != 0x5A)
        return {};
    // For 5A 0A and ten value bytes the slice starts at 2 + 10 − 8 = 4 and takes bytes 4 to 11. A
    // value shorter than 8 bytes, or one running past the content, counts as no identifier.
    const std::size_t length = gdo->content[1];
    if (length < idLength || length >= 0x80 || 2 + length > gdo->content.size())
        return {};
    return slice(gdo->content, 2 + length - idLength, idLength);
}

// The lock guards only the test copies, which the authentication methods write under it; the
// protocol state itself is not locked. Returning by value lets the caller use the bytes after the
// lock is released.
Bytes Tcos30Personality::lastKeyIcc() const
{
    std::lock_guard<std::mutex> guard(testLock_);
    return lastKeyIcc_;
}

Bytes Tcos30Personality::lastCipherKey() const
{
    std::lock_guard<std::mutex> guard(testLock_);
    return lastCipherKey_;
}

Bytes Tcos30Personality::lastMacKey() const
{
    std::lock_guard<std::mutex> guard(testLock_);
    return lastMacKey_;
}

SIM_REGISTER_PERSONALITY(tcos30, "tcos30", Tcos30Personality);

}  // namespace sim
