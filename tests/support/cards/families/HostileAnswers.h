// Hostile variants of one card answer, for the sweep that replays a recorded family flow with
// each answer in turn replaced (tests/cards/families/common/FamilyHostile_test.cpp):
//   - cut to 0, 1 and 2 bytes;
//   - garbage before the status word (more data than the command asked for) and after it (no
//     status word at the end);
//   - another status word: 6A 82, 69 83, 63 C1, 69 82, 61 10 and 6C 10 (spurious GET RESPONSE
//     and wrong-Le answers), 90 00;
//   - the length bytes of the first TLVs of the data changed: one more and one less than the
//     value has, a five-byte length 84 7F FF FF FF, the indefinite form 80.
// Variants equal to the answer itself are left out.
#pragma once

#include <string>
#include <vector>

struct HostileAnswer {
    std::string what;
    std::vector<unsigned char> bytes;
};

std::vector<HostileAnswer> hostileAnswers(const std::vector<unsigned char>& answer);
