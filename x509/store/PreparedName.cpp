#include "x509/store/PreparedName.h"

#include "asn1/ASN1Object.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// --- characters -------------------------------------------------------------------------------

struct Range {
    char32_t first;
    char32_t last;
};

// RFC 4518 section 2.2: mapped to one space (tab to carriage return, NEL and the separators of
// Unicode) and mapped to nothing (the other control and format characters, soft hyphen,
// combining grapheme joiner, the variation selectors, object replacement character), Unicode 14.
constexpr Range toSpace[] = {{0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0},
                             {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                             {0x205F, 0x205F}, {0x3000, 0x3000}};
constexpr Range toNothing[] = {
    {0x0000, 0x0008}, {0x000E, 0x001F}, {0x007F, 0x0084}, {0x0086, 0x009F}, {0x00AD, 0x00AD},
    {0x034F, 0x034F}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x1806, 0x1806}, {0x180B, 0x180E}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFC}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}};

template <std::size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c)
{
    const Range* end = ranges + N;
    const Range* at = std::upper_bound(ranges, end, c, [](char32_t v, const Range& r) { return v < r.first; });
    return at != ranges && c <= (at - 1)->last;
}

// Unicode full case folding (CaseFolding.txt, status C and F), Unicode 14.
struct FoldRun {
    char32_t first;
    char32_t last;
    int step;
    int delta;
};
struct FoldMulti {
    char32_t from;
    char32_t to[3];
};

