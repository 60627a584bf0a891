// Conversions of the character sets found in certificate and card data into the program's
// texts, and a few text helpers: big integers as decimal text, BMP (UCS-2) bytes, UTF-8 to
// UTF-16 units, T.61 (TeletexString) to UTF-8, word wrapping, file-name cleaning and the
// system's error texts.
#pragma once

#include "platform/Win32Types.h"

#include <string>

class ByteBuffer;

// The bytes as an unsigned big-endian integer in decimal ("0" for no bytes). A number of more
// than bigIntegerDecimalOctets octets after its leading zero octets (9,865 decimal digits and
// more: no key, serial number or count comes near it) is written as "0x" and two upper-case
// hexadecimal digits per octet instead: the decimal conversion costs more than linear time
// (about the square of the length), and such an integer can come from any certificate or
// card file.
constexpr int bigIntegerDecimalOctets = 4096;
void bigIntegerBytesToDecimal(const BYTE* bytes, int length, std::string& out);
std::string bigIntegerBytesToDecimal(const ByteBuffer& bytes);

// UCS-2 big-endian bytes of the wide text: the buffer becomes twice the text's length.
void wstring2bmpBytes(const std::wstring& text, ByteBuffer& out);

// Converts terminated UTF-8 text (BMP characters only, sequences of at most 3 bytes) into
// 16-bit units. With an output buffer it stores at most `capacity` units and, when room is
// left, a terminating 0 unit; with none it only counts. Returns the number of units, or -1
// with "utflen=%d" (bad lead byte) or "utf8str[%d]=%d" (bad continuation byte) recorded in
// the thread's error chain. A null text gives 0.
int utf8String2wideCharString(wchar_t* out, const char* text, int capacity);

// UTF-8 form of one 16-bit unit (1 to 3 bytes). With no buffer: the length needed. When
// `room` is smaller than that length nothing is written and the result is 0.
int utf8EncodeChar(BYTE* out, WORD unit, int room);

// Length of the UTF-8 sequence that starts with this lead byte: 1 to 6, 0 for a byte that
// cannot start a sequence or an overlong form. Reads the second byte only for leads of
// sequences of 3 or more; it must be there (a terminator is enough).
int utf8SequenceLength(const BYTE* lead);

// T.61 bytes to UTF-8 (not terminated). A byte that is no character gives "."; a
// non-spacing diacritic is composed with the following letter where Unicode has a
// precomposed form, else written as the letter followed by the combining mark. Always true.
bool t61toUtf8(const ByteBuffer& t61, ByteBuffer& utf8);

// Appends `separator` and `indent` blanks after every `wordsPerLine`-th blank of the text,
// unless that blank is the text's last character. Fewer than 1 word per line counts as 1.
std::string wrapWords(int indent, const std::string& text, int wordsPerLine, const std::string& separator);

// Removes blanks and the characters : / \ < > ? " from the file-name part of the path;
// the directory part is kept and ends in a separator.
std::string sanitizeFileName(const std::string& path);

// The system's message text for GetLastError() / for an error code, narrow (UTF-8).
std::string lastErrorText();
std::string systemErrorText(DWORD code);
