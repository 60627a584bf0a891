// A deterministic random-number generator for the fixture keys: SHA-256 in counter mode over a
// seed made from a label. The same label gives the same stream on every run and every build,
// so keys derived from it, and everything signed with them, are reproducible without any
// private key being stored.
#pragma once

#include <cryptopp/cryptlib.h>

#include <cstdint>
#include <string_view>

namespace simcerts {

class SeededRng : public CryptoPP::RandomNumberGenerator {
public:
    explicit SeededRng(std::string_view label);
    ~SeededRng() override;

    void GenerateBlock(CryptoPP::byte* output, size_t size) override;
    std::string AlgorithmName() const override { return "simcerts::SeededRng"; }

private:
    void refill();

    CryptoPP::byte seed[32];
    CryptoPP::byte block[32];
    std::uint64_t counter = 0;
    size_t used = sizeof block;
};

} // namespace simcerts