// {first, last, step, delta}: every step-th code point from first to last folds to itself plus delta.
constexpr FoldRun foldRuns[] = {
    {0x0041, 0x005A, 1, 32}, {0x00B5, 0x00B5, 1, 775}, {0x00C0, 0x00D6, 1, 32}, {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1}, {0x0132, 0x0136, 2, 1}, {0x0139, 0x0147, 2, 1}, {0x014A, 0x0176, 2, 1},
    {0x0178, 0x0178, 1, -121}, {0x0179, 0x017D, 2, 1}, {0x017F, 0x017F, 1, -268}, {0x0181, 0x0181, 1, 210},
    {0x0182, 0x0184, 2, 1}, {0x0186, 0x0186, 1, 206}, {0x0187, 0x0187, 1, 1}, {0x0189, 0x018A, 1, 205},
    {0x018B, 0x018B, 1, 1}, {0x018E, 0x018E, 1, 79}, {0x018F, 0x018F, 1, 202}, {0x0190, 0x0190, 1, 203},
    {0x0191, 0x0191, 1, 1}, {0x0193, 0x0193, 1, 205}, {0x0194, 0x0194, 1, 207}, {0x0196, 0x0196, 1, 211},
    {0x0197, 0x0197, 1, 209}, {0x0198, 0x0198, 1, 1}, {0x019C, 0x019C, 1, 211}, {0x019D, 0x019D, 1, 213},
    {0x019F, 0x019F, 1, 214}, {0x01A0, 0x01A4, 2, 1}, {0x01A6, 0x01A6, 1, 218}, {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 1, 218}, {0x01AC, 0x01AC, 1, 1}, {0x01AE, 0x01AE, 1, 218}, {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 1, 217}, {0x01B3, 0x01B5, 2, 1}, {0x01B7, 0x01B7, 1, 219}, {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1}, {0x01C4, 0x01C4, 1, 2}, {0x01C5, 0x01C5, 1, 1}, {0x01C7, 0x01C7, 1, 2},
    {0x01C8, 0x01C8, 1, 1}, {0x01CA, 0x01CA, 1, 2}, {0x01CB, 0x01DB, 2, 1}, {0x01DE, 0x01EE, 2, 1},
    {0x01F1, 0x01F1, 1, 2}, {0x01F2, 0x01F4, 2, 1}, {0x01F6, 0x01F6, 1, -97}, {0x01F7, 0x01F7, 1, -56},
    {0x01F8, 0x021E, 2, 1}, {0x0220, 0x0220, 1, -130}, {0x0222, 0x0232, 2, 1}, {0x023A, 0x023A, 1, 10795},
    {0x023B, 0x023B, 1, 1}, {0x023D, 0x023D, 1, -163}, {0x023E, 0x023E, 1, 10792}, {0x0241, 0x0241, 1, 1},
    {0x0243, 0x0243, 1, -195}, {0x0244, 0x0244, 1, 69}, {0x0245, 0x0245, 1, 71}, {0x0246, 0x024E, 2, 1},
    {0x0345, 0x0345, 1, 116}, {0x0370, 0x0372, 2, 1}, {0x0376, 0x0376, 1, 1}, {0x037F, 0x037F, 1, 116},
    {0x0386, 0x0386, 1, 38}, {0x0388, 0x038A, 1, 37}, {0x038C, 0x038C, 1, 64}, {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32}, {0x03A3, 0x03AB, 1, 32}, {0x03C2, 0x03C2, 1, 1}, {0x03CF, 0x03CF, 1, 8},
    {0x03D0, 0x03D0, 1, -30}, {0x03D1, 0x03D1, 1, -25}, {0x03D5, 0x03D5, 1, -15}, {0x03D6, 0x03D6, 1, -22},
    {0x03D8, 0x03EE, 2, 1}, {0x03F0, 0x03F0, 1, -54}, {0x03F1, 0x03F1, 1, -48}, {0x03F4, 0x03F4, 1, -60},
    {0x03F5, 0x03F5, 1, -64}, {0x03F7, 0x03F7, 1, 1}, {0x03F9, 0x03F9, 1, -7}, {0x03FA, 0x03FA, 1, 1},
    {0x03FD, 0x03FF, 1, -130}, {0x0400, 0x040F, 1, 80}, {0x0410, 0x042F, 1, 32}, {0x0460, 0x0480, 2, 1},
    {0x048A, 0x04BE, 2, 1}, {0x04C0, 0x04C0, 1, 15}, {0x04C1, 0x04CD, 2, 1}, {0x04D0, 0x052E, 2, 1},
    {0x0531, 0x0556, 1, 48}, {0x10A0, 0x10C5, 1, 7264}, {0x10C7, 0x10C7, 1, 7264},
    {0x10CD, 0x10CD, 1, 7264}, {0x13F8, 0x13FD, 1, -8}, {0x1C80, 0x1C80, 1, -6222},
    {0x1C81, 0x1C81, 1, -6221}, {0x1C82, 0x1C82, 1, -6212}, {0x1C83, 0x1C84, 1, -6210},
    {0x1C85, 0x1C85, 1, -6211}, {0x1C86, 0x1C86, 1, -6204}, {0x1C87, 0x1C87, 1, -6180},
    {0x1C88, 0x1C88, 1, 35267}, {0x1C90, 0x1CBA, 1, -3008}, {0x1CBD, 0x1CBF, 1, -3008},
    {0x1E00, 0x1E94, 2, 1}, {0x1E9B, 0x1E9B, 1, -58}, {0x1EA0, 0x1EFE, 2, 1}, {0x1F08, 0x1F0F, 1, -8},
    {0x1F18, 0x1F1D, 1, -8}, {0x1F28, 0x1F2F, 1, -8}, {0x1F38, 0x1F3F, 1, -8}, {0x1F48, 0x1F4D, 1, -8},
    {0x1F59, 0x1F5F, 2, -8}, {0x1F68, 0x1F6F, 1, -8}, {0x1FB8, 0x1FB9, 1, -8}, {0x1FBA, 0x1FBB, 1, -74},
    {0x1FBE, 0x1FBE, 1, -7173}, {0x1FC8, 0x1FCB, 1, -86}, {0x1FD8, 0x1FD9, 1, -8},
    {0x1FDA, 0x1FDB, 1, -100}, {0x1FE8, 0x1FE9, 1, -8}, {0x1FEA, 0x1FEB, 1, -112}, {0x1FEC, 0x1FEC, 1, -7},
    {0x1FF8, 0x1FF9, 1, -128}, {0x1FFA, 0x1FFB, 1, -126}, {0x2126, 0x2126, 1, -7517},
    {0x212A, 0x212A, 1, -8383}, {0x212B, 0x212B, 1, -8262}, {0x2132, 0x2132, 1, 28},
    {0x2160, 0x216F, 1, 16}, {0x2183, 0x2183, 1, 1}, {0x24B6, 0x24CF, 1, 26}, {0x2C00, 0x2C2F, 1, 48},
    {0x2C60, 0x2C60, 1, 1}, {0x2C62, 0x2C62, 1, -10743}, {0x2C63, 0x2C63, 1, -3814},
    {0x2C64, 0x2C64, 1, -10727}, {0x2C67, 0x2C6B, 2, 1}, {0x2C6D, 0x2C6D, 1, -10780},
    {0x2C6E, 0x2C6E, 1, -10749}, {0x2C6F, 0x2C6F, 1, -10783}, {0x2C70, 0x2C70, 1, -10782},
    {0x2C72, 0x2C72, 1, 1}, {0x2C75, 0x2C75, 1, 1}, {0x2C7E, 0x2C7F, 1, -10815}, {0x2C80, 0x2CE2, 2, 1},
    {0x2CEB, 0x2CED, 2, 1}, {0x2CF2, 0x2CF2, 1, 1}, {0xA640, 0xA66C, 2, 1}, {0xA680, 0xA69A, 2, 1},
    {0xA722, 0xA72E, 2, 1}, {0xA732, 0xA76E, 2, 1}, {0xA779, 0xA77B, 2, 1}, {0xA77D, 0xA77D, 1, -35332},
    {0xA77E, 0xA786, 2, 1}, {0xA78B, 0xA78B, 1, 1}, {0xA78D, 0xA78D, 1, -42280}, {0xA790, 0xA792, 2, 1},
    {0xA796, 0xA7A8, 2, 1}, {0xA7AA, 0xA7AA, 1, -42308}, {0xA7AB, 0xA7AB, 1, -42319},
    {0xA7AC, 0xA7AC, 1, -42315}, {0xA7AD, 0xA7AD, 1, -42305}, {0xA7AE, 0xA7AE, 1, -42308},
    {0xA7B0, 0xA7B0, 1, -42258}, {0xA7B1, 0xA7B1, 1, -42282}, {0xA7B2, 0xA7B2, 1, -42261},
    {0xA7B3, 0xA7B3, 1, 928}, {0xA7B4, 0xA7C2, 2, 1}, {0xA7C4, 0xA7C4, 1, -48}, {0xA7C5, 0xA7C5, 1, -42307},
    {0xA7C6, 0xA7C6, 1, -35384}, {0xA7C7, 0xA7C9, 2, 1}, {0xA7D0, 0xA7D0, 1, 1}, {0xA7D6, 0xA7D8, 2, 1},
    {0xA7F5, 0xA7F5, 1, 1}, {0xAB70, 0xABBF, 1, -38864}, {0xFF21, 0xFF3A, 1, 32}, {0x10400, 0x10427, 1, 40},
    {0x104B0, 0x104D3, 1, 40}, {0x10570, 0x1057A, 1, 39}, {0x1057C, 0x1058A, 1, 39},
    {0x1058C, 0x10592, 1, 39}, {0x10594, 0x10595, 1, 39}, {0x10C80, 0x10CB2, 1, 64},
    {0x118A0, 0x118BF, 1, 32}, {0x16E40, 0x16E5F, 1, 32}, {0x1E900, 0x1E921, 1, 34},
};
// Code points that fold to two or three.
constexpr FoldMulti foldMultis[] = {
    {0x00DF, {0x0073, 0x0073, 0x0000}}, {0x0130, {0x0069, 0x0307, 0x0000}},
    {0x0149, {0x02BC, 0x006E, 0x0000}}, {0x01F0, {0x006A, 0x030C, 0x0000}},
    {0x0390, {0x03B9, 0x0308, 0x0301}}, {0x03B0, {0x03C5, 0x0308, 0x0301}},
    {0x0587, {0x0565, 0x0582, 0x0000}}, {0x1E96, {0x0068, 0x0331, 0x0000}},
    {0x1E97, {0x0074, 0x0308, 0x0000}}, {0x1E98, {0x0077, 0x030A, 0x0000}},
    {0x1E99, {0x0079, 0x030A, 0x0000}}, {0x1E9A, {0x0061, 0x02BE, 0x0000}},
    {0x1E9E, {0x0073, 0x0073, 0x0000}}, {0x1F50, {0x03C5, 0x0313, 0x0000}},
    {0x1F52, {0x03C5, 0x0313, 0x0300}}, {0x1F54, {0x03C5, 0x0313, 0x0301}},
    {0x1F56, {0x03C5, 0x0313, 0x0342}}, {0x1F80, {0x1F00, 0x03B9, 0x0000}},
    {0x1F81, {0x1F01, 0x03B9, 0x0000}}, {0x1F82, {0x1F02, 0x03B9, 0x0000}},
    {0x1F83, {0x1F03, 0x03B9, 0x0000}}, {0x1F84, {0x1F04, 0x03B9, 0x0000}},
    {0x1F85, {0x1F05, 0x03B9, 0x0000}}, {0x1F86, {0x1F06, 0x03B9, 0x0000}},
    {0x1F87, {0x1F07, 0x03B9, 0x0000}}, {0x1F88, {0x1F00, 0x03B9, 0x0000}},
    {0x1F89, {0x1F01, 0x03B9, 0x0000}}, {0x1F8A, {0x1F02, 0x03B9, 0x0000}},
    {0x1F8B, {0x1F03, 0x03B9, 0x0000}}, {0x1F8C, {0x1F04, 0x03B9, 0x0000}},
    {0x1F8D, {0x1F05, 0x03B9, 0x0000}}, {0x1F8E, {0x1F06, 0x03B9, 0x0000}},
    {0x1F8F, {0x1F07, 0x03B9, 0x0000}}, {0x1F90, {0x1F20, 0x03B9, 0x0000}},
    {0x1F91, {0x1F21, 0x03B9, 0x0000}}, {0x1F92, {0x1F22, 0x03B9, 0x0000}},
    {0x1F93, {0x1F23, 0x03B9, 0x0000}}, {0x1F94, {0x1F24, 0x03B9, 0x0000}},
    {0x1F95, {0x1F25, 0x03B9, 0x0000}}, {0x1F96, {0x1F26, 0x03B9, 0x0000}},
    {0x1F97, {0x1F27, 0x03B9, 0x0000}}, {0x1F98, {0x1F20, 0x03B9, 0x0000}},
    {0x1F99, {0x1F21, 0x03B9, 0x0000}}, {0x1F9A, {0x1F22, 0x03B9, 0x0000}},
    {0x1F9B, {0x1F23, 0x03B9, 0x0000}}, {0x1F9C, {0x1F24, 0x03B9, 0x0000}},
    {0x1F9D, {0x1F25, 0x03B9, 0x0000}}, {0x1F9E, {0x1F26, 0x03B9, 0x0000}},
    {0x1F9F, {0x1F27, 0x03B9, 0x0000}}, {0x1FA0, {0x1F60, 0x03B9, 0x0000}},
    {0x1FA1, {0x1F61, 0x03B9, 0x0000}}, {0x1FA2, {0x1F62, 0x03B9, 0x0000}},
    {0x1FA3, {0x1F63, 0x03B9, 0x0000}}, {0x1FA4, {0x1F64, 0x03B9, 0x0000}},
    {0x1FA5, {0x1F65, 0x03B9, 0x0000}}, {0x1FA6, {0x1F66, 0x03B9, 0x0000}},
    {0x1FA7, {0x1F67, 0x03B9, 0x0000}}, {0x1FA8, {0x1F60, 0x03B9, 0x0000}},
    {0x1FA9, {0x1F61, 0x03B9, 0x0000}}, {0x1FAA, {0x1F62, 0x03B9, 0x0000}},
    {0x1FAB, {0x1F63, 0x03B9, 0x0000}}, {0x1FAC, {0x1F64, 0x03B9, 0x0000}},
    {0x1FAD, {0x1F65, 0x03B9, 0x0000}}, {0x1FAE, {0x1F66, 0x03B9, 0x0000}},
    {0x1FAF, {0x1F67, 0x03B9, 0x0000}}, {0x1FB2, {0x1F70, 0x03B9, 0x0000}},
    {0x1FB3, {0x03B1, 0x03B9, 0x0000}}, {0x1FB4, {0x03AC, 0x03B9, 0x0000}},
    {0x1FB6, {0x03B1, 0x0342, 0x0000}}, {0x1FB7, {0x03B1, 0x0342, 0x03B9}},
    {0x1FBC, {0x03B1, 0x03B9, 0x0000}}, {0x1FC2, {0x1F74, 0x03B9, 0x0000}},
    {0x1FC3, {0x03B7, 0x03B9, 0x0000}}, {0x1FC4, {0x03AE, 0x03B9, 0x0000}},
    {0x1FC6, {0x03B7, 0x0342, 0x0000}}, {0x1FC7, {0x03B7, 0x0342, 0x03B9}},
    {0x1FCC, {0x03B7, 0x03B9, 0x0000}}, {0x1FD2, {0x03B9, 0x0308, 0x0300}},
    {0x1FD3, {0x03B9, 0x0308, 0x0301}}, {0x1FD6, {0x03B9, 0x0342, 0x0000}},
    {0x1FD7, {0x03B9, 0x0308, 0x0342}}, {0x1FE2, {0x03C5, 0x0308, 0x0300}},
    {0x1FE3, {0x03C5, 0x0308, 0x0301}}, {0x1FE4, {0x03C1, 0x0313, 0x0000}},
    {0x1FE6, {0x03C5, 0x0342, 0x0000}}, {0x1FE7, {0x03C5, 0x0308, 0x0342}},
    {0x1FF2, {0x1F7C, 0x03B9, 0x0000}}, {0x1FF3, {0x03C9, 0x03B9, 0x0000}},
    {0x1FF4, {0x03CE, 0x03B9, 0x0000}}, {0x1FF6, {0x03C9, 0x0342, 0x0000}},
    {0x1FF7, {0x03C9, 0x0342, 0x03B9}}, {0x1FFC, {0x03C9, 0x03B9, 0x0000}},
    {0xFB00, {0x0066, 0x0066, 0x0000}}, {0xFB01, {0x0066, 0x0069, 0x0000}},
    {0xFB02, {0x0066, 0x006C, 0x0000}}, {0xFB03, {0x0066, 0x0066, 0x0069}},
    {0xFB04, {0x0066, 0x0066, 0x006C}}, {0xFB05, {0x0073, 0x0074, 0x0000}},
    {0xFB06, {0x0073, 0x0074, 0x0000}}, {0xFB13, {0x0574, 0x0576, 0x0000}},
    {0xFB14, {0x0574, 0x0565, 0x0000}}, {0xFB15, {0x0574, 0x056B, 0x0000}},
    {0xFB16, {0x057E, 0x0576, 0x0000}}, {0xFB17, {0x0574, 0x056D, 0x0000}},
};

