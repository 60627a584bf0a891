// What a shared library file tells the system's loader about itself, read before any of its code
// runs, from an open descriptor (or from bytes in memory), never by loading it:
//
//     const platform::ElfLibrary elf = platform::readElfLibrary(fd, {"CT_init", "CT_data", "CT_close"});
//     if (!elf.readable || !elf.forThisProcess) ... the loader would not take it ...
//     if (!elf.exports("CT_init")) ... not a CT-API library ...
//     for (const std::string& entry : elf.searchPath) ... the folders its dependencies come from ...
//     for (const std::string& name : elf.needed) ... the dependencies it names ...
//
// What is read is what the loader reads, and nothing else:
// - the ELF header and the program headers (either class, either byte order);
// - the dynamic segment: the last PT_DYNAMIC, at its address, up to its DT_NULL;
// - through the same mapping, the string table (DT_STRTAB, bounded by DT_STRSZ) for the names of
//   DT_NEEDED, DT_AUXILIARY and DT_FILTER and for the search path: DT_RUNPATH, else DT_RPATH (the
//   loader ignores an RPATH beside a RUNPATH; of a tag given twice the last counts, as for it);
// - for each function name asked for, the hash table the loader looks names up in (DT_GNU_HASH
//   with its Bloom filter, else DT_HASH), and the symbols of DT_SYMTAB that its chain leads to,
//   each name compared where it stands: no other name is read, however many the file exports.
// Addresses are taken as the loader maps them: through the PT_LOAD segment that holds them, to
// its place in the file. Section headers play no part (the loader never reads them; a library may
// have none, and a section table that says otherwise changes nothing). Every address, offset,
// size and count is checked; bytes the file does not hold where the loader would read them, a
// string without its end, a dynamic segment without DT_NULL, a damaged hash table: the file is
// not readable. It is outside input: a damaged or hostile file gives readable == false, never a
// crash.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace platform {

struct ElfLibrary {
    // An ELF file whose header, program headers, dynamic segment and the tables looked into could
    // be read. Nothing below is filled for a file that is not.
    bool readable = false;
    // A shared object (or position-independent program) of this process's class, byte order and
    // machine: one the loader of this process would take.
    bool forThisProcess = false;
    // Those of the functions asked for that it offers to the loader's look-up: a symbol of the
    // name that its hash table leads to is a definition (not undefined; global, weak or unique;
    // of default or protected visibility; with a value unless absolute), and every such symbol of
    // the name is a function (STT_FUNC or STT_GNU_IFUNC). A data object or a thread-local
    // variable of that name offers no function. In the order asked.
    std::vector<std::string> exported;
    // The entries of its search path (RUNPATH, else RPATH: "$ORIGIN/../lib", "/opt/x/lib", ""
    // for an empty one), split at ':', as written.
    std::vector<std::string> searchPath;
    // Whether that search path is a RUNPATH (else an RPATH, or none): the loader takes an RPATH
    // also for the dependencies of the objects this one loads, a RUNPATH only for its own.
    bool runPath = false;
    // The names of DT_NEEDED, DT_AUXILIARY and DT_FILTER entries, as written, in their order.
    std::vector<std::string> needed;
    std::vector<std::string> auxiliary;
    std::vector<std::string> filters;

    bool exports(const std::string& name) const;
};

// Reads the file open at `fd` (from its start, with pread; the descriptor's offset is kept),
// looking up the functions named.
ElfLibrary readElfLibrary(int fd, const std::vector<std::string>& functions = {});
// The same for a descriptor whose status the caller took already (fstat): its size is the file's.
ElfLibrary readElfLibrary(int fd, const struct stat& status, const std::vector<std::string>& functions = {});
// Reads a file's bytes already in memory (the fuzz target).
ElfLibrary readElfLibrary(const unsigned char* data, std::size_t size,
                          const std::vector<std::string>& functions = {});

// Whether an ELF header (the file's first bytes) is one of this process's class, byte order and
// machine; false for anything shorter than a header or no ELF file. Cheap: for the search of a
// bare name, which skips the files the loader would skip.
bool elfHeaderIsForThisProcess(const unsigned char* header, std::size_t size);

} // namespace platform
