// Edits of a shared library's bytes for the tests of what the loader reads, for files of this
// process's class and byte order (the project's own test libraries):
//
//     const std::string stripped = withoutSectionHeaders(readText(library));
//     const std::string named = withStringReplaced(readText(library), placeholder, "/tmp/x/libdep.so");
//     const OriginMiddleware vendor = plantOriginMiddleware(PALVORIN_ORIGIN_DIR, "libpalvorinorigin.so", folder);
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// A name for a shared library, "lib<stem><n>.so" (n counting up in the process), that no earlier
// run of a test in this process gave the loader. A library once loaded stays loaded, and the
// loader takes a dependency it knows by its name instead of looking for it: a test that shows
// where a dependency is found and mapped names it afresh on each run, in the copies that need it
// and in its own DT_SONAME (copyLibrary), or a second run in the process finds its copy unmapped.
std::string freshLibraryName(const std::string& stem);

// A copy of the library `source` at `target` (mode 0644), each (from, to) of `renames` written
// over as withStringReplaced does: the copy's path, or empty, with nothing written, when
// `source` cannot be read or lacks one of the strings.
using LibraryRenames = std::vector<std::pair<std::string, std::string>>;
std::string copyLibrary(const std::string& source, const std::string& target, const LibraryRenames& renames = {});

// Vendor middleware as sim/origin builds it: the library `name` of `originFolder` copied into
// `folder`, and beside it the dependency it needs by name (libpalvorinorigindep.so), named afresh
// in both. Empty paths where a copy failed.
struct OriginMiddleware {
    std::string library;
    std::string dependency;
};
OriginMiddleware plantOriginMiddleware(const std::string& originFolder, const std::string& name,
                                       const std::string& folder);
