// Runs the eleven attribute classes on one DER input, as the attribute-certificate parser drives
// them (init, then expandAttribute or expandExtensionAttribute), then reads their lines. Shared by
// the mutation sweep and the fuzz target of the attribute readers.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

// Empty when every class kept its rules: only BaseException and OtherNameError leave the
// readers (what the attribute-certificate parser catches), an attribute SEQUENCE is taken by
// init, every value object of the extension-valued types is available, and the display text
// is the lines joined. Otherwise what went wrong. The input is read as the attribute SEQUENCE
// itself and, with `asValuesToo`, also as the values of a SET behind a type OID. Loads the
// German catalog on first use.
std::string exerciseAttributes(const ByteBuffer& der, bool asValuesToo = true);
