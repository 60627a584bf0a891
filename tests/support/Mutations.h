// Variants of an encoding for the mutation sweeps of the parsers of outside input: every
// truncation, and every single-octet change to a set of octets that open or close ASN.1 values.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <vector>

// Calls check(variant) for each truncation (0 to size - 1 octets kept).
template <class Check>
void forEachTruncation(const ByteBuffer& base, Check check)
{
    for (int cut = 0; cut < base.size(); ++cut) {
        ByteBuffer truncated;
        for (int i = 0; i < cut; ++i)
            truncated.append(base[i]);
        check(truncated);
    }
}

// Calls check(variant) for each of the positions and each of 00 01 04 30 31 80 A0 FF put there
// (an octet that is already there is flipped in bit 0x20). Positions outside the encoding are
// passed over.
template <class Check>
void forEachChangeAt(const ByteBuffer& base, const std::vector<int>& positions, Check check)
{
    static const BYTE replacements[] = {0x00, 0x01, 0x04, 0x30, 0x31, 0x80, 0xA0, 0xFF};
    for (int pos : positions) {
        if (pos < 0 || pos >= base.size())
            continue;
        for (BYTE replacement : replacements) {
            ByteBuffer changed = base;
            changed[pos] = replacement == base[pos] ? static_cast<BYTE>(replacement ^ 0x20) : replacement;
            check(changed);
        }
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
