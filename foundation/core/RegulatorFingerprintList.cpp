/*
 * Looks up a fingerprint text in a constant table by linear search and reports its entry number.
 * Callers count entries from 1 while the array counts from 0, which leaves 0 free to mean no
 * match. matches() runs find() on one group per text, and find() compares character by character
 * without building lower-cased copies. Nothing here is modified, so the calls need no particular
 * order.
 */
#include "foundation/core/RegulatorFingerprintList.h"

#include <cstddef>

namespace {

// As issued; entry 19 is written in lower case.
constexpr const char* fingerprints[RegulatorFingerprintList::TOTAL_COUNT] = {
    "31 C9 D2 E6 31 4D 0B CC 2C 1A 45 00 A6 6B 97 98 27 18 8E CD",
    "B4 DC 15 A3 64 3F 88 D4 F8 4A 34 31 0D EB 81 33 12 30 A9 4D",
    "75 9A 4A CE 7C DA 7E 89 1B B2 72 4B E3 76 EA 47 3A 96 97 24",
    "55 CF 54 74 2A F0 A3 41 DD BC 86 49 5D 28 15 EB 34 BA 71 9A",
    "A0 8B DF 3B AA EE 3F 9D 64 6C 47 81 23 21 D4 A6 18 81 67 1D",
    "46 54 0B 8B 36 77 96 E5 E9 AF DC 5F D1 F0 9E 95 8C A6 7B EE",
    "44 7E D4 E3 9A D7 92 E2 07 FA 53 1A 2E F5 B8 02 5B 47 57 B0",
    "07 06 E6 3A ED 0A A1 13 E6 59 A7 1A DA 98 2A BF CA 5D DB 94",
    "E4 27 07 B3 F8 A5 00 55 81 A8 51 4F E0 24 07 2A 41 B8 27 22",
    "AC A7 BE 45 1F A6 BF 09 F2 D1 3F 08 7B BC EB 7F 46 A2 CC 8A",
    "F7 D1 97 9E 01 52 4D D8 9E A8 50 B6 A4 16 88 64 34 4C DC 92",
    "2A 57 30 84 71 AD A6 5A BD F1 1D 37 BE B6 68 EA CE 61 73 E3",
    "43 5B 23 7B C8 0B F2 D3 6F B4 12 59 7B CF F0 D3 3D A0 97 62",
    "BD E9 73 60 D8 23 B6 C8 F6 13 80 93 2E 72 30 FB C2 8E 7D A6",
    "EA 8D 99 DD 36 AA 2D 07 1A 3C 7B 69 00 9E 51 B9 4A 2E E7 60",
    "DB 45 3D 1B B0 1A F3 23 10 6B DE D0 09 61 57 AA F4 25 E0 5B",
    "83 9C 9C 2E A7 8C B7 C6 13 80 C8 0E 7C 8A E6 3A 4D F9 D5 77",
    "87 AA AA 0E DE 36 97 6A 64 7A 0A A7 CF DD 5D 0B 7A F8 9D CF",
    "f4 41 ce 96 ad 78 cf b3 37 03 4b c9 80 8b 63 6c 7a e2 c8 a5",
    "41 E3 CB 8E 79 30 7B 1E A5 5D 46 08 99 DA 8F DF 3A 99 24 E7",
    "30 1B 81 A5 E2 43 12 F6 41 E1 44 82 A9 3C 39 25 0C 18 9C BE",
    "1F CE 1E 39 B9 BB 48 CD 49 2B A6 06 74 2F A5 36 AC 17 0C 3C",
    "15 2D E1 9E 2A AA 4B 08 EA 3A 38 F9 4D 4E 03 EB CF 83 40 AB",
    "2C 85 43 38 68 D0 10 A1 19 7F 6D 05 30 3F 9E E0 0D 10 0D 86",
    "38 BA 4B 02 AC DD 0D BA FF 80 33 D0 D6 35 5C F9 A9 6F 3E 0F",
    "DF C5 F0 6A DE 18 C8 4A 4A 0B 96 6C BC 9F F5 19 A0 8B E6 7E",
    "22 3F E3 D7 AA D6 BA 68 58 DE 9B E1 86 0D A5 14 23 6C E5 A8",
    "52 71 1D 37 13 E2 42 4F C7 21 45 FD 77 C1 71 6C 06 3A 71 C1",
    "47 9C A3 DE CA 90 91 50 E0 FE F0 7D 19 BF 3B A9 16 87 35 B1",
    "51 5A 53 FC 0D 8F EA 20 3E 13 D0 7B 37 E8 27 2C 2E C0 A6 97",
    "08 93 87 7D 34 A4 55 88 2B 0F ED 2C 17 56 8D 5C 53 4F 83 88",
    "E1 D2 14 A3 75 86 06 22 3D 8E 7C 3A 86 09 F6 57 58 F8 D5 3E",
    "D3 44 0B 38 3E 33 64 F7 59 3D E3 EA 81 DE AD EF 40 A7 68 FD",
    "29 AB 8C 4A 86 93 BF 21 82 D2 39 F6 F4 3E E2 DA D4 E1 7F D9",
    "C1 C0 70 2D BA C8 C0 EA 8F D5 31 61 0F FD 0C D4 01 21 E0 9F",
};

// ASCII lower case, independent of the locale; the texts are hexadecimal digits and blanks.
char lowerAscii(char c)
{
    // Shifts only A to Z, so 'C' becomes 'c' while digits, blanks and bytes outside ASCII pass
    // unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsLowerCased(const char* stored, const std::string& text)
{
    std::size_t i = 0;
    // The length test comes first, so a text shorter than the entry fails here before text[i] is
    // read beyond its end.
    for (; stored[i] != '\0'; ++i)
        if (i >= text.size() || lowerAscii(stored[i]) != lowerAscii(text[i]))
            return false;
    // The whole entry matched, but a longer text is still refused: with one trailing blank, i is
    // 59 and the size 60.
    return i == text.size();
}

} // namespace

const char* RegulatorFingerprintList::entry(int number)
{
    if (number < 1 || number > TOTAL_COUNT)
        return nullptr;
    return fingerprints[number - 1];
}

int RegulatorFingerprintList::find(Group group, const std::string& fingerprint)
{
    // FIRST_GROUP searches numbers 1 to 18, and the other group 19 to 35, so entry 19 is found
    // only through SECOND_GROUP.
    const int first = group == FIRST_GROUP ? 1 : FIRST_GROUP_COUNT + 1;
    const int last = group == FIRST_GROUP ? FIRST_GROUP_COUNT : TOTAL_COUNT;
    for (int number = first; number <= last; ++number)
        if (equalsLowerCased(fingerprints[number - 1], fingerprint))
            return number;
    return 0;
}

bool RegulatorFingerprintList::matches(const std::string& firstText, const std::string& secondText)
{
    // Each text is tried against its own group only: a first text equal to entry 20 does not
    // count. The second search is skipped once the first succeeds.
    return find(FIRST_GROUP, firstText) != 0 || find(SECOND_GROUP, secondText) != 0;
}
