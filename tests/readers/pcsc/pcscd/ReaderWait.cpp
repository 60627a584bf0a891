/*
 * Waits for a card to appear or leave, using a PC/SC context of its own and asking for status
 * changes in slices of up to 250 ms until the limit passes.
 */
#include "ReaderWait.h"

#include <winscard.h>

bool waitForCard(const std::string& reader, bool present, std::chrono::milliseconds limit)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const DWORD wanted = present ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
    const auto end = std::chrono::steady_clock::now() + limit;
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < end) {
        const LONG rc = SCardGetStatusChange(context, 250, &state, 1);
        if (rc != SCARD_S_SUCCESS && rc != SCARD_E_TIMEOUT)
            break;
        seen = (state.dwEventState & wanted) != 0;
        // Handing back the state just seen makes the next call block until the reader differs from
        // it.
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    SCardReleaseContext(context);
    return seen;
}
