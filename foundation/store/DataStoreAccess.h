// Copying between data stores, and the buffered cursors over a store:
//
//   DataStoreAccess::copy  copies a range of one store into another
//   DataStoreRAccess       read cursor: keeps a window of the store in memory and hands out
//                          pointers into it; also the search and the replacement of a byte
//                          sequence in a store
//   DataStoreWAccess       write cursor: collects bytes in a buffer and writes them in one piece
//   findBytes              pattern search in memory
//
// A cursor holds no reference to its store and lives on its user's stack. While a cursor
// holds a window or unflushed bytes, nothing else may change the store.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/store/DataStore.h"
#include "platform/Win32Types.h"

class DataStoreAccess {
public:
    // Copies the whole source to position 0 of the target.
    static bool copy(DataStore* source, DataStore* target);
    // Copies the range (from, to) of the source to the target at pos. Uses the source's read
    // block or the target's write block when there is one; otherwise streams through one
    // buffer of at most copyBufferSize bytes.
    static bool copy(DataStore* source, unsigned from, unsigned to, DataStore* target, unsigned pos);

    static constexpr unsigned copyBufferSize = 2048000;
};

// Searches `pattern` in bytes[pos .. end): at the first start s with s + patternLength <= end
// where the pattern matches, sets pos to s + 1 (one past the match's first byte) and gives
// true. Without a match, false and pos unchanged.
bool findBytes(unsigned& pos, unsigned end, const BYTE* bytes, unsigned patternLength,
               const BYTE* pattern);

class DataStoreRAccess {
public:
    static constexpr unsigned defaultBlockSize = 1024000;
    // Windows of the search in stores without block access are at least this long.
    static constexpr unsigned searchWindow = 1000;
    // A different-length replace keeps its temporary copy in memory up to this range length.
    static constexpr unsigned replaceInMemoryLimit = 10240000;

    // A block size of 0 becomes 1.
    explicit DataStoreRAccess(DataStore* store = nullptr, unsigned blockSize = defaultBlockSize);

    // Resets the window and the error flag.
    void setStore(DataStore* store);
    DataStore* getStore() const { return store; }

    // A pointer to the bytes (pos, pos + length), loading the window when the range is not
    // inside it (with its end strictly below the window's end).
    bool getPointer(unsigned pos, unsigned length, const BYTE*& pointer);
    // The byte at pos; 0 with the error flag set when it cannot be read.
    BYTE getByte(unsigned pos);
    // Loads the window for (pos, pos + length); size 0 stands for the store's size. Stores
    // with read blocks are pointed at, not copied; others are read from pos - 5 (five bytes
    // of look-behind) to min(pos + length + block size, size).
    bool prepareBuffer(unsigned pos, unsigned length, unsigned size);

    // The next occurrence of the pattern in (pos, end): sets pos one past its first byte and
    // gives true. False without a match; errorFlag tells a failed read from no match.
    bool findNext(unsigned patternLength, const BYTE* pattern, unsigned& pos, bool& errorFlag,
                  unsigned end);

    // Replaces every occurrence of the old bytes within (from, to) of the store by the new
    // bytes; to == 0 stands for the store's size. Equal lengths overwrite in place; other
    // lengths rebuild the store from a temporary copy, and on a failure the store gets its
    // former content back. A copy longer than the in-memory limit goes to a temporary file:
    // beside the store's file for a file store (large copies stay off the RAM-backed
    // temporary directory), else in the private temporary directory.
    bool replace(unsigned from, unsigned to, unsigned oldLength, const BYTE* oldBytes,
                 unsigned newLength, const BYTE* newBytes);
    // The in-memory limit of the replace copy (replaceInMemoryLimit unless set).
    void setReplaceInMemoryLimit(unsigned limit) { inMemoryLimit = limit; }

    bool hasError() const { return errorFlag; }
    void clearError() { errorFlag = false; }
    unsigned getBlockSize() const { return blockSize; }

private:
    DataStoreRAccess(const DataStoreRAccess&) = delete;
    DataStoreRAccess& operator=(const DataStoreRAccess&) = delete;

    bool getPointerSized(unsigned pos, unsigned length, unsigned size, const BYTE*& pointer);
    void resetWindow();
    bool replaceRebuild(unsigned from, unsigned to, unsigned oldLength, const BYTE* oldBytes,
                        unsigned newLength, const BYTE* newBytes);

    const BYTE* data = nullptr;
    bool errorFlag = false;
    unsigned bufferStart = 0;
    unsigned bufferLength = 0;
    unsigned blockSize;
    unsigned inMemoryLimit = replaceInMemoryLimit;
    ByteBuffer buffer;
    DataStore* store;
};

// The buffered write cursor. The writer makes a range writable with prepareBuffer, puts its
// bytes at bufferAt(pos) and raises the used mark with markUsed(pos + n); flush writes the
// used bytes to the store. A cursor must be flushed before it is destroyed: destroying one
// that still holds unflushed bytes is a fatal error.
class DataStoreWAccess {
public:
    // A block size of 0 becomes 1.
    explicit DataStoreWAccess(DataStore* store = nullptr, unsigned blockSize = DataStoreRAccess::defaultBlockSize);
    ~DataStoreWAccess();

    void setStore(DataStore* store) { this->store = store; }
    DataStore* getStore() const { return store; }

    // Makes (pos, pos + length) writable in the buffer, flushing and moving the buffer to pos
    // when the range does not fit.
    bool prepareBuffer(unsigned pos, unsigned length);
    // Where the byte of store position pos goes; valid after prepareBuffer for a range that
    // holds pos.
    BYTE* bufferAt(unsigned pos);
    // Raises the used mark to the store position `end` (exclusive) when that is more.
    void markUsed(unsigned end);
    // Writes the used bytes to the store at the buffer start. The used mark is 0 afterwards.
    bool flush();

    unsigned getBufferStart() const { return bufferStart; }
    unsigned getUsed() const { return used; }

private:
    DataStoreWAccess(const DataStoreWAccess&) = delete;
    DataStoreWAccess& operator=(const DataStoreWAccess&) = delete;

    DataStore* store;
    unsigned bufferStart = 0;
    unsigned used = 0;
    ByteBuffer buffer;
    unsigned blockSize;
};
