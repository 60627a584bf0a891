// The parts of one X.509 certificate, found by position, for tests and the generator.
#pragma once

#include "sim/certs/DerNode.h"

#include <optional>
#include <string>

namespace simcerts {

// The parts of one X.509 certificate (version 1, 2 or 3 bodies), located by position.
class CertificateView {
public:
    explicit CertificateView(const Bytes& der);

    const DerNode& certificate() const { return root; }
    const DerNode& body() const { return root[0]; }
    const DerNode& signatureAlgorithm() const { return root[1]; }
    // Content of the signature BIT STRING without its unused-bits octet.
    Bytes signatureValue() const { return root[2].bitStringOctets(); }

    // The body element at the position of a field of a body with a version field (v2 and v3)
    // or without one (v1).
    bool hasVersionField() const;
    const DerNode& serial() const { return field(0); }
    const DerNode& issuer() const { return field(2); }
    const DerNode& validity() const { return field(3); }
    const DerNode& subject() const { return field(4); }
    const DerNode& subjectPublicKeyInfo() const { return field(5); }

    // The decoded value of the extension with this dotted OID, when the body has it.
    std::optional<DerNode> extensionValue(const std::string& oid) const;
    bool extensionCritical(const std::string& oid) const;

private:
    const DerNode& field(std::size_t i) const;
    const DerNode* extensionEntry(const std::string& oid) const;

    DerNode root;
};

} // namespace simcerts
