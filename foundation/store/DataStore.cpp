/*
 * Implements byte stores addressed by position: shared defaults in the base, a store over a
 * ByteBuffer, and a window onto another store. The base builds append and block-wise reading on
 * the virtual storeSize, storeRead and storeWrite, so a derived store gets them by supplying
 * those. The buffer store grows when a write starts exactly at its end. The window adds its start
 * to the given positions and passes them to its source, while erasing and clearing only move its
 * bounds. It needs a source from storeSetSubStore before it can read or write.
 */
#include "foundation/store/DataStore.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/store/DataStoreAccess.h"
#include "foundation/store/DataStoreFile.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/core/UniString.h"
#include "platform/Sync.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// memcpy that accepts empty ranges with null pointers.
void copyBytes(BYTE* dest, const BYTE* src, std::size_t n)
{
    if (n)
        std::memcpy(dest, src, n);
}

} // namespace

// ---------------------------------------------------------------------------------------
// DataStore: shared bodies

DataStore::~DataStore() = default;

bool DataStore::isReadOnly()
{
    return readOnly;
}

bool DataStore::setReadOnly(bool value)
{
    readOnly = value;
    return true;
}

unsigned DataStore::size()
{
    // An empty store and a failed storeSize both give 0 here; code that must tell them apart calls
    // storeSize itself.
    unsigned s = 0;
    if (!storeSize(s))
        return 0;
    return s;
}

bool DataStore::storeHasReadBlock()
{
    return false;
}

bool DataStore::storeGetReadBlock(unsigned, unsigned, const BYTE*&)
{
    CTX_SCOPE("DataStore::storeGetReadBlock");
    ctxError(ctx, "not supported");
    return false;
}

bool DataStore::append(const ByteBuffer& bytes)
{
    return append(static_cast<unsigned>(bytes.size()), bytes.data());
}

bool DataStore::append(unsigned length, const BYTE* bytes)
{
    // The current size becomes the write position, so appending relies on storeWrite accepting a
    // write that starts at the end. A read-only refusal comes from storeWrite too.
    unsigned s = 0;
    if (!storeSize(s))
        return false;
    return storeWrite(s, length, bytes);
}

bool DataStore::storeHasWriteBlock()
{
    return false;
}

bool DataStore::storeGetWriteBlock(unsigned, unsigned, BYTE*&)
{
    CTX_SCOPE("DataStore::storeGetWriteBlock");
    ctxError(ctx, "not supported");
    return false;
}

bool DataStore::replace(unsigned from, unsigned to, const char* oldText, const char* newText)
{
    // The lengths exclude the terminator, so it is neither searched for nor written; a null text
    // counts as length 0.
    const unsigned oldLength = oldText ? static_cast<unsigned>(std::strlen(oldText)) : 0;
    const unsigned newLength = newText ? static_cast<unsigned>(std::strlen(newText)) : 0;
    return replace(from, to, oldLength, reinterpret_cast<const BYTE*>(oldText), newLength,
                   reinterpret_cast<const BYTE*>(newText));
}

bool DataStore::replace(unsigned from, unsigned to, unsigned oldLength, const BYTE* oldBytes,
                        unsigned newLength, const BYTE* newBytes)
{
    DataStoreRAccess access(this);
    return access.replace(from, to, oldLength, oldBytes, newLength, newBytes);
}

bool DataStore::getContentStore(RP<DataStoreFile>& out)
{
    RP<DataStoreFile> content(new DataStoreFile);
    char nameTemplate[16];
    // Eight hex digits and the terminator take 9 of the 16 characters. The thread id differs
    // between threads running at the same time.
    std::snprintf(nameTemplate, sizeof nameTemplate, "%.8X", static_cast<unsigned>(GetCurrentThreadId()));
    if (!content->getFile().setTempFileName(UniString(nameTemplate), "DataStoreGetContentStore"))
        return false;
    if (!content->getFile().open(static_cast<int>(FS_READWRITECREATE)))
        return false;
    if (!DataStoreAccess::copy(this, content.get()))
        return false;
    // Only a complete copy reaches the caller: on the failures above, `out` keeps what it held
    // before.
    out = content;
    return true;
}

