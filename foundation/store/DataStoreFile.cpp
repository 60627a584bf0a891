/*
 * Serves store operations from a file, either all of it or a window of it. Reads, writes and size
 * queries bracket their file access with openFor and closeIfOpened, so a file its owner opened
 * stays open. In a windowed store positions are relative to the window; they are checked against
 * its end and shifted by windowStart before they reach the file. Erasing renames the file aside
 * and rebuilds it from that former content, which goes back in place if a step fails.
 */
#include "foundation/store/DataStoreFile.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/store/DataStoreAccess.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/files/File.h"
#include "foundation/files/TempFileManager.h"

#include <cstdint>

#include <unistd.h>

DataStoreFile::~DataStoreFile() = default;

// When the file is already open, mode is ignored and the operation runs in whatever mode the owner
// chose.
bool DataStoreFile::openFor(int mode, bool& opened)
{
    opened = false;
    if (file.isOpen())
        return true;
    if (!file.open(mode))
        return false;
    opened = true;
    return true;
}

void DataStoreFile::closeIfOpened(bool opened)
{
    if (opened)
        file.close();
}

bool DataStoreFile::eraseStepAllowed(int)
{
    return true;
}

// A bool argument picks this overload, an int the next one. The file stays open afterwards, so
// later operations skip their own open and close.
bool DataStoreFile::setFile(const UniString& path, bool readOnlyOpen)
{
    file.close();
    file.setFileName(path);
    return file.open(readOnlyOpen);
}

bool DataStoreFile::setFile(const UniString& path, int mode)
{
    file.close();
    file.setFileName(path);
    return file.open(mode);
}

bool DataStoreFile::storeSize(unsigned& s)
{
    CTX_SCOPE("DataStoreFile::storeSize");
    s = 0;
    bool opened = false;
    if (!openFor(FS_READ, opened))
        return false;
    DWORD fileSize = 0;
    const bool ok = file.size(fileSize);
    closeIfOpened(opened);
    if (!ok)
        return false;
    // The window's bounds alone give the size; the file's size only serves to detect a file
    // shorter than the window's end. On failure s is 0.
    if (windowed) {
        if (fileSize < windowEnd) {
            ctxError(ctx, "subStreamTo > ssize stream corrupt");
            return false;
        }
        s = windowEnd - windowStart;
    } else {
        s = fileSize;
    }
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "ssize(%u)", s);
    return true;
}

bool DataStoreFile::storeRead(unsigned from, unsigned to, BYTE* dest)
{
    CTX_SCOPE("DataStoreFile::storeRead");
    // Unlike in DataStoreAccess::copy, an empty range is an error here, so callers have to filter
    // it out.
    if (from >= to) {
        ctxError(ctx, "from >= to");
        return false;
    }
    if (windowed) {
        // As from < to, checking to covers both, and the additions below cannot wrap. In a window
        // (100, 150) the read (10, 50) becomes (110, 150), while (10, 51) is refused.
        if (std::uint64_t(to) + windowStart > windowEnd) {
            ctxError(ctx, "to > subStreamTo");
            return false;
        }
        from += windowStart;
        to += windowStart;
    }
    bool opened = false;
    if (!openFor(FS_READ, opened))
        return false;
    const bool ok = file.read(from, to, dest);
    closeIfOpened(opened);
    return ok;
}

// With no blocks on either side, a copy between two file stores takes the streaming loop of
// DataStoreAccess::copy.
bool DataStoreFile::storeHasReadBlock()
{
    return false;
}

bool DataStoreFile::storeHasWriteBlock()
{
    return false;
}

bool DataStoreFile::append(unsigned length, const BYTE* bytes)
{
    CTX_SCOPE("DataStoreFile::storeWrite");
    // On a window the end is the window's, not the file's: appending 10 bytes to (100, 150) writes
    // to (150, 160), even where the file already has bytes, and the window becomes (100, 160).
    if (windowed)
        return storeWrite(windowEnd - windowStart, length, bytes);
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    if (length == 0)
        return true;
    bool opened = false;
    if (!openFor(FS_READWRITE, opened))
        return false;
    const bool ok = file.writeAppend(length, bytes);
    closeIfOpened(opened);
    return ok;
}

bool DataStoreFile::storeWrite(unsigned pos, unsigned length, const BYTE* bytes)
{
    CTX_SCOPE("DataStoreFile::storeWrite");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    if (length == 0)
        return true;
    std::uint64_t start = pos;
    if (windowed) {
        start += windowStart;
        // Starting exactly at windowEnd is allowed and extends the window once the write has
        // succeeded; starting beyond it would leave a gap.
        if (start > windowEnd) {
            ctxError(ctx, "stream size to short sub");
            return false;
        }
    }
    const std::uint64_t end = start + length;
    if (end > UINT32_MAX) {
        ctxError(ctx, "write beyond the 32-bit file range (%u, %u)", pos, length);
        return false;
    }
    bool opened = false;
    if (!openFor(FS_READWRITE, opened))
        return false;
    const bool ok = file.write(static_cast<DWORD>(start), static_cast<DWORD>(end), bytes);
    closeIfOpened(opened);
    if (ok && windowed && windowEnd < end)
        windowEnd = static_cast<unsigned>(end);
    return ok;
}

bool DataStoreFile::clear()
{
    CTX_SCOPE("DataStoreFile::clear");
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    // A window shows part of a file that other bytes share; emptying the file would destroy them.
    if (windowed) {
        ctxError(ctx, "not supported on a window (%u, %u)", windowStart, windowEnd);
        return false;
    }
    // A file that was open ends up open again, now in FS_READWRITECREATE mode; one that was closed
    // is closed again.
    const bool wasOpen = file.isOpen();
    file.close();
    if (!file.open(static_cast<int>(FS_READWRITECREATE)))
        return false;
    if (!wasOpen)
        file.close();
    return true;
}

