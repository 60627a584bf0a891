/*
 * Builds a PKCS#15 card in two stages: pkcs15CardOsFiles encodes the key, certificate and PIN
 * directories and pairs each content with a binary path, and cardOsImage places such a file list
 * on a simulated card. The stages are separate so that another list can be put on the same kind of
 * card. Paths start as hex text in the fixtures, become bytes in the list, and are turned by
 * simPath into the simulator's slash notation.
 */
#include "Pkcs15CardOs.h"

#include "sim/card/ImageBuilder.h"
#include "support/Bytes.h"
#include "support/cards/CertFixtures.h"
#include "support/pkcs15/Pkcs15Fixtures.h"

#include <cstdio>
#include <stdexcept>
#include <string>

using namespace Pkcs15Fixture;

namespace {

sim::Bytes simBytes(const ByteBuffer& bytes)
{
    // The two pointers form a half-open range, so an empty buffer gives empty bytes.
    return sim::Bytes(bytes.data(), bytes.data() + bytes.size());
}

// "3F00/5015/C000" for the path bytes 3F 00 50 15 C0 00; empty for a path the simulator cannot
// take (not from 3F 00, odd, the MF itself).
std::string simPath(const ByteBuffer& path)
{
    // Four bytes are the least that name a file below the MF. The bytes 3F 00 alone, or a relative
    // path such as 40 01, end here with the empty string.
    if (path.size() < 4 || path.size() % 2 != 0 || path[0] != 0x3F || path[1] != 0x00)
        return std::string();
    std::string text = "3F00";
    // Starts behind the 3F 00 already in the text and takes two bytes per file id. The even size
    // checked above keeps path[i + 1] in range. An id needs six characters with slash and
    // terminator, so the eight of the buffer suffice.
    for (int i = 2; i < path.size(); i += 2) {
        char id[8];
        std::snprintf(id, sizeof id, "/%02X%02X", path[i], path[i + 1]);
        text += id;
    }
    return text;
}

} // namespace

std::vector<CardImageFile> pkcs15CardOsFiles()
{
    ApplicationFiles files;
    // The id joins a key to its certificate below and the authId joins it to its PIN. Key 46, for
    // example, leads to certificate C100 and PIN 02. Keys 45 and 49 share PIN 01, and no
    // certificate has id 49.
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
    std::vector<CardImageFile> out;
    for (const CardFile& file : applicationCard(files))
        out.push_back({fromHex(file.path), file.content});
    const ByteBuffer certificate = fixtureCert("ee");
    // Added by hand, since the directory file only refers to them. C200 is not added, which leaves
    // the certificate entry with id 47 pointing at no file.
    out.push_back({fromHex("3F00 5015 C000"), certificate});
    out.push_back({fromHex("3F00 5015 C100"), certificate});
    return out;
}

sim::CardImage cardOsImage(const std::vector<CardImageFile>& files, bool withSerial)
{
    sim::ImageBuilder image("generic");
    image.protocol(sim::Protocol::T1).atr(sim::hex(cardOsAtr));
    image.df("3F00/5015", simBytes(pkcs15Aid())).df("3F00/5015/4B02");
    if (withSerial)
        image.ef("3F00/2FE4", sim::hex("0A 0B 0C 0D"));
    for (const CardImageFile& file : files) {
        const std::string path = simPath(file.path);
        if (path.empty())
            continue;
        // The catch sits inside the loop, so a file the builder refuses costs only that file and
        // the later ones are still placed.
        try {
            image.ef(path, simBytes(file.content));
        } catch (const std::exception&) {
            // A path through an EF, or the place of a directory: not on this card.
        }
    }
    return image.build();
}

sim::CardImage pkcs15CardOs(bool withSerial)
{
    return cardOsImage(pkcs15CardOsFiles(), withSerial);
}
