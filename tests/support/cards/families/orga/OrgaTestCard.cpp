/*
 * Builds the three kinds of Orga card image, with their certificates, public key files, counters
 * and PIN descriptions. Small helpers encode the file contents, and orgaTestImage adds the shared
 * master file first, then branches: T-Brim ends early with one key in DF 50 15, the standard card
 * ends after DF 01, and PSKBw goes on with more files and the Admin directory. Builder calls
 * change the image in place, and PIN or key attributes belong to the entry added last, so the
 * order of the conditional calls matters.
 */
#include "support/cards/families/orga/OrgaTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

using sim::Bytes;
using sim::iso::tlv;

const FamilyTestIssuer orgaIssuer{"orga", "Orga", 0x4F};

const FamilyTestModule& moduleKeys(const std::string& module)
{
    return familyTestModule(orgaIssuer, module);
}

Bytes certificateFile(const std::string& module)
{
    return familyCertificateFile(orgaIssuer, module);
}

// Holds the modulus under tag 81 and the exponent under tag 82, from the same key pair that the
// image stores, so a reader can check the card's signatures with it.
Bytes publicKeyFile(const std::string& module)
{
    const sim::RsaKey& key = moduleKeys(module).cardKey;
    return sim::concat({tlv(0x81, key.modulus()), tlv(0x82, key.publicExponent())});
}

// The counter field has two bytes with the high one fixed at 00, so it holds 0 to 255: key 52 with
// 30 gives 83 02 52 00 90 02 00 1E. The key number is the middle byte of the key's reference, such
// as 80 52 00.
Bytes keyCounter(std::uint8_t keyId, std::uint8_t counter)
{
    return Bytes{0x83, 0x02, keyId, 0x00, 0x90, 0x02, 0x00, counter};
}

// Three tries give 90 01 03 91 01 01. The PIN's own counter is set separately, with tries in the
// builder chain.
Bytes pinRecord(std::uint8_t tries)
{
    return Bytes{0x90, 0x01, tries, 0x91, 0x01, 0x01};
}

// The local object names reference 02, which the card addresses as 82 because the high bit marks a
// PIN of the current directory. The global one is PIN 01 of the master file.
Bytes pkcs15PinFile()
{
    return sim::concat({orgaPinObject(true, 0x02, 6, 8), orgaPinObject(false, 0x01, 6, 6)});
}

} // namespace

// Encodes one PKCS#15 PIN object; a negative maxLength leaves that optional element out. For a
// local PIN the flags are 80 + 40 + 08 = C8, and the 06 before them says that six of the 16 bits
// are unused. With reference 02, lengths 6 and 8 and no maximum, the attributes take 20 bytes and
// the whole object 38.
Bytes orgaPinObject(bool local, std::uint8_t reference, int minLength, int storedLength, int maxLength)
{
    // One content byte is enough for 0 to 127; from 128 on the INTEGER would read as negative.
    const auto shortInteger = [](int value) { return Bytes{0x02, 0x01, static_cast<std::uint8_t>(value)}; };
    // PinFlags: case-sensitive, local when asked, initialized.
    const std::uint8_t flags = static_cast<std::uint8_t>(0x80 | (local ? 0x40 : 0x00) | 0x08);
    Bytes attributes = sim::concat({Bytes{0x03, 0x03, 0x06, flags, 0x00}, Bytes{0x0A, 0x01, 0x01},
                                    shortInteger(minLength), shortInteger(storedLength)});
    if (maxLength >= 0)
        attributes = sim::concat({attributes, shortInteger(maxLength)});
    attributes = sim::concat({attributes, Bytes{0x80, 0x01, reference}, Bytes{0x04, 0x01, 0x00}});
    const Bytes common = tlv(0x30, tlv(0x0C, familyAscii("PIN")));
    const Bytes authCommon = tlv(0x30, Bytes{0x04, 0x01, reference});
    return tlv(0x30, sim::concat({common, authCommon, tlv(0xA1, tlv(0x30, attributes))}));
}

