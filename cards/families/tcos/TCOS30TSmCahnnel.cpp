/*
 * Agrees fresh session keys with the card after both sides have proved who they are. The channel
 * object supplies the terminal's RSA keys and certificate pieces from the key store; the session
 * stages take turns with the card through exchange. Card identifier and card public key come
 * first, then the certificates, then establish, where authenticateIcc yields the PRND that
 * authenticateIfd must send back. What the two halves leave behind, K.ICC, K.IFD and both
 * challenges, is turned by authenticate into cipher key, MAC key and counter. A failed stage
 * returns false, and smActive is set only at the very end.
 */
#include "cards/families/tcos/TCOS30TSmCahnnel.h"

#include "asn1/TlvTree.h"
#include "cards/families/tcos/TerminalKeyStore.h"
#include "cards/model/AllCards.h"
#include "crypto/HashDigest.h"
#include "crypto/RSADigest.h"
#include "crypto/TrustedChannelKeys.h"
#include "foundation/core/UniString.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/handler/HWSlotHandler.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int idLength = 8;
constexpr int challengeLength = 8;
constexpr int prndLength = 74;
constexpr int keyPartLength = 32;
constexpr int hashLength = 20;
// The lengths above fill the signed block exactly: 1 start byte + 74 PRND + 32 key part + 20 hash
// + 1 end byte = 128. Changing one of them breaks the fixed offsets in authenticateIcc and the
// size check in authenticateIfd.
constexpr int blockLength = 128;
constexpr int sessionKeyLength = 16;
constexpr BYTE blockStart = 0x6A;
constexpr BYTE blockEnd = 0xBC;

// The process-wide key pair is filled and copied under this lock.
std::mutex keyPairMutex;

// The commands of stage 2, in order: the trace before, the command bytes, and which
// certificate data follow them (with Lc in front).
enum class CertificateData { none, caCertificate, terminalSignature, terminalRemainder };

// A step's length counts the bytes used in its array, as the unused ones are zero and must not be
// sent. For a step with certificate data it is 4, the bare header, because Lc and the data are
// appended when the step is sent.
struct CertificateStep {
    const char* trace;
    BYTE bytes[19];
    int length;
    CertificateData data;
};

// The order matters: each verification relies on the key reference set before it. The terminal
// certificate travels in two chained commands, so its first part has class byte 10 (more follows)
// and its second 00.
const CertificateStep certificateSteps[] = {
    {nullptr, {0x00, 0xA4, 0x00, 0x0C}, 4, CertificateData::none},
    {"---- mse verify sig/cert 71 ", {0x00, 0x22, 0x81, 0xB6, 0x03, 0x83, 0x01, 0x71}, 8, CertificateData::none},
    {"---- pso verify ca cert", {0x00, 0x2A, 0x00, 0xAE}, 4, CertificateData::caCertificate},
    {"---- mse sel cert",
     {0x00, 0x22, 0x81, 0xB6, 0x0E, 0x83, 0x0C, 0x00, 0x00, 0x00, 0x00, 'D', 'E', 'T', 'S', 'C', 0x12, 0x01, 0x06},
     19,
     CertificateData::none},
    {nullptr, {0x00, 0x22, 0x81, 0xB6, 0x03, 0x83, 0x01, 0x72}, 8, CertificateData::none},
    {"---- pso verify Morvane cert a", {0x10, 0x2A, 0x00, 0xAE}, 4, CertificateData::terminalSignature},
    {"---- pso verify Morvane cert b", {0x00, 0x2A, 0x00, 0xAE}, 4, CertificateData::terminalRemainder},
};

// MSE SET for authentication: private key 01 (the card's), public key 73 (the terminal's).
const BYTE mseAuthentication[] = {0x00, 0x22, 0xC1, 0xA4, 0x06, 0x84, 0x01, 0x01, 0x83, 0x01, 0x73};
// The last byte is Le: eight bytes are wanted, which is challengeLength.
const BYTE getChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};

const CardFileId iccIdFile = {0x2F, 0x02};
const CardFileId iccKeyFile = {0x45, 0x70};

// A key counts as present when its key bytes can be read out; the copies made for the test are
// dropped.
bool hasKey(const TavricKey& key)
{
    SecretByteVec first;
    SecretByteVec second;
    return key.getKeyBytes(first, second);
}

