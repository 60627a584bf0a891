/*
 * Converts between UTF-8, wide text and Latin-1. The Unicode conversions go by single code points:
 * a decode function takes one sequence from the input and advances the index, and an append
 * function writes it in the other form. Malformed input yields U+FFFD and a cleared ok flag, which
 * callers either ignore, making the conversion lossy, or turn into an error. Wide text is written
 * as UTF-16 units even where wchar_t is wider. The two Win32-shaped functions build the whole
 * result first and then fit it to the caller's buffer.
 */
#include "platform/TextConv.h"

#include "platform/LastError.h"

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]. Returns the code point, or kReplacement with ok = false
// for a malformed part; i is advanced past the sequence or the maximal malformed part.
char32_t decodeUtf8(std::string_view s, std::size_t& i, bool& ok)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    ok = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
        else if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;       // no overlong forms
        else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // A stray continuation byte, C0, C1 or F5 and above can start no sequence; one byte is
        // skipped so that the caller's loop goes on.
        ++i;
        ok = false;
        return kReplacement;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) {
            i = j;
            ok = false;
            return kReplacement;
        }
        const auto b = static_cast<unsigned char>(s[j]);
        const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        if (b < l || b > h) {
            i = j;  // the offending byte starts the next sequence
            ok = false;
            return kReplacement;
        }
        // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    i = j;
    return cp;
}

void appendUtf16(std::wstring& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<wchar_t>(cp));
    } else {
        // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten 0x200 give D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Picks the shortest form; the caller must pass a valid code point, since nothing is checked here.
// U+20AC takes three bytes: E2 82 AC.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes UTF-16 units at w[i] into one code point; ok is false for a lone surrogate or an
// element that is no code point.
char32_t decodeUtf16(std::wstring_view w, std::size_t& i, bool& ok)
{
    const auto u = static_cast<std::uint32_t>(w[i++]);
    ok = true;
    if (u >= 0xD800 && u <= 0xDBFF) {
        // The next unit is consumed only if it completes the pair; otherwise it is decoded by
        // itself in the next call.
        if (i < w.size()) {
            const auto v = static_cast<std::uint32_t>(w[i]);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                ++i;
                return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            }
        }
        ok = false;
        return kReplacement;
    }
    if ((u >= 0xDC00 && u <= 0xDFFF) || u > 0x10FFFF) {
        ok = false;
        return kReplacement;
    }
    // A value above 0xFFFF passes as a whole code point, for wide text that holds one per element.
    return u;
}

// The system-dependent pages listed here are treated as UTF-8, so no locale setting affects a
// conversion.
bool isUtf8Page(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
           codePage == CP_UTF8;
}

} // namespace

