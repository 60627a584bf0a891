// Screenshots from outside: the Xvfb screen (its frame buffer file, XWD format, which the
// display fixture keeps) converted to PNG.
#pragma once

#include <string>

namespace e2e {

// Writes the whole screen as PNG to pngPath (directories made as needed); false with the
// reason in `why` when the frame buffer cannot be read or the file cannot be written.
bool screenshot(const std::string& xwdPath, const std::string& pngPath, std::string* why = nullptr);

} // namespace e2e
