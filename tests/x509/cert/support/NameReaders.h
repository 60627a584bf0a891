// Runs every reader of names, general names, issuer-and-serial records and algorithm
// identifiers on one DER value, then every display and print operation on what they read.
// Shared by the mutation sweep and the fuzz target of these readers.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

// Empty when every reader kept to the exceptions it may throw; otherwise what went wrong.
// Loads the German catalog on first use.
std::string exerciseNameReaders(const ByteBuffer& der);
