#include "platform/ElfLibrary.h"

#include <algorithm>
#include <cstring>

#include <elf.h>
#include <gelf.h>
#include <libelf.h>
#include <link.h>

// The ELF header of this process's program, where the linker puts it.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace platform {

namespace {

// Bounds against a damaged file: more names than any library has, longer paths than any
// search path.
constexpr std::size_t maxSymbols = 1u << 20;
constexpr std::size_t maxSearchPath = 1u << 16;

bool libelfReady()
{
    static const bool ready = [] { return elf_version(EV_CURRENT) != EV_NONE; }();
    return ready;
}

void splitSearchPath(const char* text, std::vector<std::string>& out)
{
    if (text == nullptr)
        return;
    const std::string value(text, ::strnlen(text, maxSearchPath));
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = value.find(':', start);
        out.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
}

ElfLibrary readElf(Elf* elf)
{
    ElfLibrary library;
    if (elf == nullptr || elf_kind(elf) != ELF_K_ELF)
        return library;
    GElf_Ehdr header {};
    if (gelf_getehdr(elf, &header) == nullptr)
        return {};
    library.forThisProcess = header.e_ident[EI_CLASS] == __ehdr_start.e_ident[EI_CLASS] &&
                             header.e_ident[EI_DATA] == __ehdr_start.e_ident[EI_DATA] &&
                             header.e_machine == __ehdr_start.e_machine && header.e_type == ET_DYN;
    std::size_t sections = 0;
    if (elf_getshdrnum(elf, &sections) != 0)
        return {};
    bool dynamicRead = false;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr; section = elf_nextscn(elf, section)) {
        GElf_Shdr sectionHeader {};
        if (gelf_getshdr(section, &sectionHeader) == nullptr)
            return {};
        if (sectionHeader.sh_type == SHT_DYNSYM) {
            Elf_Data* data = elf_getdata(section, nullptr);
            if (data == nullptr || sectionHeader.sh_entsize == 0)
                continue;
            const std::size_t count = std::min<std::size_t>(data->d_size / sectionHeader.sh_entsize, maxSymbols);
            for (std::size_t i = 0; i < count; ++i) {
                GElf_Sym symbol {};
                if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr)
                    break;
                const unsigned binding = GELF_ST_BIND(symbol.st_info);
                const unsigned type = GELF_ST_TYPE(symbol.st_info);
                const unsigned visibility = GELF_ST_VISIBILITY(symbol.st_other);
                if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 ||
                    (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
                    type == STT_SECTION || type == STT_FILE ||
                    (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                    continue;
                const char* name = elf_strptr(elf, sectionHeader.sh_link, symbol.st_name);
                if (name != nullptr && *name != '\0')
                    library.exported.emplace_back(name);
            }
        } else if (sectionHeader.sh_type == SHT_DYNAMIC && !dynamicRead) {
            dynamicRead = true;
            Elf_Data* data = elf_getdata(section, nullptr);
            if (data == nullptr || sectionHeader.sh_entsize == 0)
                continue;
            const std::size_t count = data->d_size / sectionHeader.sh_entsize;
            for (std::size_t i = 0; i < count; ++i) {
                GElf_Dyn entry {};
                if (gelf_getdyn(data, static_cast<int>(i), &entry) == nullptr || entry.d_tag == DT_NULL)
                    break;
                if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) {
                    const char* text = elf_strptr(elf, sectionHeader.sh_link, entry.d_un.d_val);
                    // A search path the file names but that cannot be read counts as unknown:
                    // the file is not readable.
                    if (text == nullptr)
                        return ElfLibrary {};
                    splitSearchPath(text, library.searchPath);
                }
            }
        }
    }
    // Every shared object has a dynamic section; a file without one (cut short, its section
    // headers past its end) tells nothing the loader would take.
    if (!dynamicRead)
        return {};
    library.readable = true;
    return library;
}

} // namespace

bool ElfLibrary::exports(const std::string& name) const
{
    return std::find(exported.begin(), exported.end(), name) != exported.end();
}

ElfLibrary readElfLibrary(int fd)
{
    if (fd < 0 || !libelfReady())
        return {};
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    ElfLibrary library = readElf(elf);
    elf_end(elf);
    return library;
}

ElfLibrary readElfLibrary(const unsigned char* data, std::size_t size)
{
    if (data == nullptr || size == 0 || !libelfReady())
        return {};
    // libelf reads, never writes, an image opened for reading; it keeps the bytes it was given.
    std::vector<char> image(data, data + size);
    Elf* elf = elf_memory(image.data(), image.size());
    ElfLibrary library = readElf(elf);
    elf_end(elf);
    return library;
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