// Appends the case folding of one character.
void appendFolded(char32_t c, std::u32string& out)
{
    const auto run = std::upper_bound(std::begin(foldRuns), std::end(foldRuns), c,
                                      [](char32_t v, const FoldRun& r) { return v < r.first; });
    if (run != std::begin(foldRuns)) {
        const FoldRun& r = *(run - 1);
        if (c <= r.last && (c - r.first) % static_cast<char32_t>(r.step) == 0) {
            out += static_cast<char32_t>(static_cast<std::int64_t>(c) + r.delta);
            return;
        }
    }
    const auto multi = std::lower_bound(std::begin(foldMultis), std::end(foldMultis), c,
                                        [](const FoldMulti& m, char32_t v) { return m.from < v; });
    if (multi != std::end(foldMultis) && multi->from == c) {
        for (const char32_t part : multi->to)
            if (part != 0)
                out += part;
        return;
    }
    out += c;
}

// --- decoding ---------------------------------------------------------------------------------

bool validCharacter(std::uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool decodeUtf8(ASN1Bytes octets, std::u32string& out)
{
    const BYTE* p = octets.data();
    const BYTE* const end = p + octets.size();
    while (p < end) {
        const BYTE lead = *p++;
        int more = 0;
        std::uint32_t c = 0;
        std::uint32_t least = 0;
        if (lead < 0x80) {
            out += lead;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1, c = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, c = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, c = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i] & 0x3Fu);
        }
        p += more;
        if (c < least || !validCharacter(c))
            return false;
        out += static_cast<char32_t>(c);
    }
    return true;
}

