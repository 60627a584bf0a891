// TopLevelTlv: the top-level BER-TLV objects of card data (a record, a small file), searched
// by tag. Values nested inside another object never match, so a modulus or a certificate whose
// bytes happen to parse as TLVs cannot hide a tag that a family looks for.
//
//     TopLevelTlv record(recordBytes);            // e.g. 83 02 02 01 90 01 03
//     ByteBuffer reference;
//     if (record.find(0x83, 2, reference)) …
#pragma once

#include "asn1/TlvTree.h"
#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

class TopLevelTlv {
public:
    explicit TopLevelTlv(const ByteBuffer& data);

    // The value of the first top-level object with this one-byte tag and, when
    // length is not negative, whose value has that many bytes.
    bool find(BYTE tag, int length, ByteBuffer& value) const;
    bool find(BYTE tag, ByteBuffer& value) const { return find(tag, -1, value); }

    const TlvTree& tree() const { return parsed; }

private:
    TlvTree parsed;
};
