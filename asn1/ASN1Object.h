// ASN1Object: one node of an ASN.1 value tree.
//
// A node holds its identifier octets, its length octets and either its content octets (a
// primitive node, in `content`) or its child nodes (a constructed node, in `children`). The
// parser (asn1/ASN1Parser.h) fills a tree from BER/DER bytes; ASN1ObjectFactory
// (asn1/ASN1ObjectFactory.h) builds new nodes; getData writes a tree back as bytes, exactly
// as its octets stand (nothing is re-encoded).
//
//     ASN1Object cert(0, 0);
//     if (!cert.parse(der))            // false with the reasons in the thread's error chain
//         return false;
//     ASN1Object* tbs = cert[0];       // an index at or beyond the child count throws
//                                      // IndexException
//
// The kind of a node comes from its identifier octets only (idTypeOf, idGetTypeName); the
// class bits are not part of it, so a context-specific [2] answers isInteger.
//
// A copy is self-contained: it has no parent, and its children are linked to it. `parent`
// links are followed only by consolidateLength, which pushes a length change up the tree.
#pragma once

#include "asn1/ASN1Bytes.h"
#include "asn1/ASN1ChildList.h"
#include "asn1/ASN1ContentPool.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class ASN1Object;
class UniString;

// The value part of a node: the content octets of a primitive node, or the child nodes of a
// constructed node (the list owns them). Parsed content is a view into the parse's one copy of
// its input, shared by every node of the tree and by copies of them (asn1/ASN1ContentPool.h).
class ASN1Content : public RPData {
public:
    ASN1Content();
    ASN1Content(const ASN1Content& other);
    ASN1Content& operator=(const ASN1Content& other);
    ~ASN1Content() override;

    ASN1ContentPool content;
    ASN1ChildList children;
};

class ASN1Object : public ASN1Content {
public:
    // An empty node: no content, no children, no octets, not parsed, no parent. The program
    // always passes 0 and 0.
    explicit ASN1Object(int lengthAlwaysLong = 0, int encodeIndefinite = 0);
    // Deep copies. A copy-constructed node has no parent; an assigned node keeps its own
    // parent. In both, the copied children are linked to the node.
    ASN1Object(const ASN1Object& other);
    ASN1Object& operator=(const ASN1Object& other);
    // Moves: the node takes the other's octets, content and child nodes (no copies) and the
    // other is left empty, as after clear. A move-constructed node has no parent; an assigned
    // node keeps its own. A move into a node of the other's own subtree copies instead (the
    // other cannot be emptied without deleting the node): the other keeps its value.
    ASN1Object(ASN1Object&& other) noexcept;
    ASN1Object& operator=(ASN1Object&& other) noexcept;
    ~ASN1Object() override;

    // Nodes on the heap come from a small per-thread cache of node-sized blocks: a tree of
    // hundreds of nodes is built and dropped without a trip through the general allocator
    // for each node. Other sizes go to the global operators, and so does every node in a build
    // with AddressSanitizer (a freed node's block is not handed on, so a dangling read shows).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    // Back to an empty node; the two encoding flags stay, and so does the parent link (a node
    // held in a tree stays in it).
    void clear();

    // Parsing (BER/DER). Clears the node and reads one value that starts at the offset; the
    // bytes after it are not read. True when the value was read completely; failures leave
    // their messages in the thread's error chain. Empty bytes give false and leave the node
    // unchanged. The bytes are copied before the node is cleared, so they may be the node's own
    // (node.parse(node.contentView())).
    bool parse(const ByteBuffer& bytes, int offset);
    bool parse(const ByteBuffer& bytes);
    bool parse(const ByteVec& bytes);
    bool parse(ASN1Bytes bytes);

    // Navigation. An index at or beyond the child count throws IndexException(i, count).
    ASN1Object* operator[](int i);
    ASN1Object* operator[](unsigned int i);
    const ASN1Object* operator[](int i) const;
    const ASN1Object* operator[](unsigned int i) const;
    int childCount() const { return children.count(); }
    // The content size (the stream's size for stream content).
    unsigned int contentSize() const { return content.size(); }
    bool isConstructed() const;

    // Kind.
    std::string getTypeName() const;
    bool isOfType(const std::string& typeName) const;
    // The same for a type-name constant ("SEQUENCE_OF"), without a string made for it.
    bool isOfType(const char* typeName) const;
    bool isInteger() const;
    bool isBitString() const;
    bool isOctetString() const;
    bool isObjectIdentifier() const;
    bool isSequence() const;
    bool isSet() const;
    bool isPrintableString() const;
    bool isT61String() const;
    bool isIA5String() const;
    bool isUTF8String() const;
    // UTF8String, PrintableString, IA5String or T61String.
    bool isTextString() const;
    // Every identifier of the node and of the nodes below it in a form DER allows
    // (idIsDerForm): no high-tag-number form for a number below 31, no constructed string.
    bool hasDerIdentifiers() const;
    // The node's length octets in the form DER gives them (X.690 10.1): definite, the short form
    // below 128, else the long form in the fewest octets (no leading zero octet).
    bool hasDerLength() const { return lengthOctets.size() == 1 ? lengthOctets.data()[0] < 0x80 : hasDerLongLength(); }
    // hasDerLength for the node and every node below it.
    bool hasDerLengths() const;

