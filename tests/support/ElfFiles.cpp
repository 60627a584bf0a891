/*
 * Edits ELF images held as strings and tells from /proc/self whether a file is mapped. The section
 * edits check the image and copy out its ELF header, then read, change and write back single table
 * entries inside the string. An empty string stands for failure throughout: the edits return it,
 * and copying a library passes it through its renames and then writes nothing. Planting the
 * middleware builds on that copy, with one fresh name shared by both files.
 */
#include "support/ElfFiles.h"

#include "support/TextFiles.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool header(const std::string& bytes, ElfW(Ehdr)& out)
{
    if (bytes.size() < sizeof out || bytes.compare(0, SELFMAG, ELFMAG) != 0)
        return false;
    std::memcpy(&out, bytes.data(), sizeof out);
    // section() and putSection() step by the size of Shdr and check no bounds, so the entry size
    // and the table's end are settled here: with 64-byte entries, e_shoff 1000 and e_shnum 10 need
    // 1640 bytes.
    return out.e_shentsize == sizeof(ElfW(Shdr)) && out.e_shoff + out.e_shnum * sizeof(ElfW(Shdr)) <= bytes.size();
}

ElfW(Shdr) section(const std::string& bytes, const ElfW(Ehdr)& file, std::size_t index)
{
    // Copied rather than cast, as the table may lie unaligned in the string. The index must be
    // below e_shnum.
    ElfW(Shdr) entry {};
    std::memcpy(&entry, bytes.data() + file.e_shoff + index * sizeof entry, sizeof entry);
    return entry;
}

void putSection(std::string& bytes, const ElfW(Ehdr)& file, std::size_t index, const ElfW(Shdr)& entry)
{
    std::memcpy(bytes.data() + file.e_shoff + index * sizeof entry, &entry, sizeof entry);
}

} // namespace

std::string withoutSectionHeaders(std::string bytes)
{
    ElfW(Ehdr) file {};
    if (!header(bytes, file))
        return {};
    // e_shentsize stays, so header() still accepts the result, now as a file with no sections.
    file.e_shoff = 0;
    file.e_shnum = 0;
    file.e_shstrndx = 0;
    std::memcpy(bytes.data(), &file, sizeof file);
    return bytes;
}

std::string withMisleadingSections(std::string bytes)
{
    ElfW(Ehdr) file {};
    if (!header(bytes, file))
        return {};
    for (std::size_t i = 0; i < file.e_shnum; ++i) {
        ElfW(Shdr) entry = section(bytes, file, i);
        if (entry.sh_type == SHT_DYNAMIC) {
            entry.sh_offset += sizeof(ElfW(Dyn));
            // sh_link comes from the file and is used as an index, so it is checked before
            // section() reads there.
            if (entry.sh_link < file.e_shnum) {
                ElfW(Shdr) strings = section(bytes, file, entry.sh_link);
                // A name looked up through this header loses its first letter: "libdep.so" reads
                // as "ibdep.so". The program headers are left alone.
                strings.sh_offset += 1;
                putSection(bytes, file, entry.sh_link, strings);
            }
            putSection(bytes, file, i, entry);
        } else if (entry.sh_type == SHT_DYNSYM) {
            entry.sh_link = file.e_shstrndx;
            putSection(bytes, file, i, entry);
        }
    }
    return bytes;
}

std::string withStringReplaced(std::string bytes, const std::string& from, const std::string& to)
{
    // A longer text would run into the string that follows.
    if (to.size() > from.size())
        return {};
    // With the NUL in the search, a string that only begins with `from` does not match.
    const std::string whole = from + '\0';
    bool found = false;
    for (std::size_t at = bytes.find(whole); at != std::string::npos; at = bytes.find(whole, at + 1)) {
        // A match inside a longer string is its tail, as "dep.so" in "libdep.so", and is left as
        // it is.
        if (at > 0 && bytes[at - 1] != '\0')
            continue;
        // The length must not change, or every later offset in the file would be wrong: 10
        // characters replaced by 7 are written as 7 and 4 NULs, 11 bytes as before.
        bytes.replace(at, whole.size(), to + std::string(whole.size() - to.size(), '\0'));
        found = true;
    }
    return found ? bytes : std::string();
}

bool isMapped(const std::string& path)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return false;
    char* resolved = ::realpath(path.c_str(), nullptr);
    const std::string real = resolved != nullptr ? resolved : path;
    std::free(resolved);
    // The device /proc/self/maps shows is the file system's own, not the one stat reports (a
    // btrfs subvolume's): each mapping of the inode's number is looked at through its
    // map_files link, by stat where the process may follow it (root), else by the path it names.
    std::istringstream maps(readText("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        unsigned long from = 0;
        unsigned long to = 0;
        unsigned long inode = 0;
        // The starred fields (permissions, offset, device) are not counted, hence 3. Comparing the
        // inode first spares the link lookup for most lines.
        if (std::sscanf(line.c_str(), "%lx-%lx %*s %*x %*s %lu", &from, &to, &inode) != 3 || inode != file.st_ino)
            continue;
        char entry[64];
        std::snprintf(entry, sizeof entry, "/proc/self/map_files/%lx-%lx", from, to);
        struct stat mapped {};
        if (::stat(entry, &mapped) == 0) {
            if (mapped.st_dev == file.st_dev && mapped.st_ino == file.st_ino)
                return true;
            // stat has answered with another file, so the path is not compared as well.
            continue;
        }
        char text[PATH_MAX + 32];
        // readlink adds no NUL; the text ends at the returned length.
        const ssize_t length = ::readlink(entry, text, sizeof text);
        if (length > 0 && std::string(text, static_cast<std::size_t>(length)) == real)
            return true;
    }
    return false;
}

std::string freshLibraryName(const std::string& stem)
{
    static std::atomic<int> made{0};
    return "lib" + stem + std::to_string(++made) + ".so";
}

std::string copyLibrary(const std::string& source, const std::string& target, const LibraryRenames& renames)
{
    std::string bytes = readText(source);
    // An unreadable source gives empty bytes, in which no string is found, so they stay empty to
    // the check below.
    for (const auto& [from, to] : renames)
        bytes = withStringReplaced(bytes, from, to);
    if (bytes.empty())
        return {};
    writeText(target, bytes);
    ::chmod(target.c_str(), 0644);
    return target;
}

OriginMiddleware plantOriginMiddleware(const std::string& originFolder, const std::string& name,
                                       const std::string& folder)
{
    const std::string needed = "libpalvorinorigindep.so";
    const LibraryRenames fresh = {{needed, freshLibraryName("origindep")}};
    // Both copies get the same pair, so the name the library asks for, the dependency's own and
    // its file name agree. "liborigindep1.so" has 16 characters against 23, which leaves room for
    // a counter of 8 digits.
    return {copyLibrary(originFolder + "/" + name, folder + "/" + name, fresh),
            copyLibrary(originFolder + "/" + needed, folder + "/" + fresh[0].second, fresh)};
}
