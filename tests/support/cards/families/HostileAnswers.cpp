/*
 * Builds damaged variants of one card answer from its bytes. Each candidate goes through the
 * lambda add, which drops it when it equals the original. Whole-answer changes come first. After
 * that the last two bytes are taken as the status word and the rest is parsed as TLVs. The length
 * edits work on offsets the parser reports and put the status word back at the end, so only the
 * length field differs. The position selects among alternative forms, so the same answer and
 * position give the same list.
 */
#include "support/cards/families/HostileAnswers.h"

#include "asn1/TlvTree.h"
#include "foundation/core/ByteBuffer.h"

#include <cstdio>
#include <iterator>

namespace {

using Answer = std::vector<unsigned char>;

// The number of identifier bytes of the TLV at pos (high tag numbers continue while bit 8 is
// set), or 0 when the data ends inside them.
std::size_t identifierLength(const Answer& data, std::size_t pos)
{
    if (pos >= data.size())
        return 0;
    // Five low bits all set announce a tag of several bytes. For 5F 20 the loop stops at once,
    // because 20 has bit 8 clear, and the result is 2.
    if ((data[pos] & 0x1F) != 0x1F)
        return 1;
    std::size_t n = 1;
    while (pos + n < data.size() && (data[pos + n] & 0x80) != 0)
        ++n;
    return pos + n < data.size() ? n + 1 : 0;
}

// A BER length of value in exactly `size` bytes (short form for 1 byte, 81/82/83 xx … above);
// empty when it does not fit.
Answer lengthField(std::size_t value, std::size_t size)
{
    if (size == 1)
        return value < 0x80 ? Answer{static_cast<unsigned char>(value)} : Answer{};
    const std::size_t bytes = size - 1;
    // The first test also catches size 0, where size - 1 wraps to a huge number, and it must
    // precede the shift. A value too large for the width is refused, not truncated.
    if (bytes > 4 || (value >> (8 * bytes)) != 0)
        return {};
    Answer field{static_cast<unsigned char>(0x80 | bytes)};
    // Most significant byte first: 300 in three bytes becomes 82 01 2C.
    for (std::size_t i = bytes; i-- > 0;)
        field.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return field;
}

// Pre-order walk that checks the limit before each push, so the list never grows beyond it. The
// pointers refer to nodes inside the tree, which must outlive the list.
void collectNodes(const TlvNode& node, std::vector<const TlvNode*>& nodes, std::size_t limit)
{
    for (const TlvNode& child : node.children) {
        if (nodes.size() >= limit)
            return;
        nodes.push_back(&child);
        collectNodes(child, nodes, limit);
    }
}

} // namespace

std::vector<HostileAnswer> hostileAnswers(const Answer& answer, std::size_t position)
{
    std::vector<HostileAnswer> out;
    const auto add = [&](std::string what, Answer bytes) {
        if (bytes != answer)
            out.push_back({std::move(what), std::move(bytes)});
    };
    for (std::size_t keep : {0, 1, 2})
        if (keep < answer.size())
            add("cut to " + std::to_string(keep), Answer(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(keep)));
    // Without two bytes there is no status word to split off, and end() - 2 below would lie before
    // the beginning.
    if (answer.size() < 2) {
        add("a status word", {0x90, 0x00});
        return out;
    }
    const Answer data(answer.begin(), answer.end() - 2);
    const Answer sw(answer.end() - 2, answer.end());
    const Answer garbage{0xA5, 0x5A, 0xC3, 0x3C, 0x96};
    if (position % 2 == 0) {
        Answer before = data;
        before.insert(before.end(), garbage.begin(), garbage.end());
        before.insert(before.end(), sw.begin(), sw.end());
        add("garbage before the status word", before);
    } else {
        Answer after = answer;
        after.insert(after.end(), garbage.begin(), garbage.begin() + 3);
        add("garbage after the status word", after);
    }
    static const unsigned char words[][2] = {{0x6A, 0x82}, {0x69, 0x83}, {0x63, 0xC1}, {0x69, 0x82},
                                            {0x61, 0x10}, {0x6C, 0x10}, {0x90, 0x00}};
    for (std::size_t k = 0; k < std::size(words); ++k) {
        // The search starts at the position and wraps round, skipping the answer's own status
        // word. An answer 90 00 at position 6 starts on 90 00, skips it and takes 6A 82.
        const auto& word = words[(position + k) % std::size(words)];
        if (word[0] == sw[0] && word[1] == sw[1])
            continue;
        Answer changed = data;
        changed.push_back(word[0]);
        changed.push_back(word[1]);
        char what[32];
        std::snprintf(what, sizeof what, "status word %.2X %.2X", word[0], word[1]);
        add(what, changed);
        break;
    }

    // The first TLVs of the data (in pre-order), with their length fields changed.
    TlvTree tree;
    tree.setData(data.data(), static_cast<int>(data.size()));
    tree.parseSequence();
    std::vector<const TlvNode*> nodes;
    collectNodes(tree, nodes, 2);
    for (const TlvNode* node : nodes) {
        const std::size_t idLength = identifierLength(data, node->headerPos);
        // A value starting before the end of the identifier would make the unsigned size below
        // wrap.
        if (idLength == 0 || node->valuePos < node->headerPos + idLength)
            continue;
        const std::size_t from = node->headerPos + idLength;
        const std::size_t size = node->valuePos - from;
        const auto replaced = [&](const char* what, const Answer& field) {
            if (field.empty())
                return;
            Answer changed(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(from));
            changed.insert(changed.end(), field.begin(), field.end());
            changed.insert(changed.end(), data.begin() + static_cast<std::ptrdiff_t>(node->valuePos), data.end());
            changed.insert(changed.end(), sw.begin(), sw.end());
            add(std::string(what) + " at " + std::to_string(from), changed);
        };
        // The width of the field stays the same, so a one-byte length 7F has no successor here: 80
        // does not fit the short form and the variant is dropped.
        replaced("length one more", lengthField(node->valueLength + 1, size));
        switch (position % 3) {
        case 0:
            if (node->valueLength > 0)
                replaced("length one less", lengthField(node->valueLength - 1, size));
            break;
        case 1:
            replaced("five-byte length", {0x84, 0x7F, 0xFF, 0xFF, 0xFF});
            break;
        default:
            replaced("indefinite length", {0x80});
            break;
        }
    }
    return out;
}
