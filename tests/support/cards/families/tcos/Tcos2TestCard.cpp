/*
 * Builds the simulated TCOS 2 cards and hands out the certificates, keys and cryptograms that
 * belong to them. A module name ("ds", "auth", "enc") ties it together: certificate files, key
 * records, card keys and accessors look up the same module under one issuer, so they agree. The
 * image functions chain these parts into an ImageBuilder, whose modifiers apply to the file, PIN
 * or key added just before, so the order of the chained calls matters.
 */
#include "support/cards/families/tcos/Tcos2TestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/cards/families/FamilyTestKeys.h"

namespace {

using sim::Bytes;
using sim::iso::tlv;

const FamilyTestIssuer tcos2Issuer{"tcos2", "TCOS", 0x4F};

const FamilyTestModule& moduleKeys(const std::string& module)
{
    return familyTestModule(tcos2Issuer, module);
}

Bytes certificateFile(const std::string& module)
{
    return familyCertificateFile(tcos2Issuer, module);
}

// A certificate file that holds nothing: FF bytes of a certificate's size.
Bytes emptyCertificateFile()
{
    // The length is that of the "ds" file even where an "auth" file is replaced, as for NetKey's
    // 43 71.
    return Bytes(certificateFile("ds").size(), 0xFF);
}

Bytes keyRecord(std::uint8_t number, const Bytes& value)
{
    // L counts the 00 as well as the value: a 128-byte modulus gives 81, a three-byte exponent 04.
    // It is one byte, so a value of 255 bytes or more would not fit.
    Bytes record{number, static_cast<std::uint8_t>(value.size() + 1), 0x00};
    record.insert(record.end(), value.begin(), value.end());
    return record;
}

std::vector<Bytes> keyRecords(const std::string& module)
{
    const sim::RsaKey& key = moduleKeys(module).cardKey;
    return {keyRecord(0x01, key.modulus()), keyRecord(0x02, key.publicExponent())};
}

// EF 45 C1 before the terminal writes its key.
std::vector<Bytes> terminalKeyRecords()
{
    return {sim::hex("01 01 00"), sim::hex("02 01 00")};
}

// EF 1F 00: A0 naming the PIN, then a template per key.
Bytes pinObject(std::uint8_t reference)
{
    return tlv(0xA0, Bytes{0x90, 0x01, 0x03, 0x83, 0x01, reference});
}

Bytes signatureTemplate(std::uint16_t certificate, std::uint8_t key)
{
    // The file id goes in high byte first: certificate 0x4331 with key 0x80 ends in 85 02 43 31 82
    // 01 80.
    return tlv(0xA4, sim::concat({tlv(0x80, sim::hex("00 2A 9E 9A")),
                                  tlv(0x85, Bytes{static_cast<std::uint8_t>(certificate >> 8),
                                                  static_cast<std::uint8_t>(certificate)}),
                                  tlv(0x82, Bytes{key})}));
}

Bytes decipherTemplate(std::uint16_t certificate, std::uint8_t key)
{
    // Two 80 objects, unlike the signature template: the MSE header comes before the PSO: DECIPHER
    // header, as the commands follow each other.
    return tlv(0xAA, sim::concat({tlv(0x80, sim::hex("00 22 C1 B8")), tlv(0x80, sim::hex("00 2A 80 86")),
                                  tlv(0x85, Bytes{static_cast<std::uint8_t>(certificate >> 8),
                                                  static_cast<std::uint8_t>(certificate)}),
                                  tlv(0x82, Bytes{key})}));
}

Bytes application(const Bytes& identifier, const char* label)
{
    return tlv(0x61, sim::concat({tlv(0x4F, identifier), tlv(0x50, familyAscii(label))}));
}

// Shared by EF.DIR and the DFs so that both give the same name. These are initialised at run time,
// so no image may be built from another file's static initialiser.
const Bytes sigGName = sim::hex("D2 76 00 00 66 01");
const Bytes netKeyName = sim::hex("D2 76 00 00 03 01 02");

void addKey(sim::ImageBuilder& image, const std::string& df, std::uint8_t reference, const std::string& module,
            std::uint8_t pin)
{
    // Only "ds" gives a signing key; any other module gets the two remaining uses, so no key both
    // signs and deciphers.
    const bool signs = module == "ds";
    image.rsaKey(df, Bytes{reference}, moduleKeys(module).cardKey).keyPin(pin).keyUse(signs, !signs, !signs);
}

} // namespace

