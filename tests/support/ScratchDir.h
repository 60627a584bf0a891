// A fresh private directory for one test (mode 0700), removed with everything in it at the end.
// Its name holds umlauts and a space, as a German holder's folders do ("palvorin-test-Jürgen
// Größmann-XXXXXX"), so that every path a test makes in it goes beyond ASCII.
//
//     ScratchDir dir;                      // below /tmp
//     writeText(dir / "a.txt", "payload");
//     ScratchDir other("/dev/shm");        // below another base, e.g. a second file system
//
// The constructor throws std::runtime_error when the directory cannot be made (GoogleTest
// reports that as a failure of the test).
#pragma once

#include <string>
#include <vector>

class ScratchDir {
public:
    explicit ScratchDir(const std::string& base = "/tmp");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a name inside the directory.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The names of the entries directly inside, sorted.
    std::vector<std::string> names() const;
    // Copies a file into the directory under `name`: the copy's path, or "" on failure.
    std::string copyIn(const std::string& source, const std::string& name) const;

private:
    std::string path_;
};