// UTF-16 big endian (a BMPString may carry surrogate pairs); a lone surrogate fails.
bool decodeBmp(ASN1Bytes octets, std::u32string& out)
{
    if (octets.size() % 2 != 0)
        return false;
    for (int i = 0; i < octets.size(); i += 2) {
        const std::uint32_t unit = static_cast<std::uint32_t>(octets[i] << 8 | octets[i + 1]);
        if (unit < 0xD800 || unit > 0xDFFF) {
            out += static_cast<char32_t>(unit);
            continue;
        }
        if (unit > 0xDBFF || i + 3 >= octets.size())
            return false;
        const std::uint32_t low = static_cast<std::uint32_t>(octets[i + 2] << 8 | octets[i + 3]);
        if (low < 0xDC00 || low > 0xDFFF)
            return false;
        out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
    }
    return true;
}

bool decodeUniversal(ASN1Bytes octets, std::u32string& out)
{
    if (octets.size() % 4 != 0)
        return false;
    for (int i = 0; i < octets.size(); i += 4) {
        const std::uint32_t c = static_cast<std::uint32_t>(octets[i]) << 24 | static_cast<std::uint32_t>(octets[i + 1]) << 16 |
                                static_cast<std::uint32_t>(octets[i + 2]) << 8 | octets[i + 3];
        if (!validCharacter(c))
            return false;
        out += static_cast<char32_t>(c);
    }
    return true;
}

