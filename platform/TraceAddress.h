// Pointers as numbers for trace lines. "%#lx" takes the whole value (traceAddress); lines that
// print a pointer with "%x" take its low 32 bits (traceAddress32).
#pragma once

#include <cstdint>

namespace platform {

inline unsigned long traceAddress(const void* p)
{
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

inline unsigned int traceAddress32(const void* p)
{
    return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(p));
}

} // namespace platform
