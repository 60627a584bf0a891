#include "support/OrgaCardBench.h"

OrgaCardBench::OrgaCardBench(const sim::CardImage& image, DWORD cardId)
    : bench(image), card(std::make_unique<CardOrgaStd>(&bench.handler(), cardId)), events(new RecordingSeLog)
{
    card->setHwSlotId(bench.slotId());
    card->addLog(events.get());
}

OrgaCardBench::~OrgaCardBench() = default;

bool OrgaCardBench::init()
{
    const bool done = bench.ready() && card->initCard();
    forget();
    return done;
}

void OrgaCardBench::forget()
{
    bench.clearLog();
    events->clearEvents();
}

SignMod OrgaCardBench::module()
{
    SignMod copy;
    card->getSignMod(copy);
    return copy;
}
