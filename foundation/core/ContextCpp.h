// The frame trace: named scopes per call, trace lines to the trace file, and the per-thread
// record that also carries the thread's error chain (see foundation/core/ErrorInfo.h).
//
// Every traced function opens a scope on entry; it is left on every exit, exceptions
// included:
//
//     bool ByteBuffer::insert(int pos, const BYTE* p, int n)
//     {
//         CTX_SCOPE("ByteBuffer::insert");          // declares `ctx`
//         if (pos > size())
//             return ctxError(ctx, "bad position %d", pos) == 0;   // records the error
//         ctxPrintf(ctx, "pos=%d, n=%d", pos, n);    // written only when traced
//         ...
//     }
//
// A function that receives its caller's scope may open a light scope on it instead, which
// never creates a thread record: CTX_LIGHT_SCOPE(caller, "Extensions::parse"). Its variable
// is also called `ctx`, so name the parameter differently (for example `caller`).
//
// ctxPrintf, ctxError and the error reporters of ErrorInfo.h are macros that store the
// calling source line in the scope before writing; use them like functions.
//
// Which scopes are traced is decided by the trace options ("all", "-all", "-Name", "Name",
// "nohdr", "heap", ...). Until options are set nothing is traced. The options and the trace
// file are set once at start-up, before worker threads exist, and only read afterwards.
#pragma once

#include "platform/Win32Types.h"

#include <atomic>
#include <cstdarg>
#include <forward_list>
#include <string>

class ContextCpp;
class ErrorInfo;
struct TraceThreadRecord;

// The per-call scope record. It lives in the traced function's frame.
struct TraceContext {
    const char* functionName = "";     // constant narrow text, "Class::operation"
    TraceContext* parent = nullptr;    // the scope that was innermost when this one was entered
    int line = 0;                      // current source line, updated before each line or error
    TraceThreadRecord* record = nullptr;
};

// One per thread that is inside at least one scope; freed when the outermost scope is left.
struct TraceThreadRecord {
    static constexpr int OLD_STYLE_TEXT_SIZE = 4096;

    char oldStyleArea[OLD_STYLE_TEXT_SIZE] = {};  // the thread's old-style error text
    char* oldStyleText = oldStyleArea;
    int oldStyleTextSize = OLD_STYLE_TEXT_SIZE;
    ErrorInfo* currentError = nullptr;  // newest error of the chain; the record holds one reference
    bool newStyle = false;              // set once the thread created a "create"-kind error
    int threadNumber = 0;
    TraceContext* innermost = nullptr;
};

// Called by ctxError with the scope and the formatted message; its result is ctxError's.
// The default records a FormlessError of kind "create" holding the text and returns -1.
using TraceErrorFunction = int (*)(TraceContext* scope, const char* text);

// Option flags.
enum TraceFlags {
    TRACE_MULTIPROCESS = 1,
    TRACE_NOLF = 2,
    TRACE_NOHDR = 4,  // lines without header
    TRACE_HEAP = 8,   // header carries the heap-check number
};

struct TraceOptions {
    int mode = 2;                // 2: nothing traced; 0: selection by the name list
    int flags = 0;               // TraceFlags
    bool excludeListed = false;  // false: only listed names are traced; true: all but listed
    std::forward_list<std::string> names;

    // Back to the state before any options: mode 2, no flags, include mode, empty list.
    void reset();
    // Applies an options text word by word (blanks, ';', CR and LF separate words).
    // Does not change the mode.
    void parse(const char* text);
    bool isListed(const char* name) const;
    void addName(const char* name);
    void removeName(const char* name);
};

// The process-wide trace manager. Created on first use, replaced by releaseInstance.
class ContextCpp {
public:
    // The manager, created when there is none.
    static ContextCpp* getInstance();
    // Start-up from the trace INI file (foundation/files/TraceIni.h): creates the manager when
    // there is none and reads the options of the INI file.
    static bool start(TraceContext* caller, const std::string& iniPath, const std::string& traceDirectory,
                      const std::string& programName);
    // Opens the trace file (only when none was opened from an INI file yet) and applies the
    // options. False for an empty INI path, an INI file that is refused ("<path> refused
    // (<reason>)", see foundation/files/TraceIni.h), or when the trace file cannot be opened
    // (recorded as "setTraceFile(%s) failed, errMsg=%s, fnam=%s"); the options are then not read.
    // `traceDirectory` is empty or ends in a separator.
    static bool readTraceOptions(TraceContext* caller, const std::string& iniPath,
                                 const std::string& traceDirectory, const std::string& programName);
    // Retires the current manager and installs the replacement (null at program exit). A
    // retired manager is kept, unchanged, for the life of the process: a thread that was let
    // go may still read its options. The trace file stays open.
    static void releaseInstance(ContextCpp* replacement);

    // Links `scope` (its functionName already set) into the calling thread's chain.
    // firstOfThread is set when the call created the thread's record.
    static void enter(TraceContext* scope, bool& firstOfThread);
    // Makes the scope's parent innermost again; with firstOfThread it releases the thread's
    // error chain and frees the record.
    static void leave(TraceContext* scope, bool firstOfThread);

    // Sets the options from an options text: resets them, parses the text and switches to
    // selection by name list (mode 0). An empty text leaves the options as they were.
    void setOptions(const char* optionsText);
    // Back to "nothing traced".
    void resetOptions() { options.reset(); }
    TraceOptions& getOptions() { return options; }

    void setErrorFunction(TraceErrorFunction function) { errorFunction = function; }
    TraceErrorFunction getErrorFunction() const { return errorFunction; }

    ContextCpp();
    ~ContextCpp();
    ContextCpp(const ContextCpp&) = delete;
    ContextCpp& operator=(const ContextCpp&) = delete;

