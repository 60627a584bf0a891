// The generated fixture set as tests see it: the files in the build tree and the manifest that
// describes each one with the values a test expects (fingerprints, serial texts, validity
// texts, key size, issuer, whether it is a standard certificate). See README.md for the keys.
#pragma once

#include "sim/certs/Der.h"

#include <map>
#include <string>
#include <vector>

namespace simcerts {

struct Fixture {
    std::string name;
    std::map<std::string, std::string> fields;

    // The value of a key, or an empty text when the fixture has none.
    std::string operator[](const std::string& key) const;
    bool yes(const std::string& key) const { return (*this)[key] == "yes"; }
};

class FixtureSet {
public:
    // Reads directory/manifest.txt. Throws std::runtime_error when it cannot.
    static FixtureSet load(const std::string& directory);
    // The set the build generated, loaded once.
    static const FixtureSet& generated();
    // Where the build writes the fixture set, and where the checked-in stand-in built-in
    // certificates lie (<id>.der).
    static std::string generatedDirectory();
    static std::string builtinDirectory();

    const std::string& directory() const { return dir; }
    const std::vector<Fixture>& fixtures() const { return list; }
    bool has(const std::string& name) const;
    // Throws std::out_of_range for an unknown name.
    const Fixture& get(const std::string& name) const;
    std::string path(const std::string& name) const;
    Bytes der(const std::string& name) const;

private:
    std::string dir;
    std::vector<Fixture> list;
};

// The whole file; throws std::runtime_error when it cannot be read.
Bytes readFileBytes(const std::string& path);

} // namespace simcerts
