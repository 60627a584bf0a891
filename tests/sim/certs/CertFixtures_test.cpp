// The generated fixture set: signatures under Crypto++'s own verifiers, the shapes and
// values that later tests rely on, the fixture keys, and reproducible generation.
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/CertificateView.h"
#include "sim/certs/DerNode.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/FixtureGenerator.h"
#include "sim/certs/FixtureKeys.h"
#include "sim/certs/FixtureSet.h"
#include "sim/certs/NameBuilder.h"
#include "support/CertTestSupport.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

namespace {

using namespace simcerts;

const FixtureSet& fixtures() { return FixtureSet::generated(); }

// Fixtures whose issuer is a fixture too, with the signature kind the manifest gives.
std::vector<const Fixture*> signedByFixture(const std::string& signature)
{
    // Collects pointers into the shared set, not copies. The issuer field is itself a fixture
    // name, so has() drops entries whose issuer's certificate is not in the set and could not be
    // used for verifying.
    std::vector<const Fixture*> out;
    for (const Fixture& f : fixtures().fixtures())
        if (f["signature"] == signature && fixtures().has(f["issuer"]))
            out.push_back(&f);
    return out;
}

TEST(CertFixtures, GoodSignaturesVerifyUnderCryptopp)
{
    int certificates = 0;
    int attributeCertificates = 0;
    for (const Fixture* f : signedByFixture("good")) {
        SCOPED_TRACE(f->name);
        EXPECT_TRUE(certtest::cryptoppVerifies(fixtures().der(f->name), fixtures().der((*f)["issuer"]), (*f)["hash"]));
        // The conditional expression yields one of the two counters itself, and the increment acts
        // on that one.
        ++((*f)["kind"] == "attribute-certificate" ? attributeCertificates : certificates);
    }
    // Lower bounds let the set grow, yet catch a filter that finds nothing, with which the loop
    // above would pass without checking a signature.
    EXPECT_GT(certificates, 100);
    EXPECT_GE(attributeCertificates, 10);
    // The two children of end entities are sound signatures: they test CA rights only.
    for (const char* child : {"ee-issuer-ku-child", "ee-issuer-bc-child"})
        EXPECT_EQ(fixtures().get(child)["signature"], "good") << child;
}

TEST(CertFixtures, WrongBlocksAndTheTamperedSignatureAreRefusedByCryptopp)
{
    std::set<std::string> faults;
    for (const Fixture* f : signedByFixture("bad")) {
        SCOPED_TRACE(f->name);
        // The hash comes from the manifest, as in the test of good signatures, so both tests ask
        // the verifier the same question and expect opposite answers.
        EXPECT_FALSE(certtest::cryptoppVerifies(fixtures().der(f->name), fixtures().der((*f)["issuer"]), (*f)["hash"]));
        EXPECT_EQ((*f)["standard"], "no");
        faults.insert((*f)["fault"]);
    }
    // Compared as a whole set: a new kind of fault has to be added here, and a kind that
    // disappears from the fixtures fails too. Several fixtures with the same fault count once.
    EXPECT_EQ(faults, (std::set<std::string>{"tampered", "wrong-padding-byte", "bytes-after-digestinfo",
                                             "block-type-02", "other-digest", "din-sig"}));
}

TEST(CertFixtures, OddRsaSizesKeepTheirOctetCounts)
{
    // The signature is as long as the root's modulus, and its BIT STRING content has one octet
    // more, which counts unused bits.
    struct Case {
        const char* root;
        const char* child;
        unsigned bits;
        size_t modulusOctets;
        size_t modulusIntegerOctets; // with the sign octet where the high bit is set
        size_t signatureBitStringOctets;
    };
    // 1976 bits fill 247 octets exactly, so the high bit is set and the INTEGER needs a sign
    // octet, 248. With 2047 bits the top bit of the 256 octets is clear and no sign octet is
    // added.
    for (const Case& c : {Case{"rsa1976-root", "rsa1976-child", 1976, 247, 248, 248},
                          Case{"rsa2047-root", "rsa2047-child", 2047, 256, 256, 257},
                          Case{"rsa512-root", "rsa512-child", 512, 64, 65, 65},
                          Case{"rsa4096-root", "rsa4096-child", 4096, 512, 513, 513}}) {
        SCOPED_TRACE(c.root);
        const DerNode spki = CertificateView(fixtures().der(c.root)).subjectPublicKeyInfo();
        // The BIT STRING of the key info wraps a second DER element, a SEQUENCE of modulus and
        // exponent. It is parsed on its own and index 0 takes the modulus.
        const Bytes modulus = DerNode::parse(spki[1].bitStringOctets())[0].content();
        EXPECT_EQ(modulus.size(), c.modulusIntegerOctets);
        // Takes the sign octet off again where there is one: 248 becomes 247, while the 256 octets
        // of the 2047-bit key stay.
        EXPECT_EQ(modulus.size() - (modulus[0] == 0 ? 1 : 0), c.modulusOctets);
        EXPECT_EQ(fixtures().get(c.root)["keyBits"], std::to_string(c.bits));
        const DerNode child = DerNode::parse(fixtures().der(c.child));
        EXPECT_EQ(child[2].content().size(), c.signatureBitStringOctets);
    }
    EXPECT_EQ(fixtures().get("rsa2048-e3-root")["key"], "rsa2048-e3");
    const DerNode e3 = CertificateView(fixtures().der("rsa2048-e3-root")).subjectPublicKeyInfo();
    // Index 1 of the same SEQUENCE is the public exponent.
    EXPECT_EQ(DerNode::parse(e3[1].bitStringOctets())[1].content(), (Bytes{0x03}));
}

TEST(CertFixtures, ManifestHoldsTheWrittenValues)
{
    // A null serial means that the row is about validity alone.
    struct Case {
        const char* name;
        const char* serial;
        const char* serialHex;
        const char* notBefore;
        const char* notAfter;
    };
    // Serials are signed, so 9C 4A 11 is 10242577 - 16777216 = -6534639, while the leading zero
    // keeps 00 C3 5A at 50010. Times are listed as written in the certificate, with missing
    // seconds, offsets and fractions left as they are.
    for (const Case& c : {Case{"serial-00c35a", "50010", "00 C3 5A", "030101000000Z", "301231235959Z"},
                          Case{"serial-one-octet", "7", "07", "030101000000Z", "301231235959Z"},
                          Case{"serial-high-bit", "-6534639", "9C 4A 11", "030101000000Z", "301231235959Z"},
                          Case{"serial-20-octets", "513831645370106047806407073336039183861643547155",
                               "5A 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13", "030101000000Z",
                               "301231235959Z"},
                          Case{"validity-no-seconds", nullptr, nullptr, "0501010000Z", "3012312359Z"},
                          Case{"validity-offset", nullptr, nullptr, "050101120000+0100", "301231235959+0100"},
                          Case{"validity-fraction", nullptr, nullptr, "20050101120000.5Z", "20301231235959.123Z"},
                          Case{"qc-cutoff-at", nullptr, nullptr, "031231235959Z", "081231235959Z"}}) {
        SCOPED_TRACE(c.name);
        const Fixture& f = fixtures().get(c.name);
        const CertificateView view(fixtures().der(c.name));
        // Guards the comparisons, which would otherwise be handed null pointers.
        if (c.serial) {
            EXPECT_EQ(f["serial"], c.serial);
            EXPECT_EQ(f["serialHex"], c.serialHex);
            EXPECT_EQ(der::toSpacedHex(view.serial().content()), c.serialHex);
        }
        EXPECT_EQ(f["notBefore"], c.notBefore);
        EXPECT_EQ(f["notAfter"], c.notAfter);
        // Manifest and certificate are held against the same literal, so the two cannot drift
        // apart together unnoticed.
        EXPECT_EQ(view.validity()[0].stringValue(), c.notBefore);
        EXPECT_EQ(view.validity()[1].stringValue(), c.notAfter);
    }
    // The wrong-padding identification: a three-octet serial element and a 126-octet issuer.
    const CertificateView datev(fixtures().der("datev-wrong-padding"));
    // Here bytes() gives the whole element with tag and length, unlike content() in the loop
    // above: one value octet, three in all.
    EXPECT_EQ(der::toSpacedHex(datev.serial().bytes()), "02 01 2A");
    EXPECT_EQ(datev.issuer().bytes().size(), 126u);
    // A wrapped certificate carries the fingerprints of the certificate inside.
    EXPECT_EQ(fixtures().get("shape-wrapped")["sha1"], fixtures().get("ee")["sha1"]);
    EXPECT_EQ(fixtures().der("ee-card"), fixtures().der("ee"));
}

TEST(CertFixtures, RefusedShapesHaveTheirElementCounts)
{
    // The outer count is that of the whole structure, body that of its first element.
    struct Case {
        const char* name;
        size_t outer;
        size_t body;
    };
    // A version 1 body has six elements: serial, algorithm, issuer, validity, subject and key. The
    // version element makes seven and the extensions eight. An attribute certificate has seven
    // with its version, and leaving that out gives six.
    for (const Case& c : {Case{"ee", 3, 8}, Case{"shape-v1", 3, 6}, Case{"shape-v2", 3, 7},
                          Case{"shape-unique-id", 3, 8}, Case{"shape-nine-elements", 3, 9},
                          Case{"shape-v3-six-elements", 3, 6}, Case{"shape-v1-seven-elements", 3, 7},
                          Case{"ac-issuer-serial", 3, 7}, Case{"ac-no-version", 3, 6},
                          Case{"ac-issuer-unique-id", 3, 8}, Case{"ac-extensions", 3, 8},
                          Case{"ac-bad-outer-two", 2, 7}, Case{"ac-bad-outer-four", 4, 7},
                          Case{"ac-bad-truncated", 3, 4}}) {
        SCOPED_TRACE(c.name);
        const DerNode node = DerNode::parse(fixtures().der(c.name));
        EXPECT_EQ(node.size(), c.outer);
        EXPECT_EQ(node[0].size(), c.body);
    }
    const DerNode v2 = DerNode::parse(fixtures().der("shape-v2"));
    // The version counts from zero, so the value 1 inside the wrapper means version 2.
    EXPECT_EQ(der::toSpacedHex(v2[0][0].bytes()), "A0 03 02 01 01");
    // Index 7 follows the key at index 6. The octet 81 is context tag 1 without the constructed
    // bit, so the identifier is tagged implicitly.
    EXPECT_EQ(DerNode::parse(fixtures().der("shape-unique-id"))[0][7].firstOctet(), 0x81);
    const DerNode wrapped = DerNode::parse(fixtures().der("shape-wrapped"));
    EXPECT_EQ(wrapped[0].oidText(), "2.5.4.36");
    // The wrapper is a pair of an object identifier and the complete certificate, which must match
    // ee octet for octet.
    EXPECT_EQ(wrapped[1].bytes(), fixtures().der("ee"));

    // Holders: [0] IssuerSerial naming ee, [1] names, a SEQUENCE, an empty [0].
    const DerNode holder = DerNode::parse(fixtures().der("ac-issuer-serial"))[0][1];
    EXPECT_EQ(holder.firstOctet(), 0xA0);
    // The path goes down one level at a time: holder[0] is the IssuerSerial, then its list of
    // names, the first name with its tag, and the Name inside. That Name must equal the issuer of
    // ee, not its subject, because the pair identifies ee by issuer and serial.
    EXPECT_EQ(holder[0][0][0][0].bytes(), CertificateView(fixtures().der("ee")).issuer().bytes());
    EXPECT_EQ(holder[0][1].bytes(), CertificateView(fixtures().der("ee")).serial().bytes());
    // Index 1 is the holder because these bodies begin with a version; without one it would move
    // to index 0.
    EXPECT_EQ(DerNode::parse(fixtures().der("ac-holder-names"))[0][1].firstOctet(), 0xA1);
    EXPECT_EQ(DerNode::parse(fixtures().der("ac-bad-holder-sequence"))[0][1].firstOctet(), 0x30);
    EXPECT_EQ(der::toSpacedHex(DerNode::parse(fixtures().der("ac-bad-holder-empty"))[0][1].bytes()), "A0 00");
    // Twelve attributes: the eleven types in table order, then an unknown one.
    const DerNode attributes = DerNode::parse(fixtures().der("ac-all-attributes"))[0][6];
    // A vector, not a set, so that the order of the attributes is tested along with their types.
    // Index 0 of an attribute is its type.
    std::vector<std::string> types;
    for (const DerNode& a : attributes.elements())
        types.push_back(a[0].oidText());
    EXPECT_EQ(types, (std::vector<std::string>{"1.3.36.8.3.2", "1.3.36.8.3.3", "1.3.36.8.3.15", "1.3.36.8.3.8",
                                               "1.3.36.8.3.5", "1.3.6.1.5.5.7.10.1", "1.3.6.1.5.5.7.10.2",
                                               "1.3.6.1.5.5.7.10.3", "1.3.6.1.5.5.7.10.4", "2.5.24.72",
                                               "2.5.1.5.55", "1.3.6.1.4.1.99999.9"}));
}

TEST(CertFixtures, FixtureKeysSignCertificatesThatVerifyUnderTheirFixtures)
{
    for (const Fixture& f : fixtures().fixtures()) {
        // The comparison covers the two key forms for which fixtureKey() gives the same key info
        // as the certificate. The wrapped shape is skipped because its outer element is the pair
        // of identifier and certificate.
        if (f["kind"] != "certificate" || (f["keyForm"] != "rsaEncryption" && f["keyForm"] != "ecNamedCurve")
            || f.name == "shape-wrapped")
            continue;
        SCOPED_TRACE(f.name);
        EXPECT_EQ(CertificateView(fixtures().der(f.name)).subjectPublicKeyInfo().bytes(),
                  fixtureKey(f["key"]).subjectPublicKeyInfo());
    }

    // What a later test does: a new certificate under the fixture CA.
    CertificateSpec spec;
    // The issuer is copied as DER from the CA's subject rather than built anew, so the two names
    // agree octet for octet.
    spec.issuer = CertificateView(fixtures().der("ca")).subject().bytes();
    spec.subject = NameBuilder().add("CN", "Made In A Test").der();
    // The key placed in the certificate is the holder's; the CA's key, passed to buildCertificate,
    // signs it.
    spec.subjectPublicKeyInfo = fixtureKey("ee").subjectPublicKeyInfo();
    spec.extensions = {ext::basicConstraints(false)};
    const Bytes made = buildCertificate(spec, fixtureKey("ca"), {.hash = Hash::Sha384});
    EXPECT_TRUE(certtest::cryptoppVerifies(made, fixtures().der("ca"), "sha384"));
    // The counter-check: the same certificate must fail under a different key, which shows that
    // the verifier really depends on the issuer it is given.
    EXPECT_FALSE(certtest::cryptoppVerifies(made, fixtures().der("root"), "sha384"));
}

TEST(CertFixtures, GeneratorRunsAreByteIdentical)
{
    namespace fs = std::filesystem;
    const certtest::TempDir dir;
    // Runs the generator as a separate process that writes into an empty directory, so nothing
    // held in this process can influence the result.
    const certtest::RunResult r = certtest::run({SIM_CERTS_GENERATOR, "fixtures", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> again;
    for (const auto& item : fs::directory_iterator(dir.path()))
        again.insert(item.path().filename().string());
    std::set<std::string> built;
    for (const auto& item : fs::directory_iterator(fixtures().directory()))
        built.insert(item.path().filename().string());
    // Names are compared first and in both directions. The loop below goes through the built files
    // alone and would not notice an additional one from the second run.
    EXPECT_EQ(again, built);
    for (const std::string& file : built) {
        SCOPED_TRACE(file);
        EXPECT_EQ(readFileBytes(dir.path() + "/" + file), readFileBytes(fixtures().directory() + "/" + file));
    }
    // Keeps two equally empty directories from passing as identical.
    EXPECT_GT(built.size(), 120u);

    // A run inside this (sanitized) process writes the same set again.
    const FixtureGenerator inProcess;
    // Read as octets and compared as one string, so a change in the order or spacing of the
    // manifest also counts as a difference.
    const Bytes manifest = readFileBytes(fixtures().directory() + "/manifest.txt");
    EXPECT_EQ(inProcess.manifest(), std::string(manifest.begin(), manifest.end()));
    for (const FixtureGenerator::Entry& e : inProcess.entries())
        EXPECT_EQ(e.der, fixtures().der(e.name)) << e.name;
}

} // namespace
