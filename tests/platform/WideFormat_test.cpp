#include "platform/WideFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

int wideSn(wchar_t* buffer, std::size_t count, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = wideVsnprintf(buffer, count, format, args);
    va_end(args);
    return r;
}

int narrowSn(char* buffer, std::size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = narrowVsnprintf(buffer, count, format, args);
    va_end(args);
    return r;
}

} // namespace

TEST(WideFormat, StringConversionsFollowWindowsRules)
{
    const char* narrowUmlaut = "Gr\xC3\xB6\xC3\x9F" "e";  // UTF-8 "Größe"
    const wchar_t* wideUmlaut = L"Gr\u00F6\u00DFe";

    // Wide format: %s and %ls wide, %S and %hs narrow.
    EXPECT_EQ(wideFormat(L"[%s]", wideUmlaut), L"[Gr\u00F6\u00DFe]");
    EXPECT_EQ(wideFormat(L"[%ls]", wideUmlaut), L"[Gr\u00F6\u00DFe]");
    EXPECT_EQ(wideFormat(L"[%S]", narrowUmlaut), L"[Gr\u00F6\u00DFe]");
    EXPECT_EQ(wideFormat(L"[%hs]", narrowUmlaut), L"[Gr\u00F6\u00DFe]");
    EXPECT_EQ(wideFormat(L"[%c%C]", L'\u00E4', 'x'), L"[\u00E4x]");

    // Narrow format: %s and %hs narrow, %S and %ls wide (written as UTF-8).
    EXPECT_EQ(narrowFormat("[%s|%ls|%S]", narrowUmlaut, wideUmlaut, wideUmlaut),
              "[Gr\xC3\xB6\xC3\x9F" "e|Gr\xC3\xB6\xC3\x9F" "e|Gr\xC3\xB6\xC3\x9F" "e]");
    EXPECT_EQ(narrowFormat("[%lc]", static_cast<wint_t>(L'\u00E4')), "[\xC3\xA4]");

    // Width, left adjustment, precision and null texts.
    EXPECT_EQ(wideFormat(L"[%5s|%-5s|%.2s|%*s]", L"ab", L"ab", L"abcd", 3, L"x"), L"[   ab|ab   |ab|  x]");
    EXPECT_EQ(wideFormat(L"[%s|%hs]", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
              L"[(null)|(null)]");
    // Precision never reads past itself, and never splits a UTF-8 character.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(wideFormat(L"%.*hs", 3, unterminated), L"abc");
    EXPECT_EQ(narrowFormat("%.2ls", L"\u00E4\u00F6"), "\xC3\xA4");
    EXPECT_EQ(narrowFormat("%.3ls", L"\u00E4\u00F6"), "\xC3\xA4");
}

TEST(WideFormat, NumbersAndSpecials)
{
    EXPECT_EQ(wideFormat(L"%d|%5d|%-5d|%05d|%+d|%x|%X|%#o|%u", -7, 42, 42, 42, 3, 255, 255, 8, 4000000000u),
              L"-7|   42|42   |00042|+3|ff|FF|010|4000000000");
    EXPECT_EQ(wideFormat(L"%I64d|%lld|%ld|%zu|%hd|%hhu|%I32d", static_cast<long long>(-1) << 40,
                         123456789012LL, 7L, static_cast<size_t>(9), 70000, 300, 5),
              L"-1099511627776|123456789012|7|9|4464|44|5");
    EXPECT_EQ(wideFormat(L"%.2f|%e|%g|%5.1Lf", 3.14159, 1.0, 0.5, 2.25L), L"3.14|1.000000e+00|0.5|  2.2");
    EXPECT_EQ(narrowFormat("%p", reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xBEEF))), "000000000000BEEF");
    EXPECT_EQ(narrowFormat("100%%"), "100%");

    // %n never writes; unknown conversions and a cut-off specification are copied.
    int n = 17;
    EXPECT_EQ(narrowFormat("ab%ncd", &n), "abcd");
    EXPECT_EQ(n, 17);
    EXPECT_EQ(wideFormat(L"a%yb"), L"a%yb");
    EXPECT_EQ(wideFormat(L"tail%-5"), L"tail%-5");
    EXPECT_EQ(wideFormat(nullptr), L"");
}

TEST(WideFormat, BoundedFormsKeepTheWindowsContract)
{
    // Shorter than the buffer: terminated, length returned.
    wchar_t w[6];
    EXPECT_EQ(wideSn(w, 6, L"%s", L"abc"), 3);
    EXPECT_EQ(std::wstring(w), L"abc");

    // Exactly the buffer: length returned, no terminator written.
    char n[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(narrowSn(n, 3, "%d", 123), 3);
    EXPECT_EQ(std::string(n, 4), "123x");

    // Longer: the buffer is filled, -1 returned.
    EXPECT_EQ(narrowSn(n, 3, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(n, 4), "abcx");
    EXPECT_EQ(wideSn(w, 2, L"%d", 12345), -1);
    EXPECT_EQ(w[0], L'1');
    EXPECT_EQ(w[1], L'2');
    EXPECT_EQ(w[2], L'c');  // untouched

    // Null buffer with count 0 asks for the length; a null format fails.
    EXPECT_EQ(wideSn(nullptr, 0, L"%s|%hs", L"\u00E4", "\xC3\xA4"), 3);
    EXPECT_EQ(narrowSn(nullptr, 0, "%ls", L"\u00E4"), 2);
    EXPECT_EQ(narrowSn(n, 4, nullptr), -1);
}
