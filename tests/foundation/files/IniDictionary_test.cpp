#include "foundation/files/IniDictionary.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

class IniTest : public ::testing::Test {
protected:
    void write(const std::string& text) const { writeText(path, text); }

    ScratchDir scratch;
    std::string dir = scratch.path();
    std::string path = dir + "/test.ini";
};

std::string expand(const std::string& source, bool strip = false)
{
    ByteBuffer out;
    EXPECT_TRUE(LexicalAnalyser::expandPSTextString(source, out, strip));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.size()));
}

} // namespace

TEST_F(IniTest, ReadsValues)
{
    write("Options=before any section\n"
          "[trace]\n"
          "   options   =   all   \n"
          "File=a\\\n"
          "b.txt\n"
          "Cut=x\\\n"
          "\n"
          "Next=after the empty line\n"
          "Esc=a\\tb\\xc\\101\\(\\)\\\\x\n"
          "Umlaut=K\xC3\xA4se \xC3\xA4\n"
          "Trailing=v \t\r\n"
          "Quoted=\"q\" \n"
          ";Comment=c\n"
          "no equals sign here\n"
          "[Other \t]\n"
          "Options=other\n"
          "[TRACE]\n"
          "Second=only in the second Trace section\n");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Trace", "Options", "all"},
        {"TRACE", "file", "ab.txt"},          // continuation, names without regard to case
        {"Trace", "Cut", "x"},                // an empty line ends the continuation
        {"Trace", "Next", "after the empty line"},
        {"Trace", "Esc", "a\tbxcA()\\x"},
        {"Trace", "Umlaut", "K\xC3\xA4se \xC3\xA4"},  // bytes from 0x80 are never trimmed
        {"Trace", "Trailing", "v"},
        {"Trace", "Quoted", "\"q\""},
        {"Trace", ";Comment", "c"},
        {"Other", "options", "other"},        // section name trimmed at its end only
        {"Trace", "Second", ""},              // only the first section of a name is searched
        {"Trace", "Missing", ""},
        {"Nowhere", "Options", ""},
    };
    IniDictionary ini(path.c_str());
    for (const auto& c : cases) {
        const char* value = ini.get(c.section, c.key, "default");
        ASSERT_NE(value, nullptr) << c.key;
        EXPECT_STREQ(value, c.value) << c.section << "/" << c.key;
    }
}

// A dictionary over the text of a file read before (through the checked open) answers from that
// text alone: its file's name only names it, and what the file holds by then is never read.
TEST_F(IniTest, AGivenTextIsReadAndNeverTheFile)
{
    write("[Trace]\nOptions=from the file\n");
    IniDictionary given(path.c_str(), "[Trace]\nOptions = from the text\nFile=a\\\nb\n");
    EXPECT_STREQ(given.get("Trace", "Options", nullptr), "from the text");
    EXPECT_STREQ(given.get("trace", "file", nullptr), "ab");
    EXPECT_STREQ(given.get("Trace", "Missing", "default"), "");

    IniDictionary empty((dir + "/none.ini").c_str(), "");
    EXPECT_STREQ(empty.get("Trace", "Options", "default"), "");
}

TEST_F(IniTest, MissingKeyIsCachedAsEmpty)
{
    write("[Trace]\nFile=x\n");
    IniDictionary ini(path.c_str());
    const char* missing = ini.get("Trace", "Options", nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing, "");
    const char* file = ini.get("Trace", "File", nullptr);
    EXPECT_STREQ(file, "x");

    // The file changes; the dictionary answers from its cache, with the same texts.
    write("[Trace]\nFile=y\nOptions=all\n");
    EXPECT_EQ(ini.get("Trace", "Options", nullptr), missing);
    EXPECT_STREQ(ini.get("Trace", "Options", nullptr), "");
    EXPECT_STREQ(ini.get("Trace", "File", nullptr), "x");
    // The cache compares names exactly: another spelling reads the file again.
    EXPECT_STREQ(ini.get("trace", "options", nullptr), "all");
}

TEST_F(IniTest, MissingFileGivesDefaultOrNull)
{
    CTX_SCOPE("IniTest");
    IniDictionary ini(path.c_str());
    EXPECT_EQ(ini.get("Trace", "Options", nullptr), nullptr);
    EXPECT_EQ(errorText(ctx), "Can't open " + path);

    // Nothing was cached: the next request reads the file that now exists.
    write("[Trace]\nOptions=all\n");
    EXPECT_STREQ(ini.get("Trace", "Options", nullptr), "all");

    IniDictionary none((dir + "/none.ini").c_str());
    EXPECT_STREQ(none.get("Trace", "File", "fallback"), "fallback");
    write("");
    EXPECT_STREQ(none.get("Trace", "File", nullptr), "fallback");  // cached
}

