/*
 * Turns bytes into Base64 lines and back, from one data store to another. encode checks both
 * ranges, asks each store for a direct memory block and, by what it gets, runs one of four
 * variants; they share the loop in encodeLines and differ only in the reader and writer passed to
 * it. decode may first cut the input with findBase64MsgEnd, then runs decodeFast or decodef over
 * buffered accessors and flushes the writer. The line end setting matters only for encoding,
 * tolerantDecoder only for decoding. The whole-store and buffer functions append to what the
 * output already holds.
 */
#include "crypto/Base64Store.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/store/DataStore.h"
#include "foundation/store/DataStoreAccess.h"
#include "foundation/core/ErrorInfo.h"

#include <cstring>

namespace {

// The index of a character is its 6-bit value; the terminating zero at index 64 is never looked
// up, as the encoders mask or shift their indexes to 0..63.
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// For each byte value its 6-bit value (0 outside the alphabet) and whether it belongs to it.
struct DecodeTable {
    BYTE value[256] = {};
    // Needed beside value because 0 is ambiguous there: "A" has the value 0 too.
    bool member[256] = {};
    DecodeTable()
    {
        // For example "a" stands at index 26, so value['a'] becomes 26 and member['a'] true; "="
        // keeps 0 and false, which decodeQuad and the decoders rely on.
        for (int i = 0; i < 64; ++i) {
            value[static_cast<BYTE>(alphabet[i])] = static_cast<BYTE>(i);
            member[static_cast<BYTE>(alphabet[i])] = true;
        }
    }
};
const DecodeTable table;

const BYTE CR = 0x0D;
const BYTE LF = 0x0A;
const BYTE PAD = '=';

// Positions in a store are 32-bit. Sums are compared with this limit in 64 bits, so that they
// cannot wrap before the test.
constexpr std::uint64_t maxPosition = 0xFFFFFFFFull;

} // namespace

void Base64Store::setLineEnd(int kind)
{
    lineEnd = kind;
    // Gives 78, 77 or 76. The encoders take the line end from lineEndLength and not from here, so
    // lineEnd must not be set without this.
    lineBytes = lineCharacters + lineEndLength();
}

int Base64Store::lineEndLength() const
{
    switch (lineEnd) {
    case LINE_END_LF: return 1;
    case LINE_END_NONE: return 0;
    // An unknown kind counts as CR LF.
    default: return 2;
    }
}

bool Base64Store::isBase64Char(BYTE c)
{
    return table.member[c];
}

std::uint64_t Base64Store::encodedLength(std::uint64_t n) const
{
    if (n == 0)
        return 0;
    // For n = 58: 20 groups make 80 characters, (80 + 75) / 76 = 2 lines, so 80 + 2 * 2 = 84 bytes
    // with CR LF. This must match exactly what encodeLines writes, since encode sizes the output
    // block by it.
    const std::uint64_t characters = 4 * ((n + 2) / 3);
    return characters + (characters + lineCharacters - 1) / lineCharacters * lineEndLength();
}

// ---------------------------------------------------------------------------------------------
// Groups and lines

int Base64Store::encodeGroup(const BYTE* in, BYTE* out)
{
    // Regroups 24 bits as four times six. For 4D 61 6E the indexes are 19, 22, 5 and 46, which
    // gives "TWFu".
    out[0] = alphabet[in[0] >> 2];
    out[1] = alphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
    out[2] = alphabet[((in[1] & 0x0F) << 2) | (in[2] >> 6)];
    out[3] = alphabet[in[2] & 0x3F];
    return 4;
}

int Base64Store::encodeFinalGroup(const BYTE* in, int count, BYTE* out)
{
    // With one byte left in[1] may lie past the input, so it is not read and its bits count as 0.
    // The byte 4D gives "TQ==", the bytes 4D 61 give "TWE=".
    const BYTE second = count > 1 ? in[1] : 0;
    out[0] = alphabet[in[0] >> 2];
    out[1] = alphabet[((in[0] & 0x03) << 4) | (second >> 4)];
    out[2] = count > 1 ? alphabet[(second & 0x0F) << 2] : PAD;
    out[3] = PAD;
    return 4;
}

