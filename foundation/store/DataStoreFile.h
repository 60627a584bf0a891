// DataStoreFile: a data store over a file (foundation/store/DataStore.h).
//
// The store keeps its file closed between operations unless its owner opened it: an
// operation that finds the file closed opens it (FS_READ for reading, FS_READWRITE for
// writing) and closes it again before it returns. A windowed store shows only the file range
// (window start, window end); storeSubStore hands out such windows, sharing the file handle.
// A file store has no block access.
#pragma once

#include "foundation/store/DataStore.h"
#include "foundation/files/FileKW05.h"

class DataStoreFile : public DataStore {
public:
    DataStoreFile() = default;
    ~DataStoreFile() override;

    using DataStore::append;
    using DataStore::replace;

    bool storeSize(unsigned& size) override;
    bool storeRead(unsigned from, unsigned to, BYTE* dest) override;
    bool storeHasReadBlock() override;
    bool storeHasWriteBlock() override;
    bool append(unsigned length, const BYTE* bytes) override;
    bool storeWrite(unsigned pos, unsigned length, const BYTE* bytes) override;
    // Empties the file (reopened with FS_READWRITECREATE). Refused on a window.
    bool clear() override;
    // Rewrites the file without (from, to). On any failure the file keeps its former content
    // under its own name. Refused on a window.
    bool storeErase(unsigned from, unsigned to) override;
    bool storeSubStore(RP<DataStore>& out, unsigned from, unsigned to) override;
    // The store itself.
    bool getContentStore(RP<DataStoreFile>& out) override;

    // Closes the current file, names the file and opens it: FS_READ when readOnly is set,
    // else FS_READWRITE. The result is that of the open.
    bool setFile(const UniString& path, bool readOnly);
    // The same with an explicit open mode (FS_READ, FS_READWRITE, FS_READWRITECREATE).
    bool setFile(const UniString& path, int mode);

    FileKW05& getFile() { return file; }
    bool isWindowed() const { return windowed; }
    unsigned getWindowStart() const { return windowStart; }
    unsigned getWindowEnd() const { return windowEnd; }

protected:
    // Seam for tests of storeErase: asked before each step that follows the rename (6 opening
    // the former content, 7 creating the new file, 8 and 9 copying the kept ranges, 10
    // reopening the file); false makes that step fail. The default lets every step run.
    virtual bool eraseStepAllowed(int step);

private:
    DataStoreFile(const DataStoreFile&) = delete;
    DataStoreFile& operator=(const DataStoreFile&) = delete;

    // Opens the file in `mode` unless it is open; `opened` tells whether this call opened it.
    bool openFor(int mode, bool& opened);
    void closeIfOpened(bool opened);

    FileKW05 file;
    bool windowed = false;
    unsigned windowStart = 0;
    unsigned windowEnd = 0;
};
