#include "platform/ElfLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

// The ELF header of this process's program, where the linker puts it.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace platform {

namespace {

// Bounds against a damaged file: more program headers, dynamic entries, symbols on one hash chain
// and longer strings than any library has.
constexpr std::uint64_t maxProgramHeaders = 4096;
constexpr std::uint64_t maxDynamicEntries = 1u << 16;
constexpr std::uint64_t maxChainSteps = 1u << 22;
constexpr std::uint64_t maxBloomWords = 1u << 24;
constexpr std::uint64_t maxBuckets = 1u << 26;
constexpr std::size_t maxString = 1u << 16;
// No address the loader maps lies above this: the tables' addresses are checked against it, so
// that the sums below cannot wrap.
constexpr std::uint64_t maxAddress = std::uint64_t {1} << 62;

// The file's bytes: a descriptor read with pread, or bytes in memory.
class Source {
public:
    explicit Source(int fd) : fd(fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0)
            size = static_cast<std::uint64_t>(st.st_size);
    }
    Source(int fd, const struct stat& st) : fd(fd), size(st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0) {}
    Source(const unsigned char* data, std::size_t size) : data(data), size(size) {}

    // The `count` bytes at `offset`, all of them, or false.
    bool read(std::uint64_t offset, void* out, std::size_t count) const
    {
        if (offset > size || count > size - offset)
            return false;
        if (data != nullptr) {
            std::memcpy(out, data + offset, count);
            return true;
        }
        // The reads are small and near each other (entries, names, words of a table), and most
        // fall in the file's first pages, where linkers put the headers and the tables the loader
        // looks into (the symbols, their names, the hash table); the dynamic segment and a large
        // library's tables lie further on. So the head of the file is read once, and a window
        // elsewhere serves the reads near it, forwards and backwards (it starts at the page
        // boundary below the read, and a read of at most a page always fits in it).
        if (offset + count <= sizeof head) {
            if (headSize == 0) {
                const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size));
                if (!readFile(0, head, wanted))
                    return false;
                headSize = wanted;
            }
            std::memcpy(out, head + offset, count);
            return true;
        }
        if (count > page)
            return readFile(offset, out, count);
        if (windowSize == 0 || offset < windowAt || offset + count > windowAt + windowSize) {
            windowAt = offset / page * page;
            windowSize = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof window, size - windowAt));
            if (!readFile(windowAt, window, windowSize)) {
                windowSize = 0;
                return false;
            }
        }
        std::memcpy(out, window + (offset - windowAt), count);
        return true;
    }

private:
    bool readFile(std::uint64_t offset, void* out, std::size_t count) const
    {
        auto* to = static_cast<unsigned char*>(out);
        while (count > 0) {
            const ssize_t got = ::pread(fd, to, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            to += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

    int fd = -1;
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    static constexpr std::size_t page = 4096;
    // Filled on the first read that falls in it: the file's first headSize bytes (all of it
    // when it is shorter than `head`).
    mutable unsigned char head[4 * page];
    mutable std::size_t headSize = 0;
    // Two pages: a read of at most a page that starts in the first always ends in the second.
    mutable unsigned char window[2 * page];
    mutable std::uint64_t windowAt = 0;
    mutable std::size_t windowSize = 0;
};

// One field of an ELF structure as it stands in the file: where, how wide.
struct Field {
    std::size_t at;
    std::size_t width;
};
#define ELF_FIELD(type, member) Field {offsetof(type, member), sizeof(type::member)}

std::uint64_t valueAt(const unsigned char* raw, Field field, bool big)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < field.width; ++i) {
        const std::size_t byte = big ? i : field.width - 1 - i;
        value = (value << 8) | raw[field.at + byte];
    }
    return value;
}

// The fields read, in either class.
struct Layout {
    std::size_t headerSize;
    Field type, machine, phoff, phentsize, phnum;
    std::size_t programSize;
    Field pType, pOffset, pVaddr, pFilesz;
    std::size_t dynamicSize;
    Field dTag, dVal;
    std::size_t symbolSize;
    Field stName, stInfo, stOther, stShndx, stValue;
    std::size_t addressSize;
};

