// Real certificates that nobody here wrote: every DER and PEM certificate of the
// cryptography test vectors (x509 folder) and of the system's CA store must parse and
// re-encode to the same bytes; truncated and byte-flipped variants must never crash.
//
// The folders are found at configure time (ASN1_CORPUS_X509_DIR, ASN1_CORPUS_SYSTEM_CERTS_DIR);
// a missing folder skips its part.
#include "asn1/ASN1Object.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#ifndef ASN1_CORPUS_X509_DIR
#define ASN1_CORPUS_X509_DIR ""
#endif
#ifndef ASN1_CORPUS_SYSTEM_CERTS_DIR
#define ASN1_CORPUS_SYSTEM_CERTS_DIR ""
#endif

namespace fs = std::filesystem;

namespace {

struct Sample {
    std::string origin;   // file (and block number for PEM)
    std::string der;
};

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Standard Base64; characters outside the alphabet (line ends) are skipped.
bool base64Decode(const std::string& text, std::string& out)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    unsigned int bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos)
            continue;
        bits = (bits << 6) | static_cast<unsigned int>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return !out.empty();
}

// The DER bytes of every certificate block of a PEM text.
void pemCertificates(const std::string& text, const std::string& origin, std::vector<Sample>& out)
{
    static const char* const labels[] = {"CERTIFICATE", "X509 CERTIFICATE"};
    for (const char* label : labels) {
        const std::string begin = std::string("-----BEGIN ") + label + "-----";
        const std::string end = std::string("-----END ") + label + "-----";
        std::size_t pos = 0;
        int block = 0;
        while ((pos = text.find(begin, pos)) != std::string::npos) {
            const std::size_t bodyStart = pos + begin.size();
            const std::size_t stop = text.find(end, bodyStart);
            if (stop == std::string::npos)
                break;
            std::string der;
            if (base64Decode(text.substr(bodyStart, stop - bodyStart), der))
                out.push_back({origin + "#" + std::to_string(block), der});
            ++block;
            pos = stop + end.size();
        }
    }
}

bool hasDerExtension(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".der" || ext == ".crt" || ext == ".cer";
}

// Every certificate under the folder, each distinct encoding once.
std::vector<Sample> scan(const std::string& dir)
{
    std::vector<Sample> found;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec))
        return found;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (!it->is_regular_file(ec))
            continue;
        const std::string bytes = readWhole(it->path());
        if (bytes.find("-----BEGIN ") != std::string::npos)
            pemCertificates(bytes, it->path().string(), found);
        else if (hasDerExtension(it->path()) && !bytes.empty())
            found.push_back({it->path().string(), bytes});
    }
    std::map<std::string, Sample> unique;
    for (Sample& s : found)
        unique.emplace(s.der, std::move(s));
    std::vector<Sample> samples;
    for (auto& entry : unique)
        samples.push_back(std::move(entry.second));
    return samples;
}

// The samples of a folder, read once per run.
const std::vector<Sample>& collect(const std::string& dir)
{
    static std::map<std::string, std::vector<Sample>> cache;
    auto found = cache.find(dir);
    if (found == cache.end())
        found = cache.emplace(dir, scan(dir)).first;
    return found->second;
}

ByteBuffer toBuffer(const std::string& der)
{
    return ByteBuffer(reinterpret_cast<const BYTE*>(der.data()), static_cast<int>(der.size()));
}

// Parses and re-encodes every sample; returns the number checked.
int roundTrip(const std::vector<Sample>& samples)
{
    int checked = 0;
    for (const Sample& s : samples) {
        const ByteBuffer input = toBuffer(s.der);
        ASN1Object node;
        if (!node.parse(input)) {
            ADD_FAILURE() << "does not parse: " << s.origin;
            continue;
        }
        ByteVec encoded;
        EXPECT_TRUE(node.getData(encoded)) << s.origin;
        EXPECT_EQ(encoded.size(), input.size()) << s.origin;
        EXPECT_TRUE(encoded.equals(input)) << "re-encoding differs: " << s.origin;
        EXPECT_EQ(node.calculateObjectCodeLength(), input.size()) << s.origin;
        ++checked;
    }
    return checked;
}

