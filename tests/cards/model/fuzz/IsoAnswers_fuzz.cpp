// Fuzz target of card answers: the series of IsoSeries.h on a card that answers from the input.
// The input is a flags byte (IsoSeriesFlags), then answers, each a 2-byte big-endian length
// and that many bytes (a last one cut short keeps what is there); the card answers 6F 00 once
// they run out. Whatever the answers, every operation ends without a fault.
#include "IsoSeries.h"

#include <cstddef>
#include <cstdint>

namespace {

class ScriptedAnswersCard : public IsoTestCard {
public:
    ScriptedAnswersCard(const std::uint8_t* data, std::size_t size)
        : IsoTestCard(nullptr, 2, nullptr), next(data), end(data + size)
    {
    }

    bool sendBytesToCard(const ByteBuffer&, ByteBuffer& response) override
    {
        static const BYTE noPreciseDiagnosis[] = {0x6F, 0x00};
        if (end - next < 2) {
            response = ByteBuffer(noPreciseDiagnosis, 2);
            return true;
        }
        std::size_t length = std::size_t(next[0]) << 8 | next[1];
        next += 2;
        if (length > std::size_t(end - next))
            length = std::size_t(end - next);
        response = ByteBuffer(next, static_cast<int>(length));
        next += length;
        return true;
    }

private:
    const std::uint8_t* next;
    const std::uint8_t* end;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    ScriptedAnswersCard card(data + 1, size - 1);
    runIsoSeries(card, data[0]);
    return 0;
}
