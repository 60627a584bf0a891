/*
 * Turns an ODF entry into its set of objects. parse keeps only the path; enumerate reads the file
 * when no set is cached yet, gives each record to the set's own parse, and shares the finished set
 * with later callers.
 */
#include "cards/pkcs15/PathOrObjects.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "cards/pkcs15/RecordIterator.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

template <class Set>
bool PathOrObjects<Set>::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "PrivateKeys::parse");
    if (!hasTag(node, CLASS_UNIVERSAL, 16) || !node.isConstructed()) {
        ctxError(ctx, "Non Path - Alternatives not yet supported");
        return false;
    }
    path = new Path();
    return path->parse(ctx, node);
}

template <class Set>
bool PathOrObjects<Set>::enumerate(TraceContext* caller, RP<Set>& out)
{
    CTX_LIGHT_SCOPE(caller, "PathOrObjects::enumerate");
    if (cached) {
        out = set;
        return true;
    }
    // An entry without a path hands the reader an empty one; noPath is a named local so that the
    // reference stays valid for the whole call.
    const Path noPath;
    const Path& filePath = path ? *path : noPath;
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "read from:");
        filePath.dump(ctx);
    }
    ByteBuffer octs;
    if (fileReader == nullptr || !fileReader->read(ctx, filePath, octs))
        return false;
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "octs.size()=%d, octs=", octs.size());
        traceHexDump(ctx, octs);
    }

    // A fresh set per attempt keeps the records of an earlier failed walk from appearing twice.
    set = new Set();
    RecordIterator records(octs, fillers);
    const bool complete = records.forEach(ctx, [&](const ASN1Object& record, int start, int recordLength) {
        if (ctxIsTraced(ctx))
            traceTlvDump(ctx, ByteBuffer(octs.bufferPtr(start), recordLength));
        return set->parse(ctx, record);
    });
    if (!complete && !tolerant)
        return false;
    // Also reached when a tolerant entry's walk is cut short: if the third of five records fails,
    // later calls return what the first two gave and do not read the file again.
    cached = true;
    out = set;
    return true;
}

template class PathOrObjects<CertificateSet>;
template class PathOrObjects<PrivateKeySet>;
template class PathOrObjects<AuthObjectSet>;

}  // namespace Pkcs15
