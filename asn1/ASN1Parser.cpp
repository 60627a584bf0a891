#include "asn1/ASN1Parser.h"

#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "foundation/core/ErrorInfo.h"

#include <memory>
#include <sstream>

namespace {

// Counts one nesting level for the life of a parseObject call.
class DepthLevel {
public:
    explicit DepthLevel(int& depth) : depth(depth) { ++depth; }
    ~DepthLevel() { --depth; }
    DepthLevel(const DepthLevel&) = delete;
    DepthLevel& operator=(const DepthLevel&) = delete;

private:
    int& depth;
};

// The range lies inside the input: what require lets pass without a call.
inline bool inside(int position, int count, int length)
{
    return position >= 0 && count >= 0 && static_cast<long long>(position) + count <= length;
}

} // namespace

ASN1Parser::RPASN1Obj::~RPASN1Obj()
{
    delete object;
}

ASN1Object* ASN1Parser::RPASN1Obj::release()
{
    ASN1Object* p = object;
    object = nullptr;
    return p;
}

ASN1Parser::ASN1Parser(const ByteBuffer& bytes, int offset)
{
    if (offset >= 0 && offset < bytes.size())
        setInput(bytes.data() + offset, bytes.size() - offset);
}

ASN1Parser::ASN1Parser(const BYTE* p, int n)
{
    setInput(p, n);
}

ASN1Parser::~ASN1Parser() = default;

void ASN1Parser::setInput(const BYTE* p, int n)
{
    if (n <= 0 || p == nullptr)
        return;
    block = ASN1SharedRef(ASN1SharedBytes::create(p, n));
    base = block.get()->data();
    length = n;
}

int ASN1Parser::size()
{
    return length;
}

void ASN1Parser::require(TraceContext* caller, int position, int count)
{
    if (static_cast<long long>(position) + count <= length) {
        // As fetch: a range that starts before the input is no read beyond it.
        if (position < 0 || count < 0)
            throw BaseException("range error");
        return;
    }
    CTX_LIGHT_SCOPE(caller, "ASN1Parser::fetch");
    reportFormlessErrorInsert(ctx,
                              "ASN1 accessing bytes (pos=%d,count=%d) length error (only %d bytes available)!",
                              position, count, length);
    throw PE("index Error");
}

void ASN1Parser::copyByteRange(ByteBuffer& out, const ByteBuffer& source, int from, int count)
{
    out.clear();
    if (from < 0 || count < 0 || static_cast<long long>(from) + count > source.size())
        throw BaseException("range error");
    out.insert(0, source.data() + from, count);
}

void ASN1Parser::fetch(TraceContext* caller, int position, int count, ByteBuffer& out)
{
    CTX_LIGHT_SCOPE(caller, "ASN1Parser::fetch");
    if (static_cast<long long>(position) + count <= size()) {
        out.clear();
        if (position < 0 || count < 0)
            throw BaseException("range error");
        out.insert(0, base + position, count);
        return;
    }
    reportFormlessErrorInsert(ctx,
                              "ASN1 accessing bytes (pos=%d,count=%d) length error (only %d bytes available)!",
                              position, count, size());
    throw PE("index Error");
}

void ASN1Parser::run(TraceContext* caller, ASN1Object& node)
{
    parseObject(caller, 0, node);
}

bool ASN1Parser::valueSize(TraceContext* caller, const BYTE* p, int n, long long& size)
{
    CTX_LIGHT_SCOPE(caller, "ASN1Parser::valueSize");
    try {
        ASN1Parser parser(p, n);
        ASN1Object node;
        parser.readTag(ctx, 0, node.identifierOctets);
        parser.readLength(ctx, node.identifierOctets.size(), node);
        if (node.decodedLength < 0) {
            // The indefinite form ends only where the reading of its elements finds its end.
            size = parser.parseObject(ctx, 0, node);
            return true;
        }
        // A length beyond 31 bits is held as INT_MAX, more than any input holds.
        size = static_cast<long long>(node.identifierOctets.size()) + node.lengthOctets.size() + node.decodedLength;
        return size <= n;
    } catch (const std::exception&) {
        return false;
    }
}

void ASN1Parser::readTag(TraceContext* caller, int position, ASN1Octets& out)
{
    // The usual one-octet tag without a scope of its own: the scope only names a failure in
    // the error's call path, and every other case takes the path below.
    if (inside(position, 1, length) && (base[position] & 0x1F) != 0x1F) {
        out.assign(base + position, 1);
        return;
    }
    CTX_LIGHT_SCOPE(caller, "ASN1Parser::readTag");
    if (!inside(position, 1, length))
        require(ctx, position, 1);
    if ((base[position] & 0x1F) != 0x1F) {
        out.assign(base + position, 1);
        return;
    }
    // High tag number: the following octets up to the first one with bit 8 clear.
    int pos = position;
    do {
        ++pos;
        if (!inside(pos, 1, length))
            require(ctx, pos, 1);
    } while (base[pos] & 0x80);
    out.assign(base + position, pos - position + 1);
}

