// Card images as a small text file, so that the bridge program, the benchmark and the tests
// use the same cards. One item per line; '#' starts a comment line:
//
//   palvorin-card-image 1
//   personality generic
//   protocol T1                      (T0 or T1)
//   atr 3B8801…                      (hex)
//   file-size-tag 81
//   option NAME VALUE…               (the rest of the line)
//   df PATH [name=HEX] [fci=HEX]
//   ef PATH [data=HEX] [sfi=N] [read=ACCESS] [update=ACCESS] [fci=HEX]
//   records PATH kind=fixed|variable [size=N] [max=N] [sfi=N] [read=ACCESS] [update=ACCESS] [fci=HEX]
//   record PATH HEX                  (appends one record to a record file)
//   pin DF ref=XX value=HEX [tries=N] [max-tries=N] [puk=XX] [min=N] [max=N] [block=N] [pad=XX]
//   key DF ref=HEX [pin=XX] [use=sign,decipher,auth] rsa bits=N seed=N
//   key DF ref=HEX [pin=XX] [use=…] rsa n=HEX e=HEX d=HEX p=HEX q=HEX
//
// PATH is "3F00/DF01/5015", ACCESS is always, never or pin:XX. A file names the card's PIN
// values (it is the card), so it is written with mode 0600.
#pragma once

#include "sim/card/CardImage.h"

#include <string>

namespace sim {

struct ImageLimits {
    unsigned maxKeyBits = 4096;
    std::size_t maxFileBytes = 4u << 20;
};

// Reads an image; false with "line N: …" for anything it does not take.
bool parseImageText(const std::string& text, CardImage& out, std::string& error, const ImageLimits& limits = {});
std::string imageText(const CardImage& image);

bool loadImageFile(const std::string& path, CardImage& out, std::string& error);
// Writes through a temporary file in the same directory, then renames it into place.
bool saveImageFile(const std::string& path, const CardImage& image, std::string& error);

// Writes the content to a file of mode 0600 through a temporary file in the same directory
// (fsync, then rename into place); false with the reason.
bool writePrivateFile(const std::string& path, const std::string& content, std::string& error);

}  // namespace sim