bool DataStoreFile::storeErase(unsigned from, unsigned to)
{
    CTX_SCOPE("DataStoreFile::storeErase");
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "erase: %u<->%u", from, to);
    if (to < from) {
        ctxError(ctx, "from(%i) > to(%i)", from, to);
        return false;
    }
    if (readOnly) {
        ctxError(ctx, "no write access");
        return false;
    }
    if (windowed) {
        ctxError(ctx, "not supported on a window (%u, %u)", windowStart, windowEnd);
        return false;
    }

    const UniString path = file.getFileName();
    const int mode = file.getMode();
    file.close();

    // The former content gets a temporary name beside the file.
    UniString tempName = path;
    {
        // Staying in the file's own directory keeps the rename within one file system.
        std::string dir = File::dirName(path.getAnsiString());
        if (dir.empty())
            dir.push_back('.');
        TempFileManager names(0);
        if (!names.tfmCreateTempName(0, tempName, UniString(dir), "tmp")) {
            file.open(mode);
            return false;
        }
    }
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "renaming %s to %s", path.getAnsiString().c_str(), tempName.getAnsiString().c_str());
    if (!File::renameFile(path, tempName)) {
        ::unlink(tempName.getAnsiString().c_str()); // the empty placeholder of the name
        file.open(mode);
        return false;
    }

    // From here on the former content lives only under the temporary name: every failure
    // puts it back under the file's own name.
    bool ok = false;
    RP<DataStoreFile> former(new DataStoreFile);
    RP<DataStoreFile> fresh(new DataStoreFile);
    // ok is set after the last step, so a break at any point leads to the restore below.
    do {
        if (!eraseStepAllowed(6) || !former->setFile(tempName, true)) {
            reportFormlessErrorInsert(ctx, "failed to open %s", tempName.getAnsiString().c_str());
            break;
        }
        if (!eraseStepAllowed(7) || !fresh->setFile(path, static_cast<int>(FS_READWRITECREATE)))
            break;
        if (ctxIsTraced(ctx))
            ctxPrintf(ctx, "copy segments");
        // Erasing (20, 30) from 100 bytes copies (0, 20) to 0 and (30, 100) to 20, which leaves 90
        // bytes.
        if (from != 0 && (!eraseStepAllowed(8) || !DataStoreAccess::copy(former.get(), 0, from, fresh.get(), 0)))
            break;
        unsigned formerSize = 0;
        if (!former->storeSize(formerSize))
            break;
        // Equality means that the erased range reaches the end and nothing follows it. If to lies
        // beyond the end, the copy refuses the reversed range and the former content is put back.
        if (formerSize != to) {
            if (ctxIsTraced(ctx))
                ctxPrintf(ctx, "copy [%u,%u) to %u, siz=%u", to, formerSize, from, formerSize);
            if (!eraseStepAllowed(9) || !DataStoreAccess::copy(former.get(), to, formerSize, fresh.get(), from))
                break;
        }
        fresh = nullptr; // closes the new file
        file.setFileName(path);
        if (!eraseStepAllowed(10) || !file.open(mode))
            break;
        ok = true;
    } while (false);

    if (ok) {
        // Marked for deletion only now, with the rebuilt file open under its own name; until then
        // this is the one complete copy.
        former->getFile().setDeleteOnDestroy(true);
        former = nullptr; // deletes the former content
        return true;
    }

    // Both stores are released before the rename, so neither keeps its file open during it. The
    // rename then replaces a partly written new file.
    fresh = nullptr;
    former = nullptr;
    file.close();
    if (!File::renameFile(tempName, path))
        reportFormlessErrorInsert(ctx, "former content of %s kept in %s", path.getAnsiString().c_str(),
                                  tempName.getAnsiString().c_str());
    file.open(mode);
    return false;
}

bool DataStoreFile::storeSubStore(RP<DataStore>& out, unsigned from, unsigned to)
{
    CTX_SCOPE("DataStoreFile::storeSubStoreF");
    DataStoreFile* sub = new DataStoreFile;
    // out owns the new store from here on, so setting it to nullptr on an error releases it.
    out = sub;
    if (to < from) {
        ctxError(ctx, "from > to");
        out = nullptr;
        return false;
    }
    unsigned newStart = from;
    unsigned newEnd = to;
    // Positions are relative to this window: (10, 30) of a window (100, 150) becomes (110, 130).
    // The check against windowEnd keeps the new window inside this one.
    if (windowed) {
        if (std::uint64_t(from) + windowStart > UINT32_MAX) {
            ctxError(ctx, "from < subStreamFrom");
            out = nullptr;
            return false;
        }
        if (std::uint64_t(to) + windowStart > windowEnd) {
            ctxError(ctx, "to > subStreamTo");
            out = nullptr;
            return false;
        }
        newStart = from + windowStart;
        newEnd = to + windowStart;
    } else {
        unsigned s = 0;
        if (!storeSize(s)) {
            out = nullptr;
            return false;
        }
        if (to > s) {
            ctxError(ctx, "stream size to short sub");
            out = nullptr;
            return false;
        }
    }
    sub->file = file;
    sub->windowed = true;
    // The bounds are copied, so when one window grows later, the other keeps its own end.
    sub->windowStart = newStart;
    sub->windowEnd = newEnd;
    return true;
}

bool DataStoreFile::getContentStore(RP<DataStoreFile>& out)
{
    out = this;
    return true;
}