// The key's RSA operation on a block of exactly its modulus length.
bool rawRsa(TavricKey& key, const ByteBuffer& in, SecretByteVec& out)
{
    // On every failure the result stays empty, and authenticateIfd relies on that when it looks
    // only at the size. Whether the public or the private operation runs depends on how the key
    // object was loaded.
    out.clear();
    int size = 0;
    if (key.getAlgorithm() != TAVRIC_RSA_RAW || !key.getKeySize(size) || size <= 0 || in.size() != size)
        return false;
    // The key object keeps its input and output buffers between calls, so they are emptied before
    // the block goes in, and again afterwards so that no block or result stays in the key.
    key.input.clear();
    key.output.clear();
    const bool ok = key.update(true, in) && key.input.isEmpty() && key.output.size() == size;
    if (ok)
        out.assign(key.output);
    key.input.clear();
    key.output.clear();
    return ok;
}

bool modulusOf(const TavricKey& key, SecretByteVec& modulus)
{
    SecretByteVec exponent;
    return key.getKeyBytes(modulus, exponent);
}

void sha1(std::initializer_list<const ByteBuffer*> parts, SecretByteVec& digest)
{
    // The parts are hashed one after another in list order, which gives the digest of their
    // concatenation without building it.
    TavricHashByCall hash(HASH_SHA1);
    for (const ByteBuffer* part : parts)
        hash.Update(*part);
    hash.Final();
    digest.assign(hash.digest);
}

// The first 16 bytes of SHA-1(k ‖ 00 00 00 counter).
void deriveKey(const ByteBuffer& k, BYTE counter, SecretByteVec& key)
{
    // The counter is a four-byte big-endian number, so 1 is hashed as 00 00 00 01. SHA-1 gives 20
    // bytes, of which the last 4 are cut off.
    const BYTE suffix[] = {0x00, 0x00, 0x00, counter};
    const ByteBuffer counterBytes(suffix, 4);
    sha1({&k, &counterBytes}, key);
    key.resize(sessionKeyLength);
}

} // namespace

// --- The channel ---

TCOS30TSmCahnnel::TCOS30TSmCahnnel(HWSlotHandler* slotHandler, AllCards* card) : session(slotHandler, card, this)
{
    // The lock covers the test, the generation and the copying, so two channels built at once
    // neither fill the pair twice nor copy it half filled. If generation fails the session starts
    // with empty keys; verifyCertificates and establish load their own again.
    std::lock_guard<std::mutex> guard(keyPairMutex);
    TavricKey& publicKey = TrustedChannelKeyA();
    TavricKey& privateKey = TrustedChannelKeyB();
    if (!hasKey(publicKey) || !hasKey(privateKey))
        generateKey(publicKey, privateKey);
    session.pkIfd = publicKey;
    session.skIfd = privateKey;
}

TCOS30TSmCahnnel::~TCOS30TSmCahnnel() = default;

bool TCOS30TSmCahnnel::generateKey(TavricKey& publicKey, TavricKey& privateKey)
{
    // The constructor has no invocation to pass on, so the key store's traces get a scope of their
    // own here.
    CwlThInvocation inv("TCOS30TSmCahnnel::generateKey");
    return buildTerminalKeys(&inv, publicKey, privateKey);
}

bool TCOS30TSmCahnnel::buildTerminalKeys(CwlInvocation* scope, TavricKey& publicKey, TavricKey& privateKey)
{
    // Both keys are emptied first, so a failed read cannot leave an older pair in place.
    publicKey.clear();
    privateKey.clear();
    TerminalKeyMaterial material;
    if (!TerminalKeyStore::read(scope, material))
        return false;
    // Both keys are built from the same components; the last argument alone makes the difference
    // between the public (false) and the private one (true). If either is refused both are
    // cleared, so a caller never holds half a pair.
    if (!publicKey.setRsaKeyFromComponents(material.a, material.b, material.p, material.q, false) ||
        !privateKey.setRsaKeyFromComponents(material.a, material.b, material.p, material.q, true)) {
        publicKey.clear();
        privateKey.clear();
        traceMessage(scope, "terminal key components refused");
        return false;
    }
    return true;
}

