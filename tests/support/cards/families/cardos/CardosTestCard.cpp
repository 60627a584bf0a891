/*
 * Turns a profile into a card image in two steps: profileSpec gives a table of modules, PINs and
 * labels, and cardosTestImage writes the files, keys and PKCS#15 directories from it. Each module
 * is written twice, as the card's own key and files and as the PKCS#15 objects that describe them,
 * both from the same table row so that they agree. The accessors fetch certificates and keys from
 * the same per-module store, so tests compare against what the image holds. The options then
 * remove, block or add single files.
 */
#include "support/cards/families/cardos/CardosTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/IsoCore.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/pkcs15/Pkcs15Fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const FamilyTestIssuer cardosIssuer{"cardos", "CardOS", 0x43};

// One module of a profile: its key (in keyDf, reference keyRef), certificate and public-key
// file, and the PIN that guards the key.
struct CardModuleSpec {
    const char* name;
    const char* keyDf;
    std::uint8_t keyRef;
    const char* certFile;
    const char* publicKeyFile;
    std::uint8_t pinRef;
    // True makes a key for signatures only; false gives it the two other uses instead. The usage
    // in the PKCS#15 key object follows the same flag.
    bool sign;
};

struct CardPinSpec {
    const char* df;
    std::uint8_t ref;
    const char* value;
    std::size_t minLength;
    std::size_t maxLength;
    // Reference of the PUK that belongs to this PIN, or -1 for none; an int because -1 must stay
    // distinct from every byte value.
    int puk;
};

struct CardProfileSpec {
    const char* signatureApplication;
    const char* manufacturer;
    const char* label;
    // Null when the profile has no EF 56 00, which is then not written.
    const char* trustCenterLabel;
    std::vector<CardModuleSpec> modules;
    std::vector<CardPinSpec> pins;
    // Selects the first record of EF FE 15: 00 00 00 00 when true, 00 00 00 01 when false.
    bool waitsForPins;
};

// Ends in a slash because file identifiers are appended to it directly.
constexpr const char* certificates = "3F00/5015/4304/";

const CardModuleSpec ds{"ds", "3F00/1F00", 0x82, "3F00/5015/4304/43F1", "3F00/1F00/0102", 0x81, true};
const CardModuleSpec auth{"auth", "3F00/5015/5072/4B01", 0x81, "3F00/5015/4304/4301", "3F00/5015/5072/4B01/0101", 0x01,
                      false};
const CardModuleSpec ke{"ke", "3F00/5015/5072/4B02", 0x81, "3F00/5015/4304/4302", "3F00/5015/5072/4B02/0185", 0x01, false};

const CardPinSpec transportF0{"3F00", 0xF0, cardosTransportPin, 5, 5, -1};
const CardPinSpec transportF1{"3F00/1F00", 0xF1, cardosTransportPin, 5, 5, -1};

