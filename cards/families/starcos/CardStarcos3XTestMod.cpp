/*
 * Recognises a STARCOS 3.x card by searching the raw version data for one of three byte patterns.
 * getCardTypes calls getCardVersion first and, once the variant is known, lists each card id whose
 * module is present, with that version.
 */
#include "cards/families/starcos/CardStarcos3XTestMod.h"

#include "asn1/TlvTree.h"
#include "foundation/threads/CwlThInvocation.h"

#include <algorithm>

namespace {

struct Starcos3XVersionPattern {
    BYTE bytes[12];
    int version;
    const char* trace;
};

// All rows begin with 04 00 10; the fourth byte is the first that tells them apart.
constexpr Starcos3XVersionPattern versionPatterns[] = {
    {{0x04, 0x00, 0x10, 0x10, 0xBC, 0x26, 0xE7, 0xE5, 0xD9, 0x3B, 0x00, 0xC7}, 1, "found Signtrust_MCard_3_0"},
    {{0x04, 0x00, 0x10, 0x14, 0x47, 0xA5, 0x2B, 0x31, 0xD4, 0xA9, 0x0D, 0x86}, 2, "found Signtrust_MCard_100_3_0"},
    {{0x04, 0x00, 0x10, 0x09, 0xA6, 0xB2, 0xB3, 0xFE, 0x6A, 0x5B, 0xBF, 0xFF}, 3, "found Signtrust_Card_3_0"},
};

constexpr DWORD starcos3xCardIds[] = {0x0B0000B0, 0x0B0000B1, 0x0B0000B2};

} // namespace

CardStarcos3XTestMod::CardStarcos3XTestMod(HWSlotHandler* slotHandler) : Starcos3XModifyAble(slotHandler) {}

DWORD CardStarcos3XTestMod::getCardId()
{
    return 0;
}

UniString CardStarcos3XTestMod::getCardName()
{
    return UniString("CardStarcos3XTestMod");
}

bool CardStarcos3XTestMod::getCardVersion(int& version)
{
    CwlThInvocation inv("CardStarcos3XTestMod::getCardVersion");
    version = 0;
    ByteBuffer answer;
    if (getVersionData(&inv, answer)) {
        // The tree serves the trace alone, so parsing is skipped when tracing is off; the match
        // below works on the raw bytes.
        if (inv.isActive() && !answer.isEmpty()) {
            TlvTree tree;
            tree.setData(answer);
            tree.parseSequence();
            tree.dump(&inv);
        }
        const BYTE* begin = answer.data();
        const BYTE* end = begin + answer.size();
        for (const Starcos3XVersionPattern& pattern : versionPatterns) {
            // An answer shorter than twelve bytes, or an empty one, cannot match, because
            // std::search then returns end.
            if (std::search(begin, end, std::begin(pattern.bytes), std::end(pattern.bytes)) != end) {
                traceMessage(&inv, "%s", pattern.trace);
                version = pattern.version;
                return true;
            }
        }
    }
    // Both a failed command and an unmatched answer arrive here, with version still 0.
    traceMessage(&inv, "unknown card version");
    return false;
}

void CardStarcos3XTestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardStarcos3XTestMod::getCardTypes");
    types.clear();
    int version = 0;
    if (!getCardVersion(version))
        return;
    // Probe and entry use the same modifier 0, so the listed key is the one checked.
    for (DWORD id : starcos3xCardIds)
        if (isModulePresent(id, 0, true))
            types.push_back(CardTypeEntry{id, 0, version});
}
