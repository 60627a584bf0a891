/*
 * Folds each incoming event into a copy of the listener's flags word and hands the result to
 * SessionLog::update, the one place that raises the changed mark. HWSlotLog::resetLost goes round
 * it and edits the word directly, so wiping the lost marks does not count as a change.
 */
#include "cardservice/SessionLogs.h"

namespace {

// The bits a card object sets and withdraws as they come, besides the three outcome bits.
constexpr DWORD plainCardBits = 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x80000 | 0x100000 | 0x200000 | 0x800000;

} // namespace

void SessionLog::update(DWORD newFlags)
{
    if (newFlags != flags)
        changed = true;
    flags = newFlags;
}

void HWSlotLog::log(DWORD events, bool clear)
{
    DWORD next = flags;
    if (!clear) {
        if (events & cardPresent)
            next |= cardPresent;
        if (events & connected)
            next |= connected | cardPresent;
    } else {
        // Losing the card ends the connection too, but without marking it lost: 0x30 becomes 0x40.
        // An event that carries both bits also passes the next test and ends at 0xC0.
        if (events & cardPresent)
            next = (next & ~(cardPresent | connected)) | cardLost;
        if (events & connected)
            next = (next & ~connected) | connectionLost;
    }
    update(next);
}

void HWSlotLog::resetLost()
{
    flags &= ~(cardLost | connectionLost);
    changed = false;
}

void SmartCardLog::log(DWORD events, bool clear)
{
    DWORD next = flags;
    if (clear) {
        next &= ~(events & (plainCardBits | outcomeBits));
    } else {
        next |= events & plainCardBits;
        if (events & pinBlocked)
            next = (next & ~outcomeBits) | pinBlocked;
        else if (events & pinWrong)
            next = (next & ~outcomeBits) | pinWrong;
        else if (events & pinOk)
            next = (next & ~outcomeBits) | pinOk;
    }
    update(next);
}

void SignEnvironmentHandlerLog::log(DWORD events, bool clear)
{
    const DWORD bits = events & (LG_SEH_SELIST_CHANGED | LG_SEH_VIR_SELIST_CHANGED);
    update(clear ? flags & ~bits : flags | bits);
}
