/*
 * Pins down how TlvTree turns bytes into nested nodes, searches them with small text patterns,
 * copies their bytes out and prints them. A parse call fills the tree and sets the root to the
 * stretch that was read; queries then give pointers to the tree's own nodes or copies of them.
 * Nodes hold offsets into the tree's source, so extraction and dumping depend on that source still
 * being in place. Tables fix the exact edge cases first, and the closing tests drive deep nesting
 * and thousands of altered inputs through the same calls.
 */
#include "asn1/TlvTree.h"

#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

// Expected place of a node, as offsets into the whole source. {0, 5, 263, 258} means a header at
// 0, a value at 5 and 263 bytes in all, of which 5 are header.
struct Loc {
    unsigned headerPos, valuePos, totalLength, valueLength;
};

// Uses EXPECT throughout, so one wrong node reports all of its differing fields and the test goes
// on.
void expectLoc(const TlvNode& node, Loc loc)
{
    EXPECT_EQ(node.headerPos, loc.headerPos);
    EXPECT_EQ(node.valuePos, loc.valuePos);
    EXPECT_EQ(node.totalLength, loc.totalLength);
    EXPECT_EQ(node.valueLength, loc.valueLength);
}

// Number of value bytes per dump line of a node (counting "XX " groups after the indentation).
std::vector<int> groupsPerLine(const std::vector<std::string>& lines, std::size_t from)
{
    std::vector<int> counts;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        int groups = 0;
        // Written as k + 2 < size because size - 2 would wrap around on an empty line. A group
        // counts when its first digit opens the line or follows a space and a space stands two
        // places on, so neither "..." nor the separator adds to the count.
        for (std::size_t k = 0; k + 2 < l.size(); ++k)
            if (l[k] != ' ' && l[k + 2] == ' ' && (k == 0 || l[k - 1] == ' '))
                ++groups;
        counts.push_back(groups);
    }
    return counts;
}

} // namespace