int Base64Store::decodeQuad(const BYTE* in, BYTE* out)
{
    const BYTE a = table.value[in[0]];
    const BYTE b = table.value[in[1]];
    const BYTE c = table.value[in[2]];
    const BYTE d = table.value[in[3]];
    // All three bytes are written whatever the padding, so out needs room for three; the return
    // value tells how many of them count. "=" has the table value 0 and adds no bits.
    out[0] = static_cast<BYTE>((a << 2) | (b >> 4));
    out[1] = static_cast<BYTE>((b << 4) | (c >> 2));
    out[2] = static_cast<BYTE>((c << 6) | d);
    // The fourth character alone decides whether there is padding; the third is only looked at
    // after that.
    if (in[3] == PAD)
        return in[2] == PAD ? 1 : 2;
    return 3;
}

// Reads exactly lineInputBytes from in, without a length to check against, and writes up to 78
// bytes to out.
int Base64Store::encodeLine(const BYTE* in, BYTE* out) const
{
    int n = 0;
    for (int g = 0; g < groupsPerLine; ++g)
        n += encodeGroup(in + 3 * g, out + n);
    // A length of 2 passes both tests and gives CR LF, 1 passes only the second and gives LF, 0
    // passes neither.
    if (lineEndLength() == 2)
        out[n++] = CR;
    if (lineEndLength() >= 1)
        out[n++] = LF;
    return n;
}

