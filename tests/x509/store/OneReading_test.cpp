// One reading of every name value: over every certificate fixture, the real-world certificate
// corpus and the certificate and name fuzz seeds, what the viewer shows of an attribute is what
// the name constraints read, or both cannot read it (support TwoRoads.h). The builder chain table
// (CertStatusProof_test) checks each of its chains the same way.
#include "x509/cert/support/TwoRoads.h"

#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/X509Certificate.h"

#include "support/Bytes.h"
#include "support/TestData.h"

#include "sim/certs/FixtureSet.h"
#include "sim/corpus/CertificateCorpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

class OneReading : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    // Checks one encoding read as a certificate; false when it is none.
    static bool checkCertificate(const std::string& der, const std::string& origin)
    {
        X509Certificate cert;
        const ByteBuffer bytes(reinterpret_cast<const BYTE*>(der.data()), static_cast<int>(der.size()));
        if (!cert.parse(bytes, false))
            return false;
        EXPECT_EQ(twoRoadsDisagreement(cert), "") << origin;
        return true;
    }
};

TEST_F(OneReading, EveryFixtureAndRealCertificate)
{
    int certificates = 0;
    for (const simcerts::Fixture& fixture : simcerts::FixtureSet::generated().fixtures()) {
        const simcerts::Bytes der = simcerts::FixtureSet::generated().der(fixture.name);
        certificates += checkCertificate(std::string(der.begin(), der.end()), fixture.name) ? 1 : 0;
    }
    EXPECT_GT(certificates, 20);
    for (const corpus::Source source : {corpus::Source::Vectors, corpus::Source::System}) {
        const corpus::Load& load = corpus::load(source);
        ASSERT_TRUE(load.error.empty()) << load.error;
        int read = 0;
        for (const corpus::Sample& sample : load.samples)
            read += checkCertificate(sample.der, sample.origin) ? 1 : 0;
        EXPECT_GT(read, 100) << corpus::nameOf(source);
    }
}

// One value of every type a name may hold, in DER.
struct ValueBase {
    BYTE identifier;
    std::string content;
};
const ValueBase valueBases[] = {
    {0x01, "\xFF"}, {0x02, std::string("\x00\x80", 2)}, {0x02, "\xFF\x7F"}, {0x03, "\x07\x80"},
    {0x03, std::string("\x00", 1)}, {0x04, "\xAB\x01"}, {0x05, ""}, {0x06, "\x55\x04\x0A"},
    {0x0A, "\x05"}, {0x0C, "G\xC3\xBCte"}, {0x12, "0815"}, {0x13, "Evil"}, {0x14, "\xC8" "Arzte"},
    {0x16, "a@b"}, {0x17, "080101000000Z"}, {0x18, "20080229000000.5Z"}, {0x1A, "Evil"},
    {0x1C, std::string("\0\0\0E\0\0\0v", 8)}, {0x1E, std::string("\0E\xD8\x35\xDC\x00", 6)},
};

// An element of fewer than 128 content octets, its length in the short form.
std::string element(char identifier, const std::string& content)
{
    return std::string(1, identifier) + static_cast<char>(content.size()) + content;
}

// The name C=DE, <rdn>, CN=Palvorin Leaf, parsed.
ASN1Object nameWith(const std::string& rdn)
{
    const std::string rdns = std::string("\x31\x0B\x30\x09\x06\x03\x55\x04\x06\x13\x02" "DE") + rdn +
                             "\x31\x16\x30\x14\x06\x03\x55\x04\x03\x13\x0D" "Palvorin Leaf";
    const std::string der = element('\x30', rdns);
    ASN1Object node;
    EXPECT_TRUE(node.parse(ByteBuffer(reinterpret_cast<const BYTE*>(der.data()), static_cast<int>(der.size()))));
    return node;
}

