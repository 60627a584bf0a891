// Random bytes from the kernel's cryptographically secure generator.
#pragma once

#include <cstddef>

namespace platform {

// Fills `size` bytes; false when the kernel could not deliver them.
bool secureRandom(void* buffer, std::size_t size);

} // namespace platform
