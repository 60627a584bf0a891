#include "crypto/RSADigest.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/SecureRandom.h"

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include <sstream>

namespace {

CryptoPP::Integer toInteger(const BYTE* data, int length)
{
    return CryptoPP::Integer(data, static_cast<size_t>(length), CryptoPP::Integer::UNSIGNED);
}

// Overwrites an integer's storage before it is released.
void wipe(CryptoPP::Integer& value) { value = CryptoPP::Integer::Zero(); }

void traceBuffer(TraceContext* ctx, const char* format, const ByteBuffer& buffer)
{
    ctxPrintf(ctx, format, buffer.size());
    ctxHexDump(ctx, buffer.data(), buffer.size());
}

constexpr int minimumSignaturePadding = 8;

} // namespace

RSADigest::RSADigest() : digestInfoFound(false), paddingScheme(PADDING_NONE) { digest.resize(20); }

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

// Block type 01: the block must be exactly 00 01 FF…FF 00 DigestInfo, with at least eight
// FF bytes and nothing after the DigestInfo. Anything looser would let a forged signature
// through with a small public exponent.
bool RSADigest::findPkcs1Digest(TraceContext* ctx, int keySize)
{
    int p = 2;
    while (p < keySize && fullBlock[p] == 0xFF)
        ++p;
    if (p >= keySize || fullBlock[p] != 0x00 || p - 2 < minimumSignaturePadding)
        return false;
    ++p;
    ctxPrintf(ctx, "Pos=%i", p);

    ASN1Object node;
    if (!node.parse(fullBlock, p))
        return false;
    try {
        if (!isDigestInfo(node))
            return false;
        ByteBuffer encoding;
        if (!node.getData(encoding) || encoding.size() != keySize - p)
            return false;
        ByteBuffer expected;
        expected.append(0x00);
        expected.append(0x01);
        expected.insert(2, p - 3, 0xFF);
        expected.append(0x00);
        expected.insert(expected.size(), encoding);
        if (!expected.equals(fullBlock))
            return false;

        digestInfoFound = true;
        if (ctxIsTraced(ctx)) {
            std::ostringstream dump;
            node.traverseShort(dump, {});
            ctxPrintf(ctx, " Pos=%i HashBag=\r\n%s", p, dump.str().c_str());
        }
        std::string oid;
        ASN1DecoderInterface decoder;
        decoder.derDecode(*(*node[0])[0], oid);
        digestOid = oid;
        digest = node[1]->contentBytes();
        return true;
    } catch (const BaseException&) {
        digestInfoFound = false;
        return false;
    }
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

    {
        const RSAKeyTriple triple(signature, modulus, exponent);
        triple.modExpInto(fullBlock, k);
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
