/*
 * Applies the certificate's public key to the signature and compares the whole result with a
 * freshly built block, padding included, so a block with the right data but other padding fails.
 */
#include "support/cards/families/SignatureCheck.h"

#include "cards/model/CardCertKeys.h"
#include "crypto/TavricKey.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <vector>

bool opensToPkcs1Block(const ByteBuffer& certificate, const ByteBuffer& data, const ByteBuffer& signature)
{
    TavricKey key;
    ByteBuffer modulus;
    ByteBuffer exponent;
    // Eleven bytes are the three fixed ones and at least eight FF: a 128-byte modulus takes up to
    // 117 data bytes.
    if (!getRsaKeyFromCert(certificate, key) || !key.getKeyBytes(modulus, exponent) || signature.isEmpty() ||
        data.size() + 11 > modulus.size())
        return false;
    const CryptoPP::Integer n(modulus.data(), modulus.size());
    const CryptoPP::Integer e(exponent.data(), exponent.size());
    const CryptoPP::Integer s(signature.data(), signature.size());
    if (s >= n)
        return false;
    std::vector<BYTE> opened(modulus.size());
    a_exp_b_mod_c(s, e, n).Encode(opened.data(), opened.size());
    std::vector<BYTE> block(modulus.size(), 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    block[block.size() - data.size() - 1] = 0x00;
    std::copy(data.data(), data.data() + data.size(), block.end() - data.size());
    return opened == block;
}