// The characters of a string value by its (one-octet, universal, primitive) identifier.
bool decodeString(const ASN1Object& value, std::u32string& out)
{
    if (value.identifierOctets.size() != 1)
        return false;
    const ASN1Bytes content = value.contentView();
    switch (value.identifierOctets[0]) {
    case 0x0C: // UTF8String
        return decodeUtf8(content, out);
    case 0x12: // NumericString
    case 0x13: // PrintableString
    case 0x14: // TeletexString, its octets as ISO 8859-1
    case 0x16: // IA5String
    case 0x1A: // VisibleString
        for (const BYTE octet : content)
            out += octet;
        return true;
    case 0x1C: // UniversalString
        return decodeUniversal(content, out);
    case 0x1E: // BMPString
        return decodeBmp(content, out);
    default:
        return false;
    }
}

void appendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The identifiers of the string types read as characters.
bool isStringType(const ASN1Object& value)
{
    if (value.identifierOctets.size() != 1)
        return false;
    switch (value.identifierOctets[0]) {
    case 0x0C: case 0x12: case 0x13: case 0x14: case 0x16: case 0x1A: case 0x1C: case 0x1E:
        return true;
    default:
        return false;
    }
}

bool isUniversal(const ASN1Object& node, BYTE identifier)
{
    return node.identifierOctets.size() == 1 && node.identifierOctets[0] == identifier;
}

