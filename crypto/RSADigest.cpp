#include "crypto/RSADigest.h"

#include "asn1/ASN1Object.h"
#include "crypto/HashDigest.h"
#include "crypto/RsaPublicKey.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/SecureRandom.h"

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

// Big-endian unsigned bytes. Set byte by byte, most significant first so that the storage
// grows once: the library's own decoder reads through a byte queue, which costs more than the
// public-key operation's setup should.
CryptoPP::Integer toInteger(const BYTE* data, int length)
{
    CryptoPP::Integer value;
    for (int i = 0; i < length; ++i)
        value.SetByte(static_cast<size_t>(length - 1 - i), data[i]);
    return value;
}

// Overwrites an integer's storage before it is released.
void wipe(CryptoPP::Integer& value) { value = CryptoPP::Integer::Zero(); }

void traceBuffer(TraceContext* ctx, const char* format, const ByteBuffer& buffer)
{
    ctxPrintf(ctx, format, buffer.size());
    ctxHexDump(ctx, buffer.data(), buffer.size());
}

constexpr int minimumSignaturePadding = 8;

// The DER DigestInfo of each digest the program knows, up to the digest bytes:
// SEQUENCE { SEQUENCE { OBJECT IDENTIFIER, NULL }, OCTET STRING of the digest's exact size }.
// A signature block must hold exactly one of these followed by exactly the digest's bytes.
struct DigestInfoPrefix {
    int hashEnum;
    int length;
    BYTE der[19];
};

const DigestInfoPrefix digestInfoPrefixes[] = {
    {HASH_SHA1, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14}},
    {HASH_SHA224, 19, {0x30, 0x2D, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04,
                       0x05, 0x00, 0x04, 0x1C}},
    {HASH_SHA256, 19, {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
                       0x05, 0x00, 0x04, 0x20}},
    {HASH_SHA384, 19, {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02,
                       0x05, 0x00, 0x04, 0x30}},
    {HASH_SHA512, 19, {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03,
                       0x05, 0x00, 0x04, 0x40}},
    {HASH_MD5, 18, {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00,
                    0x04, 0x10}},
    {HASH_MD2, 18, {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x02, 0x05, 0x00,
                    0x04, 0x10}},
    {HASH_RIPEMD160, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14}},
};

// True when n is the size of a digest the program knows.
bool isDigestSize(int n)
{
    return std::any_of(std::begin(digestInfoPrefixes), std::end(digestInfoPrefixes),
                       [n](const DigestInfoPrefix& e) { return hashDigestSize(e.hashEnum) == n; });
}

} // namespace

RSADigest::RSADigest() : digestHash(-1), digestInfoFound(false), paddingScheme(PADDING_NONE) { digest.resize(20); }

RSAKeyTriple::RSAKeyTriple(const ByteBuffer& s, const ByteBuffer& m, const ByteBuffer& e)
    : signature(new CryptoPP::Integer(toInteger(s.data(), s.size()))),
      modulus(new CryptoPP::Integer(toInteger(m.data(), m.size()))),
      exponent(new CryptoPP::Integer(toInteger(e.data(), e.size())))
{
}

RSAKeyTriple::~RSAKeyTriple()
{
    for (CryptoPP::Integer* value : {signature, modulus, exponent}) {
        wipe(*value);
        delete value;
    }
}

void RSAKeyTriple::modExpInto(ByteBuffer& out, int size) const
{
    CryptoPP::Integer result;
    modExp(result, *signature, *exponent, *modulus);
    out.resize(size);
    result.Encode(out.data(), static_cast<size_t>(size), CryptoPP::Integer::UNSIGNED);
    wipe(result);
}

int significantByteCount(const ByteBuffer& buffer)
{
    int i = 0;
    while (i < buffer.size() && buffer[i] == 0)
        ++i;
    return buffer.size() - i;
}

void padToEnd(ByteBuffer& buffer, int keySize)
{
    CTX_SCOPE("padToEnd");
    const int size = buffer.size();
    ctxPrintf(ctx, "DataSize=%i KeySize=%i", size, keySize);
    if (size == keySize) {
        ctxPrintf(ctx, "Kein Padding nötig");
    } else if (size > keySize) {
        ctxPrintf(ctx, "Start=%i End=%i", size - keySize, size);
        buffer.erase(0, size - keySize);
    } else {
        ctxPrintf(ctx, "Resize Data(%i)", keySize - size);
        buffer.insert(0, keySize - size, 0x00);
    }
}

bool isPositive(int value) { return value > 0; }

void modExp(CryptoPP::Integer& result, const CryptoPP::Integer& base, const CryptoPP::Integer& exponent,
            const CryptoPP::Integer& modulus)
{
    if (modulus.IsZero()) {
        result = CryptoPP::Integer::Zero();
        return;
    }
    const CryptoPP::ModularArithmetic arithmetic(modulus);
    result = arithmetic.Exponentiate(base % modulus, exponent);
}

