/*
 * Parses the manifest into an ordered list of fixtures with their key and value texts, and finds a
 * certificate's file through that list. Lookups scan the list from the front, and certificate
 * bytes are read from disk at each request, so only the manifest stays in memory. Both directories
 * come from macros that the build may define.
 */
#include "sim/certs/FixtureSet.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#ifndef SIM_CERTS_FIXTURE_DIR
#define SIM_CERTS_FIXTURE_DIR ""
#endif
#ifndef SIM_CERTS_BUILTIN_DIR
#define SIM_CERTS_BUILTIN_DIR ""
#endif

namespace simcerts {

namespace {

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    // At least one other character exists here, so e is valid and not before b. Stripping "\r"
    // lets a manifest with CRLF line ends parse like one with LF.
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

} // namespace

std::string Fixture::operator[](const std::string& key) const
{
    // A lookup with find keeps the map unchanged, where the map's own operator[] would insert an
    // empty entry and could not be used in a const method.
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

FixtureSet FixtureSet::load(const std::string& directory)
{
    std::ifstream in(directory + "/manifest.txt");
    if (!in)
        throw std::runtime_error("cannot read " + directory + "/manifest.txt");
    FixtureSet set;
    set.dir = directory;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // A section line opens a new fixture, and the key lines that follow go to the last one in
        // the list. A key line before the first section is therefore an error.
        if (line.front() == '[' && line.back() == ']') {
            set.list.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // Only the first '=' splits, so "subject = CN=Test" gives the key "subject" and the value
        // "CN=Test". A key repeated within a section replaces the earlier value.
        const auto eq = line.find('=');
        if (eq == std::string::npos || set.list.empty())
            throw std::runtime_error("bad manifest line: " + line);
        set.list.back().fields[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return set;
}

const FixtureSet& FixtureSet::generated()
{
    // The language runs this initialisation once, even with several threads. If load throws,
    // nothing is kept and the next call tries again.
    static const FixtureSet set = load(generatedDirectory());
    return set;
}

std::string FixtureSet::generatedDirectory() { return SIM_CERTS_FIXTURE_DIR; }

std::string FixtureSet::builtinDirectory() { return SIM_CERTS_BUILTIN_DIR; }

bool FixtureSet::has(const std::string& name) const
{
    for (const Fixture& f : list)
        if (f.name == name)
            return true;
    return false;
}

const Fixture& FixtureSet::get(const std::string& name) const
{
    // When two sections share a name, the first one in the manifest wins.
    for (const Fixture& f : list)
        if (f.name == name)
            return f;
    throw std::out_of_range("no fixture " + name);
}

std::string FixtureSet::path(const std::string& name) const { return dir + "/" + get(name)["file"]; }

Bytes FixtureSet::der(const std::string& name) const { return readFileBytes(path(name)); }

Bytes readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace simcerts