    // Default error function.
    static int defaultErrorFunction(TraceContext* scope, const char* text);

private:
    TraceErrorFunction errorFunction;
    TraceOptions options;
    std::atomic<int> threadCounter{0};

};

// Opens a scope on construction and leaves it on destruction.
class TraceContextGuard {
public:
    explicit TraceContextGuard(const char* functionName, int line = 0);
    ~TraceContextGuard();
    TraceContextGuard(const TraceContextGuard&) = delete;
    TraceContextGuard& operator=(const TraceContextGuard&) = delete;

    TraceContext* context() { return &scope; }

private:
    TraceContext scope;
    bool firstOfThread;
};

// A scope on the caller's thread record: it never creates a record. With a null caller it
// behaves like a full TraceContextGuard.
class TraceLightScope {
public:
    TraceLightScope(TraceContext* caller, const char* functionName, int line = 0);
    ~TraceLightScope();
    TraceLightScope(const TraceLightScope&) = delete;
    TraceLightScope& operator=(const TraceLightScope&) = delete;

    TraceContext* context() { return &scope; }

private:
    TraceContext scope;
    bool full;
    bool firstOfThread;
};

// Makes the scope's enclosing scope innermost again (what a light scope does on exit).
void ctxRestoreParent(TraceContext* scope);
// The calling thread's innermost scope, or null when the thread is inside no scope.
TraceContext* ctxCurrentScope();

#define CTX_SCOPE(name)                                          \
    TraceContextGuard ctxGuard_((name), __LINE__);               \
    [[maybe_unused]] TraceContext* const ctx = ctxGuard_.context()
#define CTX_LIGHT_SCOPE(caller, name)                            \
    TraceLightScope ctxGuard_((caller), (name), __LINE__);       \
    [[maybe_unused]] TraceContext* const ctx = ctxGuard_.context()
// Stores the current source line in the scope (done by ctxPrintf/ctxError themselves).
#define CTX_LINE(scope) ctxSetLine((scope), __LINE__)

inline void ctxSetLine(TraceContext* scope, int line)
{
    if (scope)
        scope->line = line;
}

// Trace lines. A line is "%d.%s[%d]:" (thread number, function name, line) and the text,
// at most 4094 characters; a longer one ends in "...". `line` 0 keeps the scope's line.
int ctxPrintfAt(TraceContext* scope, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int ctxVPrintfAt(TraceContext* scope, int line, const char* format, va_list args);
#define ctxPrintf(scope, ...) ctxPrintfAt((scope), __LINE__, __VA_ARGS__)
#define ctxVPrintf(scope, format, args) ctxVPrintfAt((scope), __LINE__, (format), (args))

// Formats the message (at most 4096 characters), traces it and hands it to the error
// function; returns that function's result (-1 by default), or -1 at once for a null scope.
int ctxErrorAt(TraceContext* scope, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int ctxVErrorAt(TraceContext* scope, int line, const char* format, va_list args);
#define ctxError(scope, ...) ctxErrorAt((scope), __LINE__, __VA_ARGS__)
#define ctxVError(scope, format, args) ctxVErrorAt((scope), __LINE__, (format), (args))

// Selection.
bool ctxIsNameTraced(TraceContext* scope, const char* name);
bool ctxIsTraced(TraceContext* scope);
// Adds a name to the trace options' name list.
void ctxAddTraceName(TraceContext* scope, const char* name);

// Hex dump of bytes as trace lines of up to 16 bytes, when the scope is traced.
void ctxHexDump(TraceContext* scope, const void* bytes, int count);
// One line of the hex dump: 16 fields "%02X" separated by one blank (two blanks for each
// missing byte), then one blank and one character per byte (printable or "."). At most 16
// bytes are taken. The text lives in a buffer of the calling thread, overwritten by its
// next call of the same formatter.
const char* ctxHexLine(const BYTE* bytes, int count);
// The same line without the characters: the 47-character hex fields only.
const char* ctxHexLineHexOnly(const BYTE* bytes, int count);

// The chain of scopes from `scope` outwards: "Name/line:Outer/line:...". The text lives in
// a 2048-byte buffer of the calling thread, overwritten by its next call.
const char* ctxCallPath(TraceContext* scope);

// Opens the trace file with the given fopen mode, unbuffered, close-on-exec and private (a new
// file gets mode 0600; an existing one with one name loses group and other permissions, one
// with a second name keeps its mode). 0 on success; -1 with errMsg "could not open <file> with
// mode <mode>" on failure. A path that is a symbolic link, or names anything but a regular file
// of the user (the null device aside), is refused before a byte is written or truncated: errMsg
// then ends in " (<reason>)", the first refusal of the process is also said on stderr ("trace
// file refused: <file> (<reason>)"), and the trace goes on into the file it went to before
// (none at start). The file and the reason are shown as every refusal shows them
// (platform::shownPath: a line break or control character escaped).
int setTraceFile(const char* fileName, const char* mode, std::string& errMsg);

// The first line of every trace file the trace configuration opens: the program's mark on its
// own trace files.
extern const char* const TRACE_FILE_HEADER;
// setTraceFile for the file the trace configuration names (foundation/files/TraceIni.h): an
// existing file is taken only when it begins with TRACE_FILE_HEADER, so that a configured name
// can never write into a file the trace did not make (refused: "not a trace file of this
// program"); a new file, and one that mode "w" starts anew, gets that line first.
int setConfiguredTraceFile(const char* fileName, const char* mode, std::string& errMsg);

// The build identifier shown on the information page.
class CompileTime {
public:
    static const char* getCompileIdent();
};
