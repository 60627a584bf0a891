#include "platform/TextConv.h"

#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "Prüfung Größe Äpfel Öl Übung ß" in UTF-8 and as UTF-16 units.
const std::string kGermanUtf8 = "Pr\xC3\xBC" "fung Gr\xC3\xB6\xC3\x9F" "e \xC3\x84pfel \xC3\x96l \xC3\x9C" "bung \xC3\x9F";
const std::wstring kGermanWide = L"Pr\u00FCfung Gr\u00F6\u00DFe \u00C4pfel \u00D6l \u00DCbung \u00DF";

// U+1F600 and U+10348 outside the BMP, between ASCII.
const std::string kNonBmpUtf8 = "a\xF0\x9F\x98\x80" "b\xF0\x90\x8D\x88";
const std::wstring kNonBmpWide = {L'a', 0xD83D, 0xDE00, L'b', 0xD800, 0xDF48};

} // namespace

TEST(TextConv, GermanAndNonBmpTextRoundTrip)
{
    EXPECT_EQ(utf8ToWide(kGermanUtf8), kGermanWide);
    EXPECT_EQ(wideToUtf8(kGermanWide), kGermanUtf8);
    EXPECT_EQ(kGermanWide.find(L'\0'), std::wstring::npos);

    EXPECT_EQ(utf8ToWide(kNonBmpUtf8), kNonBmpWide);
    EXPECT_EQ(wideToUtf8(kNonBmpWide), kNonBmpUtf8);

    // Every unit stays within 16 bits.
    for (wchar_t u : utf8ToWide(kNonBmpUtf8))
        EXPECT_LE(static_cast<unsigned>(u), 0xFFFFu);
    // Embedded NUL bytes are text like any other.
    EXPECT_EQ(utf8ToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(TextConv, Win32ConversionsGiveExactCounts)
{
    for (UINT cp : {CP_ACP, CP_UTF8}) {
        // Size query, then conversion into a buffer of exactly that size.
        const int units = MultiByteToWideChar(cp, 0, kGermanUtf8.data(), static_cast<int>(kGermanUtf8.size()), nullptr, 0);
        ASSERT_EQ(units, static_cast<int>(kGermanWide.size()));
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        EXPECT_EQ(MultiByteToWideChar(cp, 0, kGermanUtf8.data(), static_cast<int>(kGermanUtf8.size()), wide.data(), units), units);
        EXPECT_EQ(wide, kGermanWide);

        const int bytes = WideCharToMultiByte(cp, 0, kNonBmpWide.data(), static_cast<int>(kNonBmpWide.size()), nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(bytes, static_cast<int>(kNonBmpUtf8.size()));
        std::string narrow(static_cast<std::size_t>(bytes), '\0');
        BOOL usedDefault = TRUE;
        EXPECT_EQ(WideCharToMultiByte(cp, 0, kNonBmpWide.data(), static_cast<int>(kNonBmpWide.size()), narrow.data(), bytes, nullptr, &usedDefault), bytes);
        EXPECT_EQ(narrow, kNonBmpUtf8);
        EXPECT_FALSE(usedDefault);
    }

    // A count of -1 converts the terminator too and counts it.
    wchar_t buf[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3\xA4x", -1, buf, 8), 3);
    EXPECT_EQ(std::wstring(buf), L"\u00E4x");
    char nbuf[8];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00E4x", -1, nbuf, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(nbuf, "\xC3\xA4x");
}

TEST(TextConv, Win32ConversionsReportFailures)
{
    wchar_t wide[4];
    char narrow[4];

    // Too small a destination: 0 and ERROR_INSUFFICIENT_BUFFER, never a write past it.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcde", 5, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    SetLastError(0);
    // One unit, two bytes: the classic case of a destination sized by the unit count.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00E4", 1, narrow, 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // Bad arguments and unknown code pages.
    struct Case { UINT cp; LPCSTR src; int n; LPWSTR dst; int dn; };
    const Case bad[] = {
        {CP_ACP, nullptr, 3, wide, 4},  // no source
        {CP_ACP, "abc", 0, wide, 4},    // empty source
        {CP_ACP, "abc", -2, wide, 4},   // bad count
        {CP_ACP, "abc", 3, nullptr, 4}, // no destination with a size
        {1252, "abc", 3, wide, 4},      // code page we do not have
    };
    for (const Case& c : bad) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.src, c.n, c.dst, c.dn), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }

    // Malformed input: U+FFFD by default, an error with the strict flag.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    const wchar_t loneSurrogate[] = {L'a', 0xD800, 0};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, loneSurrogate, 2, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(TextConv, MalformedInputBecomesReplacementCharacters)
{
    struct Case { std::string utf8; std::wstring wide; };
    const Case cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},                  // byte that never starts a sequence
        {"\xC3", L"\uFFFD"},                        // cut short at the end
        {"\xC3(", L"\uFFFD("},                      // bad continuation: the byte is kept
        {"\xC0\xAF", L"\uFFFD\uFFFD"},              // overlong form
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},    // overlong three-byte form
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", L"\uFFFD"},                    // incomplete three-byte sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << testing::PrintToString(c.utf8);
        EXPECT_FALSE(isValidUtf8(c.utf8));
    }
    EXPECT_TRUE(isValidUtf8(kGermanUtf8));
    EXPECT_TRUE(isValidUtf8(kNonBmpUtf8));

    // Lone or reversed surrogates on the wide side.
    const std::wstring lone = {L'x', 0xDC00, 0xD83D};
    EXPECT_EQ(wideToUtf8(lone), "x\xEF\xBF\xBD\xEF\xBF\xBD");
    // An element above 0xFFFF (a 32-bit literal) is still written as its character.
    EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x1F600))), "\xF0\x9F\x98\x80");
}

TEST(TextConv, Latin1MapsBytesOneToOne)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::wstring wide = latin1ToWide(all);
    ASSERT_EQ(wide.size(), 256u);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(static_cast<int>(wide[static_cast<std::size_t>(b)]), b);
    EXPECT_EQ(wideToLatin1(wide), all);

    EXPECT_EQ(wideToLatin1(L"\u00E4\u20AC!", '.'), "\xE4.!");
    char byte = 0;
    EXPECT_FALSE(wideUnitToLatin1(L'\u0100', byte));
    EXPECT_TRUE(wideUnitToLatin1(L'\u00FF', byte));
    EXPECT_EQ(static_cast<unsigned char>(byte), 0xFF);

    // The Win32 form with the Latin-1 page and a default character.
    char out[4];
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_LATIN1, 0, L"\u00E4\u20ACz", 3, out, 4, "#", &usedDefault), 3);
    EXPECT_EQ(std::string(out, 3), "\xE4#z");
    EXPECT_TRUE(usedDefault);
}