bool TCOS30TSmCahnnel::getCaCertificate(CwlInvocation* scope, int pieces, ByteBuffer& out)
{
    // The pieces argument is a bit mask, and the member pointer tells the shared helper which
    // certificate of the key material to take.
    return appendCertificate(scope, &TerminalKeyMaterial::caCertificate, pieces, out);
}

bool TCOS30TSmCahnnel::getTerminalCertificate(CwlInvocation* scope, int pieces, ByteBuffer& out)
{
    return appendCertificate(scope, &TerminalKeyMaterial::terminalCertificate, pieces, out);
}

bool TCOS30TSmCahnnel::appendCertificate(CwlInvocation* scope, SecretByteVec TerminalKeyMaterial::*certificate,
                                         int pieces, ByteBuffer& out)
{
    // Pieces are added behind whatever the caller's buffer already holds, and a failed read leaves
    // that buffer untouched. With both bits set the signature piece comes first and the remainder
    // follows, which gives the certificate in its stored order.
    TerminalKeyMaterial material;
    if (!TerminalKeyStore::read(scope, material))
        return false;
    const ByteBuffer& bytes = material.*certificate;
    if (pieces & signaturePiece)
        out.insert(out.size(), bytes.data(), signaturePieceLength);
    if (pieces & remainderPiece)
        out.insert(out.size(), bytes.data() + signaturePieceLength, bytes.size() - signaturePieceLength);
    return true;
}

// --- The stages of the session ---

namespace {

// One command in plain; true when the card answered 90 00.
bool exchange(AllCards* card, CwlThInvocation* invocation, const ByteBuffer& command, ByteBuffer& response)
{
    // On success the response still ends in the status word 90 00; callers that use the data strip
    // it with removeStatusWord. A null card counts as a failed exchange.
    response.clear();
    return card && card->sendBytesToCard(command, response) && card->checkResponse(invocation, response);
}

void removeStatusWord(ByteBuffer& response)
{
    // An answer shorter than two bytes becomes empty instead of getting a negative length.
    response.resize(response.size() >= 2 ? response.size() - 2 : 0);
}

} // namespace

bool TCOS30SessionKey::initialWork()
{
    CwlThInvocation inv("TCOS30SessionKey::initialWork");
    if (!card)
        return false;
    card->selectMaster();
    // The identifier has to be read first, because readIccPublicKey builds its cache ids from
    // idIcc. Both results are stored before they are combined, so the key is read even when the
    // identifier failed.
    const bool haveId = readIccId(&inv, idIcc);
    const bool haveKey = readIccPublicKey(&inv);
    return haveId && haveKey;
}

bool TCOS30SessionKey::readIccId(CwlThInvocation* invocation, ByteBuffer& out)
{
    // Emptied at once, so that after a failure idIcc is empty, which is what makes prepareChannel
    // try again.
    out.clear();
    traceMessage(invocation, "---- read IDICC");
    ByteBuffer file;
    if (!card || !card->readFileBinary(iccIdFile, file)) {
        traceMessage(invocation, "failed");
        return false;
    }
    TlvTree tree;
    tree.parse(file);
    TlvNode* node = nullptr;
    ByteBuffer value;
    if (!tree.find(node, "%T5A") || !tree.getValueBytes(*node, value) || value.size() < idLength) {
        traceMessage(invocation, "unable to read idicc");
        traceMessage(invocation, "failed");
        return false;
    }
    // Only the tail of the value counts: from a 10-byte value the bytes at offsets 2 to 9 are
    // taken. The size test above keeps the offset from going negative.
    out.insert(0, value.data() + value.size() - idLength, idLength);
    traceMessage(invocation, "success");
    return true;
}

