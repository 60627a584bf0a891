// A small strict DER reader for tests and for the generator's own bookkeeping: one element with
// its children, taken apart so that a test can reach the body, the key or an extension of a
// fixture without the program's ASN.1 classes.
#pragma once

#include "sim/certs/Der.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simcerts {

// Raised for input that is no definite-length BER element, or for a child index or shape that
// a caller asked for and the element does not have.
class DerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DerNode {
public:
    // Parses exactly one element spanning all of `der`. Constructed elements are taken apart
    // into children; a constructed element whose content is not a run of elements throws.
    static DerNode parse(const Bytes& der);

    TagClass tagClass() const { return cls; }
    bool constructed() const { return isConstructed; }
    unsigned tagNumber() const { return number; }
    // The first identifier octet (0x30 for a SEQUENCE, 0xA0 for [0] constructed).
    std::uint8_t firstOctet() const { return encoded.empty() ? 0 : encoded[0]; }
    bool is(TagClass c, unsigned n) const { return cls == c && number == n; }
    bool isUniversal(unsigned n) const { return is(TagClass::Universal, n); }

    // The whole element, its content octets and its children.
    const Bytes& bytes() const { return encoded; }
    Bytes content() const;
    std::size_t size() const { return children.size(); }
    // Child i; throws DerError when there is none.
    const DerNode& operator[](std::size_t i) const;
    const std::vector<DerNode>& elements() const { return children; }

    // Typed readings; each throws DerError on another type.
    std::string oidText() const;       // "2.5.29.15"
    bool booleanValue() const;
    std::string stringValue() const;   // content octets as they are
    // BIT STRING: the octets after the unused-bits octet, and the bit at a position.
    Bytes bitStringOctets() const;
    bool bit(int position) const;
    // The content of an OCTET STRING or of the primitive element itself.
    Bytes octets() const { return content(); }

private:
    static DerNode parseAt(const Bytes& der, std::size_t& pos, int depth);

    TagClass cls = TagClass::Universal;
    bool isConstructed = false;
    unsigned number = 0;
    std::size_t headerLength = 0;
    Bytes encoded;
    std::vector<DerNode> children;
};

} // namespace simcerts
