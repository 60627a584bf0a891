/*
 * Tries every value as a run of TLVs and keeps the resulting nodes for searching, navigation,
 * extraction and dumps. Bytes enter through setData; parse or parseSequence then resets the root
 * and lets parseNode recurse, and later calls resolve node positions against sourceBytes. Searches
 * with a non-empty pattern go through search, which overwrites the tree's pattern fields before
 * matchNode walks the nodes, so two searches on one tree must not overlap. The Copy forms wrap the
 * pointer forms. Loading alone leaves the old nodes in place, so a parse must follow before nodes
 * and source agree again.
 */
#include "asn1/TlvTree.h"

#include "foundation/threads/CwlThInvocation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// TlvNode

bool TlvNode::isWithin(std::uint64_t limit) const
{
    if (valuePos < headerPos)
        return false;
    // Summed in 64 bits: in 32 bits a large valuePos plus valueLength could wrap to a small number
    // and pass. Header 4, value 6, lengths 5 and 3 agree, as 6 + 3 = 4 + 5.
    if (std::uint64_t(valuePos) + valueLength != endPos())
        return false;
    return endPos() <= limit;
}

// Works on copies as well as on nodes of the tree. It compares positions, not bytes, so a key
// taken from other source data matches whatever node has the same layout.
bool TlvNode::sameLocation(const TlvNode& other) const
{
    return headerPos == other.headerPos && valuePos == other.valuePos &&
           totalLength == other.totalLength && valueLength == other.valueLength && tag == other.tag;
}

// ---------------------------------------------------------------------------------------------
// Loading and parsing

void TlvTree::setData(const ByteBuffer& data)
{
    sourceBytes.assign(data);
}

void TlvTree::setData(const BYTE* bytes, int length)
{
    // Cleared before the test, so a null pointer or a length of zero or less leaves an empty
    // source, not the previous one.
    sourceBytes.clear();
    if (bytes && length > 0)
        sourceBytes.insert(0, bytes, length);
}

BYTE TlvTree::sourceByte(std::uint32_t pos) const
{
    // Checked access: the parser tests every position first, so this never fails.
    return sourceBytes[static_cast<unsigned int>(pos)];
}

// Makes the root span the whole source, which gives parseNode its outer bound. Clearing the
// children ends the life of every node pointer handed out earlier.
void TlvTree::resetRoot()
{
    const auto size = static_cast<std::uint32_t>(sourceBytes.size());
    headerPos = 0;
    valuePos = 0;
    totalLength = size;
    valueLength = size;
    tag = 0;
    singleByteTag = true;
    children.clear();
}

