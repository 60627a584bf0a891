#include "asn1/ASN1DecoderInterface.h"

#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Object.h"
#include "foundation/ContextCpp.h"

#include <cstdint>
#include <exception>

namespace {

void decodeHex(const ByteBuffer& content, std::string& out)
{
    bytes2hexString(content, out);
}

void decodeBytes(const ByteBuffer& content, std::string& out)
{
    out.assign(reinterpret_cast<const char*>(content.data()), content.size());
}

// Interim: unsigned big-endian numbers of up to eight octets in decimal; longer contents
// give their hex text.
void decodeInteger(const ByteBuffer& content, std::string& out)
{
    if (content.size() > 8) {
        decodeHex(content, out);
        return;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < content.size(); ++i)
        value = (value << 8) | content[i];
    out = std::to_string(value);
}

struct TypeNameRow {
    const char* tagNumberText;
    const char* typeName;
    ASN1ValueDecoder decoder;
};

// By the tag-number text of a one-octet identifier. Interim decoders where the final ones
// are still missing (decodeHex stands in).
const TypeNameRow typeNameTable[] = {
    {"01", "BOOLEAN", decodeHex},
    {"02", "INTEGER", decodeInteger},
    {"03", "BIT_STRING", decodeHex},
    {"04", "OCTET_STRING", decodeHex},
    {"05", "NULL", decodeHex},
    {"06", "OBJECT_IDENTIFIER", decodeHex},
    {"0A", "ENUMERATED", decodeInteger},
    {"10", "SEQUENCE_OF", decodeHex},
    {"11", "SET_OF", decodeHex},
    {"13", "PRINTABLE_STRING", decodeBytes},
    {"14", "T61STRING", decodeHex},
    {"16", "IA5STRING", decodeBytes},
    {"18", "UTCTIME", decodeHex},
    {"17", "UTCTIME_SHORT", decodeHex},
    {"1E", "UNICODE_STRING", decodeHex},
    {"0C", "UTF8STRING", decodeHex},
};

// By the whole first identifier octet.
struct FirstOctetRow {
    BYTE octet;
    ASN1ValueDecoder decoder;
};

const FirstOctetRow firstOctetTable[] = {
    {0x01, decodeHex},     {0x02, decodeInteger}, {0x03, decodeHex},   {0x04, decodeHex},
    {0x05, decodeHex},     {0x06, decodeHex},     {0x0A, decodeInteger}, {0x0C, decodeHex},
    {0x13, decodeBytes},   {0x14, decodeHex},     {0x16, decodeBytes}, {0x17, decodeHex},
    {0x18, decodeHex},     {0x1E, decodeHex},
};

} // namespace

std::string idGetTypeName(const ByteBuffer& identifierOctets)
{
    if (identifierOctets.size() == 1 && identifierOctets[0] == 0x00)
        return "EOC";
    if (identifierOctets.size() == 1) {
        const std::string tagText = idTagNumberText(identifierOctets);
        for (const TypeNameRow& row : typeNameTable)
            if (tagText == row.tagNumberText)
                return row.typeName;
    }
    return "UNICODE_STRING";
}

bool isWideStringTypeName(const std::string& typeName)
{
    return typeName == "UNICODE_STRING" || typeName == "UTF8STRING" || typeName == "T61STRING";
}

void ASN1DecoderInterface::selectByTypeName(const std::string& typeName)
{
    decoder = decodeHex;
    for (const TypeNameRow& row : typeNameTable)
        if (typeName == row.typeName)
            decoder = row.decoder;
}

void ASN1DecoderInterface::selectByIdentifier(const ByteBuffer& identifierOctets)
{
    decoder = decodeHex;
    if (identifierOctets.size() == 0)
        return;
    if (identifierOctets.size() > 1)
        selectByTypeName(idGetTypeName(identifierOctets));
    for (const FirstOctetRow& row : firstOctetTable)
        if (identifierOctets[0] == row.octet)
            decoder = row.decoder;
}

bool ASN1DecoderInterface::run(const ByteBuffer& content, std::string& out)
{
    try {
        if (decoder)
            decoder(content, out);
        return true;
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        CTX_SCOPE("ASN1DecoderInterface::derDecode");
        ctxPrintf(ctx, "caught unknown exception");
        return true;
    }
}

bool ASN1DecoderInterface::derDecode(const ASN1Object& node, std::string& out)
{
    if (!node.parsed)
        return false;
    selectByIdentifier(node.identifierOctets);
    const ByteBuffer content = node.contentBytes();
    return run(content, out);
}

bool ASN1DecoderInterface::derDecode(const std::string& typeName, const ByteBuffer& content,
                                     std::string& out)
{
    selectByTypeName(typeName);
    return run(content, out);
}

bool ASN1DecoderInterface::derDecodeById(const ByteBuffer& identifierOctets,
                                         const ByteBuffer& content, std::string& out)
{
    return derDecode(idGetTypeName(identifierOctets), content, out);
}

bool ASN1DecoderInterface::derDecodeByIdentifier(const ByteBuffer& identifierOctets,
                                                 const ByteBuffer& content, std::string& out)
{
    selectByIdentifier(identifierOctets);
    return run(content, out);
}

bool ASN1DecoderInterface::derDecodeOctetString(const ByteBuffer& content, std::string& out)
{
    return derDecode(std::string("OCTET_STRING"), content, out);
}

bool ASN1DecoderInterface::derDecode(const ByteBuffer& content, std::string& out)
{
    return derDecodeOctetString(content, out);
}
