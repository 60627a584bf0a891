// Byte storage of ASN.1 nodes.
//
// ASN1Bytes is a read-only view of octets that someone else holds (a ByteBuffer, the input of
// a parse, a node's octets). It converts from a ByteBuffer implicitly (not from a temporary
// one), and into a ByteVec copy
// where a reader wants a buffer of its own. Indexed access is bounds-tested like ByteBuffer's:
// an index outside the view is fatal.
//
// ASN1Octets holds the identifier or the length octets of a node: a few octets kept inside the
// object (longer ones on the heap), with the reading interface of a ByteBuffer.
//
// ASN1SharedBytes is one reference-counted, immutable block of octets: the input of a parse,
// copied once, whose nodes keep views into it, or the content given to a node with setData.
// The count is atomic: copies of one tree may end on different threads.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <atomic>
#include <cstddef>

class ASN1Bytes {
public:
    ASN1Bytes() = default;
    ASN1Bytes(const BYTE* data, int size) : ptr(data), count(size > 0 ? size : 0) {}
    ASN1Bytes(const ByteBuffer& bytes) : ptr(bytes.data()), count(bytes.size()) {}
    // A view of a temporary buffer would dangle at once.
    ASN1Bytes(ByteBuffer&&) = delete;

    int size() const { return count; }
    bool isEmpty() const { return count == 0; }
    const BYTE* data() const { return ptr; }
    const BYTE* begin() const { return ptr; }
    const BYTE* end() const { return ptr + count; }
    // Bounds-tested; an index outside the view records the error and stops the program.
    const BYTE& operator[](int i) const
    {
        if (i < 0 || i >= count)
            indexError(i);
        return ptr[i];
    }
    const BYTE& operator[](unsigned int i) const { return (*this)[static_cast<int>(i)]; }

    bool equals(ASN1Bytes other) const;
    // A buffer of its own holding the octets.
    ByteVec copy() const;
    operator ByteVec() const { return copy(); }

private:
    [[noreturn]] void indexError(int i) const;

    const BYTE* ptr = nullptr;
    int count = 0;
};

class ASN1Octets {
public:
    ASN1Octets() = default;
    ASN1Octets(const ASN1Octets& other) { assign(other.data(), other.size()); }
    ASN1Octets& operator=(const ASN1Octets& other);
    ASN1Octets& operator=(ASN1Bytes bytes);
    // Copies at once, so a temporary buffer serves too.
    ASN1Octets& operator=(const ByteBuffer& bytes)
    {
        assign(bytes.data(), bytes.size());
        return *this;
    }
    ~ASN1Octets();

    int size() const { return count; }
    bool isEmpty() const { return count == 0; }
    const BYTE* data() const { return heap ? heap : inlineOctets; }
    BYTE* data() { return heap ? heap : inlineOctets; }
    // Bounds-tested as ByteBuffer's operator[].
    const BYTE& operator[](int i) const
    {
        if (i < 0 || i >= count)
            indexError(i);
        return data()[i];
    }
    const BYTE& operator[](unsigned int i) const { return (*this)[static_cast<int>(i)]; }
    BYTE& operator[](int i) { return const_cast<BYTE&>(static_cast<const ASN1Octets&>(*this)[i]); }
    BYTE& operator[](unsigned int i) { return (*this)[static_cast<int>(i)]; }

    void clear() { count = 0; }
    void append(BYTE octet);
    // Replaces the octets (which may not lie in this object).
    void assign(const BYTE* octets, int n)
    {
        // Identifier and length octets: a few octets, copied here without a call.
        if (n >= 0 && n <= inlineCapacity && n <= capacity) {
            BYTE* own = data();
            for (int i = 0; i < n; ++i)
                own[i] = octets[i];
            count = n;
            return;
        }
        assignLong(octets, n);
    }
    bool equals(ASN1Bytes other) const { return static_cast<ASN1Bytes>(*this).equals(other); }

    operator ASN1Bytes() const { return ASN1Bytes(data(), count); }
    // A buffer of its own holding the octets.
    ByteVec copy() const { return static_cast<ASN1Bytes>(*this).copy(); }
    operator ByteVec() const { return copy(); }

private:
    static constexpr int inlineCapacity = 12;
    void reserve(int n);
    void assignLong(const BYTE* octets, int n);
    [[noreturn]] void indexError(int i) const;

    BYTE* heap = nullptr;
    int count = 0;
    int capacity = inlineCapacity;
    BYTE inlineOctets[inlineCapacity] = {};
};

// One immutable block of octets shared by reference counting.
class ASN1SharedBytes {
public:
    // A new block holding a copy of the octets, count 0. Never null.
    static ASN1SharedBytes* create(const BYTE* octets, int n);

    const BYTE* data() const { return reinterpret_cast<const BYTE*>(this + 1); }
    int size() const { return length; }

    void addRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void release();

private:
    ASN1SharedBytes() = default;
    std::atomic<int> refs{0};
    int length = 0;
};

// A holder of one reference to a shared block (or of none).
class ASN1SharedRef {
public:
    ASN1SharedRef() = default;
    explicit ASN1SharedRef(ASN1SharedBytes* block) : block(block) { if (block) block->addRef(); }
    ASN1SharedRef(const ASN1SharedRef& other) : ASN1SharedRef(other.block) {}
    ASN1SharedRef(ASN1SharedRef&& other) noexcept : block(other.block) { other.block = nullptr; }
    ASN1SharedRef& operator=(const ASN1SharedRef& other);
    ASN1SharedRef& operator=(ASN1SharedRef&& other) noexcept;
    ~ASN1SharedRef() { if (block) block->release(); }

    ASN1SharedBytes* get() const { return block; }
    void reset();

private:
    ASN1SharedBytes* block = nullptr;
};
