/*
 * Builds Micardo 3 card images that vary by subtype, PIN state and the place of the serial number.
 * The chosen values decide which options, files and PIN the master file gets; the two applications
 * below it keep the same files and keys. Certificates and keys come from one issuer by module
 * name, for the image as well as for the accessors.
 */
#include "support/cards/families/micardo3/Micardo3TestCard.h"

#include "sim/card/ImageBuilder.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

const FamilyTestIssuer micardo3Issuer{"micardo3", "Micardo 3", 0x4D};

} // namespace

ByteBuffer micardo3Certificate(const std::string& module)
{
    const sim::Bytes& der = familyTestModule(micardo3Issuer, module).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& micardo3Key(const std::string& module)
{
    return familyTestModule(micardo3Issuer, module).cardKey;
}

sim::CardImage micardo3TestImage(const Micardo3Card& card)
{
    const auto certificate = [](const std::string& module) { return familyTestModule(micardo3Issuer, module).certificate; };
    // A subtype other than 0 or 1 gets reference 02. The keys in DF 02 use this same variable, so
    // they always point to the PIN that was added.
    const std::uint8_t eSignPin = card.subtype == 0 ? 0x00 : card.subtype == 1 ? 0x01 : 0x02;
    // Only the low four bits count: 0x34 gives 4, so the PIN is stored empty and must first be
    // initialised, while 0x36 gives 6 and the PIN is set.
    const bool pinSet = (card.pinState & 0x0F) != 4;
    sim::Bytes state(10, 0x00);
    state[0] = card.pinState;

    sim::ImageBuilder image("orga-micardo3");
    image.option("subtype", std::to_string(card.subtype));
    if (card.uidByGetData)
        image.option("uid", micardo3Uid);
    image.ef("3F00/2F05", state);
    // The serial number has exactly one source, either the uid option or this file, so a test can
    // tell which way was used.
    if (!card.uidByGetData)
        image.ef("3F00/2F02", sim::hex(micardo3Serial));
    image.pin("3F00", eSignPin, pinSet ? familyAscii(micardo3ESignPin) : sim::Bytes{}).tries(3).pinLengths(5, 8);

    image.df("3F00/DF01", sim::hex("D2 76 00 00 66 01"))
        .ef("3F00/DF01/C000", certificate("ds"))
        .pin("3F00/DF01", 0x81, familyAscii(micardo3Pin81))
        .tries(3)
        .pinLengths(5, 8)
        .rsaKey("3F00/DF01", sim::hex("84"), micardo3Key("ds"))
        .keyPin(0x81)
        .keyUse(true, false, false);

    image.df("3F00/DF02", sim::hex("A0 00 00 01 67 45 53 49 47 4E"))
        .ef("3F00/DF02/C500", certificate("auth"))
        .ef("3F00/DF02/C200", certificate("ke"))
        .rsaKey("3F00/DF02", sim::hex("82"), micardo3Key("auth"))
        .keyPin(eSignPin)
        .keyUse(false, false, true)
        .rsaKey("3F00/DF02", sim::hex("83"), micardo3Key("ke"))
        .keyPin(eSignPin)
        .keyUse(false, true, false);
    return image.build();
}
