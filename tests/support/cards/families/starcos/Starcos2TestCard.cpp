/*
 * Builds two kinds of STARCOS 2 card, one with its certificates in files of their own and one with
 * them packed behind other objects in EF 43 00. For the second, leadingObjects lays down the bytes
 * in front, and sTrustCertificateOffset derives from them the offsets that go into EF 44 04, so
 * file and directory agree. Certificates and keys are fetched through module, which keeps them
 * under one issuer.
 */
#include "support/cards/families/starcos/Starcos2TestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

using sim::Bytes;
using sim::iso::tlv;

const FamilyTestModule& module(const std::string& name)
{
    static const FamilyTestIssuer issuer{"starcos", "Starcos", 0x53};
    return familyTestModule(issuer, name);
}

Bytes withZeros(const Bytes& certificate)
{
    // The zeros make the file longer than its certificate, so a reader has to take the length from
    // the DER header and not from the file size.
    Bytes file = certificate;
    file.resize(file.size() + 32, 0x00);
    return file;
}

// The objects of EF 43 00 before the certificates: 82, 81 (or short) and 82 length forms.
Bytes leadingObjects(bool shortForm)
{
    // Parentheses give a count and a fill byte: Bytes(0x7F, 0x22) is 127 bytes of 22, where braces
    // would give two bytes. The short form takes 2 + 127 = 129 bytes, the long one 3 + 133 = 136.
    const Bytes second = shortForm ? sim::concat({Bytes{0x30, 0x7F}, Bytes(0x7F, 0x22)})
                                   : sim::concat({Bytes{0x30, 0x81, 0x85}, Bytes(0x85, 0x22)});
    return sim::concat({sim::concat({Bytes{0x30, 0x82, 0x00, 0x90}, Bytes(0x90, 0x11)}), second,
                        sim::concat({Bytes{0x04, 0x82, 0x00, 0x10}, Bytes(0x10, 0x33)})});
}

// The content bytes of a DER INTEGER, without tag and length, for a value of 0 or more.
Bytes integer(int value)
{
    Bytes content;
    // Leading zero bytes are skipped, but shift 0 is written in every case, so content[0] exists
    // below: 304 gives 01 30 and 0 gives 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!content.empty() || (value >> shift) != 0 || shift == 0)
            content.push_back(static_cast<std::uint8_t>(value >> shift));
    // A set top bit would make the number negative, so 128 becomes 00 80.
    if (content[0] & 0x80)
        content.insert(content.begin(), 0x00);
    return content;
}

// A private-key object of EF 44 00: label, id and key reference INTEGER 00 <keyId>.
Bytes privateKeyObject(const char* label, std::uint8_t id, std::uint8_t keyId)
{
    // The 00 before keyId keeps a reference with the top bit set, such as 84, from reading as a
    // negative INTEGER.
    return tlv(0x30, sim::concat({tlv(0x30, tlv(0x0C, familyAscii(label))),
                                  tlv(0x30, sim::concat({Bytes{0x04, 0x01, id}, Bytes{0x03, 0x02, 0x06, 0x40},
                                                         Bytes{0x02, 0x02, 0x00, keyId}})),
                                  tlv(0xA1, tlv(0x30, tlv(0x30, Bytes{0x04, 0x02, 0x3F, 0x00})))}));
}

// A certificate object of EF 44 04: label, id, and in [1] the path of EF 43 00 with offset and
// size.
Bytes certificateObject(const char* label, std::uint8_t id, int offset, int size)
{
    // The size goes under tag 80 instead of 02, which tells it from the offset; both hold the
    // content bytes from integer.
    const Bytes path = tlv(0x30, sim::concat({Bytes{0x04, 0x02, 0x43, 0x00}, tlv(0x02, integer(offset)),
                                              tlv(0x80, integer(size))}));
    return tlv(0x30, sim::concat({tlv(0x30, tlv(0x0C, familyAscii(label))), tlv(0x30, Bytes{0x04, 0x01, id}),
                                  tlv(0xA1, tlv(0x30, path))}));
}

} // namespace