// Reads one TLV at pos and appends it to parent. Only success moves pos, past the TLV; on failure
// pos and parent are as before, which lets callers loop until false and then use pos as the end of
// the run. With top set, the parent's extent shrinks to this TLV.
bool TlvTree::parseNode(bool top, std::uint32_t& pos, TlvNode& parent, int depth)
{
    const std::uint64_t size = static_cast<std::uint32_t>(sourceBytes.size());
    const std::uint64_t parentEnd = parent.endPos();
    if (depth > maxDepth)
        return false;
    // A TLV needs at least an identifier and a length byte, so one byte left in the source is not
    // enough. The header is read against the source size; whether it also stays inside the parent
    // is settled by isWithin below.
    if (pos >= parentEnd || parent.valueLength > size || std::uint64_t(pos) + 1 >= size)
        return false;

    TlvNode node;
    node.headerPos = pos;
    node.tag = sourceByte(pos);
    node.singleByteTag = true;

    // Identifier bytes (X.690): after a first byte with the low five bits set, every byte up
    // to and including the first one with bit 8 clear.
    std::uint64_t q = std::uint64_t(pos) + 1;
    if ((node.tag & 0x1F) == 0x1F) {
        node.singleByteTag = false;
        for (;;) {
            // Testing q + 1 keeps one byte in reserve, so that the length byte can still be read
            // once the identifier ends.
            if (q + 1 >= size || q >= parentEnd)
                return false;
            const BYTE b = sourceByte(static_cast<std::uint32_t>(q));
            ++q;
            if ((b & 0x80) == 0)
                break;
        }
    }

    // Length. q < size holds here: for a one-byte identifier from the test above, for a
    // longer one from the loop.
    const BYTE first = sourceByte(static_cast<std::uint32_t>(q));
    ++q;
    std::uint64_t length = 0;
    if (first < 0x80) {
        length = first;
    } else if (first >= 0x81 && first <= 0x83) {
        const int count = first - 0x80;
        // A long form therefore needs a byte after it even when it says zero: 04 81 00 at the end
        // of the source is refused, while 04 00 is accepted.
        if (q + count >= size) // the value's first position must lie inside the source
            return false;
        // Big-endian: 82 01 05 gives 1, then 1 * 256 + 5 = 261.
        for (int i = 0; i < count; ++i)
            length = length * 256 + sourceByte(static_cast<std::uint32_t>(q + i));
        q += count;
    } else {
        return false; // indefinite form (80) and lengths of four or more bytes
    }
    const std::uint64_t total = (q - pos) + length;
    if (total > 0xFFFFFFFFull)
        return false;
    node.valuePos = static_cast<std::uint32_t>(q);
    node.valueLength = static_cast<std::uint32_t>(length);
    node.totalLength = static_cast<std::uint32_t>(total);

    const std::uint32_t savedTotal = parent.totalLength;
    const std::uint32_t savedValue = parent.valueLength;
    // Narrowed before the limit is computed, so on success the root ends where the TLV ends and
    // trailing bytes fall outside it.
    if (top) {
        parent.totalLength = node.totalLength;
        parent.valueLength = node.totalLength;
    }
    const std::uint64_t limit = std::min<std::uint64_t>(size, std::uint64_t(parent.valuePos) + parent.valueLength);
    if (!node.isWithin(limit)) {
        if (top) { // the root keeps the whole source as its extent
            parent.totalLength = savedTotal;
            parent.valueLength = savedValue;
        }
        return false;
    }

    // Children, whatever the constructed bit says: a run of TLVs that fills the value exactly.
    std::uint32_t inner = node.valuePos;
    // In 6F 04 83 02 3F 00 the value of 6F starts at 2 and holds 83, which ends at 6, the end of
    // 6F. The value 3F 00 stays primitive: 3F announces a longer identifier and no length byte
    // follows. Each success advances inner by at least two bytes, so the loop ends.
    while (parseNode(false, inner, node, depth + 1)) {
    }
    pos = static_cast<std::uint32_t>(node.endPos());
    // A run that stops early is no structure: in the value 04 01 AA 05 the first TLV ends one byte
    // short, so its node is dropped again.
    if (!node.children.empty() && node.children.back().endPos() != node.endPos())
        node.children.clear();

    // The node is moved away here, so pos had to be taken from it beforehand.
    parent.children.push_back(std::move(node));
    return true;
}

int TlvTree::parse()
{
    resetRoot();
    std::uint32_t pos = 0;
    // The result is dropped; a caller recognises failure by a root without children that still
    // spans the whole source.
    parseNode(true, pos, *this, 1);
    return 0;
}

int TlvTree::parse(const ByteBuffer& data)
{
    setData(data);
    return parse();
}

int TlvTree::parseSequence()
{
    resetRoot();
    const std::uint32_t size = static_cast<std::uint32_t>(sourceBytes.size());
    std::uint32_t pos = 0;
    int count = 0;
    bool any = false;
    // The root keeps the full source as its extent during the loop, so each TLV is bounded by the
    // source alone; the extent is cut down afterwards.
    while (parseNode(false, pos, *this, 1)) {
        any = true;
        if (++count > maxSequenceCount)
            break;
        // Tested only after a TLV was read: 00 00 at position 0 becomes a node with an empty
        // value. The subtraction cannot wrap, since a parsed TLV ends within the source.
        if (size - pos >= 2 && sourceByte(pos) == 0 && sourceByte(pos + 1) == 0)
            break; // filler after the data
    }
    headerPos = 0;
    valuePos = 0;
    // With nothing parsed the root keeps the whole source; otherwise it ends before the filler or
    // the failing TLV.
    totalLength = any ? pos : size;
    valueLength = totalLength;
    return 0;
}

