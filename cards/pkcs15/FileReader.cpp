/*
 * Finds the starting point for a PKCS#15 path and fetches the file's bytes from there.
 * ApplicationFileReader::read does the choosing, the inherited forwarders do the card access, and
 * the Path object finally trims the result to its own range.
 */
#include "cards/pkcs15/FileReader.h"

#include "cards/pkcs15/FileReaderIfc.h"
#include "cards/pkcs15/Path.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

bool FileReader::readFromRoot(const ByteBuffer& path, ByteBuffer& out)
{
    return files != nullptr && files->readFromRoot(path, out);
}

bool FileReader::readInSelectedDf(const ByteBuffer& path, ByteBuffer& out)
{
    return files != nullptr && files->readInSelectedDf(path, out);
}

bool FileReader::selectDirectoryByApplId(const ByteBuffer& aid)
{
    return files != nullptr && files->selectDirectoryByApplId(aid);
}

bool ApplicationFileReader::read(TraceContext* caller, const Path& path, ByteBuffer& out)
{
    CTX_LIGHT_SCOPE(caller, "ApplicationFileReader::read");
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "path:");
        ctxHexDump(ctx, path.bytes.data(), path.bytes.size());
    }
    bool absolute = false;
    if (!path.isAbsolute(ctx, absolute))
        return false;

    // Cleared before any card access, so bytes of an earlier file cannot pass for this one's.
    out.clear();
    const bool hasApplicationPath = applicationPath != nullptr && !applicationPath->isEmpty();
    bool readOk = false;
    if (absolute) {
        readOk = readFromRoot(path.bytes, out);
    } else if (hasApplicationPath) {
        // Joined in a copy because the application's own path is needed again for later reads. 50
        // 15 and 44 01 give 50 15 44 01, which is walked from the MF without naming 3F 00.
        ByteBuffer absPath(*applicationPath);
        absPath.insert(absPath.size(), path.bytes);
        if (ctxIsTraced(ctx)) {
            ctxPrintf(ctx, "absPath:");
            ctxHexDump(ctx, absPath.data(), absPath.size());
        }
        readOk = readFromRoot(absPath, out);
    } else if (!selectAid.isEmpty()) {
        // If the selection fails, && prevents a read in whatever DF happens to be current.
        readOk = selectDirectoryByApplId(selectAid) && readInSelectedDf(path.bytes, out);
    } else {
        ctxError(ctx, "No strategie known to read file");
        return false;
    }
    if (!readOk)
        return false;
    return path.getValidRange(ctx, out);
}

}  // namespace Pkcs15
