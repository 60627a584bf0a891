// Fuzz target for the card-image text and the fault text: any input gives a result, never a
// crash; an image that loads must save to a text that loads to the same text.
#include "sim/card/Fault.h"
#include "sim/card/ImageText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::ImageLimits limits;
    limits.maxKeyBits = 512;  // key generation would drown the fuzzer
    limits.maxFileBytes = 1 << 16;
    sim::CardImage image;
    std::string error;
    if (sim::parseImageText(text, image, error, limits)) {
        const std::string saved = sim::imageText(image);
        sim::CardImage again;
        if (!sim::parseImageText(saved, again, error, limits) || sim::imageText(again) != saved)
            std::abort();
    }
    sim::Fault fault;
    if (sim::Fault::parse(text.substr(0, text.find('\n')), fault, error)) {
        (void)fault.apply({0x62, 0x05, 0x81, 0x03, 0x01, 0x02, 0x03, 0x90, 0x00});
        (void)fault.apply({});
    }
    return 0;
}
