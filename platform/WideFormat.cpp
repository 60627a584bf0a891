/*
 * Expands printf-style formats into a growing string by one template engine, instantiated for
 * wchar_t and for char. formatEngine walks the format, gathers each conversion's options in a Spec
 * and takes the matching argument. Numbers are handed to the C library as a rebuilt narrow format,
 * while text is converted to the output's type, cut to the precision and padded here. The
 * functions that return strings give back the engine's result as it is, and the buffer functions
 * pass it through copyOut, which applies the size limit. Nothing is shared between calls.
 */
#include "platform/WideFormat.h"

#include "platform/TextConv.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sys/types.h>

namespace {

// The length modifier as parsed. None, and w on an integer conversion, fall to the default cases
// below and read a plain int or unsigned.
enum class Len { None, hh, h, l, ll, L, j, z, t, I, I32, I64, w };

// One parsed conversion. A width or precision of -1 means that none was given, which differs from
// an explicit 0: "%.0s" prints no text, "%s" prints it all. left repeats the '-' flag because text
// is padded by appendPadded and not by the C library.
struct Spec {
    std::string flags;  // narrow copy of the flags "-+ #0"
    bool left = false;
    int width = -1;
    int precision = -1;
    Len len = Len::None;
};

template <class Ch>
void appendAscii(std::basic_string<Ch>& out, const std::string& ascii)
{
    // The step through unsigned char keeps a byte from 0x80 up from being sign-extended into a
    // huge wide unit.
    for (char c : ascii)
        out.push_back(static_cast<Ch>(static_cast<unsigned char>(c)));
}

// Formats one number with the C library; the output is ASCII in the "C" locale.
template <class T>
std::string formatNumber(const Spec& spec, const char* lengthMod, char conv, T value)
{
    // The conversion is rebuilt from its parsed parts, with the caller's length modifier replaced
    // by lengthMod, which must match T. For example "%-8.3I64x" becomes "%-8.3llx".
    std::string f = "%" + spec.flags;
    if (spec.width >= 0)
        f += std::to_string(spec.width);
    if (spec.precision >= 0)
        f += "." + std::to_string(spec.precision);
    f += lengthMod;
    f += conv;
    char small[64];
    // snprintf returns the full length without the terminator, so 63 characters still fit in
    // small, while 64 take the second pass below.
    const int n = std::snprintf(small, sizeof small, f.c_str(), value);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    // One extra byte takes the terminator that snprintf writes; the resize then drops it from the
    // result.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// Cuts UTF-8 text to at most max bytes without splitting a sequence.
void cutUtf8(std::string& s, std::size_t max)
{
    if (s.size() <= max)
        return;
    // s[n] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
    // moves back to its lead byte. With bytes 61 C3 A9 and max 2, s[2] is A9, so n falls to 1 and
    // only 61 stays.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
}

// The pointer parameter is never read. It selects the overload by output type, which a return type
// alone cannot do.
std::wstring toTarget(const wchar_t*, std::string_view narrow) { return utf8ToWide(narrow); }
std::wstring toTarget(const wchar_t*, std::wstring_view wide) { return std::wstring(wide); }
std::string toTarget(const char*, std::string_view narrow) { return std::string(narrow); }
std::string toTarget(const char*, std::wstring_view wide) { return wideToUtf8(wide); }

void cutTarget(std::wstring& s, std::size_t max)
{
    if (s.size() > max)
        s.resize(max);
}
void cutTarget(std::string& s, std::size_t max) { cutUtf8(s, max); }

// Pads with spaces to the width, counted in output units (bytes for narrow output). The '0' flag
// has no effect on text, and text longer than the width is kept whole: width 5 with "abc" adds two
// spaces.
template <class Ch>
void appendPadded(std::basic_string<Ch>& out, const Spec& spec, const std::basic_string<Ch>& text)
{
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    const std::size_t pad = width > text.size() ? width - text.size() : 0;
    if (!spec.left)
        out.append(pad, static_cast<Ch>(' '));
    out += text;
    if (spec.left)
        out.append(pad, static_cast<Ch>(' '));
}

template <class Ch>
bool isDigit(Ch c)
{
    return c >= static_cast<Ch>('0') && c <= static_cast<Ch>('9');
}

// Leaves p at the first non-digit. No digits give 0, so a bare "." means precision 0. Once v
// reaches INT_MAX it stops growing but the digits are still consumed, so a long long cannot
// overflow and the parse stays in step.
template <class Ch>
int readNumber(const Ch*& p)
{
    long long v = 0;
    while (isDigit(*p)) {
        if (v < INT_MAX)
            v = v * 10 + (*p - static_cast<Ch>('0'));
        ++p;
    }
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The one formatting engine behind every function of this file. wideTarget tells whether the
// output (and so "%s" without a length modifier) is wide.
template <class Ch>
std::basic_string<Ch> formatEngine(const Ch* format, va_list args)
{
    constexpr bool wideTarget = sizeof(Ch) > 1;
    std::basic_string<Ch> out;
    va_list ap;
    // The engine reads from its own copy, which leaves the caller's list for the caller to end.
    // Both ways out of the loop reach the va_end below.
    va_copy(ap, args);

    const Ch* p = format;
    while (*p) {
        if (*p != static_cast<Ch>('%')) {
            out.push_back(*p++);
            continue;
        }
        // Kept so that an unknown or unfinished conversion can be copied from its '%' onwards.
        const Ch* start = p++;
        Spec spec;
        for (;; ++p) {
            const Ch c = *p;
            if (c == static_cast<Ch>('-')) spec.left = true, spec.flags += '-';
            else if (c == static_cast<Ch>('+')) spec.flags += '+';
            else if (c == static_cast<Ch>(' ')) spec.flags += ' ';
            else if (c == static_cast<Ch>('#')) spec.flags += '#';
            else if (c == static_cast<Ch>('0')) spec.flags += '0';
            else break;
        }
        if (*p == static_cast<Ch>('*')) {
            ++p;
            int w = va_arg(ap, int);
            // A negative width argument means left-aligned with its absolute value: -6 acts like
            // "%-6". INT_MIN has no positive counterpart in int, so it becomes INT_MAX.
            if (w < 0) {
                spec.left = true;
                spec.flags += '-';
                w = w == INT_MIN ? INT_MAX : -w;
            }
            spec.width = w;
        } else if (isDigit(*p)) {
            spec.width = readNumber(p);
        }
        if (*p == static_cast<Ch>('.')) {
            ++p;
            if (*p == static_cast<Ch>('*')) {
                ++p;
                const int pr = va_arg(ap, int);
                // A negative precision argument counts as no precision at all, as in C.
                spec.precision = pr < 0 ? -1 : pr;
            } else {
                spec.precision = readNumber(p);
            }
        }
        // Length modifiers.
        switch (static_cast<char32_t>(*p)) {
        case 'h':
            ++p;
            spec.len = Len::h;
            if (*p == static_cast<Ch>('h')) ++p, spec.len = Len::hh;
            break;
        case 'l':
            ++p;
            spec.len = Len::l;
            if (*p == static_cast<Ch>('l')) ++p, spec.len = Len::ll;
            break;
        case 'q': ++p, spec.len = Len::ll; break;
        case 'L': ++p, spec.len = Len::L; break;
        case 'j': ++p, spec.len = Len::j; break;
        case 'z': ++p, spec.len = Len::z; break;
        case 't': ++p, spec.len = Len::t; break;
        case 'w': ++p, spec.len = Len::w; break;
        case 'I':
            ++p;
            // p[1] is read only after p[0] has matched, so the test cannot run past the format's
            // terminator.
            if (p[0] == static_cast<Ch>('6') && p[1] == static_cast<Ch>('4')) p += 2, spec.len = Len::I64;
            else if (p[0] == static_cast<Ch>('3') && p[1] == static_cast<Ch>('2')) p += 2, spec.len = Len::I32;
            else spec.len = Len::I;
            break;
        default: break;
        }
        const Ch conv = *p;
        if (conv == 0) {  // the format ends inside a conversion: copy it as it stands
            out.append(start, p);
            break;
        }
        ++p;

        switch (static_cast<char32_t>(conv)) {
        case '%':
            out.push_back(static_cast<Ch>('%'));
            break;
        case 'd':
        case 'i': {
            long long v;
            // Arguments narrower than int arrive promoted, so hh and h cut them back: 300 with
            // "%hhd" gives 44. Each case must read the type that was passed, or later arguments go
            // out of step. Widening to long long then lets one "ll" format serve them all.
            switch (spec.len) {
            case Len::hh: v = static_cast<signed char>(va_arg(ap, int)); break;
            case Len::h: v = static_cast<short>(va_arg(ap, int)); break;
            case Len::l: v = va_arg(ap, long); break;
            case Len::ll: case Len::L: case Len::I64: v = va_arg(ap, long long); break;
            case Len::j: v = static_cast<long long>(va_arg(ap, intmax_t)); break;
            case Len::z: case Len::I: v = va_arg(ap, ssize_t); break;
            case Len::t: v = va_arg(ap, ptrdiff_t); break;
            default: v = va_arg(ap, int); break;
            }
            appendAscii(out, formatNumber(spec, "ll", 'd', v));
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long v;
            // Values are taken as unsigned before widening, so -1 prints as ffffffff with "%x" and
            // as ffff with "%hx", not as sixteen digits.
            switch (spec.len) {
            case Len::hh: v = static_cast<unsigned char>(va_arg(ap, unsigned)); break;
            case Len::h: v = static_cast<unsigned short>(va_arg(ap, unsigned)); break;
            case Len::l: v = va_arg(ap, unsigned long); break;
            case Len::ll: case Len::L: case Len::I64: v = va_arg(ap, unsigned long long); break;
            case Len::j: v = static_cast<unsigned long long>(va_arg(ap, uintmax_t)); break;
            case Len::z: case Len::I: v = va_arg(ap, size_t); break;
            case Len::t: v = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t)); break;
            default: v = va_arg(ap, unsigned); break;
            }
            appendAscii(out, formatNumber(spec, "ll", static_cast<char>(conv), v));
            break;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            // A float argument arrives as double, so only L needs a different read.
            if (spec.len == Len::L)
                appendAscii(out, formatNumber(spec, "L", static_cast<char>(conv), va_arg(ap, long double)));
            else
                appendAscii(out, formatNumber(spec, "", static_cast<char>(conv), va_arg(ap, double)));
            break;
        case 'p': {
            Spec pspec = spec;
            // Without '#' no 0X prefix appears, and the fixed precision replaces any given one to
            // supply leading zeros: 0x1234 prints as 0000000000001234. A width still applies.
            pspec.flags.erase(std::remove(pspec.flags.begin(), pspec.flags.end(), '#'), pspec.flags.end());
            pspec.precision = 16;
            const auto v = reinterpret_cast<std::uintptr_t>(va_arg(ap, void*));
            appendAscii(out, formatNumber(pspec, "ll", 'X', static_cast<unsigned long long>(v)));
            break;
        }
        // The argument must be taken even though it is unused, or the next conversion would read
        // it.
        case 'n':
            (void)va_arg(ap, void*);  // never written through
            break;
        case 'c':
        case 'C': {
            const bool upper = conv == static_cast<Ch>('C');
            // The upper-case letter means the opposite width to the output's own; an explicit
            // length modifier then overrides either letter.
            bool wideArg = upper ? !wideTarget : wideTarget;
            if (spec.len == Len::h || spec.len == Len::hh) wideArg = false;
            else if (spec.len == Len::l || spec.len == Len::w) wideArg = true;
            const int v = va_arg(ap, int);
            std::basic_string<Ch> text;
            if (wideArg) {
                // Keeps the low 16 bits, so exactly one UTF-16 unit is converted.
                const wchar_t unit = static_cast<wchar_t>(static_cast<unsigned>(v) & 0xFFFF);
                text = toTarget(static_cast<const Ch*>(nullptr), std::wstring_view(&unit, 1));
            } else {
                const char byte = static_cast<char>(v);
                // A single byte from 0x80 up is not a whole UTF-8 sequence, so it is mapped
                // directly: 0xE9 becomes U+00E9. Narrow strings, in contrast, are decoded as
                // UTF-8.
                if constexpr (wideTarget)
                    text = latin1ToWide(std::string_view(&byte, 1));
                else
                    text.assign(1, byte);
            }
            appendPadded(out, spec, text);
            break;
        }
        case 's':
        case 'S': {
            const bool upper = conv == static_cast<Ch>('S');
            bool wideArg = upper ? !wideTarget : wideTarget;
            if (spec.len == Len::h || spec.len == Len::hh) wideArg = false;
            else if (spec.len == Len::l || spec.len == Len::w) wideArg = true;
            const void* arg = va_arg(ap, const void*);
            std::basic_string<Ch> text;
            // The replacement text obeys precision and width too: "%.3s" with null prints "(nu".
            if (!arg) {
                text = toTarget(static_cast<const Ch*>(nullptr), std::string_view("(null)"));
            } else if (wideArg) {
                const auto* w = static_cast<const wchar_t*>(arg);
                // The precision first bounds how many source units are read, so an array without a
                // terminator is not overrun.
                const std::size_t n = spec.precision >= 0
                                          ? ::wcsnlen(w, static_cast<std::size_t>(spec.precision))
                                          : std::wcslen(w);
                text = toTarget(static_cast<const Ch*>(nullptr), std::wstring_view(w, n));
            } else {
                const auto* s = static_cast<const char*>(arg);
                const std::size_t n = spec.precision >= 0
                                          ? strnlen(s, static_cast<std::size_t>(spec.precision))
                                          : std::strlen(s);
                text = toTarget(static_cast<const Ch*>(nullptr), std::string_view(s, n));
            }
            // Conversion can lengthen the text, so the limit is applied again in output units.
            // Three wide U+00E9 with precision 3 become six UTF-8 bytes, of which the cut keeps
            // two, one whole character.
            if (spec.precision >= 0)
                cutTarget(text, static_cast<std::size_t>(spec.precision));
            appendPadded(out, spec, text);
            break;
        }
        default:  // unknown conversion: copied as it stands
            // p is already past the conversion letter, so that is copied too. No argument is
            // taken, and the next conversion gets the one that would have come here.
            out.append(start, p);
            break;
        }
    }
    va_end(ap);
    return out;
}

// Copies finished text under the count limit. For "abc", count 4 writes a terminator and returns
// 3, count 3 writes no terminator and returns 3, and count 2 writes "ab" and returns -1.
template <class Ch>
int copyOut(const std::basic_string<Ch>& text, Ch* buffer, std::size_t count)
{
    // The length is reported as an int, so longer text fails before anything is written.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return -1;
    const int length = static_cast<int>(text.size());
    if (!buffer)
        return count == 0 ? length : -1;
    if (text.size() < count) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return length;
    }
    // Here count is at most the text's size, so the copied range stays inside it. With count 0
    // nothing is written, and the result is 0 only for empty text.
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    return text.size() == count ? length : -1;
}

} // namespace

int wideVsnprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args)
{
    if (!format)
        return -1;
    // The text is complete before the buffer is touched, so an argument may point into the buffer
    // itself.
    return copyOut(formatEngine(format, args), buffer, count);
}

int narrowVsnprintf(char* buffer, std::size_t count, const char* format, va_list args)
{
    if (!format)
        return -1;
    return copyOut(formatEngine(format, args), buffer, count);
}

std::wstring wideFormatV(const wchar_t* format, va_list args)
{
    return format ? formatEngine(format, args) : std::wstring();
}

std::wstring wideFormat(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // The list started here is ended here; the callee neither advances nor ends it.
    std::wstring s = wideFormatV(format, args);
    va_end(args);
    return s;
}

std::string narrowFormatV(const char* format, va_list args)
{
    return format ? formatEngine(format, args) : std::string();
}

std::string narrowFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = narrowFormatV(format, args);
    va_end(args);
    return s;
}
