// MsgKeyTable: which catalog key belongs to which message number, per message family.
#pragma once

#include "catalogs/MsgKeys.h"

#include <span>
#include <string>

// The key table of one numbered message family: which catalog key belongs to
// which message number. The tables are constant data, built from the lists in
// catalogs/MsgKeys.h.
//
// To visit every key of a family:
//     const MsgKeyTable& t = certMsgKeyTable();
//     for (int n = t.first; n <= t.last; ++n)
//         if (const char* key = t.keyName(n))
//             ... key, n, t.text(n) ...
// allMsgKeyTables() lists the six families in catalog section order.
struct MsgKeyTable {
    const char* family;   // short family name for messages: "cert", "dlg", "cardifc", "test", "mail", "lng"
    int section;          // catalog section that gives the texts (0, 1, 3, 4, 5, 6)
    int first;            // lowest message number of the family
    int last;             // highest message number of the family
    const char* const* keys;             // last - first + 1 entries; null where a number has no key
    std::wstring (*text)(int number);    // the family's accessor (getCertMsg, getDlgMsg, ...)

    // Number of message numbers, gaps included.
    int size() const { return last - first + 1; }
    // The key of a number; null outside the family and for numbers without a key.
    const char* keyName(int number) const;
    // The number of a key (exact, case-sensitive), or -1 when the family has no such key.
    int numberOf(const std::string& key) const;
};

const MsgKeyTable& certMsgKeyTable();     // section 0, numbers 0..341, getCertMsg
const MsgKeyTable& dlgMsgKeyTable();      // section 1, numbers 0..641, getDlgMsg
const MsgKeyTable& cardIfcMsgKeyTable();  // section 3, numbers 0..71, getCardIfcMsg
const MsgKeyTable& testMsgKeyTable();     // section 4, numbers 1..152, getMsgText
const MsgKeyTable& mailMsgKeyTable();     // section 5, numbers 0..23, getMailMsg
const MsgKeyTable& lngMsgKeyTable();      // section 6, numbers 0..55, getLngMsg

// The six numbered families, in catalog section order.
std::span<const MsgKeyTable* const> allMsgKeyTables();
