/*
 * Builds the Gemplus card image and returns the certificate and key stored in it, all three taken
 * from the same test module.
 */
#include "support/cards/families/gemplus/GemplusTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

const FamilyTestModule& module()
{
    // Being local and static, the issuer is constructed on the first call and then reused.
    static const FamilyTestIssuer issuer{"gemplus", "Gemplus", 0x47};
    return familyTestModule(issuer, "ds");
}

} // namespace

ByteBuffer gemplusCertificate()
{
    const sim::Bytes& der = module().certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& gemplusKey()
{
    return module().cardKey;
}

sim::CardImage gemplusTestImage()
{
    // This is a copy, so the 32 zero bytes appended next reach only the card's file and
    // gemplusCertificate still returns the bare DER.
    sim::Bytes certificateFile = module().certificate;
    certificateFile.resize(certificateFile.size() + 32, 0x00);
    return sim::ImageBuilder("gemplus")
        .protocol(sim::Protocol::T0)
        .pin("3F00", 0x02, sim::Bytes{'1', '2', '3', '4'})
        .tries(3)
        .pinLengths(4, 8)
        .pinBlock(8, 0xFF)
        .df("3F00/0100")
        .ef("3F00/0100/0101", sim::hex("0A 1B 2C 3D 4E 5F 60 71"))
        .df("3F00/5015", sim::hex("A0 00 00 00 63 50 4B 43 53 2D 31 35"))
        .ef("3F00/5015/4541", certificateFile)
        .rsaKey("3F00/5015", sim::hex("00"), module().cardKey)
        .keyPin(0x02)
        .build();
}