bool rsaComplement(const ByteBuffer& modulus, const ByteBuffer& value, int size, ByteBuffer& out)
{
    out.resize(0);
    CryptoPP::Integer n = toInteger(modulus.data(), modulus.size());
    CryptoPP::Integer x = toInteger(value.data(), value.size());
    bool ok = size > 0 && !n.IsZero() && x < n;
    if (ok) {
        CryptoPP::Integer difference = n - x;
        ok = difference.MinEncodedSize(CryptoPP::Integer::UNSIGNED) <= static_cast<size_t>(size);
        if (ok) {
            out.resize(size);
            difference.Encode(out.data(), static_cast<size_t>(size), CryptoPP::Integer::UNSIGNED);
        }
        wipe(difference);
    }
    wipe(n);
    wipe(x);
    return ok;
}

void rsaModExpBlocks(int blockSize, const ByteBuffer& modulus, const ByteBuffer& exponent, const ByteBuffer& input,
                     ByteBuffer& output)
{
    if (!isPositive(blockSize))
        return;
    CryptoPP::Integer n = toInteger(modulus.data(), modulus.size());
    CryptoPP::Integer e = toInteger(exponent.data(), exponent.size());
    const int blocks = input.size() / blockSize;
    output.resize(blockSize * blocks);
    for (int b = 0; b < blocks; ++b) {
        CryptoPP::Integer x = toInteger(input.data() + b * blockSize, blockSize);
        CryptoPP::Integer y;
        modExp(y, x, e, n);
        // A result wider than the block (modulus longer than the block) keeps its low bytes.
        y.Encode(output.data() + b * blockSize, static_cast<size_t>(blockSize), CryptoPP::Integer::UNSIGNED);
        wipe(x);
        wipe(y);
    }
    wipe(n);
    wipe(e);
}

void addPadding8(const ByteBuffer& input, ByteBuffer& output)
{
    const int p = 8 - (input.size() % 8);
    ByteBuffer result(input);
    result.insert(result.size(), p, static_cast<BYTE>(p));
    output = result;
    result.fill(0);
}

void removePadding8(const ByteBuffer& input, ByteBuffer& output)
{
    if (input.isEmpty())
        return;
    const int n = input[input.size() - 1];
    if (n > 8)
        return;
    ByteBuffer result(input);
    result.resize(n > result.size() ? 0 : result.size() - n);
    output = result;
    result.fill(0);
}

bool fillRandomBytes(int count, ByteBuffer& buffer)
{
    buffer.resize(count < 0 ? 0 : count);
    if (count < 0)
        return false;
    if (count == 0)
        return true;
    return platform::secureRandom(buffer.data(), static_cast<size_t>(count));
}

void assignBuffer(ByteBuffer& target, const ByteBuffer& source) { target = source; }

bool isDigestInfo(const ASN1Object& node)
{
    if (!node.isSequence() || node.childCount() != 2)
        return false;
    const ASN1Object* algorithm = node[0];
    const ASN1Object* value = node[1];
    return algorithm->isSequence() && algorithm->childCount() >= 1 && (*algorithm)[0]->isObjectIdentifier()
        && value->isOctetString();
}

ByteBuffer digestInfoPrefix(int hashEnum)
{
    for (const DigestInfoPrefix& e : digestInfoPrefixes)
        if (e.hashEnum == hashEnum)
            return ByteBuffer(e.der, e.length);
    return ByteBuffer();
}

// Block type 01: the block must be exactly 00 01 FF…FF 00, at least eight FF bytes, then the
// canonical DigestInfo of a known digest (its fixed prefix and exactly the digest's bytes)
// and nothing after it. Whatever the parser would also accept inside a DigestInfo (other
// parameters, extra children, an unknown OID, another digest length) is refused: with a
// small public exponent such bytes let a signature be forged without the private key.
bool RSADigest::findPkcs1Digest(TraceContext* ctx, int keySize)
{
    int p = 2;
    while (p < keySize && fullBlock[p] == 0xFF)
        ++p;
    if (p >= keySize || fullBlock[p] != 0x00 || p - 2 < minimumSignaturePadding)
        return false;
    ++p;
    ctxPrintf(ctx, "Pos=%i", p);

    const BYTE* info = fullBlock.data() + p;
    const int infoSize = keySize - p;
    for (const DigestInfoPrefix& e : digestInfoPrefixes) {
        const int size = hashDigestSize(e.hashEnum);
        if (infoSize != e.length + size || !std::equal(e.der, e.der + e.length, info))
            continue;
        digestInfoFound = true;
        if (ctxIsTraced(ctx)) {
            ASN1Object node;
            std::ostringstream dump;
            if (node.parse(fullBlock, p))
                node.traverseShort(dump, {});
            ctxPrintf(ctx, " Pos=%i HashBag=\r\n%s", p, dump.str().c_str());
        }
        std::string oid;
        digestOidText(e.hashEnum, &oid);
        digestOid = oid;
        digestHash = e.hashEnum;
        digest.resize(0);
        digest.insert(0, info + e.length, size);
        return true;
    }
    return false;
}

