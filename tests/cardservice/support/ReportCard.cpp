/*
 * Assembles a PKCS#15 application with one key, two ordinary and two trusted certificates and two
 * PINs, then leaves the building of the card to cardOsImage. The directory files only name paths,
 * so the certificate contents are added separately at the end.
 */
#include "ReportCard.h"

#include "Pkcs15CardOs.h"
#include "support/Bytes.h"
#include "support/cards/CertFixtures.h"
#include "support/pkcs15/Pkcs15Fixtures.h"

using namespace Pkcs15Fixture;

sim::CardImage reportCard(bool withTokenInfo)
{
    ApplicationFiles files;
    files.prkdf = directoryFile({privateKey({.label = "Signatur", .id = "45", .authId = "01",
                                             .usage = {"encrypt", "sign"}, .keyReference = 0x84,
                                             .path = {"3F00 5015 4B02"}, .modulusLength = 2048})});
    files.cdf = directoryFile({certificate({.label = "Signaturzertifikat", .id = "45", .path = {"3F00 5015 C000"}}),
                               certificate({.id = "46", .path = {"3F00 5015 C000"}})});
    files.trustedCdf = directoryFile({certificate({.label = "CA", .id = "50", .path = {"3F00 5015 C001"}, .authority = true}),
                                      certificate({.label = "Kaputt", .id = "51", .path = {"3F00 5015 C002"}, .authority = true})});
    files.aodf = directoryFile({pin({.label = "Signatur-PIN", .authId = "01", .type = 1, .minLength = 6, .storedLength = 8,
                                     .maxLength = 8, .reference = "81"}),
                                pin({.label = "Ohne Referenz", .authId = "02", .type = 4, .minLength = 4, .storedLength = 12})});
    std::vector<CardImageFile> out;
    // The filter compares path text, not bytes, so the literal must keep the spacing that
    // applicationCard uses.
    for (const CardFile& file : applicationCard(files))
        if (withTokenInfo || file.path != "3F00 5015 5032")
            out.push_back({fromHex(file.path), file.content});
    out.push_back({fromHex("3F00 5015 C000"), fixtureCert("ee")});
    out.push_back({fromHex("3F00 5015 C001"), fixtureCert("ca")});
    // A DER certificate begins with the SEQUENCE tag 30, so these three bytes cannot be parsed as
    // one.
    out.push_back({fromHex("3F00 5015 C002"), fromHex("01 02 03")});
    // The serial file is always included, whatever withTokenInfo says.
    return cardOsImage(out, true);
}
