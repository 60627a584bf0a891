// Base64 (RFC 4648 alphabet, "=" padding) between data stores, with MIME-style lines.
//
// Base64Store reads bytes from one DataStore and writes into another, so buffers and files
// of any size are processed alike. Encoding writes lines of 76 characters (57 input bytes),
// each followed by the line end, the last line included:
//
//     ByteBuffer text;
//     base64EncodeBuffer(cipher, text);              // "...\r\n" appended to text
//     ByteBuffer back;
//     base64DecodeBuffer(text, back, false);         // the bytes appended to back
//
// Two decoders: decodeFast (the default) decodes every four characters that start with an
// alphabet character and skips single other bytes, so malformed text never fails it;
// decodef (tolerantDecoder) goes character by character, skips everything outside the
// alphabet and fails only on a missing "=" or a read past the input.
//
// Failures give false with the reason in the calling thread's error chain; the output
// store may then hold a partial result.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

#include <cstdint>

class DataStore;
class DataStoreRAccess;
class DataStoreWAccess;
struct TraceContext;

class Base64Store {
public:
    // Line ends.
    enum { LINE_END_CRLF = 0, LINE_END_LF = 1, LINE_END_NONE = 2 };
    static constexpr int groupsPerLine = 19;
    static constexpr int lineInputBytes = 57;   // 19 groups of three bytes
    static constexpr int lineCharacters = 76;   // 19 groups of four characters
    static constexpr unsigned decodeReadBlock = 10240000;
    static constexpr unsigned decodeLargeInput = 13653332; // from here on the write block is fixed
    static constexpr unsigned decodeLargeWriteBlock = 10240000;

    // CR LF line ends, 78 bytes per full line, the fast decoder.
    Base64Store() = default;

    // Sets lineEnd and the matching lineBytes (76 + the line end's length).
    void setLineEnd(int kind);
    // Bytes of the line end: 2, 1 or 0.
    int lineEndLength() const;

    // The Base64 text of `length` bytes of `in` from `from`, written into `out` at `to`.
    bool encode(unsigned from, unsigned length, DataStore* in, unsigned to, DataStore* out);
    // The bytes of `length` characters of `in` from `from`, written into `out` at `to`. With
    // findEnd the length is cut to the Base64 run (findBase64MsgEnd).
    bool decode(unsigned from, unsigned length, DataStore* in, unsigned to, DataStore* out, bool findEnd);
    // The length of the run of Base64 groups and CR LF line ends from `from`.
    bool findBase64MsgEnd(unsigned from, unsigned length, DataStore* in, unsigned& outLength);
    // The whole input, appended to the output.
    bool encodeStore(DataStore* in, DataStore* out);
    bool decodeStore(DataStore* in, DataStore* out, bool findEnd);
    // Output bytes for n input bytes: 4 × ⌈n / 3⌉ characters and a line end per started line.
    std::uint64_t encodedLength(std::uint64_t n) const;

    // Group operations; each returns the number of bytes it wrote.
    // Three bytes to four characters.
    static int encodeGroup(const BYTE* in, BYTE* out);
    // One or two bytes to four characters with "==" or "=".
    static int encodeFinalGroup(const BYTE* in, int count, BYTE* out);
    // Four characters to three, two ("x=") or one ("==") byte; characters outside the
    // alphabet count as 0.
    static int decodeQuad(const BYTE* in, BYTE* out);
    // 57 bytes to 19 groups and the line end.
    int encodeLine(const BYTE* in, BYTE* out) const;
    // 1 to 56 bytes to their groups, the padded group and the line end.
    int encodeLastLine(const BYTE* in, int count, BYTE* out) const;

    // Whether the byte belongs to the 64-character alphabet ("=" does not).
    static bool isBase64Char(BYTE c);

    int lineEnd = LINE_END_CRLF;
    int lineBytes = lineCharacters + 2;
    bool tolerantDecoder = false;

private:
    bool encodebb(TraceContext* ctx, unsigned from, unsigned length, const BYTE* inBlock, unsigned to, BYTE* outBlock);
    bool encodebs(TraceContext* ctx, unsigned from, unsigned length, const BYTE* inBlock, unsigned to, DataStore* out);
    bool encodesb(TraceContext* ctx, unsigned from, unsigned length, DataStore* in, unsigned to, BYTE* outBlock);
    bool encodess(TraceContext* ctx, unsigned from, unsigned length, DataStore* in, unsigned to, DataStore* out);
    template <class Reader, class Writer>
    bool encodeLines(unsigned from, unsigned length, unsigned to, Reader read, Writer write);

    bool decodeFast(DataStoreRAccess& in, unsigned from, unsigned length, DataStoreWAccess& out, unsigned to);
    bool decodef(TraceContext* ctx, DataStoreRAccess& in, unsigned from, unsigned length, DataStoreWAccess& out,
                 unsigned to);
    static bool writeGroup(DataStoreWAccess& out, unsigned& pos, const BYTE* bytes, int count);
};

// The Base64 text of the input appended to the output (CR LF lines).
bool base64EncodeBuffer(const ByteBuffer& in, ByteBuffer& out);
// The decoded bytes of the text appended to the output (fast decoder).
bool base64DecodeBuffer(const ByteBuffer& in, ByteBuffer& out, bool findEnd);