// The wrapper becomes the root's only child and the data's TLVs its children, one level deeper
// than with parse. They appear only if their run ends exactly at the end of the data. The caller's
// buffer stays lengthened, so a second call would wrap it again.
int TlvTree::parseWrapped(ByteBuffer& data)
{
    const auto n = static_cast<std::uint32_t>(data.size());
    // Six bytes cover the longest case: identifier, length prefix and four length bytes. 300 bytes
    // of data give 00 82 01 2C.
    BYTE header[6];
    int h = 0;
    header[h++] = 0x00;
    if (n <= 0x7F) {
        header[h++] = static_cast<BYTE>(n);
    } else {
        const int count = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
        header[h++] = static_cast<BYTE>(0x80 + count);
        for (int i = count - 1; i >= 0; --i)
            header[h++] = static_cast<BYTE>(n >> (8 * i));
    }
    data.insert(0, header, h);
    setData(data);
    return parse();
}

// ---------------------------------------------------------------------------------------------
// Patterns and searching

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two hex digits as one byte; false when either is not a digit.
bool hexPairToByte(const char* p, BYTE& out)
{
    const int hi = hexValue(p[0]);
    const int lo = hexValue(p[1]);
    if (hi < 0 || lo < 0)
        return false;
    out = static_cast<BYTE>(hi * 16 + lo);
    return true;
}

// 'T', 'L' or 'V' when a token starts at p (two characters available), else 0.
char tokenAt(const char* p)
{
    if (p[0] == '%' && (p[1] == 'T' || p[1] == 'L' || p[1] == 'V'))
        return p[1];
    return 0;
}

} // namespace

void TlvTree::parsePattern(const char* pattern)
{
    // Clearing the flags is enough to forget the last pattern, because patternTag, patternLength
    // and patternValue count only while their flag is set.
    hasTag = false;
    hasLength = false;
    hasValue = false;
    if (!pattern)
        return;
    const std::size_t n = std::strlen(pattern);
    std::size_t i = 0;
    while (n - i >= 2) {
        const char token = tokenAt(pattern + i);
        if (!token) {
            ++i;
            continue;
        }
        i += 2;
        if (token == 'T') {
            // A token directly after "%T" is left for the next round, so "%T%L02" sets just the
            // length.
            if (n - i < 2 || tokenAt(pattern + i))
                continue;
            BYTE b = 0;
            if (hexPairToByte(pattern + i, b)) {
                patternTag = b;
                hasTag = true;
            }
            i += 2;
            continue;
        }
        if (token == 'L')
            patternLength = 0;
        else
            patternValue.clear();
        BYTE b = 0;
        // Pairs must follow without a gap: "%V3F00 01" gives the prefix 3F 00, as the blank ends
        // the run and 01 is skipped. "%L0105" gives 1 * 256 + 5 = 261.
        while (n - i >= 2 && !tokenAt(pattern + i) && hexPairToByte(pattern + i, b)) {
            if (token == 'L') {
                patternLength = patternLength * 256 + b;
                hasLength = true;
            } else {
                patternValue.append(b);
                hasValue = true;
            }
            i += 2;
        }
    }
}

bool TlvTree::nodeMatchesPattern(const TlvNode& node) const
{
    // Text without a usable token would otherwise match every node.
    if (!hasTag && !hasLength && !hasValue)
        return false;
    if (hasTag && node.tag != patternTag)
        return false;
    if (hasLength && node.valueLength != patternLength)
        return false;
    if (hasValue) {
        const auto prefix = static_cast<std::uint32_t>(patternValue.size());
        // The node may come from a caller or from before a reload, so its position is tested
        // before bytes are compared.
        if (node.valueLength < prefix || !node.isWithin(static_cast<std::uint32_t>(sourceBytes.size())))
            return false;
        if (prefix > 0 && std::memcmp(sourceBytes.bufferPtr(static_cast<unsigned int>(node.valuePos)),
                                      patternValue.data(), prefix) != 0)
            return false;
    }
    return true;
}

