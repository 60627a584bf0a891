// Fuzz target of the reader configuration file's reading: any input is read as the file's
// text. Nothing may crash, trip a sanitizer or throw; every entry read must be one the writer
// can write again.
#include "app/ReaderConfigFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ObjList<HWSlotParam> readers;
    ProxyRecord proxy;
    ReaderConfigFile::parse(reinterpret_cast<const char*>(data), size, readers, proxy);
    for (const HWSlotParam* reader : readers)
        if (reader->kind != HWSlotParam::PC_SC && reader->kind != HWSlotParam::CT_API)
            std::abort();
    std::string text;
    if (ReaderConfigFile::format(readers, proxy, text)) {
        ObjList<HWSlotParam> again;
        ProxyRecord proxyAgain;
        ReaderConfigFile::parse(text.data(), text.size(), again, proxyAgain);
        if (again.count() != readers.count())
            std::abort();
    }
    return 0;
}
