/*
 * Implements a tree node for BER/DER data that is filled from bytes by a parser, read through
 * typed getters, changed by inserting children, written back, compared and dumped. A node holds
 * its identifier and length octets, and either content or an owned list of children; bit 0x20 of
 * the identifier decides which of the two counts. Parent links tie the tree together: length
 * changes climb along them and assignment uses them to detect overlapping trees, so code that
 * replaces the children has to link them again. Memory of deleted nodes is kept per thread for
 * reuse.
 */
#include "asn1/ASN1Object.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1ObjectFactory.h"
#include "asn1/ASN1Parser.h"
#include "asn1/ASN1TypeNames.h"
#include "asn1/BaseException.h"
#include "asn1/DerEncoder.h"
#include "asn1/ObjectIdentifier.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/text/TextConversions.h"
#include "foundation/text/Time.h"
#include "foundation/core/UniString.h"
#include "platform/TraceAddress.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>

#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define PALVORIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALVORIN_ASAN 1
#endif
#endif
#ifndef PALVORIN_ASAN
#define PALVORIN_ASAN 0
#endif

namespace {

const std::map<std::string, std::wstring> noOidNames;
// Not null at any time: setDumpOidNames puts noOidNames back for a null argument, so traverse can
// dereference what it loads. The pointer is atomic because the table may be exchanged while
// another thread writes a dump.
std::atomic<const std::map<std::string, std::wstring>*> dumpOidNames{&noOidNames};

// The decimal text of a decoded INTEGER as an int: the whole text, in range; false otherwise.
bool intFromDecimal(const std::string& text, int& out)
{
    int value = 0;
    const char* const first = text.data();
    const char* const last = first + text.size();
    // from_chars accepts a leading minus but neither blanks nor a plus sign, and it stops at the
    // first other character. So "12x" fails by the end check and "2147483648" by the range error
    // (with a 32-bit int); out keeps its value in both cases.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        return false;
    out = value;
    return true;
}

// Sums of lengths are formed as long long and cut to the int range here, so an oversized length
// ends at INT_MAX and does not wrap to a negative number.
int clampToInt(long long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

// --- node blocks ----------------------------------------------------------------------------

#if !PALVORIN_ASAN
namespace {

// The blocks of deleted nodes, kept for the next nodes of this thread: a list threaded through
// the blocks' first pointer. Plain data, so it stays usable while the thread's other objects
// are destroyed; NodeCacheDrain empties it when the thread ends and closes it for good.
struct NodeCache {
    void* head;
    int count;
    bool closed;
};

constexpr int nodeCacheLimit = 4096;
thread_local NodeCache nodeCache{nullptr, 0, false};

void drainNodeCache()
{
    while (nodeCache.head) {
        void* next = *static_cast<void**>(nodeCache.head);
        ::operator delete(nodeCache.head);
        nodeCache.head = next;
    }
    nodeCache.count = 0;
}

// Exists for its destructor, which runs at thread end. Once closed is set, nodes deleted later by
// other thread-local destructors go to the global operator and not into a list that nobody
// empties.
struct NodeCacheDrain {
    NodeCacheDrain() = default;
    NodeCacheDrain(const NodeCacheDrain&) = delete;
    NodeCacheDrain& operator=(const NodeCacheDrain&) = delete;
    ~NodeCacheDrain()
    {
        drainNodeCache();
        nodeCache.closed = true;
    }
};

// True while the thread's cache takes blocks; the first use on a thread arranges the drain at
// its end.
bool nodeCacheOpen()
{
    // Tested before the thread_local below is reached, because control must not pass through its
    // declaration again once the object has been destroyed.
    if (nodeCache.closed)
        return false;
    thread_local NodeCacheDrain drain;
    return true;
}

} // namespace
#endif

// Under AddressSanitizer every node goes to the global operators: a cached block would be the
// next node at once, and a dangling node pointer would read that live node unreported.
void* ASN1Object::operator new(std::size_t size)
{
#if !PALVORIN_ASAN
    // Only blocks of exactly this size circulate, so a derived class of another size falls through
    // to the global operator. The first pointer in the popped block is the next head.
    if (size == sizeof(ASN1Object) && nodeCache.head) {
        void* p = nodeCache.head;
        nodeCache.head = *static_cast<void**>(p);
        --nodeCache.count;
        return p;
    }
#endif
    return ::operator new(size);
}

void ASN1Object::operator delete(void* p, std::size_t size) noexcept
{
    if (p == nullptr)
        return;
#if !PALVORIN_ASAN
    // A block joins the cache of the thread that deletes it, which need not be the one that
    // allocated it. The open test comes last, so the drain is arranged only when a block is really
    // to be kept.
    if (size == sizeof(ASN1Object) && nodeCache.count < nodeCacheLimit && nodeCacheOpen()) {
        *static_cast<void**>(p) = nodeCache.head;
        nodeCache.head = p;
        ++nodeCache.count;
        return;
    }
#else
    (void)size;
#endif
    ::operator delete(p);
}

// --- ASN1Content ------------------------------------------------------------------------

ASN1Content::ASN1Content() = default;
ASN1Content::ASN1Content(const ASN1Content& other) = default;
ASN1Content& ASN1Content::operator=(const ASN1Content& other) = default;
ASN1Content::~ASN1Content() = default;

// --- construction, copy, destruction --------------------------------------------------------

ASN1Object::ASN1Object(int alwaysLong, int indefinite)
    : contentEnd(0), decodedLength(0), parsed(false), lengthAlwaysLong(alwaysLong != 0),
      encodeIndefinite(indefinite != 0), parent(nullptr)
{
}

// The copy is the root of a tree of its own: the parent link is not taken over, and the children
// copied with ASN1Content are linked to this node.
ASN1Object::ASN1Object(const ASN1Object& other)
    : ASN1Content(other), identifierOctets(other.identifierOctets), lengthOctets(other.lengthOctets),
      contentEnd(other.contentEnd), decodedLength(other.decodedLength), parsed(other.parsed),
      lengthAlwaysLong(other.lengthAlwaysLong), encodeIndefinite(other.encodeIndefinite),
      parent(nullptr)
{
    linkChildren();
}

// Takes over the value and the encoding flags but not the place in the tree: parent stays as it
// is, and the lengths of the nodes above are not adjusted.
ASN1Object& ASN1Object::operator=(const ASN1Object& other)
{
    if (this == &other)
        return *this;
    // When one node lies inside the other's subtree, replacing the children would delete the
    // source or read this node while it changes: copy the source out first.
    if (isInSubtreeOf(other, *this) || isInSubtreeOf(*this, other)) {
        const ASN1Object copy(other);
        return *this = copy;
    }
    ASN1Content::operator=(other);
    identifierOctets = other.identifierOctets;
    lengthOctets = other.lengthOctets;
    contentEnd = other.contentEnd;
    decodedLength = other.decodedLength;
    parsed = other.parsed;
    lengthAlwaysLong = other.lengthAlwaysLong;
    encodeIndefinite = other.encodeIndefinite;
    linkChildren();
    return *this;
}

// takeFrom leaves the two encoding flags alone, so they are taken in the initializer list here and
// by separate assignments in the move assignment.
ASN1Object::ASN1Object(ASN1Object&& other) noexcept
    : contentEnd(0), decodedLength(0), parsed(false), lengthAlwaysLong(other.lengthAlwaysLong),
      encodeIndefinite(other.encodeIndefinite), parent(nullptr)
{
    takeFrom(other);
}

ASN1Object& ASN1Object::operator=(ASN1Object&& other) noexcept
{
    if (this == &other)
        return *this;
    // When the source lies inside this node's own subtree, dropping the children would delete
    // it: take it out of the subtree first.
    if (isInSubtreeOf(other, *this)) {
        // Moving into a local node empties the source but leaves it in the subtree. The local has
        // no parent, so the nested assignment meets neither guard, and its children.clear() may
        // then delete the emptied source.
        ASN1Object moved(std::move(other));
        return *this = std::move(moved);
    }
    // When this node lies inside the source's subtree, taking the source's children would make
    // this node its own descendant, and emptying the source would delete this node: it gets a
    // copy, and the source keeps its value.
    if (isInSubtreeOf(*this, other)) {
        ASN1Object copy(other);
        return *this = std::move(copy);
    }
    lengthAlwaysLong = other.lengthAlwaysLong;
    encodeIndefinite = other.encodeIndefinite;
    takeFrom(other);
    return *this;
}

// Moves value, children and octets out of the other node and leaves it empty. The caller must have
// ruled out that either node lies inside the other's subtree, since children.clear() would then
// delete the source before its children and octets are taken, or this node would become its own
// descendant.
void ASN1Object::takeFrom(ASN1Object& other) noexcept
{
    content = std::move(other.content);
    children.clear();
    // The child pointers change lists: the other's list forgets them, so they are not deleted
    // with it.
    children.takeFrom(other.children);
    identifierOctets = std::move(other.identifierOctets);
    lengthOctets = std::move(other.lengthOctets);
    contentEnd = other.contentEnd;
    decodedLength = other.decodedLength;
    parsed = other.parsed;
    linkChildren();
    // The other stays where it is in its own tree (clear keeps its parent link).
    other.clear();
}

// Climbs the parent links from the node, so the cost is its depth and not the size of the tree. It
// starts at the parent: a node does not count as inside its own subtree. A missing parent link
// would hide an overlap from the assignments.
bool ASN1Object::isInSubtreeOf(const ASN1Object& node, const ASN1Object& root)
{
    for (const ASN1Object* p = node.parent; p; p = p->parent)
        if (p == &root)
            return true;
    return false;
}

// Members go in reverse order: length octets, identifier octets, then (ASN1Content) the
// children and the content.
ASN1Object::~ASN1Object() = default;

void ASN1Object::linkChildren()
{
    for (ASN1Object* child : children)
        if (child)
            child->parent = this;
}

// Empties the node for reuse. lengthAlwaysLong and encodeIndefinite survive, as they govern how
// later lengths are written and are not part of the value.
void ASN1Object::clear()
{
    parsed = false;
    content.clear();
    children.clear();
    identifierOctets.clear();
    lengthOctets.clear();
    decodedLength = 0;
    contentEnd = 0;
    // A node held in a tree stays linked to the node that holds it: a node rebuilt in place
    // (parse, setInt) is still inside that tree, and the guards against assigning a tree into its
    // own descendant follow the link.
}

// --- parsing --------------------------------------------------------------------------------

bool ASN1Object::parse(const ByteBuffer& bytes, int offset)
{
    // An offset outside the buffer is passed on as -1, which makes parseOctets give the parser a
    // size of 0. The real size goes along, so an empty buffer still gets its own error there.
    if (offset < 0 || offset >= bytes.size())
        return parseOctets(bytes.data(), bytes.size(), -1);
    return parseOctets(bytes.data() + offset, bytes.size() - offset, offset);
}

bool ASN1Object::parse(ASN1Bytes bytes)
{
    return parseOctets(bytes.data(), bytes.size(), 0);
}

// Of the offset only the sign counts; the callers have already moved the pointer. Empty input
// returns before clear, so the node keeps its former value, as it does when the parser's
// constructor throws. Once clear has run the old value is gone, whatever the outcome.
bool ASN1Object::parseOctets(const BYTE* octets, int size, int offset)
{
    CTX_SCOPE("ASN1Object::parse");
    if (size <= 0) {
        reportFormlessError(ctx, "Parsing ASN1-structure failed! Data is empty.");
        return false;
    }
    try {
        // The parser copies the octets once; the tree's contents are views into that copy. It
        // copies before the node is cleared: the octets may be this node's own content.
        ASN1Parser parser(octets, offset < 0 ? 0 : size);
        clear();
        parser.run(ctx, *this);
    } catch (const std::exception& e) {
        reportFormlessErrorInsert(ctx, "Ecxeption caught while parsing asn1 informations (message=%s)!",
                                  e.what());
        return false;
    } catch (...) {
        reportFormlessErrorInsert(ctx, "Eception caught while parsing asn1 informations!");
        return false;
    }
    // clear has reset this flag, so it is true here only if the parser run set it.
    return parsed;
}

bool ASN1Object::parse(const ByteBuffer& bytes)
{
    return parse(bytes, 0);
}

bool ASN1Object::parse(const ByteVec& bytes)
{
    return parse(static_cast<const ByteBuffer&>(bytes), 0);
}

// Stores the length octets and derives decodedLength and contentEnd. With position as the index of
// the first length octet, contentEnd is the index of the last content octet: position 10 and
// octets 82 01 00 give length 256 and 10 + 3 + 256 - 1 = 268. The indefinite form 80 gives length
// -1, and no octets give 0.
int ASN1Object::setLengthOctets(ASN1Bytes octets, int position)
{
    if (octets.data() != lengthOctets.data())
        lengthOctets = octets;
    long long length = 0;
    if (octets.size() > 0) {
        const BYTE first = octets[0];
        if (first < 0x80) {
            length = first;
        } else if (first == 0x80) {
            length = -1;
        } else {
            // The long form; a value beyond 31 bits is held as INT_MAX, which no input reaches.
            for (int i = 1; i < octets.size(); ++i) {
                length = (length << 8) | octets[i];
                if (length > INT_MAX) {
                    length = INT_MAX;
                    break;
                }
            }
        }
    }
    decodedLength = static_cast<int>(length);
    contentEnd = clampToInt(static_cast<long long>(position) + octets.size() + decodedLength - 1);
    return contentEnd;
}

// --- navigation and kind --------------------------------------------------------------------

ASN1Object* ASN1Object::operator[](unsigned int i)
{
    // A negative index from the int overload arrives as a huge unsigned number and fails this test
    // too; the cast back puts the negative number into the exception.
    if (i >= static_cast<unsigned int>(children.count()))
        throw IndexException(static_cast<int>(i), children.count());
    return children.at(static_cast<int>(i));
}

ASN1Object* ASN1Object::operator[](int i)
{
    return (*this)[static_cast<unsigned int>(i)];
}

const ASN1Object* ASN1Object::operator[](unsigned int i) const
{
    return const_cast<ASN1Object&>(*this)[i];
}

const ASN1Object* ASN1Object::operator[](int i) const
{
    return const_cast<ASN1Object&>(*this)[static_cast<unsigned int>(i)];
}

bool ASN1Object::isConstructed() const
{
    return idIsConstructed(identifierOctets);
}

std::string ASN1Object::getTypeName() const
{
    return idGetTypeName(identifierOctets);
}

bool ASN1Object::isOfType(const std::string& typeName) const
{
    const char* own = idTypeNameText(identifierOctets);
    // The first character sorts out most other kinds before the texts are compared.
    return own[0] == typeName[0] && typeName == own;
}

bool ASN1Object::isOfType(const char* typeName) const
{
    const char* own = idTypeNameText(identifierOctets);
    // The constants idTypeNameText gives are mostly the very ones asked for.
    return own == typeName || (own[0] == typeName[0] && std::strcmp(own, typeName) == 0);
}

// The kind tests go through idTypeOf and so ignore class and form: 30, 10 and B0 all have 16 in
// the low five bits and count as a SEQUENCE. Where the class matters, it has to be tested
// separately. A node without identifier octets passes none of them.
bool ASN1Object::isInteger() const { return idTypeOf(identifierOctets) == ASN1_TYPE_INTEGER; }
bool ASN1Object::isBitString() const { return idTypeOf(identifierOctets) == ASN1_TYPE_BIT_STRING; }
bool ASN1Object::isOctetString() const { return idTypeOf(identifierOctets) == ASN1_TYPE_OCTET_STRING; }
bool ASN1Object::isObjectIdentifier() const
{
    return idTypeOf(identifierOctets) == ASN1_TYPE_OBJECT_IDENTIFIER;
}
bool ASN1Object::isSequence() const { return idTypeOf(identifierOctets) == ASN1_TYPE_SEQUENCE; }
bool ASN1Object::isSet() const { return idTypeOf(identifierOctets) == ASN1_TYPE_SET; }
bool ASN1Object::isPrintableString() const
{
    return idTypeOf(identifierOctets) == ASN1_TYPE_PRINTABLE_STRING;
}
bool ASN1Object::isT61String() const { return idTypeOf(identifierOctets) == ASN1_TYPE_T61_STRING; }
bool ASN1Object::isIA5String() const { return idTypeOf(identifierOctets) == ASN1_TYPE_IA5_STRING; }
bool ASN1Object::isUTF8String() const { return idTypeOf(identifierOctets) == ASN1_TYPE_UTF8_STRING; }

bool ASN1Object::isTextString() const
{
    return isUTF8String() || isPrintableString() || isIA5String() || isT61String();
}

// --- values -----------------------------------------------------------------------------------

const ByteBuffer& ASN1Object::contentBytes() const
{
    return content.byteBuffer();
}

void ASN1Object::getValueText(std::string& out, bool withType) const
{
    std::string value;
    ASN1DecoderInterface decoder;
    decoder.derDecode(*this, value);
    if (!withType) {
        out = std::move(value);
        return;
    }
    const char* typeName = idTypeNameText(identifierOctets);
    const std::size_t typeLength = std::strlen(typeName);
    out.clear();
    out.reserve(typeLength + 1 + value.size());
    out.append(typeName, typeLength);
    out += ' ';
    out += value;
}

// Decodes the content to decimal text and converts that, so the range check lies in
// intFromDecimal: a value too large for int is an error and is not cut. out is written only on
// success. The node must be marked as parsed.
bool ASN1Object::getInt(TraceContext* caller, int& out) const
{
    CTX_LIGHT_SCOPE(caller, "ASN1Object::getInt");
    if (!isInteger()) {
        ctxError(ctx, "!isInt");
        return false;
    }
    // Read as an INTEGER whatever the class (a context-specific [2] too), as decimal text.
    std::string value;
    ASN1DecoderInterface decoder;
    if (!parsed || !decoder.derDecode(INTEGER_DESCR, contentView(), value)) {
        ctxError(ctx, "decode failed");
        return false;
    }
    if (value.empty()) {
        ctxError(ctx, "no value");
        return false;
    }
    if (!intFromDecimal(value, out)) {
        ctxError(ctx, "INTEGER %s is no int", value.c_str());
        return false;
    }
    return true;
}

// Does the same conversion as getInt, but asks for the type by name and not by type number. It has
// no separate test for an empty text, which intFromDecimal refuses anyway.
bool asn1Object2T(TraceContext* caller, const ASN1Object& node, int& out)
{
    CTX_LIGHT_SCOPE(caller, "asn1Object2T");
    if (!node.isOfType("INTEGER")) {
        ctxError(ctx, "no int");
        return false;
    }
    std::string value;
    ASN1DecoderInterface decoder;
    if (!node.parsed || !decoder.derDecode(INTEGER_DESCR, node.contentView(), value)) {
        ctxError(ctx, "can't decode int");
        return false;
    }
    if (!intFromDecimal(value, out)) {
        ctxError(ctx, "INTEGER %s is no int", value.c_str());
        return false;
    }
    ctxPrintf(ctx, "got %d:int", out);
    return true;
}

bool ASN1Object::getPrintableString(TraceContext* caller, std::string& out) const
{
    CTX_LIGHT_SCOPE(caller, "ASN1Object::getPrintableString");
    if (!isPrintableString()) {
        ctxError(ctx, "!isPrintableString");
        return false;
    }
    std::string value;
    ASN1DecoderInterface decoder;
    // The decode serves as a check of the content; the text handed out is made from the raw octets
    // and not from the decoded value.
    if (!decoder.derDecode(*this, value)) {
        ctxError(ctx, "decode failed");
        return false;
    }
    const ASN1Bytes bytes = contentView();
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

bool ASN1Object::getPrintableString(TraceContext* caller, UniString& out) const
{
    std::string narrow;
    if (!getPrintableString(caller, narrow))
        return false;
    out = narrow;
    return true;
}

// Chooses the conversion by type number: UTF-8 content is set as such, PrintableString and
// IA5String octets pass through a narrow string, and T61String is first turned into UTF-8. Unlike
// getPrintableString it makes no decoding check before reading the content.
bool ASN1Object::getAnyString(TraceContext* caller, UniString& out) const
{
    CTX_LIGHT_SCOPE(caller, "ASN1Object::getAnyString");
    const ByteBuffer& bytes = contentBytes();
    if (isUTF8String()) {
        out.setUtf8(bytes);
        return true;
    }
    if (isPrintableString() || isIA5String()) {
        out = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    if (isT61String()) {
        ByteBuffer utf8;
        if (!t61toUtf8(bytes, utf8))
            return false;
        out.setUtf8(utf8);
        return true;
    }
    ctxError(ctx, "unsupported ASN1 Type TagType(%i) Tag(%X)", idTypeOf(identifierOctets),
             idTagNumber(identifierOctets) & 0xFF);
    return false;
}

bool ASN1Object::getOctetString(TraceContext* caller, ByteBuffer& out) const
{
    CTX_LIGHT_SCOPE(caller, "ASN1Object::getOctetString");
    if (!isOctetString()) {
        ctxError(ctx, "!isOctetString");
        return false;
    }
    return content.getData(out);
}

bool ASN1Object::setInt(int value)
{
    ASN1ObjectFactory factory;
    return factory.createInteger(this, nullptr, value) == this;
}

bool ASN1Object::setPrintableString(const UniString& text)
{
    ASN1ObjectFactory factory;
    return factory.createPrintableString(this, nullptr, text.getAnsiString()) == this;
}

// --- building and changing -----------------------------------------------------------------

ASN1Object* ASN1Object::createNewSubObject()
{
    CTX_SCOPE("ASN1Object::createNewSubObject");
    ctxPrintf(ctx, "this:%x", platform::traceAddress32(this));
    if (!isConstructed()) {
        ctxPrintf(ctx, "type ist nicht constructed");
        ctxPrintf(ctx, "return %i", 0);
        return nullptr;
    }
    ASN1Object* child = new ASN1Object(0, 0);
    children.add(child);
    child->parent = this;
    ctxPrintf(ctx, "return %i", 1);
    return child;
}

bool ASN1Object::insertObject(const ASN1Object& node, int index)
{
    CTX_SCOPE("ASN1Object::insertObject");
    ctxPrintf(ctx, "this:%x", platform::traceAddress32(this));
    bool result = false;
    if (!isConstructed()) {
        ctxError(ctx, "type ist nicht konstruiert");
    } else {
        // Measured before the insertion: if node is this node or one above it, its size would
        // afterwards include the new copy.
        const int size = node.calculateObjectCodeLength();
        if (children.insertCopy(index, node)) {
            children.at(index)->parent = this;
            consolidateLength(size);
            result = true;
        }
    }
    ctxPrintf(ctx, "return %i", result ? 1 : 0);
    return result;
}

bool ASN1Object::addObject(const ASN1Object& node)
{
    return insertObject(node, children.count());
}

bool ASN1Object::hasDerIdentifiers() const
{
    if (!idIsDerForm(identifierOctets))
        return false;
    for (const ASN1Object* child : children)
        if (child == nullptr || !child->hasDerIdentifiers())
            return false;
    return true;
}

bool ASN1Object::hasDerLongLength() const
{
    // The long form: as many octets as the first one counts, the first of them not zero, and
    // only for a length the short form cannot give (not the indefinite form 80).
    const ASN1Bytes octets = lengthOctets;
    // 81 80 (128) passes, while 81 7F fails in the last test because 127 fits the short form. 82
    // 00 80 fails by its leading zero, and 82 01 00 passes by size alone, as two octets with a
    // nonzero first one mean at least 256.
    if (octets.size() < 2 || octets[0] == 0x80 || (octets[0] & 0x7F) != octets.size() - 1 || octets[1] == 0)
        return false;
    return octets.size() > 2 || octets[1] >= 0x80;
}

bool ASN1Object::hasDerLengths() const
{
    if (!hasDerLength())
        return false;
    for (const ASN1Object* child : children)
        if (child == nullptr || !child->hasDerLengths())
            return false;
    return true;
}

bool ASN1Object::hasIndefiniteLength() const
{
    return lengthOctets.size() == 1 && lengthOctets[0] == 0x80;
}

// Adds up the octets from the sizes held in the tree, without using decodedLength. For 30 03 02 01
// 05 the child gives 1 + 1 + 1 = 3 and the node 1 + 1 + 3 = 5. The length octets count at their
// present size, so they must be up to date after a change.
int ASN1Object::calculateObjectCodeLength() const
{
    CTX_SCOPE("ASN1Object::calculateObjectCodeLength");
    ctxPrintf(ctx, "this:%x", platform::traceAddress32(this));
    const int sub = calculateSubObjectsCodeLength();
    ctxPrintf(ctx, "SubOcts: %d", sub);
    ctxPrintf(ctx, "IDOcts: %d / LengthOcts: %d", identifierOctets.size(), lengthOctets.size());
    int result = identifierOctets.size() + lengthOctets.size() + sub;
    // A constructed value of indefinite length ends with the end-of-contents octets.
    if (isConstructed() && hasIndefiniteLength())
        result += 2;
    ctxPrintf(ctx, "Return %d", result);
    return result;
}

int ASN1Object::calculateSubObjectsCodeLength() const
{
    CTX_SCOPE("ASN1Object::calculateSubObjectsCodeLength");
    int result = 0;
    if (isConstructed()) {
        for (int i = 0; i < children.count(); ++i) {
            const int n = children.at(i)->calculateObjectCodeLength();
            ctxPrintf(ctx, "Subtypes[%d].calculateObjectCodeLength=%d", i, n);
            result += n;
        }
    } else {
        result = static_cast<int>(content.size());
    }
    ctxPrintf(ctx, "Return %d", result);
    return result;
}

// Adds delta to this node's length, encodes the length anew and passes the change up to the root.
// The parent's delta includes the growth of the length octets: if 125 (7D) grows by 5 to 130 (81
// 82), the octets go from one to two, and the parent gets 5 + 2 - 1 = 6.
bool ASN1Object::consolidateLength(int delta)
{
    CTX_SCOPE("ASN1Object::consolidateLength");
    ctxPrintf(ctx, "%x -> this:%x", platform::traceAddress32(parent), platform::traceAddress32(this));
    ctxPrintf(ctx, "ThisLength:%d / Length: %d", decodedLength, delta);
    ctxPrintf(ctx, "add length");
    // A node read with the indefinite form keeps it: its length octets do not count content.
    const bool indefinite = encodeIndefinite || hasIndefiniteLength();
    // Even when the number stays the same here, the delta goes on to the parent, whose own length
    // may be definite.
    const int newLength = indefinite ? decodedLength : clampToInt(static_cast<long long>(decodedLength) + delta);
    ctxPrintf(ctx, "new length: %d", newLength);
    const int oldCount = lengthOctets.size();
    ByteBuffer octets;
    DerEncoder encoder;
    if (indefinite) {
        ctxPrintf(ctx, "encode indefinite...");
        encoder.writeIndefiniteLength(octets);
    } else {
        ctxPrintf(ctx, "encode %s...", lengthAlwaysLong ? "length always long" : "length");
        encoder.encodeLengthLongForm(static_cast<unsigned int>(newLength), lengthAlwaysLong, octets);
    }
    lengthOctets = octets;
    decodedLength = newLength;
    traceObject(ctx);
    if (parent)
        parent->consolidateLength(delta + lengthOctets.size() - oldCount);
    ctxPrintf(ctx, "return %d", 1);
    return true;
}

// A ByteVec demands identifier and length octets on each node written, while the ByteBuffer
// overload also writes nodes that lack them.
bool ASN1Object::getData(ByteVec& out) const
{
    return getDataInto(out, true);
}

bool ASN1Object::getData(ByteBuffer& out) const
{
    return getDataInto(out, false);
}

// Appends to out and does not clear it, which lets the recursion write a tree into one buffer. On
// failure the octets appended so far remain, so the caller has to discard them.
bool ASN1Object::getDataInto(ByteBuffer& out, bool requireOctets) const
{
    CTX_SCOPE("ASN1Object::getData");
    if (requireOctets && (identifierOctets.size() == 0 || lengthOctets.size() == 0)) {
        ctxPrintf(ctx, "return %i", 0);
        return false;
    }
    out.insert(out.size(), identifierOctets.data(), identifierOctets.size());
    out.insert(out.size(), lengthOctets.data(), lengthOctets.size());
    bool result = true;
    if (isConstructed()) {
        for (int i = 0; i < children.count(); ++i) {
            if (!children.at(i)->getDataInto(out, requireOctets)) {
                ctxError(ctx, "cannot getdata at subtypes[%i]", i);
                result = false;
                break;
            }
        }
        if (result && hasIndefiniteLength()) {
            out.append(0x00);
            out.append(0x00);
        }
    } else if (content.isStream()) {
        const unsigned int size = content.size();
        if (size > 0) {
            const int start = out.size();
            out.resize(start + static_cast<int>(size));
            result = content.getDataStore()->storeRead(0, size, out.bufferPtr(start));
        }
    } else {
        const ASN1Bytes bytes = contentView();
        out.insert(out.size(), bytes.data(), bytes.size());
    }
    ctxPrintf(ctx, "return %i", result ? 1 : 0);
    return result;
}

// --- comparing ------------------------------------------------------------------------------

namespace {

// One piece of a node's encoding, in the order getData writes it.
struct Piece {
    // Points into memory owned elsewhere (a node's octets, endOfContents, a caller's buffer),
    // which must stay alive and unchanged while the list is used.
    const BYTE* data;
    int size;
};

const BYTE endOfContents[2] = {0x00, 0x00};

// The pieces of the node's encoding; false when the node or one below it lacks identifier or
// length octets or holds stream content (then only getData gives the bytes).
bool collectPieces(const ASN1Object& node, std::vector<Piece>& out)
{
    if (node.identifierOctets.size() == 0 || node.lengthOctets.size() == 0 || node.content.isStream())
        return false;
    out.push_back({node.identifierOctets.data(), node.identifierOctets.size()});
    out.push_back({node.lengthOctets.data(), node.lengthOctets.size()});
    if (node.isConstructed()) {
        for (const ASN1Object* child : node.children)
            if (!child || !collectPieces(*child, out))
                return false;
        if (node.lengthOctets.size() == 1 && node.lengthOctets.data()[0] == 0x80)
            out.push_back({endOfContents, 2});
    } else {
        const ASN1Bytes bytes = node.contentView();
        out.push_back({bytes.data(), bytes.size()});
    }
    return true;
}

// The size of the node's encoding as getData writes it; false where collectPieces fails.
bool encodedSize(const ASN1Object& node, long long& size)
{
    if (node.identifierOctets.size() == 0 || node.lengthOctets.size() == 0 || node.content.isStream())
        return false;
    // Added to what the caller passed in, so that has to start at 0. The total is a long long
    // because many int sizes together may exceed int.
    size += node.identifierOctets.size() + node.lengthOctets.size();
    if (node.isConstructed()) {
        for (const ASN1Object* child : node.children)
            if (!child || !encodedSize(*child, size))
                return false;
        if (node.lengthOctets.size() == 1 && node.lengthOctets.data()[0] == 0x80)
            size += 2;
    } else {
        size += node.contentSize();
    }
    return true;
}

// Same octets, content and children node by node: then the encodings are the same bytes.
bool sameTree(const ASN1Object& a, const ASN1Object& b)
{
    // Expects trees that passed encodedSize, since children are dereferenced without a null test.
    // Equal identifier octets also mean that both nodes are constructed or both primitive, so
    // testing a alone is enough below.
    if (!a.identifierOctets.equals(b.identifierOctets) || !a.lengthOctets.equals(b.lengthOctets))
        return false;
    if (a.isConstructed()) {
        if (a.children.count() != b.children.count())
            return false;
        for (int i = 0; i < a.children.count(); ++i)
            if (!sameTree(*a.children.at(i), *b.children.at(i)))
                return false;
        return true;
    }
    return a.contentView().equals(b.contentView());
}

// True when the concatenations of both piece lists are the same bytes.
bool samePieces(const std::vector<Piece>& a, const std::vector<Piece>& b)
{
    std::size_t i = 0, j = 0;
    int offA = 0, offB = 0;
    for (;;) {
        // Steps past used-up pieces and also past empty ones, so n below is at least 1 and the
        // pointer of an empty piece does not reach memcmp.
        while (i < a.size() && offA == a[i].size) {
            ++i;
            offA = 0;
        }
        while (j < b.size() && offB == b[j].size) {
            ++j;
            offB = 0;
        }
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        // The shorter rest sets the step: pieces of 1, 1 and 3 octets against one of 5 are
        // compared in steps of 1, 1 and 3.
        const int n = std::min(a[i].size - offA, b[j].size - offB);
        if (std::memcmp(a[i].data + offA, b[j].data + offB, static_cast<std::size_t>(n)) != 0)
            return false;
        offA += n;
        offB += n;
    }
}

} // namespace

bool ASN1Object::compareBytes(const ByteBuffer& bytes) const
{
    CTX_SCOPE("ASN1Object::compareBytes");
    // The dump below needs the written bytes, so a traced call takes the long way; so does a tree
    // that encodedSize refuses, for example one with stream content.
    if (!ctxIsTraced(ctx)) {
        // The encoding compared piece by piece, without writing it out.
        long long size = 0;
        if (encodedSize(*this, size)) {
            if (size != bytes.size())
                return false;
            std::vector<Piece> mine;
            // Cannot return false here: it refuses for the same reasons as encodedSize, which has
            // just passed.
            collectPieces(*this, mine);
            return samePieces(mine, {{bytes.data(), bytes.size()}});
        }
    }
    ByteVec mine;
    getData(mine);
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "This Bytes:");
        ctxHexDump(ctx, mine.data(), mine.size());
        ctxPrintf(ctx, "Compare Bytes:");
        ctxHexDump(ctx, bytes.data(), bytes.size());
    }
    return mine.equals(bytes);
}

bool ASN1Object::compareBytes(const ASN1Object& other) const
{
    CTX_SCOPE("ASN1Object::compareBytes");
    if (!ctxIsTraced(ctx)) {
        long long size = 0;
        long long otherSize = 0;
        if (encodedSize(*this, size) && encodedSize(other, otherSize)) {
            if (size != otherSize)
                return false;
            if (sameTree(*this, other))
                return true;
            // Trees of other shapes may still write the same bytes.
            std::vector<Piece> mine;
            std::vector<Piece> theirs;
            collectPieces(*this, mine);
            collectPieces(other, theirs);
            return samePieces(mine, theirs);
        }
    }
    ByteVec mine;
    ByteVec theirs;
    getData(mine);
    other.getData(theirs);
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "This Bytes:");
        ctxHexDump(ctx, mine.data(), mine.size());
        ctxPrintf(ctx, "Compare Bytes from Object:");
        ctxHexDump(ctx, theirs.data(), theirs.size());
    }
    return mine.equals(theirs);
}