// Nesting depends on the bytes and not on the constructed bit: an 04 gets children too when its
// value splits completely into TLVs. It is all or nothing: in 30 05 02 01 05 FF FF the first inner
// TLV fits, but FF FF is an identifier that never ends, so the 30 stays without children.
TEST(TlvTree, ParseEdgeCases)
{
    struct Case {
        const char* name;
        ByteBuffer input;
        std::size_t topCount;      // top-level nodes
        // Compared only when topCount is not 0. With no top-level node the test checks instead
        // that the root spans the whole input.
        std::size_t childrenOfTop; // children of the first top-level node
    };
    const Case cases[] = {
        {"trailing byte ignored", bytes({0x04, 0x02, 0x41, 0x42, 0x43}), 1, 0},
        {"inner TLV fills the value", bytes({0x04, 0x04, 0x02, 0x02, 0x00, 0x01}), 1, 1},
        {"inner TLV does not fit", bytes({0x04, 0x03, 0x02, 0x02, 0x00}), 1, 0},
        {"inner run parses only partly", bytes({0x30, 0x05, 0x02, 0x01, 0x05, 0xFF, 0xFF}), 1, 0},
        {"long form with empty value at the end", bytes({0x04, 0x81, 0x00}), 0, 0},
        {"short form with empty value at the end", bytes({0x04, 0x00}), 1, 0},
        {"indefinite length", bytes({0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00}), 0, 0},
        {"four length bytes", bytes({0x04, 0x84, 0x00, 0x00, 0x00, 0x01, 0xAA}), 0, 0},
        {"length beyond the source", bytes({0x04, 0x82, 0x01, 0x00, 0xAA}), 0, 0},
        {"single byte", bytes({0x04}), 0, 0},
        {"identifier runs off the end", bytes({0x9F, 0x81, 0x82}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlvTree tree;
        // The return value is 0 for unreadable input as well; whether anything was read shows in
        // the children.
        EXPECT_EQ(tree.parse(c.input), 0);
        // Has to stop here on a mismatch, because children[0] is used right after.
        ASSERT_EQ(tree.children.size(), c.topCount);
        if (c.topCount)
            EXPECT_EQ(tree.children[0].children.size(), c.childrenOfTop);
        else
            expectLoc(tree, {0, 0, unsigned(c.input.size()), unsigned(c.input.size())});
    }

    TlvTree tree;
    tree.parse(bytes({0x04, 0x02, 0x41, 0x42, 0x43}));
    expectLoc(tree.children[0], {0, 2, 4, 2});
    // Once a TLV has been read the root shrinks to it: 4 of the 5 bytes, with the trailing 43 left
    // out.
    expectLoc(tree, {0, 0, 4, 4});

    tree.parse(bytes({0x04, 0x04, 0x02, 0x02, 0x00, 0x01}));
    // A child's offsets count from the start of the source, not of its parent's value: the inner
    // 02 sits at 2 and its value at 4.
    expectLoc(tree.children[0].children[0], {2, 4, 4, 2});
    EXPECT_TRUE(tree.children[0].children[0].children.empty());

    // Long forms: 81, 82 and 83 with big-endian lengths.
    ByteBuffer big = bytes({0x04, 0x83, 0x00, 0x01, 0x02});
    // The length bytes 00 01 02 make 258, and the header takes 5 bytes: one identifier, the 83 and
    // three of length. The leading 00 is accepted although a shorter form exists.
    big.resize(5 + 258, 0xEE);
    tree.parse(big);
    ASSERT_EQ(tree.children.size(), 1u);
    expectLoc(tree.children[0], {0, 5, 263, 258});

    // Parsing again starts from scratch.
    tree.parse(ByteBuffer());
    EXPECT_TRUE(tree.children.empty());
    expectLoc(tree, {0, 0, 0, 0});
}

TEST(TlvTree, MultiByteIdentifier)
{
    TlvTree tree;
    tree.parse(bytes({0x9F, 0x22, 0x02, 0x12, 0x34}));
    ASSERT_EQ(tree.children.size(), 1u);
    const TlvNode& node = tree.children[0];
    // Only the first identifier byte is kept as the tag. The second, 22, shows in singleByteTag
    // and in the value's position: two identifier bytes and one length byte put it at 3.
    EXPECT_EQ(node.tag, 0x9F);
    EXPECT_FALSE(node.singleByteTag);
    expectLoc(node, {0, 3, 5, 2});

    TlvNode* found = nullptr;
    EXPECT_TRUE(tree.find(found, "%T9F22"));
    EXPECT_EQ(found, &node);
    found = nullptr;
    EXPECT_TRUE(tree.find(found, "%T9F21")); // only the first identifier byte counts
    EXPECT_EQ(found, &node);
}

TEST(TlvTree, ParseSequence)
{
    TlvTree tree;
    // parseSequence takes no argument and reads what setData stored. The pair 00 00 ends the run:
    // neither it nor the 01 01 CC behind it is read, so the root covers 6 of the 11 bytes.
    tree.setData(bytes({0x01, 0x01, 0xAA, 0x02, 0x01, 0xBB, 0x00, 0x00, 0x01, 0x01, 0xCC}));
    EXPECT_EQ(tree.parseSequence(), 0);
    ASSERT_EQ(tree.children.size(), 2u);
    expectLoc(tree, {0, 0, 6, 6});

    // A failing TLV keeps the ones before it.
    tree.setData(bytes({0x01, 0x01, 0xAA, 0x02, 0x05, 0xBB}));
    tree.parseSequence();
    EXPECT_EQ(tree.children.size(), 1u);
    expectLoc(tree, {0, 0, 3, 3});

    // Nothing readable: the root keeps the whole source.
    tree.setData(bytes({0x02, 0x05, 0xBB}));
    tree.parseSequence();
    EXPECT_TRUE(tree.children.empty());
    expectLoc(tree, {0, 0, 3, 3});

    // At most 1001 TLVs.
    ByteBuffer many;
    // Each TLV is two bytes with an empty value, so the cap of 1001 leaves the root at 2002 bytes
    // and the other 199 TLVs unread.
    for (int i = 0; i < 1200; ++i) {
        many.append(0x01);
        many.append(0x00);
    }
    tree.setData(many);
    tree.parseSequence();
    EXPECT_EQ(tree.children.size(), 1001u);
    EXPECT_EQ(tree.totalLength, 2002u);
}

// parseWrapped puts an identifier 00 and a length in front of the data and parses the result. That
// way data that is no TLV itself still gives one top-level node.
TEST(TlvTree, ParseWrapped)
{
    struct Case {
        int size;
        // The bytes expected in front of the data, with the length in its shortest form. 0x7F is
        // the last size to fit one byte; 0x80 needs 81 80, and 300 is 0x012C and needs 82 01 2C.
        std::vector<int> header;
        bool parsed;
    };
    const Case cases[] = {
        {0, {0x00, 0x00}, true},
        {0x7F, {0x00, 0x7F}, true},
        {0x80, {0x00, 0x81, 0x80}, true},
        {300, {0x00, 0x82, 0x01, 0x2C}, true},
        {0x10000, {0x00, 0x83, 0x01, 0x00, 0x00}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ByteBuffer data;
        data.resize(c.size, 0x5A);
        TlvTree tree;
        EXPECT_EQ(tree.parseWrapped(data), 0);
        // The caller's own buffer grows by the header, and the tree's source holds the same bytes.
        // A caller who still needs the bare data must pass a copy.
        ASSERT_EQ(data.size(), c.size + int(c.header.size()));
        for (std::size_t i = 0; i < c.header.size(); ++i)
            EXPECT_EQ(data[int(i)], c.header[i]) << i;
        EXPECT_TRUE(tree.source() == data);
        ASSERT_EQ(tree.children.size(), c.parsed ? 1u : 0u);
        // For size 0 the wrapped bytes are 00 00. Here they count as a node with an empty value,
        // whereas parseSequence takes that pair as the end of its run.
        EXPECT_EQ(tree.children[0].valueLength, unsigned(c.size));
        EXPECT_EQ(tree.children[0].valuePos, unsigned(c.header.size()));
    }

    // The wrapper's identifier 00 is found, and the root before it.
    ByteBuffer data = bytes({0x02, 0x01, 0x05});
    TlvTree tree;
    tree.parseWrapped(data);
    TlvNode* found = nullptr;
    ASSERT_TRUE(tree.find(found, "%T00"));
    EXPECT_EQ(found, &tree.root());
    // The index says how many matches to pass over. The root has tag 0 and so is match 0 for %T00;
    // index 1 skips it and reaches the wrapper, and the successful call moves the index on to 2.
    int index = 1;
    ASSERT_TRUE(tree.findNext(index, found, "%T00"));
    EXPECT_EQ(found, &tree.children[0]);
    EXPECT_EQ(index, 2);
}

// Tokens %T, %L and %V are followed by pairs of hex digits. Length bytes add up big-endian, so
// %L0102 is 258. A flag is set only once a valid pair has been read: %L alone and %V0 select
// nothing, and %L01x2 keeps the 1 it had before the bad pair.
TEST(TlvTree, PatternSyntax)
{
    struct Case {
        const char* pattern;
        // Which conditions the pattern sets. tagByte, lengthValue and prefix are compared only
        // where the matching flag is true.
        bool tag, length, value;
        int tagByte;
        unsigned lengthValue;
        std::vector<int> prefix;
    };
    const Case cases[] = {
        {"%T83 %L02", true, true, false, 0x83, 2, {}},
        {"%T06 %V2A864886F70D010101", true, false, true, 0x06, 0, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}},
        {"%T9F22", true, false, false, 0x9F, 0, {}},
        {"%ta1", false, false, false, 0, 0, {}},   // tokens are upper case
        {"%Ta1", true, false, false, 0xA1, 0, {}}, // digits are not
        {"%T%L02", false, true, false, 0, 2, {}},  // a token wins where a pair is due
        {"%TZZ02", false, false, false, 0, 0, {}}, // the pair is consumed even when not hex
        {"%L0102", false, true, false, 0, 0x0102, {}},
        {"%L01x2", false, true, false, 0, 1, {}},
        {"%L", false, false, false, 0, 0, {}},
        {"%V00%L01", false, true, true, 0, 1, {0x00}},
        {"%V0", false, false, false, 0, 0, {}},
        {"x", false, false, false, 0, 0, {}},
        {"", false, false, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TlvTree tree;
        tree.parsePattern(c.pattern);
        EXPECT_EQ(tree.hasTag, c.tag);
        EXPECT_EQ(tree.hasLength, c.length);
        EXPECT_EQ(tree.hasValue, c.value);
        if (c.tag) {
            EXPECT_EQ(tree.patternTag, c.tagByte);
        }
        if (c.length) {
            EXPECT_EQ(tree.patternLength, c.lengthValue);
        }
        if (c.value) {
            ASSERT_EQ(tree.patternValue.size(), int(c.prefix.size()));
            for (std::size_t i = 0; i < c.prefix.size(); ++i)
                EXPECT_EQ(tree.patternValue[int(i)], c.prefix[i]);
        }
    }
}

// An empty source still has a root, with tag 0 and length 0, and searches can return it. That is
// why %T00 and %L00 succeed here, while %V00 fails for want of a value byte to compare.
TEST(TlvTree, SearchOnEmptySource)
{
    TlvTree tree;
    tree.parse();
    TlvNode* found = nullptr;
    EXPECT_TRUE(tree.find(found, ""));
    EXPECT_EQ(found, &tree.root());
    for (const char* pattern : {"%T00", "%L00"}) {
        found = nullptr;
        EXPECT_TRUE(tree.find(found, pattern)) << pattern;
        EXPECT_EQ(found, &tree.root());
    }
    EXPECT_FALSE(tree.find(found, "%V00"));
    EXPECT_FALSE(tree.find(found, nullptr));
    EXPECT_FALSE(tree.find(found, "%T")); // a pattern that selects nothing finds nothing
    // The empty pattern differs between the calls: find answers with the root, findFrom with
    // false.
    EXPECT_FALSE(tree.findFrom(&tree, found, ""));
    int index = 3;
    // With an empty pattern findNext succeeds and leaves the index at 3. A loop that runs until
    // findNext fails would therefore never end on such a pattern; exerciseTree tests for it.
    EXPECT_TRUE(tree.findNext(index, found, ""));
    EXPECT_EQ(index, 3);
}

TEST(TlvTree, SearchWalksMatchesInPreOrder)
{
    // 30 { 02 01 01, 30 { 02 01 02 }, 02 02 00 03 }, then 04 with a prefix test
    const ByteBuffer der = bytes({0x30, 0x0F, 0x02, 0x01, 0x01, 0x30, 0x03, 0x02, 0x01, 0x02,
                                  0x02, 0x02, 0x00, 0x03, 0x04, 0x01, 0x2A});
    TlvTree tree;
    tree.parse(der);
    // The length 0F covers the 04 as well: 3 + 5 + 4 + 3 = 15. So there is one top-level node, and
    // the 04 is its fourth child.
    ASSERT_EQ(tree.children.size(), 1u);
    const TlvNode& seq = tree.children[0];
    ASSERT_EQ(seq.children.size(), 4u);

    std::vector<unsigned> positions;
    int index = 0;
    TlvNode* found = nullptr;
    // Each success raises the index by one, so the same variable drives the whole walk. The 02 at
    // 7 comes before the one at 10 because the inner 30 is entered before its next sibling. The
    // failing fourth call leaves the index at 3.
    while (tree.findNext(index, found, "%T02"))
        positions.push_back(found->headerPos);
    EXPECT_EQ(positions, (std::vector<unsigned>{2, 7, 10}));
    EXPECT_EQ(index, 3);

    // From a start node: the subtree only, start included.
    TlvNode* inner = nullptr;
    // Child numbers start at 0, so this is the inner 30 at offset 5.
    ASSERT_TRUE(tree.getChild(1, &seq, inner));
    ASSERT_TRUE(tree.findFrom(inner, found, "%T02"));
    EXPECT_EQ(found->headerPos, 7u);
    ASSERT_TRUE(tree.findFrom(inner, found, "%T30"));
    EXPECT_EQ(found, inner);
    index = 1;
    // The inner 30 holds a single 02, so index 1 asks for a second one that does not exist. Later
    // matches outside the subtree do not count, and the index stays as it was.
    EXPECT_FALSE(tree.findNextFrom(index, inner, found, "%T02"));
    EXPECT_EQ(index, 1);

    // Length and value prefix.
    ASSERT_TRUE(tree.find(found, "%T02 %L02"));
    EXPECT_EQ(found->headerPos, 10u);
    ASSERT_TRUE(tree.find(found, "%V0003"));
    EXPECT_EQ(found->headerPos, 10u);
    EXPECT_FALSE(tree.find(found, "%T04 %V2A2A")); // prefix longer than the value

    // Copy forms copy the subtree; failures leave the target alone.
    TlvNode copy;
    ASSERT_TRUE(tree.findCopy(copy, "%T30"));
    EXPECT_EQ(copy.children.size(), 4u);
    TlvNode untouched;
    // A marker no node of this tree could have, so any write to the target by a failing copy call
    // would show.
    untouched.headerPos = 99;
    EXPECT_FALSE(tree.findCopy(untouched, "%T05"));
    EXPECT_FALSE(tree.findFromCopy(inner, untouched, "%T04"));
    EXPECT_EQ(untouched.headerPos, 99u);
    // Matches count from 0, so index 2 means the third 02, at offset 10.
    index = 2;
    ASSERT_TRUE(tree.findNextCopy(index, copy, "%T02"));
    EXPECT_EQ(copy.headerPos, 10u);
    index = 0;
    ASSERT_TRUE(tree.findNextFromCopy(index, &seq, copy, "%T02"));
    EXPECT_EQ(copy.headerPos, 2u);
}

TEST(TlvTree, NavigationAndParents)
{
    const ByteBuffer der = bytes({0x30, 0x08, 0x30, 0x03, 0x02, 0x01, 0x07, 0x04, 0x01, 0x09});
    TlvTree tree;
    tree.parse(der);

    // Pre-order numbers: 0 root, 1 outer 30, 2 inner 30, 3 INTEGER, 4 OCTET STRING.
    const unsigned expected[] = {0, 0, 2, 4, 7};
    TlvNode* node = nullptr;
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(tree.findByIndex(n, node)) << n;
        EXPECT_EQ(node->headerPos, expected[n]) << n;
    }
    EXPECT_EQ(node->tag, 0x04);
    EXPECT_FALSE(tree.findByIndex(5, node));
    EXPECT_FALSE(tree.findByIndex(-1, node));

    TlvNode* outer = nullptr;
    ASSERT_TRUE(tree.findByIndex(1, outer));
    TlvNode copy;
    // Numbers count from the given start node, which is itself 0: the inner 30 is 1 and the
    // INTEGER 2.
    ASSERT_TRUE(tree.findByIndexFromCopy(2, outer, copy));
    EXPECT_EQ(copy.tag, 0x02);
    // The outer 30 has children 0 and 1, so 2 is just past the end. A null start node gives false
    // as well.
    EXPECT_FALSE(tree.getChild(2, outer, node));
    EXPECT_FALSE(tree.getChild(0, nullptr, node));
    ASSERT_TRUE(tree.getChildCopy(1, outer, copy));
    EXPECT_EQ(copy.tag, 0x04);

    // Parents: compared on positions, lengths and tag, never the root as a key's match.
    TlvNode integer;
    // A copy serves as the key for the parent search. The search compares contents and not
    // addresses, so copies remain usable for finding their way back into the tree.
    ASSERT_TRUE(tree.findCopy(integer, "%T02"));
    TlvNode* parent = nullptr;
    ASSERT_TRUE(tree.findParent(integer, parent));
    EXPECT_EQ(parent->headerPos, 2u);
    ASSERT_TRUE(tree.findParent(*outer, parent));
    EXPECT_EQ(parent, &tree.root());
    EXPECT_FALSE(tree.findParent(tree.root(), parent));
    TlvNode stranger = integer;
    // Same place and lengths as the INTEGER but another tag, which is enough for both
    // findParentCopy and locateNodeCopy to refuse it.
    stranger.tag = 0x05;
    EXPECT_FALSE(tree.findParentCopy(stranger, copy));
    ASSERT_TRUE(tree.findParentCopy(integer, copy));
    EXPECT_EQ(copy.tag, 0x30);

    // Locating the tree's own node for a copy.
    TlvNode* located = nullptr;
    ASSERT_TRUE(tree.locateNode(integer, located));
    // The address is compared here, to show that locateNode gives the tree's own node and not
    // another copy.
    EXPECT_EQ(located, &tree.children[0].children[0].children[0]);
    TlvNode again;
    ASSERT_TRUE(tree.locateNodeCopy(integer, again));
    EXPECT_TRUE(again.sameLocation(integer));
    EXPECT_FALSE(tree.locateNodeCopy(stranger, again));
}

TEST(TlvTree, Extraction)
{
    TlvTree tree;
    tree.parse(bytes({0x04, 0x02, 0x41, 0x42, 0x43}));
    ByteBuffer out;
    ASSERT_TRUE(tree.getTlvBytes(tree.children[0], out));
    EXPECT_TRUE(out == bytes({0x04, 0x02, 0x41, 0x42}));
    // The new bytes replace what out held from the call before; they are not appended.
    ASSERT_TRUE(tree.getValueBytes(tree.children[0], out));
    EXPECT_TRUE(out == bytes({0x41, 0x42}));

    // Nodes that do not lie inside the source give false and leave out unchanged.
    TlvNode broken = tree.children[0];
    // The 2 header bytes and 3 value bytes make 5, but totalLength still says 4.
    broken.valueLength = 3; // inconsistent with totalLength
    EXPECT_FALSE(tree.getValueBytes(broken, out));
    TlvNode outside;
    // The node would end at 4 + 4 = 8, past the 5 bytes that were parsed.
    outside.headerPos = 4;
    outside.valuePos = 6;
    outside.totalLength = 4;
    outside.valueLength = 2;
    EXPECT_FALSE(tree.getTlvBytes(outside, out));
    TlvNode wrapped;
    // Added in 32 bits, 0xFFFFFFF0 and 0x20 wrap round to 0x10, an end that lies before the node's
    // own start.
    wrapped.headerPos = 0xFFFFFFF0u;
    wrapped.valuePos = 0xFFFFFFF2u;
    wrapped.totalLength = 0x20;
    wrapped.valueLength = 0x1E;
    EXPECT_FALSE(tree.getTlvBytes(wrapped, out));
    EXPECT_TRUE(out == bytes({0x41, 0x42}));
}

TEST(TlvTree, DumpLayout)
{
    // A node whose value starts at source position 7 and is 25 bytes long: 4, 10, 10, 1.
    ByteBuffer data = bytes({0x01, 0x00, 0x01, 0x00, 0x04, 0x81, 0x19});
    for (int i = 0; i < 25; ++i)
        data.append(static_cast<BYTE>(0xA0 + i % 16)); // no valid inner TLV run
    // FF opens a multi-byte identifier, and the bytes after it, A1 to AF and A0, all have the
    // continuation bit set. It never ends, so the value gets no children and prints as plain
    // bytes.
    data[7] = 0xFF;
    TlvTree tree;
    tree.setData(data);
    tree.parseSequence();
    ASSERT_EQ(tree.children.size(), 3u);
    ASSERT_EQ(tree.children[2].valuePos, 7u);

    std::vector<std::string> lines;
    tree.dumpLines(lines);
    const std::string separator = "/*-----------------------------------------*/";
    ASSERT_EQ(separator.size(), 45u);
    // Three spaces per level: the root's empty header line has 3, a top-level header 6, its value
    // 9. An empty value still gives a line of indentation. No separator stands between the root
    // and the first TLV.
    const std::vector<std::string> head = {
        "   ",                  // the root has no header bytes
        "      01 00 ", "         ", separator,
        "      01 00 ", "         ", separator,
        "      04 81 19 ",
    };
    ASSERT_GE(lines.size(), head.size() + 4);
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(lines[i], head[i]) << i;
    EXPECT_EQ(lines[head.size()], "         FF A1 A2 A3 ");
    // Reads to the last line, so it also proves that nothing, not even a separator, follows the
    // final value.
    EXPECT_EQ(groupsPerLine(lines, head.size()), (std::vector<int>{4, 10, 10, 1}));

    // Nested nodes indent by three per level; separators only between top-level TLVs;
    // a value ending at a multiple of 10 leaves a line of indentation only.
    TlvTree nested;
    // The last value lies at positions 7 to 10. The line breaks after 10 with no bytes left, which
    // is where the closing line of bare indentation comes from.
    nested.parse(bytes({0x30, 0x09, 0x04, 0x01, 0x11, 0x04, 0x04, 0x21, 0x22, 0x23, 0x24}));
    lines.clear();
    nested.dumpLines(lines);
    const std::vector<std::string> expected = {
        "   ",
        "      30 09 ",
        "         04 01 ",
        "            11 ",
        "         04 04 ",
        "            21 22 23 24 ",
        "            ",
    };
    EXPECT_EQ(lines, expected);

    // At most 288 value bytes, then "...".
    ByteBuffer large = bytes({0x04, 0x82, 0x01, 0x2C});
    // 0x012C is 300, and the FF fill again forms an identifier without an end, so the whole value
    // is printed as bytes.
    large.resize(4 + 300, 0xFF);
    TlvTree big;
    big.parse(large);
    lines.clear();
    big.dumpLines(lines);
    ASSERT_EQ(lines.back(), "...");
    int shown = 0;
    for (int c : groupsPerLine(std::vector<std::string>(lines.begin() + 2, lines.end() - 1), 0))
        shown += c;
    EXPECT_EQ(shown, 288);

    // A root whose extent no longer fits the source names the position.
    TlvTree stale;
    stale.parse(bytes({0x04, 0x01, 0x41}));
    stale.setData(bytes({0x04}));
    // The root still has its old extent of 3 bytes over a source of 1. With its child removed by
    // hand the root prints its own value: the byte at 0, then the message at position 1.
    stale.children.clear();
    lines.clear();
    stale.dumpLines(lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "      04 value pos(1) > size source(1)");
}

TEST(TlvTree, DumpIntoFrameTrace)
{
    ScratchDir dir;
    TlvTree tree;
    tree.parse(bytes({0x04, 0x01, 0x41}));
    {
        TraceCapture capture(dir / "trace.txt");
        // Provides the ctx that dump writes to, and is opened while the capture is already
        // running.
        CTX_SCOPE("TlvTreeTest::dump");
        tree.dump(ctx);
        EXPECT_TRUE(capture.text().find("04 01 ") != std::string::npos) << capture.text();
    }
    {
        // Tracing off: nothing is written.
        CTX_SCOPE("TlvTreeTest::quiet");
        // No check follows: the call only has to return normally when no trace is open.
        tree.dump(ctx);
    }
}

TEST(TlvTree, DumpIntoCardTrace)
{
    TlvTree tree;
    tree.parse(bytes({0x04, 0x01, 0x41}));
    ByteBuffer text;
    CwlProtokollMem listener(&text, false, false);
    {
        CwlThInvocation holder("TlvTreeTest::holder");
        {
            CwlThInvocation quiet("TlvTreeTest::quiet");
            cwlThreadListeners()->add(&listener);
            tree.dump(&quiet); // opened before the listener: not active, nothing written
        }
        // Opened after the listener was added, so this one is active and its dump is written.
        CwlThInvocation scope("TlvTreeTest::dump");
        tree.dump(&scope);
        // The listener is a local object registered by address, so it has to leave the thread's
        // list before the function ends.
        cwlThreadListeners()->remove(&listener);
    }
    // An exact match of the whole text, one newline per dump line, so output from the quiet scope
    // or extra lines around the dump would fail it.
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "   \n      04 01 \n         41 \n");
}

TEST(TlvTree, DeepNestingStopsAtTheDepthLimit)
{
    // 100 000 nested constructed values with three-byte lengths.
    const int levels = 100000;
    // Each level takes 5 bytes, 30 83 and three of length, and the innermost value is the TLV 05
    // 00.
    ByteBuffer data;
    data.resize(levels * 5 + 2);
    for (int i = 0; i < levels; ++i) {
        // The length of level i covers all levels inside it plus the last 2 bytes. Level 0 gets
        // 99999 * 5 + 2 = 499997, or 07 A1 1D; the innermost gets 2.
        const unsigned rest = unsigned((levels - i - 1) * 5 + 2);
        data[i * 5] = 0x30;
        data[i * 5 + 1] = 0x83;
        data[i * 5 + 2] = BYTE(rest >> 16);
        data[i * 5 + 3] = BYTE(rest >> 8);
        data[i * 5 + 4] = BYTE(rest);
    }
    data[levels * 5] = 0x05;
    data[levels * 5 + 1] = 0x00;
    TlvTree tree;
    tree.parse(data);
    int depth = 0;
    for (const TlvNode* node = &tree.root(); !node->children.empty(); node = &node->children[0])
        ++depth;
    // Every level has one child, so the first-child walk measures the full depth. It must stop
    // exactly at the limit, with the rest left as an undivided value of the deepest node.
    EXPECT_EQ(depth, TlvTree::maxDepth);
    TlvNode* found = nullptr;
    // The 05 lies far below the limit and never became a node, so a search cannot see it.
    EXPECT_FALSE(tree.find(found, "%T05"));
    // In a single chain the pre-order number equals the depth, so number maxDepth is the deepest
    // node.
    EXPECT_TRUE(tree.findByIndex(TlvTree::maxDepth, found));
    std::vector<std::string> lines;
    tree.dumpLines(lines);
    EXPECT_EQ(lines.back(), "...");
}

namespace {

// Checks the structural promises on every node and runs every query; any read outside the
// source would stop the process through the buffer's bounds check.
void exerciseTree(TlvTree& tree)
{
    // Kept in 64 bits, like the running position below, so that sums of 32-bit offsets and lengths
    // cannot wrap.
    const std::uint64_t size = unsigned(tree.source().size());
    // A std::function because the lambda calls itself by name. A failing ASSERT leaves only the
    // current call of it, so the enclosing calls still go on with their siblings.
    std::function<void(const TlvNode&, int)> check = [&](const TlvNode& node, int depth) {
        ASSERT_TRUE(node.isWithin(size));
        ASSERT_LE(depth, TlvTree::maxDepth);
        std::uint64_t pos = node.valuePos;
        for (const TlvNode& child : node.children) {
            // Children lie end to end: the first starts at the parent's value and each next one
            // where the last ended.
            ASSERT_EQ(child.headerPos, pos);
            pos = child.endPos();
            check(child, depth + 1);
        }
        // Below the root, children must fill their parent's value to the last byte, since a value
        // that splits only partly gets none. The root is not held to this.
        if (!node.children.empty() && &node != &tree.root()) {
            ASSERT_EQ(pos, node.endPos());
        }
        ByteBuffer out;
        ASSERT_TRUE(tree.getTlvBytes(node, out));
        ASSERT_EQ(unsigned(out.size()), node.totalLength);
        TlvNode* same = nullptr;
        ASSERT_TRUE(tree.locateNode(node, same));
        TlvNode* parent = nullptr;
        if (&node != &tree.root()) {
            ASSERT_TRUE(tree.findParent(node, parent));
        }
    };
    check(tree.root(), 0);

    for (const char* pattern : {"", "%T02", "%T30 %L03", "%V00", "%T9F", "%L00"}) {
        int index = 0;
        TlvNode* found = nullptr;
        int guard = 0;
        // The empty pattern leaves the index in place, so *pattern ends the loop after its first
        // call. The guard bounds the others should an index ever stop moving.
        while (tree.findNext(index, found, pattern) && *pattern && ++guard < 10000) {
        }
        tree.findFrom(&tree, found, pattern);
    }
    TlvNode* node = nullptr;
    // Ends by itself at the first number past the last node.
    for (int n = 0; tree.findByIndex(n, node); ++n) {
    }
    std::vector<std::string> lines;
    tree.dumpLines(lines);
}

} // namespace

TEST(TlvTree, MutationSweepStaysInsideTheSource)
{
    // The fixed seed makes each run produce the same inputs, so the round number in a failure
    // message is enough to reproduce it.
    std::mt19937 random(20240611);
    const ByteBuffer seeds[] = {
        bytes({0x30, 0x0F, 0x02, 0x01, 0x01, 0x30, 0x03, 0x02, 0x01, 0x02, 0x02, 0x02, 0x00, 0x03, 0x04, 0x01, 0x2A}),
        bytes({0x6F, 0x10, 0x84, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10, 0xA5, 0x05, 0x9F, 0x38, 0x02, 0x9F, 0x1A}),
        bytes({0x9F, 0x81, 0x22, 0x81, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x5A, 0x82, 0x00, 0x01, 0x77}),
    };
    for (int round = 0; round < 20000; ++round) {
        ByteBuffer data;
        // Every fourth round uses 0 to 39 random bytes, the empty buffer included. The others make
        // 1 to 4 edits to a well-formed seed, which gets deeper into the parser than pure noise.
        if (round % 4 == 0) {
            data.resize(int(random() % 40));
            for (int i = 0; i < data.size(); ++i)
                data[i] = BYTE(random());
        } else {
            data = seeds[round % 3];
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const int kind = int(random() % 3);
                // May equal the size, which is valid only for an insertion, as an append. An
                // overwrite or a removal drawn at that place is skipped.
                const int at = int(random() % unsigned(data.size() + 1));
                if (kind == 0 && at < data.size())
                    data[at] = BYTE(random());
                else if (kind == 1)
                    data.insert(at, BYTE(random()));
                else if (at < data.size())
                    data.eraseAt(at);
            }
        }
        SCOPED_TRACE(round);
        // One tree goes through all three ways of parsing, so nodes left over from an earlier
        // parse would fail the checks.
        TlvTree tree;
        tree.parse(data);
        exerciseTree(tree);
        tree.setData(data);
        tree.parseSequence();
        exerciseTree(tree);
        // parseWrapped writes its header into the buffer it is given, so it gets a copy.
        ByteBuffer wrapped = data;
        tree.parseWrapped(wrapped);
        exerciseTree(tree);
        // A fatal failure inside exerciseTree ends only that function; without this test the
        // remaining rounds would run on and bury the first report.
        if (HasFatalFailure())
            return;
    }
}
