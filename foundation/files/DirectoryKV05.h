// DirectoryKV05: lists a directory's files that match a suffix, in portions when asked,
// keeping its search open between calls so that the next call goes on where the last one
// stopped; and creates a directory together with its missing parents.
#pragma once

#include "foundation/core/UniString.h"

#include <string>
#include <vector>

#include <dirent.h>

class DirectoryKV05 {
public:
    DirectoryKV05();
    ~DirectoryKV05();
    DirectoryKV05(const DirectoryKV05&) = delete;
    DirectoryKV05& operator=(const DirectoryKV05&) = delete;

    // Appends the full paths of the directory's files (not directories) that match the
    // suffix: "*.<suffix>" when suffixIsExtension is set (the extension must then also be as
    // long as the suffix, unless the suffix is "*"), the suffix as a pattern otherwise. "*"
    // and "?" are wildcards and the match ignores case. With maxCount >= 0 at most maxCount
    // files are examined per call, and the next call with the same directory and suffix goes
    // on from there. A relative directory is taken below the current directory.
    // 1, or -1 when the directory is empty, does not exist or nothing matches.
    int listFiles(const std::string& directory, const std::string& suffix, std::vector<std::string>& list,
                  int maxCount, bool suffixIsExtension);

    // Creates the directory and every missing parent; true when it exists at the end.
    bool createDirectoryRecursive(const UniString& path);

    // Whether a listing is running (its search open between calls).
    bool isSearchOpen() const { return findHandle != nullptr; }

private:
    struct FindData {
        std::string name;
        bool isDirectory = false;
    };

    void openFindHandle(const std::string& directory, const std::string& searchPath, const std::string& pattern,
                        const std::string& suffix);
    // Moves to the next entry that matches the pattern; false (search closed) at the end.
    bool findNext();
    void closeFindHandle();

    DIR* findHandle;          // null when no search is open
    FindData findData;       // the entry on which the open search stands
    std::string directory;   // the directory argument of the open search
    std::string suffix;      // its suffix argument
    std::string searchPath;  // the directory searched, ending in "/"
    std::string pattern;     // the pattern matched
};