int Base64Store::encodeLastLine(const BYTE* in, int count, BYTE* out) const
{
    int n = 0;
    int i = 0;
    // For count = 56 this loop takes 18 groups (54 bytes) and leaves two bytes for the padded
    // group; for a multiple of three nothing is left and no "=" is written.
    for (; i + 3 <= count; i += 3)
        n += encodeGroup(in + i, out + n);
    if (i < count)
        n += encodeFinalGroup(in + i, count - i, out + n);
    if (lineEndLength() == 2)
        out[n++] = CR;
    if (lineEndLength() >= 1)
        out[n++] = LF;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Encoding

template <class Reader, class Writer>
bool Base64Store::encodeLines(unsigned from, unsigned length, unsigned to, Reader read, Writer write)
{
    // Room for a full line and the longest line end.
    BYTE line[lineCharacters + 2];
    // For length = 120 there are 2 full lines (114 bytes) and a rest of 6, written as 78 + 78 + 10
    // = 166 bytes.
    const unsigned full = length / lineInputBytes;
    const unsigned rest = length % lineInputBytes;
    unsigned pos = to;
    for (unsigned i = 0; i < full; ++i) {
        // The piece may point into a buffer that the next read fills again, so each line is
        // encoded and written before the next one is read.
        const BYTE* piece = nullptr;
        const unsigned start = from + i * lineInputBytes;
        if (!read(start, unsigned(lineInputBytes), piece))
            return false;
        const int n = encodeLine(piece, line);
        if (!write(pos, line, n))
            return false;
        pos += static_cast<unsigned>(n);
    }
    // Without a rest the last full line has already written its line end, so no empty line
    // follows.
    if (rest > 0) {
        const BYTE* piece = nullptr;
        if (!read(from + full * lineInputBytes, rest, piece))
            return false;
        const int n = encodeLastLine(piece, static_cast<int>(rest), line);
        if (!write(pos, line, n))
            return false;
    }
    return true;
}

namespace {

// The block begins at store position from, so positions are made relative to it. Nothing is
// copied, and the block must stay valid while the reader is in use.
auto blockReader(const BYTE* block, unsigned from)
{
    return [block, from](unsigned start, unsigned, const BYTE*& piece) {
        piece = block + (start - from);
        return true;
    };
}

// The block begins at store position to and must have room for the whole encoded length; no bounds
// are checked here.
auto blockWriter(BYTE* block, unsigned to)
{
    return [block, to](unsigned pos, const BYTE* bytes, int n) {
        std::memcpy(block + (pos - to), bytes, static_cast<std::size_t>(n));
        return true;
    };
}

// The buffer belongs to the caller, must hold the largest piece asked for (lineInputBytes) and is
// overwritten by each read.
auto streamReader(TraceContext* ctx, DataStore* in, BYTE* buffer)
{
    return [ctx, in, buffer](unsigned start, unsigned n, const BYTE*& piece) {
        // storeRead is given an end position here, while storeWrite below is given a size.
        if (!in->storeRead(start, start + n, buffer)) {
            reportFormlessErrorInsert(ctx, "Reading from input-stream from=%d to=%d", static_cast<int>(start),
                                      static_cast<int>(start + n));
            return false;
        }
        piece = buffer;
        return true;
    };
}

auto streamWriter(TraceContext* ctx, DataStore* out)
{
    return [ctx, out](unsigned pos, const BYTE* bytes, int n) {
        if (!out->storeWrite(pos, static_cast<unsigned>(n), bytes)) {
            reportFormlessErrorInsert(ctx, "Writing to output-stream from=%d size=%d", static_cast<int>(pos), n);
            return false;
        }
        return true;
    };
}

} // namespace

// In the names of these four variants the first letter stands for the input and the second for the
// output: b for a memory block, s for reading or writing through the store. With two blocks no
// step can fail, so the context is not used.
bool Base64Store::encodebb(TraceContext*, unsigned from, unsigned length, const BYTE* inBlock, unsigned to,
                           BYTE* outBlock)
{
    return encodeLines(from, length, to, blockReader(inBlock, from), blockWriter(outBlock, to));
}

bool Base64Store::encodebs(TraceContext* ctx, unsigned from, unsigned length, const BYTE* inBlock, unsigned to,
                           DataStore* out)
{
    return encodeLines(from, length, to, blockReader(inBlock, from), streamWriter(ctx, out));
}

bool Base64Store::encodesb(TraceContext* ctx, unsigned from, unsigned length, DataStore* in, unsigned to,
                           BYTE* outBlock)
{
    // Holds the input of one line; it has to live as long as the encodeLines call that reads
    // through it.
    BYTE buffer[lineInputBytes];
    return encodeLines(from, length, to, streamReader(ctx, in, buffer), blockWriter(outBlock, to));
}

bool Base64Store::encodess(TraceContext* ctx, unsigned from, unsigned length, DataStore* in, unsigned to,
                           DataStore* out)
{
    BYTE buffer[lineInputBytes];
    return encodeLines(from, length, to, streamReader(ctx, in, buffer), streamWriter(ctx, out));
}

bool Base64Store::encode(unsigned from, unsigned length, DataStore* in, unsigned to, DataStore* out)
{
    CTX_SCOPE("Base64Store::encode");
    // Tested before the pointers, so an empty input succeeds even with null stores.
    if (length == 0)
        return true;
    if (!in) {
        ctxError(ctx, "Input stream is a null-pointer.");
        return false;
    }
    if (!out) {
        ctxError(ctx, "Output stream is a null-pointer.");
        return false;
    }
    // Kept in 64 bits: the text is about a third longer than the input and may pass the 32-bit
    // limit though the input does not.
    const std::uint64_t outLength = encodedLength(length);
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "encode %i(in)->%i(out) (invocationss=%s) ", static_cast<int>(length),
                  static_cast<int>(outLength), ctxCallPath(ctx));
    // Once this test and the next have passed, the 32-bit end positions computed below cannot
    // wrap.
    if (std::uint64_t(from) + length > maxPosition) {
        ctxError(ctx, "Reading from input-stream from=%d to=%d", static_cast<int>(from),
                 static_cast<int>(std::uint64_t(from) + length));
        return false;
    }
    if (std::uint64_t(to) + outLength > maxPosition) {
        ctxError(ctx, "Writing to output-stream from=%d size=%d", static_cast<int>(to), static_cast<int>(outLength));
        return false;
    }

    // The write block first: growing the output must not move a read block already taken.
    BYTE* outBlock = nullptr;
    // A store that has no block, refuses the range or returns null is no error; that side is then
    // handled through storeRead or storeWrite.
    if (!(out->storeHasWriteBlock() &&
          out->storeGetWriteBlock(to, to + static_cast<unsigned>(outLength), outBlock) && outBlock))
        outBlock = nullptr;
    if (outBlock) // a failed read must not leave unset bytes in the output
        std::memset(outBlock, 0, static_cast<std::size_t>(outLength));
    const BYTE* inBlock = nullptr;
    if (!(in->storeHasReadBlock() && in->storeGetReadBlock(from, from + length, inBlock) && inBlock))
        inBlock = nullptr;

    // At this point a null block pointer means only that its side goes through the store.
    if (inBlock && outBlock)
        return encodebb(ctx, from, length, inBlock, to, outBlock);
    if (inBlock)
        return encodebs(ctx, from, length, inBlock, to, out);
    if (outBlock)
        return encodesb(ctx, from, length, in, to, outBlock);
    return encodess(ctx, from, length, in, to, out);
}

bool Base64Store::encodeStore(DataStore* in, DataStore* out)
{
    CTX_SCOPE("Base64Store::encodeStore");
    if (!in || !out)
        return encode(0, 1, in, 0, out); // reports the missing store
    unsigned inSize = 0;
    unsigned outSize = 0;
    if (!in->storeSize(inSize) || !out->storeSize(outSize))
        return false;
    // Writing at the present size of the output is what makes this append.
    return encode(0, inSize, in, outSize, out);
}

