// Fuzz target of card answers: the series of IsoSeries.h on a card that answers from the input.
// The input is a flags byte (IsoSeriesFlags), then answers, each a 2-byte big-endian length
// and that many bytes (a last one cut short keeps what is there); the card answers 6F 00 once
// they run out. Whatever the answers, every operation ends without a fault.
//
// The card object sits on a slot of a real slot handler, on a reader of the fake PC/SC library
// that holds a simulated card of the protocol the flags name: the protocol probe asks that
// slot for its protocol as on a real reader, while the answers come from the input.
#include "IsoSeries.h"

#include "readers/handler/HWSlotHandler.h"
#include "sim/card/SimCardApi.h"
#include "sim/fakepcsc/FakePcscLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class ScriptedAnswersCard : public IsoTestCard {
public:
    ScriptedAnswersCard(HWSlotHandler* handler, int slotId, const std::uint8_t* data, std::size_t size)
        : IsoTestCard(handler, slotId), next(data), end(data + size)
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

// Two connected readers: a T=0 card and a T=1 card.
struct Readers {
    Readers() : handler(fake.path())
    {
        if (!fake.isOpen() || palvorin_sim_load_generic(0, 1) != PALVORIN_SIM_OK ||
            palvorin_sim_load_generic(1, 0) != PALVORIN_SIM_OK)
            std::abort();
        fake.addReader("Fuzz Reader T0", 0);
        fake.addReader("Fuzz Reader T1", 1);
        HWSlotParam pcsc(HWSlotParam::PC_SC, UniString(), 0);
        if (!handler.addSlotPCSC(pcsc) || !handler.getHwSlotId(0, t0Slot) || !handler.getHwSlotId(1, t1Slot) ||
            !handler.cardConnect(t0Slot) || !handler.cardConnect(t1Slot))
            std::abort();
    }

    FakePcscLibrary fake;
    HWSlotHandler handler;
    int t0Slot = 0;
    int t1Slot = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Readers* readers = new Readers;
    if (size == 0)
        return 0;
    const int slot = (data[0] & isoSeriesT0) ? readers->t0Slot : readers->t1Slot;
    ScriptedAnswersCard card(&readers->handler, slot, data + 1, size - 1);
    runIsoSeries(card, data[0]);
    return 0;
}
