// The SHA-1 fingerprints of the regulator's root certificates.
//
// Each entry is the 20-byte fingerprint written as 20 two-digit hexadecimal numbers separated
// by single blanks (59 characters). Entries 1 to 18 form the first group, 19 to 35 the
// second: the certificate code compares the first group with one fingerprint text of a
// certificate and the second group with another. Both sides are lower-cased before they are
// compared, so the case of either text does not matter.
//
// The list is constant data, fixed at compile time; it needs no start-up step.
#pragma once

#include <string>

class RegulatorFingerprintList {
public:
    // Number of entries in the first group (entries 1 to FIRST_GROUP_COUNT).
    static constexpr int FIRST_GROUP_COUNT = 18;
    // Number of all entries; the second group is FIRST_GROUP_COUNT + 1 to TOTAL_COUNT.
    static constexpr int TOTAL_COUNT = 35;

    enum Group { FIRST_GROUP = 1, SECOND_GROUP = 2 };

    // Entry 1..TOTAL_COUNT as it is stored; null for a number outside the list.
    static const char* entry(int number);

    // The number (1..TOTAL_COUNT) of the entry of the group that equals the text when both
    // are lower-cased; 0 when none does.
    static int find(Group group, const std::string& fingerprint);

    // True when the first text matches an entry of the first group or the second text an
    // entry of the second group.
    static bool matches(const std::string& firstText, const std::string& secondText);
};