bool DataStore::storeReadBlockMaxS(unsigned size, unsigned& pos, unsigned end, unsigned& count,
                                   int bufSize, BYTE* buffer)
{
    CTX_SCOPE("DataStore::storeReadBlockMaxS");
    if (bufSize <= 0) {
        ctxError(ctx, "bufSize <= 0");
        return false;
    }
    // With size 250, end 1000 and bufSize 100, the limit is 250 and successive calls from pos 0
    // deliver 100, 100 and 50 bytes. A further call at pos 250 fails, so the caller's loop has to
    // stop once pos reaches the limit.
    const unsigned limit = size < end ? size : end;
    unsigned n = limit > pos ? limit - pos : 0;
    if (n > static_cast<unsigned>(bufSize))
        n = static_cast<unsigned>(bufSize);
    if (n == 0) {
        ctxError(ctx, "countBytes <= 0");
        return false;
    }
    // A failed read returns before pos and count are touched, so pos still names the start of the
    // block that was not delivered.
    if (!storeRead(pos, pos + n, buffer))
        return false;
    pos += n;
    count = n;
    return true;
}

// ---------------------------------------------------------------------------------------
// DataStoreByteBufferRef

DataStoreByteBufferRef::DataStoreByteBufferRef(ByteBuffer& b) : buffer(&b) {}

DataStoreByteBufferRef::~DataStoreByteBufferRef() = default;

bool DataStoreByteBufferRef::storeSize(unsigned& s)
{
    s = static_cast<unsigned>(buffer->size());
    return true;
}

bool DataStoreByteBufferRef::storeRead(unsigned from, unsigned to, BYTE* dest)
{
    CTX_SCOPE("DataStoreByteBufferRef::storeRead");
    // An empty range is an error here, although storeGetReadBlock accepts from == to, so callers
    // have to skip the read for empty content.
    if (from >= to) {
        ctxError(ctx, "from >= to");
        return false;
    }
    if (to > static_cast<unsigned>(buffer->size())) {
        ctxError(ctx, "stream size to short");
        return false;
    }
    copyBytes(dest, buffer->data() + from, to - from);
    return true;
}

bool DataStoreByteBufferRef::storeHasReadBlock()
{
    return true;
}

bool DataStoreByteBufferRef::storeGetReadBlock(unsigned from, unsigned to, const BYTE*& block)
{
    if (to < from || to > static_cast<unsigned>(buffer->size()))
        return false;
    // The block can be null on success: the range (0, 0) of a buffer without storage passes the
    // check above.
    block = buffer->data() ? buffer->data() + from : nullptr;
    return true;
}

bool DataStoreByteBufferRef::storeWrite(unsigned pos, unsigned length, const BYTE* bytes)
{
    CTX_SCOPE("DataStoreByteBufferRef::storeWrite");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    if (length == 0)
        return true;
    // The bytes may come from this very buffer (a store appended to itself, a copy within
    // one store): keep their offset, since growing may move the storage, and let the ranges
    // overlap.
    const BYTE* const first = buffer->data();
    // std::less gives a consistent order even for pointers into unrelated storage, which the
    // built-in < does not promise.
    const std::less<const BYTE*> before;
    const bool own = first && !before(bytes, first) && before(bytes, first + buffer->size());
    const std::size_t offset = own ? static_cast<std::size_t>(bytes - first) : 0;
    // The sum needs 64 bits: pos 4294967290 with length 10 would wrap to 4 in 32 bits and pass the
    // size check below, while 4294967300 is refused.
    const std::uint64_t end = std::uint64_t(pos) + length;
    // Only a write starting exactly at the end grows the buffer. With 10 bytes held, 4 bytes at
    // pos 10 resize it to 14, but 4 bytes at pos 8 give end 12 and fail below. The INT_MAX limit
    // keeps the cast to int within range.
    if (pos == static_cast<unsigned>(buffer->size()) && end <= INT_MAX)
        buffer->resize(static_cast<int>(end));
    if (end > static_cast<unsigned>(buffer->size())) {
        ctxError(ctx, "pos+sizeBuf(%i) > buffer size(%i)", static_cast<int>(end), buffer->size());
        return false;
    }
    if (own)
        bytes = buffer->data() + offset;
    std::memmove(buffer->data() + pos, bytes, length);
    return true;
}