ByteBuffer tcos2Certificate(const std::string& module)
{
    const Bytes& der = moduleKeys(module).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& tcos2Key(const std::string& module)
{
    return moduleKeys(module).cardKey;
}

// The applications share module keys, so the cryptogram for "enc" fits NetKey key 81, Datev key 81
// and HessenPKI key 84 alike.
ByteBuffer tcos2Cryptogram(const std::string& module)
{
    return familyEncryptedFor(tcos2Key(module), familyAscii("tcos2"));
}

sim::Bytes tcos2Atr(bool row3)
{
    // The rows differ in bytes 3, 12 and 14, and therefore in the last one, the check byte TCK:
    // the XOR of everything after 3B must be 0, so changing a byte needs a new TCK.
    return row3 ? sim::hex("3B BA 96 00 81 31 86 5D 00 64 05 7B 02 03 31 80 90 00 7D")
                : sim::hex("3B BA 14 00 81 31 86 5D 00 64 05 14 02 02 31 80 90 00 91");
}

sim::CardImage tcos2TestImage(const Tcos2CardOptions& options)
{
    sim::ImageBuilder image("tcos2");
    if (options.atrRow3)
        image.option("atr-row", "3");
    if (options.securePinEntry)
        image.option("secure-pin-entry", "on");
    // EF.DIR lists SigG and NetKey only, so it does not lead to Datev or HessenPKI. The PUK 01
    // named for PIN 00 is the PIN declared right after it.
    image.ef("3F00/2F02", sim::hex("5A 08 01 02 03 04 05 06 07 08"))
        .records("3F00/2F00", {application(sigGName, "SigG"), application(netKeyName, "NetKey")})
        .pin("3F00", 0x00, familyAscii(tcos2CardPin))
        .tries(3)
        .pinLengths(6, 8)
        .puk(0x01)
        .pin("3F00", 0x01, familyAscii(tcos2Puk))
        .tries(3)
        .pinLengths(8, 8);

    const std::string sigG = "3F00/DF01";
    image.df(sigG, sigGName)
        .ef(sigG + "/C000", certificateFile("ds"))
        .ef(sigG + "/4331", options.sigGCert2Empty ? emptyCertificateFile() : certificateFile("ds"))
        .ef(sigG + "/4332", certificateFile("ds"))
        .ef(sigG + "/C200", certificateFile("auth"))
        .records(sigG + "/4531", keyRecords("ds"))
        .records(sigG + "/45B1", keyRecords("auth"))
        .records(sigG + "/45C1", terminalKeyRecords())
        .ef(sigG + "/1F00", sim::concat({pinObject(0x81), signatureTemplate(0xC000, 0x81), decipherTemplate(0xC200, 0x81)}))
        .pin(sigG, 0x81, familyAscii(tcos2SigGPin))
        .tries(3)
        .pinLengths(6, 8);
    // Both keys have reference 81 in the same DF, as EF 1F 00 says; only their uses, which do not
    // overlap, tell them apart.
    addKey(image, sigG, 0x81, "ds", 0x81);
    addKey(image, sigG, 0x81, "auth", 0x81);

    const std::string netKey = "3F00/5000";
    image.df(netKey, netKeyName)
        .ef(netKey + "/C000", certificateFile("ds"))
        .ef(netKey + "/4331", certificateFile("ds"))
        .ef(netKey + "/4332", certificateFile("ds"))
        .ef(netKey + "/C100", certificateFile("auth"))
        .ef(netKey + "/4371", options.netKeyAuthCert1Empty ? emptyCertificateFile() : certificateFile("auth"))
        .ef(netKey + "/4372", certificateFile("auth"))
        .ef(netKey + "/C200", certificateFile("enc"))
        .ef(netKey + "/43B1", certificateFile("enc"))
        .ef(netKey + "/43B2", certificateFile("enc"))
        .records(netKey + "/4531", keyRecords("ds"))
        .records(netKey + "/4571", keyRecords("auth"))
        .records(netKey + "/45B1", keyRecords("enc"))
        .records(netKey + "/45C1", terminalKeyRecords())
        .ef(netKey + "/1F00", sim::concat({pinObject(0x00), signatureTemplate(0x4331, 0x80),
                                           decipherTemplate(0x4371, 0x82), decipherTemplate(0x43B1, 0x81)}));
    // The references must match EF 1F 00: 43 31 with 80, 43 71 with 82, 43 B1 with 81. PIN 00 is
    // declared in the MF, not in this DF.
    addKey(image, netKey, 0x80, "ds", 0x00);
    addKey(image, netKey, 0x82, "auth", 0x00);
    addKey(image, netKey, 0x81, "enc", 0x00);

    const std::string datev = "3F00/5100";
    // The name is twelve ASCII characters, not the six bytes they spell in hex. PIN 01 belongs to
    // this DF and is separate from the MF's PUK 01; its 00 bytes are not the digit "0", which is
    // 30.
    image.df(datev, familyAscii("D27600007702"))
        .ef(datev + "/C500", certificateFile("auth"))
        .ef(datev + "/C200", certificateFile("enc"))
        .records(datev + "/4571", keyRecords("auth"))
        .records(datev + "/45B1", keyRecords("enc"))
        .ef(datev + "/1F00", sim::concat({pinObject(0x01), decipherTemplate(0xC500, 0x82), decipherTemplate(0xC200, 0x81)}))
        .pin(datev, 0x01, Bytes(6, 0x00))
        .tries(3)
        .pinLengths(6, 8);
    addKey(image, datev, 0x82, "auth", 0x01);
    addKey(image, datev, 0x81, "enc", 0x01);

    const std::string hessen = "3F00/4101";
    image.df(hessen)
        .ef(hessen + "/4352", certificateFile("auth"))
        .ef(hessen + "/4353", certificateFile("enc"))
        .ef(hessen + "/4354", certificateFile("auth"))
        .records(hessen + "/4E03", keyRecords("auth"))
        .records(hessen + "/4E04", keyRecords("enc"));
    // The access rule applies to the file added last, 4E 04, so this has to stay ahead of the call
    // that adds 4E 05.
    if (options.hessenKey2Unreadable)
        image.read(sim::Access::never());
    image.records(hessen + "/4E05", keyRecords("auth"))
        .ef(hessen + "/1F00", sim::concat({pinObject(0x00), decipherTemplate(0x4352, 0x83),
                                           decipherTemplate(0x4353, 0x84), decipherTemplate(0x4354, 0x85)}));
    addKey(image, hessen, 0x83, "auth", 0x00);
    addKey(image, hessen, 0x84, "enc", 0x00);
    addKey(image, hessen, 0x85, "auth", 0x00);
    return image.build();
}

// This card has no EF.DIR, key record files or EF 1F 00. PIN 81 sits in DF 80 00, while the keys
// that need it lie one level below; two of them share reference 80 in different DFs.
sim::CardImage tcos2PostImage()
{
    sim::ImageBuilder image("tcos2");
    const std::string post = "3F00/8000";
    image.ef("3F00/2F02", sim::hex("5A 08 11 12 13 14 15 16 17 18"))
        .df(post)
        .pin(post, 0x81, familyAscii(tcos2PostPin))
        .tries(3)
        .pinLengths(6, 8)
        .df(post + "/6601", sigGName)
        .ef(post + "/6601/C000", certificateFile("ds"))
        .df(post + "/DF03", sim::hex("DF 03"))
        .ef(post + "/DF03/8320", certificateFile("auth"))
        .df(post + "/DF02", sim::hex("DF 02"))
        .ef(post + "/DF02/8220", certificateFile("enc"));
    addKey(image, post + "/6601", 0x50, "ds", 0x81);
    addKey(image, post + "/DF03", 0x80, "auth", 0x81);
    addKey(image, post + "/DF02", 0x80, "enc", 0x81);
    return image.build();
}