namespace platform {

std::wstring utf8ToWide(std::string_view utf8)
{
    std::wstring out;
    // Enough in every case: a sequence of four bytes makes two units, and a shorter or malformed
    // one makes one.
    out.reserve(utf8.size());
    bool ok;
    for (std::size_t i = 0; i < utf8.size();)
        appendUtf16(out, decodeUtf8(utf8, i, ok));
    return out;
}

std::string wideToUtf8(std::wstring_view wide)
{
    std::string out;
    // Three bytes suffice per UTF-16 unit; an element above 0xFFFF takes four, and the string then
    // grows if needed.
    out.reserve(wide.size() * 3);
    bool ok;
    for (std::size_t i = 0; i < wide.size();)
        appendUtf8(out, decodeUtf16(wide, i, ok));
    return out;
}

bool isValidUtf8(std::string_view utf8)
{
    bool ok = true;
    // Stops at the first malformed part; empty text is valid.
    for (std::size_t i = 0; i < utf8.size() && ok;)
        decodeUtf8(utf8, i, ok);
    return ok;
}

std::wstring latin1ToWide(std::string_view bytes)
{
    std::wstring out(bytes.size(), L'\0');
    // Without the unsigned step, a byte such as 0xE9 in a signed char would be sign-extended
    // instead of giving U+00E9.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    return out;
}

bool wideUnitToLatin1(wchar_t unit, char& byte)
{
    const auto u = static_cast<std::uint32_t>(unit);
    // Leaves byte untouched on failure, so the caller chooses what to put there.
    if (u > 0xFF)
        return false;
    byte = static_cast<char>(static_cast<unsigned char>(u));
    return true;
}

std::string wideToLatin1(std::wstring_view wide, char replacement)
{
    std::string out(wide.size(), '\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
        if (!wideUnitToLatin1(wide[i], out[i]))
            out[i] = replacement;
    return out;
}

} // namespace platform

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                        LPWSTR wideCharStr, int wideCharCount)
{
    // A count of -1 means zero-terminated; 0 and other negative counts are refused, as is a buffer
    // size without a buffer.
    if (!multiByteStr || multiByteCount == 0 || multiByteCount < -1 || wideCharCount < 0 ||
        (wideCharCount > 0 && !wideCharStr) ||
        !(isUtf8Page(codePage) || codePage == CP_LATIN1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminating zero is converted and counted too: "abc" gives 4. With an explicit
    // count no terminator is added.
    const std::size_t n =
        multiByteCount == -1 ? std::strlen(multiByteStr) + 1 : static_cast<std::size_t>(multiByteCount);
    const std::string_view src(multiByteStr, n);

    std::wstring out;
    if (codePage == CP_LATIN1) {
        out = latin1ToWide(src);
    } else {
        out.reserve(n);
        bool ok;
        for (std::size_t i = 0; i < n;) {
            const char32_t cp = decodeUtf8(src, i, ok);
            // Fails before the caller's buffer is touched; without the flag U+FFFD takes the
            // malformed part's place.
            if (!ok && (flags & MB_ERR_INVALID_CHARS)) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            appendUtf16(out, cp);
        }
    }
    if (out.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int produced = static_cast<int>(out.size());
    if (wideCharCount == 0)
        return produced;
    if (produced > wideCharCount) {
        // The part that fits is still written, without an added terminator, though the call
        // reports failure.
        std::memcpy(wideCharStr, out.data(), static_cast<std::size_t>(wideCharCount) * sizeof(wchar_t));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wideCharStr, out.data(), out.size() * sizeof(wchar_t));
    return produced;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharCount,
                        LPSTR multiByteStr, int multiByteCount, LPCSTR defaultChar,
                        BOOL* usedDefaultChar)
{
    if (!wideCharStr || wideCharCount == 0 || wideCharCount < -1 || multiByteCount < 0 ||
        (multiByteCount > 0 && !multiByteStr) ||
        !(isUtf8Page(codePage) || codePage == CP_LATIN1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t n = wideCharCount == -1 ? std::wcslen(wideCharStr) + 1
                                              : static_cast<std::size_t>(wideCharCount);
    const std::wstring_view src(wideCharStr, n);
    // Cleared once the arguments are accepted; only the Latin-1 branch below sets it, so U+FFFD
    // written for a lone surrogate leaves it FALSE.
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;

    std::string out;
    if (codePage == CP_LATIN1) {
        const char replacement = defaultChar ? *defaultChar : '?';
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Works unit by unit, so a surrogate pair becomes two replacement characters.
            if (!wideUnitToLatin1(src[i], out[i])) {
                if (flags & WC_ERR_INVALID_CHARS) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
                out[i] = replacement;
                if (usedDefaultChar)
                    *usedDefaultChar = TRUE;
            }
        }
    } else {
        out.reserve(n * 3);
        bool ok;
        for (std::size_t i = 0; i < n;) {
            const char32_t cp = decodeUtf16(src, i, ok);
            if (!ok && (flags & WC_ERR_INVALID_CHARS)) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            appendUtf8(out, cp);
        }
    }
    if (out.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int produced = static_cast<int>(out.size());
    if (multiByteCount == 0)
        return produced;
    if (produced > multiByteCount) {
        // The cut is made by bytes and can fall inside a UTF-8 sequence.
        std::memcpy(multiByteStr, out.data(), static_cast<std::size_t>(multiByteCount));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(multiByteStr, out.data(), out.size());
    return produced;
}
