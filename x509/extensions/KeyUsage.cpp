/*
 * Turns the BIT STRING into a text of bits, maps its characters by position to nine flags, and
 * answers the key questions from those flags together with `available`.
 */
#include "x509/extensions/KeyUsage.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <iterator>

bool KeyUsage::init(const ASN1Object& entry)
{
    if (!extInit(entry, "KeyUsage", "2 5 29 15"))
        return false;
    // Cleared before decoding, so that a throw from setExtnValue on a reused object leaves no
    // earlier answer standing.
    clearFlags();
    available = false;
    return setExtnValue(extnValue);
}

bool KeyUsage::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("KeyUsage::setExtnValue");
    ASN1Object node;
    const bool der = parseDerValue(ctx, value, node, {asn1tag::BIT_STRING}, "KeyUsage:\r\n%s");
    bitString = node;
    if (!der || !isUniversal(node, BIT_STRING_DESCR))
        throw BaseException("Kein Bitstring");
    std::string bits;
    decodedText(node, bits);
    bool* const flags[] = {&digitalSignature, &nonRepudiation, &keyEncipherment, &dataEncipherment, &keyAgreement,
                           &keyCertSign,      &cRLSign,        &encipherOnly,    &decipherOnly};
    // The array order is the bit order. For the text "101", digitalSignature and keyEncipherment
    // become true; from i = 3 the size test fails first, so bits[i] is not read past the end.
    for (std::size_t i = 0; i < std::size(flags); ++i)
        *flags[i] = i < bits.size() && bits[i] == '1';
    available = true;
    return true;
}

bool KeyUsage::isSignatureKey() const
{
    return available && (digitalSignature || nonRepudiation);
}

bool KeyUsage::isEncryptionKey() const
{
    // Both encipherment flags count here and in isDecryptionKey; only encipherOnly and
    // decipherOnly separate the two.
    return available && (encipherOnly || keyEncipherment || dataEncipherment);
}

bool KeyUsage::isDecryptionKey() const
{
    return available && (decipherOnly || keyEncipherment || dataEncipherment);
}

bool KeyUsage::isKeyCertSign() const
{
    return available && keyCertSign;
}

void KeyUsage::clearFlags()
{
    digitalSignature = nonRepudiation = keyEncipherment = dataEncipherment = keyAgreement = false;
    keyCertSign = cRLSign = encipherOnly = decipherOnly = false;
}
