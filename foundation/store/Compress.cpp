#include "foundation/store/Compress.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/store/DataStoreAccess.h"
#include "foundation/core/ErrorInfo.h"

#include <cryptopp/filters.h>
#include <cryptopp/zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Both sinks take output only up to the end of the zlib stream. The decompressor signals that
// end (after the Adler-32 check) with a message end, and afterwards passes on, unchanged, any
// bytes that followed the stream in its input; those are not inflated data and are dropped.

// Thrown by a sink whose output would pass the cap; ends the decompression.
struct OutputLimitExceeded {};

// Collects the decompressor's output at the end of a ByteBuffer of its own, growing it by
// doubling so that large outputs are not copied over and over.
class ByteVectorSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    ByteVectorSink(unsigned limit, bool& exceeded) : limit(limit), exceeded(exceeded) {}

    size_t Put2(const CryptoPP::byte* bytes, size_t length, int messageEnd, bool) override
    {
        if (streamEnded)
            return 0;
        if (messageEnd)
            streamEnded = true;
        if (length == 0)
            return 0;
        const std::size_t oldSize = static_cast<std::size_t>(buffer.size());
        if (oldSize + length > limit) {
            exceeded = true;
            throw OutputLimitExceeded();
        }
        const std::size_t newSize = oldSize + length;
        if (newSize > static_cast<std::size_t>(buffer.capacity())) {
            const std::size_t grown = std::max<std::size_t>(newSize, 2 * static_cast<std::size_t>(buffer.capacity()));
            buffer.resize(static_cast<int>(std::min<std::size_t>(grown, INT_MAX - ByteBuffer::growthReserve)));
            buffer.setSize(static_cast<int>(oldSize));
        }
        buffer.insert(static_cast<int>(oldSize), bytes, static_cast<int>(length));
        return 0;
    }

    ByteBuffer& getBuffer() { return buffer; }

    // Room for the expected output in one block, so that it is neither copied nor touched
    // twice while it grows; pages beyond what is written are never used.
    void reserve(std::size_t bytes)
    {
        const std::size_t n = std::min<std::size_t>({bytes, limit, std::size_t(64) << 20});
        if (n <= static_cast<std::size_t>(buffer.capacity()))
            return;
        buffer.resize(static_cast<int>(n));
        buffer.setSize(0);
    }

private:
    ByteBuffer buffer;
    unsigned limit;
    bool& exceeded;
    bool streamEnded = false;
};

// Writes the decompressor's output into a data store from position 0 on. After a failed
// write it drops everything else.
class DataStoreSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    DataStoreSink(DataStore* store, unsigned limit, bool& exceeded)
        : store(store), limit(limit), exceeded(exceeded)
    {
    }

    size_t Put2(const CryptoPP::byte* bytes, size_t length, int messageEnd, bool) override
    {
        if (streamEnded)
            return 0;
        if (messageEnd)
            streamEnded = true;
        if (length == 0)
            return 0;
        if (std::uint64_t(written) + length > limit) {
            exceeded = true;
            throw OutputLimitExceeded();
        }
        if (ok) {
            if (store->storeWrite(written, static_cast<unsigned>(length), bytes))
                written += static_cast<unsigned>(length);
            else
                ok = false;
        }
        return 0;
    }

    bool isOk() const { return ok; }

private:
    unsigned written = 0;
    DataStore* store;
    bool ok = true;
    unsigned limit;
    bool& exceeded;
    bool streamEnded = false;
};

void reportFailure(TraceContext* ctx, bool exceeded, unsigned limit)
{
    ctxError(ctx, "Zlib-Decompression failed");
    if (exceeded)
        reportFormlessErrorInsert(ctx, "inflated data exceed the limit of %u bytes", limit);
}

} // namespace

bool Compress::decodeZlib(DataStore* input, DataStore* output, unsigned maxOutput)
{
    CTX_SCOPE("Compress::decodeZlib");
    bool exceeded = false;
    try {
        DataStoreSink* sink = new DataStoreSink(output, maxOutput, exceeded);
        CryptoPP::ZlibDecompressor decompressor(sink, false, -1);

        unsigned size = 0;
        if (!input->storeSize(size))
            return false;
        bool allGiven = false;
        if (input->storeHasReadBlock()) {
            const BYTE* block = nullptr;
            if (!input->storeGetReadBlock(0, size, block))
                return false;
            decompressor.Put2(block, size, 0, true);
            allGiven = true;
        } else {
            DataStoreRAccess access(input);
            unsigned pos = 0;
            allGiven = true;
            while (pos < size) {
                const unsigned piece = std::min(inputPiece, size - pos);
                const BYTE* p = nullptr;
                if (!access.getPointer(pos, piece, p)) {
                    allGiven = false;
                    break;
                }
                decompressor.Put2(p, piece, 0, true);
                pos += piece;
            }
        }
        // A read failure has been reported by the store; flushing the incomplete stream would
        // only bury that report under a format error.
        if (!allGiven)
            return false;
        decompressor.Flush(true, -1, true);
        decompressor.MessageEnd(-1, true);
        return sink->isOk();
    } catch (...) {
        reportFailure(ctx, exceeded, maxOutput);
        return false;
    }
}

bool Compress::decodeZlib(ByteBuffer& buffer, unsigned maxOutput)
{
    CTX_SCOPE("Compress::decodeZlib");
    bool exceeded = false;
    try {
        ByteVectorSink* sink = new ByteVectorSink(maxOutput, exceeded);
        sink->reserve(8 * static_cast<std::size_t>(buffer.size()));
        CryptoPP::ZlibDecompressor decompressor(sink, false, -1);
        decompressor.Put2(buffer.data(), static_cast<size_t>(buffer.size()), 0, true);
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "gave %d bytes to Decompressor", buffer.size());
        decompressor.Flush(true, -1, true);
        decompressor.MessageEnd(-1, true);
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "outBuffer.size=%d", sink->getBuffer().size());
        buffer.swap(sink->getBuffer());
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "COMPRESS_BY_ZLIB nicht definiert, got %d bytes", buffer.size());
        return true;
    } catch (...) {
        reportFailure(ctx, exceeded, maxOutput);
        return false;
    }
}
