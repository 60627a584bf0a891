// Output of the test-certificate builder (sim/certs) as the program's types: byte buffers,
// parsed trees, and the key record of a generated fixture.
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"
#include "sim/certs/CertificateView.h"
#include "sim/certs/FixtureSet.h"

#include <string>

inline ByteBuffer toBuffer(const simcerts::Bytes& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// The parsed tree of the bytes; `parsed` is false when they are no complete value.
inline ASN1Object toTree(const simcerts::Bytes& bytes)
{
    ASN1Object node;
    node.parse(toBuffer(bytes));
    return node;
}

// The SubjectPublicKeyInfo element of a generated fixture certificate.
inline simcerts::Bytes fixtureKeyInfo(const std::string& fixture)
{
    return simcerts::CertificateView(simcerts::FixtureSet::generated().der(fixture)).subjectPublicKeyInfo().bytes();
}
