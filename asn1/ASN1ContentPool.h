// ASN1ContentPool: the content octets of an ASN.1 node.
//
// The octets are a view into a shared block (ASN1SharedBytes): the parser's copy of its input,
// which every node of one parse points into, or a block of their own made by setData. Copying
// a pool shares the block; no octets are copied. Stream content (setStream) refers to a data
// store instead, as DataPool does, and is read from it on demand.
//
// The reading interface follows DataPool (size, getData, isStream, setData, setStream, clear,
// traceInfo); bytes() is the view, byteBuffer() the octets as a ByteBuffer, made on first use
// and kept (safe to call from several threads reading one tree).
#pragma once

#include "asn1/ASN1Bytes.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"
#include "foundation/store/DataPool.h"
#include "foundation/store/DataStore.h"

#include <atomic>
#include <memory>


class ASN1ContentPool {
public:
    ASN1ContentPool() = default;
    ASN1ContentPool(const ASN1ContentPool& other);
    ASN1ContentPool& operator=(const ASN1ContentPool& other);
    // The other is left empty.
    ASN1ContentPool(ASN1ContentPool&& other) noexcept;
    ASN1ContentPool& operator=(ASN1ContentPool&& other) noexcept;
    ~ASN1ContentPool();

    // Copies the octets into a block of their own; byte content afterwards. True.
    bool setData(ASN1Bytes octets);
    // The same from a buffer, a temporary one too (the octets are copied at once).
    bool setData(const ByteBuffer& octets) { return setData(ASN1Bytes(octets.data(), octets.size())); }
    // A view of n octets at p inside the block (byte content).
    void setView(const ASN1SharedRef& block, const BYTE* p, int n);
    // Gives the pool stream content (the store is shared).
    void setStream(const RP<DataStore>& store);

    bool isStream() const { return stream != nullptr; }
    // The stream's size for stream content, else the number of octets.
    unsigned size() const;
    // The octets: for stream content the octets read from the store (empty when it cannot
    // be read).
    ASN1Bytes bytes() const;
    // The same octets as a ByteBuffer that lives as long as the content stays unchanged.
    const ByteBuffer& byteBuffer() const;
    // The referenced store for stream content, else null.
    DataStore* getDataStore() const;
    // Empties out and copies the content into it.
    bool getData(ByteBuffer& out) const;
    // Byte content, empty.
    void clear();
    // Traces "DataPool: Type=%s/Size=%d" when the caller's scope is traced.
    void traceInfo(TraceContext* scope) const;

private:
    void dropBuffer();

    const BYTE* ptr = nullptr;
    int count = 0;
    ASN1SharedRef block;
    std::unique_ptr<DataPool> stream;
    mutable std::atomic<ByteBuffer*> buffer{nullptr};
};
