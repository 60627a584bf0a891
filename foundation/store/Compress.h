// Zlib decompression (RFC 1950 framing around RFC 1951 deflate data, Adler-32 checked).
//
// Both forms run in the trace scope "Compress::decodeZlib" and give false, with
// "Zlib-Decompression failed" as a new error chain, for any format error. The inflated size
// is capped (maxInflatedSize unless the caller gives another limit): going beyond the cap is
// a failure like a format error, with the limit named in an added error.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/store/DataStore.h"

class Compress {
public:
    // The default cap on the inflated size, in bytes.
    static constexpr unsigned maxInflatedSize = 64u * 1024 * 1024;
    // Stores without read blocks are fed to the decompressor in pieces of this size.
    static constexpr unsigned inputPiece = 100000;

    // Inflates the whole input store into the output store from position 0 on; the output
    // store should be empty. On failure the output store may hold part of the output.
    static bool decodeZlib(DataStore* input, DataStore* output, unsigned maxOutput = maxInflatedSize);
    // Inflates the buffer in place; on failure the buffer keeps its compressed bytes.
    static bool decodeZlib(ByteBuffer& buffer, unsigned maxOutput = maxInflatedSize);
};
