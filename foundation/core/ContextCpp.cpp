#include "foundation/core/ContextCpp.h"

#include "foundation/core/ErrorInfo.h"
#include "platform/LockedFiles.h"
#include "platform/PosixWrite.h"
#include "platform/Refusals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A trace line holds at most this many characters (the buffer adds the terminator).
constexpr int TRACE_LINE_BUFFER = 4095;
// A ctxError message holds at most 4096 characters.
constexpr int ERROR_MESSAGE_BUFFER = 4097;
constexpr int CALL_PATH_BUFFER = 2048;
constexpr int HEX_FIELDS_LENGTH = 16 * 3 - 1;  // 47

std::atomic<ContextCpp*> g_instance{nullptr};

// The trace sink's file. It stays open until the process ends, across manager replacements.
std::atomic<FILE*> g_traceFile{nullptr};

// The thread-local slot: the calling thread's record, or null outside every scope.
thread_local TraceThreadRecord* t_record = nullptr;

// Cuts a text that did not fit into a buffer of `size` bytes: the last three characters
// before the terminator become "...".
void markCut(char* buffer, int size)
{
    if (size >= 4)
        std::memcpy(buffer + size - 4, "...", 3);
    buffer[size - 1] = '\0';
}

// Formats into buffer[0..size) from offset `used`; the text is cut with "..." when it does
// not fit. Returns the new length.
int appendFormatted(char* buffer, int size, int used, const char* format, va_list args)
{
    if (used >= size - 1)
        return used;
    int n = std::vsnprintf(buffer + used, static_cast<size_t>(size - used), format, args);
    if (n < 0) {
        buffer[used] = '\0';
        return used;
    }
    if (n >= size - used) {
        markCut(buffer, size);
        return size - 1;
    }
    return used + n;
}

