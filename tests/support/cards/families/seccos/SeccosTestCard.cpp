/*
 * Builds the simulated SECCOS card and gives tests the certificates and keys that match it. Both
 * come from familyTestModule under a single issuer, so a signature made by the card can be checked
 * with the certificate of the same module name. The image grows in one ImageBuilder: optional
 * settings, then the MF, then the application, and build() turns it into the result.
 */
#include "support/cards/families/seccos/SeccosTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

const FamilyTestIssuer seccosIssuer{"seccos", "SECCOS", 0x5A};

// 81 with the modulus behind one 00 byte, 82 the exponent.
sim::Bytes keyFile(const sim::RsaKey& key)
{
    // With a 1024-bit key the value of 81 is 129 bytes: the 00 and 128 bytes of modulus.
    return sim::concat({sim::iso::tlv(0x81, sim::concat({sim::Bytes{0x00}, key.modulus()})),
                        sim::iso::tlv(0x82, key.publicExponent())});
}

} // namespace

ByteBuffer seccosCertificate(const std::string& module)
{
    const sim::Bytes& der = familyTestModule(seccosIssuer, module).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& seccosKey(const std::string& module)
{
    return familyTestModule(seccosIssuer, module).cardKey;
}

sim::CardImage seccosTestImage(int keyUses, bool atrRow19)
{
    sim::ImageBuilder image("seccos");
    // A negative count leaves the option out, while 0 is passed on as a limit of its own.
    if (keyUses >= 0)
        image.option("key-uses", std::to_string(keyUses));
    if (atrRow19)
        image.option("atr-row", "19");
    image.records("3F00/0003", {sim::hex(seccosSerial)})
        .records("3F00/0016", {sim::hex("03 00")})
        .pin("3F00", 0x03, familyAscii(seccosAuthPin))
        .tries(3)
        .pinLengths(5, 12);
    // Keys 82 and 83 lie in the application but name PIN 03 of the MF; key 84 names the local PIN
    // 81. The calls tries, pinLengths, keyPin and keyUse carry no path, so they have to follow the
    // pin or rsaKey they belong to.
    image.df("3F00/DF01", sim::hex("D2 76 00 00 66 01"))
        .ef("3F00/DF01/C000", familyTestModule(seccosIssuer, "ds").certificate)
        .ef("3F00/DF01/C500", familyTestModule(seccosIssuer, "auth").certificate)
        .ef("3F00/DF01/C200", familyTestModule(seccosIssuer, "ke").certificate)
        .ef("3F00/DF01/0E04", keyFile(seccosKey("ds")))
        .ef("3F00/DF01/0E02", keyFile(seccosKey("auth")))
        .ef("3F00/DF01/0E03", keyFile(seccosKey("ke")))
        .records("3F00/DF01/0016", {sim::hex("81 00")})
        .pin("3F00/DF01", 0x81, familyAscii(seccosDsPin))
        .tries(3)
        .pinLengths(5, 12)
        .rsaKey("3F00/DF01", sim::hex("84"), seccosKey("ds"))
        .keyPin(0x81)
        .keyUse(true, false, false)
        .rsaKey("3F00/DF01", sim::hex("82"), seccosKey("auth"))
        .keyPin(0x03)
        .keyUse(false, true, true)
        .rsaKey("3F00/DF01", sim::hex("83"), seccosKey("ke"))
        .keyPin(0x03)
        .keyUse(false, true, true);
    return image.build();
}
