// Path texts and file operations: splitting paths, testing, copying, renaming and removing
// files, creating and listing directories, deleting files by extension.
//
// Paths are narrow UTF-8 texts unless an operation takes a UniString. The separator is "/";
// a backslash is accepted in input and becomes "/" when a path is normalised
// (getFileNameWithoutDQ), which most operations do first. There are no drive letters, UNC
// paths or short names.
//
// Failures give false (or -1) and leave their explanation in the calling thread's error
// chain (foundation/core/ErrorInfo.h).
#pragma once

#include "foundation/core/CleanUpSingleton.h"
#include "foundation/core/UniString.h"
#include "platform/PosixWrite.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ProgramFolder;
}

// The status that File::remove and File::renameFile leave in their out parameter.
enum FileResult : std::int32_t {
    FR_OK = 1,               // removed, or renamed
    FR_ACCESS_DENIED = 2,    // EACCES
    FR_FAILED = 3,           // any other failure; set before every attempt
    FR_NOT_FOUND = 4,        // ENOENT
    FR_INVALID_ARGUMENT = 5, // EINVAL (renaming only)
};

// The normalised path: one pair of enclosing double quotes removed, every backslash turned
// into "/". An opening quote without a closing one is removed on its own.
std::string getFileNameWithoutDQ(const std::string& path);

// Lower-cases A to Z in place (from the last byte to the first); other bytes stay.
void tolower(std::string& text);

// The path without one pair of enclosing double quotes: when the path is longer than one
// character and starts and ends with a quote, `spare` receives the inner text and is
// returned; otherwise the path itself is returned.
const UniString& stripDoubleQuotes(const UniString& path, UniString& spare);

class File {
public:
    File() = delete;

    // --- Path texts (no file system access) ---

    // "/".
    static std::string pathSeparator();
    // Appends "/" unless the path is empty or already ends with "/" or "\".
    static void addPathSeparator(UniString& path);
    static std::string addPathSeparator(const std::string& path);
    // True when the path is empty or ends with a separator.
    static bool endsWithSeparator(const std::string& path);
    // The file-name part: the text after the last separator, the whole text without one.
    static std::string fileName(const std::string& path);
    static std::string fileName(const char* path) { return fileName(std::string(path ? path : "")); }
    static UniString fileName(const UniString& path);
    // The directory part without its final separator; empty for a bare name. The directory
    // of a file directly under the root ("/a.txt") is "/".
    static std::string dirName(const std::string& path);
    // The extension without its dot, or empty; a dot in a directory name never counts.
    static std::string fileExtension(const std::string& path, bool lowerCase);
    // The path without its last `count` extensions (with or without their dots).
    static std::string removeFileExtension(const std::string& path, bool withDot, int count);
    // The narrow path handed to the system: the UTF-8 text with every backslash as "/".
    static std::string nativePath(const UniString& path);
    static std::string nativePath(const std::string& path);

    // --- File system ---

    // True when the path names an existing file that is not a directory.
    static bool fileExist(const std::string& path);
    // True when the path names an existing directory. No message.
    static bool isDirectory(UniString path);
    // Always false here: there are no UNC paths.
    static bool isUncPath(const UniString& path);
    // Copies the source's bytes to the destination. The destination is replaced as a whole
    // (written to a new file beside it, then renamed over it), so a failure never leaves a
    // partial destination in place of the old one.
    static bool copy(const UniString& source, const UniString& destination);
    // Replaces the file at the path as a whole with the bytes (or what `write` puts into the
    // open file): platform::replaceFile (platform/ProgramFolder.h), a temporary file beside it
    // named by the rule, flushed to disk and renamed over it. A failure is reported with its step
    // (and a refusal on the way with the link or folder refused) and leaves the old file as it
    // was; `outcome`, when given, receives the whole result, for a caller that tells the holder
    // of a refusal.
    static bool replaceFile(const std::string& path, const platform::ReplaceRule& rule, const void* data,
                            std::size_t size, platform::ReplaceResult* outcome = nullptr);
    static bool replaceFile(const std::string& path, const platform::ReplaceRule& rule,
                            const std::function<bool(int fd)>& write, platform::ReplaceResult* outcome = nullptr);
    // The same for the file `name` of a folder reached by the rule of the program's files
    // (platform/ProgramFolder.h): written inside that folder; a link or anything but a regular
    // file at the name is refused.
    static bool replaceFile(const platform::ProgramFolder& folder, const std::string& name,
                            const platform::ReplaceRule& rule, const std::function<bool(int fd)>& write);
    // The mode rule that keeps an old file's permission bits (a new file: 0666 less the umask).
    static std::optional<mode_t> oldFileMode(const struct stat* old);
    // Creates the directory and every missing parent.
    static bool createDirectory(const UniString& path);
    // Removes a file; status as FileResult. Repeats on EACCES when RenameFileConstraints asks.
    static bool remove(const std::string& path, FileResult& status);
    static bool remove(const std::string& path);
    // Gives the file a new name; an existing file of that name is replaced. Across file
    // systems the file is copied and the source removed.
    static bool renameFile(const UniString& from, const UniString& to, FileResult& status);
    static bool renameFile(const UniString& from, const UniString& to);
    // Appends the subdirectories of `directory` (not "." and "..", not symbolic links) as
    // full paths; a relative directory is taken below the current directory. 1, or -1 when
    // the directory is empty or cannot be read.
    static int listDirectories(const std::string& directory, std::vector<std::string>& list);
    // Removes the directory's files whose extension is `extension` (case-insensitive, same
    // length), first in its subdirectories when recursive is set. Always 0.
    static int deleteFiles(const std::string& directory, const std::string& extension, bool recursive);
};

// The process-wide policy for repeated remove/rename attempts and for a directory whose
// files must keep their names. Nothing changes the defaults in the program itself.
class RenameFileConstraints : public CleanUpSingleton {
public:
    static RenameFileConstraints* getInstance();

    bool hasProtectedDirectory() const { return !protectedDirectory.isEmpty(); }
    // False when the path's directory (with "/" appended, lower-cased) equals
    // protectedDirectory exactly.
    bool isRenameAllowed(UniString path) const;

    void release() override;
    ~RenameFileConstraints() override = default;

    bool retryOnFailure = false; // a failed attempt may be repeated
    int maxRetries = 1;          // repetitions after the first attempt
    int retryDelayMs = 1;        // pause before each repetition
    UniString protectedDirectory; // lower-case, ending in "/"

private:
    RenameFileConstraints() = default;
    static std::atomic<RenameFileConstraints*> instance;
};
