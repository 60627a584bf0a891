/*
 * Builds a thread's chain of error objects and turns it into report text. An error joins the chain
 * while its base constructor runs: a CREATE error replaces the chain, an INSERT error goes in
 * front and owns the older one through `previous`. The thread record holds one reference to the
 * newest error; reports walk from there to the oldest, whose call path closes the text. The ctx
 * functions read, detach or replace the chain under the same reference rule. The fatal handlers
 * record an error, write the report to a new file, trace it and abort.
 */
#include "foundation/core/ErrorInfo.h"

#include "foundation/core/ObjList.h"
#include "foundation/core/ProductName.h"
#include "foundation/core/UniString.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/Locations.h"
#include "platform/ProgramFolder.h"
#include "platform/TraceAddress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Formats into a buffer of `size` bytes; a text that does not fit ends in "...". The buffer
// is on the stack, and the text keeps only its own length: parsers report errors on hostile
// input for every value they refuse, and a block of the full size per message costs more
// than the parse.
std::string formatCut(int size, const char* format, va_list args)
{
    constexpr int stackSize = 4096;
    char stackBuffer[stackSize];
    std::string heapBuffer;
    char* buffer = stackBuffer;
    if (size > stackSize) {
        heapBuffer.assign(static_cast<size_t>(size), '\0');
        buffer = heapBuffer.data();
    }
    // With size 0, vsnprintf accepts a null buffer and only counts. Below, n then becomes size -
    // 1, which is negative, so the result is an empty string.
    if (size <= 0)
        buffer = nullptr;
    int n = std::vsnprintf(buffer, static_cast<size_t>(size > 0 ? size : 0), format ? format : "", args);
    if (n < 0)
        return std::string();
    // vsnprintf returns the length the whole text would have had. With size 4096 and a text of
    // 5000 characters, the dots go to positions 4092 to 4094, the terminator at 4095 stays, and n
    // becomes 4095. Sizes below 4 are cut without dots.
    if (n >= size) {
        if (size >= 4)
            std::memcpy(buffer + size - 4, "...", 3);
        n = size - 1;
    }
    if (n <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

// Null covers both a missing scope and a scope without a record; the callers treat the two alike,
// as a thread that has no chain.
TraceThreadRecord* recordOf(TraceContext* scope)
{
    return scope ? scope->record : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ErrorInfo

ErrorInfo::ErrorInfo(TraceContext* scope, int kind, const std::type_info& tag) : typeTag(&tag)
{
    // Only the base part of the object exists here, so a derived error has no message yet and a
    // virtual call would reach ErrorInfo's own version. That is why connect traces addresses and
    // no error text.
    connect(scope, kind);
}

ErrorInfo::ErrorInfo(TraceContext* scope, int kind) : ErrorInfo(scope, kind, typeid(ErrorInfo)) {}

ErrorInfo::~ErrorInfo()
{
    // The older error must not keep pointing at this one.
    if (previous && previous->newer == this)
        previous->newer = nullptr;
}

bool ErrorInfo::isError() const
{
    return true;
}

// An empty text makes chainReport ask getReport next, and after that use its fixed sentence.
std::string ErrorInfo::getText() const
{
    return std::string();
}

std::string ErrorInfo::getReport() const
{
    return getText();
}

// Puts the new error at the head of the thread's chain and leaves the record holding a reference
// to it. Without a record nothing takes a reference, which is why reportFormless checks for one
// before it creates an error.
void ErrorInfo::connect(TraceContext* scope, int kind)
{
    TraceThreadRecord* record = recordOf(scope);
    if (record == nullptr)
        return;  // no thread chain to join
    CTX_LIGHT_SCOPE(scope, "ErrorInfo::connect");
    const bool traced = ctxIsTraced(ctx);
    const bool insert = kind == INSERT;
    if (traced)
        ctxPrintf(ctx, "insert=%s, root=%#lx, @%s", insert ? "true" : "false", platform::traceAddress(record->currentError),
                  ctxCallPath(ctx));

    if (!insert) {
        record->newStyle = true;
        // The record's pointer is cleared before the release, so that code running while the old
        // chain goes away cannot find it through the record.
        ErrorInfo* old = record->currentError;
        record->currentError = nullptr;
        if (old != nullptr)
            old->releaseRef();
        // The path starts at the reporter's scope, not at ctx, so connect itself does not show up
        // in it. Lines are stored now because a scope's line moves on and its frame ends before a
        // later report may be built. Only CREATE errors get a path.
        for (TraceContext* s = scope; s != nullptr; s = s->parent)
            callPath.push_back({s->functionName ? s->functionName : "", s->line, s});
    } else {
        // An insert needs an older error to wrap. The nested constructor runs connect with CREATE,
        // which fills currentError and records the call path, so the chain still ends in an error
        // that has one.
        if (record->currentError == nullptr) {
            new MetaErrorInfo(scope, CREATE, false);  // becomes the current error itself
            if (traced)
                ctxPrintf(ctx, "Missing concrete error");
        }
        ErrorInfo* current = record->currentError;
        current->newer = this;
        // The thread's reference passes to the previous link: the count stays as it was.
        previous = current;
        // For an error held only by the record the count goes 1, 2, 1: `previous` adds a
        // reference, then the record's is dropped. The other order would pass through 0 while the
        // error is still needed.
        current->detachRef();
        record->currentError = nullptr;
    }
    if (traced)
        ctxPrintf(ctx, "prev=%#lx, this=%#lx", platform::traceAddress(previous.get()), platform::traceAddress(this));
    ctxPrintfAt(scope, 0, "%s error", insert ? "insert" : "create");

    record->currentError = this;
    // This is the record's own reference. A later CREATE, an insert, ctxDetachError, ctxSetError
    // or leaving the outermost scope gives it up.
    addRef();
    if (traced)
        ctxPrintf(ctx, "refCount=%d", getRefCount());
}

// Joins the texts from newest to oldest, then adds the oldest error's call path. For B inserted
// over A, with internalMessageList's separators, the result is "B", "<=", "A", "at f(12/0x...)"
// and "g(30/0x...)", each on its own line.
std::string ErrorInfo::chainReport(TraceContext* scope, const ErrorInfo* error, const char* separator,
                                   const char* atText, const char* lineEnd)
{
    const bool traced = ctxIsTraced(scope);
    std::string report;
    const ErrorInfo* oldest = nullptr;
    for (const ErrorInfo* e = error; e != nullptr; e = e->previous.get()) {
        if (traced)
            ctxPrintf(scope, "err(refCount=%d)=%#lx, prev=%#lx", e->getRefCount(), platform::traceAddress(e),
                      platform::traceAddress(e->previous.get()));
        std::string text = e->getText();
        // MetaErrorInfo takes this way: its getText is empty and its whole wording is in
        // getReport.
        if (text.empty())
            text = e->getReport();
        if (text.empty())
            text = "no error information available";
        // An embedded NUL would end the report early wherever it is later printed through c_str(),
        // so it is shown as the digit 0.
        for (char& c : text)
            if (c == '\0')
                c = '0';
        if (traced)
            ctxPrintf(scope, "err=%#lx, tmp=%s", platform::traceAddress(e), text.c_str());
        if (e != error)
            report += separator;
        report += text;
        oldest = e;
    }
    // No error at all gives an empty report, without the "at" part.
    if (oldest == nullptr)
        return report;
    report += atText;
    bool first = true;
    for (const CallPathEntry& entry : oldest->callPath) {
        if (!first)
            report += lineEnd;
        first = false;
        char position[64];
        // The scope's address is only printed, never followed: that frame may have ended long ago.
        std::snprintf(position, sizeof position, "(%d/%#lx)", entry.line, platform::traceAddress(entry.scope));
        report += entry.functionName;
        report += position;
    }
    return report;
}

std::string ErrorInfo::internalMessageList(const ErrorInfo* error)
{
    CTX_SCOPE("ErrorInfo::internalMessageList");
    if (error == nullptr)
        return std::string();
    return chainReport(ctx, error, "\n<=\n", "\nat ", "\n");
}

// ---------------------------------------------------------------------------------------------
// FormlessError

FormlessError::FormlessError(TraceContext* scope, int kind) : ErrorInfo(scope, kind, typeid(FormlessError)) {}

FormlessError::FormlessError(TraceContext* scope, int kind, const std::type_info& tag) : ErrorInfo(scope, kind, tag)
{
}

FormlessError::FormlessError(TraceContext* scope, int kind, const char* format, va_list args)
    : ErrorInfo(scope, kind, typeid(FormlessError)), message(formatCut(MESSAGE_BUFFER_SIZE, format, args))
{
}

FormlessError::FormlessError(TraceContext* scope, int kind, const char* format, ...)
    : ErrorInfo(scope, kind, typeid(FormlessError))
{
    va_list args;
    va_start(args, format);
    message = formatCut(MESSAGE_BUFFER_SIZE, format, args);
    va_end(args);
}

std::string FormlessError::getText() const
{
    // `extra` is read at each call, so text added to it after construction still appears in the
    // report.
    return message + extra.str();
}

std::string FormlessError::getReport() const
{
    return getText();
}

// ---------------------------------------------------------------------------------------------
// MetaErrorInfo

MetaErrorInfo::MetaErrorInfo(TraceContext* scope, int kind, bool logged)
    : ErrorInfo(scope, kind, typeid(MetaErrorInfo)), causeLogged(logged)
{
    // The old-style text is copied because the record's buffer can be cleared or reused later.
    // strnlen bounds the read by the buffer size should no terminator be found.
    TraceThreadRecord* record = recordOf(scope);
    if (record != nullptr && record->oldStyleText != nullptr)
        oldStyleText.assign(record->oldStyleText,
                            strnlen(record->oldStyleText, static_cast<size_t>(record->oldStyleTextSize)));
}

std::string MetaErrorInfo::getText() const
{
    return std::string();
}

std::string MetaErrorInfo::getReport() const
{
    std::string report = "There is a problem at sampling error information";
    if (!causeLogged) {
        report += ". ";
        report += "The problem causing the error was not logged";
    }
    if (!oldStyleText.empty()) {
        report += ". ";
        report += "The following (possibly unreliable) internal message was found";
        report += ": ";
        report += "\n";
        report += oldStyleText;
    }
    report += ".";
    return report;
}

// ---------------------------------------------------------------------------------------------
// LoosingDisjunction

LoosingDisjunction::LoosingDisjunction(TraceContext* scope, const ObjList<RP<ErrorInfo>>& list, int kind)
    : ErrorInfo(scope, kind, typeid(LoosingDisjunction))
{
    // A null entry becomes an empty reference instead of being skipped, so the numbers in the
    // report match the positions in the list.
    for (RP<ErrorInfo>* alternative : list)
        alternatives.push_back(alternative ? *alternative : RP<ErrorInfo>());
}

LoosingDisjunction::LoosingDisjunction(TraceContext* scope, const std::vector<RP<ErrorInfo>>& list, int kind)
    : ErrorInfo(scope, kind, typeid(LoosingDisjunction)), alternatives(list)
{
}

std::string LoosingDisjunction::getText() const
{
    // Two alternatives give "2 subtransaction failures reported." followed by sections numbered 0
    // and 1, each holding that alternative's own chain and call path. An empty reference leaves
    // its section blank.
    std::string text = extra.str();
    if (!text.empty())
        text += "\r\n";
    text += std::to_string(alternatives.size());
    text += " subtransaction failures reported.";
    for (size_t i = 0; i < alternatives.size(); ++i) {
        text += "\r\n---------- subtransaction ";
        text += std::to_string(i);
        text += "-------------------\r\n";
        text += ErrorInfo::internalMessageList(alternatives[i].get());
    }
    return text;
}

std::string LoosingDisjunction::getReport() const
{
    return getText();
}

// ---------------------------------------------------------------------------------------------
// Report of the thread's chain

std::string ErrorManager::getInternalReportText(TraceContext* caller)
{
    CTX_LIGHT_SCOPE(caller, "ErrorManager::getInternalReport");
    // With a null caller the light scope acts as a full one, which supplies a record if the thread
    // has none.
    TraceThreadRecord* record = ctx->record;
    std::string report;
    // Old-style text counts only until the thread has used the new style; from then on the chain
    // alone is reported, even when it is empty.
    if (!record->newStyle) {
        if (record->oldStyleText != nullptr && record->oldStyleText[0] != '\0') {
            report = "Old style information:\r\n";
            report.append(record->oldStyleText,
                          strnlen(record->oldStyleText, static_cast<size_t>(record->oldStyleTextSize)));
        }
        return report;
    }
    report = ErrorInfo::chainReport(ctx, record->currentError, "\r\n<=\r\n", "\r\nat ", "\r\n");
    if (ctxIsTraced(ctx)) {
        // The conversion serves only the trace line, which shows the UniString length beside the
        // byte count, so it is skipped when untraced.
        UniString wide(report);
        ctxPrintf(ctx, "rv=%s(%d/%d)", report.c_str(), wide.length(), static_cast<int>(report.size()));
    }
    return report;
}

UniString ErrorManager::getInternalReport(TraceContext* scope)
{
    return UniString(getInternalReportText(scope));
}

// ---------------------------------------------------------------------------------------------
// Recording and managing the chain

namespace {

void reportFormless(TraceContext* scope, int line, int kind, const char* format, va_list args)
{
    if (scope == nullptr)
        scope = ctxCurrentScope();
    if (scope == nullptr)
        return;
    if (line != 0)
        scope->line = line;
    // Formatting comes before the error is created: a CREATE error releases the old chain in its
    // constructor, and an argument may point into text owned by that chain.
    std::string message = formatCut(FormlessError::MESSAGE_BUFFER_SIZE, format, args);
    // The chain takes over the object, so there is no delete here. The finished message goes
    // through "%s" so that percent signs in it are not read as formats again.
    if (scope->record != nullptr)
        new FormlessError(scope, kind, "%s", message.c_str());
    ctxPrintfAt(scope, 0, "%s", message.c_str());
}

} // namespace

void reportFormlessErrorAt(TraceContext* scope, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportFormless(scope, line, ErrorInfo::CREATE, format, args);
    va_end(args);
}

void reportFormlessErrorInsertAt(TraceContext* scope, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportFormless(scope, line, ErrorInfo::INSERT, format, args);
    va_end(args);
}

// The pointer is borrowed: the record keeps its reference, and a later change to the chain may
// free the error.
ErrorInfo* ctxGetError(TraceContext* scope)
{
    TraceThreadRecord* record = recordOf(scope);
    return record ? record->currentError : nullptr;
}

// Hands the chain to the caller and leaves the thread without an error. detachRef is used instead
// of releaseRef because the error is still returned; the caller has to take a reference of its
// own. Passing it to ctxSetError later restores the record's reference.
ErrorInfo* ctxDetachError(TraceContext* scope)
{
    TraceThreadRecord* record = recordOf(scope);
    if (record == nullptr)
        return nullptr;
    ErrorInfo* error = record->currentError;
    record->currentError = nullptr;
    if (error != nullptr)
        error->detachRef();
    return error;
}

void ctxSetError(TraceContext* scope, ErrorInfo* error)
{
    TraceThreadRecord* record = recordOf(scope);
    if (record == nullptr)
        return;
    // Take the new reference first: the given error may be the current one.
    if (error != nullptr) {
        error->addRef();
        // An installed chain is reported like one the thread created itself.
        record->newStyle = true;
    }
    // The new error is in place before the old one is released, so the record does not point at an
    // object being destroyed. A null error simply clears the chain.
    ErrorInfo* old = record->currentError;
    record->currentError = error;
    if (record->oldStyleText != nullptr)
        record->oldStyleText[0] = '\0';
    if (old != nullptr)
        old->releaseRef();
}

void ctxClearOldStyleText(TraceContext* scope)
{
    TraceThreadRecord* record = recordOf(scope);
    if (record != nullptr && record->oldStyleText != nullptr)
        record->oldStyleText[0] = '\0';
}

// Follows the same choice as getInternalReportText: the chain decides once newStyle is set, the
// old text before that. A thread without a record has nothing pending.
bool ctxNoErrorPending(TraceContext* scope)
{
    TraceThreadRecord* record = recordOf(scope);
    if (record == nullptr)
        return true;
    if (record->newStyle)
        return record->currentError == nullptr;
    return record->oldStyleText == nullptr || record->oldStyleText[0] == '\0';
}

// ---------------------------------------------------------------------------------------------
// System texts and memory

std::string errorNumberMessage(DWORD number)
{
    return platform::systemErrorText(number);
}

// Call this right after the failing system call, since other calls in between may replace the
// thread's last error.
std::string lastErrorMessage()
{
    return errorNumberMessage(GetLastError());
}

// The memory is zeroed and is released with std::free. A failure is recorded in the error chain
// and still returns null, so callers must check the result.
void* eCalloc(std::size_t count, std::size_t size)
{
    CTX_SCOPE("eCalloc");
    void* memory = std::calloc(count, size);
    if (memory == nullptr)
        ctxError(ctx, "Out of memory. Couldn't allocate %llu bytes",
                 static_cast<unsigned long long>(count) * static_cast<unsigned long long>(size));
    return memory;
}

// ---------------------------------------------------------------------------------------------
// Fatal stop

namespace {

// The maker's folder below the common data folder, made 0700 (platform/ProgramFolder.h); when
// that cannot be had, the private temporary folder. Never the current directory. The folder's
// descriptor, -1 when neither is usable.
int openReportFolder()
{
    platform::ProgramFolder folder(platform::commonDataDir() + "/Morvane", platform::RefusedContent::errorReports,
                                   platform::ProgramFolder::Make::privately);
    if (!folder)
        folder = platform::temporaryFolder(platform::RefusedContent::errorReports);
    // The duplicate descriptor stays valid after `folder` goes out of scope, and the caller must
    // close it. A failed fcntl also yields -1.
    return folder ? ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0) : -1;
}

std::string utcStamp()
{
    std::time_t now = std::chrono::system_clock::to_time_t(platform::Clock::now());
    std::tm utc{};
    if (gmtime_r(&now, &utc) == nullptr)
        return "00000000000000";
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 2 prints as "03". Zero padding
    // gives 14 digits, the same length as the fallback above.
    std::snprintf(stamp, sizeof stamp, "%4.4i%2.2i%2.2i%2.2i%2.2i%2.2i", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return stamp;
}

// A new file of mode 0600, never one that was there (nor a link planted in its place): the
// name is "error_<product>_<UTC time>.txt", with "_1", "_2" … before ".txt" when taken.
void writeErrorReportFile(const char* first, const char* second, const std::string& third)
{
    const int folder = openReportFolder();
    if (folder < 0)
        return;
    const std::string stem = "error_" + ProductName::getInstance()->getName() + "_" + utcStamp();
    int fd = -1;
    // Tries the plain name and then "_1" to "_999". Only a name already taken leads to another
    // try; any other failure would most likely repeat, so it ends the loop.
    for (int counter = 0; counter < 1000 && fd < 0; ++counter) {
        const std::string name = stem + (counter == 0 ? std::string() : "_" + std::to_string(counter)) + ".txt";
        fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    ::close(folder);
    if (fd < 0)
        return;
    // From here the stream owns fd and fclose closes it; only when fdopen fails must fd be closed
    // directly.
    FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
        return;
    }
    std::fprintf(file, "%s\n%s\n%s\n", first, second, third.c_str());
    std::fclose(file);
}

// handlerName must be constant text, because the scope keeps the pointer. The report is built
// after the new error has joined the chain, so it begins with the handler's name, and the file is
// written before tracing, so it does not depend on trace options.
[[noreturn]] void fatalStop(const char* handlerName, int kind)
{
    // A full scope guarantees a thread record, so the error below has a chain to join even if the
    // thread was in no scope.
    CTX_SCOPE(handlerName);
    new FormlessError(ctx, kind, "%s", handlerName);
    std::string report = ErrorManager::getInternalReportText(ctx);
    const char* extra = "";
    writeErrorReportFile(handlerName, extra, report);
    // Make sure the handler's lines reach the trace: in the list-only mode its name is added;
    // when all names are traced it already is, unless excluded on purpose.
    if (!ctxIsNameTraced(ctx, handlerName))
        ctxAddTraceName(ctx, handlerName);
    ctxPrintf(ctx, "%s", handlerName);
    ctxPrintf(ctx, "%s", extra);
    ctxPrintf(ctx, "%s", report.c_str());
    std::abort();
}

} // namespace

// INSERT keeps the errors that led here: with A pending, the report reads "errorAbort", "<=", "A"
// and A's call path. With none pending, a MetaErrorInfo stands in for the cause.
void errorAbort()
{
    fatalStop("errorAbort", ErrorInfo::INSERT);
}

// CREATE drops any earlier chain, so the report holds this handler's error alone, with the call
// path that led to it.
void errorByteBuffer()
{
    fatalStop("errorByteBuffer", ErrorInfo::CREATE);
}

void errorObjList()
{
    fatalStop("errorObjList", ErrorInfo::CREATE);
}
