// Listeners of the card trace channel (see foundation/threads/CwlThInvocation.h for the scopes).
//
// A listener implements CwlProtokoll and is registered on a thread's listener list:
//
//     CwlThInvocation scope("[CTL]::loginAccess");   // keeps the thread's record alive
//     CwlProtokollError errors;
//     cwlThreadListeners()->add(&errors);
//     ... card work; every scope opened from now on reports to `errors` ...
//     cwlThreadListeners()->remove(&errors);
//
// Every scope collects the listeners that want it when it opens, and passes them its begin,
// its end and every message written inside it. Lists never own their listeners: a listener
// must stay alive while it is registered and while any scope that collected it is open.
//
// Three listeners are defined here:
// - CwlProtokollMem writes an indented text into a caller-owned ByteBuffer;
// - CwlProtokollLibqor forwards every message into the frame trace;
// - CwlProtokollError collects the reported errors for later inspection.
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"

#include <cstdarg>

class ByteBuffer;
class CwlInvocation;

// The listener interface. All texts are narrow, NUL-terminated (UTF-8). The scope argument is
// the scope on whose behalf the call is made. The argument lists of message, error and format
// are unformatted: each listener formats them itself (printf rules of the Windows run-time).
class CwlProtokoll {
public:
    virtual ~CwlProtokoll();
    // Whether the listener takes part in a scope of this name.
    virtual bool wants(const char* name) = 0;
    virtual void begin(CwlInvocation* scope, const char* name);
    virtual void end(CwlInvocation* scope, const char* name);
    virtual void line(CwlInvocation* scope, const char* text);
    virtual void text(CwlInvocation* scope, const char* text);
    virtual void message(CwlInvocation* scope, const char* format, va_list args);
    virtual void error(CwlInvocation* scope, const char* codeName, const char* format, va_list args);
    virtual void format(CwlInvocation* scope, const char* format, va_list args);
};

struct CwlListenerNode {
    CwlProtokoll* listener;
    CwlListenerNode* next;
};

// A singly linked list of listener pointers. It owns its nodes, never the listeners.
class CwlListenerList {
public:
    CwlListenerList() = default;
    ~CwlListenerList();
    CwlListenerList(const CwlListenerList&) = delete;
    CwlListenerList& operator=(const CwlListenerList&) = delete;

    // Appends at the end; a null listener, or one already in the list, is ignored.
    void add(CwlProtokoll* listener);
    // Unlinks and frees the first node holding the listener; nothing otherwise.
    void remove(CwlProtokoll* listener);
    bool contains(const CwlProtokoll* listener) const;
    // A new list (owned by the caller) with, in order, every listener that wants the name;
    // null when there is none.
    CwlListenerList* collectInterested(const char* name) const;

    bool isEmpty() const { return head == nullptr; }
    int count() const;
    const CwlListenerNode* first() const { return head; }

private:
    CwlListenerNode* head = nullptr;
};

// Writes an indented text into a ByteBuffer owned by the caller, which must outlive the
// listener. The buffer always holds the text followed by a 0 byte; its size is larger than
// the text (it grows in steps of 500 spare bytes), so read the text up to the NUL or by
// length(). Each scope indents its lines by 2 more blanks, at most 60.
class CwlProtokollMem : public CwlProtokoll {
public:
    static constexpr int maxIndentation = 60;
    static constexpr int growthStep = 500;

    // Resizes the buffer to 1 byte holding 0.
    CwlProtokollMem(ByteBuffer* buffer, bool indent, bool writeScopeNames);

    // 0: no limit; else the buffer size above which the text is emptied before the next append.
    void setSizeLimit(int bytes) { sizeLimit = bytes; }
    int getSizeLimit() const { return sizeLimit; }
    // Empties the text; indentation and size limit keep their values.
    void clear();

    int length() const { return textLength; }
    int indentation() const { return indentDepth; }

    bool wants(const char* name) override;
    void begin(CwlInvocation* scope, const char* name) override;
    void end(CwlInvocation* scope, const char* name) override;
    void line(CwlInvocation* scope, const char* text) override;
    void text(CwlInvocation* scope, const char* text) override;
    void message(CwlInvocation* scope, const char* format, va_list args) override;
    void error(CwlInvocation* scope, const char* codeName, const char* format, va_list args) override;
    void format(CwlInvocation* scope, const char* format, va_list args) override;

private:
    void writeIndentation();
    void appendText(const char* text, int n);
    void appendLine(const char* text, int n);
    void emptyText();

    ByteBuffer* buffer;
    BYTE indentFlag;
    BYTE scopeNameFlag;
    int textLength;
    int indentDepth;
    int sizeLimit;
};

// Forwards each message as one frame-trace line, written under the name of the thread's
// innermost card-trace scope with line 0, when the frame trace's options select that name.
class CwlProtokollLibqor : public CwlProtokoll {
public:
    CwlProtokollLibqor() = default;

    bool wants(const char* name) override;
    void line(CwlInvocation* scope, const char* text) override;
    void text(CwlInvocation* scope, const char* text) override;
    void message(CwlInvocation* scope, const char* format, va_list args) override;
    void error(CwlInvocation* scope, const char* codeName, const char* format, va_list args) override;
    void format(CwlInvocation* scope, const char* format, va_list args) override;

private:
    static void writeTraceLine(const char* text);
};

struct CwlProtokollErrorEntry {
    UniString scopeName;
    UniString codeName;
    UniString message;
};

// Collects an entry for every `error` (scope, code, message) and every `format` (scope and
// message, empty code), in arrival order. The scope name is that of the thread's innermost
// card-trace scope.
class CwlProtokollError : public CwlProtokoll {
public:
    CwlProtokollError() = default;

    // Deletes all entries.
    void clear() { entries.clear(); }
    int count() const { return entries.count(); }
    // The entry at index i (0 <= i < count(); anything else is fatal), owned by the listener.
    CwlProtokollErrorEntry* entryAt(int i) const { return entries.at(i); }
    const ObjList<CwlProtokollErrorEntry>& getEntries() const { return entries; }

    // From `position` on (a negative one counts as 0), the first entry whose code equals
    // codeName. Found: *entry (when entry is given) points to it, position becomes its index
    // + 1, true. Not found: position becomes the entry count, *entry is left alone, false.
    bool findErrorFrom(int& position, const char* codeName, CwlProtokollErrorEntry** entry = nullptr) const;
    // The same from position 0.
    bool findError(const char* codeName, CwlProtokollErrorEntry** entry = nullptr) const;

    bool wants(const char* name) override;
    void error(CwlInvocation* scope, const char* codeName, const char* format, va_list args) override;
    void format(CwlInvocation* scope, const char* format, va_list args) override;

private:
    void addEntry(const char* codeName, const char* format, va_list args);

    ObjList<CwlProtokollErrorEntry> entries;
};
