/*
 * Converts between a list of card files and one flat byte string, and loads such a list into the
 * in-memory card. Fixture files with hex paths are first turned into byte-path entries and then
 * share the other encoder, so the layout is written in one place. Encoding refuses what its length
 * fields cannot hold, while decoding shortens entries to fit the input.
 */
#include "support/pkcs15/CardImage.h"

#include "support/Bytes.h"
#include "support/pkcs15/MemoryFileReader.h"
#include "support/pkcs15/Pkcs15Fixtures.h"

#include <algorithm>
#include <stdexcept>

ByteBuffer CardImage::encode(const std::vector<CardImageFile>& files)
{
    ByteBuffer image;
    for (const CardImageFile& file : files) {
        // A larger size would be cut by the casts below, and decoding would then misread the
        // entries that follow.
        if (file.path.size() > 0xFF || file.content.size() > 0xFFFF)
            throw std::invalid_argument("card image entry too large");
        image.append(static_cast<BYTE>(file.path.size()));
        image.insert(image.size(), file.path);
        image.append(static_cast<BYTE>(file.content.size() >> 8));
        image.append(static_cast<BYTE>(file.content.size() & 0xFF));
        image.insert(image.size(), file.content);
    }
    return image;
}

ByteBuffer CardImage::encode(const std::vector<Pkcs15Fixture::CardFile>& files)
{
    std::vector<CardImageFile> entries;
    for (const Pkcs15Fixture::CardFile& file : files)
        entries.push_back({fromHex(file.path), file.content});
    return encode(entries);
}

std::vector<CardImageFile> CardImage::decode(const std::uint8_t* data, std::size_t size)
{
    std::vector<CardImageFile> files;
    std::size_t pos = 0;
    auto take = [&](std::size_t count) {
        // Clamping keeps pos from passing size: with 3 bytes left, a count of 10 takes 3.
        const std::size_t n = std::min(count, size - pos);
        ByteBuffer bytes(data + pos, static_cast<int>(n));
        pos += n;
        return bytes;
    };
    while (pos < size) {
        CardImageFile file;
        const std::size_t pathLength = data[pos++];
        file.path = take(pathLength);
        std::size_t contentLength = 0;
        // An absent length octet counts as zero: a final lone 01 gives 0x0100, and take then
        // returns nothing.
        if (pos < size)
            contentLength = std::size_t(data[pos++]) << 8;
        if (pos < size)
            contentLength |= data[pos++];
        file.content = take(contentLength);
        files.push_back(file);
    }
    return files;
}

void CardImage::install(MemoryFileReader& card, const std::vector<CardImageFile>& files)
{
    for (const CardImageFile& file : files)
        card.addFile(file.path, file.content);
}
