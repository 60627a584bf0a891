/*
 * Maps the pointer-and-length read onto the ByteBuffer form that implementations supply.
 */
#include "cards/pkcs15/FileReaderIfc.h"

FileReaderIfc::~FileReaderIfc() = default;

bool FileReaderIfc::readFromRoot(const BYTE* path, int pathLength, ByteVec& out)
{
    // A null path counts as empty, whatever pathLength says.
    const ByteBuffer pathCopy(path, path != nullptr ? pathLength : 0);
    ByteBuffer result;
    if (!readFromRoot(pathCopy, result))
        return false;
    out.assign(result);
    return true;
}
