#include "Pkcs15CardOs.h"

#include "sim/card/ImageBuilder.h"
#include "support/cards/CertFixtures.h"
#include "support/pkcs15/Pkcs15Fixtures.h"

#include <string>

using namespace Pkcs15Fixture;

namespace {

sim::Bytes simBytes(const ByteBuffer& bytes)
{
    return sim::Bytes(bytes.data(), bytes.data() + bytes.size());
}

} // namespace

sim::CardImage pkcs15CardOs(bool withSerial)
{
    ApplicationFiles files;
    files.prkdf = directoryFile({
        privateKey({.label = "Signatur", .id = "45", .authId = "01", .usage = {"sign", "nonRepudiation"},
                    .keyReference = 0x84, .path = {"4001"}, .modulusLength = 2048}),
        privateKey({.label = "Entschluesselung", .id = "46", .authId = "02", .usage = {"decrypt"},
                    .keyReference = 0x85, .path = {"3F00 5015 4B02"}, .modulusLength = 2048}),
        privateKey({.label = "Ohne Datei", .id = "47", .authId = "03", .usage = {"sign"}, .keyReference = 0x86,
                    .path = {"3F00 5015 4B03"}, .modulusLength = 2048}),
        privateKey({.label = "Halbbyte", .id = "48", .authId = "04", .usage = {"sign"}, .keyReference = 0x87,
                    .path = {"3F00 5015 4B04"}, .modulusLength = 2048}),
        privateKey({.label = "Ohne Zertifikat", .id = "49", .authId = "01", .usage = {"sign"},
                    .keyReference = 0x88, .path = {"3F00 5015 4B05"}, .modulusLength = 2048}),
    });
    files.cdf = directoryFile({
        certificate({.label = "Signaturzertifikat", .id = "45", .path = {"3F00 5015 C000"}}),
        certificate({.label = "Verschluesselungszertifikat", .id = "46", .path = {"C100", 0, 60000}}),
        certificate({.label = "Fehlt", .id = "47", .path = {"3F00 5015 C200"}}),
        certificate({.label = "Halbbyte", .id = "48", .path = {"3F00 5015 C000"}}),
    });
    files.aodf = directoryFile({
        pin({.label = "Signatur-PIN", .authId = "01", .flags = {"local", "initialized"}, .type = 1, .minLength = 6,
             .storedLength = 8, .reference = "01"}),
        pin({.label = "Karten-PIN", .authId = "02", .type = 2, .minLength = 4, .storedLength = 12, .reference = "02"}),
        pin({.label = "Dritte PIN", .authId = "03", .type = 1, .reference = "03"}),
        pin({.label = "Halbbyte-PIN", .authId = "04", .type = 3, .reference = "04"}),
    });
    sim::ImageBuilder image("generic");
    image.protocol(sim::Protocol::T1).atr(sim::hex(cardOsAtr));
    if (withSerial)
        image.ef("3F00/2FE4", sim::hex("0A 0B 0C 0D"));
    image.df("3F00/5015", simBytes(pkcs15Aid())).df("3F00/5015/4B02");
    for (const CardFile& file : applicationCard(files)) {
        std::string path = file.path;
        for (char& c : path)
            if (c == ' ')
                c = '/';
        image.ef(path, simBytes(file.content));
    }
    const ByteBuffer certificate = fixtureCert("ee");
    image.ef("3F00/5015/C000", simBytes(certificate)).ef("3F00/5015/C100", simBytes(certificate));
    return image.build();
}

