// DataPool: the content of an ASN.1 node, held either as bytes of its own or as a reference
// to a data store (stream content).
//
// A new pool holds empty bytes. Copying a pool copies the stream flag and the bytes and
// shares the stream. setData and clear bring a pool back to byte content.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/store/DataStore.h"
#include "foundation/core/RP.h"

class UniString;

class DataPool {
public:
    DataPool() = default;
    DataPool(const DataPool& other);
    // Copies the stream flag, shares the other's stream and copies the bytes.
    DataPool& operator=(const DataPool& other);
    virtual ~DataPool();

    // Copies the bytes in; the pool holds byte content afterwards.
    bool setData(const ByteBuffer& bytes);
    // Gives the pool stream content (the store is shared).
    void setStream(const RP<DataStore>& store);

    bool isStream() const { return stream; }
    // The stream's size for stream content, else the byte count.
    unsigned size();
    // The referenced store for stream content, else the pool's own byte store. The pool's own
    // store belongs to the pool: never hand it to an RP.
    DataStore* getDataStore();
    // The pool's own bytes. For stream content they are first filled from the stream when
    // they are not complete yet (left empty when the stream cannot be read).
    ByteBuffer& getByteBuffer();
    // Empties `out` and copies the content into it.
    bool getData(ByteBuffer& out);
    // The bytes as narrow text; empty for stream content.
    UniString getText();
    // Byte content, empty.
    void clear();
    // Traces "DataPool: Type=%s/Size=%d" when the caller's scope is traced.
    void traceInfo(TraceContext* scope);

private:
    bool stream = false;
    RP<DataStore> streamStore;
    DataStoreByteBuffer bytes;
};
