#include "support/Tcos2CardBench.h"

#include "cards/families/tcos/TcosRegistration.h"

#include <stdexcept>

namespace {

std::unique_ptr<CardTelesecModifyAble> telesecCard(HWSlotHandler& handler, int slotId, DWORD cardId)
{
    FamilyRegistry registry;
    registerTcos(registry);
    std::unique_ptr<AllCards> card = registry.createCard(&handler, slotId, CardTypeEntry{cardId, -1, 0});
    auto* telesec = dynamic_cast<CardTelesecModifyAble*>(card.get());
    if (telesec == nullptr)
        throw std::invalid_argument("no TCOS 2 card class for this card id");
    card.release();
    return std::unique_ptr<CardTelesecModifyAble>(telesec);
}

} // namespace

Tcos2CardBench::Tcos2CardBench(const sim::CardImage& image, DWORD cardId)
    : bench(image), card(telesecCard(bench.handler(), bench.slotId(), cardId)), events(new RecordingSeLog)
{
    card->addLog(events.get());
}

Tcos2CardBench::~Tcos2CardBench() = default;

bool Tcos2CardBench::init()
{
    const bool done = bench.ready() && card->initCard();
    forget();
    return done;
}

void Tcos2CardBench::forget()
{
    bench.clearLog();
    events->clearEvents();
}

SignMod Tcos2CardBench::module()
{
    SignMod copy;
    card->getSignMod(copy);
    return copy;
}

Commands operator+(Commands a, const Commands& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
