// The three status listeners of a card session (SESession): each keeps a flags word that the
// events it hears update, and a changed flag that is set whenever an event changes the word.
//
//   HWSlotLog                  on the reader slot of the session's signature environment
//                              (card present, connected, and whether either was lost since);
//   SmartCardLog               on the card object (PIN status bits);
//   SignEnvironmentHandlerLog  on the SignEnvironmentHandler (its list changes).
//
// A listener lives as long as somebody holds it through RP<>; the group it is registered with
// drops it once it is the only holder (SeLogGroup). None of them takes a lock: events arrive
// inside the card service's access gate.
#pragma once

#include "platform/Win32Types.h"
#include "readers/SeLogGroup.h"

// Events of the signature-environment handler (clear false sets, clear true withdraws).
// The list of live signature environments changed (one was removed).
constexpr DWORD LG_SEH_SELIST_CHANGED = 256;
// The list of virtual signature environments changed (a new one was recognised).
constexpr DWORD LG_SEH_VIR_SELIST_CHANGED = 512;

// The flags word and the changed flag every session listener keeps.
class SessionLog : public SeLogIfc {
public:
    DWORD getFlags() const { return flags; }
    bool isChanged() const { return changed; }
    void clearChanged() { changed = false; }

protected:
    SessionLog() = default;
    // Stores the new word; changed is set when it differs from the old one.
    void update(DWORD newFlags);

    bool changed = false;
    DWORD flags = 0;
};

// The slot's state as its presence checks and connections report it (LG_HWS_CARD_PRESENCE,
// LG_HWS_CARD_CONNECTION). A card or connection that went away stays marked as lost until
// resetLost, so that an environment notices a card change even when a card is back.
class HWSlotLog : public SessionLog {
public:
    static constexpr DWORD cardPresent = 0x10;
    static constexpr DWORD connected = 0x20;
    static constexpr DWORD cardLost = 0x40;
    static constexpr DWORD connectionLost = 0x80;

    // clear false: 0x10 sets present; 0x20 sets connected and present.
    // clear true: 0x10 clears present and connected and sets card lost; 0x20 clears connected
    // and sets connection lost.
    void log(DWORD flags, bool clear) override;

    bool isCardPresent() const { return (flags & cardPresent) != 0; }
    bool isConnected() const { return (flags & connected) != 0; }
    bool isCardLost() const { return (flags & cardLost) != 0; }
    bool isConnectionLost() const { return (flags & connectionLost) != 0; }
    // Clears both lost marks and the changed flag.
    void resetLost();
};

// The PIN status a card object reports (the LG_CARD_* flags of cards/model/AllCards.h). The
// three outcome bits blocked (0x10000), wrong (0x20000) and accepted (0x40000) exclude each
// other: setting one clears the other two, blocked winning over wrong over accepted when an
// event carries several. The card service withdraws all three (0x70000, clear true) before
// each PIN operation.
class SmartCardLog : public SessionLog {
public:
    static constexpr DWORD pinInitialised = 0x1000;
    static constexpr DWORD pinBlocked = 0x10000;
    static constexpr DWORD pinWrong = 0x20000;
    static constexpr DWORD pinOk = 0x40000;
    static constexpr DWORD securityStatus = 0x100000;
    static constexpr DWORD otherError = 0x800000;
    static constexpr DWORD outcomeBits = pinBlocked | pinWrong | pinOk;

    void log(DWORD flags, bool clear) override;

    bool isPinBlocked() const { return (flags & pinBlocked) != 0; }
    bool isPinWrong() const { return (flags & pinWrong) != 0; }
    bool isPinOk() const { return (flags & pinOk) != 0; }
};

// The handler's list changes: 0x100 (LG_SEH_SELIST_CHANGED) and 0x200
// (LG_SEH_VIR_SELIST_CHANGED), set and withdrawn as logged.
class SignEnvironmentHandlerLog : public SessionLog {
public:
    void log(DWORD flags, bool clear) override;

    bool isSeListChanged() const { return (flags & LG_SEH_SELIST_CHANGED) != 0; }
    bool isVirtualSeListChanged() const { return (flags & LG_SEH_VIR_SELIST_CHANGED) != 0; }
};
