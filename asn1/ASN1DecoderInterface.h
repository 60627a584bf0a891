// Value texts of primitive ASN.1 nodes and the type-name texts of identifier octets.
//
// ASN1DecoderInterface chooses one decoder for a node, by its identifier octets or by a
// type-name text, and runs it on the content octets; the decoder writes the value text as
// narrow text. idGetTypeName names the kind of a node ("INTEGER", "SEQUENCE_OF", ...); the
// class and the constructed bit do not count.
//
// NOTE: the decoders here are interim. Only the hex text, the plain bytes and small unsigned
// integers are decoded; every other kind gives its hex text until the complete decoders
// (object identifiers, times, bit strings, booleans, UTF-8, T.61 and BMP strings) are added.
#pragma once

#include "foundation/ByteBuffer.h"

#include <string>

class ASN1Object;

// A decoder: content octets to value text.
using ASN1ValueDecoder = void (*)(const ByteBuffer& content, std::string& out);

class ASN1DecoderInterface {
public:
    // Chooses the decoder for a type-name text.
    void selectByTypeName(const std::string& typeName);
    // Chooses the decoder for identifier octets.
    void selectByIdentifier(const ByteBuffer& identifierOctets);

    // False when the node is not parsed. Otherwise decodes the bytes that the node's content
    // holds itself, chosen by its identifier octets; true.
    bool derDecode(const ASN1Object& node, std::string& out);
    // Chooses by the type-name text and decodes the content; true.
    bool derDecode(const std::string& typeName, const ByteBuffer& content, std::string& out);
    // derDecode with the type-name text of the identifier octets.
    bool derDecodeById(const ByteBuffer& identifierOctets, const ByteBuffer& content,
                       std::string& out);
    // Chooses by the identifier octets and decodes the content; no parsed test.
    bool derDecodeByIdentifier(const ByteBuffer& identifierOctets, const ByteBuffer& content,
                               std::string& out);
    // The hex text of the content.
    bool derDecodeOctetString(const ByteBuffer& content, std::string& out);
    bool derDecode(const ByteBuffer& content, std::string& out);

private:
    bool run(const ByteBuffer& content, std::string& out);

    ASN1ValueDecoder decoder = nullptr;
};

// The type-name text of identifier octets, for example "SEQUENCE_OF" for 30 and "INTEGER"
// for 02 and 82; "UNICODE_STRING" for anything it does not name.
std::string idGetTypeName(const ByteBuffer& identifierOctets);
// True for "UNICODE_STRING", "UTF8STRING" and "T61STRING": the kinds whose value texts are
// hex octet pairs of UCS-2.
bool isWideStringTypeName(const std::string& typeName);