bool TCOS30SessionKey::readIccPublicKey(CwlThInvocation* invocation)
{
    // The cache ids: IDICC ‖ 00 00 00 09 ‖ "M" (modulus) and "E" (exponent). Without an IDICC
    // the ids would be the same for every such card, so the cache is left out.
    const bool cached = slotHandler != nullptr && idIcc.size() == idLength;
    ByteBuffer modulusId(idIcc);
    const BYTE suffix[] = {0x00, 0x00, 0x00, 0x09};
    modulusId.insert(modulusId.size(), suffix, 4);
    // Copied before the letter is added, so the two ids share their first 12 bytes and differ only
    // in the 13th.
    ByteBuffer exponentId(modulusId);
    modulusId.append('M');
    exponentId.append('E');

    ByteBuffer modulus;
    ByteBuffer exponent;
    // Both halves must be found. A modulus without its exponent is treated as a miss, and the card
    // is read.
    const bool fromCache = cached && slotHandler->gmsGetObject(modulusId, modulus) &&
                     slotHandler->gmsGetObject(exponentId, exponent);
    if (fromCache) {
        traceMessage(invocation, "using gms");
    } else {
        if (cached) {
            // One of the two objects may have been found, so both are removed before a new pair is
            // stored; otherwise halves from different reads could be combined later.
            slotHandler->gmsRemoveObject(modulusId);
            slotHandler->gmsRemoveObject(exponentId);
        }
        traceMessage(invocation, "---- read PK.AUT.ICC");
        modulus.clear();
        exponent.clear();
        // readRecord counts from zero: index 0 is record 1, the modulus, and index 1 is record 2,
        // the exponent.
        if (!card || !card->selectFile(iccKeyFile) || !card->readRecord(0, modulus) ||
            !card->readRecord(1, exponent)) {
            pkIcc.clear();
            traceMessage(invocation, "failed");
            return false;
        }
        if (cached) {
            slotHandler->gmsAddObject(modulusId, modulus);
            slotHandler->gmsAddObject(exponentId, exponent);
        }
    }
    pkIcc.clear();
    // The raw algorithm is required here, since rawRsa refuses a key of any other kind.
    if (!pkIcc.setKeyPair(TAVRIC_RSA_RAW, modulus, exponent)) {
        pkIcc.clear();
        traceMessage(invocation, "failed");
        return false;
    }
    traceMessage(invocation, "success");
    return true;
}

bool TCOS30SessionKey::prepareChannel(CwlThInvocation* invocation)
{
    // The result of initialWork is not looked at: the certificates are presented even if the
    // card's identifier or key could not be read. A missing card key is caught later, in
    // authenticateIcc.
    if (idIcc.isEmpty()) {
        initialWork();
        traceMessage(invocation, "need to read IDICC");
    }
    return verifyCertificates(invocation);
}

bool TCOS30SessionKey::verifyCertificates(CwlThInvocation* invocation)
{
    // After one success the terminal keys are left as they are, and establish loads them afresh
    // anyway.
    if (certificatesVerified)
        return true;
    pkIfd.clear();
    skIfd.clear();
    if (!channel || !channel->buildTerminalKeys(invocation, pkIfd, skIfd))
        return false;
    // Every piece is at hand before the first command, so that a store that goes away in
    // between cannot stop the sequence half-way.
    SecretByteVec caCertificate;
    SecretByteVec terminalSignature;
    SecretByteVec terminalRemainder;
    if (!channel->getCaCertificate(invocation, TCOS30TSmCahnnel::signaturePiece | TCOS30TSmCahnnel::remainderPiece,
                                   caCertificate) ||
        !channel->getTerminalCertificate(invocation, TCOS30TSmCahnnel::signaturePiece, terminalSignature) ||
        !channel->getTerminalCertificate(invocation, TCOS30TSmCahnnel::remainderPiece, terminalRemainder))
        return false;

    for (const CertificateStep& step : certificateSteps) {
        if (step.trace)
            traceMessage(invocation, "%s", step.trace);
        // A fresh buffer for each step, limited to the step's used bytes; certificate data, if
        // any, are added behind them.
        SecretByteVec command(step.bytes, step.length);
        const ByteBuffer* data = nullptr;
        switch (step.data) {
        case CertificateData::none: break;
        case CertificateData::caCertificate: data = &caCertificate; break;
        case CertificateData::terminalSignature: data = &terminalSignature; break;
        case CertificateData::terminalRemainder: data = &terminalRemainder; break;
        }
        if (data) {
            // Lc is a single byte, so a piece may have at most 255 bytes; one of 200 bytes is sent
            // with Lc C8.
            command.append(static_cast<BYTE>(data->size()));
            command.append(*data);
        }
        ByteBuffer response;
        // The first refusal ends the sequence. Nothing remembers how far it got, so the next call
        // starts again from the first step.
        if (!exchange(card, invocation, command, response)) {
            certificatesVerified = false;
            return false;
        }
    }
    certificatesVerified = true;
    return true;
}

