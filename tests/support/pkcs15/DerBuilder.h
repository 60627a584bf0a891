// DER values for the PKCS#15 fixtures as ByteBuffers, written by the shared DER writer of the
// test-certificate builder (sim/certs/Der.h), which shares no code with the program's ASN.1
// classes:
//
//     Der::seq({Der::octets("3F00 5015 4401"), Der::integer(4), Der::ctxPrim(0, Der::intContent(8))})
//
// Identifiers are one octet (tag numbers up to 30); lengths are written in the shortest form.
// Der::node parses bytes back into a node for the parsers under test.
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"

#include <string>
#include <vector>

namespace Der {

// One value: the identifier octet, the length octets and the content.
ByteBuffer tlv(int identifier, const ByteBuffer& content);
// The parts one after the other.
ByteBuffer cat(const std::vector<ByteBuffer>& parts);

// The content octets of an INTEGER: two's complement in the fewest octets.
ByteBuffer intContent(long long value);

ByteBuffer integer(long long value);
ByteBuffer enumerated(long long value);
// Hex digits, blanks ignored.
ByteBuffer octets(const std::string& hex);
ByteBuffer utf8(const std::string& text);
ByteBuffer ia5(const std::string& text);
// A BIT STRING of exactly these bits, bit 0 first: "0010000001" (trailing zeros are kept).
ByteBuffer bits(const std::string& bitText);
ByteBuffer generalizedTime(const std::string& text);
ByteBuffer seq(const std::vector<ByteBuffer>& elements);
// Context-specific [n]: constructed around elements, or primitive with content.
ByteBuffer ctx(int number, const std::vector<ByteBuffer>& elements);
ByteBuffer ctxPrim(int number, const ByteBuffer& content);
// [APPLICATION n]: constructed around elements, or primitive with content.
ByteBuffer app(int number, const std::vector<ByteBuffer>& elements);
ByteBuffer appPrim(int number, const ByteBuffer& content);

// The bytes parsed as one ASN.1 value; a failure is a test failure.
ASN1Object node(const ByteBuffer& der);

}  // namespace Der