// Every value type a name may hold, each of its contents changed at every octet to every octet
// value and cut at every length: the roads agree on each, and a value of the types read by their
// text has one encoding per text, so that no two values the viewer shows alike are compared as
// two by the check (or the other way round).
TEST_F(OneReading, EveryValueTypeEveryOctet)
{
    std::map<std::pair<BYTE, std::u32string>, std::string> encodings;
    int variants = 0;
    for (const ValueBase& base : valueBases) {
        std::vector<std::string> contents;
        for (std::size_t cut = 0; cut < base.content.size(); ++cut)
            contents.push_back(base.content.substr(0, cut));
        for (std::size_t at = 0; at < base.content.size(); ++at)
            for (int octet = 0; octet < 256; ++octet) {
                std::string changed = base.content;
                changed[at] = static_cast<char>(octet);
                contents.push_back(changed);
            }
        contents.push_back(base.content);
        for (const std::string& content : contents) {
            ++variants;
            // C=DE, O=<value>, CN=Palvorin Leaf.
            const ASN1Object node =
                nameWith(element('\x31', element('\x30', "\x06\x03\x55\x04\x0A" + element(static_cast<char>(base.identifier), content))));
            ASSERT_TRUE(node.parsed);
            Name name;
            name.parse(node);
            const std::string origin = "identifier " + std::to_string(base.identifier) + " content " + toHex(fromText(content));
            ASSERT_EQ(twoRoadsDisagreement("name", name), "") << origin;
            std::u32string text;
            if (readAttributeValue(*node[1]->operator[](0)->operator[](1), text) != ValueForm::Encoding)
                continue;
            const auto [at, added] = encodings.emplace(std::make_pair(base.identifier, text), content);
            EXPECT_TRUE(added || at->second == content)
                << origin << " shows as " << std::string(text.begin(), text.end()) << " like " << toHex(fromText(at->second));
        }
    }
    EXPECT_GT(variants, 10000);
}

// Every value type with a length DER does not allow, of the value, of its record or of its RDN:
// neither road reads it (read as if it were DER, it would compare as the value DER writes otherwise).
TEST_F(OneReading, EveryValueTypeWithALengthNotInDer)
{
    // The element in the long form of one octet, with a leading zero octet, in the indefinite form.
    const auto longForm = [](const std::string& tlv) { return tlv.substr(0, 1) + "\x81" + tlv.substr(1); };
    const auto leadingZero = [](const std::string& tlv) { return tlv.substr(0, 1) + std::string("\x82\x00", 2) + tlv.substr(1); };
    const auto indefinite = [](const std::string& tlv) {
        return tlv.substr(0, 1) + "\x80" + tlv.substr(2) + std::string("\x00\x00", 2);
    };
    for (const ValueBase& base : valueBases) {
        const std::string value = element(static_cast<char>(base.identifier), base.content);
        const std::string type = "\x06\x03\x55\x04\x0A";
        const auto record = [&](const std::string& v) { return element('\x30', type + v); };
        const std::pair<const char*, std::string> rdns[] = {
            {"value in the long form", element('\x31', record(longForm(value)))},
            {"value with a leading zero", element('\x31', record(leadingZero(value)))},
            {"record in the long form", element('\x31', longForm(record(value)))},
            {"record in the indefinite form", element('\x31', indefinite(record(value)))},
            {"RDN with a leading zero", leadingZero(element('\x31', record(value)))},
            {"RDN in the indefinite form", indefinite(element('\x31', record(value)))},
            {"type in the long form", element('\x31', element('\x30', longForm(type) + value))},
        };
        for (const auto& [what, rdn] : rdns) {
            const std::string origin = std::string(what) + ", identifier " + std::to_string(base.identifier);
            const ASN1Object node = nameWith(rdn);
            ASSERT_TRUE(node.parsed) << origin;
            Name name;
            name.parse(node);
            std::vector<ReadValue> read;
            ASSERT_EQ(twoRoadsDisagreement("name", name, read), "") << origin;
            ASSERT_EQ(read.size(), 3u) << origin;
            EXPECT_EQ(read[1].form, ValueForm::Unreadable) << origin;
            EXPECT_TRUE(isUnreadableValueText(name.attributes.at(1).values.at(0))) << origin;
        }
    }
}

// The fuzz seeds: certificates, and names (a Name node alone) of the name readers' seeds and of
// the one-reading target's own.
TEST_F(OneReading, EveryFuzzSeed)
{
    int names = 0;
    for (const char* folder : {"x509_certificates", "x509_names", "x509_one_reading"}) {
        const std::filesystem::path corpus = std::filesystem::path(testDataPath("..")) / "fuzz" / folder / "corpus";
        ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string origin = entry.path().filename().string();
            if (checkCertificate(bytes, origin))
                continue;
            ASN1Object node;
            if (!node.parse(ByteBuffer(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()))))
                continue;
            Name name;
            try {
                name.parse(node);
            } catch (const BaseException&) {
                continue;
            }
            ++names;
            EXPECT_EQ(twoRoadsDisagreement("name", name), "") << origin;
        }
    }
    EXPECT_GT(names, 5);
}

} // namespace
