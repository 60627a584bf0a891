// Pkcs15::RecordIterator: cuts the content of one file into its records, consecutive DER
// values. 00 bytes and the given filler bytes may stand between records; two 00 bytes in a
// row end the file, whatever follows them.
//
//     RecordIterator records(fileBytes, fillers);
//     ASN1Object record;
//     bool endOfFile = false;
//     int start = 0, length = 0;
//     while (records.next(ctx, record, endOfFile, start, length) && !endOfFile)
//         ... one record ...
//
// or, for a walk to the end of the file:
//
//     bool complete = records.forEach(ctx, [&](const ASN1Object& record, int start, int length) {
//         return ... true to go on ...;
//     });
//
// The iterator refers to the bytes without copying them: they must outlive it.
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"

namespace Pkcs15 {

class RecordIterator {
public:
    explicit RecordIterator(const ByteBuffer& data, const ByteBuffer& fillers = ByteBuffer())
        : data(data), fillers(fillers)
    {
    }

    // The next record into `record`, with its start position and encoded length; at the end
    // of the file `endOfFile` is set and the result is true. False when the bytes at the
    // position are no complete ASN.1 value ("Could not parse asn1-code").
    bool next(TraceContext* caller, ASN1Object& record, bool& endOfFile, int& start,
              int& recordLength);

    // Hands each record from the position on to `visit(record, start, recordLength)`. True
    // at the end of the file; false at a record that cannot be read or when `visit` answers
    // false.
    template <class Visit>
    bool forEach(TraceContext* ctx, Visit visit)
    {
        for (;;) {
            ASN1Object record;
            bool endOfFile = false;
            int start = 0;
            int recordLength = 0;
            if (!next(ctx, record, endOfFile, start, recordLength))
                return false;
            if (endOfFile)
                return true;
            if (!visit(static_cast<const ASN1Object&>(record), start, recordLength))
                return false;
        }
    }

    int pos = 0;  // the next read position

private:
    bool isFiller(BYTE b) const;

    const ByteBuffer& data;
    ByteBuffer fillers;
};

}  // namespace Pkcs15
