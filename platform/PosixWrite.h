// Writing a whole block to a file descriptor.
#pragma once

#include <cstddef>

namespace platform {

// Writes all count bytes, going on after short writes and interrupted calls. False with errno
// set when a write fails.
bool writeAll(int fd, const void* data, std::size_t count);

} // namespace platform
