// The fixture set: every test certificate and attribute certificate that the X.509 tests use,
// built in a fixed order from the fixture keys, with the manifest of expected values. The
// result is byte-identical on every run.
#pragma once

#include "sim/certs/Der.h"
#include "sim/certs/TestKey.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simcerts {

class FixtureGenerator {
public:
    // One fixture with the values its manifest block holds.
    struct Entry {
        std::string name;
        std::string kind;        // "certificate" or "attribute-certificate"
        Bytes der;               // the file's content
        Bytes signedDer;         // the certificate whose fingerprint the manifest gives (the
                                 // inner one of a wrapped certificate)
        Bytes body;              // the signed body
        Bytes subject;           // subject Name (certificates)
        std::string issuer;      // fixture name of the issuer, if the set holds it
        std::string issuerKey;   // key label of the issuer
        std::string key;         // key label of the subject key
        std::string holder;      // attribute certificates: fixture name of the holder
        std::string copyOf;      // a byte-identical copy of this fixture
        bool standard = false;
        std::string signature;   // "good", "bad" or "none"
        std::string hash;        // hash of the signature ("sha256", …); "ecdsa-sha256" for ECDSA
        std::string fault;       // "none", "tampered" or the block fault
        Bytes serial;            // serialNumber content octets
        std::string notBefore, notAfter;
        std::string keyType;     // "rsa", "ec" or "none"
        unsigned keyBits = 0;
        std::string keyForm;     // the algorithm identifier form of the subject key
        std::string verifyTime;  // GeneralizedTime inside the validity of it and its issuer
        std::string pinnedTime;  // chain fixtures: the check time their tests pin
        std::string note;
    };

    // Builds the whole set (keys derived on first use).
    FixtureGenerator();
    ~FixtureGenerator();

    const std::vector<Entry>& entries() const { return list; }
    const Entry& entry(const std::string& name) const;

    // Writes <name>.der for every fixture and manifest.txt into directory (created when
    // missing; stale .der files there are removed first).
    void write(const std::string& directory) const;
    // The manifest text.
    std::string manifest() const;

    struct Def;

private:
    Entry& addCertificate(const Def& def);
    void build();

    std::vector<Entry> list;
    std::map<std::string, std::size_t> index;
    unsigned nextSerial = 0x1001;
};

} // namespace simcerts
