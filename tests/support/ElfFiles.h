// Edits of a shared library's bytes for the tests of what the loader reads, for files of this
// process's class and byte order (the project's own test libraries):
//
//     const std::string stripped = withoutSectionHeaders(readText(library));
//     const std::string named = withStringReplaced(readText(library), placeholder, "/tmp/x/libdep.so");
#pragma once

#include <string>

// Without section headers, as some vendors' stripping tools leave a library: e_shoff, e_shnum
// and e_shstrndx zeroed (the table's bytes stay, unnamed).
std::string withoutSectionHeaders(std::string bytes);

// With section headers that tell another story than the dynamic segment: the dynamic section's
// header and its string table's moved one entry and one byte on, the symbol table's string table
// pointed at the section names.
std::string withMisleadingSections(std::string bytes);

// With each NUL-ended string `from` (as a whole) replaced by `to`, which is no longer; NUL fills
// the rest. Empty when `from` is not there.
std::string withStringReplaced(std::string bytes, const std::string& from, const std::string& to);

// Whether any mapping of this process comes from the file at `path` (its device and inode, as
// stat reports them of each mapping's file, on every file system): whatever name the loader
// knows it by, and also if it was mapped and not handed out.
bool isMapped(const std::string& path);
