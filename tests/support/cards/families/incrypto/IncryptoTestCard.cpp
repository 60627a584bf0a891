/*
 * Builds the Incrypto card image and returns the certificate and key stored in it, all looked up
 * under one issuer.
 */
#include "support/cards/families/incrypto/IncryptoTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

using sim::Bytes;

const FamilyTestIssuer incryptoIssuer{"incrypto", "Camerfirma", 0x43};

const FamilyTestModule& module()
{
    return familyTestModule(incryptoIssuer, "ds");
}

} // namespace

// Returns the bare DER, without the header and zero bytes that surround it in the card's file.
ByteBuffer incryptoCertificate()
{
    const Bytes& der = module().certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& incryptoKey()
{
    return module().cardKey;
}

sim::CardImage incryptoTestImage()
{
    // The certificate starts at offset 5 and 32 zero bytes follow it, so a 600-byte certificate
    // would make a file of 637 bytes. A reader has to skip the header and take the length from the
    // DER itself, not from the file size.
    const Bytes file = sim::concat({sim::hex("01 02 03 04 05"), familyCertificateFile(incryptoIssuer, "ds")});
    return sim::ImageBuilder("incrypto")
        .protocol(sim::Protocol::T1)
        .ef("3F00/2F02", sim::hex("0F 0A 0B 0C 0D 0E"))
        .df("3F00/2FFF")
        .ef("3F00/2FFF/8228", file)
        .pin("3F00/2FFF", 0x90, familyAscii(incryptoPin))
        .tries(3)
        .pinLengths(8, 8)
        .pinBlock(8, 0xFF)
        .rsaKey("3F00/2FFF", sim::hex("21"), incryptoKey())
        .keyPin(0x90)
        .keyUse(false, true, false)
        .build();
}