bool DataStoreByteBufferRef::storeHasWriteBlock()
{
    return true;
}

bool DataStoreByteBufferRef::storeGetWriteBlock(unsigned from, unsigned to, BYTE*& block)
{
    CTX_SCOPE("DataStoreByteBufferRef::storeGetWriteBlock");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    // This check has to come before the resize below: with `from` at the end and a smaller `to`,
    // the resize would shrink the buffer and lose bytes.
    if (to < from) {
        ctxError(ctx, "from %i > to %i", from, to);
        return false;
    }
    if (from == static_cast<unsigned>(buffer->size()) && to <= INT_MAX)
        buffer->resize(static_cast<int>(to));
    if (to > static_cast<unsigned>(buffer->size())) {
        ctxError(ctx, "to.atUI (%i) > buffer.size (%i)", to, buffer->size());
        return false;
    }
    block = buffer->data() ? buffer->data() + from : nullptr;
    return true;
}

bool DataStoreByteBufferRef::clear()
{
    CTX_SCOPE("DataStoreByteBufferRef::clear");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    buffer->clear();
    return true;
}

bool DataStoreByteBufferRef::storeErase(unsigned from, unsigned to)
{
    CTX_SCOPE("DataStoreByteBufferRef::storeErase");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "erase: %u<->%u", from, to);
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    if (to < from) {
        ctxError(ctx, "from(%i) > to(%i)", from, to);
        return false;
    }
    // A start beyond the bytes is refused here: the buffer would treat it as a fatal error.
    if (from < to && from >= static_cast<unsigned>(buffer->size())) {
        ctxError(ctx, "from(%i) >= size(%i)", from, buffer->size());
        return false;
    }
    buffer->eraseUI(from, to);
    return true;
}

bool DataStoreByteBufferRef::storeSubStore(RP<DataStore>& out, unsigned from, unsigned to)
{
    CTX_SCOPE("DataStoreByteBufferRef::storeSubStoreBB");
    // The result holds a copy of the bytes, so later changes to either store do not show in the
    // other. `out` takes the new store at once, and setting it to null on a failure lets it go
    // again.
    DataStoreByteBuffer* sub = new DataStoreByteBuffer;
    out = sub;
    if (to < from) {
        ctxError(ctx, "from > to");
        out = nullptr;
        return false;
    }
    if (to > static_cast<unsigned>(buffer->size())) {
        ctxError(ctx, "stream size to short sub");
        out = nullptr;
        return false;
    }
    sub->getBuffer().insert(0, buffer->data() + from, static_cast<int>(to - from));
    return true;
}

// ---------------------------------------------------------------------------------------
// DataStoreByteBuffer

DataStoreByteBuffer::DataStoreByteBuffer()
{
    // The base starts with a null pointer. Every constructor of this class has to aim it at
    // ownBuffer, because the inherited operations reach the bytes through it.
    buffer = &ownBuffer;
}

DataStoreByteBuffer::DataStoreByteBuffer(const ByteBuffer& bytes) : ownBuffer(bytes)
{
    buffer = &ownBuffer;
}

DataStoreByteBuffer::DataStoreByteBuffer(const BYTE* bytes, unsigned length)
    : ownBuffer(bytes, static_cast<int>(length))
{
    buffer = &ownBuffer;
}

// The base is default-constructed because its copying is deleted. The pointer has to name this
// object's buffer, since taking the other's would tie the copy to the other's lifetime. The
// read-only flag starts as false whatever the other store has.
DataStoreByteBuffer::DataStoreByteBuffer(const DataStoreByteBuffer& other)
    : DataStoreByteBufferRef(), ownBuffer(other.getBuffer())
{
    buffer = &ownBuffer;
}

DataStoreByteBuffer::DataStoreByteBuffer(const DataStoreByteBufferRef& other)
    : ownBuffer(other.getBuffer())
{
    buffer = &ownBuffer;
}

DataStoreByteBuffer::~DataStoreByteBuffer() = default;

DataStoreByteBuffer& DataStoreByteBuffer::operator=(const DataStoreByteBuffer& other)
{
    // The cast selects the overload below; without it this operator would call itself endlessly.
    return *this = static_cast<const DataStoreByteBufferRef&>(other);
}

