/*
 * Checks the packed form of the message catalogs from both ends. The first tests read catalogs
 * embedded as resources, and the PackerRun tests start the packer program on sources written to a
 * scratch directory. Both inflate the result and pass it to splitSections, which knows the layout
 * of seven counted UTF-16 sections. On a layout error that function returns fewer sections, so the
 * tests assert the size before they index.
 */
#include "platform/Resources.h"

#include "fixtures/FixtureCatalogs.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Sections = std::vector<std::vector<std::uint16_t>>;

// Splits an inflated catalog into its sections; fails the test on a layout error.
Sections splitSections(const std::vector<unsigned char>& raw)
{
    Sections sections;
    std::size_t pos = 0;
    for (int n = 0; n < 7; ++n) {
        if (pos + 4 > raw.size()) {
            ADD_FAILURE() << "section " << n << " has no count";
            return sections;
        }
        std::uint32_t count = 0;
        // The count is little-endian and counts 16-bit units, not bytes: 03 00 00 00 announces
        // three units, hence six bytes.
        for (int k = 0; k < 4; ++k)
            count |= static_cast<std::uint32_t>(raw[pos + static_cast<std::size_t>(k)]) << (8 * k);
        pos += 4;
        // The count is widened before it is doubled, so that a large one is not cut to 32 bits and
        // then mistaken for a short section.
        if (pos + 2 * static_cast<std::size_t>(count) > raw.size()) {
            ADD_FAILURE() << "section " << n << " is cut short";
            return sections;
        }
        std::vector<std::uint16_t> units;
        for (std::uint32_t i = 0; i < count; ++i, pos += 2)
            units.push_back(static_cast<std::uint16_t>(raw[pos] | (raw[pos + 1] << 8)));
        sections.push_back(std::move(units));
    }
    // Reached only when all seven sections were complete; leftover bytes then mean that the counts
    // and the data disagree.
    EXPECT_EQ(pos, raw.size()) << "bytes after the seventh section";
    return sections;
}

std::vector<unsigned char> resourceBytes(int id)
{
    const HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "LANGUAGE");
    // An unknown resource gives an empty vector, which the callers notice when they check the size
    // or inflate it.
    if (!res)
        return {};
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, res)));
    return std::vector<unsigned char>(p, p + SizeofResource(nullptr, res));
}

bool contains(const std::vector<std::uint16_t>& units, std::u16string_view part)
{
    return std::u16string(units.begin(), units.end()).find(part) != std::u16string::npos;
}

TEST(CatalogPacker, FixtureCatalogHasTheStoredForm)
{
    const std::vector<unsigned char> packed = resourceBytes(FIXTURE_CATALOG_BASIC);
    ASSERT_GE(packed.size(), 2u);
    // 78 9C is the zlib header for deflate with a 32 KB window and the default compression level.
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x9C);
    std::vector<unsigned char> raw;
    ASSERT_TRUE(zlibInflate(packed.data(), packed.size(), raw));
    const Sections s = splitSections(raw);
    ASSERT_EQ(s.size(), 7u);
    for (int n = 0; n < 7; ++n)
        EXPECT_FALSE(s[static_cast<std::size_t>(n)].empty()) << n;
    // UTF-8 becomes UTF-16; a character outside the BMP becomes a surrogate pair.
    EXPECT_TRUE(contains(s[0], u"Prüfung der Sperrlistensignatur"));
    // The pair is U+1D11E: less 10000 this leaves D11E, whose upper ten bits 34 give D834 and
    // whose lower ten bits 11E give DD1E.
    EXPECT_TRUE(contains(s[5], u"Generierte Mail \xD834\xDD1E\""));
    // LF line ends (section 1's source) and CR LF ones (section 0's) are stored as CR LF.
    EXPECT_TRUE(contains(s[1], u"\"zwei\r\nZeilen\";\r\n"));
    EXPECT_TRUE(contains(s[0], u"\"Zertifikat\";\r\nmsg"));
    EXPECT_FALSE(contains(s[1], u"\n\n"));
}

