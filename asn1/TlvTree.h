// TlvTree: a BER-TLV tree over card data (file contents, command responses, reader data),
// built without knowing the data's schema.
//
// The tree keeps its own copy of the bytes (the source) and a tree of TlvNode values that
// hold positions into that copy. Callers read the position and length fields of the nodes
// directly and index their own buffers with them, so the node layout is part of the interface.
//
//     TlvTree tree;
//     tree.parse(response);                   // one TLV at position 0; bytes after it ignored
//     TlvNode* node = nullptr;
//     if (tree.find(node, "%T83 %L02"))       // identifier 83 with two value bytes
//         tree.getValueBytes(*node, value);
//
// Pattern language: "%T" and two hex digits select the first identifier byte, "%L" and hex
// pairs the value length (big-endian), "%V" and hex pairs a prefix of the value; blanks and
// other characters between the tokens are skipped. "%T9F22" selects on 9F alone.
//
// Malformed input never stops parsing and is never reported: a TLV that does not fit is left
// out together with everything after it at its level, and a value whose inner TLV run does
// not parse to its exact end counts as primitive. Nesting deeper than maxDepth levels is
// not descended into (the deep value stays primitive), so hostile input cannot exhaust the
// stack. Every read of the source is bounds-checked.
//
// A tree is a TlvNode itself: its base is the root, which stands for the parsed extent
// (identifier byte 00, headerPos and valuePos 0) and whose children are the top-level TLVs.
// A tree can therefore be passed wherever an operation takes a start node. Pointers that
// the operations hand out stay valid until the tree is parsed again or destroyed.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "platform/Win32Types.h"

#include <cstdint>
#include <string>
#include <vector>

class CwlThInvocation;

struct TlvNode {
    std::uint32_t headerPos = 0;   // first identifier byte
    std::uint32_t valuePos = 0;    // first value byte
    std::uint32_t totalLength = 0; // identifier, length and value bytes together
    std::uint32_t valueLength = 0; // value bytes
    BYTE tag = 0;                  // the first identifier byte only
    bool singleByteTag = true;     // the identifier is that one byte
    std::vector<TlvNode> children; // the TLVs inside the value, in source order

    // valuePos >= headerPos, valuePos + valueLength == headerPos + totalLength and
    // headerPos + totalLength <= limit.
    bool isWithin(std::uint64_t limit) const;
    // Equal on headerPos, valuePos, totalLength, valueLength and tag (neither the
    // identifier flag nor the children are compared).
    bool sameLocation(const TlvNode& other) const;
    // End of the TLV in the source (headerPos + totalLength).
    std::uint64_t endPos() const { return std::uint64_t(headerPos) + totalLength; }
};

class TlvTree : public TlvNode {
public:
    // Deepest nesting that is parsed into nodes: the top-level TLVs are level 1.
    static constexpr int maxDepth = 64;
    // parseSequence stops once more than this many top-level TLVs have been read.
    static constexpr int maxSequenceCount = 1000;
    // Value bytes that a dump shows per node.
    static constexpr std::uint32_t maxDumpValueBytes = 288;

    TlvTree() = default;

    // --- Loading and parsing ---

    // Copies the bytes into the source; the nodes are not touched.
    void setData(const ByteBuffer& data);
    void setData(const BYTE* bytes, int length);
    // One TLV at position 0; the root then spans exactly that TLV. Always 0.
    int parse();
    int parse(const ByteBuffer& data);
    // Consecutive top-level TLVs from position 0, up to a failing TLV, 1001 TLVs or two
    // 00 bytes of filler. Always 0.
    int parseSequence();
    // Puts a header (identifier 00 and the BER length of the data) in front of the caller's
    // buffer, so that node positions index both that buffer and the source, then loads the
    // buffer and parses it. Data of more than 16 777 215 bytes gets a four-byte length form,
    // which parsing rejects.
    int parseWrapped(ByteBuffer& data);

    const ByteBuffer& source() const { return sourceBytes; }
    TlvNode& root() { return *this; }
    const TlvNode& root() const { return *this; }

    // --- Searching by pattern ---
    // A null pattern gives false. On failure `out` is left as it was.

