/*
 * Puts a card object on a simulated slot and records its status events; init starts it and then
 * empties both logs.
 */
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

bool eventsInOrder(const SeLogEvents& events, const std::vector<DWORD>& flags)
{
    // Matches greedily: each hit moves on by one flag, so a flag listed twice needs two events.
    // Clear events don't count, and an empty list matches.
    std::size_t next = 0;
    for (const SeLogEvent& event : events)
        if (next < flags.size() && !event.clear && event.flags == flags[next])
            ++next;
    return next == flags.size();
}