// A text part that cannot run into the next: its length, '#', the octets.
void appendPart(std::string& out, const std::string& part)
{
    out += std::to_string(part.size());
    out += '#';
    out += part;
}

} // namespace

bool prepareString(const ASN1Object& value, std::string& out)
{
    std::u32string characters;
    if (!decodeString(value, characters))
        return false;
    std::u32string mapped;
    mapped.reserve(characters.size());
    for (const char32_t c : characters) {
        if (inRanges(toSpace, c))
            mapped += U' ';
        else if (!inRanges(toNothing, c))
            appendFolded(c, mapped);
    }
    // Insignificant spaces: none at the ends, one for every inner run.
    out.clear();
    bool space = false;
    for (const char32_t c : mapped) {
        if (c == U' ') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        appendUtf8(c, out);
    }
    return true;
}

bool prepareName(const ASN1Object& name, std::vector<std::string>& out)
{
    out.clear();
    if (!name.isConstructed())
        return false;
    out.reserve(static_cast<std::size_t>(name.childCount()));
    for (int i = 0; i < name.childCount(); ++i) {
        const ASN1Object& rdn = *name[i];
        if (!isUniversal(rdn, 0x31) || rdn.childCount() == 0)
            return false;
        std::vector<std::string> attributes;
        for (int j = 0; j < rdn.childCount(); ++j) {
            const ASN1Object& attribute = *rdn[j];
            if (!isUniversal(attribute, 0x30) || attribute.childCount() != 2 || !isUniversal(*attribute[0], 0x06))
                return false;
            const ASN1Object& value = *attribute[1];
            const ASN1Bytes type = attribute[0]->contentView();
            std::string text;
            appendPart(text, std::string(type.begin(), type.end()));
            std::string prepared;
            if (isStringType(value)) {
                if (!prepareString(value, prepared))
                    return false;
                text += 's';
            } else {
                // Another type: its encoding.
                ByteBuffer encoding;
                if (!value.getData(encoding))
                    return false;
                prepared.assign(reinterpret_cast<const char*>(encoding.data()), static_cast<std::size_t>(encoding.size()));
                text += 'e';
            }
            appendPart(text, prepared);
            attributes.push_back(std::move(text));
        }
        std::sort(attributes.begin(), attributes.end());
        std::string joined;
        for (const std::string& attribute : attributes)
            appendPart(joined, attribute);
        out.push_back(std::move(joined));
    }
    return true;
}

bool nameInSubtree(const std::vector<std::string>& name, const std::vector<std::string>& base)
{
    return base.size() <= name.size() && std::equal(base.begin(), base.end(), name.begin());
}
