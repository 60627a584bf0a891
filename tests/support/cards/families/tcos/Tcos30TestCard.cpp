/*
 * Builds the simulated TCOS 3.0 card and sets up the terminal key store that its trusted channel
 * needs. The image starts from the channel's own test card and gains three application DFs, whose
 * certificates, key records and card keys come from the same named modules as the accessors'
 * results. The options change only the certificate files and the NetKey PIN.
 */
#include "support/cards/families/tcos/Tcos30TestCard.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/personalities/Tcos30Pki.h"
#include "support/cards/families/FamilyTestKeys.h"

#include <stdexcept>

namespace {

using sim::Bytes;

const FamilyTestIssuer tcos30Issuer{"tcos30", "TCOS 3.0", 0x30};

const FamilyTestModule& moduleKeys(const std::string& module)
{
    return familyTestModule(tcos30Issuer, module);
}

std::vector<Bytes> keyRecords(const std::string& module)
{
    const sim::RsaKey& key = moduleKeys(module).cardKey;
    // Neither a record number nor a length here, only zero bytes in front, one for the modulus and
    // two for the exponent: 01 00 01 would be stored as 00 00 01 00 01.
    return {sim::concat({{0x00}, key.modulus()}), sim::concat({{0x00, 0x00}, key.publicExponent()})};
}

} // namespace

ByteBuffer tcos30Certificate(const std::string& module)
{
    const Bytes& der = moduleKeys(module).certificate;
    return ByteBuffer(der.data(), static_cast<int>(der.size()));
}

const sim::RsaKey& tcos30Key(const std::string& module)
{
    return moduleKeys(module).cardKey;
}

ByteBuffer tcos30Cryptogram(const std::string& module)
{
    return familyEncryptedFor(tcos30Key(module), familyAscii("tcos30"));
}

sim::CardImage tcos30TestImage(const Tcos30CardOptions& options)
{
    sim::ImageBuilder image = sim::tcos30::testImageBuilder();
    // DF03 is left out, so the HessenPKI PIN can still be verified in plain.
    image.option("secured-pins", "3F00/DF01 3F00/DF02");
    const auto certificate = [&](const std::string& file, const std::string& module) {
        // Tested before the other option, so a file named here exists even when `certificates`
        // leaves it out. It keeps the real certificate's length, and only the content is wrong.
        if (options.notCertificates.count(file)) {
            image.ef("3F00/" + file, Bytes(moduleKeys(module).certificate.size(), 0xFF));
            return;
        }
        // An unset option writes every file, whereas an empty set writes none.
        if (options.certificates && !options.certificates->count(file))
            return;
        image.ef("3F00/" + file, moduleKeys(module).certificate);
    };

    image.df("3F00/DF01", sim::hex("D2 76 00 00 66 01"));
    for (const char* file : {"DF01/C000", "DF01/4331", "DF01/4332"})
        certificate(file, "sigg");
    image.records("3F00/DF01/4531", keyRecords("sigg"))
        .pin("3F00/DF01", 0x81, familyAscii(tcos30SigGPin))
        .tries(3)
        .pinLengths(6, 16)
        .puk(0x83)
        .pin("3F00/DF01", 0x83, familyAscii("87654321"))
        .rsaKey("3F00/DF01", {0x84}, moduleKeys("sigg").cardKey)
        .keyPin(0x81)
        .keyUse(true, false, false);

    image.df("3F00/DF02", sim::hex("D2 76 00 00 03 01 02"));
    for (const char* file : {"DF02/C000", "DF02/4331", "DF02/4332"})
        certificate(file, "ds");
    for (const char* file : {"DF02/C500", "DF02/4371", "DF02/4372"})
        certificate(file, "auth");
    for (const char* file : {"DF02/C200", "DF02/43B1", "DF02/43B2"})
        certificate(file, "enc");
    // The null PIN is six 00 bytes, which still meets the minimum length of 6; with it in place
    // tcos30CardPin is not the card's PIN.
    image.records("3F00/DF02/4531", keyRecords("ds"))
        .records("3F00/DF02/4571", keyRecords("auth"))
        .records("3F00/DF02/45B1", keyRecords("enc"))
        .pin("3F00/DF02", 0x00, options.netKeyPinInDeliveryState ? Bytes(6, 0x00) : familyAscii(tcos30CardPin))
        .tries(3)
        .pinLengths(6, 64)
        .puk(0x01)
        .pin("3F00/DF02", 0x01, familyAscii("87654321"))
        .rsaKey("3F00/DF02", {0x80}, moduleKeys("ds").cardKey)
        .keyPin(0x00)
        .keyUse(true, false, false)
        .rsaKey("3F00/DF02", {0x82}, moduleKeys("auth").cardKey)
        .keyPin(0x00)
        .keyUse(false, true, false)
        .rsaKey("3F00/DF02", {0x81}, moduleKeys("enc").cardKey)
        .keyPin(0x00)
        .keyUse(false, true, false);

    image.df("3F00/DF03", sim::hex("D2 76 00 01 05 00 01"));
    for (const char* file : {"DF03/4352", "DF03/4353", "DF03/4354"})
        certificate(file, "hessen");
    image.records("3F00/DF03/4E03", keyRecords("hessen"))
        .records("3F00/DF03/4E04", keyRecords("hessen"))
        .records("3F00/DF03/4E05", keyRecords("hessen"))
        .pin("3F00/DF03", 0x00, familyAscii(tcos30HessenPin))
        .tries(3);
    // All three references hold the same RSA key, so a cryptogram made for "hessen" fits each of
    // them.
    for (std::uint8_t reference : {0x83, 0x84, 0x85})
        image.rsaKey("3F00/DF03", {reference}, moduleKeys("hessen").cardKey).keyPin(0x00).keyUse(false, true, false);
    return image.build();
}

// `dir` is declared first because configHome needs its path, and as members are destroyed in
// reverse order the directory outlives both overrides. `store` is optional so that the variable is
// set only once the file is written; if writing fails, the members already built are destroyed as
// the exception leaves.
Tcos30KeyStoreSetting::Tcos30KeyStoreSetting() : configHome("XDG_CONFIG_HOME", dir.path())
{
    const std::string path = dir / "terminal.store";
    std::string error;
    if (!sim::tcos30::writeKeyStore(path, sim::tcos30::testKeyStoreBytes(), error))
        throw std::runtime_error("cannot write the terminal key store: " + error);
    store.emplace("PALVORIN_TCOS30_KEY_STORE", path);
}
