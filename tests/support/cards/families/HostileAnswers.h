// Hostile variants of one card answer, for the sweep that replays a recorded family flow with
// each answer in turn replaced (tests/cards/families/common/FamilyHostile_test.cpp):
//   - cut to 0, 1 and 2 bytes;
//   - extended with garbage: before the status word (more data than the command asked for) or
//     after it (no status word at the end);
//   - another status word: 6A 82, 69 83, 63 C1, 69 82, 61 10 or 6C 10 (spurious GET RESPONSE
//     and wrong-Le answers), 90 00;
//   - the length bytes of the first two TLVs of the data changed: one more than the value has,
//     and one less, a five-byte length 84 7F FF FF FF or the indefinite form 80.
// Where a kind has several forms, the answer's position in the flow picks one, so that a flow
// meets every form while each answer costs a few runs only. Variants equal to the answer itself
// are left out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct HostileAnswer {
    std::string what;
    std::vector<unsigned char> bytes;
};

// position: the answer's place in the flow (from 0).
std::vector<HostileAnswer> hostileAnswers(const std::vector<unsigned char>& answer, std::size_t position);
