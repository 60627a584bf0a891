// GlobalMemoryStorage: a small in-memory map from byte-string ids to byte-string values, which
// the card service uses as a cache of data already read from cards.
//
// Ids and values are always copied in and out: the store never keeps or hands out a reference
// to a caller's buffer. Nothing is evicted; entries leave only by removeObject or with the
// store. The store has no lock: one thread at a time.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <map>

class GlobalMemoryStorageIfc {
public:
    virtual ~GlobalMemoryStorageIfc();
    // True when an entry with this id exists.
    virtual bool hasObject(const ByteBuffer& id) = 0;
    // Adds a copy of id and value; false, with nothing changed, when the id exists.
    virtual bool addObject(const ByteBuffer& id, const ByteBuffer& value) = 0;
    // Replaces the value of an existing id; false, with nothing added, when it does not exist.
    virtual bool setObject(const ByteBuffer& id, const ByteBuffer& value) = 0;
    // Copies the stored value into `value`; false, with `value` unchanged, when absent.
    virtual bool getObject(const ByteBuffer& id, ByteBuffer& value) = 0;
    // Removes the entry; false when absent.
    virtual bool removeObject(const ByteBuffer& id) = 0;
};

// The id order: the shorter id first; ids of equal length by their bytes as unsigned values.
// <0, 0 or >0 like memcmp. The empty id is the smallest.
int gmsCompareIds(const ByteBuffer& a, const ByteBuffer& b);

class GlobalMemoryStorage : public GlobalMemoryStorageIfc {
public:
    GlobalMemoryStorage() = default;
    ~GlobalMemoryStorage() override;
    GlobalMemoryStorage(const GlobalMemoryStorage&) = delete;
    GlobalMemoryStorage& operator=(const GlobalMemoryStorage&) = delete;

    bool hasObject(const ByteBuffer& id) override;
    // Traces "adding object id :" and a hex dump of the id, or "object already exist".
    bool addObject(const ByteBuffer& id, const ByteBuffer& value) override;
    bool setObject(const ByteBuffer& id, const ByteBuffer& value) override;
    bool getObject(const ByteBuffer& id, ByteBuffer& value) override;
    bool removeObject(const ByteBuffer& id) override;

    int count() const { return entryCount; }

private:
    struct IdLess {
        bool operator()(const ByteBuffer& a, const ByteBuffer& b) const { return gmsCompareIds(a, b) < 0; }
    };

    std::map<ByteBuffer, ByteBuffer, IdLess> entries;
    int entryCount = 0;
};
