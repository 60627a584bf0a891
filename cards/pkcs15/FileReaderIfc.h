// FileReaderIfc: how the PKCS#15 reader reaches the files of a card.
//
// The reader never sends a command itself. Whoever creates a reader hands it an object of
// this interface (the card service's one walks the card with SELECT and READ BINARY); the
// reader only names files by their PKCS#15 paths: consecutive two-byte file identifiers,
// optionally starting with the MF identifier 3F 00.
//
// Every read must leave exactly the file's bytes in `out` when it answers true, and answer
// false for any failure. The content is outside input: the reader checks everything it
// takes from it.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "platform/Win32Types.h"

class FileReaderIfc {
public:
    virtual ~FileReaderIfc();

    // The elementary file at the end of the path, the path walked from the MF.
    virtual bool readFromRoot(const ByteBuffer& path, ByteBuffer& out) = 0;
    // The same read with the path given as a pointer and a length, path and result copied
    // through buffers of its own. The PKCS#15 reader does not call it; the default forwards
    // to the first form.
    virtual bool readFromRoot(const BYTE* path, int pathLength, ByteVec& out);
    // The elementary file at the end of the path, walked from the currently selected DF.
    virtual bool readInSelectedDf(const ByteBuffer& path, ByteBuffer& out) = 0;
    // Selects a DF by its application identifier (SELECT by DF name).
    virtual bool selectDirectoryByApplId(const ByteBuffer& aid) = 0;

protected:
    FileReaderIfc() = default;
    FileReaderIfc(const FileReaderIfc&) = default;
    FileReaderIfc& operator=(const FileReaderIfc&) = default;
};
