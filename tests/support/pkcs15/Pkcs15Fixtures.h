// PKCS#15 files for tests, built from readable descriptions:
//
//     using namespace Pkcs15Fixture;
//     ByteBuffer aodf = directoryFile({
//         pin({.label = "Signatur-PIN", .authId = "01", .type = 1, .minLength = 6,
//              .storedLength = 8, .reference = "81"}),
//     });
//     ByteBuffer prkdf = directoryFile({
//         privateKey({.label = "Signaturschluessel", .id = "45", .authId = "01",
//                     .usage = {"sign", "nonRepudiation"}, .path = {"3F00 5015 4B01"}}),
//     }, 16);                                        // 16 filler bytes FF after the records
//
// Every builder writes DER the same way every time, so the fixtures are reproducible and the
// fuzz seeds made from them (tests/fuzz/pkcs15/corpus) can be checked against them.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <optional>
#include <string>
#include <vector>

class MemoryFileReader;

namespace Pkcs15Fixture {

// A Path: file identifiers in hex, optional index and [0] length.
struct PathSpec {
    std::string path{};
    std::optional<long long> index{};
    std::optional<long long> length{};
};
ByteBuffer path(const PathSpec& spec);

// A bit text (bit 0 first) with the named bits set, by the names of a flag set.
std::string keyUsageBits(const std::vector<std::string>& names);
std::string pinFlagBits(const std::vector<std::string>& names);

// An X.509 certificate object (CDF record). The value is the path unless `value` gives the
// whole value element (a URL, a [0] direct value, a [1] protected value ...).
struct CertificateSpec {
    std::string label{};
    std::string id{};
    PathSpec path{};
    std::optional<ByteBuffer> value{};
    bool authority = false;
};
ByteBuffer certificate(const CertificateSpec& spec);

// A private RSA key object (PrKDF record).
struct PrivateKeySpec {
    std::string label{};
    std::string id{};
    std::optional<std::string> authId{};
    std::vector<std::string> usage{};          // key-usage bit names
    std::optional<long long> keyReference{};
    PathSpec path{};
    long long modulusLength = 2048;
    std::optional<ByteBuffer> modulusElement{}; // replaces the INTEGER when given
    bool subClassAttributes = false;          // a [0] element before the [1]
    bool privateObject = false;               // CommonObjectFlags with "private" set
};
ByteBuffer privateKey(const PrivateKeySpec& spec);

// A PIN object (AODF record).
struct PinSpec {
    std::string label{};
    std::string authId{};
    std::vector<std::string> flags{};           // PIN-flag bit names
    long long type = 1;                       // PinType, 1 ascii-numeric
    long long minLength = 4;
    long long storedLength = 8;
    std::optional<long long> maxLength{};
    std::optional<std::string> reference{};     // content octets of [0], hex
    std::optional<std::string> padChar{};       // hex
    std::optional<std::string> lastPinChange{}; // GeneralizedTime text
    std::optional<PathSpec> path{};
    bool withoutInnerSequence = false;        // [1] holds the elements directly
};
ByteBuffer pin(const PinSpec& spec);

// Records one after the other, then `fillerCount` filler bytes.
ByteBuffer directoryFile(const std::vector<ByteBuffer>& records, int fillerCount = 0,
                         int filler = 0xFF);

// The PKCS#15 application identifier A0 00 00 00 63 "PKCS-15".
ByteBuffer pkcs15Aid();
// One EF(DIR) record: [APPLICATION 1] { [15] aid, [16] label, [17] path, [18] ddo }.
struct ApplicationSpec {
    ByteBuffer aid = pkcs15Aid();
    std::string label{};
    std::string path{};                          // hex, with the leading 3F00
    bool ddo = false;
};
ByteBuffer efDirRecord(const ApplicationSpec& spec);
// One ODF record: [tag] { Path }.
ByteBuffer odfEntry(int tag, const PathSpec& file);
// TokenInfo: version, serial number, manufacturer, label ([0] UTF-8 as PKCS#15 tags it, or a
// plain UTF8String with untaggedLabel), token flags, then the encoded elements of `extensions`
// (e.g. [1] recordInfo, [2] supportedAlgorithms) as they stand.
struct TokenInfoSpec {
    long long version = 0;
    std::string serialNumber = "0102030405060708";
    std::optional<std::string> manufacturer = "Palvorin Test";
    std::optional<std::string> label = "Testkarte";
    std::optional<std::string> tokenFlags = "0100";
    bool untaggedLabel = false;
    std::vector<ByteBuffer> extensions{};
};
ByteBuffer tokenInfo(const TokenInfoSpec& spec);

// One file of a card image, by its path from the MF (hex, with 3F00).
struct CardFile {
    std::string path{};
    ByteBuffer content{};
};
// A card with one PKCS#15 application at 3F00 5015: EF(DIR), the ODF, TokenInfo({}) and the
// directory files given, each at its place below 3F00 5015 and named in the ODF by its
// absolute path: PrKDF 4400 ([0]), CDF 4401 ([4]), trusted CDF 4402 ([5]), AODF 4403 ([8]).
struct ApplicationFiles {
    std::optional<ByteBuffer> prkdf{};
    std::optional<ByteBuffer> cdf{};
    std::optional<ByteBuffer> trustedCdf{};
    std::optional<ByteBuffer> aodf{};
};
std::vector<CardFile> applicationCard(const ApplicationFiles& files);
// A complete PKCS#15 card: the application card with one PIN, a signature and an
// authentication key, their certificates and one trusted certificate.
std::vector<CardFile> sampleCard();
// Adds the files to the in-memory card, and the PKCS#15 AID as the DF 3F00 5015.
void install(MemoryFileReader& card, const std::vector<CardFile>& files);

}  // namespace Pkcs15Fixture
