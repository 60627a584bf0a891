// Pkcs15::FileReader: the file access of the PKCS#15 reader's parts, and
// Pkcs15::ApplicationFileReader, which turns a path of one PKCS#15 application into a card
// read.
//
// A FileReader forwards to the FileReaderIfc it was given; it never owns it. Each reader
// hands its own FileReaderIfc down to every part it creates, so two readers over two cards
// never read each other's files.
//
// ApplicationFileReader::read chooses one of three strategies for a path:
//   - absolute (3F 00 ...): read from the MF as it stands;
//   - relative, the application has a path: the application path and the path, from the MF;
//   - relative, the application was selected by its AID: select the AID again, then read in
//     the selected DF (another read may have moved the card's current DF in between).
// A relative path with neither fails with "No strategie known to read file". The bytes read
// are then cut to the path's index and length (Path::getValidRange).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"

class FileReaderIfc;

namespace Pkcs15 {

class Path;

class FileReader {
public:
    explicit FileReader(FileReaderIfc* files = nullptr) : files(files) {}
    virtual ~FileReader() = default;
    FileReader(const FileReader&) = default;
    FileReader& operator=(const FileReader&) = default;

    // The forwarded reads; false when there is no FileReaderIfc.
    bool readFromRoot(const ByteBuffer& path, ByteBuffer& out);
    bool readInSelectedDf(const ByteBuffer& path, ByteBuffer& out);
    bool selectDirectoryByApplId(const ByteBuffer& aid);

    FileReaderIfc* getFileReaderIfc() const { return files; }
    void setFileReaderIfc(FileReaderIfc* fileReader) { files = fileReader; }

private:
    FileReaderIfc* files;  // not owned
};

class ApplicationFileReader : public FileReader {
public:
    // `applicationPath` (not owned, may be null for none) is the application's path without
    // the leading 3F 00; it is read at every call, so it may change after construction.
    explicit ApplicationFileReader(FileReaderIfc* files = nullptr,
                                   const ByteBuffer* applicationPath = nullptr,
                                   const ByteBuffer& selectAid = ByteBuffer())
        : FileReader(files), applicationPath(applicationPath), selectAid(selectAid)
    {
    }

    // Reads the file the path names and cuts it to the path's range. Failures of the card
    // read bring no text of their own.
    bool read(TraceContext* caller, const Path& path, ByteBuffer& out);

    const ByteBuffer* applicationPath;  // not owned; null counts as empty
    ByteBuffer selectAid;               // empty unless the application was selected by AID
};

}  // namespace Pkcs15
