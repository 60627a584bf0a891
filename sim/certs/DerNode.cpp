/*
 * Reads DER octets into a tree by recursive descent. parse demands one element that fills the
 * input; parseAt decodes a header, then descends into constructed content or steps over primitive
 * content. Each node holds a copy of its own full encoding, so the value readers need no source
 * buffer. Bad input ends in a DerError.
 */
#include "sim/certs/DerNode.h"

namespace simcerts {

namespace {

// Bounds the recursion and so the stack use. The outermost element has depth 0, so 65 levels pass.
constexpr int kMaxDepth = 64;

} // namespace

DerNode DerNode::parse(const Bytes& der)
{
    std::size_t pos = 0;
    DerNode node = parseAt(der, pos, 0);
    if (pos != der.size())
        throw DerError("octets after the element");
    return node;
}

// pos is shared through the recursion and is left just past the element, where the next sibling
// starts.
DerNode DerNode::parseAt(const Bytes& der, std::size_t& pos, int depth)
{
    if (depth > kMaxDepth)
        throw DerError("elements nested too deeply");
    const std::size_t start = pos;
    if (pos >= der.size())
        throw DerError("element missing");
    DerNode node;
    const std::uint8_t first = der[pos++];
    node.cls = static_cast<TagClass>(first & 0xC0);
    node.isConstructed = (first & 0x20) != 0;
    node.number = first & 0x1F;
    if (node.number == 0x1F) {
        unsigned n = 0;
        std::uint8_t b;
        do {
            // Tested before the shift, so that seven more bits still fit into 32.
            if (pos >= der.size() || n > (0xFFFFFFFFu >> 7))
                throw DerError("bad high tag number");
            b = der[pos++];
            n = (n << 7) | (b & 0x7F);
        } while (b & 0x80);
        node.number = n;
    }
    if (pos >= der.size())
        throw DerError("length missing");
    std::size_t len = der[pos++];
    if (len & 0x80) {
        const std::size_t count = len & 0x7F;
        if (count == 0)
            throw DerError("indefinite length");
        // Non-minimal lengths are accepted: 81 05 reads as 5.
        if (count > 4 || pos + count > der.size())
            throw DerError("bad length");
        len = 0;
        for (std::size_t i = 0; i < count; ++i)
            len = (len << 8) | der[pos++];
    }
    // Subtracting cannot wrap, since pos never exceeds the size here.
    if (len > der.size() - pos)
        throw DerError("length beyond the input");
    node.headerLength = pos - start;
    const std::size_t end = pos + len;
    if (node.isConstructed) {
        while (pos < end)
            node.children.push_back(parseAt(der, pos, depth + 1));
        // Children are checked against the whole input only, so an overrun of the parent shows up
        // here.
        if (pos != end)
            throw DerError("child runs past its parent");
    }
    pos = end;
    node.encoded.assign(der.begin() + static_cast<std::ptrdiff_t>(start), der.begin() + static_cast<std::ptrdiff_t>(end));
    return node;
}

Bytes DerNode::content() const
{
    return Bytes(encoded.begin() + static_cast<std::ptrdiff_t>(headerLength), encoded.end());
}

const DerNode& DerNode::operator[](std::size_t i) const
{
    if (i >= children.size())
        throw DerError("no child " + std::to_string(i));
    return children[i];
}

std::string DerNode::oidText() const
{
    if (!isUniversal(der::kObjectIdentifier))
        throw DerError("not an OBJECT IDENTIFIER");
    const Bytes c = content();
    std::string out;
    unsigned long long v = 0;
    bool first = true;
    for (std::uint8_t b : c) {
        v = (v << 7) | (b & 0x7F);
        if (b & 0x80)
            continue;
        if (first) {
            // Undoes 40 * a + b. Below 80 the first arc is 0 or 1, from 80 on it is 2: 85 gives
            // 2.5.
            const unsigned long long a = v < 80 ? v / 40 : 2;
            out = std::to_string(a) + "." + std::to_string(v - a * 40);
            first = false;
        } else {
            out += "." + std::to_string(v);
        }
        v = 0;
    }
    return out;
}

bool DerNode::booleanValue() const
{
    const Bytes c = content();
    if (!isUniversal(der::kBoolean) || c.size() != 1)
        throw DerError("not a BOOLEAN");
    // Accepts any non-zero octet as TRUE, as BER does.
    return c[0] != 0;
}

std::string DerNode::stringValue() const
{
    const Bytes c = content();
    return std::string(c.begin(), c.end());
}

Bytes DerNode::bitStringOctets() const
{
    const Bytes c = content();
    if (c.empty())
        throw DerError("BIT STRING without its unused-bits octet");
    return Bytes(c.begin() + 1, c.end());
}

bool DerNode::bit(int position) const
{
    const Bytes c = content();
    if (c.empty())
        throw DerError("BIT STRING without its unused-bits octet");
    // Content octet 0 is the unused-bits count, so bit 8 is the top bit of octet 2. Positions past
    // the end read as false, which suits named-bit lists with trailing zeros dropped.
    const std::size_t octet = 1 + static_cast<std::size_t>(position / 8);
    if (position < 0 || octet >= c.size())
        return false;
    return (c[octet] & (0x80 >> (position % 8))) != 0;
}

} // namespace simcerts
