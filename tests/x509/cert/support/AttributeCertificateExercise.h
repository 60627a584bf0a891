// Runs the attribute-certificate parser and everything a parsed one offers on one input.
// Shared by the mutation sweep and the fuzz target of the parser.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

// Empty when the parse let no exception out and the object kept its promises: references set
// exactly when parsed and pointing into its own tree, copies and assigned objects alike and on
// their own trees, fingerprints of 59 characters, a second parse of the same bytes giving the
// same body, and the judgements and display texts running through. Otherwise what went wrong.
std::string exerciseAttributeCertificate(const ByteBuffer& der);
