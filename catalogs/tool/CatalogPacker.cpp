// Build-time tool: packs the seven section sources of one message catalog into the stored
// form that the program carries as a "LANGUAGE" resource.
//
//   palvorin_catalog_packer OUTPUT SOURCE_DIR
//
// Section N (0..6) is read from the one file SOURCE_DIR/N-*.txt (UTF-8, optional byte-order
// mark). A missing directory or file gives an empty section. Line ends are normalised to
// CR LF and the text is converted to UTF-16 code units.
//
// Stored form: one zlib stream (header 78 9C) holding the seven sections back to back, each
// a u32 little-endian unit count followed by that many u16 little-endian units.
#include <cryptopp/filters.h>
#include <cryptopp/zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int SectionCount = 7;

struct PackError {
    std::string message;
};

// Finds the source of section n; an empty path when there is none.
fs::path sectionFile(const fs::path& dir, int n)
{
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return {};
    const std::string prefix = std::to_string(n) + "-";
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.rfind(prefix, 0) == 0 && e.path().extension() == ".txt")
            found.push_back(e.path());
    }
    if (found.size() > 1)
        throw PackError{"more than one source for section " + std::to_string(n) + " in " + dir.string()};
    return found.empty() ? fs::path() : found.front();
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw PackError{"cannot read " + path.string()};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putUnit(std::vector<std::uint16_t>& units, std::uint32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
        units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        units.push_back(static_cast<std::uint16_t>(cp));
    }
}

// UTF-8 to UTF-16 units, with every line end (CR LF, LF or CR) written as CR LF.
std::vector<std::uint16_t> toSectionUnits(const std::string& bytes, const std::string& name)
{
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size() + bytes.size() / 16);
    std::size_t i = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    int line = 1;
    while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == '\r' || b == '\n') {
            units.push_back(u'\r');
            units.push_back(u'\n');
            i += (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            ++line;
            continue;
        }
        std::uint32_t cp = 0;
        int extra = 0;
        std::uint32_t min = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F; extra = 1; min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F; extra = 2; min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07; extra = 3; min = 0x10000;
        } else {
            throw PackError{name + ":" + std::to_string(line) + ": invalid UTF-8"};
        }
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= bytes.size())
            throw PackError{name + ":" + std::to_string(line) + ": truncated UTF-8 sequence"};
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                throw PackError{name + ":" + std::to_string(line) + ": invalid UTF-8"};
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw PackError{name + ":" + std::to_string(line) + ": invalid UTF-8"};
        putUnit(units, cp);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return units;
}

void putU32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

std::vector<unsigned char> packCatalog(const fs::path& dir)
{
    std::vector<unsigned char> raw;
    for (int n = 0; n < SectionCount; ++n) {
        const fs::path file = sectionFile(dir, n);
        std::vector<std::uint16_t> units;
        if (!file.empty())
            units = toSectionUnits(readFile(file), file.string());
        if (units.size() > 0xFFFFFFFFu)
            throw PackError{file.string() + ": section too large"};
        putU32(raw, static_cast<std::uint32_t>(units.size()));
        for (std::uint16_t u : units) {
            raw.push_back(static_cast<unsigned char>(u & 0xFF));
            raw.push_back(static_cast<unsigned char>(u >> 8));
        }
    }
    // The default deflate level gives the header 78 9C.
    std::string packed;
    try {
        CryptoPP::StringSource(raw.data(), raw.size(), true,
                               new CryptoPP::ZlibCompressor(new CryptoPP::StringSink(packed)));
    } catch (const CryptoPP::Exception& e) {
        throw PackError{std::string("compression failed: ") + e.what()};
    }
    return std::vector<unsigned char>(packed.begin(), packed.end());
}

void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            throw PackError{"cannot write " + tmp.string()};
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec)
        throw PackError{"cannot rename " + tmp.string() + ": " + ec.message()};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "palvorin_catalog_packer") << " OUTPUT SOURCE_DIR\n";
        return 2;
    }
    try {
        writeFile(argv[1], packCatalog(argv[2]));
    } catch (const PackError& e) {
        std::cerr << "palvorin_catalog_packer: " << e.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "palvorin_catalog_packer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
