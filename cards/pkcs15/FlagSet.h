// The PKCS#15 flag sets: KeyUsageFlags, PinFlags and CommonObjectFlags. Each keeps the bits of
// its BIT STRING as a text of '0' and '1', bit 0 first; a bit beyond the end of the text
// counts as clear.
#pragma once

#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

#include <string>

class ASN1Object;
class CwlInvocation;

namespace Pkcs15 {

class FlagSet : public RPData {
public:
    // Whether bit `position` is set.
    bool isSet(int position) const;

    std::string flags;

protected:
    // The node must be a BIT STRING; its bits become the text. The scope name and the two
    // failure texts are the concrete set's.
    bool parseBits(TraceContext* caller, const char* scopeName, const ASN1Object& node,
                   const char* noBitString, const char* cannotDecode);
};

class KeyUsageFlags : public FlagSet {
public:
    static constexpr int nameCount = 10;
    // "encrypt", "decrypt", "sign", ... "nonRepudiation", bit 0 first.
    static const char* const names[nameCount];

    bool parse(TraceContext* caller, const ASN1Object& node);
    // The names of the set bits among the first ten, in bit order, joined by "|".
    std::string toText() const;
    // One card-trace line "%15.15s : TRUE" per set bit among the first ten.
    void dump(CwlInvocation* scope) const;
};

class PinFlags : public FlagSet {
public:
    static constexpr int nameCount = 12;
    // "case_sensitive", "local", ... "exchangeRefData", bit 0 first.
    static const char* const names[nameCount];

    bool parse(TraceContext* caller, const ASN1Object& node);
    // Twelve card-trace lines "%15.15s : %s", the name and "TRUE" or "FALSE".
    void dump(CwlInvocation* scope) const;
};

// Bits without names: only kept.
class CommonObjectFlags : public FlagSet {
public:
    bool parse(TraceContext* caller, const ASN1Object& node);
};

}  // namespace Pkcs15