bool RSADigest::computeSigModExp(ByteBuffer signature, ByteBuffer modulus, ByteBuffer exponent,
                                 [[maybe_unused]] bool skipFirstByte)
{
    CTX_SCOPE("RSADigest::computeSigModExp");
    const bool traced = ctxIsTraced(ctx);
    if (traced) {
        traceBuffer(ctx, "SignSize=%i", signature);
        traceBuffer(ctx, "ModSize=%i", modulus);
        traceBuffer(ctx, "ExpSize=%i", exponent);
    }
    digestInfoFound = false;
    digest.resize(0);
    digestOid = "";
    digestHash = -1;

    const int k = significantByteCount(modulus);
    ctxPrintf(ctx, "keySize=%d", k);
    padToEnd(modulus, k);
    padToEnd(exponent, k);
    if (signature.size() != k) {
        reportFormlessError(ctx, "sig.size () != keySize keySize:%i sig.size():%i mod.size():%i exp.size():%i", k,
                            signature.size(), modulus.size(), exponent.size());
        return false;
    }
    if (k < 2) {
        reportFormlessError(ctx, "invalid key size keySize:%i sig.size():%i mod.size():%i exp.size():%i", k,
                            signature.size(), modulus.size(), exponent.size());
        return false;
    }

    // RSAVP1: a signature representative outside 0 ... n - 1 is no signature under the key
    // (s and s + n would both verify), refused before any exponentiation. Both are k octets.
    if (std::memcmp(signature.data(), modulus.data(), static_cast<std::size_t>(k)) >= 0) {
        reportFormlessError(ctx, "signature value not below the modulus");
        return false;
    }
    // The key is decoded and prepared once and kept for the next signature under it.
    if (!RsaPublicKey::shared(modulus, exponent)->modExp(signature, fullBlock)) {
        reportFormlessError(ctx, "signature value not below the modulus");
        return false;
    }
    const BYTE b0 = fullBlock[0];
    const BYTE b1 = fullBlock[1];
    const BYTE bl = fullBlock[k - 1];
    const bool rsaPadding = b0 == 0x00 && (b1 == 0x00 || b1 == 0x01 || b1 == 0x02);
    const bool dinSig = (b0 & 0x40) != 0 && bl == 0xBC;
    if (dinSig)
        paddingScheme = PADDING_DINSIG;
    else if (rsaPadding)
        paddingScheme = b1 == 0x00 ? PADDING_BT00 : (b1 == 0x01 ? PADDING_BT01 : PADDING_BT02);
    else
        paddingScheme = PADDING_NONE;

    if (traced) {
        ctxPrintf(ctx, "FullData(%i)", fullBlock.size());
        ctxHexDump(ctx, fullBlock.data(), fullBlock.size());
        ctxPrintf(ctx, "RSA-PaddingScheme    %s", rsaPadding ? "true" : "false");
        ctxPrintf(ctx, "DINSIG-PaddingScheme %s", dinSig ? "true" : "false");
        ctxPrintf(ctx, "PaddingScheme=%d", paddingScheme);
        ctxPrintf(ctx, "SchemeID     =%d", b0);
    }

    if (rsaPadding) {
        // Signatures use block type 01 only; types 00 and 02 are refused.
        if (b1 != 0x01) {
            reportFormlessError(ctx, "Decrypted signature value has no valid padding scheme=%.2x!", b1);
            return false;
        }
        if (!findPkcs1Digest(ctx, k)) {
            digest.resize(0);
            reportFormlessError(ctx, "Decrypted signature value failed!");
            return false;
        }
    } else if (dinSig) {
        int i = 1;
        while (i < k && fullBlock[i] == 0x00)
            ++i;
        if (i + 10 <= k)
            digest.insert(0, fullBlock.data() + i + 9, k - 1 - (i + 9));
        // Only a digest of a known size counts, so that comparing it compares the whole
        // digest and no bytes of the block beside it.
        if (!isDigestSize(digest.size()))
            digest.resize(0);
    }

    if (digest.isEmpty() || digest.size() == signature.size() || (!rsaPadding && !dinSig)) {
        if (!fullBlock.isEmpty() && !rsaPadding && !dinSig)
            reportFormlessError(ctx, "Decrypted signature value has no valid padding scheme=%.2x!", b0);
        else
            reportFormlessError(ctx, "Decrypted signature value failed!");
        return false;
    }
    if (traced)
        ctxPrintf(ctx, "DigestSize=%d / PaddingScheme=%d", digest.size(), paddingScheme);
    return true;
}
