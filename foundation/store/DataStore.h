// Data stores: random-access byte containers with a size, read, written, erased and copied by
// position whatever holds the bytes.
//
//   DataStore               the abstract store
//   DataStoreByteBufferRef  a store over a ByteBuffer the caller owns (block access)
//   DataStoreByteBuffer     the same over a buffer of its own
//   DataStoreSubStore       a window (from, to) onto another store
//   DataStoreFile           a store over a file (foundation/store/DataStoreFile.h)
//   DataStoreAccess::copy   copies a range between two stores (foundation/store/DataStoreAccess.h)
//
// Positions, lengths and sizes are unsigned 32-bit byte counts; a range (from, to) is the
// bytes from `from` up to but excluding `to`. Operations return true on success; a failure
// returns false and records its reason in the calling thread's error chain. Nothing throws.
//
// Stores are shared through RP<T>. A DataStoreByteBufferRef must not outlive its buffer, and
// a DataStoreSubStore must not outlive its source: neither holds a reference.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/RP.h"
#include "platform/Win32Types.h"

class DataStoreFile;
struct TraceContext;

class DataStore : public RPData {
public:
    DataStore() = default;
    ~DataStore() override;

    virtual bool isReadOnly();
    // Always true.
    virtual bool setReadOnly(bool readOnly);
    // storeSize, or 0 when that fails.
    virtual unsigned size();
    virtual bool storeSize(unsigned& size) = 0;
    // Copies the bytes of (from, to) into dest.
    virtual bool storeRead(unsigned from, unsigned to, BYTE* dest) = 0;
    // Whether storeGetReadBlock is supported.
    virtual bool storeHasReadBlock();
    // A pointer to the bytes of (from, to) in memory, valid until the store changes.
    virtual bool storeGetReadBlock(unsigned from, unsigned to, const BYTE*& block);
    // Appends all bytes of the buffer.
    virtual bool append(const ByteBuffer& bytes);
    // Appends length bytes at the end (storeWrite at storeSize).
    virtual bool append(unsigned length, const BYTE* bytes);
    // Writes length bytes at pos.
    virtual bool storeWrite(unsigned pos, unsigned length, const BYTE* bytes) = 0;
    // Whether storeGetWriteBlock is supported.
    virtual bool storeHasWriteBlock();
    // A writable pointer to (from, to); the store grows when `from` is its current end.
    virtual bool storeGetWriteBlock(unsigned from, unsigned to, BYTE*& block);
    // Makes the store empty; a read-only store refuses ("no write access").
    virtual bool clear() = 0;
    // Removes the bytes of (from, to); what follows moves down.
    virtual bool storeErase(unsigned from, unsigned to) = 0;
    // Replaces every occurrence of one terminated narrow text by another within (from, to);
    // to == 0 stands for the store's size.
    virtual bool replace(unsigned from, unsigned to, const char* oldText, const char* newText);
    // Replaces every occurrence of a byte sequence within (from, to) (DataStoreRAccess::replace).
    virtual bool replace(unsigned from, unsigned to, unsigned oldLength, const BYTE* oldBytes,
                         unsigned newLength, const BYTE* newBytes);
    // A store holding or showing the bytes of (from, to).
    virtual bool storeSubStore(RP<DataStore>& out, unsigned from, unsigned to) = 0;
    // A file store with the store's whole content (a new temporary file for stores that are
    // not file stores; deleted when its last holder lets it go).
    virtual bool getContentStore(RP<DataStoreFile>& out);

    // The next block of a streaming copy: count = min(size, end) - pos, cut to bufSize, read
    // into buffer; pos advances by count. A count of 0 is a failure ("countBytes <= 0").
    bool storeReadBlockMaxS(unsigned size, unsigned& pos, unsigned end, unsigned& count,
                            int bufSize, BYTE* buffer);

protected:
    DataStore(const DataStore&) : RPData() {}
    DataStore& operator=(const DataStore&) { return *this; }

    bool readOnly = false;
};

// A store over a ByteBuffer that the caller owns and that outlives the store.
class DataStoreByteBufferRef : public DataStore {
public:
    explicit DataStoreByteBufferRef(ByteBuffer& buffer);
    ~DataStoreByteBufferRef() override;