TEST(CatalogPacker, MissingSectionSourcesArePackedEmpty)
{
    const std::vector<unsigned char> packed = resourceBytes(FIXTURE_CATALOG_SECOND);
    std::vector<unsigned char> raw;
    ASSERT_TRUE(zlibInflate(packed.data(), packed.size(), raw));
    const Sections s = splitSections(raw);
    ASSERT_EQ(s.size(), 7u);
    for (int n : {1, 2, 3, 5})
        EXPECT_TRUE(s[static_cast<std::size_t>(n)].empty()) << n;
    for (int n : {0, 4, 6})
        EXPECT_FALSE(s[static_cast<std::size_t>(n)].empty()) << n;
}

// Runs the packer on a scratch directory of sources.
class PackerRun : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir / "src"); }

    void writeSource(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps the line ends under test as written. The temporary stream closes at
        // the end of the statement, so the file is complete before the packer starts.
        std::ofstream(dir / "src" / name, std::ios::binary) << bytes;
    }
    int pack(const fs::path& sources)
    {
        // The quotes keep paths with spaces in one argument. Error output is dropped because some
        // tests provoke it on purpose.
        const std::string command = std::string("'") + CATALOG_PACKER + "' '" + (dir / "out.bin").string() + "' '" +
                                    sources.string() + "' 2>/dev/null";
        // This is the status from system, not the plain exit code, so the tests only compare it
        // with 0.
        return std::system(command.c_str());
    }
    Sections packedSections()
    {
        std::ifstream in(dir / "out.bin", std::ios::binary);
        const std::vector<unsigned char> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<unsigned char> raw;
        EXPECT_TRUE(zlibInflate(packed.data(), packed.size(), raw));
        return splitSections(raw);
    }

    // Must be declared before dir, since members are initialised in this order and dir takes its
    // path from scratch.
    ScratchDir scratch;
    fs::path dir{scratch.path()};
};

TEST_F(PackerRun, NormalisesLineEndsAndDropsTheByteOrderMark)
{
    // The literal is split after BF because the hex escape would otherwise swallow the letter a as
    // another digit. The lone CR, the lone LF and the CR LF each have to come out as one CR LF.
    // The 3 in the file name selects the section.
    writeSource("3-x.txt", "\xEF\xBB\xBF" "a\rb\nc\r\nd");
    ASSERT_EQ(pack(dir / "src"), 0);
    const Sections s = packedSections();
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(std::u16string(s[3].begin(), s[3].end()), u"a\r\nb\r\nc\r\nd");
}

TEST_F(PackerRun, MissingDirectoryGivesSevenEmptySections)
{
    ASSERT_EQ(pack(dir / "does-not-exist"), 0);
    const Sections s = packedSections();
    ASSERT_EQ(s.size(), 7u);
    for (const auto& units : s)
        EXPECT_TRUE(units.empty());
}

TEST_F(PackerRun, RejectsBadSources)
{
    // The first case fails because C3 needs a continuation byte and gets a quote. C0 AF would
    // decode to 2F, which has a one-byte form, and ED A0 80 to the surrogate D800.
    const std::pair<std::string, std::string> bad[] = {
        {"0-a.txt", "msg[A]=\"\xC3\";"},         // truncated sequence
        {"0-a.txt", "msg[A]=\"\xC0\xAF\";"},     // overlong form
        {"0-a.txt", "msg[A]=\"\xED\xA0\x80\";"}, // encoded surrogate
        {"0-a.txt", "msg[A]=\"\xFF\";"},         // no UTF-8 lead byte
    };
    for (const auto& [name, bytes] : bad) {
        // Starts from an empty directory, so that a failure can only come from the bytes of this
        // case.
        fs::remove_all(dir / "src");
        fs::create_directories(dir / "src");
        writeSource(name, bytes);
        EXPECT_NE(pack(dir / "src"), 0) << testing::PrintToString(bytes);
    }
    // The last bad source has to go, or it would make the packer fail by itself and hide whether
    // the duplicate section is noticed. Both new files are valid text for the same reason.
    fs::remove_all(dir / "src");
    fs::create_directories(dir / "src");
    writeSource("1-a.txt", "x");
    writeSource("1-b.txt", "y");
    EXPECT_NE(pack(dir / "src"), 0) << "two sources for one section";
}

} // namespace
