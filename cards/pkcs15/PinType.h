// Pkcs15::PinType: the encoding of a PIN (PKCS#15 PinType, an ENUMERATED).
#pragma once

#include "foundation/core/ContextCpp.h"

class ASN1Object;

namespace Pkcs15 {

class PinType {
public:
    enum { NONE = -1, BCD = 0, ASCII_NUMERIC = 1, UTF8 = 2, HALF_NIBBLE_BCD = 3, ISO9564_1 = 4 };

    // Takes the values 0 to 4; any other fails with "Invalid enum code %d", a value that
    // cannot be decoded (or lies outside int) with "can't decode PinType".
    bool parse(TraceContext* caller, const ASN1Object& node);
    // "bcd", "ascii-numeric", "utf8", "half-nibble-bcd", "iso9564-1"; "undefined" otherwise.
    static const char* name(int pinType);
    const char* name() const { return name(value); }

    int value = NONE;
};

}  // namespace Pkcs15