DataStoreByteBuffer& DataStoreByteBuffer::operator=(const DataStoreByteBufferRef& other)
{
    // `other` may be a reference store over this very buffer, so the buffers are compared and not
    // the store objects. The base pointer already aims at ownBuffer and needs no update.
    if (&other.getBuffer() != &ownBuffer)
        ownBuffer.assign(other.getBuffer());
    return *this;
}

// ---------------------------------------------------------------------------------------
// DataStoreSubStore

DataStoreSubStore::~DataStoreSubStore() = default;

bool DataStoreSubStore::inside(unsigned from, unsigned to) const
{
    // Comparing with the window's length avoids adding windowStart to a position not yet checked,
    // a sum that could wrap. The subtraction relies on windowStart <= windowEnd, which
    // storeSetSubStore enforces by refusing reversed ranges.
    return from <= to && to <= windowEnd - windowStart;
}

bool DataStoreSubStore::checkSource(TraceContext* ctx) const
{
    if (source)
        return true;
    ctxError(ctx, "no src");
    return false;
}

bool DataStoreSubStore::checkInside(TraceContext* ctx, unsigned from, unsigned to) const
{
    if (inside(from, to))
        return true;
    ctxError(ctx, "out of range (%i, %i) (%i, %i)", from, to, windowStart, windowEnd);
    return false;
}

// Uses source without testing it, so callers have to run checkSource first.
bool DataStoreSubStore::checkWindowAtSourceEnd(TraceContext* ctx) const
{
    unsigned s = 0;
    if (!source->storeSize(s))
        return false;
    if (s != windowEnd) {
        ctxError(ctx, "invalid write to end, subStoreTo(%i) != s(%i)", windowEnd, s);
        return false;
    }
    return true;
}

bool DataStoreSubStore::storeSize(unsigned& s)
{
    s = windowEnd - windowStart;
    return true;
}

bool DataStoreSubStore::storeRead(unsigned from, unsigned to, BYTE* dest)
{
    CTX_SCOPE("DataStoreSubStore::storeRead");
    if (!checkSource(ctx))
        return false;
    if (!checkInside(ctx, from, to))
        return false;
    // In the window (100, 150), the range (10, 20) reads the source bytes (110, 120). An empty
    // range passes the check above and is left to the source; a byte-buffer source refuses it.
    return source->storeRead(from + windowStart, to + windowStart, dest);
}

bool DataStoreSubStore::storeHasReadBlock()
{
    CTX_SCOPE("DataStoreSubStore::storeHasReadBlock");
    if (!checkSource(ctx))
        return false;
    return source->storeHasReadBlock();
}

bool DataStoreSubStore::storeGetReadBlock(unsigned from, unsigned to, const BYTE*& block)
{
    CTX_SCOPE("DataStoreSubStore::storeGetReadBlock");
    if (!checkSource(ctx))
        return false;
    if (!checkInside(ctx, from, to))
        return false;
    return source->storeGetReadBlock(from + windowStart, to + windowStart, block);
}

bool DataStoreSubStore::storeWrite(unsigned pos, unsigned length, const BYTE* bytes)
{
    CTX_SCOPE("DataStoreSubStore::storeWrite");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    if (!checkSource(ctx))
        return false;
    const unsigned windowLength = windowEnd - windowStart;
    // Window (10, 20) on a 20-byte source: 5 bytes at pos 10 go to source position 20 and the
    // window becomes (10, 25). On a 30-byte source the same write is refused, since it would
    // overwrite source bytes that lie outside the window.
    if (pos == windowLength) {
        if (!checkWindowAtSourceEnd(ctx))
            return false;
        if (!source->storeWrite(windowEnd, length, bytes))
            return false;
        // The end moves only after the source has accepted the bytes, so a failed write leaves the
        // window as it was.
        windowEnd += length;
        return true;
    }
    // A write starting before the window's end may not cross it, even when the source could grow.
    // In a window of length 10, 4 bytes at pos 8 give end 12 and are refused before anything is
    // written.
    const std::uint64_t end = std::uint64_t(pos) + length;
    if (end > windowLength) {
        ctxError(ctx, "out of range (%i, %i) (%i, %i)", pos, static_cast<unsigned>(end), windowStart,
                 windowEnd);
        return false;
    }
    return source->storeWrite(pos + windowStart, length, bytes);
}

