// Runs the key and validity readers on one DER value, and the limit-text reader on the raw
// octets taken as a time text. Shared by the mutation sweep and the fuzz target of these
// readers.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

// Empty when every reader returned without an exception and kept its promises (a key read is on
// a curve of the table, a time inside a period has readable limits, a well-formed time text
// lies at both limits of its own period); otherwise what went wrong.
std::string exerciseKeyReaders(const ByteBuffer& der);
