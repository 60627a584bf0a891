/*
 * Generates a set of test CA certificates and one signer certificate, and writes them as numbered
 * DER files. plan fixes the ids, names and issuers without any keys; generate then makes a key for
 * each entry, signs each certificate with its issuer's key and returns them by id; write stores
 * that result in a directory. Names and hierarchy are the same on each run, while keys and serial
 * numbers are random, so two runs never serve as byte-for-byte references for each other.
 */
#include "sim/certs/BuiltinSetGenerator.h"

#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/NameBuilder.h"
#include "sim/certs/TestKey.h"

#include <cryptopp/osrng.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace simcerts {

namespace {

// One certificate to be made. Since issuerId 0 means self-signed, no real id may be 0.
struct Plan {
    int id = 0;
    int issuerId = 0;  // 0: self-signed
    bool endEntity = false;
    bool sigGPolicy = false;
    Bytes subject;
};

Bytes markedName(const char* country, StringType orgType, const std::string& org, const std::string& cn)
{
    return NameBuilder()
        .add("C", StringType::Printable, country)
        .add("O", orgType, org)
        .add("OU", StringType::Printable, BuiltinSetGenerator::kTestMarker)
        .add("CN", cn)
        .der();
}

std::vector<Plan> plan()
{
    // Ids for the CA certificates in ascending order. kFirstId is held back for the signer, and
    // kMissingId stays a gap in the numbering.
    std::vector<int> ids;
    for (int id = BuiltinSetGenerator::kFirstId + 1; id <= BuiltinSetGenerator::kLastId; ++id)
        if (id != BuiltinSetGenerator::kMissingId)
            ids.push_back(id);
    std::size_t next = 0;
    std::vector<Plan> plans;
    // Takes the next free id and returns it, so an issuer has to be added before the certificates
    // below it. Moving a call renumbers the entries after it. With too few ids, at() throws
    // std::out_of_range.
    const auto add = [&](int issuerId, bool sigG, Bytes subject) {
        Plan p;
        p.id = ids.at(next++);
        p.issuerId = issuerId;
        p.sigGPolicy = sigG;
        p.subject = std::move(subject);
        plans.push_back(std::move(p));
        return plans.back().id;
    };

    // Roots.
    std::vector<int> germanRoots;
    for (int n = 1; n <= 11; ++n) {
        const std::string org = "Palvorin Test Trust Center " + std::to_string(n);
        germanRoots.push_back(add(0, false, markedName("DE", StringType::Printable, org, org + " Root CA")));
    }
    const int tcRoot = add(0, false, markedName("DE", StringType::Printable, "TC TrustCenter AG",
                                                "TC TrustCenter Palvorin Test Root CA"));
    const int foreignRoot = add(0, false, markedName("AT", StringType::Printable, "Palvorin Test Austria",
                                                     "Palvorin Test Austria Root CA"));
    // The elements of a braced list are evaluated left to right, so these roots take consecutive
    // ids in the order written. Their organisation names use three different string types.
    const int regulatorRoots[] = {
        add(0, true, markedName("DE", StringType::T61, "Regulierungsbehörde für Telekommunikation und Post",
                                "Palvorin TEST 1R-CA 1:PN")),
        add(0, true, markedName("DE", StringType::Utf8, "Regulierungsbehoerde für Telekommunikation und Post",
                                "Palvorin TEST 2R-CA 1:PN")),
        add(0, true, markedName("DE", StringType::Printable, "RegTP", "Palvorin TEST 3R-CA 1:PN")),
    };

    // Intermediates.
    int zda = 0;
    const int regulatorCounts[] = {4, 3, 3};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < regulatorCounts[r]; ++i) {
            // zda runs on across the three roots while the CA number restarts at each: the first
            // entry under the second root is "Palvorin Test ZDA 5 CA 1:PN".
            const std::string org = "Palvorin Test ZDA " + std::to_string(++zda);
            add(regulatorRoots[r], true,
                markedName("DE", StringType::Printable, org, org + " CA " + std::to_string(i + 1) + ":PN"));
        }
    for (int i = 1; i <= 3; ++i)
        add(tcRoot, false, markedName("DE", StringType::Printable, "TC TrustCenter AG",
                                      "TC TrustCenter Palvorin Test Class " + std::to_string(i) + " CA"));
    add(foreignRoot, false, markedName("AT", StringType::Printable, "Palvorin Test Austria", "Palvorin Test Austria CA"));
    int firstIntermediate = 0;
    for (std::size_t r = 0; r < germanRoots.size(); ++r)
        for (int i = 1; i <= 4; ++i) {
            const std::string org = "Palvorin Test Trust Center " + std::to_string(r + 1);
            const int id = add(germanRoots[r], false,
                               markedName("DE", StringType::Printable, org, org + " Issuing CA " + std::to_string(i)));
            // Remembers the first issuing CA of trust center 1, which issues both the sub CA and
            // the signer below.
            if (!firstIntermediate)
                firstIntermediate = id;
        }
    add(firstIntermediate, false,
        markedName("DE", StringType::Printable, "Palvorin Test Trust Center 1", "Palvorin Test Trust Center 1 Sub CA"));
    // The entries above come to 16 roots and 10 + 3 + 1 + 44 + 1 = 59 intermediates, so exactly 75
    // ids are needed. Adding or removing an entry means adjusting the id range too; this test
    // catches ids left over.
    if (next != ids.size())
        throw std::logic_error("stand-in plan does not fill the ids");