TEST(ASN1Corpus, VectorCertificatesRoundTrip)
{
    const std::vector<Sample>& samples = collect(ASN1_CORPUS_X509_DIR);
    if (samples.empty())
        GTEST_SKIP() << "no x509 test vectors (python3-cryptography-vectors) at '" << ASN1_CORPUS_X509_DIR << "'";
    EXPECT_GT(samples.size(), 400u);
    std::cout << "[          ] " << samples.size() << " distinct encodings\n";
    EXPECT_EQ(roundTrip(samples), static_cast<int>(samples.size()));
}

TEST(ASN1Corpus, SystemCertificatesRoundTrip)
{
    const std::vector<Sample>& samples = collect(ASN1_CORPUS_SYSTEM_CERTS_DIR);
    if (samples.empty())
        GTEST_SKIP() << "no system CA certificates at '" << ASN1_CORPUS_SYSTEM_CERTS_DIR << "'";
    EXPECT_GT(samples.size(), 50u);
    std::cout << "[          ] " << samples.size() << " distinct encodings\n";
    EXPECT_EQ(roundTrip(samples), static_cast<int>(samples.size()));
}

// A small deterministic generator, so that a failure can be replayed.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state(seed * 2654435761u + 1) {}
    std::uint32_t next(std::uint32_t bound)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }

private:
    std::uint32_t state;
};

// Whatever the parser makes of damaged input, the tree can be written and measured.
void exercise(const ByteBuffer& bytes)
{
    ASN1Object node;
    if (node.parse(bytes)) {
        ByteBuffer out;
        node.getData(out);
        EXPECT_EQ(out.size(), node.calculateObjectCodeLength());
    }
}

TEST(ASN1Corpus, TruncationAndByteFlipSweepNeverCrashes)
{
    std::vector<Sample> samples = collect(ASN1_CORPUS_X509_DIR);
    for (const Sample& s : collect(ASN1_CORPUS_SYSTEM_CERTS_DIR))
        samples.push_back(s);
    if (samples.empty())
        GTEST_SKIP() << "no certificate corpus installed";

    // Bounded to a few seconds under the sanitizers: every 8th sample, a fixed number of
    // cuts and flips each, at positions drawn from a generator seeded by the sample's index.
    constexpr std::size_t sampleStep = 8;
    constexpr int cutsPerSample = 8;
    constexpr int flipsPerSample = 12;
    static const BYTE flipValues[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0x84, 0xFF};
    int parses = 0;
    for (std::size_t i = 0; i < samples.size(); i += sampleStep) {
        const ByteBuffer original = toBuffer(samples[i].der);
        const int size = original.size();
        ASN1Object whole;
        if (size < 4 || !whole.parse(original))
            continue;
        const int header = whole.identifierOctets.size() + whole.lengthOctets.size();
        Lcg random(static_cast<std::uint32_t>(i));
        SCOPED_TRACE(samples[i].origin);

        for (int k = 0; k < cutsPerSample; ++k) {
            const int cut = header + static_cast<int>(random.next(size - header));
            // A strict prefix runs short of the outer length at once ...
            ASN1Object prefix;
            EXPECT_FALSE(prefix.parse(ByteBuffer(original.data(), cut))) << "cut at " << cut;
            // ... so give it an indefinite outer length, which lets the parser run into the
            // cut wherever it lies inside the value.
            ByteBuffer open(original.data(), 1);
            open.append(0x80);
            open.insert(open.size(), original.data() + header, cut - header);
            ASN1Object inner;
            EXPECT_FALSE(inner.parse(open)) << "indefinite cut at " << cut;
            parses += 2;
        }
        // Flips, mostly in the first bytes where the outer tags and lengths are.
        for (int k = 0; k < flipsPerSample; ++k) {
            ByteBuffer damaged(original);
            const int limit = (k % 2 == 0) ? std::min(size, 48) : size;
            const int pos = static_cast<int>(random.next(limit));
            damaged[pos] = (k % 3 == 0) ? static_cast<BYTE>(damaged[pos] ^ (1u << random.next(8)))
                                        : flipValues[random.next(sizeof flipValues)];
            exercise(damaged);
            ++parses;
        }
    }
    EXPECT_GT(parses, 0);
}

} // namespace