// Collects the values of the primitive nodes depth first from left to right and appends them to
// out. Constructed nodes add no entry of their own.
void ASN1Object::listPrimitivValues(std::vector<std::string>& out) const
{
    CTX_SCOPE("ASN1Object::listPrimitivValues");
    if (isConstructed()) {
        for (const ASN1Object* child : children)
            child->listPrimitivValues(out);
        return;
    }
    std::string value;
    ASN1DecoderInterface decoder;
    decoder.derDecodeByIdentifier(identifierOctets, contentView(), value);
    const std::string text = getTypeName() + " " + value;
    // The text is taken apart again at the first blank: "INTEGER 5" gives type INTEGER and value
    // 5, and later blanks stay in the value.
    const std::size_t blank = text.find(' ');
    const std::string type = text.substr(0, blank);
    const std::string val = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    const bool isHex = isWideStringTypeName(type);
    ctxPrintf(ctx, "Value = %s", text.c_str());
    ctxPrintf(ctx, "Type  = %s", type.c_str());
    ctxPrintf(ctx, "isHex = %i", isHex ? 1 : 0);
    ctxPrintf(ctx, "Val   = %s", val.c_str());
    const std::string real = wstring2string(hexOrAnsi2wstring(val, isHex));
    ctxPrintf(ctx, "realV = %s", real.c_str());
    out.push_back(real);
}