// Counts matches in pre-order and takes the first whose number is not below requested. With
// requested 1, the first match raises count to 1 and the second is taken, leaving requested at 2
// for the next call. The subtree of a skipped match is searched too. On failure requested is
// unchanged.
bool TlvTree::matchNode(const TlvNode& node, int& requested, int& count, const TlvNode*& found) const
{
    if (!node.isWithin(static_cast<std::uint32_t>(sourceBytes.size())))
        return false; // skipped with its subtree
    if (nodeMatchesPattern(node)) {
        if (count >= requested) {
            requested = count + 1;
            found = &node;
            return true;
        }
        ++count;
    }
    for (const TlvNode& child : node.children)
        if (matchNode(child, requested, count, found))
            return true;
    return false;
}

bool TlvTree::search(int& requested, const TlvNode* start, const TlvNode*& found, const char* pattern)
{
    // Parsed before the test of start, so the pattern fields change even when start is null.
    parsePattern(pattern);
    if (!start)
        return false;
    int count = 0;
    return matchNode(*start, requested, count, found);
}

bool TlvTree::find(TlvNode*& out, const char* pattern)
{
    if (!pattern)
        return false;
    if (!*pattern) {
        // The root may still describe an earlier, longer source if setData ran without a parse.
        if (!isWithin(static_cast<std::uint32_t>(sourceBytes.size())))
            return false;
        out = this;
        return true;
    }
    // Any number not above 0 selects the first match. The root takes part with identifier 00, so
    // "%T00" finds the root itself first.
    int requested = -1;
    const TlvNode* found = nullptr;
    if (!search(requested, this, found, pattern))
        return false;
    out = const_cast<TlvNode*>(found);
    return true;
}

// Every call walks again from the root and skips index matches, so the tree and the pattern must
// stay the same between calls. A caller's loop needs a non-empty pattern to end, as the empty one
// yields the root each time.
bool TlvTree::findNext(int& index, TlvNode*& out, const char* pattern)
{
    if (!pattern)
        return false;
    if (!*pattern) {
        if (!isWithin(static_cast<std::uint32_t>(sourceBytes.size())))
            return false;
        out = this;
        return true;
    }
    int requested = index;
    const TlvNode* found = nullptr;
    if (!search(requested, this, found, pattern))
        return false;
    index = requested;
    out = const_cast<TlvNode*>(found);
    return true;
}

// The positions under start are resolved against this tree's source, so start must be a node of
// this tree or a copy of one.
bool TlvTree::findFrom(const TlvNode* start, TlvNode*& out, const char* pattern)
{
    if (!pattern || !*pattern)
        return false;
    int requested = -1;
    const TlvNode* found = nullptr;
    if (!search(requested, start, found, pattern))
        return false;
    out = const_cast<TlvNode*>(found);
    return true;
}

bool TlvTree::findNextFrom(int& index, const TlvNode* start, TlvNode*& out, const char* pattern)
{
    if (!pattern || !*pattern)
        return false;
    int requested = index;
    const TlvNode* found = nullptr;
    if (!search(requested, start, found, pattern))
        return false;
    index = requested;
    out = const_cast<TlvNode*>(found);
    return true;
}

bool TlvTree::findCopy(TlvNode& out, const char* pattern)
{
    TlvNode* found = nullptr;
    if (!find(found, pattern))
        return false;
    // The copy outlives the next parse, but its positions still refer to the source it was found
    // in. For the root only the node part is copied, not the source.
    out = *found;
    return true;
}

bool TlvTree::findNextCopy(int& index, TlvNode& out, const char* pattern)
{
    TlvNode* found = nullptr;
    if (!findNext(index, found, pattern))
        return false;
    out = *found;
    return true;
}

