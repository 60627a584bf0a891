// What a shared library file tells about itself before any of its code runs, read with elfutils'
// libelf from an open descriptor (or from bytes in memory), never by loading it:
//
//     platform::ElfLibrary elf = platform::readElfLibrary(fd);
//     if (!elf.readable || !elf.forThisProcess) ... the loader would skip it ...
//     if (!elf.exports("CT_init")) ... not a CT-API library ...
//     for (const std::string& entry : elf.searchPath) ... the folders its dependencies come from ...
//
// The file is outside input: a damaged or hostile file gives readable == false, never a crash.
// Only the ELF header, the section headers, the dynamic section and the dynamic symbol table
// are read (the same bytes the loader takes its exports and search path from).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct ElfLibrary {
    // An ELF file whose header, dynamic section and dynamic symbols could be read.
    bool readable = false;
    // A shared object (or position-independent program) of this process's class, byte order and
    // machine: one the loader of this process would take.
    bool forThisProcess = false;
    // The names of the functions and data it defines for others (global or weak, not hidden),
    // without version suffixes, in the table's order.
    std::vector<std::string> exported;
    // The entries of its RUNPATH and RPATH ("$ORIGIN/../lib", "/opt/x/lib", "" for an empty
    // one), split at ':', as written.
    std::vector<std::string> searchPath;

    bool exports(const std::string& name) const;
};

// Reads the file open at `fd` (from its start, with pread; the descriptor's offset is kept).
ElfLibrary readElfLibrary(int fd);
// Reads a file's bytes already in memory (the fuzz target).
ElfLibrary readElfLibrary(const unsigned char* data, std::size_t size);

// Whether an ELF header (the file's first bytes) is one of this process's class, byte order and
// machine; false for anything shorter than a header or no ELF file. Cheap: for the search of a
// bare name, which skips the files the loader would skip.
bool elfHeaderIsForThisProcess(const unsigned char* header, std::size_t size);

} // namespace platform
