// ASN1Parser: reads one BER/DER value into an ASN1Object tree.
//
// One parser is made for each call of ASN1Object::parse and of valueSize: it copies its input
// once into a shared block (asn1/ASN1Bytes.h), reads exactly one value from its start and fills
// the given node and its subtree; the content of every primitive node is a view into that
// block, which lives as long as a node (or a copy of one) refers to it. It accepts definite
// lengths in short and long form, the indefinite form for constructed values, and high tag
// numbers. Failures are thrown inside and caught by ASN1Object::parse, which turns them into a
// false result; every failure also leaves its message, with the input position, in the
// thread's error chain. Positions count from the parse offset.
//
// Nesting is limited to maxDepth levels, far more than any certificate or card object needs;
// deeper input is refused as a parse error rather than recursing without bound.
#pragma once

#include "asn1/ASN1Bytes.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

#include <exception>
#include <string>

class ASN1Object;

class ASN1Parser {
public:
    // The parser's own exception ("index Error" for a read beyond the input).
    class PE : public std::exception {
    public:
        explicit PE(const std::string& message) : message(message) {}
        const char* what() const noexcept override { return message.c_str(); }

    private:
        std::string message;
    };

    // Holds a child node until it is attached to its parent, so that a child not yet
    // attached is deleted when an exception leaves the parser.
    class RPASN1Obj : public RPData {
    public:
        explicit RPASN1Obj(ASN1Object* object) : object(object) {}
        ~RPASN1Obj() override;
        ASN1Object* get() const { return object; }
        // Gives up the node; the holder deletes nothing afterwards.
        ASN1Object* release();

    private:
        RPASN1Obj(const RPASN1Obj&) = delete;
        RPASN1Obj& operator=(const RPASN1Obj&) = delete;

        ASN1Object* object;
    };

    // The deepest nesting accepted: the outermost value is level 1.
    static constexpr int maxDepth = 64;

    // Copies the bytes from the offset to their end as the input (none for an offset outside
    // the bytes).
    ASN1Parser(const ByteBuffer& bytes, int offset);
    // Copies the n octets at p as the input.
    ASN1Parser(const BYTE* p, int n);
    virtual ~ASN1Parser();

    // parseObject at position 0 into the node.
    void run(TraceContext* caller, ASN1Object& node);
    // The encoded size of the one value at the start of the n octets at p, as parseObject reads
    // it: its identifier, its length octets in whatever form they come (a long form of any
    // number of octets) and the content they count; the indefinite form read to its
    // end-of-contents octets. False when no complete value starts there. Where a value must be
    // the whole input, this is the one measure of it: no caller counts length octets itself.
    static bool valueSize(TraceContext* caller, const BYTE* p, int n, long long& size);
    // Reads one complete value at the position into the node; the position after it. A length
    // beyond the input throws PE("length error"), inside a constructed value too.
    int parseObject(TraceContext* caller, int position, ASN1Object& node);
    // The identifier octets at the position.
    void readTag(TraceContext* caller, int position, ASN1Octets& out);
    // The length octets at the position, stored with ASN1Object::setLengthOctets.
    void readLength(TraceContext* caller, int position, ASN1Object& node);

    // count input bytes from the position into out; a read beyond the input records its
    // message and throws PE("index Error").
    virtual void fetch(TraceContext* caller, int position, int count, ByteBuffer& out);
    // The content of a node whose identifier and length octets are known: bytes start..end
    // (primitive) or the children (constructed). end is -1 for the indefinite form, for which
    // it returns the position after the end-of-contents octets (00 00; a marker 00 with a
    // non-zero length throws).
    virtual int parseContent(TraceContext* caller, int start, ASN1Object& node, int end);
    // The number of input bytes.
    virtual int size();

    // Empties out and copies source[from .. from + count - 1]; throws BaseException
    // ("range error") for a negative from or count or a range beyond the source.
    static void copyByteRange(ByteBuffer& out, const ByteBuffer& source, int from, int count);

private:
    ASN1Parser(const ASN1Parser&) = delete;
    ASN1Parser& operator=(const ASN1Parser&) = delete;

    // The input: base[0 .. length - 1], the octets of `block`.
    void setInput(const BYTE* p, int n);
    // Throws as fetch does unless count bytes from the position lie in the input.
    void require(TraceContext* caller, int position, int count);

    ASN1SharedRef block;
    const BYTE* base = nullptr;
    int length = 0;
    int depth = 0;
};