    // Values. The getters report their error in the caller's scope and return false.
    // The value text; withType puts the type-name text and one blank in front.
    void getValueText(std::string& out, bool withType) const;
    bool getInt(TraceContext* caller, int& out) const;
    bool getPrintableString(TraceContext* caller, std::string& out) const;
    bool getPrintableString(TraceContext* caller, UniString& out) const;
    bool getAnyString(TraceContext* caller, UniString& out) const;
    bool getOctetString(TraceContext* caller, ByteBuffer& out) const;
    // Rebuild this node as an INTEGER or a PrintableString. A node held in a tree stays linked
    // to its parent (the parent's length octets are not changed).
    bool setInt(int value);
    bool setPrintableString(const UniString& text);

    // Building and changing.
    // A new empty child of a constructed node (null for a primitive node). The node's length
    // is not changed.
    ASN1Object* createNewSubObject();
    // Inserts a copy of the node at the index (0..count) of a constructed node and grows the
    // lengths of this node and its ancestors by the node's encoded size.
    bool insertObject(const ASN1Object& node, int index);
    bool addObject(const ASN1Object& node);
    // The encoded size of the node in its current state.
    int calculateObjectCodeLength() const;
    // The encoded size of all children (constructed) or the content size (primitive).
    int calculateSubObjectsCodeLength() const;
    // Adds delta to this node's length and to the length of every ancestor, rewriting the
    // length octets (whose own growth is passed on). Always true.
    bool consolidateLength(int delta);
    // Stores the length octets, sets decodedLength from them (-1 for 0x80) and contentEnd to
    // position + number of length octets + decodedLength - 1, which it returns.
    int setLengthOctets(ASN1Bytes octets, int position);

    // Appends the node's encoding to out. The ByteVec form refuses a node without identifier
    // or length octets. A constructed node with the indefinite length (the one octet 0x80)
    // is closed by the end-of-contents octets 00 00.
    bool getData(ByteVec& out) const;
    bool getData(ByteBuffer& out) const;

    // Comparing.
    bool compareBytes(const ByteBuffer& bytes) const;
    bool compareBytes(const ASN1Object& other) const;
    // One text per primitive node, depth first: type-name text, one blank, value.
    void listPrimitivValues(std::vector<std::string>& out) const;
    // Both parsed and the value lists equal without regard to letter case.
    bool comparePrimitivValues(const ASN1Object& other) const;

    // Dumps (see traverse).
    void traverseShort(std::ostream& os, const std::vector<int>& path) const;
    void traverseFull(std::ostream& os, const std::vector<int>& path) const;
    // When the caller's scope is traced: address, type name, octets and the short dump.
    void traceObject(TraceContext* caller) const;

    // The content octets as a buffer (made on first use and kept with the node).
    const ByteBuffer& contentBytes() const;
    // The content octets as a view: no copy. Valid while the node's content is unchanged.
    ASN1Bytes contentView() const { return content.bytes(); }

    ASN1Octets identifierOctets;
    ASN1Octets lengthOctets;
    // Parsed nodes: input index of the last content octet. 0 for nodes not parsed.
    int contentEnd;
    // The value of the length octets; -1 for the indefinite form.
    int decodedLength;
    bool parsed;
    bool lengthAlwaysLong;
    bool encodeIndefinite;
    // The node whose children hold this node, or null. Not owning.
    ASN1Object* parent;

private:
    bool getDataInto(ByteBuffer& out, bool requireOctets) const;
    // Parses the size octets at octets; offset < 0 marks an offset outside the caller's bytes
    // (nothing to read).
    bool parseOctets(const BYTE* octets, int size, int offset);
    bool hasIndefiniteLength() const;
    // hasDerLength for length octets other than one.
    bool hasDerLongLength() const;
    void linkChildren();
    // `node` is a descendant of `root` (following parent links).
    static bool isInSubtreeOf(const ASN1Object& node, const ASN1Object& root);
    // Takes the other's fields and children; the other is left empty.
    void takeFrom(ASN1Object& other) noexcept;
};

// An INTEGER node into an int (error "no int" for other kinds; a value beyond int fails too).
bool asn1Object2T(TraceContext* caller, const ASN1Object& node, int& out);

// The OID-name map whose names the dumps show beside object identifiers (the loaded catalog's
// map, installed by the application at start-up; the map is read, not copied, so it must
// live as long as dumps are written). Until then, and after null, no names are shown.
void setDumpOidNames(const std::map<std::string, std::wstring>* names);

// Writes a readable dump of the node and its subtree. The path holds the child indices that
// lead to the node (start with an empty one); object identifiers show their names from the
// map of setDumpOidNames. The short form has one line per node with the
// path, child count, type name, tag, octets and the value cut to 40 characters; the full form
// indents primitive values and wraps long hex values.
void traverse(std::ostream& os, const ASN1Object& node, const std::vector<int>& path,
              bool shortMode);
