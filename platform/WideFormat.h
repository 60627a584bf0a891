// printf-style formatting with the Windows run-time's rules, for wide and narrow formats.
//
// glibc treats "%s" in a wide format as narrow text and converts narrow text through the C
// locale, which rejects bytes from 0x80; the program's code is written for the Windows rules.
// These functions follow them:
//
//   wide format:    %s %ls %ws  wide text       %c %lc %wc  wide unit
//                   %S %hs      narrow text     %C %hc      narrow character
//   narrow format:  %s %hs      narrow text     %c %hc      narrow character
//                   %S %ls %ws  wide text       %C %lc %wc  wide unit
//
// Narrow text is UTF-8 (the ANSI code page) and is converted to UTF-16 units when it goes into
// wide output; wide text going into narrow output is converted to UTF-8. A null text pointer
// prints "(null)". Precision limits the text in output units and never reads a narrow or wide
// argument beyond it, so "%.*s" over an unterminated array is safe.
//
// Numbers follow C (d i u o x X e E f F g G a A) with the length modifiers hh h l ll L j z t
// and Windows' I, I32 and I64. "%p" prints the pointer as 16 upper-case hex digits, as on
// Windows. "%n" writes nothing (its argument is skipped). An unknown conversion is copied to
// the output as it stands.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// The Windows _vsnwprintf / _vsnprintf contract: formats into buffer (count units/bytes).
// The result is the formatted length when it fits: a terminator is written when the length is
// below count, none when it equals count. When the text is longer than count, count units are
// written, without a terminator, and the result is -1. With a null buffer and count 0 the result
// is the length the text needs. A null format gives -1.
int wideVsnprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);
int narrowVsnprintf(char* buffer, std::size_t count, const char* format, va_list args);

// The whole formatted text. A null format gives empty text.
std::wstring wideFormatV(const wchar_t* format, va_list args);
std::wstring wideFormat(const wchar_t* format, ...);
std::string narrowFormatV(const char* format, va_list args);
std::string narrowFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
