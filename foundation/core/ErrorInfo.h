// The per-thread error chain and the fatal error report.
//
// A failing function returns false, -1 or null and records why in the calling thread's
// error chain, kept in the thread's trace record (foundation/core/ContextCpp.h):
//
//     reportFormlessError(ctx, "could not open %s", path);        // starts a new chain
//     reportFormlessErrorInsert(ctx, "reading %s failed", what);  // stacks onto the chain
//     ctxError(ctx, "bad index %d", i);                           // new chain, returns -1
//
// Error records are always created with new; the constructor hands the object to the
// thread's chain at once, which owns it from then on:
//
//     FormlessError* e = new FormlessError(ctx, ErrorInfo::CREATE);
//     e->stream() << "text " << n;
//
// The chain of a thread lives until the next "create", ctxSetError, or until the thread
// leaves its outermost scope. To hand a chain to another thread, take it with
// ctxDetachError on one side and give it with ctxSetError on the other.
#pragma once

#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"
#include "platform/Win32Types.h"

#include <cstdarg>
#include <cstddef>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

class UniString;
template <class T>
class ObjList;

// One record of a thread's error chain.
class ErrorInfo : public RPData {
public:
    // Error kinds.
    enum { CREATE = 0, INSERT = 1 };

    struct CallPathEntry {
        std::string functionName;
        int line;
        const void* scope;
    };

    // Connects the new error to the thread of `scope`: CREATE starts a new chain (the old one
    // is released), INSERT stacks it onto the current chain.
    ErrorInfo(TraceContext* scope, int kind, const std::type_info& typeTag);
    ErrorInfo(TraceContext* scope, int kind);
    ~ErrorInfo() override;
    ErrorInfo(const ErrorInfo&) = delete;
    ErrorInfo& operator=(const ErrorInfo&) = delete;

    virtual bool isError() const;
    // Default: empty.
    virtual std::string getText() const;
    // Default: getText().
    virtual std::string getReport() const;

    const std::type_info& getTypeTag() const { return *typeTag; }
    ErrorInfo* getPrevious() const { return previous.get(); }
    ErrorInfo* getNewer() const { return newer; }
    // Recorded by "create" only: the creating scope and its enclosing scopes.
    const std::vector<CallPathEntry>& getCallPath() const { return callPath; }

    // The report text of the chain that starts at `error` (not null), lines ended by "\n":
    // each error's text, newest first, separated by "\n<=\n", then "\nat " and the call
    // path of the oldest error.
    static std::string internalMessageList(const ErrorInfo* error);

protected:
    void connect(TraceContext* scope, int kind);

private:
    friend class ErrorManager;
    static std::string chainReport(TraceContext* scope, const ErrorInfo* error, const char* separator,
                                   const char* atText, const char* lineEnd);

    const std::type_info* typeTag;
    RP<ErrorInfo> previous;
    ErrorInfo* newer = nullptr;
    std::vector<CallPathEntry> callPath;
};

// An error with a formatted message and a stream for more text.
class FormlessError : public ErrorInfo {
public:
    static constexpr int MESSAGE_BUFFER_SIZE = 4096;  // at most 4095 characters, cut with "..."

    FormlessError(TraceContext* scope, int kind);
    FormlessError(TraceContext* scope, int kind, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    FormlessError(TraceContext* scope, int kind, const char* format, va_list args);

    // The message followed by the streamed text.
    std::string getText() const override;
    std::string getReport() const override;

    const std::string& getMessage() const { return message; }
    std::ostringstream& stream() { return extra; }
    template <class T>
    FormlessError& operator<<(const T& value)
    {
        extra << value;
        return *this;
    }

protected:
    FormlessError(TraceContext* scope, int kind, const std::type_info& typeTag);

private:
    std::string message;
    std::ostringstream extra;
};

// The substitute root of a chain into which an error was inserted while there was none.
class MetaErrorInfo : public ErrorInfo {
public:
    MetaErrorInfo(TraceContext* scope, int kind, bool causeLogged);

    std::string getText() const override;  // empty
    // "There is a problem at sampling error information" and what is known.
    std::string getReport() const override;

private:
    bool causeLogged;
    std::string oldStyleText;
};

// An error that carries one error per failed alternative (subtransaction).
class LoosingDisjunction : public ErrorInfo {
public:
    LoosingDisjunction(TraceContext* scope, const ObjList<RP<ErrorInfo>>& alternatives,
                       int kind = CREATE);
    LoosingDisjunction(TraceContext* scope, const std::vector<RP<ErrorInfo>>& alternatives,
                       int kind = CREATE);

    // The streamed text, the number of subtransactions and each one's message list.
    std::string getText() const override;
    std::string getReport() const override;

    std::ostringstream& stream() { return extra; }
    template <class T>
    LoosingDisjunction& operator<<(const T& value)
    {
        extra << value;
        return *this;
    }
    const std::vector<RP<ErrorInfo>>& getAlternatives() const { return alternatives; }

private:
    std::ostringstream extra;
    std::vector<RP<ErrorInfo>> alternatives;
};

class ErrorManager {
public:
    // The report of the calling thread's chain, lines ended by "\r\n". Empty when the thread
    // never recorded anything.
    static UniString getInternalReport(TraceContext* scope);
    // The same report as narrow (UTF-8) text.
    static std::string getInternalReportText(TraceContext* scope);
};

// Record a FormlessError with the formatted message ("create" / "insert") and trace it.
void reportFormlessErrorAt(TraceContext* scope, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void reportFormlessErrorInsertAt(TraceContext* scope, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#define reportFormlessError(scope, ...) reportFormlessErrorAt((scope), __LINE__, __VA_ARGS__)
#define reportFormlessErrorInsert(scope, ...) \
    reportFormlessErrorInsertAt((scope), __LINE__, __VA_ARGS__)

// The thread's chain (all take a scope of the calling thread).
ErrorInfo* ctxGetError(TraceContext* scope);
// Takes the current error out of the thread record. Its count is lowered without deleting
// it: hand it to ctxSetError (or an RP) or delete it.
ErrorInfo* ctxDetachError(TraceContext* scope);
// Installs `error` (may be null) as the thread's current error, taking a reference, and
// releases the old one; empties the old-style text.
void ctxSetError(TraceContext* scope, ErrorInfo* error);
void ctxClearOldStyleText(TraceContext* scope);
// True when no error is pending on the thread.
bool ctxNoErrorPending(TraceContext* scope);

// System message texts (UTF-8).
std::string errorNumberMessage(DWORD number);
std::string lastErrorMessage();

// Zeroed memory (release with free()); on failure records "Out of memory. Couldn't
// allocate %d bytes" and returns null.
void* eCalloc(std::size_t count, std::size_t size);

// Fatal stops: record the handler's name, write the error report file
// "error_<program>_<UTC time>.txt" into the common application-data folder "Morvane",
// trace it, and abort the process. They never return. The report is a new file of mode 0600
// (a planted link or file is never followed or overwritten; a taken name gets "_1", "_2" …
// before ".txt") in the folder made 0700; when that folder cannot be had, in the private
// temporary folder; never in the current directory.
[[noreturn]] void errorAbort();
[[noreturn]] void errorByteBuffer();
[[noreturn]] void errorObjList();