    using DataStore::append;
    using DataStore::replace;

    bool storeSize(unsigned& size) override;
    bool storeRead(unsigned from, unsigned to, BYTE* dest) override;
    bool storeHasReadBlock() override;
    bool storeGetReadBlock(unsigned from, unsigned to, const BYTE*& block) override;
    bool storeWrite(unsigned pos, unsigned length, const BYTE* bytes) override;
    bool storeHasWriteBlock() override;
    bool storeGetWriteBlock(unsigned from, unsigned to, BYTE*& block) override;
    bool clear() override;
    bool storeErase(unsigned from, unsigned to) override;
    bool storeSubStore(RP<DataStore>& out, unsigned from, unsigned to) override;

    ByteBuffer& getBuffer() { return *buffer; }
    const ByteBuffer& getBuffer() const { return *buffer; }

protected:
    // For DataStoreByteBuffer, which points it at its own buffer.
    DataStoreByteBufferRef() = default;

    ByteBuffer* buffer = nullptr;

private:
    DataStoreByteBufferRef(const DataStoreByteBufferRef&) = delete;
    DataStoreByteBufferRef& operator=(const DataStoreByteBufferRef&) = delete;
};

// A byte-buffer store with a buffer of its own. Copying copies the bytes and nothing else.
class DataStoreByteBuffer : public DataStoreByteBufferRef {
public:
    DataStoreByteBuffer();
    explicit DataStoreByteBuffer(const ByteBuffer& bytes);
    DataStoreByteBuffer(const BYTE* bytes, unsigned length);
    DataStoreByteBuffer(const DataStoreByteBuffer& other);
    explicit DataStoreByteBuffer(const DataStoreByteBufferRef& other);
    ~DataStoreByteBuffer() override;

    // Copies the bytes only; the read-only flag and the reference count stay.
    DataStoreByteBuffer& operator=(const DataStoreByteBuffer& other);
    DataStoreByteBuffer& operator=(const DataStoreByteBufferRef& other);

private:
    ByteBuffer ownBuffer;
};

// A window (window start, window end) onto a source store, which the creator keeps alive.
// Erasing and clearing move the window (not on a read-only store); the source's bytes never
// change by them. Writes go through to the source; a write at the window's end grows the
// window when the window ends at the source's end.
class DataStoreSubStore : public DataStore {
public:
    DataStoreSubStore() = default;
    ~DataStoreSubStore() override;

    using DataStore::append;
    using DataStore::replace;

    bool storeSize(unsigned& size) override;
    bool storeRead(unsigned from, unsigned to, BYTE* dest) override;
    bool storeHasReadBlock() override;
    bool storeGetReadBlock(unsigned from, unsigned to, const BYTE*& block) override;
    bool storeWrite(unsigned pos, unsigned length, const BYTE* bytes) override;
    bool storeHasWriteBlock() override;
    bool storeGetWriteBlock(unsigned from, unsigned to, BYTE*& block) override;
    bool clear() override;
    bool storeErase(unsigned from, unsigned to) override;
    bool storeSubStore(RP<DataStore>& out, unsigned from, unsigned to) override;

    // Resets, then shows the window (from, to) of the source.
    virtual bool storeSetSubStore(DataStore* source, unsigned from, unsigned to);
    // No source, empty window.
    virtual void reset();

    DataStore* getSource() const { return source; }
    unsigned getWindowStart() const { return windowStart; }
    unsigned getWindowEnd() const { return windowEnd; }

private:
    DataStoreSubStore(const DataStoreSubStore&) = delete;
    DataStoreSubStore& operator=(const DataStoreSubStore&) = delete;

    // (from, to) lies inside the window: from <= to <= length.
    bool inside(unsigned from, unsigned to) const;
    // The checks shared by the operations; each records its error in the caller's scope.
    bool checkSource(TraceContext* ctx) const;
    bool checkInside(TraceContext* ctx, unsigned from, unsigned to) const;
    // Writing at the window's end grows it: only allowed when the window ends at the source's end.
    bool checkWindowAtSourceEnd(TraceContext* ctx) const;

    DataStore* source = nullptr;
    unsigned windowStart = 0;
    unsigned windowEnd = 0;
};
