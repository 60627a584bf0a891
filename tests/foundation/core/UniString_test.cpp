#include "foundation/core/UniString.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "platform/LastError.h"

#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "Prüfung Größe Äpfel Öl Übung ß" in UTF-8 (the ANSI code page) and as UTF-16 units.
const std::string kGermanNarrow = "Pr\xC3\xBC" "fung Gr\xC3\xB6\xC3\x9F" "e \xC3\x84pfel \xC3\x96l \xC3\x9C" "bung \xC3\x9F";
const std::wstring kGermanWide = L"Pr\u00FCfung Gr\u00F6\u00DFe \u00C4pfel \u00D6l \u00DCbung \u00DF";

std::wstring text(const UniString& s) { return s.getWString(); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Comparison

TEST(UniStringCompare, OrdersByUnitValueWithPrefixLess)
{
    struct Case { const wchar_t* a; const wchar_t* b; bool less; bool greater; bool equal; };
    const Case cases[] = {
        {L"ab", L"abc", true, false, false},   // a proper prefix is less
        {L"abc", L"ab", false, true, false},
        {L"abc", L"abc", false, false, true},  // equal: neither less nor greater
        {L"", L"", false, false, true},
        {L"", L"a", true, false, false},
        {L"Z", L"a", true, false, false},      // 0x5A < 0x61: no case folding
        {L"\u00E4", L"z", false, true, false}, // 0xE4 > 0x7A
        {L"\uFFFF", L"\u0041", false, true, false},  // units compare unsigned
        {L"abd", L"abcz", false, true, false}, // the first differing unit decides
    };
    for (const Case& c : cases) {
        const UniString a(c.a), b(c.b);
        const Compareable& ca = a;  // through the virtual table
        EXPECT_EQ(ca.isLess(b), c.less) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(ca.isGreater(b), c.greater) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(ca.isEqual(b), c.equal) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(a == b, c.equal);
    }
}

TEST(UniStringCompare, EqualityAndSearchAcrossTextKinds)
{
    const UniString s(kGermanNarrow);
    EXPECT_TRUE(s == kGermanWide);
    EXPECT_TRUE(s == kGermanWide.c_str());
    EXPECT_TRUE(s == kGermanNarrow.c_str());  // narrow converted, then compared
    EXPECT_TRUE(s == kGermanNarrow);          // compared with the narrow form
    EXPECT_FALSE(s == "Pr");

    EXPECT_TRUE(s.startsWith(""));
    EXPECT_TRUE(s.startsWith("Pr\xC3\xBC"));
    EXPECT_TRUE(s.startsWith(L"Pr\u00FCf"));
    EXPECT_FALSE(s.startsWith(UniString(kGermanWide + L"!")));  // longer than the value
    EXPECT_FALSE(s.startsWith(L"Pu"));

    const UniString abc(L"abcabc");
    EXPECT_EQ(abc.find(L"bc"), 1);
    EXPECT_EQ(abc.find(L"bc", 2), 4);
    EXPECT_EQ(abc.find(L"bc", 5), -1);
    EXPECT_EQ(abc.find(L"x"), -1);
    EXPECT_EQ(s.find(L"\u00DF"), 11);
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST(UniStringEdit, ReplaceAllNeverSearchesInsertedText)
{
    struct Case { const wchar_t* value; const wchar_t* what; const wchar_t* with; const wchar_t* result; };
    const Case cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa"},      // the replacement contains the searched text
        {L"abab", L"ab", L"xaby", L"xabyxaby"},
        {L"a.b.c", L".", L"", L"abc"},
        {L"hello", L"x", L"y", L"hello"},
        {L"hello", L"", L"y", L"hello"},       // empty what changes nothing
        {L"\u00E4\u00E4", L"\u00E4", L"ae", L"aeae"},
    };
    for (const Case& c : cases) {
        UniString s(c.value);
        s.replaceAll(c.what, c.with);
        EXPECT_EQ(text(s), c.result) << testing::PrintToString(std::wstring(c.value));
    }
    // Arguments are taken by value, so the value itself may be passed.
    UniString self(L"ab");
    self.replaceAll(self, UniString(L"[") + self + L"]");
    EXPECT_EQ(text(self), L"[ab]");
}

TEST(UniStringEdit, EraseResizeAndLowerCase)
{
    struct Case { int from; int to; bool ok; const wchar_t* result; };
    const Case cases[] = {
        {2, 2, false, L"abcd"},  // empty range
        {0, 4, true, L""},       // whole value
        {4, 4, false, L"abcd"},  // from at the length
        {1, 3, true, L"ad"},
        {-1, 2, false, L"abcd"},
        {1, 5, false, L"abcd"},
        {3, 1, false, L"abcd"},
    };
    for (const Case& c : cases) {
        UniString s(L"abcd");
        EXPECT_EQ(s.erase(c.from, c.to), c.ok) << c.from << "," << c.to;
        EXPECT_EQ(text(s), c.result);
    }

    UniString s(L"abc");
    EXPECT_FALSE(s.eraseAt(3));
    EXPECT_FALSE(s.eraseAt(-1));
    EXPECT_TRUE(s.eraseAt(1));
    EXPECT_EQ(text(s), L"ac");

    s.resize(4);
    EXPECT_EQ(text(s), std::wstring(L"ac\0\0", 4));
    s.resize(-3);
    EXPECT_TRUE(s.isEmpty());

    UniString mixed(L"AbZ \u00C4\u00D6 Q");
    mixed.toLower();
    EXPECT_EQ(text(mixed), L"abz \u00C4\u00D6 q");  // only A to Z
}

TEST(UniStringEdit, AssignAppendAndJoin)
{
    UniString s;
    s.assign("abc\xC3\xA4", -5);  // negative count counts as 0
    EXPECT_TRUE(s.isEmpty());
    s.assign("x\xC3\xA4yz", 4);
    EXPECT_EQ(text(s), L"x\u00E4y");
    s.append(L"123", 2);
    s += "\xC3\xB6";
    s += std::wstring(L"!");
    EXPECT_EQ(text(s), L"x\u00E4y12\u00F6!");

    const UniString joined = UniString("a") + L"b" + "\xC3\x9F" + UniString(L"d") + std::wstring(L"e");
    EXPECT_EQ(text(joined), L"ab\u00DF" L"de");

    UniString self(L"ab");
    self += self;
    EXPECT_EQ(text(self), L"abab");

    const UniString fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Access

TEST(UniStringAccess, OutOfRangeIndexGivesZeroedDummy)
{
    UniString s(L"abc");
    EXPECT_EQ(s[1], L'b');
    for (int i : {3, 4, -1}) {
        wchar_t& d = s[i];
        EXPECT_EQ(d, L'\0');
        d = L'x';  // writing through it does not change the value
        EXPECT_EQ(text(s), L"abc");
    }
    EXPECT_EQ(s[3], L'\0');  // set to 0 again on every hand-out
    s[0] = L'A';
    EXPECT_EQ(text(s), L"Abc");
}

TEST(UniStringAccess, NarrowCopyIsRebuiltOnlyByCStr)
{
    UniString s(L"Gr\u00F6\u00DFe");
    const char* narrow = s.c_str();
    EXPECT_STREQ(narrow, "Gr\xC3\xB6\xC3\x9F" "e");
    s = L"x";
    EXPECT_STREQ(narrow, "Gr\xC3\xB6\xC3\x9F" "e");  // stale until the next c_str
    EXPECT_STREQ(s.c_str(), "x");
    EXPECT_STREQ(s.blanks(3), "   ");
    EXPECT_STREQ(s.blanks(-1), "");
    EXPECT_EQ(s.getAnsiString(), "x");
    EXPECT_EQ(UniString().getAnsiString(), "");
}

TEST(UniStringAccess, LeftAndRightBounds)
{
    const UniString s(L"abcd");
    struct Case { int n; bool ok; const wchar_t* left; const wchar_t* right; };
    const Case cases[] = {
        {0, true, L"", L""},
        {1, true, L"a", L"d"},
        {4, true, L"abcd", L"abcd"},
        {5, false, L"", L""},   // length + 1
        {-1, false, L"", L""},  // negative counts as too long
    };
    for (const Case& c : cases) {
        UniString out(L"old");
        EXPECT_EQ(s.left(c.n, out), c.ok) << c.n;
        EXPECT_EQ(text(out), c.left) << c.n;
        out = L"old";
        EXPECT_EQ(s.right(c.n, out), c.ok) << c.n;
        EXPECT_EQ(text(out), c.right) << c.n;
    }
    UniString same(L"abcd");
    EXPECT_TRUE(same.left(2, same));  // the output may be the object itself
    EXPECT_EQ(text(same), L"ab");
}

// ---------------------------------------------------------------------------------------------
// Formatting and hex texts

TEST(UniStringFormat, FormatsNarrowFormatWithAnsiArguments)
{
    const UniString name(L"Gr\u00F6\u00DFe");
    UniString s(L"old");
    s.format("%s=%d %ls|%5.2f", name.c_str(), -3, L"\u00E4", 1.5);
    EXPECT_EQ(text(s), L"Gr\u00F6\u00DFe=-3 \u00E4| 1.50");

    s.format(nullptr);
    EXPECT_TRUE(s.isEmpty());
}

TEST(UniStringFormat, GrowsTheWorkBufferUpToTheGiveUpSize)
{
    // 1023 bytes fit the first 1024-byte buffer; 1024 need one doubling; 1,048,575 fit the
    // largest buffer of 1,048,576 bytes.
    for (std::size_t n : {std::size_t(1023), std::size_t(1024), std::size_t(1025), std::size_t(2048),
                          std::size_t(1048575)}) {
        const std::string arg(n, 'x');
        UniString s;
        s.format("%s", arg.c_str());
        EXPECT_EQ(s.length(), static_cast<int>(n));
        EXPECT_EQ(s.getAnsiString(), arg);
    }

    // 1,048,576 bytes do not fit: formatting gives up and keeps what fits with a terminator.
    UniString s;
    s.format("%s", std::string(1048576, 'y').c_str());
    EXPECT_EQ(s.length(), 1048575);
    EXPECT_EQ(s.getAnsiString(), std::string(1048575, 'y'));

    // The cut never splits a character.
    const std::string split = std::string(1048574, 'z') + "\xC3\xA4";
    s.format("%s", split.c_str());
    EXPECT_EQ(s.length(), 1048574);
    EXPECT_EQ(s[1048573], L'z');
}

TEST(UniStringFormat, HexStringAndHexDumpLayout)
{
    const unsigned char two[] = {0x01, 0xAB};
    UniString s(L"old");
    s.setHexString(two, 2);
    EXPECT_EQ(text(s), L"01 AB");
    s.setHexString(two, 0);
    EXPECT_TRUE(s.isEmpty());

    // 18 bytes: one full line and a short one, the missing fields as blanks.
    const unsigned char bytes[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                   0x01, 'z'};
    const std::wstring fullHex = L"41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50";
    const std::wstring shortHex = L"01 7A" + std::wstring(14 * 3, L' ');
    ASSERT_EQ(fullHex.size(), 47u);
    ASSERT_EQ(shortHex.size(), 47u);

    s.setHexDump(bytes, 18, true);
    EXPECT_EQ(text(s), fullHex + L";ABCDEFGHIJKLMNOP\r\n" + shortHex + L";.z\r\n");

    s.setHexDump(bytes, 18, false);
    EXPECT_EQ(text(s), fullHex + L"\r\n" + shortHex + L"\r\n");

    s.setHexDump(bytes, 0, true);
    EXPECT_TRUE(s.isEmpty());
}

TEST(UniStringFormat, WideFormatAndNumbers)
{
    EXPECT_EQ(wformat(L"%s/%hs/%d", L"\u00E4", "\xC3\xB6", 7), L"\u00E4/\u00F6/7");
    EXPECT_EQ(wformat(nullptr), L"");
    EXPECT_EQ(int2wstring(-42), L"-42");
    EXPECT_EQ(int2string(-2147483647 - 1), "-2147483648");
    EXPECT_STREQ(getProgramName(), "Palvorin");
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(UniStringConvert, GermanTextsConvertWithoutEmbeddedNuls)
{
    // string2wstring and ansi2wstring hold exactly the units produced: no NUL units for
    // characters that take more than one byte.
    const std::wstring w = string2wstring(kGermanNarrow);
    EXPECT_EQ(w, kGermanWide);
    EXPECT_EQ(w.find(L'\0'), std::wstring::npos);
    EXPECT_EQ(cstring2wstring(kGermanNarrow.c_str()), kGermanWide);
    EXPECT_EQ(hexOrAnsi2wstring(kGermanNarrow, false), kGermanWide);

    std::wstring out(L"previous");
    EXPECT_TRUE(ansi2wstring(kGermanNarrow, out));
    EXPECT_EQ(out, kGermanWide);
    EXPECT_TRUE(ansi2wstring("", out));
    EXPECT_TRUE(out.empty());

    // The other way: one unit can take two bytes, and the result is still exact.
    EXPECT_EQ(wstring2ansi(kGermanWide), kGermanNarrow);
    EXPECT_EQ(wstring2string(kGermanWide), kGermanNarrow);
    EXPECT_EQ(wstring2ansi(L""), "");

    const UniString s(kGermanNarrow);
    EXPECT_EQ(s.length(), static_cast<int>(kGermanWide.size()));
    EXPECT_EQ(std::string(s.c_str()), kGermanNarrow);
    std::ostringstream os;
    os << s;
    EXPECT_EQ(os.str(), kGermanNarrow);

    // A character outside the BMP is two units and comes back whole.
    const UniString emoji("\xF0\x9F\x98\x80");
    EXPECT_EQ(emoji.length(), 2);
    EXPECT_STREQ(emoji.c_str(), "\xF0\x9F\x98\x80");
}

TEST(UniStringConvert, SuccessfulRetryLeavesNoError)
{
    CTX_SCOPE("UniStringConvert");
    SetLastError(ERROR_FILE_NOT_FOUND);
    // The first conversion of a text with umlauts needs a larger buffer; the retry succeeds
    // and nothing is recorded.
    EXPECT_EQ(wstring2ansi(L"\u00E4\u00F6\u00FC"), "\xC3\xA4\xC3\xB6\xC3\xBC");
    EXPECT_TRUE(ctxNoErrorPending(ctx));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // the caller's error stays
}

TEST(UniStringConvert, SetUtf8TakesExactlyTheUnitsProduced)
{
    UniString s(L"old");
    const ByteBuffer utf8(reinterpret_cast<const BYTE*>(kGermanNarrow.data()), static_cast<int>(kGermanNarrow.size()));
    EXPECT_TRUE(s.setUtf8(utf8));
    EXPECT_EQ(text(s), kGermanWide);

    EXPECT_TRUE(s.setUtf8(ByteBuffer()));
    EXPECT_TRUE(s.isEmpty());

    const BYTE bad[] = {'a', 0xFF, 'b'};
    EXPECT_TRUE(s.setUtf8(ByteBuffer(bad, 3)));
    EXPECT_EQ(text(s), L"a\uFFFDb");
}

TEST(UniStringConvert, HexTextReadsUnitPairs)
{
    struct Case { const char* hex; std::wstring result; };
    const Case cases[] = {
        {"00 41 00 42", L"AB"},
        {"00 41 00", L"A"},             // an incomplete pair is dropped
        {"00 41 zz 00 42", L"A"},       // reading stops at the first non-number
        {"1FF 0x41 20 AC", L"\uFF41\u20AC"},  // each number keeps its low 8 bits
        {"", L""},
        {"  0A\n0D", L"\u0A0D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexOrAnsi2wstring(c.hex, true), c.result) << c.hex;

    // At most 9,999 characters are decoded.
    std::string longHex;
    for (int i = 0; i < 10005; ++i)
        longHex += "00 41 ";
    EXPECT_EQ(hexOrAnsi2wstring(longHex, true), std::wstring(9999, L'A'));
}

// ---------------------------------------------------------------------------------------------
// SecretUniString

namespace {

struct ZeroedBlock {
    std::size_t bytes;
    bool allZero;
};
std::vector<ZeroedBlock> g_zeroed;

void recordZeroed(const void* storage, std::size_t bytes)
{
    const auto* p = static_cast<const unsigned char*>(storage);
    bool zero = true;
    for (std::size_t i = 0; i < bytes; ++i)
        zero = zero && p[i] == 0;
    if (bytes > 0)
        g_zeroed.push_back({bytes, zero});
}

class SecretUniStringTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_zeroed.clear();
        SecretUniString::setWipeObserver(&recordZeroed);
    }
    void TearDown() override { SecretUniString::setWipeObserver(nullptr); }

    // The sizes of the blocks zeroed since the last call; every one must be all zero.
    std::vector<std::size_t> takeZeroed()
    {
        std::vector<std::size_t> sizes;
        for (const ZeroedBlock& b : g_zeroed) {
            EXPECT_TRUE(b.allZero);
            sizes.push_back(b.bytes);
        }
        g_zeroed.clear();
        return sizes;
    }
};

constexpr std::size_t W = sizeof(wchar_t);

} // namespace

TEST_F(SecretUniStringTest, NarrowCopyShowsDotForUnitsWithoutOneByteForm)
{
    SecretUniString s;
    s = std::wstring{L'a', 0xE4, 0x20AC, 0xD83D, L'z'};
    EXPECT_STREQ(s.c_str(), "a\xE4..z");

    // Narrow input maps byte by byte: 0xE4 is U+00E4, and UTF-8 bytes stay separate units.
    s = "\xE4\xC3\xA4";
    EXPECT_EQ(std::wstring(s.w_str()), L"\u00E4\u00C3\u00A4");
    EXPECT_EQ(s.length(), 3);

    const UniString u(L"P\u00EFN");
    s = u;
    EXPECT_EQ(std::wstring(s.w_str()), L"P\u00EFN");
    SecretUniString copy(s);
    EXPECT_EQ(std::wstring(copy.w_str()), L"P\u00EFN");
    EXPECT_EQ(copy[3], L'\0');
    EXPECT_EQ(copy[-1], L'\0');
}

TEST_F(SecretUniStringTest, StorageIsZeroedBeforeEveryChangeAndAtDestruction)
{
    {
        SecretUniString s("1234");
        takeZeroed();

        s = L"abcdef";  // the old value (4 units) is zeroed first
        EXPECT_EQ(takeZeroed(), (std::vector<std::size_t>{4 * W}));

        EXPECT_STREQ(s.c_str(), "abcdef");
        takeZeroed();

        s = "xy";  // value and narrow copy are zeroed over their old lengths
        EXPECT_EQ(takeZeroed(), (std::vector<std::size_t>{6 * W, 6}));
        EXPECT_EQ(s.rawNarrow(), std::string(6, '\0'));  // no trace of "abcdef" is left
        EXPECT_EQ(s.rawWide(), L"xy");

        EXPECT_STREQ(s.c_str(), "xy");  // the old narrow copy is zeroed before the rebuild
        EXPECT_EQ(takeZeroed(), (std::vector<std::size_t>{6}));

        s.resize(5);  // value and narrow copy, then the temporary copy
        EXPECT_EQ(takeZeroed(), (std::vector<std::size_t>{2 * W, 2, 2 * W}));
        EXPECT_EQ(s.rawWide(), std::wstring(L"xy\0\0\0", 5));
        EXPECT_EQ(s.rawNarrow(), std::string(2, '\0'));

        s.resize(1);
        EXPECT_EQ(s.rawWide(), L"x");
        takeZeroed();

        s.resize(-1);
        EXPECT_TRUE(s.isEmpty());
        EXPECT_EQ(takeZeroed(), (std::vector<std::size_t>{1 * W, 2}));

        s = std::string("secret");
        s = s.w_str();  // a source inside the value itself survives the wipe
        EXPECT_EQ(s.rawWide(), L"secret");
        takeZeroed();
    }
    // Destruction zeroes the value.
    EXPECT_EQ(takeZeroed(), (std::vector<std::size_t>{6 * W, 2}));
}

std::wstring formatWithNul(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::wstring result = vswprintfPI(fmt, args);
    va_end(args);
    return result;
}

TEST(WideFormat, FormatterEndsInOneNul)
{
    EXPECT_EQ(formatWithNul(L""), std::wstring(1, L'\0'));
    EXPECT_EQ(formatWithNul(L"%d-%s", 42, L"ab"), std::wstring(L"42-ab") + L'\0');
    const std::wstring hundred(100, L'x');
    const std::wstring result = formatWithNul(L"%ls", hundred.c_str());
    ASSERT_EQ(result.size(), 101u);
    EXPECT_EQ(result.substr(0, 100), hundred);
    EXPECT_EQ(result[100], L'\0');
}

// wformat goes through vswprintfPI, so its trace scope shows the format and the result.
TEST(WideFormat, WformatRunsInTheFormattersTraceScope)
{
    ScratchDir dir;
    std::vector<std::string> lines;
    {
        TraceCapture trace(dir / "trace.wri", "nohdr vswprintfPI");
        EXPECT_EQ(wformat(L"%d", 7), L"7");
        EXPECT_EQ(wformat(L""), L"");
        lines = trace.lines();
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("25 00 64 00"), std::string::npos) << lines[0]; // "%d" as UTF-16LE
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("null string@", 0) == 0; }));
}
