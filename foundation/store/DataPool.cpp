/*
 * Holds one content value that is either the pool's own bytes or a shared stream store, with a
 * flag choosing between the two. Size, store access and copying out go to whichever the flag
 * names. Asking for the byte buffer of stream content loads the stream into the pool's own bytes,
 * which then serve as a cache while the flag stays on stream.
 */
#include "foundation/store/DataPool.h"

#include "foundation/store/DataStoreAccess.h"
#include "foundation/core/UniString.h"

DataPool::DataPool(const DataPool& other)
    : stream(other.stream), streamStore(other.streamStore), bytes(other.bytes)
{
}

DataPool& DataPool::operator=(const DataPool& other)
{
    if (this == &other)
        return *this;
    stream = other.stream;
    streamStore = other.streamStore;
    bytes = other.bytes;
    return *this;
}

DataPool::~DataPool() = default;

bool DataPool::setData(const ByteBuffer& data)
{
    bytes.getBuffer().assign(data);
    stream = false;
    return true;
}

void DataPool::setStream(const RP<DataStore>& store)
{
    streamStore = store;
    stream = !store.isNull();
    bytes.getBuffer().clear(); // filled afresh from the stream by getByteBuffer
}

unsigned DataPool::size()
{
    if (stream)
        return streamStore->size();
    return static_cast<unsigned>(bytes.getBuffer().size());
}

DataStore* DataPool::getDataStore()
{
    if (stream)
        return streamStore.get();
    return &bytes;
}

ByteBuffer& DataPool::getByteBuffer()
{
    ByteBuffer& own = bytes.getBuffer();
    if (stream) {
        unsigned streamSize = 0;
        // With a 500-byte stream and an empty buffer, the buffer is resized to 500 and filled; the
        // next call finds 500 < 500 false and skips the read. An empty stream is not read at all,
        // and when the size cannot be had the buffer is returned as it stands.
        if (streamStore->storeSize(streamSize) && static_cast<unsigned>(own.size()) < streamSize) {
            own.resize(static_cast<int>(streamSize));
            if (!streamStore->storeRead(0, streamSize, own.data()))
                own.clear(); // never hand out bytes that were not read
        }
    }
    return own;
}

bool DataPool::getData(ByteBuffer& out)
{
    out.clear();
    if (stream) {
        // The wrapper only refers to `out`, so the copy lands directly in the caller's buffer.
        DataStoreByteBufferRef target(out);
        return DataStoreAccess::copy(streamStore.get(), &target);
    }
    out.insert(0, bytes.getBuffer());
    return true;
}

UniString DataPool::getText()
{
    UniString text;
    if (stream)
        return text;
    const ByteBuffer& own = bytes.getBuffer();
    if (own.size() > 0)
        text.assign(reinterpret_cast<const char*>(own.data()), own.size());
    return text;
}

void DataPool::clear()
{
    streamStore = nullptr;
    stream = false;
    bytes.getBuffer().clear();
}

void DataPool::traceInfo(TraceContext* scope)
{
    if (ctxIsTraced(scope))
        ctxPrintf(scope, "DataPool: Type=%s/Size=%d", stream ? "Stream" : "Bytes", static_cast<int>(size()));
}
