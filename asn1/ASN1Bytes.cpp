/*
 * Implements the octet storage behind ASN.1 nodes: comparing and copying views, growing the small
 * inline buffer onto the heap, and counting references to shared blocks. ASN1Octets goes through
 * reserve whenever its octets may not fit, and data() then switches from the inline array to the
 * heap. ASN1SharedRef pairs each addRef with one release, and the last release frees the block.
 */
#include "asn1/ASN1Bytes.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

[[noreturn]] void octetIndexError(const char* scopeName, int i, int size)
{
    CTX_SCOPE(scopeName);
    ctxError(ctx, "i=%d, sizeBuffer=%d", i, size);
    errorByteBuffer();
}

} // namespace

// --- ASN1Bytes ------------------------------------------------------------------------------

void ASN1Bytes::indexError(int i) const
{
    octetIndexError("ASN1Bytes::operator[]", i, count);
}

bool ASN1Bytes::equals(ASN1Bytes other) const
{
    // The count is tested before memcmp because an empty view may have a null pointer.
    return count == other.count && (count == 0 || std::memcmp(ptr, other.ptr, count) == 0);
}

ByteVec ASN1Bytes::copy() const
{
    return ByteVec(ptr, count);
}

// --- ASN1Octets -----------------------------------------------------------------------------

ASN1Octets& ASN1Octets::operator=(const ASN1Octets& other)
{
    if (this != &other)
        assign(other.data(), other.size());
    return *this;
}

ASN1Octets& ASN1Octets::operator=(ASN1Bytes bytes)
{
    const BYTE* own = data();
    // The range covers the full capacity, not just the current count, so a view taken before the
    // octets were shortened is recognised too.
    if (bytes.data() >= own && bytes.data() < own + capacity) {
        // A view of these very octets: copy it out first.
        const ByteVec copy = bytes.copy();
        assign(copy.data(), copy.size());
    } else {
        assign(bytes.data(), bytes.size());
    }
    return *this;
}

ASN1Octets::~ASN1Octets()
{
    delete[] heap;
}

void ASN1Octets::indexError(int i) const
{
    octetIndexError("ASN1Octets::operator[]", i, count);
}

void ASN1Octets::reserve(int n)
{
    if (n <= capacity)
        return;
    // Doubles, or takes n if that is larger: from 12, a need of 13 gives 24 and a need of 30 gives
    // 30.
    int grown = capacity * 2;
    if (grown < n)
        grown = n;
    BYTE* fresh = new BYTE[static_cast<std::size_t>(grown)];
    // The old octets must be copied before the old heap block is freed, since data() may point
    // into it.
    if (count > 0)
        std::memcpy(fresh, data(), static_cast<std::size_t>(count));
    delete[] heap;
    heap = fresh;
    capacity = grown;
}

void ASN1Octets::append(BYTE octet)
{
    reserve(count + 1);
    data()[count++] = octet;
}

void ASN1Octets::assignLong(const BYTE* octets, int n)
{
    if (n < 0)
        n = 0;
    // With the count at 0, reserve does not copy octets that are about to be overwritten.
    count = 0;
    reserve(n);
    if (n > 0)
        std::memcpy(data(), octets, static_cast<std::size_t>(n));
    count = n;
}

// --- ASN1SharedBytes ------------------------------------------------------------------------

ASN1SharedBytes* ASN1SharedBytes::create(const BYTE* octets, int n)
{
    if (n < 0)
        n = 0;
    // Header and octets share one allocation; data() finds the octets directly behind the object.
    void* memory = ::operator new(sizeof(ASN1SharedBytes) + static_cast<std::size_t>(n));
    auto* block = new (memory) ASN1SharedBytes();
    block->length = n;
    if (n > 0)
        std::memcpy(reinterpret_cast<BYTE*>(block + 1), octets, static_cast<std::size_t>(n));
    return block;
}

void ASN1SharedBytes::release()
{
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The block was built with placement new in raw memory, so it is destroyed and freed in
        // two explicit steps.
        this->~ASN1SharedBytes();
        ::operator delete(this);
    }
}

ASN1SharedRef& ASN1SharedRef::operator=(const ASN1SharedRef& other)
{
    // The new reference is taken before the old one is dropped; on self-assignment the block would
    // otherwise be freed while still in use.
    if (other.block)
        other.block->addRef();
    if (block)
        block->release();
    block = other.block;
    return *this;
}

ASN1SharedRef& ASN1SharedRef::operator=(ASN1SharedRef&& other) noexcept
{
    if (this != &other) {
        if (block)
            block->release();
        block = other.block;
        other.block = nullptr;
    }
    return *this;
}

void ASN1SharedRef::reset()
{
    if (block)
        block->release();
    block = nullptr;
}