// The T-KARVO, T-VELD and KZV profiles share the module constants above, so a change to one of
// those reaches several images. The last two profiles spell out their own modules because their
// paths and references differ.
CardProfileSpec profileSpec(CardosProfile profile)
{
    switch (profile) {
    case CardosProfile::tkarvo20:
        return {"3F00/1F00", "Palvorin Test", "T-KARVO card 2.0 2c", nullptr, {ds, auth, ke},
                {{"3F00", 0x02, "222222", 6, 6, -1}, {"3F00", 0x01, cardosCardPin6, 6, 6, 0x02},
                 {"3F00/1F00", 0xF2, "111111", 6, 6, -1}, {"3F00/1F00", 0x81, cardosSignaturePin6, 6, 6, 0xF2},
                 transportF1},
                false};
    case CardosProfile::multicard20:
        return {"3F00/1F00", "Palvorin Test", "T-VELD multicard 2.0 2c", nullptr, {ds, auth, ke},
                {transportF0, {"3F00", 0x01, cardosCardPin8, 8, 8, -1}, transportF1,
                 {"3F00/1F00", 0x81, cardosSignaturePin8, 8, 8, -1}},
                true};
    // These two profiles differ in the label only.
    case CardosProfile::card22:
    case CardosProfile::card24:
        return {"3F00/1F00", "Palvorin Test",
                profile == CardosProfile::card22 ? "T-KARVO card 2.2 2c" : "T-KARVO card 2.4 2c", nullptr, {ds, auth},
                {transportF0, {"3F00", 0x02, "22222222", 8, 8, -1}, {"3F00", 0x01, cardosCardPin8, 8, 8, 0x02},
                 transportF1, {"3F00/1F00", 0x8A, "11111111", 8, 8, -1},
                 {"3F00/1F00", 0x81, cardosSignaturePin8, 8, 8, 0x8A}},
                true};
    // The signature application is still created for this profile, but it holds neither a key nor
    // a PIN.
    case CardosProfile::kzv11:
        return {"3F00/1F00", "Palvorin Test", "KZV card 1.1", nullptr, {auth},
                {{"3F00", 0x02, "222222", 6, 6, -1}, {"3F00", 0x01, cardosCardPin6, 6, 6, 0x02}}, false};
    // Reference 81 occurs twice here, in 3F00/1003 for the signature PIN and in 3F00/5015 for the
    // card PIN, so a module's reference alone does not identify its PIN; pinOf also compares
    // directories.
    case CardosProfile::trustCenter:
        return {"3F00/1003",
                "Palvorin Test",
                "TC TrustCenter",
                "TC TrustCenter QSign  ",
                {{"ds", "3F00/1003", 0x82, "3F00/1003/C000", "3F00/1003/C100", 0x81, true},
                 {"auth", "3F00/5015/5072/4B01", 0x01, "3F00/5015/4304/4301", "3F00/5015/5072/4B01/5501", 0x81, false},
                 {"ke", "3F00/5015/5072/4B03", 0x03, "3F00/5015/4304/4303", "3F00/5015/5072/4B03/5503", 0x81, false}},
                {{"3F00/1003", 0xF1, cardosTransportPin, 5, 5, -1},
                 {"3F00/1003", 0x81, cardosSignaturePin8, 8, 8, -1},
                 {"3F00/5015", 0x81, cardosCardPin8, 4, 16, -1}},
                false};
    // The four modules in 3F00/5015 name PIN 01, which lies one level higher in the MF and is
    // found there by the upward search.
    case CardosProfile::pkiBw:
        return {"3F00/2FFF",
                "Technology Nexus",
                "PKIBw-Karte 2.0",
                nullptr,
                {{"ds", "3F00/2FFF", 0x82, "3F00/2FFF/C000", "3F00/2FFF/C100", 0x81, true},
                 {"ds2", "3F00/5015", 0x83, "3F00/5015/4542", "3F00/5015/0183", 0x01, false},
                 {"auth", "3F00/5015", 0x82, "3F00/5015/4541", "3F00/5015/0182", 0x01, false},
                 {"ke", "3F00/5015", 0x85, "3F00/5015/4544", "3F00/5015/0185", 0x01, false},
                 {"logon", "3F00/5015", 0x84, "3F00/5015/4543", "3F00/5015/0184", 0x01, false}},
                {{"3F00/2FFF", 0xF1, cardosTransportPin, 5, 5, -1},
                 {"3F00/2FFF", 0x81, cardosSignaturePin8, 8, 8, -1},
                 {"3F00", 0x12, "22222222", 8, 8, -1},
                 {"3F00", 0x01, cardosCardPin8, 8, 8, 0x12}},
                false};
    }
    return {};
}

sim::Bytes toBytes(const ByteBuffer& buffer)
{
    return sim::Bytes(buffer.data(), buffer.data() + buffer.size());
}

// "3F00/5015/4B01" as a PKCS#15 path text "3F00 5015 4B01".
std::string spaced(std::string path)
{
    std::replace(path.begin(), path.end(), '/', ' ');
    return path;
}

std::string hexByte(std::uint8_t value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The PIN that guards a module's key: the one of its reference in the key's directory or the
// nearest directory above it, as the card looks for it.
const CardPinSpec& pinOf(const CardProfileSpec& spec, const CardModuleSpec& module)
{
    const CardPinSpec* found = nullptr;
    // The closing slash on both paths makes the prefix test compare whole path components, so a
    // directory whose name merely begins like another one does not match.
    const std::string keyDf = std::string(module.keyDf) + "/";
    for (const CardPinSpec& pin : spec.pins) {
        const std::string df = std::string(pin.df) + "/";
        // The longest matching directory wins. For the TC TrustCenter "auth" key under
        // 3F00/5015/5072/4B01 with reference 81, the PIN in 3F00/1003 fails the prefix test and
        // the one in 3F00/5015 is taken. The + 1 accounts for the slash that df has and found->df
        // lacks.
        if (pin.ref == module.pinRef && keyDf.starts_with(df) && (found == nullptr || df.size() > std::strlen(found->df) + 1))
            found = &pin;
    }
    if (found == nullptr) {
        // A module without its PIN is a mistake in the table above, not a card variant, so the run
        // stops here with the reference and directory.
        std::fprintf(stderr, "CardosTestCard: no PIN %02X above %s\n", module.pinRef, module.keyDf);
        std::abort();
    }
    return *found;
}

sim::Bytes publicKeyFile(const sim::RsaKey& key)
{
    sim::Bytes modulus = key.modulus();
    // The file holds the modulus with a leading zero byte, so a 128-byte modulus gives a value of
    // 129 bytes under tag 81.
    modulus.insert(modulus.begin(), 0x00);
    sim::Bytes file = sim::iso::tlv(0x81, modulus);
    const sim::Bytes exponent = sim::iso::tlv(0x82, key.publicExponent());
    file.insert(file.end(), exponent.begin(), exponent.end());
    return file;
}

} // namespace