bool TCOS30SessionKey::establish(CwlThInvocation* invocation)
{
    // Cleared before anything else, so that a failure at any later point leaves the session
    // without active secure messaging.
    smActive = false;
    if (!card)
        return false;
    card->selectSigDirectory();
    pkIfd.clear();
    skIfd.clear();
    if (!channel || !channel->buildTerminalKeys(invocation, pkIfd, skIfd))
        return false;
    card->selectSigDirectory();
    ByteBuffer response;
    // This names the key pair to the card for the two authentications that follow, so it has to be
    // accepted before authenticate starts.
    if (!exchange(card, invocation, ByteBuffer(mseAuthentication, sizeof mseAuthentication), response))
        return false;
    return authenticate(invocation);
}

bool TCOS30SessionKey::authenticate(CwlThInvocation* invocation)
{
    smActive = false;
    // The keys and counter of an earlier session go before the first command, so a failed renewal
    // cannot fall back on them.
    mac.clear();
    kEnc.clear();
    ssc.clear();
    SecretByteVec prnd;
    SecretByteVec keyIcc;
    SecretByteVec rndIfd;
    SecretByteVec keyIfd;
    SecretByteVec rndIcc;
    // The order is fixed: the PRND recovered from the card's signature goes into the block the
    // terminal signs. If the first half fails the second is not attempted.
    if (!authenticateIcc(invocation, prnd, keyIcc, rndIfd) || !authenticateIfd(invocation, prnd, keyIfd, rndIcc))
        return false;
    if (keyIfd.size() != keyPartLength || keyIcc.size() != keyPartLength || rndIfd.size() != challengeLength ||
        rndIcc.size() != challengeLength)
        return false;
    // Each side contributes 32 bytes and neither fixes the result alone: a K.IFD byte 3C and a
    // K.ICC byte A5 give 99.
    SecretByteVec k(keyPartLength);
    for (int i = 0; i < keyPartLength; ++i)
        k[i] = static_cast<BYTE>(keyIfd[i] ^ keyIcc[i]);
    SecretByteVec cipherKey;
    SecretByteVec macKey;
    // The same k gives two different keys because the counter hashed behind it differs.
    deriveKey(k, 0x01, cipherKey);
    deriveKey(k, 0x02, macKey);
    // The counter starts as the last four bytes of each challenge, the card's first. RND.ICC 01 …
    // 08 and RND.IFD 11 … 18 give 05 06 07 08 15 16 17 18.
    SecretByteVec counter(rndIcc.data() + 4, 4);
    counter.append(rndIfd.data() + 4, 4);
    // This call also sets smActive, so it has to remain the last step that can fail.
    if (!setSessionKeys(cipherKey, macKey, counter)) {
        traceMessage(invocation, "invalid key data");
        return false;
    }
    return true;
}

