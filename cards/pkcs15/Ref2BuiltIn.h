// Ref2BuiltIn<T>: a reference-counted holder of one built-in value, for optional values that
// are shared through RP (an empty RP means "absent").
#pragma once

#include "foundation/core/RP.h"

namespace Pkcs15 {

template <class T>
class Ref2BuiltIn : public RPData {
public:
    Ref2BuiltIn() : value() {}
    explicit Ref2BuiltIn(const T& value) : value(value) {}

    operator T() const { return value; }
    T get() const { return value; }

    T value;
};

}  // namespace Pkcs15
