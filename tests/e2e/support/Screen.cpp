/*
 * Converts an XWD screen dump with 24 or 32 bits per pixel into an 8-bit RGB PNG. screenshot reads
 * the file whole, checks the header against the file size, unpacks the pixels into rows,
 * compresses them with zlib and writes them out as PNG chunks. Each check comes before the reads
 * that rely on it, so their order matters.
 */
#include "support/Screen.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace e2e {

namespace {

// The header is read as big-endian on any host. The casts come before the shifts so that a high
// byte is not shifted into the sign bit of an int.
std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Counts the zero bits below the mask: 0x00FF0000 gives 16. An empty mask gives 0; without that
// test the loop would not end.
int shiftOf(std::uint32_t mask)
{
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

void chunk(std::string& out, const char* type, const std::string& data)
{
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out.append(len, 4);
    // The length counts the data alone, but the checksum covers type and data, so the two are
    // joined first. An empty chunk has length 0 and a checksum over its four type letters.
    std::string body(type, 4);
    body += data;
    out += body;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    out.append(c, 4);
}

bool fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

bool screenshot(const std::string& xwdPath, const std::string& pngPath, std::string* why)
{
    std::ifstream in(xwdPath, std::ios::binary);
    const std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last header field read below ends at byte 80, so this size covers all the reads.
    if (f.size() < 100)
        return fail(why, "no frame buffer in " + xwdPath);
    const unsigned char* h = f.data();
    const std::uint32_t headerSize = be32(h), format = be32(h + 8), width = be32(h + 16), height = be32(h + 20),
                        byteOrder = be32(h + 28), bitsPerPixel = be32(h + 44), bytesPerLine = be32(h + 48),
                        redMask = be32(h + 56), greenMask = be32(h + 60), blueMask = be32(h + 64),
                        colours = be32(h + 76);
    // The limits also bound the image: 16384 rows of 16384 * 3 + 1 bytes are about 805 million
    // bytes, which still fits a 32-bit length.
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || width > 16384
        || height > 16384)
        return fail(why, "unexpected frame buffer format in " + xwdPath);
    // The pixels follow the header and a table of 12-byte colour entries: a 160-byte header with
    // 256 colours puts them at 160 + 3072 = 3232.
    const std::size_t start = std::size_t(headerSize) + std::size_t(colours) * 12;
    if (f.size() < start + std::size_t(bytesPerLine) * height)
        return fail(why, "frame buffer shorter than its header says");
    const int bpp = static_cast<int>(bitsPerPixel / 8);
    std::string raw;
    raw.reserve((std::size_t(width) * 3 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');  // filter: none
        // Rows are bytesPerLine apart, which may be more than width * bpp when lines are padded.
        const unsigned char* row = f.data() + start + std::size_t(y) * bytesPerLine;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + std::size_t(x) * bpp;
            std::uint32_t v = 0;
            // Builds the pixel value in the order the header names: the bytes 11 22 33 00 give
            // 0x00332211 with byteOrder 0 and 0x11223300 otherwise.
            for (int i = 0; i < bpp; ++i)
                v |= std::uint32_t(byteOrder == 0 ? p[i] : p[bpp - 1 - i]) << (8 * i);
            raw.push_back(char((v & redMask) >> shiftOf(redMask)));
            raw.push_back(char((v & greenMask) >> shiftOf(greenMask)));
            raw.push_back(char((v & blueMask) >> shiftOf(blueMask)));
        }
    }
    // compressBound gives the worst case; compress2 then sets packedSize to the real length, to
    // which the string is cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return fail(why, "compression failed");
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back(char(v >> s));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");

    std::error_code ec;
    // The error is not looked at here: if the directory is missing, opening the file fails and the
    // check at the end reports it.
    std::filesystem::create_directories(std::filesystem::path(pngPath).parent_path(), ec);
    std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return out.good() ? true : fail(why, "cannot write " + pngPath);
}

} // namespace e2e