bool TlvTree::findFromCopy(const TlvNode* start, TlvNode& out, const char* pattern)
{
    TlvNode* found = nullptr;
    if (!findFrom(start, found, pattern))
        return false;
    out = *found;
    return true;
}

bool TlvTree::findNextFromCopy(int& index, const TlvNode* start, TlvNode& out, const char* pattern)
{
    TlvNode* found = nullptr;
    if (!findNextFrom(index, start, found, pattern))
        return false;
    out = *found;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool TlvTree::getChild(unsigned index, const TlvNode* node, TlvNode*& out)
{
    if (!node || index >= node->children.size())
        return false;
    out = const_cast<TlvNode*>(&node->children[index]);
    return true;
}

bool TlvTree::getChildCopy(unsigned index, const TlvNode* node, TlvNode& out)
{
    TlvNode* found = nullptr;
    if (!getChild(index, node, found))
        return false;
    out = *found;
    return true;
}

namespace {

// Pre-order walk: counts n down; the node where it reaches 0 is the result.
const TlvNode* nodeByIndex(const TlvNode& node, int& n)
{
    // n is shared by the whole recursion. For a root with children A and B, and A1 inside A, n = 3
    // falls to 2 at the root, 1 at A and 0 at A1, so B is the result.
    if (n == 0)
        return &node;
    --n;
    for (const TlvNode& child : node.children)
        if (const TlvNode* found = nodeByIndex(child, n))
            return found;
    return nullptr;
}

// Looks at the direct children before descending and does not compare the starting node itself,
// which is why the root has no parent to find.
const TlvNode* parentOf(const TlvNode& node, const TlvNode& key)
{
    for (const TlvNode& child : node.children)
        if (child.sameLocation(key))
            return &node;
    for (const TlvNode& child : node.children)
        if (const TlvNode* found = parentOf(child, key))
            return found;
    return nullptr;
}

// At most one node of a parsed tree can match: a child starts after its parent's header and
// siblings do not overlap.
const TlvNode* nodeEqualTo(const TlvNode& node, const TlvNode& key)
{
    if (node.sameLocation(key))
        return &node;
    for (const TlvNode& child : node.children)
        if (const TlvNode* found = nodeEqualTo(child, key))
            return found;
    return nullptr;
}

} // namespace

bool TlvTree::findByIndex(int n, TlvNode*& out)
{
    return findByIndexFrom(n, this, out);
}

bool TlvTree::findByIndexCopy(int n, TlvNode& out)
{
    return findByIndexFromCopy(n, this, out);
}

bool TlvTree::findByIndexFrom(int n, const TlvNode* start, TlvNode*& out)
{
    // A negative n would be counted further down and not reach 0.
    if (!start || n < 0)
        return false;
    const TlvNode* found = nodeByIndex(*start, n);
    if (!found)
        return false;
    out = const_cast<TlvNode*>(found);
    return true;
}

bool TlvTree::findByIndexFromCopy(int n, const TlvNode* start, TlvNode& out)
{
    TlvNode* found = nullptr;
    if (!findByIndexFrom(n, start, found))
        return false;
    out = *found;
    return true;
}

bool TlvTree::findParent(const TlvNode& key, TlvNode*& out)
{
    const TlvNode* found = parentOf(*this, key);
    if (!found)
        return false;
    out = const_cast<TlvNode*>(found);
    return true;
}

bool TlvTree::findParentCopy(const TlvNode& key, TlvNode& out)
{
    TlvNode* found = nullptr;
    if (!findParent(key, found))
        return false;
    out = *found;
    return true;
}

bool TlvTree::locateNode(const TlvNode& key, TlvNode*& out)
{
    const TlvNode* found = nodeEqualTo(*this, key);
    if (!found)
        return false;
    out = const_cast<TlvNode*>(found);
    return true;
}

bool TlvTree::locateNodeCopy(const TlvNode& key, TlvNode& out)
{
    TlvNode* found = nullptr;
    if (!locateNode(key, found))
        return false;
    out = *found;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Extraction

bool TlvTree::getTlvBytes(const TlvNode& node, ByteBuffer& out) const
{
    // Tested before out is cleared, so a refused node leaves the caller's buffer intact.
    if (!node.isWithin(static_cast<std::uint32_t>(sourceBytes.size())))
        return false;
    out.clear();
    out.insert(0, sourceBytes.bufferPtr(static_cast<unsigned int>(node.headerPos)),
               static_cast<int>(node.totalLength));
    return true;
}

bool TlvTree::getValueBytes(const TlvNode& node, ByteBuffer& out) const
{
    if (!node.isWithin(static_cast<std::uint32_t>(sourceBytes.size())))
        return false;
    out.clear();
    out.insert(0, sourceBytes.bufferPtr(static_cast<unsigned int>(node.valuePos)),
               static_cast<int>(node.valueLength));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Dump

void TlvTree::appendBytes(std::string& line, std::uint32_t from, std::uint32_t to, const char* what) const
{
    const auto size = static_cast<std::uint32_t>(sourceBytes.size());
    char text[64];
    for (std::uint32_t p = from; p < to; ++p) {
        if (p >= size) {
            // With "header" and two full-width numbers the message takes 50 characters, which fits
            // the buffer.
            std::snprintf(text, sizeof text, "%s pos(%i) > size source(%i)", what, static_cast<int>(p),
                          static_cast<int>(size));
            line += text;
            return;
        }
        std::snprintf(text, sizeof text, "%2.2X ", sourceByte(p));
        line += text;
    }
}

void TlvTree::dumpNode(const TlvNode& node, int depth, std::vector<std::string>& lines) const
{
    const std::uint64_t size = static_cast<std::uint32_t>(sourceBytes.size());
    std::string header(3 * (depth + 1), ' ');
    // The root has no header bytes, so its line is blanks only.
    appendBytes(header, node.headerPos, node.valuePos, "header");
    lines.push_back(header);

    if (!node.children.empty()) {
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            // The address comparison picks out the root, so separators appear only between
            // top-level TLVs.
            if (i > 0 && &node == static_cast<const TlvNode*>(this))
                lines.push_back("/*" + std::string(41, '-') + "*/");
            dumpNode(node.children[i], depth + 1, lines);
        }
        return;
    }

    // A root without children also gets here, so data that did not parse is shown as raw bytes.
    const std::string indent(3 * (depth + 2), ' ');
    const std::uint32_t shown = std::min(node.valueLength, maxDumpValueBytes);
    const std::uint64_t end = std::uint64_t(node.valuePos) + shown;
    std::string line = indent;
    for (std::uint64_t p = node.valuePos; p < end; ++p) {
        appendBytes(line, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(p) + 1, "value");
        if (p >= size)
            break; // the message ends the byte list
        // The first byte is exempt: a value at 10 to 21 breaks after 20, giving lines of eleven
        // bytes and one.
        if (p % 10 == 0 && p != node.valuePos) {
            lines.push_back(line);
            line = indent;
        }
    }
    // Also reached with nothing added since the last break, so an empty value, or one ending at a
    // multiple of 10, leaves a line of blanks.
    lines.push_back(line);
    if (node.valueLength > maxDumpValueBytes)
        lines.push_back("...");
}

void TlvTree::dumpLines(std::vector<std::string>& lines) const
{
    dumpNode(*this, 0, lines);
}

void TlvTree::dump(CwlThInvocation* scope) const
{
    // Tested first, so no lines are built when nothing is traced.
    if (!scope || !scope->isActive())
        return;
    std::vector<std::string> lines;
    dumpLines(lines);
    for (const std::string& line : lines)
        scope->traceLine(line.c_str());
}

void TlvTree::dump(TraceContext* caller) const
{
    if (!caller || !ctxIsTraced(caller))
        return;
    std::vector<std::string> lines;
    dumpLines(lines);
    for (const std::string& line : lines)
        ctxPrintf(caller, "%s", line.c_str());
}
