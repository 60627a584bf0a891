// Real certificates that nobody here wrote: every DER and PEM certificate of the
// cryptography test vectors (x509 folder) and of the system's CA store must parse and
// re-encode to the same bytes; truncated and byte-flipped variants must never crash.
//
// The corpus comes from sim/corpus (the loader the certificate tests share); a missing folder
// fails its part.
#include "asn1/ASN1Object.h"
#include "sim/corpus/CertificateCorpus.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

using corpus::Sample;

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
    const corpus::Load& load = corpus::load(corpus::Source::Vectors);
    ASSERT_TRUE(load.error.empty()) << load.error;
    const std::vector<Sample>& samples = load.samples;
    EXPECT_GT(samples.size(), 400u);
    std::cout << "[          ] " << samples.size() << " distinct encodings\n";
    EXPECT_EQ(roundTrip(samples), static_cast<int>(samples.size()));
}

TEST(ASN1Corpus, SystemCertificatesRoundTrip)
{
    const corpus::Load& load = corpus::load(corpus::Source::System);
    ASSERT_TRUE(load.error.empty()) << load.error;
    const std::vector<Sample>& samples = load.samples;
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
    std::vector<Sample> samples;
    for (corpus::Source source : {corpus::Source::Vectors, corpus::Source::System}) {
        const corpus::Load& load = corpus::load(source);
        ASSERT_TRUE(load.error.empty()) << load.error;
        samples.insert(samples.end(), load.samples.begin(), load.samples.end());
    }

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
