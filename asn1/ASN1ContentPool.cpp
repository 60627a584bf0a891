/*
 * Holds one node's content as either a pointer and length into a reference-held block, or a
 * DataPool over a store. A non-null stream decides which: every reader tests it first and uses ptr
 * and count only without it. The ByteBuffer that byteBuffer() makes is a cache of the current
 * view, owned by this pool alone, so each operation that changes the content drops it first.
 * Readers may race to fill that cache, but changes need exclusive access.
 */
#include "asn1/ASN1ContentPool.h"

#include "foundation/store/DataPool.h"

#include <utility>

namespace {

const ByteBuffer emptyBuffer;

} // namespace

// The cached buffer is not taken over, since each pool deletes its own; the copy makes one when
// asked. The copied ptr stays valid because the copied block reference keeps the octets alive.
ASN1ContentPool::ASN1ContentPool(const ASN1ContentPool& other)
    : ptr(other.ptr), count(other.count), block(other.block),
      stream(other.stream ? std::make_unique<DataPool>(*other.stream) : nullptr)
{
}

ASN1ContentPool& ASN1ContentPool::operator=(const ASN1ContentPool& other)
{
    if (this == &other)
        return *this;
    dropBuffer();
    block = other.block;
    ptr = other.ptr;
    count = other.count;
    stream = other.stream ? std::make_unique<DataPool>(*other.stream) : nullptr;
    return *this;
}

ASN1ContentPool::ASN1ContentPool(ASN1ContentPool&& other) noexcept
    : ptr(other.ptr), count(other.count), block(std::move(other.block)), stream(std::move(other.stream)),
      buffer(other.buffer.exchange(nullptr, std::memory_order_acq_rel))
{
    // Moving leaves raw pointers and counts as they were, so without this the other would still
    // view a block it no longer holds.
    other.ptr = nullptr;
    other.count = 0;
}

ASN1ContentPool& ASN1ContentPool::operator=(ASN1ContentPool&& other) noexcept
{
    if (this == &other)
        return *this;
    // Must come before the store below, which would otherwise overwrite the only pointer to the
    // old buffer and leak it.
    dropBuffer();
    block = std::move(other.block);
    stream = std::move(other.stream);
    ptr = other.ptr;
    count = other.count;
    buffer.store(other.buffer.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_release);
    other.ptr = nullptr;
    other.count = 0;
    return *this;
}

ASN1ContentPool::~ASN1ContentPool()
{
    dropBuffer();
}

// Only the changing operations call this, and nobody reads a node while it changes: a plain
// load and store do (most nodes never made their buffer).
void ASN1ContentPool::dropBuffer()
{
    ByteBuffer* made = buffer.load(std::memory_order_acquire);
    if (!made)
        return;
    buffer.store(nullptr, std::memory_order_relaxed);
    delete made;
}

bool ASN1ContentPool::setData(ASN1Bytes octets)
{
    if (octets.isEmpty()) {
        clear();
        return true;
    }
    // The octets may lie in the block held now: the new block is made before that one goes.
    ASN1SharedRef fresh(ASN1SharedBytes::create(octets.data(), octets.size()));
    clear();
    block = std::move(fresh);
    // Set only now, because clear() resets both ptr and count.
    ptr = block.get()->data();
    count = block.get()->size();
    return true;
}

// The caller must ensure that p and n lie inside source, as nothing here checks it; a negative n
// gives an empty view.
void ASN1ContentPool::setView(const ASN1SharedRef& source, const BYTE* p, int n)
{
    dropBuffer();
    stream.reset();
    block = source;
    ptr = p;
    count = n > 0 ? n : 0;
}

void ASN1ContentPool::setStream(const RP<DataStore>& store)
{
    clear();
    stream = std::make_unique<DataPool>();
    stream->setStream(store);
}

unsigned ASN1ContentPool::size() const
{
    return stream ? stream->size() : static_cast<unsigned>(count);
}

ASN1Bytes ASN1ContentPool::bytes() const
{
    if (stream)
        return ASN1Bytes(stream->getByteBuffer());
    return ASN1Bytes(ptr, count);
}

const ByteBuffer& ASN1ContentPool::byteBuffer() const
{
    if (stream)
        return stream->getByteBuffer();
    if (count == 0)
        return emptyBuffer;
    ByteBuffer* made = buffer.load(std::memory_order_acquire);
    if (made)
        return *made;
    auto* fresh = new ByteBuffer(ptr, count);
    // On failure the exchange loads the winner's pointer into made, so all readers get the same
    // buffer and the loser deletes only its own.
    if (buffer.compare_exchange_strong(made, fresh, std::memory_order_acq_rel))
        return *fresh;
    // Another reader was first.
    delete fresh;
    return *made;
}

DataStore* ASN1ContentPool::getDataStore() const
{
    return stream ? stream->getDataStore() : nullptr;
}

bool ASN1ContentPool::getData(ByteBuffer& out) const
{
    if (stream)
        return stream->getData(out);
    out.clear();
    out.insert(0, ptr, count);
    return true;
}

void ASN1ContentPool::clear()
{
    dropBuffer();
    stream.reset();
    block.reset();
    ptr = nullptr;
    count = 0;
}

void ASN1ContentPool::traceInfo(TraceContext* scope) const
{
    // A stream's size is asked for only when the scope is traced.
    if (ctxIsTraced(scope))
        ctxPrintf(scope, "DataPool: Type=%s/Size=%d", stream ? "Stream" : "Bytes", static_cast<int>(size()));
}