// ---------------------------------------------------------------------------------------------
// Decoding

bool Base64Store::findBase64MsgEnd(unsigned from, unsigned length, DataStore* in, unsigned& outLength)
{
    CTX_SCOPE("Base64Store::findBase64MsgEnd");
    if (!in) {
        ctxError(ctx, "from == NULL");
        return false;
    }
    DataStoreRAccess reader(in, decodeReadBlock);
    const std::uint64_t end = std::uint64_t(from) + length;
    std::uint64_t p = from;
    // With four or more bytes left a whole group or a CR LF is tested, with two or three only a CR
    // LF. For "TWFu", CR LF, "--" the position goes 0, 4, 6 and the run is 6 long.
    while (end - p >= 2) {
        const BYTE* q = nullptr;
        if (end - p >= 4) {
            if (!reader.getPointer(static_cast<unsigned>(p), 4, q) || !q)
                return false;
            if (q[0] == CR && q[1] == LF) {
                p += 2;
                continue;
            }
            const bool a0 = isBase64Char(q[0]), a1 = isBase64Char(q[1]);
            const bool a2 = isBase64Char(q[2]), a3 = isBase64Char(q[3]);
            // Accepts four alphabet characters, two followed by "==", or three followed by "=";
            // whatever else comes ends the run.
            if ((a0 && a1 && a2 && a3) || (a0 && a1 && q[2] == PAD && q[3] == PAD) ||
                (a0 && a1 && a2 && q[3] == PAD)) {
                p += 4;
                continue;
            }
            break;
        }
        if (!reader.getPointer(static_cast<unsigned>(p), 2, q) || !q)
            return false;
        if (q[0] == CR && q[1] == LF)
            p += 2;
        // Reached whether or not a CR LF was found: at most three bytes were left, so after it no
        // further pair could follow.
        break;
    }
    // Set only on success; after a failed read the caller's value is unchanged.
    outLength = static_cast<unsigned>(p - from);
    return true;
}

bool Base64Store::writeGroup(DataStoreWAccess& out, unsigned& pos, const BYTE* bytes, int count)
{
    if (std::uint64_t(pos) + count > maxPosition)
        return false;
    // The buffer must be prepared for this range before bufferAt is used for it.
    if (!out.prepareBuffer(pos, static_cast<unsigned>(count)))
        return false;
    out.markUsed(pos + static_cast<unsigned>(count));
    std::memcpy(out.bufferAt(pos), bytes, static_cast<std::size_t>(count));
    // Moved on only after the group is stored, so a failure leaves pos at the end of the last
    // complete group.
    pos += static_cast<unsigned>(count);
    return true;
}

bool Base64Store::decodeFast(DataStoreRAccess& in, unsigned from, unsigned length, DataStoreWAccess& out, unsigned to)
{
    const std::uint64_t end = std::uint64_t(from) + length;
    std::uint64_t p = from;
    unsigned pos = to;
    BYTE bytes[3];
    // One to three bytes at the end make no group and are ignored, which also covers a final CR
    // LF.
    while (end - p >= 4) {
        const BYTE* q = nullptr;
        if (!in.getPointer(static_cast<unsigned>(p), 4, q) || !q)
            return false;
        if (q[0] == CR && q[1] == LF) {
            // Steps over the line end only, so that the next group is read from its first
            // character.
            p += 2;
        } else if (isBase64Char(q[0])) {
            // Only the first character was tested, so line ends have to fall between groups, as
            // encodeLines places them.
            const int n = decodeQuad(q, bytes);
            if (!writeGroup(out, pos, bytes, n))
                return false;
            p += 4;
        } else {
            // A single step lets the loop find the next group start after a stray byte, "="
            // included.
            p += 1;
        }
    }
    return true;
}

