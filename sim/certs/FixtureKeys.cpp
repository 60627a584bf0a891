/*
 * Keeps the table that describes each fixture key and turns a label into the key itself. A lookup
 * tries a process-wide cache first, then scans the table and derives the key from its row. The
 * label doubles as the seed, so renaming a row changes the key as well as its lookup name.
 */
#include "sim/certs/FixtureKeys.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace simcerts {

const std::vector<FixtureKeyDef>& fixtureKeyDefs()
{
    // The flag picks which columns count: RSA rows use size and exponent and ignore their P256
    // entry, while elliptic-curve rows use only the curve and leave both numbers 0.
    static const std::vector<FixtureKeyDef> defs = {
        // The main chain and the end entities.
        {"root", true, 2048, 65537, Curve::P256},
        {"ca", true, 2048, 65537, Curve::P256},
        {"ee", true, 2048, 65537, Curve::P256},
        // Issuers whose key size does not matter: 1024 bits keep the generation quick.
        {"orphan-ca", true, 1024, 65537, Curve::P256},
        {"twin-1", true, 1024, 65537, Curve::P256},
        {"twin-2", true, 1024, 65537, Curve::P256},
        {"chain-root", true, 1024, 65537, Curve::P256},
        {"chain-ca", true, 1024, 65537, Curve::P256},
        {"cross-a", true, 1024, 65537, Curve::P256},
        {"cross-b", true, 1024, 65537, Curve::P256},
        {"ee-issuer-ku", true, 1024, 65537, Curve::P256},
        {"ee-issuer-bc", true, 1024, 65537, Curve::P256},
        {"branch-root-1", true, 1024, 65537, Curve::P256},
        {"branch-root-2", true, 1024, 65537, Curve::P256},
        {"branch-ca", true, 1024, 65537, Curve::P256},
        {"names-tc", true, 1024, 65537, Curve::P256},
        {"names-plain", true, 1024, 65537, Curve::P256},
        {"rsa-x509", true, 1024, 65537, Curve::P256},
        {"regtp-1", true, 1024, 65537, Curve::P256},
        {"regtp-2", true, 1024, 65537, Curve::P256},
        {"regtp-3", true, 1024, 65537, Curve::P256},
        {"regtp-4", true, 1024, 65537, Curve::P256},
        {"vm-root", true, 1024, 65537, Curve::P256},
        {"datev", true, 1024, 65537, Curve::P256},
        // One issuer of each size.
        {"rsa512", true, 512, 65537, Curve::P256},
        {"rsa1024", true, 1024, 65537, Curve::P256},
        {"rsa1976", true, 1976, 65537, Curve::P256},
        {"rsa2047", true, 2047, 65537, Curve::P256},
        {"rsa2048-e3", true, 2048, 3, Curve::P256},
        {"rsa4096", true, 4096, 65537, Curve::P256},
        // Elliptic-curve keys.
        {"ec-root", false, 0, 0, Curve::P256},
        {"ec-child", false, 0, 0, Curve::P256},
        {"ec-p384", false, 0, 0, Curve::P384},
        {"ec-brainpool", false, 0, 0, Curve::BrainpoolP256r1},
        {"ec-c2", false, 0, 0, Curve::C2tnb191v1},
    };
    return defs;
}

// Returns a copy of the cached key, and throws std::out_of_range for a label without a row.
TestKey fixtureKey(const std::string& label)
{
    static std::mutex mutex;
    static std::map<std::string, TestKey> cache;
    // Held through derivation too, so two threads asking for "ca" derive it once; the second waits
    // and then finds it cached. Callers wanting other labels wait as well.
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(label); it != cache.end())
        return it->second;
    // Linear scan in table order: if a label were listed twice, the first row would win.
    for (const FixtureKeyDef& def : fixtureKeyDefs()) {
        if (label != def.label)
            continue;
        TestKey key = def.rsa ? TestKey::rsaFromSeed(def.label, def.bits, def.exponent)
                              : TestKey::ecFromSeed(def.label, def.curve);
        // Reached only after derivation succeeds, so an exception there leaves no entry and the
        // next call tries again.
        cache.emplace(label, key);
        return key;
    }
    throw std::out_of_range("no fixture key " + label);
}

} // namespace simcerts
