/*
 * Moves bytes between stores and gives buffered access to a single store. The range copy takes one
 * of three routes: the source's read block, the target's write block, or a streaming loop. The
 * read cursor answers requests from its window and reloads it on a miss. Its search steps through
 * overlapping windows, and replace builds on that search, overwriting in place or rebuilding the
 * store from a copy. The write cursor needs its calls in order: prepareBuffer, bytes at bufferAt,
 * markUsed, then flush before destruction.
 */
#include "foundation/store/DataStoreAccess.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"
#include "foundation/store/DataStoreFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------
// DataStoreAccess::copy

bool DataStoreAccess::copy(DataStore* source, DataStore* target)
{
    CTX_SCOPE("DataStoreAccess::copy");
    if (!source) {
        ctxError(ctx, "from == NULL");
        return false;
    }
    if (!target) {
        ctxError(ctx, "to == NULL");
        return false;
    }
    unsigned s = 0;
    if (!source->storeSize(s))
        return false;
    return copy(source, 0, s, target, 0);
}

bool DataStoreAccess::copy(DataStore* source, unsigned from, unsigned to, DataStore* target, unsigned pos)
{
    CTX_SCOPE("DataStoreAccess::copy");
    if (!source) {
        ctxError(ctx, "from == NULL");
        return false;
    }
    if (!target) {
        ctxError(ctx, "to == NULL");
        return false;
    }
    // Equal bounds succeed before any store access, because a store may refuse an empty range, as
    // DataStoreFile::storeRead does.
    if (from == to)
        return true;
    if (to < from) {
        ctxError(ctx, "srcFrom > srcTo");
        return false;
    }
    const unsigned length = to - from;
    // Added in 64 bits: pos 4294967290 with length 10 would wrap to 4 in 32 bits and pass as a
    // valid target range.
    if (std::uint64_t(pos) + length > UINT32_MAX) {
        ctxError(ctx, "target range beyond 32 bits (%u, %u)", pos, length);
        return false;
    }

    if (source->storeHasReadBlock()) {
        const BYTE* block = nullptr;
        if (!source->storeGetReadBlock(from, to, block))
            return false;
        return target->storeWrite(pos, length, block);
    }
    if (target->storeHasWriteBlock()) {
        BYTE* block = nullptr;
        if (!target->storeGetWriteBlock(pos, pos + length, block))
            return false;
        return source->storeRead(from, to, block);
    }

    const unsigned bufSize = std::min(length, copyBufferSize);
    ByteBuffer buffer;
    buffer.resize(static_cast<int>(bufSize));
    unsigned sourceSize = 0;
    if (!source->storeSize(sourceSize))
        return false;
    unsigned readPos = from;
    unsigned written = 0;
    // readPos is not changed in this loop, so the read call has to move it on by what it delivers.
    // A failed read or write leaves written below length, which makes the result false; pieces
    // already written stay in the target.
    while (written < length) {
        unsigned count = 0;
        if (!source->storeReadBlockMaxS(sourceSize, readPos, to, count, static_cast<int>(bufSize), buffer.data()))
            break;
        if (!target->storeWrite(pos + written, count, buffer.data()))
            break;
        written += count;
    }
    return written == length;
}

// ---------------------------------------------------------------------------------------
// findBytes

