// Building DER values for test fixtures from readable calls instead of hex literals:
//
//     Der::seq({Der::octets("3F00 5015 4401"), Der::integer(4), Der::ctxPrim(0, Der::intContent(8))})
//
// Identifiers are one octet (tag numbers up to 30); lengths are written in the shortest form.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace Der {

// One value: the identifier octet, the length octets and the content.
ByteBuffer tlv(int identifier, const ByteBuffer& content);
// The parts one after the other.
ByteBuffer cat(std::initializer_list<ByteBuffer> parts);
ByteBuffer cat(const std::vector<ByteBuffer>& parts);

// The content octets of an INTEGER: two's complement in the fewest octets.
ByteBuffer intContent(long long value);

ByteBuffer integer(long long value);
ByteBuffer enumerated(long long value);
// Hex digits, blanks ignored.
ByteBuffer octets(const std::string& hex);
ByteBuffer utf8(const std::string& text);
ByteBuffer ia5(const std::string& text);
// A BIT STRING from its bits, bit 0 first: "0010000001".
ByteBuffer bits(const std::string& bitText);
ByteBuffer generalizedTime(const std::string& text);
ByteBuffer seq(std::initializer_list<ByteBuffer> elements);
ByteBuffer seq(const std::vector<ByteBuffer>& elements);
// Context-specific [n]: constructed around elements, or primitive with content.
ByteBuffer ctx(int number, std::initializer_list<ByteBuffer> elements);
ByteBuffer ctx(int number, const std::vector<ByteBuffer>& elements);
ByteBuffer ctxPrim(int number, const ByteBuffer& content);
// [APPLICATION n]: constructed around elements, or primitive with content.
ByteBuffer app(int number, std::initializer_list<ByteBuffer> elements);
ByteBuffer app(int number, const std::vector<ByteBuffer>& elements);
ByteBuffer appPrim(int number, const ByteBuffer& content);

}  // namespace Der
