// Fuzz target for what the PC/SC library hands the controller to take apart: the reader list (a
// multi-string of the length the library returned) and a reader's answer to the part-10 feature
// request (BER-TLV). The fake PC/SC library answers with the fuzzer's bytes. The first byte
// chooses which; any bytes give a result, never a read outside what the library returned.
#include "readers/pcsc/PcScControll.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FakePcscLibrary fake;
    static int reader = 0;
    static PcScControll* pcsc = nullptr;
    static PcScHandle card;
    if (pcsc == nullptr) {
        if (!fake.isOpen() || palvorin_sim_load_generic(0, 0) != PALVORIN_SIM_OK)
            std::abort();
        reader = fake.addReader("Fuzz Reader", 0);
        pcsc = new PcScControll(fake.path());
        DWORD protocol = 0;
        if (!pcsc->cardConnect(card, "Fuzz Reader", protocol))
            std::abort();
    }
    if (size == 0)
        return 0;
    fake.clearLog();
    const unsigned char* bytes = data + 1;
    const std::size_t length = size - 1;
    if (data[0] % 2 == 0) {
        fake.setReaderListBytes(bytes, length);
        std::vector<UniString> readers;
        const bool listed = pcsc->getReaderList(readers);
        std::size_t total = 0;
        for (const UniString& name : readers) {
            if (name.isEmpty())
                std::abort();
            total += static_cast<std::size_t>(name.length()) + 1;
        }
        if (listed == readers.empty() || total > length + 1)
            std::abort();
    } else {
        fake.setFeatureBytes(reader, bytes, length);
        ObjList<PcScReaderFeature> features;
        pcsc->featureRequest(card, features);
        for (int i = 0; i < features.count(); ++i)
            if (features.at(i)->tag < PcScReaderFeature::firstTag || features.at(i)->tag > PcScReaderFeature::lastTag)
                std::abort();
        if (static_cast<std::size_t>(features.count()) * 6 > length)
            std::abort();
    }
    pcsc->clearLastError();
    return 0;
}
