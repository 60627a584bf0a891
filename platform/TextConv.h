// Conversions between narrow and wide text.
//
// Wide text is UTF-16 code units, one per wchar_t element (values 0..0xFFFF; a character outside
// the BMP is a surrogate pair). Narrow text is UTF-8, which is also the system's "ANSI code page".
// Every conversion yields exactly the units or bytes it produced: no trailing NUL units.
#pragma once

#include "platform/LastError.h"
#include "platform/Win32Types.h"

#include <string>
#include <string_view>

// Code pages understood by MultiByteToWideChar / WideCharToMultiByte.
#define CP_ACP 0u          // the ANSI code page: UTF-8 here
#define CP_OEMCP 1u        // treated like CP_ACP
#define CP_THREAD_ACP 3u   // treated like CP_ACP
#define CP_LATIN1 28591u   // ISO 8859-1: bytes 0..255 are U+0000..U+00FF
#define CP_UTF8 65001u

// Flags.
#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_NO_BEST_FIT_CHARS 0x00000400u
#define WC_ERR_INVALID_CHARS 0x00000080u

// Last-error codes set by the two conversions: ERROR_INSUFFICIENT_BUFFER and
// ERROR_NO_UNICODE_TRANSLATION (platform/LastError.h).

namespace platform {

// UTF-8 to UTF-16 units. A malformed sequence (bad lead or continuation byte, overlong form,
// encoded surrogate, value above U+10FFFF) gives one U+FFFD per maximal bad part.
std::wstring utf8ToWide(std::string_view utf8);
// UTF-16 units to UTF-8. A lone surrogate gives U+FFFD. An element above 0xFFFF (which wide text
// should not hold) is taken as a code point when it is a valid one, else U+FFFD.
std::string wideToUtf8(std::wstring_view wide);
// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view utf8);

// The C run-time's single-byte mapping: bytes 0..255 are U+0000..U+00FF and back.
std::wstring latin1ToWide(std::string_view bytes);
// A unit above U+00FF becomes the replacement byte.
std::string wideToLatin1(std::wstring_view wide, char replacement = '?');
// One unit: true with its byte when the unit has a one-byte form (<= U+00FF).
bool wideUnitToLatin1(wchar_t unit, char& byte);

} // namespace platform

// The same names without the namespace.
using platform::isValidUtf8;
using platform::latin1ToWide;
using platform::utf8ToWide;
using platform::wideToLatin1;
using platform::wideToUtf8;
using platform::wideUnitToLatin1;

// Win32-shaped conversions.
//
// A source count of -1 means a terminated source; the terminator is then converted too and
// counted in the result. A destination size of 0 asks for the needed size. The result is the
// number of units (bytes) written or needed, 0 on failure with the thread's last error set:
// ERROR_INSUFFICIENT_BUFFER when the destination is too small (it may then hold a part),
// ERROR_INVALID_PARAMETER for bad arguments or an unknown code page,
// ERROR_NO_UNICODE_TRANSLATION for malformed input with the ..._ERR_INVALID_CHARS flag.
// Without that flag malformed input becomes U+FFFD (or the default character for CP_LATIN1).
// For the UTF-8 code pages, lpDefaultChar is ignored and *lpUsedDefaultChar is set to FALSE.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                        LPWSTR wideCharStr, int wideCharCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharCount,
                        LPSTR multiByteStr, int multiByteCount, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);