    // First match in pre-order from the root; an empty pattern gives the root (when it lies
    // inside the source).
    bool find(TlvNode*& out, const char* pattern);
    // The match with number `index` (from 0, pre-order from the root); on success index
    // becomes that number + 1. An empty pattern gives the root, index unchanged.
    bool findNext(int& index, TlvNode*& out, const char* pattern);
    // The same within the subtree of start (start included); an empty pattern gives false.
    bool findFrom(const TlvNode* start, TlvNode*& out, const char* pattern);
    bool findNextFrom(int& index, const TlvNode* start, TlvNode*& out, const char* pattern);
    // The same four, copying the found node (with its subtree) into the caller's node.
    bool findCopy(TlvNode& out, const char* pattern);
    bool findNextCopy(int& index, TlvNode& out, const char* pattern);
    bool findFromCopy(const TlvNode* start, TlvNode& out, const char* pattern);
    bool findNextFromCopy(int& index, const TlvNode* start, TlvNode& out, const char* pattern);

    // --- Navigation ---

    // The child with that index; false for a null node or an index not below the count.
    bool getChild(unsigned index, const TlvNode* node, TlvNode*& out);
    bool getChildCopy(unsigned index, const TlvNode* node, TlvNode& out);
    // The node with pre-order number n from the root (0 is the root).
    bool findByIndex(int n, TlvNode*& out);
    bool findByIndexCopy(int n, TlvNode& out);
    // The same counted from start (0 is start).
    bool findByIndexFrom(int n, const TlvNode* start, TlvNode*& out);
    bool findByIndexFromCopy(int n, const TlvNode* start, TlvNode& out);
    // The parent of the node equal to key (sameLocation); the root never matches a key.
    bool findParent(const TlvNode& key, TlvNode*& out);
    bool findParentCopy(const TlvNode& key, TlvNode& out);
    // The first node of the tree in pre-order, root included, equal to key (sameLocation).
    bool locateNode(const TlvNode& key, TlvNode*& out);
    bool locateNodeCopy(const TlvNode& key, TlvNode& out);

    // --- Extraction ---
    // False, out unchanged, when the node does not lie inside the source.

    // The totalLength bytes from headerPos.
    bool getTlvBytes(const TlvNode& node, ByteBuffer& out) const;
    // The valueLength bytes from valuePos.
    bool getValueBytes(const TlvNode& node, ByteBuffer& out) const;

    // --- Dump ---

    // The dump lines: per node its identifier and length bytes indented by 3 × (depth + 1)
    // blanks, then its children or its value bytes (at most 288, a line break after every
    // byte at a source position that is a multiple of 10, "..." when there are more),
    // with a separator line between the top-level TLVs.
    void dumpLines(std::vector<std::string>& lines) const;
    // Into the card trace: one line message per dump line, while the scope is active.
    void dump(CwlThInvocation* scope) const;
    // Into the frame trace: one trace line per dump line, when the caller's scope is traced.
    void dump(TraceContext* caller) const;

    // --- Pattern state (replaced by every search) ---

    // Parses a pattern text into the fields below.
    void parsePattern(const char* pattern);
    // Whether the node agrees with every field the pattern sets (false when none is set).
    bool nodeMatchesPattern(const TlvNode& node) const;

    bool hasTag = false;
    bool hasLength = false;
    bool hasValue = false;
    BYTE patternTag = 0;
    std::uint32_t patternLength = 0;
    ByteBuffer patternValue;

private:
    bool parseNode(bool top, std::uint32_t& pos, TlvNode& parent, int depth);
    void resetRoot();
    // Walks the subtree of node in pre-order; see the search operations.
    bool matchNode(const TlvNode& node, int& requested, int& count, const TlvNode*& found) const;
    bool search(int& requested, const TlvNode* start, const TlvNode*& found, const char* pattern);
    void dumpNode(const TlvNode& node, int depth, std::vector<std::string>& lines) const;
    void appendBytes(std::string& line, std::uint32_t from, std::uint32_t to, const char* what) const;
    BYTE sourceByte(std::uint32_t pos) const;

    ByteBuffer sourceBytes;
};
