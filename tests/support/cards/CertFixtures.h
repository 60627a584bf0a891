// Certificates of the generated fixture set (sim/certs) as the card layers see them, with the
// key that made each: the certificates a card holds, and the key values a test expects from
// them. Link sim_certs to use it.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/certs/FixtureKeys.h"
#include "sim/certs/FixtureSet.h"

#include <string>

inline ByteBuffer certBytes(const simcerts::Bytes& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// The DER certificate of a fixture.
inline ByteBuffer fixtureCert(const std::string& name)
{
    return certBytes(simcerts::FixtureSet::generated().der(name));
}

// The subject key of a fixture certificate: the builder's key named in the manifest.
inline simcerts::TestKey fixtureSubjectKey(const std::string& name)
{
    return simcerts::fixtureKey(simcerts::FixtureSet::generated().get(name)["key"]);
}
