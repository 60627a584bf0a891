// The key pairs of the fixture set, each derived from its label (see SeededRng): the same key
// on every run, so tests can sign further certificates under a fixture issuer without any
// private key being stored. The manifest names each fixture's key ("key") and its issuer's
// key ("issuerKey") by these labels.
#pragma once

#include "sim/certs/TestKey.h"

#include <string>
#include <vector>

namespace simcerts {

struct FixtureKeyDef {
    const char* label;
    bool rsa;
    unsigned bits;           // RSA modulus size
    unsigned long exponent;  // RSA public exponent
    Curve curve;             // EC keys
};

// Every fixture key, in a fixed order.
const std::vector<FixtureKeyDef>& fixtureKeyDefs();

// The key of a label; derived on first use and kept for the life of the process (thread-safe).
// Throws std::out_of_range for an unknown label.
TestKey fixtureKey(const std::string& label);

} // namespace simcerts
