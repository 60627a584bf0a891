/*
 * Builds one concrete card object over a simulated card and hooks a recording status log to it.
 * The constructor fills the registry before it asks for the card, and a missing class leaves the
 * card null. A test calls init() first, so that later commands and events come from its own calls.
 */
#include "support/cards/families/FamilyCardBench.h"

#include "cards/families/all/AllFamilies.h"

FamilyCardBench::FamilyCardBench(const sim::CardImage& image, const CardTypeEntry& entry, const SignMod* scanned)
    : bench(image), events(new RecordingSeLog)
{
    registerAllFamilies(registry);
    card = registry.createCard(&bench.handler(), bench.slotId(), entry, scanned);
    if (card)
        card->addLog(events.get());
}

FamilyCardBench::~FamilyCardBench() = default;

bool FamilyCardBench::init()
{
    // The chain stops at the first failure, so initCard is not reached on an unready bench or a
    // null card; the logs are emptied either way.
    const bool done = bench.ready() && card && card->initCard();
    forget();
    return done;
}

void FamilyCardBench::forget()
{
    bench.clearLog();
    events->clearEvents();
}

SignMod FamilyCardBench::module()
{
    SignMod copy;
    if (card)
        card->getSignMod(copy);
    return copy;
}

DefSmardCardWithSignMod* FamilyCardBench::signer()
{
    return dynamic_cast<DefSmardCardWithSignMod*>(card.get());
}

bool familyEventsInOrder(const SeLogEvents& events, const std::vector<DWORD>& flags)
{
    // A greedy subsequence match: flags {A, B} are found in events A, X, B but not in B, A. Events
    // marked clear do not count, and an empty flag list matches.
    std::size_t next = 0;
    for (const SeLogEvent& event : events)
        if (next < flags.size() && !event.clear && event.flags == flags[next])
            ++next;
    return next == flags.size();
}
