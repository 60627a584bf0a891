// A private temporary directory for one test, removed with everything in it when the object
// goes.
#pragma once

#include <string>

class ScratchDirectory {
public:
    // Creates "$TMPDIR/palvorin-test-XXXXXX" (mode 0700). path() is empty when that failed.
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return dir; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;
    // Copies a file into the directory under `name`; the copy's path, or empty on failure.
    std::string copyIn(const std::string& source, const std::string& name) const;

private:
    std::string dir;
};