void ASN1Parser::readLength(TraceContext* caller, int position, ASN1Object& node)
{
    // Length octets inside the input without a scope of their own, as readTag.
    if (inside(position, 1, length)) {
        const BYTE first = base[position];
        const int more = first > 0x80 ? first & 0x7F : 0;
        if (more == 0 || inside(position + 1, more, length)) {
            node.setLengthOctets(ASN1Bytes(base + position, 1 + more), position);
            return;
        }
    }
    CTX_LIGHT_SCOPE(caller, "ASN1Parser::readLength");
    if (!inside(position, 1, length))
        require(ctx, position, 1);
    const BYTE first = base[position];
    int count = 1;
    if (first > 0x80) {
        if (!inside(position + 1, first & 0x7F, length))
            require(ctx, position + 1, first & 0x7F);
        count += first & 0x7F;
    }
    node.setLengthOctets(ASN1Bytes(base + position, count), position);
}

int ASN1Parser::parseObject(TraceContext* caller, int position, ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "ASN1Parser::parseObject");
    DepthLevel level(depth);
    if (depth > maxDepth) {
        reportFormlessErrorInsert(ctx, "ASN1 parsing object (at=%d) nested deeper than %d levels!",
                                  position, maxDepth);
        throw PE("nesting too deep");
    }
    readTag(ctx, position, node.identifierOctets);
    readLength(ctx, position + node.identifierOctets.size(), node);
    const int start = position + node.identifierOctets.size() + node.lengthOctets.size();
    const int length = node.decodedLength;
    int next;
    if (length < 0) {
        next = parseContent(ctx, start, node, -1);
    } else {
        // A value cut short fails the whole parse, on every level.
        if (static_cast<long long>(start) + length > size()) {
            reportFormlessErrorInsert(ctx, "ASN1 parsing object (at=%d) length error!", start);
            throw PE("length error");
        }
        parseContent(ctx, start, node, start + length - 1);
        next = start + length;
    }
    node.parsed = true;
    return next;
}

int ASN1Parser::parseContent(TraceContext* caller, int start, ASN1Object& node, int end)
{
    CTX_LIGHT_SCOPE(caller, "ASN1Object::parseContent");
    if (!node.isConstructed()) {
        // For the indefinite form the count is not positive and fetch refuses it. The content
        // is a view into the parser's copy of the input.
        node.content.clear();
        const int count = end - start + 1;
        if (count >= 0 && start >= 0 && static_cast<long long>(start) + count <= length) {
            node.content.setView(block, base + start, count);
        } else {
            ByteBuffer bytes;
            fetch(ctx, start, count, bytes);
            node.content.setData(bytes);
        }
        return end + 1;
    }

    if (end < 0) {
        // Indefinite form: children up to the end-of-contents octets.
        int pos = start;
        for (;;) {
            // Deleted by the holder when an exception leaves before it is attached.
            std::unique_ptr<ASN1Object> holder(new ASN1Object(0, 0));
            ASN1Object& child = *holder;
            const int next = parseObject(ctx, pos, child);
            if (child.identifierOctets.size() == 1 && child.identifierOctets[0] == 0x00) {
                // The end-of-contents octets are 00 00: a marker with content ends nothing.
                if (child.decodedLength != 0) {
                    reportFormlessErrorInsert(ctx, "ASN1 end-of-contents (at=%d) with length %d!", pos,
                                              child.decodedLength);
                    throw PE("end-of-contents with content");
                }
                return next;
            }
            node.children.add(holder.release());
            child.parent = &node;
            pos = next;
        }
    }

    // Definite form.
    int pos = start;
    while (end >= start && pos > 0) {
        std::unique_ptr<ASN1Object> holder(new ASN1Object(0, 0));
        ASN1Object& child = *holder;
        const int f = parseObject(ctx, pos, child);
        if (f > end + 1) {
            std::ostringstream text;
            text << "Child Size ERROR" << "\r\n"
                 << "Object Start: " << start << "\r\n"
                 << "Object End  : " << end << "\r\n"
                 << "Child  Start: " << pos << "\r\n"
                 << "Child  End  : " << f << "\r\n";
            {
                CTX_LIGHT_SCOPE(caller, "ASN1Parser::parseContent");
                ctxPrintf(ctx, "%s", text.str().c_str());
            }
            reportFormlessErrorInsert(ctx,
                                      "ASN1 accessing object (start=%d,end=%d) child (start=%d,end=%d) error!",
                                      start, end, pos, f);
            throw BaseException(text.str());
        }
        node.children.add(holder.release());
        child.parent = &node;
        if (f > end)
            break;
        pos = f;
    }
    return end + 1;
}