bool TCOS30SessionKey::authenticateIcc(CwlThInvocation* invocation, SecretByteVec& prnd, SecretByteVec& keyIcc,
                                       SecretByteVec& rndIfd)
{
    prnd.clear();
    keyIcc.clear();
    rndIfd.clear();
    traceMessage(invocation, "---- icc auth");
    // Only the first missing key is named in the trace. The card key comes from stage 1, the
    // terminal pair from buildTerminalKeys.
    const char* missing = !hasKey(pkIcc)   ? "minsing pub key icc"
                          : !hasKey(pkIfd) ? "minsing pub key ifd"
                          : !hasKey(skIfd) ? "minsing priv key ifd"
                                           : nullptr;
    if (missing) {
        traceMessage(invocation, "%s", missing);
        traceMessage(invocation, "failed");
        return false;
    }
    int terminalKeySize = 0;
    // The challenge must be new for each run, as it is what ties the card's signature to this
    // authentication.
    if (!fillRandomBytes(challengeLength, rndIfd) || !skIfd.getKeySize(terminalKeySize)) {
        rndIfd.clear();
        traceMessage(invocation, "failed");
        return false;
    }
    SecretByteVec command;
    // Lc 10 is 16 bytes: the 8 of RND.IFD and the 8 of IDIFD.
    const BYTE header[] = {0x00, 0x88, 0x00, 0x00, 0x10};
    command.append(header, 5);
    command.append(rndIfd);
    command.append(idIfd);
    // This is Le. The answer is enciphered under the terminal's public key and is therefore as
    // long as its modulus: a 128-byte key asks for 80.
    command.append(static_cast<BYTE>(terminalKeySize));
    SecretByteVec response;
    if (!exchange(card, invocation, command, response)) {
        rndIfd.clear();
        traceMessage(invocation, "failed");
        return false;
    }
    // Without this the answer would be two bytes too long, and rawRsa takes only a block of
    // exactly the modulus length.
    removeStatusWord(response);
    const bool traced = invocation && invocation->isActive();
    if (traced)
        traceMessage(invocation, "--> ENC.PK.AUT.IFD[SIGN.PrK.AUT.ICC[PRND||KICC||RNDIFD||IDIFD]]");

    // The values below hold K.ICC: the trace shows their lengths, never their bytes.
    SecretByteVec signature;
    SecretByteVec value;
    // The card signed first and enciphered afterwards, so the layers come off in reverse: the
    // terminal's private key here, the card's public key next. As rawRsa checks the length each
    // time, both moduli must be equally long.
    const bool deciphered = rawRsa(skIfd, response, signature);
    if (deciphered && traced) {
        traceMessage(invocation, "<-- decr app.rsa.priv (d)");
        traceMessage(invocation, "<-- SIGN.PrK.AUT.ICC[PRND||KICC||RNDIFD||IDIFD]");
        traceMessage(invocation, "%i bytes", signature.size());
    }
    const bool opened = deciphered && rawRsa(pkIcc, signature, value);
    if (opened && traced) {
        traceMessage(invocation, "<-- decr icc.rsa.pub (decr app.rsa.priv (d))");
        traceMessage(invocation, "<-- PRND||KICC||RNDIFD||IDIFD");
        traceMessage(invocation, "%i bytes", value.size());
    }
    if (!opened || value.isEmpty()) {
        traceMessage(invocation, "decrypt failed");
        traceMessage(invocation, "failed");
        rndIfd.clear();
        return false;
    }
    // The check below reads fixed offsets, and the failure trace reads byte 127, so any other
    // length has to stop here.
    if (value.size() != blockLength) {
        traceMessage(invocation, "sICC invalid length %i", value.size());
        traceMessage(invocation, "failed");
        rndIfd.clear();
        return false;
    }

    // 6A ‖ PRND ‖ K.ICC ‖ h ‖ BC, h = SHA-1(PRND ‖ K.ICC ‖ RND.IFD ‖ IDIFD); the card may have
    // sent N − SIG instead of SIG, which opens to N − value.
    const auto check = [&](const SecretByteVec& block) {
        // PRND is at offsets 1 to 74, K.ICC at 75 to 106, the hash at 107 to 126 and the end byte
        // at 127. RND.IFD and IDIFD are not in the block: they come from this side's own copies,
        // so a signature over another challenge does not match.
        const SecretByteVec body(block.data() + 1, prndLength + keyPartLength);
        SecretByteVec h;
        sha1({&body, &rndIfd, &idIfd}, h);
        if (traced) {
            traceMessage(invocation, "h(PRND || KICC || RNDIFD || IDIFD)");
            UniString dump;
            dump.setHexDump(h.data(), h.size(), false);
            traceMessage(invocation, "%s", dump.c_str());
        }
        return block[0] == blockStart && block[blockLength - 1] == blockEnd && h.size() == hashLength &&
               h.equals(block.data() + 1 + prndLength + keyPartLength, hashLength);
    };
    bool good = check(value);
    if (!good) {
        // With an odd exponent, the complement of a signature opens to the complement of the
        // block. In small numbers, N = 33 and exponent 3: 2 opens to 8, while 31 = 33 − 2 opens to
        // 25 = 33 − 8.
        SecretByteVec modulus;
        SecretByteVec complement;
        if (modulusOf(pkIcc, modulus) && rsaComplement(modulus, value, blockLength, complement)) {
            value.assign(complement);
            if (traced)
                traceMessage(invocation, "m - n mod m =");
        } else {
            traceMessage(invocation, "could'nt extract privat key information");
        }
        // If no complement could be formed, value is unchanged and fails the same check again.
        good = check(value);
    }
    if (!good) {
        // Only the start and end bytes are traced; neither belongs to PRND or K.ICC.
        traceMessage(invocation, "int.auth failed resp.bytes 0:%2.2X  127:%2.2X", value[0], value[blockLength - 1]);
        traceMessage(invocation, "failed");
        rndIfd.clear();
        return false;
    }
    // These two values are handed out only after the hash has matched. RND.IFD stays filled as
    // well, since authenticate needs it for the counter.
    prnd.assign(value.data() + 1, prndLength);
    keyIcc.assign(value.data() + 1 + prndLength, keyPartLength);
    traceMessage(invocation, "success");
    return true;
}

