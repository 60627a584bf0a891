/*
 * Turns PKCS#15 paths into directory selections and file reads on a card object. The public read
 * methods all end in read, which walks the path two bytes at a time and falls back to records when
 * the first way of reading fails. Selections change the card's current directory and are not
 * undone, so a later readInSelectedDf starts where the last call left off.
 */
#include "cardservice/SPkcs15FileReader.h"

#include "cards/model/AllCards.h"
#include "foundation/threads/CwlThInvocation.h"

bool SPkcs15FileReader::readFromRoot(const ByteBuffer& path, ByteBuffer& out)
{
    return read(path, out, true);
}

bool SPkcs15FileReader::readFromRoot(const BYTE* path, int pathLength, ByteVec& out)
{
    // A null pointer becomes an empty path, which read rejects as invalid.
    return readFromRootCopy(ByteBuffer(path, path != nullptr ? pathLength : 0), out);
}

bool SPkcs15FileReader::readInSelectedDf(const ByteBuffer& path, ByteBuffer& out)
{
    return read(path, out, false);
}

bool SPkcs15FileReader::readFromRootCopy(const ByteBuffer& path, ByteBuffer& out)
{
    // Copying the path and reading into a separate buffer lets path and out be the same object.
    const ByteBuffer pathCopy(path);
    ByteBuffer result;
    const bool ok = readFromRoot(pathCopy, result);
    out.assign(result);
    return ok;
}

bool SPkcs15FileReader::selectDirectoryByApplId(const ByteBuffer& aid)
{
    CwlThInvocation inv("SignEnvironment::selectDirectoryByApplId");
    if (card != nullptr && card->selectDirectoryAb(aid)) {
        traceMessage(&inv, "selected application");
        return true;
    }
    traceMessage(&inv, "could not select df by name");
    return false;
}

bool SPkcs15FileReader::read(const ByteBuffer& path, ByteBuffer& out, bool fromRoot)
{
    CwlThInvocation inv("SignEnvironment::read");
    if (card == nullptr) {
        traceMessage(&inv, "we have no active card");
        return false;
    }
    if (path.isEmpty() || path.size() % 2 != 0) {
        traceMessage(&inv, "path invalid");
        return false;
    }
    if (fromRoot && path.size() > 2 && !card->selectMaster()) {
        traceMessage(&inv, "select root df failed");
        return false;
    }
    // Offset of the file id: for 3F 00 50 15 44 01 it is 4, so the loop skips 3F 00, selects 50 15
    // and leaves 44 01 to be read.
    const int last = path.size() - 2;
    for (int pos = 0; pos < last; pos += 2) {
        const CardFileId directory = {path[pos], path[pos + 1]};
        if (fromRoot && pos == 0 && directory[0] == 0x3F && directory[1] == 0x00)
            continue;
        if (!card->selectDirectory(directory)) {
            traceMessage(&inv, "select df failed");
            return false;
        }
    }
    const CardFileId file = {path[last], path[last + 1]};
    const bool read = asn1Mode ? card->readAsn1Objects(file, out, true, true) : card->readFileBinary(file, out);
    if (!read) {
        ObjList<ByteBuffer> records;
        if (!card->readRecords(file, records)) {
            traceMessage(&inv, "read file failed");
            return false;
        }
        // Drops whatever the failed first read may have left in out.
        out.clear();
        for (int i = 0; i < records.count(); ++i) {
            const ByteBuffer& record = *records.at(i);
            // A record 01 20 30 05 loses 01 20, while one starting with 30 is kept whole.
            const int skip = record.size() > 2 && record[0] != 0x30 ? 2 : 0;
            out.insert(out.size(), record.data() + skip, record.size() - skip);
        }
    }
    traceMessage(&inv, "read file success");
    return true;
}
