// The stand-in for the program's built-in CA and root certificates (resources "certs" 201 to
// 277). The set is generated once with fresh keys that are thrown away at once, and checked in
// as DER files (builtin/<id>.der), so that nothing in the repository can sign under roots that
// the program trusts. It is regenerated only on purpose (palvorin_certgen builtin DIR).
//
// Id 201 is an end entity (KeyUsage digitalSignature and nonRepudiation). The others are
// self-signed roots (German ones, one TC TrustCenter root, one foreign root and the three
// regulator-organisation roots) and intermediates under them, all with keyCertSign and
// cRLSign, BasicConstraints cA TRUE and key identifiers. One id is left out, so that the
// loader meets a gap. Every subject carries the test marker as an organizational unit.
#pragma once

#include "sim/certs/Der.h"

#include <string>
#include <utility>
#include <vector>

namespace simcerts {

class BuiltinSetGenerator {
public:
    static constexpr int kFirstId = 201;
    static constexpr int kLastId = 277;
    static constexpr int kMissingId = 250;
    static constexpr const char* kTestMarker = "TEST ONLY - Palvorin stand-in";

    // The certificates by id, made with fresh keys.
    static std::vector<std::pair<int, Bytes>> generate();
    // Generates the set and writes <id>.der into directory (created when missing; other .der
    // files there are removed first).
    static void write(const std::string& directory);
};

} // namespace simcerts