bool TCOS30SessionKey::authenticateIfd(CwlThInvocation* invocation, const SecretByteVec& prnd,
                                       SecretByteVec& keyIfd, SecretByteVec& rndIcc)
{
    keyIfd.clear();
    rndIcc.clear();
    traceMessage(invocation, "---- ifd auth");
    // Every failure leaves through here, so the caller never sees a K.IFD or RND.ICC from a run
    // that did not finish.
    const auto fail = [&]() {
        keyIfd.clear();
        rndIcc.clear();
        traceMessage(invocation, "failed");
        return false;
    };
    if (!fillRandomBytes(keyPartLength, keyIfd))
        return fail();
    ByteBuffer response;
    if (!exchange(card, invocation, ByteBuffer(getChallenge, sizeof getChallenge), response))
        return fail();
    removeStatusWord(response);
    // The challenge goes into the hash and the counter, both of which count on exactly eight
    // bytes.
    if (response.size() != challengeLength) {
        traceMessage(invocation, "invalid response size %i != 8", response.size());
        return fail();
    }
    rndIcc.assign(response);

    SecretByteVec h;
    // The hash covers the card's challenge and identifier, which are not sent in the block; the
    // card has to add its own. With an empty idIcc the hash would be made over different bytes
    // than the card's.
    sha1({&prnd, &keyIfd, &rndIcc, &idIcc}, h);
    SecretByteVec block;
    block.append(blockStart);
    block.append(prnd);
    block.append(keyIfd);
    block.append(h);
    block.append(blockEnd);
    // The parts add up to 128 only with a full 74-byte PRND and a 20-byte hash.
    if (block.size() != blockLength) {
        traceMessage(invocation, "unexpected data size %i", block.size());
        return fail();
    }
    traceMessage(invocation, "-> ENCPK.AUT.ICC[SIGNPrK.AUT.IFD[PRND || KIFD || RNDICC || IDICC]]");

    // The terminal's signature, as the smaller of S and N − S.
    SecretByteVec signature;
    SecretByteVec modulus;
    SecretByteVec complement;
    if (!rawRsa(skIfd, block, signature) || !modulusOf(skIfd, modulus) ||
        !rsaComplement(modulus, signature, signature.size(), complement))
        return fail();
    // Both numbers are big-endian and of the same length, so comparing bytes compares their
    // values. With N = 33 a signature of 25 is replaced by 8, and one of 8 stays.
    if (memcmp(complement.data(), signature.data(), static_cast<size_t>(signature.size())) < 0)
        signature.assign(complement);
    SecretByteVec cryptogram;
    // The return value is not needed: after a failure the cryptogram is empty and the length test
    // below refuses it.
    rawRsa(pkIcc, signature, cryptogram);
    if (cryptogram.size() != blockLength) {
        traceMessage(invocation, "unexpected data size 2 %i", cryptogram.size());
        return fail();
    }
    SecretByteVec command;
    // Lc 80 stands for the 128 bytes of the cryptogram. There is no Le, because the card answers
    // with a status word alone.
    const BYTE header[] = {0x00, 0x82, 0x00, 0x00, 0x80};
    command.append(header, 5);
    command.append(cryptogram);
    if (!exchange(card, invocation, command, response))
        return fail();
    traceMessage(invocation, "success");
    return true;
}
