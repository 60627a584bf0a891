/*
 * Builds the simulated SETCOS card around the single module "ds", whose certificate, public key
 * and private key come from the same familyTestModule entry, so what the card signs can be checked
 * with the certificate it stores.
 */
#include "support/cards/families/setcos/SetcosTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

const FamilyTestIssuer setcosIssuer{"setcos", "SETCOS", 0x53};

} // namespace

ByteBuffer setcosCertificate()
{
    const sim::Bytes& der = familyTestModule(setcosIssuer, "ds").certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& setcosKey()
{
    return familyTestModule(setcosIssuer, "ds").cardKey;
}

sim::CardImage setcosTestImage()
{
    const sim::RsaKey& key = setcosKey();
    sim::ImageBuilder image("setcos");
    // EF 00 60 and key 50 have to use the same key. PIN 123456 is 6 bytes, so its block of 8
    // filled with 00 is 31 32 33 34 35 36 00 00.
    image.ef("3F00/2FE4", sim::hex("53 45 54 43 4F 53 00 01"))
        .df("3F00/DF01", sim::hex("D2 76 00 00 66 01"))
        .ef("3F00/DF01/C000", familyTestModule(setcosIssuer, "ds").certificate)
        .ef("3F00/DF01/0060", sim::concat({sim::iso::tlv(0x81, key.modulus()), sim::iso::tlv(0x82, key.publicExponent())}))
        .df("3F00/DF01/DF02")
        .pin("3F00/DF01", 0x01, familyAscii(setcosPin))
        .tries(3)
        .pinLengths(6, 8)
        .pinBlock(8, 0x00)
        .rsaKey("3F00/DF01", sim::hex("50"), key)
        .keyPin(0x01)
        .keyUse(true, false, true);
    return image.build();
}
