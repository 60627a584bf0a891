// Fuzz target of the signing side's readers of card data: the public key of a certificate read
// from a card (getRsaKeyFromCert, getEcpFromCert) and the hash of a DigestInfo
// (digestInfoHashAlg and the DigestInfo forms of CardHashAlgDesrc::getHashAlgDesrc). The input
// is the certificate or DigestInfo.
#include "cards/model/CardCertKeys.h"
#include "cards/model/CardHashAlgDesrc.h"
#include "crypto/TavricKey.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Certificate files on cards are below 65001 bytes.
    if (size > 66000)
        return 0;
    const ByteBuffer input(data, static_cast<int>(size));
    TavricKey rsa;
    getRsaKeyFromCert(input, rsa);
    TavricKey ec;
    getEcpFromCert(input, ec);

    int hashAlg = -1;
    int length = 0;
    ByteBuffer descriptor;
    digestInfoHashAlg(input, hashAlg);
    CardHashAlgDesrc::getHashAlgDesrc(0, input, hashAlg, descriptor, length);
    CardHashAlgDesrc::getHashAlgDesrc(input, hashAlg, length);
    return 0;
}