const Layout layout32 = {
    sizeof(Elf32_Ehdr),
    ELF_FIELD(Elf32_Ehdr, e_type),      ELF_FIELD(Elf32_Ehdr, e_machine),  ELF_FIELD(Elf32_Ehdr, e_phoff),
    ELF_FIELD(Elf32_Ehdr, e_phentsize), ELF_FIELD(Elf32_Ehdr, e_phnum),    sizeof(Elf32_Phdr),
    ELF_FIELD(Elf32_Phdr, p_type),      ELF_FIELD(Elf32_Phdr, p_offset),   ELF_FIELD(Elf32_Phdr, p_vaddr),
    ELF_FIELD(Elf32_Phdr, p_filesz),    sizeof(Elf32_Dyn),                 ELF_FIELD(Elf32_Dyn, d_tag),
    ELF_FIELD(Elf32_Dyn, d_un),         sizeof(Elf32_Sym),                 ELF_FIELD(Elf32_Sym, st_name),
    ELF_FIELD(Elf32_Sym, st_info),      ELF_FIELD(Elf32_Sym, st_other),    ELF_FIELD(Elf32_Sym, st_shndx),
    ELF_FIELD(Elf32_Sym, st_value),     4,
};

const Layout layout64 = {
    sizeof(Elf64_Ehdr),
    ELF_FIELD(Elf64_Ehdr, e_type),      ELF_FIELD(Elf64_Ehdr, e_machine),  ELF_FIELD(Elf64_Ehdr, e_phoff),
    ELF_FIELD(Elf64_Ehdr, e_phentsize), ELF_FIELD(Elf64_Ehdr, e_phnum),    sizeof(Elf64_Phdr),
    ELF_FIELD(Elf64_Phdr, p_type),      ELF_FIELD(Elf64_Phdr, p_offset),   ELF_FIELD(Elf64_Phdr, p_vaddr),
    ELF_FIELD(Elf64_Phdr, p_filesz),    sizeof(Elf64_Dyn),                 ELF_FIELD(Elf64_Dyn, d_tag),
    ELF_FIELD(Elf64_Dyn, d_un),         sizeof(Elf64_Sym),                 ELF_FIELD(Elf64_Sym, st_name),
    ELF_FIELD(Elf64_Sym, st_info),      ELF_FIELD(Elf64_Sym, st_other),    ELF_FIELD(Elf64_Sym, st_shndx),
    ELF_FIELD(Elf64_Sym, st_value),     8,
};

#undef ELF_FIELD

// A PT_LOAD segment's part that comes from the file.
struct Segment {
    std::uint64_t address;
    std::uint64_t offset;
    std::uint64_t size;
};

// What a symbol found under a name is to the loader's look-up.
struct Found {
    bool definition = false;   // one the look-up would hand out
    bool notFunction = false;  // and one of them no function
};

// The file as the loader maps it.
class Image {
public:
    explicit Image(const Source& source) : source(source) {}

    bool readHeaders(ElfLibrary& library)
    {
        unsigned char ident[EI_NIDENT] = {};
        if (!source.read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
            return false;
        if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64)
            return false;
        if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)
            return false;
        is64 = ident[EI_CLASS] == ELFCLASS64;
        big = ident[EI_DATA] == ELFDATA2MSB;
        form = is64 ? &layout64 : &layout32;
        unsigned char header[sizeof(Elf64_Ehdr)] = {};
        if (!source.read(0, header, form->headerSize))
            return false;
        const auto type = valueAt(header, form->type, big);
        machine = valueAt(header, form->machine, big);
        const std::uint64_t programs = valueAt(header, form->phnum, big);
        const std::uint64_t programsAt = valueAt(header, form->phoff, big);
        // The loader takes program headers of its own class's size only.
        if (valueAt(header, form->phentsize, big) != form->programSize || programs == 0 ||
            programs > maxProgramHeaders)
            return false;
        library.forThisProcess = ident[EI_CLASS] == __ehdr_start.e_ident[EI_CLASS] &&
                                 ident[EI_DATA] == __ehdr_start.e_ident[EI_DATA] &&
                                 machine == __ehdr_start.e_machine && type == ET_DYN;

