// FileKW05: a named file on disk, opened in one of three modes, read and written by
// position, measured, tested and deleted. Several FileKW05 objects may share one open file
// through a reference-counted SharedFileHandle, which owns the stream and can delete the
// file when its last holder lets it go (temporary files).
//
// Positions and sizes are 32-bit. Every write is flushed at once. Paths are UniStrings;
// a backslash in a path is taken as "/". Failures give false and leave their explanation in
// the calling thread's error chain.
#pragma once

#include "foundation/files/File.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

#include <cstddef>
#include <cstdio>

class ByteBuffer;

// Open modes.
enum {
    FS_READ = 1,            // "rb"
    FS_READWRITE = 2,       // "r+b"
    FS_READWRITECREATE = 3, // "w+b": creates or empties the file; remembered as FS_READWRITE
};

class SharedFileHandle : public RPData {
public:
    SharedFileHandle();
    ~SharedFileHandle() override;
    SharedFileHandle(const SharedFileHandle&) = delete;
    SharedFileHandle& operator=(const SharedFileHandle&) = delete;

    // Closes the stream first when the path differs from the current one.
    void setFileName(const UniString& path);
    UniString getFileName() const { return path; }

    // Opens in the given mode. Nothing happens (true) when the mode is the one remembered;
    // otherwise the stream is closed first, and mode 0 ends there.
    bool open(int mode);
    bool close();
    // Creates (or empties) the file and opens it for reading and writing; false when a
    // stream is open.
    bool create();

    // Names the file after a new temporary name (in the directory given, else the private
    // temporary directory) and marks it for deletion with the handle.
    bool setTempFileName(const UniString& nameTemplate, const char* extension,
                         const UniString& directory = UniString());
    void setDeleteOnDestroy(bool value) { deleteOnDestroy = value; }
    bool getDeleteOnDestroy() const { return deleteOnDestroy; }

    FILE* getStream() const { return stream; }
    int getMode() const { return mode; }
    bool getFlushAfterWrite() const { return flushAfterWrite; }

private:
    bool deleteOnDestroy;
    bool flushAfterWrite;
    UniString path;
    FILE* stream;
    int mode; // 0 closed, FS_READ, FS_READWRITE
};

class FileKW05 {
public:
    FileKW05();
    // Both share the other's handle.
    FileKW05(const FileKW05& other);
    FileKW05& operator=(const FileKW05& other);
    ~FileKW05();

    void setFileName(const UniString& path) { fileHandle->setFileName(path); }
    UniString getFileName() const { return fileHandle->getFileName(); }
    bool setTempFileName(const UniString& nameTemplate, const char* extension,
                         const UniString& directory = UniString())
    {
        return fileHandle->setTempFileName(nameTemplate, extension, directory);
    }
    void setDeleteOnDestroy(bool value) { fileHandle->setDeleteOnDestroy(value); }

    bool isOpen() const { return fileHandle->getStream() != nullptr; }
    int getMode() const { return fileHandle->getMode(); }
    // FS_READ when readOnly is set, else FS_READWRITE.
    bool open(bool readOnly);
    bool open(int mode) { return fileHandle->open(mode); }
    bool close() { return fileHandle->close(); }
    // True when the file is open, otherwise whether it exists on disk.
    bool exists() const;
    // Creates a file that does not exist yet, opened for reading and writing. The empty file
    // a temporary-file manager made to take the name counts as not existing (once).
    bool create();
    // Closes and removes the file.
    bool deleteFile();

    // The bytes [from, to) into destination (to - from bytes).
    bool read(DWORD from, DWORD to, void* destination);
    // The whole file into the buffer.
    bool read(ByteBuffer& destination);
    // to - from bytes at position from.
    bool write(DWORD from, DWORD to, const void* bytes);
    // length bytes at the end of the file.
    bool writeAppend(DWORD length, const void* bytes);
    // The file's size (open or closed); an open file keeps its position.
    bool size(DWORD& size);

    SharedFileHandle* getHandle() const { return fileHandle.get(); }

    // Opens a stream on the path with the mode text ("rb", "r+b", "w+b"). The stream is
    // closed on exec. On failure the error names the path, the mode and the system error.
    static bool fopenU(const UniString& path, const char* modeText, FILE*& stream);
    // True when the path names an existing file that is not a directory. A missing file or
    // directory is no error.
    static bool isFile(const UniString& path);
    // Short (8.3) names do not exist here: the path is left unchanged and the result is true.
    static bool longPath(UniString& path);
    // Whether the file is open anywhere else. true with exclusive set when nobody else has
    // it open, true with exclusive clear when somebody does; false (with an error) when the
    // file cannot be opened for reading and writing, a missing file included.
    static bool hasExclusiveFileAccess(const UniString& path, bool& exclusive);

    // Test seam: the function that writes to streams (fwrite by default; null restores it).
    using WriteFunction = std::size_t (*)(const void* data, std::size_t size, std::size_t count, FILE* stream);
    static void setWriteFunction(WriteFunction function);

private:
    RP<SharedFileHandle> fileHandle;
};
