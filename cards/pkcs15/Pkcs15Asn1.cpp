/*
 * Gives the PKCS#15 parsers tag tests, value conversions and trace output on top of the ASN.1
 * layer. Numbers pass through two steps: a decode function turns a node into decimal text, and
 * decimalToInt turns that text into an int with a range check.
 */
#include "cards/pkcs15/Pkcs15Asn1.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Object.h"
#include "asn1/TlvTree.h"

#include <cctype>
#include <climits>
#include <sstream>

namespace Pkcs15 {

int tagClass(const ASN1Object& node)
{
    return idTagClass(node.identifierOctets);
}

int tagNumber(const ASN1Object& node)
{
    return idTagNumber(node.identifierOctets);
}

bool isContextSpecific(const ASN1Object& node)
{
    return tagClass(node) == CLASS_CONTEXT;
}

bool hasTag(const ASN1Object& node, int cls, int number)
{
    // The number alone is ambiguous: a universal INTEGER and a context-specific [2] both have
    // number 2, and only the class tells them apart.
    return tagClass(node) == cls && tagNumber(node) == number;
}

bool decimalToInt(const std::string& text, int& out)
{
    std::size_t i = 0;
    // The cast is needed because isspace and isdigit are undefined for negative char values.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude may reach INT_MAX + 1 for a negative value; anything beyond is refused.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The range is tested after each digit, so value never exceeds about ten times 2^31 and
        // cannot overflow. "2147483648" is refused, while "-2147483648" just reaches its limit and
        // is accepted.
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            return false;
    }
    out = static_cast<int>(negative ? -value : value);
    return true;
}

bool decodeValueText(const ASN1Object& node, std::string& text)
{
    ASN1DecoderInterface decoder;
    text.clear();
    return decoder.derDecode(node, text);
}

bool decodeContentAsIntegerText(const ASN1Object& node, std::string& text)
{
    ASN1DecoderInterface decoder;
    text.clear();
    // Serves implicitly tagged integers, whose own tag has replaced that of INTEGER: the content
    // of 80 01 05 gives "5".
    return decoder.derDecode(INTEGER_DESCR, node.contentBytes(), text);
}

std::string asn1OneLine(const ASN1Object& node)
{
    std::ostringstream dump;
    node.traverseShort(dump, {});
    std::string text;
    for (char c : dump.str()) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            // A run of line ends becomes one space and leading ones vanish: "A", CR LF, CR LF,
            // "B", LF gives "A B".
            if (!text.empty() && text.back() != ' ')
                text += ' ';
            continue;
        }
        text += c;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void traceTlvDump(TraceContext* scope, const ASN1Object& node)
{
    if (!ctxIsTraced(scope))
        return;
    ByteBuffer encoding;
    node.getData(encoding);
    traceTlvDump(scope, encoding);
}

void traceTlvDump(TraceContext* scope, const ByteBuffer& bytes)
{
    if (!ctxIsTraced(scope) || bytes.isEmpty())
        return;
    TlvTree tree;
    tree.parse(bytes);
    tree.dump(scope);
}

void traceHexDump(TraceContext* scope, const ByteBuffer& bytes)
{
    ctxHexDump(scope, bytes.data(), bytes.size());
}

}  // namespace Pkcs15
