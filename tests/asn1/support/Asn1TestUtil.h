// Helpers shared by the ASN.1 tests.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

// Bytes from hex text such as "30 03 02 01 05" (blanks ignored).
ByteBuffer hexBytes(const std::string& hex);
// Hex text of bytes: upper-case pairs separated by one blank, no trailing blank.
std::string hexText(const ByteBuffer& bytes);
// The report of the calling thread's error chain (the test must be inside a scope).
std::string errorReport();