// Compares values only, not structure, tags or types: a lone INTEGER 5 equals a SEQUENCE holding
// just that INTEGER, as both lists hold the same single text. The order of the values counts;
// upper and lower case do not.
bool ASN1Object::comparePrimitivValues(const ASN1Object& other) const
{
    CTX_SCOPE("ASN1Object::comparePrimitivValues");
    if (!parsed || !other.parsed)
        return false;
    std::vector<std::string> mine;
    std::vector<std::string> theirs;
    listPrimitivValues(mine);
    other.listPrimitivValues(theirs);
    if (ctxIsTraced(ctx)) {
        std::string text = "\r\nObject 1: ";
        for (const std::string& v : mine)
            text += v + " ";
        text += "\r\nObject 2: ";
        for (const std::string& v : theirs)
            text += v + " ";
        ctxPrintf(ctx, "%s", text.c_str());
    }
    if (mine.size() != theirs.size()) {
        ctxPrintf(ctx, "Unterschiedliche Anzahl von Werten -> FALSE");
        return false;
    }
    for (std::size_t i = 0; i < mine.size(); ++i) {
        std::string a = mine[i];
        std::string b = theirs[i];
        {
            CTX_SCOPE("tolower");
            // tolower is undefined for negative values other than EOF, so each char goes through
            // unsigned char first.
            for (char& c : a)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (char& c : b)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (a != b)
            return false;
    }
    ctxPrintf(ctx, "Objekte sind wertegleich");
    return true;
}

// --- dumps ----------------------------------------------------------------------------------

void ASN1Object::traverseShort(std::ostream& os, const std::vector<int>& path) const
{
    traverse(os, *this, path, true);
}

void ASN1Object::traverseFull(std::ostream& os, const std::vector<int>& path) const
{
    traverse(os, *this, path, false);
}

void ASN1Object::traceObject(TraceContext* caller) const
{
    // Leaves at once without tracing, since the dump walks the whole subtree and consolidateLength
    // calls this on every level up to the root.
    if (!ctxIsTraced(caller))
        return;
    TraceContext* ctx = caller;
    ctxPrintf(ctx, "ADR %x %s", platform::traceAddress32(this), getTypeName().c_str());
    if (identifierOctets.size() > 0) {
        ctxPrintf(ctx, "ID");
        ctxHexDump(ctx, identifierOctets.data(), identifierOctets.size());
    }
    if (lengthOctets.size() > 0) {
        ctxPrintf(ctx, "LENGTH");
        ctxHexDump(ctx, lengthOctets.data(), lengthOctets.size());
    }
    const ASN1Bytes bytes = contentView();
    if (bytes.size() > 0) {
        ctxPrintf(ctx, "CONTENT");
        ctxHexDump(ctx, bytes.data(), bytes.size());
    }
    std::ostringstream dump;
    traverseShort(dump, {});
    ctxPrintf(ctx, "%s", dump.str().c_str());
}

namespace {

// The full dump's hex block: a line break and `indent` blanks after every 16th octet.
std::string wrapHexWords(int indent, const std::string& text)
{
    return wrapWords(indent, text, 16, "\r\n");
}

// The full dump's bit block: groups of 8 bits, each followed by one blank; a line break and
// `indent` blanks after every 5th group unless it is the last.
std::string bitGroups(int indent, const std::string& bits)
{
    std::string text = "[ ";
    // Rounded up, so 12 bits make two groups, the second with 4 bits since substr stops at the
    // end. 48 bits make six groups with a break after the fifth; 40 bits make five without a
    // break.
    const std::size_t groups = (bits.size() + 7) / 8;
    for (std::size_t g = 0; g < groups; ++g) {
        text += bits.substr(g * 8, 8);
        text += ' ';
        if ((g + 1) % 5 == 0 && g + 1 < groups) {
            text += "\r\n";
            text.append(static_cast<std::size_t>(indent), ' ');
        }
    }
    text += "]";
    return text;
}

} // namespace

// Keeps the pointer and makes no copy, so the map must outlive its use and must not change while a
// dump runs. The release store pairs with the acquire load in traverse, so a dumping thread sees
// the finished map.
void setDumpOidNames(const std::map<std::string, std::wstring>* names)
{
    dumpOidNames.store(names ? names : &noOidNames, std::memory_order_release);
}

// Writes a node and then its children, depth first. path holds the child indexes that lead here
// from the top of the dump; short mode prints them, so {0, 2} starts the line with "-0-2", while
// full mode uses only their number as indentation.
void traverse(std::ostream& os, const ASN1Object& node, const std::vector<int>& path, bool shortMode)
{
    CTX_SCOPE("traverse");
    const bool constructed = node.isConstructed();
    // Two more than the leading blanks, so that wrapped lines stand under the first digit after "[
    // ".
    const int indent = static_cast<int>(path.size()) + 2;

    if (shortMode) {
        for (int i : path)
            os << "-" << i;
        os << "  (" << node.childCount() << ")";
    } else if (!constructed) {
        os << std::string(path.size(), ' ');
    }

    if (node.identifierOctets.size() == 0) {
        os << "********" << "\r\n";
    } else {
        const std::string typeName = node.getTypeName();
        if (shortMode) {
            os << typeName;
            // An INTEGER with the octets 02 01 05 reads INTEGER[2,02 :1,01 ], as idHexText leaves
            // a blank after each octet.
            const std::string lengthHex = idHexText(node.lengthOctets);
            os << "[" << idTagNumber(node.identifierOctets) << "," << idHexText(node.identifierOctets)
               << ":" << node.contentSize() << "," << lengthHex << "]";
        }

        std::string value;
        ASN1DecoderInterface decoder;
        const bool decoded = decoder.derDecode(node, value);
        if (decoded) {
            if (shortMode && value.size() > 40)
                value = value.substr(0, 40) + " ... ";
            const ASN1Bytes bytes = node.contentView();
            if (typeName == "NULL" && !shortMode) {
                os << "NULL";
            } else if (typeName == "UTCTIME" || (typeName == "UTCTIME_SHORT" && !shortMode)) {
                if (bytes.size() > 0)
                    os << Time::asn1Time2guiTime(
                        std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false);
            } else if ((typeName == "OCTET_STRING" || typeName == "UNICODE_STRING" ||
                        typeName == "UTF8STRING" || typeName == "T61STRING") &&
                       !constructed && !shortMode) {
                os << "[ " << wrapHexWords(indent, value) << "]";
            } else if (typeName == "BIT_STRING" && !constructed && !shortMode) {
                os << bitGroups(indent, value);
            } else {
                os << value;
            }
            if (typeName == "OBJECT_IDENTIFIER") {
                ObjectIdentifier oid;
                // A name equal to the number's own text would add nothing, so it is left out.
                if (oid.parse(ctx, node, *dumpOidNames.load(std::memory_order_acquire)) &&
                    oid.name != string2wstring(oid.oid))
                    os << " (" << wstring2string(oid.name) << ")";
            }
        }
        if (shortMode || !constructed)
            os << "\r\n";
    }

    for (int i = 0; i < node.childCount(); ++i) {
        std::vector<int> childPath(path);
        childPath.push_back(i);
        const ASN1Object* child = node[i];
        traverse(os, *child, childPath, shortMode);
        // The primitive child has ended its own line, so this break makes an empty line before the
        // constructed sibling.
        if (!shortMode && !child->isConstructed() && i + 1 < node.childCount() &&
            node[i + 1]->isConstructed())
            os << "\r\n";
    }
    // Likewise an empty line closes a constructed node whose last child is primitive. The count is
    // tested first because index -1 would throw.
    if (!shortMode && constructed && node.childCount() > 0 && !node[node.childCount() - 1]->isConstructed())
        os << "\r\n";
}
