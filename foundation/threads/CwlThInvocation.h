// The card trace channel: named scopes of card-layer operations and the per-thread registry of
// protocol listeners (the listeners themselves: foundation/threads/CwlProtokoll.h).
//
// Every card-layer operation opens a scope as a local, so that it closes on every exit:
//
//     bool PcScControll::getStatus(...)
//     {
//         CwlThInvocation inv("PcScControll::getStatus");
//         inv.traceLine("SCardStatus");
//         if (rc != 0) {
//             reportError(&inv, "CERR_E_PCSC_STATUS", "rc=%08X", rc);
//             return false;
//         }
//         if (inv.isActive())                          // skip costly dumps nobody hears
//             traceMessage(&inv, "ATR %s", hex.c_str());
//         ...
//     }
//
// A scope's participants are fixed when it opens: the thread's registered listeners that want
// its name. A listener registered later hears nothing of that scope, not even its end; one
// unregistered later still gets the rest of it. Scopes of one thread close in the reverse order
// of opening, on their own thread.
//
// Each thread that uses the channel has a record (listener list, innermost scope, a 4096-byte
// formatting buffer), created by the first access and removed when the thread's outermost scope
// closes, or at the latest when the thread ends: the thread's registrations end with it. To
// keep registrations for a stretch of work, open a scope of your own first (held on the heap
// if needed), register, work, unregister and close it.
#pragma once

#include "foundation/threads/CwlProtokoll.h"
#include "platform/Sync.h"
#include "platform/Win32Types.h"

#include <vector>

// One scope of the card trace. The name is not copied: it must outlive the scope (callers pass
// string literals "Class::operation").
class CwlInvocation {
public:
    // Takes ownership of the participant list (may be null).
    CwlInvocation(CwlListenerList* participants, const char* name);
    virtual ~CwlInvocation();
    CwlInvocation(const CwlInvocation&) = delete;
    CwlInvocation& operator=(const CwlInvocation&) = delete;

    // True when the scope has at least one participant.
    bool isActive() const { return participants != nullptr && !participants->isEmpty(); }
    const char* getName() const { return name; }
    const CwlListenerList* getParticipants() const { return participants; }

protected:
    CwlListenerList* participants;  // owned; null when none
    const char* name;
};

// A scope bound to the calling thread.
class CwlThInvocation : public CwlInvocation {
public:
    explicit CwlThInvocation(const char* name);
    ~CwlThInvocation() override;

    // The scope that was innermost on this thread when this one opened (null for the
    // outermost).
    CwlThInvocation* getEnclosing() const { return enclosing; }

    // `line` / `text` of every participant (nothing when there are none).
    void traceLine(CwlInvocation* origin, const char* text);
    void traceText(CwlInvocation* origin, const char* text);
    // The same with this scope as the origin.
    void traceLine(const char* text) { traceLine(this, text); }
    void traceText(const char* text) { traceText(this, text); }

private:
    CwlThInvocation* enclosing;
};

// The variadic entry points: each calls the named listener operation on every participant of
// `scope`, in order, with the argument list unformatted. Nothing happens for a null scope or a
// scope without participants. Callers pass the scope itself as the origin; the short forms do
// that.
void traceMessage(CwlInvocation* scope, CwlInvocation* origin, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void traceFormat(CwlInvocation* scope, CwlInvocation* origin, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// codeName is a key such as "CERR_E_PCSC_CONNECT_NO_CARD".
void reportError(CwlInvocation* scope, CwlInvocation* origin, const char* codeName, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void traceMessage(CwlInvocation* scope, const char* format, ...) __attribute__((format(printf, 2, 3)));
void traceFormat(CwlInvocation* scope, const char* format, ...) __attribute__((format(printf, 2, 3)));
void reportError(CwlInvocation* scope, const char* codeName, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// An error with an empty message (the listener shows the code alone).
void reportError(CwlInvocation* scope, const char* codeName);

// The calling thread's registry access; each creates the thread's record when it has none.
// The thread's listener list, on which listeners are registered and unregistered.
CwlListenerList* cwlThreadListeners();
// The thread's innermost open scope, or null.
CwlThInvocation* cwlCurrentInvocation();
// The thread's formatting buffer of CwlThreadRecord::textBufferSize bytes.
char* cwlThreadTextBuffer();

// Formats into the calling thread's formatting buffer (printf rules of the Windows run-time;
// a null format gives an empty text). A text longer than the buffer is cut to
// textBufferSize - 1 bytes, never split inside a UTF-8 character. Returns the buffer.
char* cwlFormatToThreadBuffer(const char* format, va_list args);

struct CwlThreadRecord {
    static constexpr int textBufferSize = 4096;

    CwlListenerList listeners;
    CwlThInvocation* innermost = nullptr;
    char textBuffer[textBufferSize] = {};
};

// The process-wide registry of thread records, keyed by GetCurrentThreadId. Its lock guards
// only the two arrays; a record is used by its own thread alone.
class CwlThreadRegistry {
public:
    // The one instance, built before main. It is never destroyed, so that a thread still
    // running at exit can close its scopes.
    static CwlThreadRegistry& getInstance();

    CwlThreadRegistry();
    // Deletes the records that remain (under the lock), then the lock.
    ~CwlThreadRegistry();
    CwlThreadRegistry(const CwlThreadRegistry&) = delete;
    CwlThreadRegistry& operator=(const CwlThreadRegistry&) = delete;

    // The calling thread's record, created when missing.
    CwlThreadRecord* getRecord();
    // Removes and deletes the calling thread's record; nothing when it has none.
    void removeRecord();
    // Number of threads with a record.
    int recordCount();

private:
    LPCRITICAL_SECTION lock;
    std::vector<DWORD> threadIds;
    std::vector<CwlThreadRecord*> records;
};
