// TempFileManager: composes unique names for temporary files, keeps a list of them, and can
// remove those files when it is destroyed.
//
// A name is composed from a base text ("tmp", or the given file name), optional parts
// (program name, process id, thread id, a process-wide counter) and an extension, in a
// directory (given, the manager's own, or a subdirectory named after the program in the
// private per-user temporary directory). The file is created, empty and with mode 0600,
// when the name is handed out, so no other party can take the name or put a link there;
// the caller opens it under the name (FS_READWRITE or FS_READWRITECREATE).
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

// Flags of tfmCreateTempName; 0 stands for TFM_DEFAULT.
enum : DWORD {
    TFM_FILE_NAME = 0x1,       // base text from the given name; extension from it when none is given
    TFM_PROGRAM = 0x2,         // "_" and the program name
    TFM_PROCESS = 0x4,         // "_" and the process id
    TFM_THREAD = 0x8,          // "_" and the thread id
    TFM_COUNTER = 0x10,        // candidates numbered by the process-wide counter
    TFM_NO_BLANKS = 0x20,      // blanks of the base text become "_"
    TFM_DEFAULT_DIR = 0x100,   // no directory given: the manager's, else the temporary directory
    TFM_DIR_PROGRAM = 0x200,   // a subdirectory with the program name
    TFM_DIR_PROCESS = 0x400,   // ... with the process id
    TFM_DIR_THREAD = 0x800,    // ... with the thread id
    TFM_DIR_NO_BLANKS = 0x1000, // blanks of the subdirectory name become "_"
    TFM_DEFAULT = 0x1FF,
};

class TempFileManager {
public:
    class TempEntry : public RPData {
    public:
        explicit TempEntry(const UniString& path) : path(path) {}
        UniString path; // full name of the temporary file
    };

    // With deleteOnDestroy, its files are also noted as the process's temporary files
    // (platform::noteTemporaryFile): removed at the program's exit even without this manager.
    explicit TempFileManager(DWORD deleteOnDestroy);
    // Removes the registered files first when deleteOnDestroy is set.
    ~TempFileManager();
    TempFileManager(const TempFileManager&) = delete;
    TempFileManager& operator=(const TempFileManager&) = delete;

    // Sets the manager's directory, with "/" appended.
    void setDirectory(const UniString& dir);
    const UniString& getDirectory() const { return directory; }

    // Composes a new name, creates the file exclusively, registers it and writes it to
    // name. With TFM_FILE_NAME the given name supplies the base text (and the extension
    // when `extension` is null or empty).
    bool tfmCreateTempName(DWORD flags, UniString& name, UniString dir, const char* extension);
    // tfmCreateTempName with the flags 0 and no directory.
    bool createTempName(UniString& name, const char* extension);

    // Removes the registered files (last first). An entry that somebody else still holds
    // is dropped and its file kept; a file that is already gone is dropped without leaving
    // an error. True when no entry is left.
    bool resetFiles();

    const ObjList<RP<TempEntry>>& getEntries() const { return entries; }

    // The next value of the process-wide name counter (1, 2, ...).
    static int nextNumber();

    // A name is taken by creating its file, empty, so that nobody else can take it. The file
    // operations that must make the file themselves (FileKW05::create) accept that
    // placeholder: true, once, when the path is still the empty regular file a manager made
    // for it (same file, nothing written); the placeholder is then handed over.
    static bool takePlaceholder(const std::string& path);

private:
    bool prepareDirectory(DWORD flags, UniString& dir, bool create);

    UniString directory;
    ObjList<RP<TempEntry>> entries;
    DWORD deleteOnDestroy;
};