int appendFormattedV(char* buffer, int size, int used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int appendFormattedV(char* buffer, int size, int used, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = appendFormatted(buffer, size, used, format, args);
    va_end(args);
    return n;
}

void writeLine(const char* line)
{
    FILE* file = g_traceFile.load();
    if (file == nullptr)
        return;
    // One line per locked write after a seek to the end, so lines of several threads (and of
    // other processes appending to the same file) do not interleave within a line.
    flockfile(file);
    std::fseek(file, 0, SEEK_END);
    std::fprintf(file, "%s\n", line);
    funlockfile(file);
}

// There is no process heap to walk here; the walk counts as ending normally.
int heapCheckNumber()
{
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Options

void TraceOptions::reset()
{
    mode = 2;
    flags = 0;
    excludeListed = false;
    names.clear();
}

bool TraceOptions::isListed(const char* name) const
{
    if (name == nullptr)
        name = "";
    for (const std::string& n : names)
        if (n == name)
            return true;
    return false;
}

void TraceOptions::addName(const char* name)
{
    if (name == nullptr || isListed(name))
        return;
    names.emplace_front(name);
}

void TraceOptions::removeName(const char* name)
{
    if (name == nullptr)
        return;
    names.remove(std::string(name));
}

void TraceOptions::parse(const char* text)
{
    if (text == nullptr)
        return;
    const char* p = text;
    auto isSeparator = [](char c) { return c == ' ' || c == ';' || c == '\n' || c == '\r'; };
    while (*p) {
        while (*p && isSeparator(*p))
            ++p;
        const char* start = p;
        while (*p && !isSeparator(*p))
            ++p;
        if (p == start)
            continue;
        std::string word(start, p);
        if (word == "multiprocess") {
            flags |= TRACE_MULTIPROCESS;
        } else if (word == "nolf") {
            flags |= TRACE_NOLF;
        } else if (word == "nohdr") {
            flags |= TRACE_NOHDR;
        } else if (word == "heap") {
            flags |= TRACE_HEAP;
        } else if (word == "-all") {
            names.clear();
            excludeListed = false;
        } else if (word == "all") {
            names.clear();
            excludeListed = true;
        } else if (word[0] == '-') {
            std::string name = word.substr(1);
            if (excludeListed)
                addName(name.c_str());
            else
                removeName(name.c_str());
        } else {
            // Any other word is a function name ("optionfile=..." included).
            if (excludeListed)
                removeName(word.c_str());
            else
                addName(word.c_str());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Manager

ContextCpp::ContextCpp() : errorFunction(&ContextCpp::defaultErrorFunction) {}

ContextCpp::~ContextCpp() = default;

ContextCpp* ContextCpp::getInstance()
{
    ContextCpp* current = g_instance.load(std::memory_order_acquire);
    if (current != nullptr)
        return current;
    ContextCpp* fresh = new ContextCpp();
    if (g_instance.compare_exchange_strong(current, fresh, std::memory_order_acq_rel))
        return fresh;
    delete fresh;  // another thread was first
    return current;
}

void ContextCpp::releaseInstance(ContextCpp* replacement)
{
    // Never destroyed, like the managers it keeps.
    static std::mutex* const retiredLock = new std::mutex;
    static std::vector<ContextCpp*>* const retired = new std::vector<ContextCpp*>;
    ContextCpp* old = g_instance.exchange(replacement);
    if (old == nullptr || old == replacement)
        return;
    std::lock_guard<std::mutex> guard(*retiredLock);
    retired->push_back(old);
}

void ContextCpp::setOptions(const char* optionsText)
{
    if (optionsText == nullptr || *optionsText == '\0')
        return;
    options.reset();
    options.parse(optionsText);
    options.mode = 0;
}

int ContextCpp::defaultErrorFunction(TraceContext* scope, const char* text)
{
    if (scope != nullptr && scope->record != nullptr)
        new FormlessError(scope, ErrorInfo::CREATE, "%s", text);
    return -1;
}

void ContextCpp::enter(TraceContext* scope, bool& firstOfThread)
{
    ContextCpp* manager = getInstance();
    TraceThreadRecord* record = t_record;
    if (record == nullptr) {
        record = new TraceThreadRecord();
        record->threadNumber = manager->threadCounter.fetch_add(1);
        t_record = record;
        scope->parent = nullptr;
        firstOfThread = true;
    } else {
        scope->parent = record->innermost;
        firstOfThread = false;
    }
    scope->record = record;
    record->innermost = scope;
}

void ContextCpp::leave(TraceContext* scope, bool firstOfThread)
{
    TraceThreadRecord* record = scope->record;
    if (record == nullptr)
        return;
    record->innermost = scope->parent;
    if (!firstOfThread)
        return;
    ErrorInfo* error = record->currentError;
    record->currentError = nullptr;
    if (error != nullptr)
        error->releaseRef();
    if (t_record == record)
        t_record = nullptr;
    delete record;
}

// ---------------------------------------------------------------------------------------------
// Scope guards

TraceContextGuard::TraceContextGuard(const char* functionName, int line) : firstOfThread(false)
{
    scope.functionName = functionName ? functionName : "";
    scope.line = line;
    ContextCpp::enter(&scope, firstOfThread);
}

TraceContextGuard::~TraceContextGuard()
{
    ContextCpp::leave(&scope, firstOfThread);
}

TraceLightScope::TraceLightScope(TraceContext* caller, const char* functionName, int line)
    : full(false), firstOfThread(false)
{
    scope.functionName = functionName ? functionName : "";
    scope.line = line;
    if (caller != nullptr && caller->record != nullptr) {
        scope.parent = caller;
        scope.record = caller->record;
        scope.record->innermost = &scope;
    } else {
        full = true;
        ContextCpp::enter(&scope, firstOfThread);
    }
}

TraceLightScope::~TraceLightScope()
{
    if (full)
        ContextCpp::leave(&scope, firstOfThread);
    else
        ctxRestoreParent(&scope);
}

void ctxRestoreParent(TraceContext* scope)
{
    if (scope != nullptr && scope->record != nullptr)
        scope->record->innermost = scope->parent;
}

TraceContext* ctxCurrentScope()
{
    return t_record ? t_record->innermost : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Selection and writing

bool ctxIsNameTraced(TraceContext* scope, const char* name)
{
    if (scope == nullptr || scope->record == nullptr)
        return false;
    ContextCpp* manager = g_instance.load(std::memory_order_acquire);
    if (manager == nullptr)
        return false;
    const TraceOptions& options = manager->getOptions();
    if (options.mode != 0)
        return false;
    bool listed = options.isListed(name);
    return options.excludeListed ? !listed : listed;
}

bool ctxIsTraced(TraceContext* scope)
{
    return scope != nullptr && ctxIsNameTraced(scope, scope->functionName);
}

void ctxAddTraceName(TraceContext* /*scope*/, const char* name)
{
    ContextCpp::getInstance()->getOptions().addName(name);
}

int ctxVPrintfAt(TraceContext* scope, int line, const char* format, va_list args)
{
    if (scope == nullptr)
        return 0;
    if (line != 0)
        scope->line = line;
    if (!ctxIsTraced(scope))
        return 0;
    int flags = ContextCpp::getInstance()->getOptions().flags;

    char buffer[TRACE_LINE_BUFFER];
    buffer[0] = '\0';
    int used = 0;
    if (flags & TRACE_NOHDR) {
        // no header
    } else if (flags & TRACE_HEAP) {
        used = appendFormattedV(buffer, TRACE_LINE_BUFFER, used, "%d.%d.%s[%d]:", heapCheckNumber(),
                                scope->record->threadNumber, scope->functionName, scope->line);
    } else {
        used = appendFormattedV(buffer, TRACE_LINE_BUFFER, used, "%d.%s[%d]:",
                                scope->record->threadNumber, scope->functionName, scope->line);
    }
    used = appendFormatted(buffer, TRACE_LINE_BUFFER, used, format ? format : "", args);
    writeLine(buffer);
    return used;
}

int ctxPrintfAt(TraceContext* scope, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = ctxVPrintfAt(scope, line, format, args);
    va_end(args);
    return n;
}

int ctxVErrorAt(TraceContext* scope, int line, const char* format, va_list args)
{
    if (scope == nullptr)
        return -1;
    if (line != 0)
        scope->line = line;
    char message[ERROR_MESSAGE_BUFFER];
    message[0] = '\0';
    appendFormatted(message, ERROR_MESSAGE_BUFFER, 0, format ? format : "", args);
    ctxPrintfAt(scope, 0, "%s", message);
    TraceErrorFunction function = ContextCpp::getInstance()->getErrorFunction();
    return function ? function(scope, message) : -1;
}

int ctxErrorAt(TraceContext* scope, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = ctxVErrorAt(scope, line, format, args);
    va_end(args);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Hex dumps and call path. The formatters write into buffers of the calling thread, so
// threads never overwrite each other's text.

namespace {

int formatHexFields(char* out, const BYTE* bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    int pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i > 0)
            out[pos++] = ' ';
        if (i < count) {
            out[pos++] = digits[bytes[i] >> 4];
            out[pos++] = digits[bytes[i] & 0x0F];
        } else {
            out[pos++] = ' ';
            out[pos++] = ' ';
        }
    }
    out[pos] = '\0';
    return pos;
}

int clampLineCount(const BYTE* bytes, int count)
{
    if (bytes == nullptr || count < 0)
        return 0;
    return std::min(count, 16);
}

} // namespace

const char* ctxHexLine(const BYTE* bytes, int count)
{
    thread_local char line[HEX_FIELDS_LENGTH + 1 + 16 + 1];
    count = clampLineCount(bytes, count);
    int pos = formatHexFields(line, bytes, count);
    line[pos++] = ' ';
    for (int i = 0; i < count; ++i)
        line[pos++] = (bytes[i] >= 0x20 && bytes[i] <= 0x7E) ? static_cast<char>(bytes[i]) : '.';
    line[pos] = '\0';
    return line;
}

const char* ctxHexLineHexOnly(const BYTE* bytes, int count)
{
    thread_local char line[HEX_FIELDS_LENGTH + 1];
    formatHexFields(line, bytes, clampLineCount(bytes, count));
    return line;
}

void ctxHexDump(TraceContext* scope, const void* bytes, int count)
{
    if (bytes == nullptr || count <= 0 || !ctxIsTraced(scope))
        return;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    for (int offset = 0; offset < count; offset += 16)
        ctxPrintfAt(scope, 0, "%s", ctxHexLine(p + offset, std::min(16, count - offset)));
}

const char* ctxCallPath(TraceContext* scope)
{
    thread_local char path[CALL_PATH_BUFFER];
    path[0] = '\0';
    int used = 0;
    for (TraceContext* s = scope; s != nullptr; s = s->parent) {
        used = appendFormattedV(path, CALL_PATH_BUFFER, used, "%s%s/%d", s == scope ? "" : ":",
                                s->functionName, s->line);
        if (used >= CALL_PATH_BUFFER - 1)
            break;  // the entry was cut; no further entries
    }
    return path;
}

// ---------------------------------------------------------------------------------------------
// Trace file

namespace {

// Opens the trace file like fopen with the mode, but private and close-on-exec: the file
// holds APDU dumps, and child processes (xdg-open, xdg-email) must not inherit it. The path is
// not followed when it is a link, and only a regular file of the user (or the null device) is
// taken, so that a trace path in a shared directory can neither write into another user's file
// nor, through a planted link, truncate one of the user's own; "w" truncates only after these
// checks. A new file gets mode 0600; an existing one loses its group and other permissions.
// Never a file this process holds locked (a driver's live note: platform/LockedFiles.h).
// With `marked`, an existing regular file is taken only when it begins with the trace file
// header, and a new or truncated one gets that header first. Null with the reason in `why`
// when refused.
FILE* openTraceFile(const char* name, const char* mode, bool marked, std::string& why)
{
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = plus ? O_RDWR : O_WRONLY;
    switch (mode[0]) {
    case 'w': flags |= O_CREAT; break;
    case 'a': flags |= O_CREAT | O_APPEND; break;
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    default: errno = EINVAL; why = "invalid mode"; return nullptr;
    }
    // Non-blocking, so that a FIFO in its place cannot stall the open.
    flags |= O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    bool fresh = false;
    int fd = -1;
    if (marked) {
        // Read access for the header check; a new file is told apart from an existing one.
        flags = (flags & ~(O_WRONLY | O_RDONLY)) | O_RDWR;
        fd = (flags & O_CREAT) ? platform::openFileAt(AT_FDCWD, name, flags | O_EXCL, 0600) : -1;
        fresh = fd >= 0;
        if (fd < 0 && (errno == EEXIST || !(flags & O_CREAT)))
            fd = platform::openFileAt(AT_FDCWD, name, flags & ~O_CREAT);
    } else {
        fd = platform::openFileAt(AT_FDCWD, name, flags, 0600);
    }
    if (fd < 0) {
        // A missing folder or a denied access is no refusal, only a failure.
        if (errno == ELOOP)
            why = "a symbolic link";
        else if (errno == ENXIO)  // a FIFO without a reader, a device without its driver
            why = "not a regular file";
        return nullptr;
    }
    struct stat info {};
    const std::size_t headerLength = std::strlen(TRACE_FILE_HEADER);
    std::string start(headerLength, '\0');
    if (::fstat(fd, &info) != 0)
        why = std::strerror(errno);
    else if (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3))
        why.clear(); // the null device: a trace that goes nowhere
    else if (!S_ISREG(info.st_mode))
        why = "not a regular file";
    else if (info.st_uid != ::geteuid())
        why = "owned by user " + std::to_string(info.st_uid);
    else if (marked && !fresh &&
             (::pread(fd, start.data(), headerLength, 0) != static_cast<ssize_t>(headerLength) ||
              start != TRACE_FILE_HEADER))
        why = "not a trace file of this program";
    if (!why.empty()) {
        ::close(fd);
        return nullptr;
    }
    if (S_ISREG(info.st_mode)) {
        // Only the program's own file is tightened: one with a second name is also a file
        // elsewhere, whose mode is not the trace's to change.
        if ((info.st_mode & 077) != 0 && info.st_nlink == 1)
            (void)::fchmod(fd, info.st_mode & 07700);
        const bool truncate = mode[0] == 'w';
        if ((truncate && ::ftruncate(fd, 0) != 0) ||
            (marked && (fresh || truncate) && !platform::writeAll(fd, TRACE_FILE_HEADER, headerLength))) {
            why = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

// A refused trace file is said once on stderr: the program then runs without one.
void sayRefusedOnce(const std::string& name, const std::string& why)
{
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        std::fprintf(stderr, "trace file refused: %s (%s)\n", platform::shownPath(name).c_str(),
                     platform::shownPath(why).c_str());
}

int openTrace(const char* fileName, const char* mode, bool marked, std::string& errMsg)
{
    const char* name = fileName ? fileName : "";
    const char* openMode = (mode && *mode) ? mode : "a";
    std::string why;
    FILE* file = *name ? openTraceFile(name, openMode, marked, why) : nullptr;
    if (file == nullptr) {
        errMsg = "could not open " + platform::shownPath(name) + " with mode " + platform::shownPath(openMode);
        if (!why.empty()) {
            errMsg += " (" + platform::shownPath(why) + ")";
            sayRefusedOnce(name, why);
        }
        return -1;
    }
    // Unbuffered: every line is in the file when its call returns, also at an end by _exit, and
    // none waits in the stream for a driver's helper (a copy of the process) to write again at its
    // exit() (platform/ExitGuard.h).
    std::setvbuf(file, nullptr, _IONBF, 0);
    FILE* old = g_traceFile.exchange(file);
    if (old != nullptr)
        std::fclose(old);
    return 0;
}

} // namespace

const char* const TRACE_FILE_HEADER = "Palvorin frame trace\n";

int setTraceFile(const char* fileName, const char* mode, std::string& errMsg)
{
    return openTrace(fileName, mode, false, errMsg);
}

int setConfiguredTraceFile(const char* fileName, const char* mode, std::string& errMsg)
{
    return openTrace(fileName, mode, true, errMsg);
}

// ---------------------------------------------------------------------------------------------

const char* CompileTime::getCompileIdent()
{
    CTX_SCOPE("CompileTime::getCompileIdent");
    return "12101150415000";
}
