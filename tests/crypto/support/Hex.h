// Hex text ⇄ ByteBuffer for the crypto tests.
#pragma once

#include "foundation/ByteBuffer.h"

#include <string>

ByteBuffer fromHex(const std::string& hex);
std::string toHex(const ByteBuffer& bytes);
ByteBuffer fromText(const std::string& text);