    Plan ee;
    ee.id = BuiltinSetGenerator::kFirstId;
    ee.issuerId = firstIntermediate;
    ee.endEntity = true;
    ee.subject = markedName("DE", StringType::Printable, "Palvorin Test Trust Center 1", "Palvorin Stand-in Signer");
    plans.push_back(std::move(ee));
    return plans;
}

} // namespace

std::vector<std::pair<int, Bytes>> BuiltinSetGenerator::generate()
{
    CryptoPP::AutoSeededRandomPool rng;
    std::map<int, TestKey> keys;
    std::map<int, Bytes> subjects;
    std::map<int, Bytes> out;
    const std::vector<Plan> plans = plan();
    // Keys and subjects are collected for the whole plan first, so the signing loop can look up an
    // issuer wherever it stands in the list.
    for (const Plan& p : plans) {
        keys.emplace(p.id, TestKey::rsaGenerate(rng, 2048, 65537));
        subjects[p.id] = p.subject;
    }
    for (const Plan& p : plans) {
        const TestKey& key = keys.at(p.id);
        const int signerId = p.issuerId ? p.issuerId : p.id;
        const TestKey& signer = keys.at(signerId);
        CertificateSpec spec;
        spec.serial.resize(16);
        rng.GenerateBlock(spec.serial.data(), spec.serial.size());
        // Forces the first byte into 40 to 7F, for example C5 to 45. The serial is then a positive
        // INTEGER of exactly 16 bytes, with no sign byte added and no leading zero.
        spec.serial[0] = static_cast<std::uint8_t>((spec.serial[0] & 0x3F) | 0x40);
        spec.issuer = subjects.at(signerId);
        spec.subject = p.subject;
        if (p.endEntity) {
            spec.notBefore = CertTime::utc("050101000000Z");
            spec.notAfter = CertTime::utc("301231235959Z");
            spec.extensions.push_back(ext::keyUsage({ext::digitalSignature, ext::nonRepudiation}));
        } else {
            // The periods nest: the signer's 2005 to 2030 lies within the intermediates' 2002 to
            // 2045, and that within the roots' 2000 to 2049. 49 is the last two-digit year that
            // UTCTime in certificates reads as 20xx.
            spec.notBefore = CertTime::utc(p.issuerId ? "020101000000Z" : "000101000000Z");
            spec.notAfter = CertTime::utc(p.issuerId ? "451231235959Z" : "491231235959Z");
            spec.extensions.push_back(ext::basicConstraints(true));
            spec.extensions.push_back(ext::keyUsage({ext::keyCertSign, ext::cRLSign}));
        }
        spec.subjectPublicKeyInfo = key.subjectPublicKeyInfo();
        spec.extensions.push_back(ext::subjectKeyIdentifier(key.keyIdentifier()));
        // For a root the signer is its own key, so both key identifiers are equal.
        spec.extensions.push_back(ext::authorityKeyIdentifier(signer.keyIdentifier()));
        if (p.sigGPolicy)
            spec.extensions.push_back(ext::certificatePolicies({ext::kSigGPolicy}));
        out[p.id] = buildCertificate(spec, signer);
    }
    // The map sorts by id, so the signer with kFirstId comes first although it was planned last.
    return {out.begin(), out.end()};
}

void BuiltinSetGenerator::write(const std::string& directory)
{
    namespace fs = std::filesystem;
    // Done before the directory is touched, so a failure while generating leaves the existing
    // files in place.
    const auto certificates = generate();
    fs::create_directories(directory);
    // Clears .der files of an earlier set, whose ids might not be overwritten below. Other files
    // and the contents of subdirectories stay.
    for (const auto& item : fs::directory_iterator(directory))
        if (item.path().extension() == ".der")
            fs::remove(item.path());
    for (const auto& [id, der] : certificates) {
        const std::string path = directory + "/" + std::to_string(id) + ".der";
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
        // Stops at the first failure. The old set is gone by then, and the files written so far
        // remain.
        if (!file)
            throw std::runtime_error("cannot write " + path);
    }
}

} // namespace simcerts
