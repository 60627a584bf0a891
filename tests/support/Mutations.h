// Variants of an encoding for the mutation sweeps of the parsers of outside input: every
// truncation, and every single-octet change to a set of octets that open or close ASN.1 values.
#pragma once

#include "foundation/core/ByteBuffer.h"

// Calls check(variant) for each truncation (0 to size - 1 octets kept), then for each position
// and each of 00 01 04 30 31 80 A0 FF (an octet that is already there is flipped in bit 0x20).
template <class Check>
void forEachMutation(const ByteBuffer& base, Check check)
{
    static const BYTE replacements[] = {0x00, 0x01, 0x04, 0x30, 0x31, 0x80, 0xA0, 0xFF};
    for (int cut = 0; cut < base.size(); ++cut) {
        ByteBuffer truncated;
        for (int i = 0; i < cut; ++i)
            truncated.append(base[i]);
        check(truncated);
    }
    for (int pos = 0; pos < base.size(); ++pos) {
        for (BYTE replacement : replacements) {
            ByteBuffer changed = base;
            changed[pos] = replacement == base[pos] ? static_cast<BYTE>(replacement ^ 0x20) : replacement;
            check(changed);
        }
    }
}
