/*
 * Stores an RSA key's octets and derives its texts from them. Both init overloads assign the two
 * buffers first and then call setTexts, which reads the stored members rather than the arguments.
 */
#include "x509/cert/RSAPublicKey.h"

#include "asn1/ASN1DecoderInterface.h"
#include "foundation/core/ContextCpp.h"

namespace {

// Counts what is left once the leading zero octets are skipped: for 00 C3 5A, first stops at 1 and
// the result is 3 - 1 = 2. With zero octets only, first reaches the size and the result is 0.
int octetsWithoutLeadingZeros(const ByteBuffer& bytes)
{
    int first = 0;
    while (first < bytes.size() && bytes[first] == 0)
        ++first;
    return bytes.size() - first;
}

} // namespace

int RSAPublicKey::modulusOctets() const
{
    return octetsWithoutLeadingZeros(modulus);
}

void RSAPublicKey::setTexts()
{
    ASN1DecoderInterface hex;
    if (!modulus.isEmpty())
        hex.derDecode(modulus, modulusText);
    if (!exponent.isEmpty())
        hex.derDecode(exponent, exponentText);
}

void RSAPublicKey::init(const ByteBuffer& newModulus, const ByteBuffer& newExponent, int newVariant)
{
    CTX_SCOPE("RSAPublicKey::init");
    variant = newVariant;
    modulus = newModulus;
    exponent = newExponent;
    // Has to come after the modulus is assigned, because modulusOctets counts the member.
    keySizeText = std::to_string(modulusOctets());
    setTexts();
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "variant=%d modulus bytes=%d exponent bytes=%d", variant, modulus.size(), exponent.size());
        ctxPrintf(ctx, "keySize =%s", keySizeText.c_str());
        ctxPrintf(ctx, "modulus =%s", modulusText.c_str());
        ctxPrintf(ctx, "exponent=%s", exponentText.c_str());
    }
}

// The given size text is not compared with the modulus, so keySizeText and modulusOctets can
// disagree for such a key.
void RSAPublicKey::init(const ByteBuffer& newModulus, const ByteBuffer& newExponent, const std::string& keySize)
{
    CTX_SCOPE("RSAPublicKey::init");
    variant = X509_WITH_SIZE;
    keySizeText = keySize;
    modulus = newModulus;
    exponent = newExponent;
    setTexts();
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "keySize =%s", keySizeText.c_str());
        ctxPrintf(ctx, "modulus =%s", modulusText.c_str());
        ctxPrintf(ctx, "exponent=%s", exponentText.c_str());
    }
}