ByteBuffer cardosCertificate(const std::string& module)
{
    const sim::Bytes& der = familyTestModule(cardosIssuer, module).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

ByteBuffer cardosCaCertificate()
{
    const sim::Bytes& der = familyTestCaCertificate(cardosIssuer);
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& cardosKey(const std::string& module)
{
    return familyTestModule(cardosIssuer, module).cardKey;
}

ByteBuffer cardosCryptogram(const std::string& module)
{
    return familyEncryptedFor(cardosKey(module), familyAscii("cardos"));
}

// The order of calls matters in here: the builder calls that follow a file, key or PIN name no
// path and refer to the item just added.
sim::CardImage cardosTestImage(CardosProfile profile, const CardosCardOptions& options)
{
    using namespace Pkcs15Fixture;
    const CardProfileSpec spec = profileSpec(profile);
    sim::ImageBuilder image("cardos43");
    if (!options.uid.empty())
        image.option("uid", options.uid);
    // Tells whether the file was added. Callers that restrict reading must test this first, since
    // otherwise the restriction would meet whichever file was added before.
    const auto file = [&](const std::string& path, const sim::Bytes& content) -> bool {
        if (path == options.withoutFile)
            return false;
        image.ef(path, content);
        return true;
    };

    // The MF, the PKCS#15 directory and the signature application.
    sim::Bytes serial = sim::hex(cardosSerial);
    // The size is taken before the insertion, so the seven bytes of cardosSerial get the prefix 5A
    // 07.
    serial.insert(serial.begin(), {0x5A, static_cast<std::uint8_t>(serial.size())});
    file("3F00/2F02", options.serialWithoutTag ? sim::hex("4F 02 01 02") : serial);
    sim::Bytes transport = familyAscii(cardosTransportPin);
    transport.push_back(0x00);
    file("3F00/2F03", transport);
    file("3F00/2F00", toBytes(directoryFile({efDirRecord({.label = "CardOS", .path = "3F00 5015"})})));
    image.df("3F00/5015", toBytes(pkcs15Aid()));
    image.df(spec.signatureApplication, sim::hex("D2 76 00 00 66 01"));
    // The option for two records adds an initialised one after this record, whatever the first one
    // says.
    std::vector<sim::Bytes> pinRecords{spec.waitsForPins ? sim::hex("00 00 00 00") : sim::hex("00 00 00 01")};
    if (options.twoPinRecords)
        pinRecords.push_back(sim::hex("00 00 00 01"));
    image.records(std::string(spec.signatureApplication) + "/FE15", pinRecords);

    // The card label.
    if (file("3F00/5015/5032", toBytes(tokenInfo({.manufacturer = spec.manufacturer, .label = spec.label}))) &&
        options.labelUnreadable)
        image.read(sim::Access::never());
    if (spec.trustCenterLabel != nullptr) {
        // Three bytes before the label and a zero after it, so a reader has to find the label
        // inside the content, not at its start.
        sim::Bytes content = sim::hex("01 02 03");
        const sim::Bytes label = familyAscii(spec.trustCenterLabel);
        content.insert(content.end(), label.begin(), label.end());
        content.push_back(0x00);
        file("3F00/5015/5600", content);
    }

    // Issuer certificates (small stand-ins; the family's CA certificate in C7 08 with trustedIssuer).
    std::uint8_t issuer = 0;
    const std::string caFile = std::string(certificates) + "C708";
    for (const char* id : {"C708", "C00E", "C70E", "C00F", "C70F", "C008"}) {
        const std::string path = std::string(certificates) + id;
        // The counter goes up for each file, also when the CA certificate takes the place of the
        // first, so the small files differ from one another and keep their numbers: C7 08 has 1,
        // C0 08 has 6.
        ++issuer;
        if (options.trustedIssuer && path == caFile)
            file(path, familyTestCaCertificate(cardosIssuer));
        else
            file(path, {0x30, 0x03, 0x02, 0x01, issuer});
    }

    // Modules: key, certificate, public key, PKCS#15 objects.
    std::vector<ByteBuffer> keys;
    // Keys, certificates and PIN objects are collected in step, one of each per module, and
    // written as directories after the loop.
    std::vector<ByteBuffer> certs;
    std::vector<ByteBuffer> pins;
    // Raised before use, so the first module gets identifier 45, the second 46 and so on. The same
    // identifier links a module's key, certificate and PIN object.
    std::uint8_t id = 0x44;
    for (const CardModuleSpec& module : spec.modules) {
        const FamilyTestModule& made = familyTestModule(cardosIssuer, module.name);
        const std::string idHex = hexByte(++id);
        file(module.certFile, made.certificate);
        // The suffix 0185 occurs in the "ke" module of the T-KARVO 2.0, T-VELD and PKIBw profiles.
        // In the others keUnreadable has no effect.
        if (file(module.publicKeyFile, publicKeyFile(made.cardKey)) && options.keUnreadable &&
            std::string(module.publicKeyFile).ends_with("0185"))
            image.read(sim::Access::never());
        image.rsaKey(module.keyDf, {module.keyRef}, made.cardKey)
            .keyPin(module.pinRef)
            .keyUse(module.sign, !module.sign, !module.sign);
        // The objects are made even when withoutFile drops a file of the module, so the
        // directories then point to a file the card does not have.
        keys.push_back(privateKey({.label = module.name,
                                   .id = idHex,
                                   .authId = idHex,
                                   .usage = module.sign ? std::vector<std::string>{"sign", "nonRepudiation"}
                                                        : std::vector<std::string>{"decrypt", "sign"},
                                   .keyReference = module.keyRef,
                                   .path = {spaced(module.keyDf)},
                                   .modulusLength = 1024,
                                   .privateObject = true}));
        certs.push_back(certificate({.label = module.name, .id = idHex, .path = {spaced(module.certFile)}}));
        // One PIN object per key: the reader gives each PIN to the first key of its identifier.
        // It names the PIN as the card keeps it: in its directory (the card looks for a PIN in
        // the current directory and above it), with its lengths, stored as long as it is.
        const CardPinSpec& guard = pinOf(spec, module);
        pins.push_back(pin({.label = std::string("PIN ") + module.name,
                            .authId = idHex,
                            .minLength = static_cast<long long>(guard.minLength),
                            .storedLength = static_cast<long long>(guard.maxLength),
                            .maxLength = static_cast<long long>(guard.maxLength),
                            .reference = hexByte(module.pinRef),
                            .path = PathSpec{spaced(guard.df)}}));
    }
    // The numbers are the PKCS#15 choices of the object directory: 0 private keys, 4 certificates,
    // 5 trusted certificates, 8 authentication objects.
    std::vector<ByteBuffer> odf{odfEntry(0, {"3F00 5015 4400"}), odfEntry(4, {"3F00 5015 4401"})};
    if (options.trustedIssuer) {
        odf.push_back(odfEntry(5, {"3F00 5015 4402"}));
        // The certificate object carries no identifier, as no key of the card belongs to it, and
        // is marked as an authority.
        file("3F00/5015/4402",
             toBytes(directoryFile({certificate({.label = "CardOS Test CA", .path = {spaced(caFile)}, .authority = true})})));
    }
    odf.push_back(odfEntry(8, {"3F00 5015 4403"}));
    // Written only now because the trusted-certificates entry is optional and has to be in the
    // list before the file is encoded.
    file("3F00/5015/5031", toBytes(directoryFile(odf, 8)));
    file("3F00/5015/4400", toBytes(directoryFile(keys)));
    file("3F00/5015/4401", toBytes(directoryFile(certs)));
    file("3F00/5015/4403", toBytes(directoryFile(pins)));

    // Covers the PINs that guard no module too, such as PUKs and transport PINs, which have no
    // PKCS#15 object. A PUK is thus an entry of its own, and the PIN refers to it by number: PIN
    // 01 of the T-KARVO 2.0 card names 02.
    for (const CardPinSpec& pin : spec.pins) {
        image.pin(pin.df, pin.ref, familyAscii(pin.value)).tries(3).pinLengths(pin.minLength, pin.maxLength);
        if (pin.puk >= 0)
            image.puk(static_cast<std::uint8_t>(pin.puk));
    }
    return image.build();
}
