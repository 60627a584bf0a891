/*
 * Recognises a STARCOS 3.2 card and its variant. getCardVersion takes a first variant from a byte
 * pattern in the version data, then lets the signature counter replace it if the counter can be
 * read. getCardTypes calls it first and probes the card ids only when the variant is known,
 * putting the same version in each entry.
 */
#include "cards/families/starcos/CardStarcos32TestMod.h"

#include "asn1/TlvTree.h"
#include "foundation/threads/CwlThInvocation.h"

#include <algorithm>

namespace {

struct Starcos32VersionPattern {
    BYTE bytes[4];
    int version;
    const char* trace;
};

constexpr Starcos32VersionPattern versionPatterns[] = {
    {{0x01, 0x00, 0x03, 0x04}, 1, "found Signtrust_MCard_3_2"},
    {{0x01, 0x00, 0x03, 0x05}, 2, "found Signtrust_MCard_100_3_2"},
    {{0x01, 0x00, 0x03, 0x03}, 3, "found Signtrust_Card_3_2"},
};

// Indexed by version - 1, so the order has to follow the version numbers 1, 2, 3.
const char* const usingTraces[] = {"using Signtrust_MCard_3_2", "using Signtrust_MCard_100_3_2",
                                   "using Signtrust_Card_3_2"};

constexpr DWORD starcos32CardIds[] = {0x0C0000B3, 0x0C0000B4, 0x0C0000B5};

// The counter's hundred signatures make an MCard 100, fewer a Card, none an MCard.
constexpr int mCard100Count = 100;

} // namespace

CardStarcos32TestMod::CardStarcos32TestMod(HWSlotHandler* slotHandler) : Starcos32ModifyAble(slotHandler) {}

DWORD CardStarcos32TestMod::getCardId()
{
    return 0;
}

UniString CardStarcos32TestMod::getCardName()
{
    return UniString("CardStarcos32TestMod");
}

bool CardStarcos32TestMod::getCardVersion(int& version)
{
    CwlThInvocation inv("CardStarcos32TestMod::getCardVersion");
    version = 0;
    ByteBuffer answer;
    if (!getVersionData(&inv, answer)) {
        traceMessage(&inv, "unknown card version");
        return false;
    }
    traceHex(&inv, "", answer);
    TlvTree tree;
    tree.setData(answer);
    tree.parseSequence();
    TlvNode* object = nullptr;
    if (!findTwoByteTag(tree, &tree.root(), 0x9F, 0x68, true, object)) {
        traceMessage(&inv, "Could not find ASN1 Obj 9F68");
        traceMessage(&inv, "unknown card version");
        return false;
    }
    ByteBuffer value;
    if (!tree.getValueBytes(*object, value)) {
        traceMessage(&inv, "Could not obtain ASN1 Obj 9F68 value");
        traceMessage(&inv, "unknown card version");
        return false;
    }
    traceHex(&inv, "", value);
    const BYTE* begin = value.data();
    const BYTE* end = begin + value.size();
    for (const Starcos32VersionPattern& pattern : versionPatterns) {
        // The pattern may start at any byte: a value 00 01 00 03 05 gives version 2. std::search
        // returns end when nothing matches, which covers a value shorter than four bytes.
        if (std::search(begin, end, std::begin(pattern.bytes), std::end(pattern.bytes)) != end) {
            traceMessage(&inv, "%s", pattern.trace);
            version = pattern.version;
            break;
        }
    }
    // Without a pattern the method fails here, before the counter is asked; the counter can change
    // a variant but not supply a missing one.
    if (version == 0) {
        traceMessage(&inv, "Could not set card version.");
        traceMessage(&inv, "unknown card version");
        return false;
    }

    // A local module, filled for the first card id just to obtain the name of the signature
    // application.
    SignMod signature;
    int counter = -1;
    // The directory has to be selected before the counter is read. If a step of this chain fails,
    // the variant from the pattern stands and the method still succeeds.
    if (setToMod(&signature, CardTypeEntry{starcos32CardIds[0], 0, 0}) && selectDirectoryAb(signature.signDfName) &&
        readSecurityEvaluationCounter(counter)) {
        // The counter wins over the pattern: with pattern version 2, a counter of 37 still gives
        // versionCard.
        if (counter == 0)
            version = versionMCard;
        else if (counter < mCard100Count)
            version = versionCard;
        else
            version = versionMCard100;
    }
    traceMessage(&inv, "%s", usingTraces[version - 1]);
    return true;
}

void CardStarcos32TestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardStarcos32TestMod::getCardTypes");
    types.clear();
    int version = 0;
    if (!getCardVersion(version))
        return;
    // The modifier 0 used for the probe is also the one entered in the list, so the entry names
    // the key that was checked.
    for (DWORD id : starcos32CardIds)
        if (isModulePresent(id, 0, true))
            types.push_back(CardTypeEntry{id, 0, version});
}