bool DataStoreSubStore::storeHasWriteBlock()
{
    CTX_SCOPE("DataStoreSubStore::storeHasWriteBlock");
    if (!checkSource(ctx))
        return false;
    return source->storeHasWriteBlock();
}

bool DataStoreSubStore::storeGetWriteBlock(unsigned from, unsigned to, BYTE*& block)
{
    CTX_SCOPE("DataStoreSubStore::storeGetWriteBlock");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    if (!checkSource(ctx))
        return false;
    const unsigned windowLength = windowEnd - windowStart;
    // The test to >= from keeps to - from from wrapping; a reversed range falls through to
    // checkInside, which refuses it. An empty range at the window's end takes this path as well
    // and so needs the window to end at the source's end.
    if (from == windowLength && to >= from) {
        if (!checkWindowAtSourceEnd(ctx))
            return false;
        if (!source->storeGetWriteBlock(windowEnd, windowEnd + (to - from), block))
            return false;
        windowEnd += to - from;
        return true;
    }
    if (!checkInside(ctx, from, to))
        return false;
    return source->storeGetWriteBlock(from + windowStart, to + windowStart, block);
}

bool DataStoreSubStore::clear()
{
    CTX_SCOPE("DataStoreSubStore::clear");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    // The window collapses onto its start and the source keeps its bytes. Clearing (10, 20) on a
    // 20-byte source leaves (10, 10), so an append is then refused because the source ends at 20.
    windowEnd = windowStart;
    return true;
}

bool DataStoreSubStore::storeErase(unsigned from, unsigned to)
{
    CTX_SCOPE("DataStoreSubStore::storeErase");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    const unsigned windowLength = windowEnd - windowStart;
    // The whole range is handled first so that the window collapses onto windowStart; the from ==
    // 0 branch below would collapse it onto windowEnd instead.
    if (from == 0 && to == windowLength)
        return clear();
    if (!checkInside(ctx, from, to))
        return false;
    // Erasing (0, 5) from the window (10, 30) gives (15, 30), and position 0 then names source
    // byte 15.
    if (from == 0) {
        windowStart += to;
        return true;
    }
    // Erasing (15, 20) from the window (10, 30) gives (10, 25). A range touching neither end would
    // leave two separate pieces, which one pair of bounds cannot describe, hence the error below.
    if (to == windowLength) {
        windowEnd -= to - from;
        return true;
    }
    ctxError(ctx, "could only earse data at begin or end (%i, %i) (%i, %i)", from, to, windowStart,
             windowEnd);
    return false;
}

bool DataStoreSubStore::storeSubStore(RP<DataStore>& out, unsigned from, unsigned to)
{
    CTX_SCOPE("DataStoreSubStore::storeSubStore");
    if (!checkInside(ctx, from, to)) {
        out = nullptr;
        return false;
    }
    DataStoreSubStore* sub = new DataStoreSubStore;
    out = sub;
    // The new window refers straight to the source and not to this one: the range (5, 15) of a
    // window (100, 200) becomes (105, 115) on the source. It therefore stays put when this window
    // is moved or destroyed. Without a source, the empty range (0, 0) passes checkInside and is
    // refused here.
    if (!sub->storeSetSubStore(source, windowStart + from, windowStart + to)) {
        out = nullptr;
        return false;
    }
    return true;
}

bool DataStoreSubStore::storeSetSubStore(DataStore* src, unsigned from, unsigned to)
{
    CTX_SCOPE("DataStoreSubStore::storeSetSubStore");
    // Resetting before the checks means a refused call leaves no source and an empty window, not
    // the previous one. The bounds are not compared with the source's size here; whether those
    // bytes exist is left to the source when they are used.
    reset();
    if (!src) {
        ctxError(ctx, "empty store");
        return false;
    }
    if (to < from) {
        ctxError(ctx, "invalid sub store range %i > %i", from, to);
        return false;
    }
    source = src;
    windowStart = from;
    windowEnd = to;
    return true;
}

void DataStoreSubStore::reset()
{
    // The read-only flag is not part of the reset, so a window that is set up again keeps it.
    source = nullptr;
    windowStart = 0;
    windowEnd = 0;
}
