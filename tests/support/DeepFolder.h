// A folder at the end of a chain of folders of short names below a scratch folder, made name by
// name (mkdirat), so that its path may run to any length, past the system's limit (PATH_MAX)
// too; removed name by name with the object.
//
//     DeepFolder deep(scratch.path(), 4100);   // deep.path(): 4,100 bytes, names of nine letters
//     const std::string library = deep.copyIn(CtApiTestLibrary::fullPath(), "libctapi-deep.so");
#pragma once

#include <cstddef>
#include <string>

class DeepFolder {
public:
    // The folder's path is `length` bytes long: `base`, then "/" and nine letters each, the last
    // name filling up (at least one letter).
    DeepFolder(const std::string& base, std::size_t length);
    ~DeepFolder();
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    const std::string& path() const { return path_; }
    // The file `source` copied into the folder as `name`, through descriptors (mode 0755); its path.
    std::string copyIn(const std::string& source, const std::string& name) const;

private:
    // The folder open (O_DIRECTORY), reached name by name from `base`; -1 when it is not there.
    int open() const;

    std::string base_;
    std::string first_;  // the first name below base, where the removal starts
    std::string path_;
};

// A path of `length` bytes in deep folders, nothing made: `folder`, then "/" and nine letters
// each, the last name filled up so that the path ends in `name` (which brings its own "/").
std::string deepPathTo(const std::string& folder, std::size_t length, const std::string& name);

// A path of `length` characters in folders of short names: "/" and nine `letter`s each, the last
// name filling up; nothing made.
std::wstring deepPathOf(std::size_t length, wchar_t letter = L'v');
