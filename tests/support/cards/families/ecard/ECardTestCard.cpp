/*
 * Builds an e-card image with two applications, each with its own certificate and key, and hands
 * tests the same certificates and keys. The image and the accessors look them up under one issuer,
 * so what a test expects matches what the card holds. In the builder chain, tries, pinLengths,
 * keyPin and keyUse belong to the PIN or key added just before them.
 */
#include "support/cards/families/ecard/ECardTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

using sim::Bytes;

const FamilyTestIssuer ecardIssuer{"ecard", "e-card", 0x65};

const FamilyTestModule& module(const std::string& name)
{
    return familyTestModule(ecardIssuer, name);
}

} // namespace

ByteBuffer ecardCertificate(const std::string& name)
{
    const Bytes& der = module(name).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& ecardKey(const std::string& name)
{
    return module(name).cardKey;
}

sim::CardImage ecardTestImage()
{
    // Each PIN is a full 8-byte block, hence the lengths 8 to 8: 24 12 34 means format 2, four
    // digits, 1234, then FF as filler. The blocks are written out by hand and must change together
    // with ecardPin01 and ecardPin81.
    return sim::ImageBuilder("ecard-g2")
        .protocol(sim::Protocol::T1)
        .ef("3F00/2F02", sim::hex("0E 01 02 03 04 05 06 07"))
        .pin("3F00", 0x01, sim::hex("24 12 34 FF FF FF FF FF"))
        .tries(3)
        .pinLengths(8, 8)
        .df("3F00/D012", sim::hex("D0 40 00 00 17 00 12 01"))
        .ef("3F00/D012/C000", familyCertificateFile(ecardIssuer, "ds"))
        .pin("3F00/D012", 0x81, sim::hex("26 12 34 56 FF FF FF FF"))
        .tries(3)
        .pinLengths(8, 8)
        .rsaKey("3F00/D012", sim::hex("80 02 00"), ecardKey("ds"))
        .keyPin(0x81)
        .keyUse(true, false, false)
        .df("3F00/D013", sim::hex("D0 40 00 00 17 00 13 01"))
        .ef("3F00/D013/2F01", module("auth").certificate)
        .rsaKey("3F00/D013", sim::hex("80 02 00"), ecardKey("auth"))
        .keyPin(0x01)
        .keyUse(true, false, true)
        .build();
}
