/*
 * Steps through a file's bytes record by record, with pos carrying the position from one call of
 * next to the next. In 30 03 02 01 05 00 30 00 the first record takes 5 bytes, the single 00 is
 * skipped, and the second starts at 6.
 */
#include "cards/pkcs15/RecordIterator.h"

#include "asn1/ASN1Object.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

bool RecordIterator::isFiller(BYTE b) const
{
    if (b == 0x00)
        return true;
    for (int i = 0; i < fillers.size(); ++i)
        if (fillers[i] == b)
            return true;
    return false;
}

bool RecordIterator::next(TraceContext* caller, ASN1Object& record, bool& endOfFile, int& start,
                          int& recordLength)
{
    CTX_LIGHT_SCOPE(caller, "RecordIterator::next");
    const int size = data.size();
    ctxPrintf(ctx, "pos=%d, ubPos=%d", pos, size);
    if (pos < 0)
        pos = 0;
    if (size >= 2 && size - pos >= 2 && data[pos] == 0x00 && data[pos + 1] == 0x00) {
        ctxPrintf(ctx, "found end of file 00 00");
        pos = size;
        endOfFile = true;
        return true;
    }
    while (pos < size && isFiller(data[pos]))
        ++pos;
    if (pos >= size) {
        ctxPrintf(ctx, "found end of file");
        endOfFile = true;
        return true;
    }

    endOfFile = false;
    start = pos;
    if (!record.parse(data, pos)) {
        // An error already recorded by the parser is kept; the general message is added only when
        // there is none.
        if (ctxNoErrorPending(ctx))
            ctxError(ctx, "Could not parse asn1-code");
        return false;
    }
    recordLength = record.calculateObjectCodeLength();
    ctxPrintf(ctx, "got record of length %d", recordLength);
    // The sum is formed in 64 bits so that a huge length cannot overflow int. Moving pos to the
    // end makes a further call report the end of the file.
    if (recordLength <= 0 || static_cast<long long>(pos) + recordLength > size) {
        pos = size;
        ctxError(ctx, "Invalid record structure");
        return false;
    }
    pos += recordLength;
    return true;
}

}  // namespace Pkcs15
