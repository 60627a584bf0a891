/*
 * Builds the ACOS card image with one directory for signing and one for authentication and
 * decipherment. Certificates and keys come from the same per-module store that the accessors read,
 * so what a test checks against matches what the card holds.
 */
#include "support/cards/families/acos/AcosTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

const FamilyTestIssuer acosIssuer{"acos", "ACOS", 0x41};

} // namespace

ByteBuffer acosCertificate(const std::string& module)
{
    const sim::Bytes& der = familyTestModule(acosIssuer, module).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& acosKey(const std::string& module)
{
    return familyTestModule(acosIssuer, module).cardKey;
}

sim::CardImage acosTestImage(bool withSerial)
{
    sim::ImageBuilder image("acos");
    // Both directories use PIN reference 81 and key reference 88, so only the directory tells the
    // two PINs and keys apart.
    image.df("3F00/4543", sim::hex("A0 00 00 01 18 45 43"))
        .ef("3F00/4543/C002", familyTestModule(acosIssuer, "ds").certificate)
        .pin("3F00/4543", 0x81, familyAscii(acosDsPin))
        .tries(3)
        .pinLengths(6, 8)
        .pinBlock(8, 0x00)
        .rsaKey("3F00/4543", sim::hex("88"), acosKey("ds"))
        .keyPin(0x81)
        .keyUse(true, false, false);
    image.df("3F00/454E", sim::hex("A0 00 00 01 18 45 4E"))
        .ef("3F00/454E/C001", familyTestModule(acosIssuer, "auth").certificate);
    // The builder chain is broken here so that the serial number file can be left out.
    if (withSerial)
        image.ef("3F00/454E/D001", sim::hex(acosSerial));
    image.pin("3F00/454E", 0x81, familyAscii(acosAuthPin))
        .tries(3)
        .pinLengths(4, 8)
        .pinBlock(8, 0x00)
        .rsaKey("3F00/454E", sim::hex("88"), acosKey("auth"))
        .keyPin(0x81)
        .keyUse(false, true, true);
    return image.build();
}