TEST_F(IniTest, LongValuesAndLines)
{
    const std::string value(600, 'v');
    const std::string longer(1500, 'w');
    write("[Trace]\nOptions=" + value + "\nFile=" + longer);  // last line without a line feed
    IniDictionary ini(path.c_str());
    EXPECT_EQ(std::string(ini.get("Trace", "Options", nullptr)), value);
    EXPECT_EQ(std::string(ini.get("Trace", "File", nullptr)), longer);

    // The low-level reader cuts to its buffer and reports the length it kept.
    char small[8];
    EXPECT_EQ(GetPrivateProfileString("Trace", "Options", nullptr, small, sizeof small, path.c_str()), 7);
    EXPECT_EQ(std::string(small), std::string(7, 'v'));
    EXPECT_EQ(GetPrivateProfileString("Trace", "Nope", "dflt", small, sizeof small, path.c_str()), 4);
    EXPECT_STREQ(small, "dflt");
}

// A name beyond 255 characters is refused, not cut: the cut name may be another file.
TEST_F(IniTest, OverlongFileNameIsRefused)
{
    CTX_SCOPE("IniTest");
    const std::string name = dir + "/" + std::string(400, 'n') + ".ini";
    writeText(name.substr(0, 255), "[Trace]\nFile=other\n");
    IniDictionary ini(name.c_str());
    EXPECT_EQ(ini.files(), nullptr);
    EXPECT_EQ(errorText(ctx), "INI file name longer than 255 characters (" + std::to_string(name.size()) + "): " + name);
    EXPECT_EQ(ini.get("Trace", "File", nullptr), nullptr);
    EXPECT_STREQ(ini.get("Trace", "File", "dflt"), "dflt");

    const std::string longest = dir + "/" + std::string(255 - dir.size() - 1, 'm');
    writeText(longest, "[Trace]\nFile=kept\n");
    IniDictionary fits(longest.c_str());
    ASSERT_NE(fits.files(), nullptr);
    EXPECT_STREQ(fits.get("Trace", "File", nullptr), "kept");
}

TEST_F(IniTest, PhysicalAndLogicalLines)
{
    write(std::string(700, 'x') + "\r\nshort\nlast\\\nline");
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string line;
    bool end = true;
    ASSERT_TRUE(read2NewLine(line, f, end));
    EXPECT_EQ(line, std::string(700, 'x'));
    EXPECT_FALSE(end);
    ASSERT_TRUE(getLineWithContinuation(line, f, end));
    EXPECT_EQ(line, "short");
    ASSERT_TRUE(getLineWithContinuation(line, f, end));
    EXPECT_EQ(line, "lastline");  // the last line has no line feed
    EXPECT_FALSE(end);
    ASSERT_TRUE(getLineWithContinuation(line, f, end));
    EXPECT_EQ(line, "");
    EXPECT_TRUE(end);
    std::fclose(f);
}

TEST(LexicalAnalyser, ExpandsEscapes)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"a\\tb", "a\tb"},
        {"\\x", "x"},
        {"\\101", "A"},
        {"\\1012", "A2"},          // at most three octal digits
        {"\\7x", "\x07x"},
        {"\\777", "\xFF"},         // modulo 256
        {"\\b\\f\\n\\r", "\b\f\n\r"},
        {"\\(\\)\\\\", "()\\"},
        {"a\\\nb", "ab"},          // escaped line feed removed
        {"a\\\r\nb", "ab"},        // escaped CR LF removed
        {"end\\", "end"},          // a final backslash is dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(c.in), c.out) << c.in;
    EXPECT_EQ(expand("\\0", false), std::string(1, '\0'));
    EXPECT_EQ(expand("(a\\tb)", true), "a\tb");

    CTX_SCOPE("IniTest");
    ByteBuffer out;
    EXPECT_FALSE(LexicalAnalyser::expandPSTextString("x", out, true));
    EXPECT_EQ(errorText(ctx), "string too small");
}

TEST(IniData, InsertsAndLooksUp)
{
    IniData data;
    const char* text = nullptr;
    EXPECT_FALSE(data.lookup("S", "k", text));
    EXPECT_EQ(data.insert("S", "k", "one"), 0);
    EXPECT_EQ(data.insert("S", "j", "two"), 0);
    EXPECT_EQ(data.insert("T", "k", "three"), 0);
    ASSERT_TRUE(data.lookup("S", "k", text));
    EXPECT_STREQ(text, "one");
    EXPECT_FALSE(data.lookup("s", "k", text));  // exact names

    EXPECT_EQ(data.insert("S", "k", "replaced"), 0);
    IniData::Value value;
    ASSERT_TRUE(data.lookupValue("S", "k", value));
    EXPECT_STREQ(value.text(), "replaced");
    EXPECT_EQ(value.toTraceText(), "replaced:String");
    IniData::Value copy(value);
    value = IniData::Value("other");
    EXPECT_STREQ(copy.text(), "replaced");
    ASSERT_TRUE(data.lookup("T", "k", text));
    EXPECT_STREQ(text, "three");
}