ByteBuffer starcosCertificate(const std::string& name)
{
    const Bytes& der = module(name).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& starcosKey(const std::string& name)
{
    return module(name).cardKey;
}

int sTrustCertificateOffset(const std::string& name)
{
    // The long form is counted, 148 + 136 + 20 = 304 bytes, as the layouts directories and walk
    // have it.
    const int first = static_cast<int>(leadingObjects(false).size());
    // AUTH starts right behind DS, the order in which sTrustTestImage joins them. A name other
    // than strust-ds gets this second offset.
    return name == "strust-ds" ? first : first + static_cast<int>(module("strust-ds").certificate.size());
}

sim::CardImage starCertTestImage(sim::Protocol protocol)
{
    const std::string app = "3F00/DF01";
    return sim::ImageBuilder("starcos2")
        .protocol(protocol)
        .option("serial", "12 34 56 78 9A BC DE F0")
        .df(app, sim::hex("D2 76 00 00 66 01"))
        .ef(app + "/C000", withZeros(module("ds").certificate))
        .ef(app + "/C500", withZeros(module("auth").certificate))
        .ef(app + "/C200", withZeros(module("ke").certificate))
        .records(app + "/EF10", {sim::hex("00 00 00 01")}, sim::FileKind::LinearFixed, 4)
        .pin(app, 0x99, familyAscii(starCertPin))
        .tries(3)
        .pinLengths(5, 8)
        .pinBlock(8, 0x00)
        .rsaKey(app, sim::hex("84"), module("ds").cardKey)
        .keyPin(0x99)
        .keyUse(true, false, false)
        .rsaKey(app, sim::hex("82"), module("auth").cardKey)
        .keyPin(0x99)
        .keyUse(false, false, true)
        .rsaKey(app, sim::hex("85"), module("ke").cardKey)
        .keyPin(0x99)
        .keyUse(false, true, false)
        .build();
}

sim::CardImage sTrustTestImage(STrustLayout layout, sim::Protocol protocol)
{
    const std::string app = "3F00/5015";
    const Bytes& ds = module("strust-ds").certificate;
    const Bytes& auth = module("strust-auth").certificate;
    sim::ImageBuilder image("starcos2");
    image.protocol(protocol)
        .option("serial", "12 34 56 78 9A BC DE F0")
        .df(app, sim::hex("A0 00 00 00 63 50 4B 43 53 2D 31 35"))
        .ef(app + "/4300", sim::concat({leadingObjects(layout == STrustLayout::shortForm), ds, auth}));
    // The ids 45 and 46 tie a private key to its certificate, and 84 and 85 have to be the
    // references given to rsaKey below.
    if (layout == STrustLayout::directories) {
        image.ef(app + "/4400", sim::concat({privateKeyObject("DS", 0x45, 0x84), privateKeyObject("AUTH", 0x46, 0x85)}))
            .ef(app + "/4404",
                sim::concat({certificateObject("DS", 0x45, sTrustCertificateOffset("strust-ds"), static_cast<int>(ds.size())),
                             certificateObject("AUTH", 0x46, sTrustCertificateOffset("strust-auth"),
                                               static_cast<int>(auth.size()))}));
    }
    // The puk call belongs to PIN 82, so it stands before PIN 83 is begun. The PUK 12345678 fills
    // its 8 bytes without padding.
    return image.pin(app, 0x82, familyAscii(sTrustPin))
        .tries(3)
        .pinLengths(5, 8)
        .pinBlock(8, 0x00)
        .puk(0x83)
        .pin(app, 0x83, familyAscii("12345678"))
        .pinBlock(8, 0x00)
        .rsaKey(app, sim::hex("84"), module("strust-ds").cardKey)
        .keyPin(0x82)
        .keyUse(true, false, false)
        .rsaKey(app, sim::hex("85"), module("strust-auth").cardKey)
        .keyPin(0x82)
        .keyUse(false, false, true)
        .build();
}
