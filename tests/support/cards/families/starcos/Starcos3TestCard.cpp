/*
 * Turns a Starcos3Card description into a card image for one of two generations and supplies the
 * certificates and keys that go with it. The generation decides which directory holds the
 * signature module, while the authentication and encryption modules stay in DF 3F00/DF02. A test
 * fills the description, directly or starting from starcos3Card, and passes it to
 * starcos3TestImage.
 */
#include "support/cards/families/starcos/Starcos3TestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

const FamilyTestIssuer starcos3Issuer{"starcos3", "STARCOS 3", 0x53};

const FamilyTestModule& module(const std::string& name)
{
    // The size is chosen here alone, so certificate, public-key file and card key of a name agree.
    // A 2048-bit cryptogram is 256 bytes, one more than the 255 a short command can carry.
    return familyTestModule(starcos3Issuer, name, name == "ke" ? 2048 : 1024);
}

// A PIN as the card keeps it: its format-2 block without the trailing FF bytes.
sim::Bytes pinBlock(const char* digits)
{
    const std::string text = digits;
    // The low half holds the digit count, so the text may have at most 15 digits. 13579 gives 25
    // 13 57 9F, the F filling the half left over by an odd count.
    sim::Bytes block{static_cast<std::uint8_t>(0x20 | text.size())};
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::uint8_t high = static_cast<std::uint8_t>(text[i] - '0');
        const std::uint8_t low = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1] - '0') : 0x0F;
        block.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return block;
}

// 81 (00 and the modulus) and 82 (the exponent), each with its DER length.
sim::Bytes publicKeyFile(const std::string& name)
{
    const simcerts::TestKey& key = module(name).key;
    sim::Bytes modulus{0x00};
    const sim::Bytes n = key.modulus();
    modulus.insert(modulus.end(), n.begin(), n.end());
    return sim::concat({sim::iso::tlv(0x81, modulus), sim::iso::tlv(0x82, key.publicExponent())});
}

sim::Bytes certificateFile(const std::string& name)
{
    sim::Bytes file = module(name).certificate;
    file.resize(file.size() + 32, 0x00);
    return file;
}

} // namespace

ByteBuffer starcos3Certificate(const std::string& name)
{
    const sim::Bytes& der = module(name).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& starcos3Key(const std::string& name)
{
    return module(name).cardKey;
}

Starcos3Card starcos3Card(bool starcos32, const std::string& variant, sim::Protocol protocol)
{
    Starcos3Card card;
    card.starcos32 = starcos32;
    card.variant = variant;
    card.protocol = protocol;
    return card;
}

sim::CardImage starcos3TestImage(const Starcos3Card& card)
{
    sim::ImageBuilder image(card.starcos32 ? "starcos32" : "starcos3x");
    image.protocol(card.protocol);
    image.option("variant", card.variant);
    if (card.exactLe)
        image.option("exact-le", "yes");
    if (card.versionData)
        image.option("version-data", *card.versionData);
    if (card.transport)
        image.option("transport-pin", "81");
    image.ef("3F00/2F02", sim::hex(starcos3Serial));
    // The helper pinBlock makes the stored bytes, the builder's pinBlock sets the fill: 246810 is
    // kept as 26 24 68 10, and its full block is 26 24 68 10 FF FF FF FF.
    image.pin("3F00", 0x01, pinBlock(starcos3GlobalPin)).tries(3).pinLengths(1, 8).pinBlock(8, 0xFF);

    sim::Bytes dsCertificate = certificateFile("ds");
    // The byte replaces the whole file, certificate and zeros, and leaves it one byte long.
    if (card.dsCertificateByte)
        dsCertificate = sim::Bytes{*card.dsCertificateByte};
    const std::string sigDir = card.starcos32 ? "3F00/DF01" : "3F00/DF02";
    if (card.starcos32)
        image.df("3F00/DF01", sim::hex("D2 76 00 00 66 01"));
    image.df("3F00/DF02", sim::hex("A0 00 00 01 67 45 53 49 47 4E"));
    // The transport flag selects another PIN value on a 3.2 card only; on 3.x the value stays the
    // same.
    const char* signaturePin = card.starcos32 ? (card.transport ? starcos32TransportPin : starcos32SignaturePin)
                                              : starcos3SignaturePin;
    image.ef(sigDir + "/C000", dsCertificate)
        .ef(sigDir + "/0E01", publicKeyFile("ds"))
        .pin(sigDir, 0x81, pinBlock(signaturePin))
        .tries(3)
        .pinLengths(1, 8)
        .pinBlock(8, 0xFF)
        .rsaKey(sigDir, sim::hex("84"), starcos3Key("ds"))
        .keyPin(0x81)
        .keyUse(true, false, false);
    // The test is for presence, so a counter of 00 is written too. With 07 the record is 7B 04 9F
    // 22 01 07.
    if (card.starcos32 && card.counter) {
        const sim::Bytes counter = sim::iso::tlv(0x9F22, sim::Bytes{*card.counter});
        image.records(sigDir + "/0015", {sim::iso::tlv(0x7B, counter)});
    }
    // Keys 86 and 93 name PIN 01, set up in the MF above, so they do not depend on PIN 81 of the
    // signature module.
    image.ef("3F00/DF02/C500", certificateFile("auth"))
        .ef("3F00/DF02/0E11", publicKeyFile("auth"))
        .ef("3F00/DF02/C200", certificateFile("ke"))
        .ef("3F00/DF02/0E21", publicKeyFile("ke"))
        .rsaKey("3F00/DF02", sim::hex("86"), starcos3Key("auth"))
        .keyPin(0x01)
        .keyUse(false, false, true)
        .rsaKey("3F00/DF02", sim::hex("93"), starcos3Key("ke"))
        .keyPin(0x01)
        .keyUse(false, true, false);
    return image.build();
}
