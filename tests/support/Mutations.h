// Variants of an encoding for the mutation sweeps of the parsers of outside input: every
// truncation, and every single-octet change to a set of octets that open or close ASN.1 values.
//
// The sampled forms (forEachSampledMutation, forEachSampledTruncation) do the same sweep at a
// fraction of the runs, for parsers whose every run is dear: every octet that decides the
// encoding's shape (the identifier and length octets of each element, also inside OCTET STRING
// and BIT STRING values that hold DER themselves) gets every change and every cut, while the
// octets of primitive values, where each octet is one more instance of the same case, get one
// change each and one cut per value, drawn by a generator with a fixed seed (every run of a
// sweep sees the same variants).
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <utility>
#include <vector>

// Calls check(variant) for each truncation (0 to size - 1 octets kept).
template <class Check>
void forEachTruncation(const ByteBuffer& base, Check check)
{
    for (int cut = 0; cut < base.size(); ++cut)
        check(ByteBuffer(base.data(), cut));
}

// The replacements of forEachChangeAt, in order.
inline constexpr BYTE mutationReplacements[] = {0x00, 0x01, 0x04, 0x30, 0x31, 0x80, 0xA0, 0xFF};

// base with the octet at pos replaced (an octet that is already there is flipped in bit 0x20).
inline ByteBuffer changedAt(const ByteBuffer& base, int pos, BYTE replacement)
{
    ByteBuffer changed = base;
    changed[pos] = replacement == base[pos] ? static_cast<BYTE>(replacement ^ 0x20) : replacement;
    return changed;
}

// Calls check(variant) for each of the positions and each of 00 01 04 30 31 80 A0 FF put there
// (an octet that is already there is flipped in bit 0x20). Positions outside the encoding are
// passed over.
template <class Check>
void forEachChangeAt(const ByteBuffer& base, const std::vector<int>& positions, Check check)
{
    for (int pos : positions) {
        if (pos < 0 || pos >= base.size())
            continue;
        for (BYTE replacement : mutationReplacements)
            check(changedAt(base, pos, replacement));
    }
}

// Every truncation, then the changes of forEachChangeAt at every position.
template <class Check>
void forEachMutation(const ByteBuffer& base, Check check)
{
    forEachTruncation(base, check);
    std::vector<int> positions;
    for (int pos = 0; pos < base.size(); ++pos)
        positions.push_back(pos);
    forEachChangeAt(base, positions, check);
}

// The shape of a DER encoding: where its elements' identifier and length octets lie, and the
// ranges of its primitive values that hold no DER of their own.
struct DerShape {
    bool valid = false;             // false: the base is no sequence of DER elements
    std::set<int> headerOctets;     // identifier and length octets
    std::set<int> edges;            // where an element starts, where its value starts and ends
    std::vector<std::pair<int, int>> values;  // [from, to) of primitive values, non-empty

    static DerShape of(const ByteBuffer& base)
    {
        DerShape shape;
        shape.valid = shape.elements(base, 0, base.size());
        if (!shape.valid)
            shape = DerShape();
        return shape;
    }

private:
    // The elements in [from, to), which they must fill exactly.
    bool elements(const ByteBuffer& data, int from, int to)
    {
        int pos = from;
        while (pos < to) {
            const int start = pos;
            const BYTE tag = data[pos++];
            if ((tag & 0x1F) == 0x1F) {
                while (pos < to && (data[pos] & 0x80) != 0)
                    ++pos;
                if (pos++ >= to)
                    return false;
            }
            if (pos >= to)
                return false;
            std::int64_t length = data[pos++];
            if (length > 0x80) {
                const int count = static_cast<int>(length & 0x7F);
                if (count > 4 || to - pos < count)
                    return false;
                length = 0;
                for (int i = 0; i < count; ++i)
                    length = length << 8 | data[pos++];
            } else if (length == 0x80) {
                return false;
            }
            if (length > to - pos)
                return false;
            const int end = pos + static_cast<int>(length);
            for (int i = start; i < pos; ++i)
                headerOctets.insert(i);
            edges.insert(start);
            edges.insert(pos);
            edges.insert(end);
            if ((tag & 0x20) != 0) {
                if (!elements(data, pos, end))
                    return false;
            } else if (!encapsulated(data, tag, pos, end) && end > pos) {
                values.emplace_back(pos, end);
            }
            pos = end;
        }
        return true;
    }

    // An OCTET STRING (or BIT STRING after its unused-bits octet) whose value is DER itself.
    bool encapsulated(const ByteBuffer& data, BYTE tag, int from, int to)
    {
        if (tag == 0x03 && from < to && data[from] == 0x00)
            ++from;
        else if (tag != 0x04)
            return false;
        if (from >= to || (data[from] != 0x30 && data[from] != 0x31 && data[from] != 0x04 && data[from] != 0x03 &&
                           data[from] != 0x02 && data[from] != 0x06 && data[from] != 0x0C && data[from] != 0x01))
            return false;
        DerShape inner;
        if (!inner.elements(data, from, to))
            return false;
        headerOctets.insert(inner.headerOctets.begin(), inner.headerOctets.end());
        edges.insert(inner.edges.begin(), inner.edges.end());
        values.insert(values.end(), inner.values.begin(), inner.values.end());
        if (tag == 0x03)
            headerOctets.insert(from - 1);
        return true;
    }
};

// The generator of the sampled sweeps: the same variants in every run.
inline std::minstd_rand mutationSampler()
{
    return std::minstd_rand(0x5EED);
}

// The truncations that end at an element's edge or inside a header, and one inside each
// primitive value; every truncation when the base is no DER.
template <class Check>
void forEachSampledTruncation(const ByteBuffer& base, Check check)
{
    const DerShape shape = DerShape::of(base);
    if (!shape.valid) {
        forEachTruncation(base, check);
        return;
    }
    std::minstd_rand sampler = mutationSampler();
    std::set<int> cuts(shape.edges);
    cuts.insert(shape.headerOctets.begin(), shape.headerOctets.end());
    for (const auto& [from, to] : shape.values)
        if (to - from > 1)
            cuts.insert(from + 1 + static_cast<int>(sampler() % static_cast<unsigned>(to - from - 1)));
    for (int cut : cuts)
        if (cut < base.size())
            check(ByteBuffer(base.data(), cut));
}

// forEachSampledTruncation, then every change of forEachChangeAt at the header octets and one
// change, drawn from the same replacements, at every other octet; forEachMutation when the base
// is no DER.
template <class Check>
void forEachSampledMutation(const ByteBuffer& base, Check check)
{
    const DerShape shape = DerShape::of(base);
    if (!shape.valid) {
        forEachMutation(base, check);
        return;
    }
    forEachSampledTruncation(base, check);
    std::minstd_rand sampler = mutationSampler();
    for (int pos = 0; pos < base.size(); ++pos) {
        if (shape.headerOctets.count(pos) != 0) {
            for (BYTE replacement : mutationReplacements)
                check(changedAt(base, pos, replacement));
        } else {
            check(changedAt(base, pos, mutationReplacements[sampler() % std::size(mutationReplacements)]));
        }
    }
}
