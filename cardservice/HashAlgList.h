// HashAlgList: the hash algorithms a card's signature key can be used with, each with a
// restriction: 0 the algorithm works, 1 its DigestInfo (or hash) does not fit the key.
// Algorithm numbers are crypto's HashEnum (0 SHA1 … 7 RIPEMD160). SignEnvironment computes
// the list from the certificate's key with the first signature-certificate read.
#pragma once

#include <vector>

class CwlInvocation;

class HashAlgList {
public:
    enum Restriction : int {
        WORK = 0,
        SIZE_RESTRICTION = 1,
    };

    struct Entry {
        int algorithm;
        int restriction;
        bool operator==(const Entry& other) const = default;
    };

    // The names "SHA1" … "RIPEMD160"; null for a number outside 0..7.
    static const char* algorithmName(int algorithm);
    // "WORK", "SIZE RESTRICTION".
    static const char* restrictionText(int restriction);

    // Not valid, no entries.
    void clear();
    void add(int algorithm, int restriction) { entries.push_back({algorithm, restriction}); }
    // "invalid hashAlg list" when not valid; otherwise one line "%s: %s" per entry, or
    // "invalid alg %i" for a number outside 0..7.
    void trace(CwlInvocation* scope) const;

    bool valid = false;
    std::vector<Entry> entries;
};
