// Small text helpers of the card service's protocol.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

// The bytes in hex, two upper-case digits per byte, blanks between them.
std::string hexWithBlanks(const ByteBuffer& bytes);
// printf into a string (narrow, UTF-8).
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
