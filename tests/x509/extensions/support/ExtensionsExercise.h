// Runs the extension parser on one DER value as an extensions list, then copies, assigns and
// clears the container. Shared by the mutation sweep and the fuzz target of the parser.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

// Empty when no exception left the parser and the container kept its rules (every slot object
// available, at most one reading per alternative name, one dump line per unrecognised entry,
// copies alike); otherwise what went wrong. Loads the German catalog on first use.
std::string exerciseExtensions(const ByteBuffer& der);