bool findBytes(unsigned& pos, unsigned end, const BYTE* bytes, unsigned patternLength, const BYTE* pattern)
{
    // pos ends one past the start of the match, so calling again with it also finds overlapping
    // matches: "aa" in "aaa" gives pos 1, then 2, then false. An empty pattern matches at pos
    // itself while pos <= end, without reading a byte.
    for (std::uint64_t s = pos; s + patternLength <= end; ++s) {
        if (patternLength == 0 || std::memcmp(bytes + s, pattern, patternLength) == 0) {
            pos = static_cast<unsigned>(s + 1);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// DataStoreRAccess

DataStoreRAccess::DataStoreRAccess(DataStore* s, unsigned size)
    : blockSize(size ? size : 1), store(s)
{
}

void DataStoreRAccess::resetWindow()
{
    data = nullptr;
    bufferStart = 0;
    bufferLength = 0;
    buffer.clear();
}

void DataStoreRAccess::setStore(DataStore* s)
{
    store = s;
    resetWindow();
    errorFlag = false;
}

bool DataStoreRAccess::prepareBuffer(unsigned pos, unsigned length, unsigned size)
{
    CTX_SCOPE("DataStoreRAccess::prepareBuffer");
    if (!store) {
        ctxError(ctx, "no stream");
        return false;
    }
    if (size == 0 && !store->storeSize(size))
        return false;
    if (std::uint64_t(pos) + length > size) {
        ctxError(ctx, "less data");
        return false;
    }
    // Whatever the outcome, the old window is gone.
    resetWindow();
    // A store with read blocks gets one window over (0, size), and the block size plays no part.
    // data then points at the store's block, not into buffer.
    if (store->storeHasReadBlock()) {
        const BYTE* block = nullptr;
        if (!store->storeGetReadBlock(0, size, block))
            return false;
        data = block;
        bufferStart = 0;
        bufferLength = size;
        return true;
    }
    // For pos 100, length 10, block size 1000 and size 5000 the window is (95, 1110); the bytes
    // after the request serve the forward reads that follow.
    const unsigned start = pos >= 5 ? pos - 5 : 0;
    const unsigned end = static_cast<unsigned>(std::min<std::uint64_t>(std::uint64_t(pos) + length + blockSize, size));
    if (end == start)
        return true; // nothing to load: an empty range at the end of an empty store
    buffer.resize(static_cast<int>(end - start));
    if (!store->storeRead(start, end, buffer.data())) {
        buffer.clear();
        return false;
    }
    data = buffer.data();
    bufferStart = start;
    bufferLength = end - start;
    return true;
}

bool DataStoreRAccess::getPointerSized(unsigned pos, unsigned length, unsigned size, const BYTE*& pointer)
{
    const std::uint64_t end = std::uint64_t(pos) + length;
    // The end comparison is strict: in a window (95, 1110) the range (1100, 1109) comes from
    // memory, while (1100, 1110) loads again. A load replaces the window, so pointers handed out
    // before it must not be used afterwards.
    const bool inWindow = data && pos >= bufferStart && end < std::uint64_t(bufferStart) + bufferLength;
    if (!inWindow && !prepareBuffer(pos, length, size))
        return false;
    if (!data) { // an empty range of an empty store
        pointer = nullptr;
        return true;
    }
    pointer = data + (pos - bufferStart);
    return true;
}

bool DataStoreRAccess::getPointer(unsigned pos, unsigned length, const BYTE*& pointer)
{
    return getPointerSized(pos, length, 0, pointer);
}

// The flag stays set through later good reads until clearError or setStore, so a caller can read
// many bytes and check hasError once.
BYTE DataStoreRAccess::getByte(unsigned pos)
{
    const BYTE* p = nullptr;
    if (!getPointer(pos, 1, p) || !p) {
        errorFlag = true;
        return 0;
    }
    return *p;
}

bool DataStoreRAccess::findNext(unsigned patternLength, const BYTE* pattern, unsigned& pos, bool& error,
                                unsigned end)
{
    error = false;
    if (!store) {
        error = true;
        return false;
    }
    if (store->storeHasReadBlock()) {
        const BYTE* block = nullptr;
        if (!store->storeGetReadBlock(0, end, block)) {
            error = true;
            return false;
        }
        return findBytes(pos, end, block, patternLength, pattern);
    }

    // Windows over (pos, end) that overlap by patternLength - 1 bytes, so that an occurrence
    // across the boundary of two windows is found.
    const unsigned window = std::max(patternLength, searchWindow);
    // With a 4-byte pattern, pos 0 and end 2500 the windows are (0, 1000), (997, 1997) and (1994,
    // 2500). A full window is at least patternLength long, so start moves on by at least one byte
    // each round.
    std::uint64_t start = pos;
    while (start + patternLength <= end) {
        const unsigned windowEnd = static_cast<unsigned>(std::min<std::uint64_t>(start + window, end));
        const unsigned windowLength = windowEnd - static_cast<unsigned>(start);
        const BYTE* p = nullptr;
        // A nonzero end passed as the size keeps the loaded window from reaching past end and
        // spares a size query.
        if (!getPointerSized(static_cast<unsigned>(start), windowLength, end, p) || (!p && windowLength)) {
            error = true;
            return false;
        }
        unsigned relative = 0;
        if (findBytes(relative, windowLength, p, patternLength, pattern)) {
            pos = static_cast<unsigned>(start) + relative;
            return true;
        }
        if (windowEnd == end)
            break;
        start = windowEnd - (patternLength ? patternLength - 1 : 0);
    }
    return false;
}

bool DataStoreRAccess::replace(unsigned from, unsigned to, unsigned oldLength, const BYTE* oldBytes,
                               unsigned newLength, const BYTE* newBytes)
{
    CTX_SCOPE("DataStoreRAccess::replace");
    if (!store) {
        ctxError(ctx, "no stream");
        return false;
    }
    // Set up before the first write, so that each later exit drops the window, whose bytes may be
    // older than the store's.
    struct WindowReset {
        DataStoreRAccess* access;
        ~WindowReset() { access->resetWindow(); }
    } windowReset{this};

    if (store->isReadOnly()) {
        ctxError(ctx, "no write access");
        return false;
    }
    // An empty pattern matches without consuming a byte, so the loops here and in replaceRebuild
    // would find the same position again and again.
    if (oldLength == 0)
        return true;
    if (to == 0 && !store->storeSize(to))
        return false;
    if (to < from) {
        ctxError(ctx, "invalid position in stream given: pos(%i) > to(%i)", from, to);
        return false;
    }
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "replace pos: %u to: %u", from, to);
    if (from == to)
        return true;

    if (oldLength != newLength)
        return replaceRebuild(from, to, oldLength, oldBytes, newLength, newBytes);

    unsigned searchPos = from;
    bool error = false;
    while (findNext(oldLength, oldBytes, searchPos, error, to)) {
        const unsigned match = searchPos - 1;
        if (!store->storeWrite(match, newLength, newBytes)) {
            reportFormlessErrorInsert(ctx, "unable to replace at %i size %i data", match, newLength);
            return false;
        }
        // Going on behind the written bytes keeps new bytes from being matched: "ab" to "ba" turns
        // "abb" into "bab" and stops. The window may also still hold the old bytes of this match.
        searchPos = match + newLength;
    }
    // findNext gives false both when no match is left and when a read failed; error tells them
    // apart.
    return !error;
}

bool DataStoreRAccess::replaceRebuild(unsigned from, unsigned to, unsigned oldLength, const BYTE* oldBytes,
                                      unsigned newLength, const BYTE* newBytes)
{
    CTX_SCOPE("DataStoreRAccess::replace");
    unsigned fullSize = 0;
    if (!store->storeSize(fullSize))
        return false;
    if (to > fullSize) {
        ctxError(ctx, "invalid size for stream given: to(%i) > fullSize(%i)", to, fullSize);
        return false;
    }
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "fullSize: %u", fullSize);

    // The former content, in memory for small ranges and in a temporary file beyond.
    RP<DataStore> copyStore;
    if (to - from <= inMemoryLimit) {
        copyStore = new DataStoreByteBuffer;
    } else {
        DataStoreFile* fileCopy = new DataStoreFile;
        copyStore = fileCopy;
        UniString beside;
        if (auto* fileStore = dynamic_cast<DataStoreFile*>(store)) {
            std::string dir = File::dirName(File::nativePath(fileStore->getFile().getFileName()));
            beside = UniString(dir.empty() ? std::string(".") : dir);
        }
        if (!fileCopy->getFile().setTempFileName(UniString(), "tmp", beside))
            return false;
        if (!fileCopy->getFile().open(static_cast<int>(FS_READWRITECREATE)))
            return false;
    }
    // The whole store is copied, not just (from, to), because clear drops all of it and a restore
    // needs it complete.
    if (!DataStoreAccess::copy(store, copyStore.get()))
        return false;
    DataStoreRAccess former(copyStore.get());

    if (!store->clear()) {
        reportFormlessErrorInsert(ctx, "unable to reset store");
        return false;
    }

    // copied counts the former bytes dealt with, written the bytes put into the store. Replacing
    // "ab" by 3 bytes in "xabyab": the match at 1 leaves written 4 and copied 3, the match at 4
    // leaves written 8 and copied 6. copied starts at 0, not at from, so the bytes before the
    // range are carried over too.
    unsigned copied = 0;
    unsigned written = 0;
    unsigned searchPos = from;
    bool error = false;
    bool ok = true;
    while (ok) {
        // When no match is left, the rest up to fullSize is copied, including what lies beyond to.
        if (!former.findNext(oldLength, oldBytes, searchPos, error, to)) {
            if (error)
                ok = false;
            else if (copied < fullSize)
                ok = DataStoreAccess::copy(copyStore.get(), copied, fullSize, store, written);
            break;
        }
        const unsigned match = searchPos - 1;
        if (copied < match) {
            if (!DataStoreAccess::copy(copyStore.get(), copied, match, store, written)) {
                ok = false;
                break;
            }
            written += match - copied;
        }
        if (!store->storeWrite(written, newLength, newBytes)) {
            ok = false;
            break;
        }
        written += newLength;
        copied = match + oldLength;
        searchPos = copied;
    }
    if (ok)
        return true;

    // The store had been emptied: give it its former content back.
    if (!store->clear() || !DataStoreAccess::copy(copyStore.get(), store))
        reportFormlessErrorInsert(ctx, "unable to restore the former content");
    return false;
}

// ---------------------------------------------------------------------------------------
// DataStoreWAccess

DataStoreWAccess::DataStoreWAccess(DataStore* s, unsigned size) : store(s), blockSize(size ? size : 1) {}

DataStoreWAccess::~DataStoreWAccess()
{
    if (used != 0) {
        CTX_SCOPE("DataStoreWAccess::~DataStoreWAccess ()");
        ctxError(ctx, "user has to call flush");
        errorAbort();
    }
}

bool DataStoreWAccess::prepareBuffer(unsigned pos, unsigned length)
{
    const std::uint64_t end = std::uint64_t(pos) + length;
    // A new cursor has an empty buffer, so its first call goes on to size it. With start 200 and
    // 1000 bytes, a range ending at 1199 fits and one ending at 1200 moves the buffer.
    if (pos >= bufferStart && end < std::uint64_t(bufferStart) + static_cast<unsigned>(buffer.size()))
        return true;
    // The flush has to come before the move, because it writes at the old bufferStart.
    if (!flush())
        return false;
    bufferStart = pos;
    buffer.resize(static_cast<int>(std::max(length, blockSize)));
    return true;
}

BYTE* DataStoreWAccess::bufferAt(unsigned pos)
{
    return buffer.bufferPtr(pos - bufferStart);
}

// flush writes everything from the buffer's start to the mark, so a writer that skips bytes must
// fill the gap itself. With start 200, markUsed(250) gives 50, and a later markUsed(230) leaves it
// at 50.
void DataStoreWAccess::markUsed(unsigned end)
{
    if (end <= bufferStart)
        return;
    unsigned mark = end - bufferStart;
    if (mark > static_cast<unsigned>(buffer.size()))
        mark = static_cast<unsigned>(buffer.size()); // never more than the buffer holds
    if (mark > used)
        used = mark;
}

bool DataStoreWAccess::flush()
{
    CTX_SCOPE("DataStoreWAccess::flush");
    if (used == 0)
        return true;
    const unsigned count = used;
    // Reset before the write, so a cursor whose flush failed can still be destroyed. The bytes are
    // given up then: a second flush finds nothing to write and gives true.
    used = 0;
    if (!store) {
        ctxError(ctx, "no stream");
        return false;
    }
    return store->storeWrite(bufferStart, count, buffer.data());
}
