/*
 * Builds small PKCS#15 card images in memory and collects them as named seeds. Each seed starts as
 * a list of files, made either by directoryCard with one directory or by applicationCard and
 * sampleCard as a whole card, and add encodes that list at once. The early seeds vary the form of
 * single records; the last two vary how the files of a card refer to each other. Those two edit
 * the list applicationCard returns by position, so they depend on its order: EF(DIR), ODF,
 * TokenInfo, then the directories.
 */
#include "support/pkcs15/Pkcs15Seeds.h"

#include "support/Bytes.h"
#include "support/pkcs15/CardImage.h"
#include "support/pkcs15/DerBuilder.h"
#include "support/pkcs15/Pkcs15Fixtures.h"

namespace Pkcs15Fixture {

namespace {

// The id doubles as the last octet of the file identifier, so it must be two hex digits: "45"
// gives the path 3F00 5015 C045.
ByteBuffer cert(const std::string& id, const std::string& label = "Zertifikat")
{
    return certificate({.label = label, .id = id, .path = {"3F00 5015 C0" + id}});
}

// Takes the file by value, so the octets are appended to a copy. The tail goes behind any filler
// directoryFile wrote, and no builder checks it, which allows cut records.
ByteBuffer withTail(ByteBuffer file, const std::string& hexTail)
{
    file.insert(file.size(), fromHex(hexTail));
    return file;
}

// The card holds this one file and neither EF(DIR) nor ODF; path is given relative to 3F00 5015.
std::vector<CardFile> directoryCard(const std::string& path, const ByteBuffer& content)
{
    return {{"3F00 5015 " + path, content}};
}

}  // namespace

// The name becomes the corpus file name and the image its content, so a changed literal or name
// here calls for writing the corpus anew.
std::vector<Seed> fuzzSeeds()
{
    std::vector<Seed> seeds;
    // Encoding happens during the call, so a list changed afterwards does not alter a seed already
    // added.
    const auto add = [&seeds](const std::string& name, const std::vector<CardFile>& files) {
        seeds.push_back({name, CardImage::encode(files)});
    };

    add("sample-card", sampleCard());
    // The label of 200 characters takes its record past 127 content octets, where DER needs the
    // long form of the length.
    add("cdf-filler", directoryCard("4401", directoryFile({cert("45"), cert("46"), cert("47", std::string(200, 'x'))}, 40)));
    // 00 00 stands between two sound records, so 46 is found only by reading past it. The tail 30
    // 7F announces 127 content octets and one follows.
    add("cdf-end-marker", directoryCard("4401", withTail(directoryFile({cert("45"), Der::cat({fromHex("0000"), cert("46")})}),
                                                         "307F01")));
    // The third record announces 64 content octets (30 40) and has two, 04 01, which are
    // themselves the start of an OCTET STRING without its content.
    add("cdf-damaged-third", directoryCard("4401", withTail(directoryFile({cert("45"), cert("46")}), "30400401")));
    // In turn: a record tagged [0] without a value, a URL, a [1] value, a [0] value, a path with
    // index 2 and length 6, and a hand-built record with an empty first SEQUENCE and a relative
    // path.
    add("cdf-value-forms",
        directoryCard("4401", directoryFile({
                                  Der::ctx(0, {Der::seq({Der::seq({}), Der::seq({Der::octets("44")})})}),
                                  certificate({.label = "URL", .id = "45", .value = Der::ia5("http://example.invalid/c")}),
                                  certificate({.label = "Geschuetzt", .id = "46", .value = Der::ctx(1, {Der::seq({})})}),
                                  certificate({.label = "Direkt", .id = "47", .value = Der::ctx(0, {Der::seq({})})}),
                                  certificate({.label = "Bereich", .id = "48", .path = {"3F00 5015 C048", 2, 6}}),
                                  Der::seq({Der::seq({}), Der::seq({Der::octets("49")}),
                                            Der::ctx(1, {path({"C049", 0, 4})})}),
                              })));
    // The modulus length comes once as an OCTET STRING 08 00 in place of the INTEGER, and once as
    // 2^32, one more than 32 bits hold. The last record is tagged [0] around an empty SEQUENCE.
    add("prkdf-forms",
        directoryCard("4400", directoryFile({
                                  privateKey({.label = "Unterklasse", .id = "45", .authId = "01", .usage = {"sign"},
                                              .keyReference = 0x84, .path = {"4B01"}, .subClassAttributes = true}),
                                  privateKey({.label = "Modulus", .id = "46", .usage = {"decrypt"}, .path = {"4B02"},
                                              .modulusElement = Der::octets("0800")}),
                                  privateKey({.label = "Gross", .id = "47", .usage = {"sign", "nonRepudiation"},
                                              .path = {"4B03"}, .modulusElement = Der::integer(0x100000000LL)}),
                                  Der::ctx(0, {Der::seq({})}),
                              },
                              16)));
    // The type 2^32 cut to 32 bits would read as 0, the type of the first PIN. That PIN also has a
    // reference of two octets, 00 81.
    add("aodf-forms",
        directoryCard("4403", directoryFile({
                                  pin({.label = "Ohne Sequenz", .authId = "02", .flags = {"initialized"}, .type = 0,
                                       .reference = "0081", .withoutInnerSequence = true}),
                                  pin({.label = "Zeit", .authId = "03", .maxLength = 12, .reference = "82",
                                       .lastPinChange = "20240229120000Z", .path = PathSpec{"3F00 5015"}}),
                                  pin({.label = "Typ", .authId = "04", .type = 5}),
                                  pin({.label = "Gross", .authId = "05", .type = 0x100000000LL}),
                              },
                              16)));
    // Bare Path records. The hand-built ones give a length without an index, an index without a
    // length, an index of -1 padded to four octets, an index of 0x7FFFFFFF whose sum with length 8
    // passes the signed 32-bit range, and a [4] where [0] is usual.
    std::vector<CardFile> paths = directoryCard(
        "7000", directoryFile({
                    path({"3F00 5015 C000", 4, 8}),
                    path({"C001", 4, 8}),
                    path({"5031"}),
                    Der::seq({Der::octets("5031"), Der::ctxPrim(0, Der::intContent(8))}),
                    Der::seq({Der::octets("5031"), Der::integer(4)}),
                    Der::seq({Der::octets("5031"), Der::tlv(0x02, fromHex("FF FF FF FF")), Der::ctxPrim(0, fromHex("08"))}),
                    Der::seq({Der::octets("5031"), Der::integer(0x7FFFFFFF), Der::ctxPrim(0, fromHex("08"))}),
                    Der::seq({Der::octets("5031"), Der::ctxPrim(4, fromHex("01"))}),
                }));
    // Twelve octets: index 4 and length 8 end exactly at the end of the file.
    paths.push_back({"3F00 5015 C000", fromHex("00 01 02 03 04 05 06 07 08 09 0A 0B")});
    // Eleven octets: the same index and length reach one octet past the end.
    paths.push_back({"3F00 5015 C001", fromHex("00 01 02 03 04 05 06 07 08 09 0A")});
    add("paths", paths);

    // Whole cards for the reader: several applications in EF(DIR) (the first with a ddo), an
    // ODF with every kind of entry, two certificate directories, a key for the single-PIN rule.
    std::vector<CardFile> applications = applicationCard({
        .prkdf = directoryFile({privateKey({.label = "S", .id = "45", .usage = {"sign"}, .keyReference = 0x84,
                                            .path = {"4B01"}})}),
        .cdf = directoryFile({cert("45", "Z")}),
        .trustedCdf = directoryFile({cert("10", "CA")}),
        .aodf = directoryFile({pin({.label = "P", .authId = "01", .reference = "81"})}),
    });
    // Replaces EF(DIR). The record with another AID comes first; the two after it keep the default
    // PKCS#15 AID, so both 5016 and 5015 match it.
    applications[0].content = directoryFile({
        efDirRecord({.aid = fromHex("D2 76 00 00 66 01"), .path = "3F00 6000"}),
        efDirRecord({.path = "3F00 5016", .ddo = true}),
        efDirRecord({.label = "PKCS#15", .path = "3F00 5015"}),
    });
    // Replaces the ODF. It mixes relative and absolute paths and names two [4] directories; 4405,
    // in the first entry, gets no file here.
    applications[1].content = directoryFile({odfEntry(1, {"4405"}), odfEntry(0, {"3F00 5015 4400"}),
                                              odfEntry(4, {"3F00 5015 4401"}), odfEntry(4, {"4404"}),
                                              odfEntry(5, {"3F00 5015 4402"}), odfEntry(8, {"3F00 5015 4403"})},
                                             4);
    applications[2].content = tokenInfo({.label = std::nullopt, .tokenFlags = "10110"});
    // The file behind the relative [4] entry of the ODF above; its certificate 46 has no key in
    // the PrKDF.
    applications.push_back({"3F00 5015 4404", directoryFile({cert("46", "Y")})});
    // TokenInfo for the application that EF(DIR) places at 5016, the one file added below it here.
    applications.push_back({"3F00 5016 5032", tokenInfo({.manufacturer = std::nullopt, .untaggedLabel = true})});
    add("applications", applications);

    // Sign triples of an application found by its AID (no EF(DIR)): keys sharing an
    // identifier, a key without authentication id, a certificate replaced by a later one, a
    // URL value that ends the sign data.
    std::vector<CardFile> triples = applicationCard({
        .prkdf = directoryFile({
            privateKey({.label = "A", .id = "45", .authId = "01", .usage = {"sign", "nonRepudiation"},
                        .keyReference = 0x84, .path = {"4B01"}}),
            privateKey({.label = "B", .id = "45", .authId = "01", .usage = {"decrypt"}, .path = {"4B02"}}),
            privateKey({.label = "C", .id = "46", .usage = {"sign"}, .keyReference = 0x85, .path = {"4B03"}}),
            privateKey({.label = "D", .id = "47", .authId = "02", .path = {"4B04"}}),
            privateKey({.label = "E", .id = "48", .authId = "01", .path = {"4B05"}}),
        }),
        .cdf = directoryFile({
            cert("45"),
            certificate({.label = "U", .id = "47", .value = Der::ia5("http://example.invalid/c")}),
            certificate({.label = "G", .id = "46", .value = Der::ctx(1, {Der::seq({})})}),
            cert("46"),
        }),
        .aodf = directoryFile({pin({.label = "P", .authId = "01", .maxLength = 8, .reference = "81"}),
                               pin({.label = "Q", .authId = "02", .reference = "82"})}),
    });
    // Drops EF(DIR), which must still be the first file at this point. Of the keys above, E (48)
    // has no certificate in the CDF.
    triples.erase(triples.begin());
    add("sign-triples", triples);
    return seeds;
}

}  // namespace Pkcs15Fixture