        std::vector<unsigned char> table(programs * form->programSize);
        if (!source.read(programsAt, table.data(), table.size()))
            return false;
        bool haveDynamic = false;
        for (std::uint64_t i = 0; i < programs; ++i) {
            const unsigned char* entry = table.data() + i * form->programSize;
            const auto kind = valueAt(entry, form->pType, big);
            const std::uint64_t offset = valueAt(entry, form->pOffset, big);
            const std::uint64_t address = valueAt(entry, form->pVaddr, big);
            const std::uint64_t size = valueAt(entry, form->pFilesz, big);
            if (kind == PT_LOAD) {
                if (size > 0)
                    loads.push_back({address, offset, size});
            } else if (kind == PT_DYNAMIC) {
                // The last one counts; one the file gives no bytes is none (the loader's "no
                // dynamic section").
                haveDynamic = size > 0;
                dynamicAddress = address;
            }
        }
        return haveDynamic;
    }

    // The dynamic segment's entries up to DT_NULL, with their strings; false when any of it is
    // not there.
    bool readDynamic(ElfLibrary& library)
    {
        std::uint64_t strtab = 0;
        std::uint64_t strsz = 0;
        bool haveStrtab = false;
        bool haveStrsz = false;
        bool haveRunPath = false;
        bool haveRPath = false;
        std::uint64_t runPath = 0;
        std::uint64_t rPath = 0;
        std::vector<std::uint64_t> needed;
        std::vector<std::uint64_t> auxiliary;
        std::vector<std::uint64_t> filters;
        bool ended = false;
        unsigned char entry[sizeof(Elf64_Dyn)] = {};
        if (dynamicAddress > maxAddress)
            return false;
        for (std::uint64_t i = 0; i < maxDynamicEntries && !ended; ++i) {
            if (!readAt(dynamicAddress + i * form->dynamicSize, entry, form->dynamicSize))
                return false;
            std::uint64_t raw = valueAt(entry, form->dTag, big);
            // The tag is signed: a 32-bit one widened as such.
            const std::int64_t tag = is64 ? static_cast<std::int64_t>(raw)
                                          : static_cast<std::int64_t>(static_cast<std::int32_t>(raw & 0xffffffffu));
            const std::uint64_t value = valueAt(entry, form->dVal, big);
            switch (tag) {
            case DT_NULL: ended = true; break;
            case DT_STRTAB: strtab = value, haveStrtab = true; break;
            case DT_STRSZ: strsz = value, haveStrsz = true; break;
            case DT_SYMTAB: symtab = value, haveSymtab = true; break;
            case DT_HASH: hash = value, haveHash = true; break;
            case DT_GNU_HASH: gnuHash = value, haveGnuHash = true; break;
            case DT_RUNPATH: runPath = value, haveRunPath = true; break;
            case DT_RPATH: rPath = value, haveRPath = true; break;
            case DT_NEEDED: needed.push_back(value); break;
            case DT_AUXILIARY: auxiliary.push_back(value); break;
            case DT_FILTER: filters.push_back(value); break;
            default: break;
            }
        }
        if (!ended)
            return false;
        strings = strtab;
        stringsSize = haveStrsz ? strsz : UINT64_MAX;
        const bool namesAny = haveRunPath || haveRPath || !needed.empty() || !auxiliary.empty() || !filters.empty();
        if (namesAny && !haveStrtab)
            return false;
        haveStrings = haveStrtab;
        const auto text = [&](std::uint64_t at, std::string& out) { return dynamicString(at, out); };
        const auto names = [&](const std::vector<std::uint64_t>& at, std::vector<std::string>& out) {
            for (const std::uint64_t offset : at) {
                std::string name;
                if (!text(offset, name))
                    return false;
                out.push_back(std::move(name));
            }
            return true;
        };
        if (!names(needed, library.needed) || !names(auxiliary, library.auxiliary) ||
            !names(filters, library.filters))
            return false;
        if (haveRunPath || haveRPath) {
            std::string path;
            if (!text(haveRunPath ? runPath : rPath, path))
                return false;
            library.runPath = haveRunPath;
            std::size_t start = 0;
            for (;;) {
                const std::size_t colon = path.find(':', start);
                library.searchPath.push_back(path.substr(start, colon == std::string::npos ? colon : colon - start));
                if (colon == std::string::npos)
                    break;
                start = colon + 1;
            }
        }
        return true;
    }

    // Whether the loader's look-up of `name` gives a function; `damaged` set when the tables it
    // walks are not all there.
    bool offersFunction(const std::string& name)
    {
        Found found;
        if (haveGnuHash)
            lookUpGnu(name, found);
        else if (haveHash)
            lookUpSysv(name, found);
        return !damaged && found.definition && !found.notFunction;
    }

    bool damaged = false;