bool Base64Store::decodef(TraceContext* ctx, DataStoreRAccess& in, unsigned from, unsigned length,
                          DataStoreWAccess& out, unsigned to)
{
    const std::uint64_t end = std::uint64_t(from) + length;
    unsigned pos = to;
    BYTE quad[4];
    // Number of characters collected in quad; bytes outside the alphabet leave it alone, so a
    // group may be spread over lines.
    int k = 0;
    BYTE bytes[3];
    for (std::uint64_t p = from; p < end && !in.hasError(); ++p) {
        const BYTE c = in.getByte(static_cast<unsigned>(p));
        if (in.hasError())
            break;
        if (c == PAD) {
            if (k < 2)
                continue; // "=" in the first or second place
            if (k == 2) {
                // Skip to the next "=", ignoring everything between.
                bool found = false;
                // Advances the outer loop's own position, so decoding resumes after the second
                // "=".
                for (++p; p < end; ++p) {
                    const BYTE d = in.getByte(static_cast<unsigned>(p));
                    if (in.hasError())
                        break;
                    if (d == PAD) {
                        found = true;
                        break;
                    }
                }
                if (in.hasError())
                    break;
                if (!found) {
                    ctxError(ctx, "B64 encoding error (Missing =).");
                    return false;
                }
                quad[2] = PAD;
                quad[3] = PAD;
            } else {
                // Three characters are collected, so this one "=" completes the group: "TWE="
                // gives two bytes.
                quad[3] = PAD;
            }
            // decodeQuad runs while the arguments are evaluated, so bytes is filled before
            // writeGroup copies from it.
            if (!writeGroup(out, pos, bytes, decodeQuad(quad, bytes)))
                return false;
            // Padding does not end the decoding; characters after it start a new group.
            k = 0;
            continue;
        }
        if (!isBase64Char(c))
            continue;
        quad[k++] = c;
        if (k == 4) {
            if (!writeGroup(out, pos, bytes, decodeQuad(quad, bytes)))
                return false;
            k = 0;
        }
    }
    // Both loops leave by break on a read error, so it is reported in this one place.
    if (in.hasError()) {
        ctxError(ctx, "Reached eof.");
        return false;
    }
    return true;
}

bool Base64Store::decode(unsigned from, unsigned length, DataStore* in, unsigned to, DataStore* out, bool findEnd)
{
    CTX_SCOPE("Base64Store::decode");
    if (length == 0)
        return true;
    if (!in) {
        ctxError(ctx, "from == NULL");
        return false;
    }
    if (!out) {
        ctxError(ctx, "to == NULL");
        return false;
    }
    ctxPrintf(ctx, "Source bytes from=%d to=%d.", static_cast<int>(from), static_cast<int>(length));
    ctxPrintf(ctx, "Destination bytes    to=%d.", static_cast<int>(to));
    ctxPrintf(ctx, "Find msg-end           =%s.", findEnd ? "true" : "false");
    // length goes in by value and comes back through the reference, which is written only on
    // success.
    if (findEnd && !findBase64MsgEnd(from, length, in, length))
        return false;

    // Size hint for the write buffer: 78 characters give 19 * 3 + 3 = 60. Just below the limit,
    // 13653331 gives 10239999, so the step to the fixed block is smooth.
    const unsigned expected = length < decodeLargeInput ? length / 4 * 3 + 3 : decodeLargeWriteBlock;
    ctxPrintf(ctx, "Expected size          =%d.", static_cast<int>(expected));
    DataStoreRAccess reader(in, decodeReadBlock);
    DataStoreWAccess writer(out, expected);
    const bool decoded = tolerantDecoder ? decodef(ctx, reader, from, length, writer, to)
                                         : decodeFast(reader, from, length, writer, to);
    // Flushed even after a failed decode, so the groups decoded before the failure are still
    // passed on; the result stays false.
    const bool flushed = writer.flush();
    return decoded && flushed;
}

bool Base64Store::decodeStore(DataStore* in, DataStore* out, bool findEnd)
{
    CTX_SCOPE("Base64Store::decodeStore");
    if (!in || !out)
        return decode(0, 1, in, 0, out, false); // reports the missing store
    unsigned inSize = 0;
    unsigned outSize = 0;
    if (!in->storeSize(inSize) || !out->storeSize(outSize))
        return false;
    return decode(0, inSize, in, outSize, out, findEnd);
}

// ---------------------------------------------------------------------------------------------
// Buffers

bool base64EncodeBuffer(const ByteBuffer& in, ByteBuffer& out)
{
    // The input store only reads: it is marked read-only.
    DataStoreByteBufferRef inStore(const_cast<ByteBuffer&>(in));
    inStore.setReadOnly(true);
    DataStoreByteBufferRef outStore(out);
    Base64Store base64;
    return base64.encodeStore(&inStore, &outStore);
}

bool base64DecodeBuffer(const ByteBuffer& in, ByteBuffer& out, bool findEnd)
{
    DataStoreByteBufferRef inStore(const_cast<ByteBuffer&>(in));
    // The const_cast above only satisfies the store's constructor; the input is not to be changed
    // through it.
    inStore.setReadOnly(true);
    DataStoreByteBufferRef outStore(out);
    Base64Store base64;
    return base64.decodeStore(&inStore, &outStore, findEnd);
}