ByteBuffer orgaCertificate(const std::string& module)
{
    const Bytes& der = moduleKeys(module).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& orgaKey(const std::string& module)
{
    return moduleKeys(module).cardKey;
}

sim::CardImage orgaTestImage(OrgaCardKind kind, sim::Protocol protocol)
{
    const bool pskbw = kind == OrgaCardKind::pskbw;
    sim::ImageBuilder image("orga-micardo21");
    // The PSKBw card has no PIN 00, so its EF 00 15 lacks the second record.
    image.protocol(protocol)
        .ef("3F00/2FE4", sim::hex("0A 0B 0C 0D 0E 0F 10 11"))
        .records("3F00/0015", pskbw ? std::vector<Bytes>{sim::hex("83 02 01 01")}
                                    : std::vector<Bytes>{sim::hex("83 02 01 01"), sim::hex("83 02 00 02")})
        .records("3F00/0016", {pinRecord(3), pinRecord(3)})
        .df("3F00/5015")
        .ef("3F00/5015/6038", pkcs15PinFile());
    // The block or PUK setting that follows belongs to PIN 01 and has to come before PIN 00 is
    // added. PSKBw pads PIN 01 with zeros to 8 bytes; the other kinds name PIN 00 as its PUK.
    image.pin("3F00", 0x01, familyAscii(orgaPin01)).tries(3).pinLengths(6, 8);
    if (pskbw)
        image.pinBlock(8, 0x00);
    else
        image.puk(0x00);
    if (!pskbw) {
        image.pin("3F00", 0x00, familyAscii(orgaPuk)).tries(3).pinLengths(6, 8);
        if (kind == OrgaCardKind::standard)
            image.pinBlock(8, 0x00);
    }

    if (kind == OrgaCardKind::tBrim) {
        image.ef("3F00/5015/4542", certificateFile("ds"))
            .ef("3F00/5015/0062", publicKeyFile("ds"))
            .rsaKey("3F00/5015", sim::hex("80 02 00"), orgaKey("ds"))
            .keyPin(0x01)
            .keyUse(true, false, false);
        return image.build();
    }

    const std::string app = "3F00/DF01";
    image.df(app, sim::hex("D2 76 00 00 66 01"))
        .ef(app + "/C000", certificateFile("ds"))
        .ef(app + "/C500", certificateFile("auth"))
        .ef(app + "/C200", certificateFile("ke"))
        .ef(app + "/0060", publicKeyFile("ds"))
        .ef(app + "/0061", publicKeyFile("auth"))
        .ef(app + "/0062", publicKeyFile("ke"))
        .records(app + "/0013", {keyCounter(0x50, 10), keyCounter(0x51, 20), keyCounter(0x52, 30)})
        .records(app + "/0015", {sim::hex("83 02 02 01")})
        .records(app + "/0016", {pinRecord(3)})
        .pin(app, 0x82, familyAscii(orgaPin82))
        .tries(3)
        .pinLengths(6, 8)
        .pinBlock(8, 0x00);
    // PIN 82 is still the last PIN added, so this gives it PIN 00 of the master file as PUK; PSKBw
    // has no such PIN.
    if (kind == OrgaCardKind::standard)
        image.puk(0x00);
    // The signature key is behind PIN 01 on PSKBw and behind PIN 82 on the standard card, which is
    // why the flows sign with different PINs.
    image.rsaKey(app, sim::hex("80 50 00"), orgaKey("ds"))
        .keyPin(pskbw ? 0x01 : 0x82)
        .keyUse(true, false, false)
        .rsaKey(app, sim::hex("80 51 00"), orgaKey("auth"))
        .keyPin(0x01)
        .keyUse(false, true, true)
        .rsaKey(app, sim::hex("80 52 00"), orgaKey("ke"))
        .keyPin(0x01)
        .keyUse(false, true, true);
    if (kind == OrgaCardKind::standard)
        return image.build();

    // PSKBw: the further files, EF 00 15 not readable, DF "Admin".
    image.ef(app + "/C008", certificateFile("ds"))
        .ef(app + "/C00E", certificateFile("ds"))
        .ef(app + "/C70E", certificateFile("ds"))
        .ef(app + "/C600", certificateFile("auth"))
        .ef(app + "/0063", publicKeyFile("auth"))
        .rsaKey(app, sim::hex("80 53 00"), orgaKey("auth"))
        .keyPin(0x01)
        .keyUse(false, true, true)
        .df("3F00/4100", familyAscii("Admin"))
        .ef("3F00/4100/C061", certificateFile("auth"))
        .ef("3F00/4100/0061", publicKeyFile("auth"))
        .rsaKey("3F00/4100", sim::hex("80 01 00"), orgaKey("auth"))
        .keyPin(0x01)
        .keyUse(false, true, true);
    sim::CardImage built = image.build();
    // The access rule is changed on the finished image. The result of find is used directly, so
    // the path must name a file added above; EF 00 15 of the master file stays as it was.
    built.find(sim::Path{0x3F00, 0xDF01, 0x0015})->read = sim::Access::never();
    return built;
}