private:
    // The file offset of the `count` bytes at `address`, when one PT_LOAD segment maps them all
    // from the file (the last one that does, as the loader's later mapping covers an earlier).
    bool offsetOf(std::uint64_t address, std::uint64_t count, std::uint64_t& offset) const
    {
        for (auto load = loads.rbegin(); load != loads.rend(); ++load) {
            if (address < load->address)
                continue;
            const std::uint64_t into = address - load->address;
            if (into > load->size || count > load->size - into)
                continue;
            if (load->offset > UINT64_MAX - into)
                return false;
            offset = load->offset + into;
            return true;
        }
        return false;
    }

    bool readAt(std::uint64_t address, void* out, std::size_t count) const
    {
        std::uint64_t offset = 0;
        return offsetOf(address, count, offset) && source.read(offset, out, count);
    }

    // The string at `address`, ended by NUL within `limit` bytes and within its segment.
    bool stringAt(std::uint64_t address, std::uint64_t limit, std::string& out) const
    {
        out.clear();
        char chunk[256];
        while (limit > 0 && out.size() < maxString) {
            // Near a segment's end a whole chunk may not be there: fewer bytes then.
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit));
            while (count > 0 && !readAt(address, chunk, count))
                count /= 2;
            if (count == 0)
                return false;
            const void* end = std::memchr(chunk, '\0', count);
            if (end != nullptr) {
                out.append(chunk, static_cast<const char*>(end) - chunk);
                return true;
            }
            out.append(chunk, count);
            if (address > maxAddress)
                return false;
            address += count;
            limit -= count;
        }
        return false;
    }

    // A string of the dynamic segment: at `offset` in the string table, within DT_STRSZ.
    bool dynamicString(std::uint64_t offset, std::string& out) const
    {
        if (offset >= stringsSize || strings > UINT64_MAX - offset)
            return false;
        return stringAt(strings + offset, stringsSize - offset, out);
    }

    std::uint64_t word(std::uint64_t address, std::size_t width)
    {
        unsigned char raw[8] = {};
        if (!readAt(address, raw, width)) {
            damaged = true;
            return 0;
        }
        return valueAt(raw, {0, width}, big);
    }

    // The symbol `index`: when it has the name, what it is to the look-up.
    void consider(std::uint64_t index, const std::string& name, Found& found)
    {
        if (!haveSymtab || !haveStrings || symtab > maxAddress || strings > maxAddress ||
            index > (std::uint64_t {1} << 33)) {
            damaged = true;
            return;
        }
        unsigned char raw[sizeof(Elf64_Sym)] = {};
        if (!readAt(symtab + index * form->symbolSize, raw, form->symbolSize)) {
            damaged = true;
            return;
        }
        const std::uint64_t nameAt = valueAt(raw, form->stName, big);
        // The name compared where it stands, with its end: no other name is read.
        std::string stored(name.size() + 1, '\0');
        if (!readAt(strings + nameAt, stored.data(), stored.size()) ||
            stored.compare(0, name.size(), name) != 0 || stored.back() != '\0')
            return;
        const auto info = static_cast<unsigned char>(valueAt(raw, form->stInfo, big));
        const auto other = static_cast<unsigned char>(valueAt(raw, form->stOther, big));
        const std::uint64_t section = valueAt(raw, form->stShndx, big);
        const std::uint64_t value = valueAt(raw, form->stValue, big);
        const unsigned type = ELF64_ST_TYPE(info);
        const unsigned binding = ELF64_ST_BIND(info);
        const unsigned visibility = ELF64_ST_VISIBILITY(other);
        // What the loader's look-up skips: no definition, no value, a kind that is no code or
        // data, a local or hidden symbol.
        const bool known = type == STT_NOTYPE || type == STT_OBJECT || type == STT_FUNC || type == STT_COMMON ||
                           type == STT_TLS || type == STT_GNU_IFUNC;
        if (section == SHN_UNDEF || (value == 0 && section != SHN_ABS && type != STT_TLS) || !known ||
            (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
            (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
            return;
        found.definition = true;
        if (type != STT_FUNC && type != STT_GNU_IFUNC)
            found.notFunction = true;
    }

    // The GNU hash table: its Bloom filter, the bucket, then the chain to its last entry.
    void lookUpGnu(const std::string& name, Found& found)
    {
        std::uint32_t h = 5381;
        for (const unsigned char c : name)
            h = h * 33 + c;
        if (gnuHash > maxAddress) {
            damaged = true;
            return;
        }
        const std::uint64_t buckets = word(gnuHash, 4);
        const std::uint64_t bias = word(gnuHash + 4, 4);
        const std::uint64_t bloomWords = word(gnuHash + 8, 4);
        const std::uint64_t shift = word(gnuHash + 12, 4);
        // The loader's filter takes a power of two words.
        if (damaged || bloomWords == 0 || (bloomWords & (bloomWords - 1)) != 0 || bloomWords > maxBloomWords ||
            buckets > maxBuckets) {
            damaged = true;
            return;
        }
        if (buckets == 0)
            return;
        const std::uint64_t bits = form->addressSize * 8;
        const std::uint64_t bloomAt = gnuHash + 16;
        const std::uint64_t bloom = word(bloomAt + ((h / bits) & (bloomWords - 1)) * form->addressSize,
                                         form->addressSize);
        const std::uint64_t bit1 = h & (bits - 1);
        const std::uint64_t bit2 = shift >= 64 ? 0 : (std::uint64_t {h} >> shift) & (bits - 1);
        if (damaged || ((bloom >> bit1) & (bloom >> bit2) & 1) == 0)
            return;
        const std::uint64_t bucketsAt = bloomAt + bloomWords * form->addressSize;
        const std::uint64_t chainAt = bucketsAt + buckets * 4;
        std::uint64_t index = word(bucketsAt + (h % buckets) * 4, 4);
        if (damaged || index == 0)
            return;
        if (index < bias) {
            damaged = true;
            return;
        }
        for (std::uint64_t step = 0; step < maxChainSteps; ++step, ++index) {
            const std::uint64_t entry = word(chainAt + (index - bias) * 4, 4);
            if (damaged)
                return;
            if (((entry ^ h) >> 1) == 0)
                consider(index, name, found);
            if ((entry & 1) != 0 || damaged)
                return;
        }
        damaged = true;
    }

    // The System V hash table: the bucket, then the chain, each index below the chain's count.
    void lookUpSysv(const std::string& name, Found& found)
    {
        std::uint64_t h = 0;
        for (const unsigned char c : name) {
            h = (h << 4) + c;
            const std::uint64_t g = h & 0xf0000000u;
            h ^= g >> 24;
            h &= ~g;
        }
        // Its entries are 64-bit words on the 64-bit s390 and Alpha, 32-bit ones elsewhere.
        const std::size_t width = is64 && (machine == EM_S390 || machine == EM_ALPHA) ? 8 : 4;
        if (hash > maxAddress) {
            damaged = true;
            return;
        }
        const std::uint64_t buckets = word(hash, width);
        const std::uint64_t chain = word(hash + width, width);
        if (damaged || buckets > maxBuckets || chain > maxChainSteps) {
            damaged = true;
            return;
        }
        if (buckets == 0)
            return;
        const std::uint64_t chainAt = hash + (2 + buckets) * width;
        std::uint64_t index = word(hash + (2 + h % buckets) * width, width);
        for (std::uint64_t step = 0; index != STN_UNDEF && !damaged; ++step) {
            if (index >= chain || step >= chain) {
                damaged = true;
                return;
            }
            consider(index, name, found);
            index = word(chainAt + index * width, width);
        }
    }

    const Source& source;
    bool is64 = false;
    bool big = false;
    const Layout* form = nullptr;
    std::uint64_t machine = 0;
    std::vector<Segment> loads;
    std::uint64_t dynamicAddress = 0;
    std::uint64_t strings = 0;
    std::uint64_t stringsSize = UINT64_MAX;
    bool haveStrings = false;
    std::uint64_t symtab = 0;
    bool haveSymtab = false;
    std::uint64_t hash = 0;
    bool haveHash = false;
    std::uint64_t gnuHash = 0;
    bool haveGnuHash = false;
};

ElfLibrary readElf(const Source& source, const std::vector<std::string>& functions)
{
    ElfLibrary library;
    Image image(source);
    if (!image.readHeaders(library) || !image.readDynamic(library))
        return {};
    for (const std::string& function : functions)
        if (!function.empty() && image.offersFunction(function))
            library.exported.push_back(function);
    if (image.damaged)
        return {};
    library.readable = true;
    return library;
}

} // namespace

bool ElfLibrary::exports(const std::string& name) const
{
    return std::find(exported.begin(), exported.end(), name) != exported.end();
}

ElfLibrary readElfLibrary(int fd, const std::vector<std::string>& functions)
{
    if (fd < 0)
        return {};
    return readElf(Source(fd), functions);
}

ElfLibrary readElfLibrary(int fd, const struct stat& status, const std::vector<std::string>& functions)
{
    if (fd < 0)
        return {};
    return readElf(Source(fd, status), functions);
}

ElfLibrary readElfLibrary(const unsigned char* data, std::size_t size, const std::vector<std::string>& functions)
{
    if (data == nullptr || size == 0)
        return {};
    return readElf(Source(data, size), functions);
}

bool elfHeaderIsForThisProcess(const unsigned char* header, std::size_t size)
{
    if (header == nullptr || size < sizeof(ElfW(Ehdr)) || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return false;
    ElfW(Ehdr) file {};
    std::memcpy(&file, header, sizeof file);
    // The class and byte order first: only then are the fields where this process has them.
    return file.e_ident[EI_CLASS] == __ehdr_start.e_ident[EI_CLASS] &&
           file.e_ident[EI_DATA] == __ehdr_start.e_ident[EI_DATA] && file.e_machine == __ehdr_start.e_machine &&
           file.e_type == ET_DYN;
}

} // namespace platform
