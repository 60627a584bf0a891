// CardImage: the files of a card as one byte string, the input format of the PKCS#15 fuzz
// target and of its seeds (tests/fuzz/pkcs15/corpus):
//
//     image := entry*
//     entry := pathLength(1) path(pathLength) contentLength(2, big-endian) content
//
// Paths are the file's path from the MF (normally starting with 3F 00). Decoding never
// fails: an entry cut short takes what is there, so every byte string is an image.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MemoryFileReader;

namespace Pkcs15Fixture {
struct CardFile;
}

struct CardImageFile {
    ByteBuffer path;
    ByteBuffer content;
};

class CardImage {
public:
    static ByteBuffer encode(const std::vector<CardImageFile>& files);
    static ByteBuffer encode(const std::vector<Pkcs15Fixture::CardFile>& files);
    static std::vector<CardImageFile> decode(const std::uint8_t* data, std::size_t size);
    // Adds every file to the in-memory card (a later file with the same path wins).
    static void install(MemoryFileReader& card, const std::vector<CardImageFile>& files);
};
