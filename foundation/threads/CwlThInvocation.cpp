#include "foundation/threads/CwlThInvocation.h"

#include "platform/ThreadObject.h"
#include "platform/WideFormat.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// Registry

CwlThreadRegistry& CwlThreadRegistry::getInstance()
{
    // Never destroyed: threads are never killed, so a worker that is still running while the
    // process exits may yet close its scopes. What remains goes with the process.
    static CwlThreadRegistry* const instance = new CwlThreadRegistry;
    return *instance;
}

namespace {
// Builds the registry (and its lock) before main, while no other thread runs.
[[maybe_unused]] const bool registryBuilt = (CwlThreadRegistry::getInstance(), true);

// Removes the thread's record from the process-wide registry when the thread ends, also when
// no scope ever closed it (listeners registered outside any scope): thread ids are reused,
// and a new thread must not find the listeners of an ended one. It goes after the thread's
// thread_local destructors (a scope they open still finds its record), and not on a thread that
// calls exit(): the exit handlers and static destructors that trace there keep their record
// (platform/ThreadObject.h).
struct RecordOwner {
    bool holds = false;
    ~RecordOwner()
    {
        if (holds) {
            holds = false;
            CwlThreadRegistry::getInstance().removeRecord();
        }
    }
};
thread_local platform::ThreadObject<RecordOwner> recordOwner;
} // namespace

CwlThreadRegistry::CwlThreadRegistry()
{
    lock = new CRITICAL_SECTION;
    InitializeCriticalSection(lock);
}

CwlThreadRegistry::~CwlThreadRegistry()
{
    EnterCriticalSection(lock);
    for (CwlThreadRecord* record : records)
        delete record;
    records.clear();
    threadIds.clear();
    LeaveCriticalSection(lock);
    std::vector<DWORD>().swap(threadIds);
    std::vector<CwlThreadRecord*>().swap(records);
    // A thread still inside the lock finishes first.
    EnterCriticalSection(lock);
    LeaveCriticalSection(lock);
    DeleteCriticalSection(lock);
    delete lock;
}

CwlThreadRecord* CwlThreadRegistry::getRecord()
{
    const DWORD id = GetCurrentThreadId();
    platform::CriticalSectionLock guard(lock);
    for (std::size_t i = 0; i < threadIds.size(); ++i)
        if (threadIds[i] == id)
            return records[i];
    auto* record = new CwlThreadRecord;
    threadIds.push_back(id);
    records.push_back(record);
    if (this == &getInstance())
        recordOwner->holds = true;
    return record;
}

void CwlThreadRegistry::removeRecord()
{
    const DWORD id = GetCurrentThreadId();
    CwlThreadRecord* record = nullptr;
    {
        platform::CriticalSectionLock guard(lock);
        for (std::size_t i = 0; i < threadIds.size(); ++i) {
            if (threadIds[i] == id) {
                record = records[i];
                threadIds.erase(threadIds.begin() + static_cast<std::ptrdiff_t>(i));
                records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (record != nullptr && this == &getInstance())
        if (RecordOwner* owner = recordOwner.peek())
            owner->holds = false;
    delete record;
}

int CwlThreadRegistry::recordCount()
{
    platform::CriticalSectionLock guard(lock);
    return static_cast<int>(records.size());
}

CwlListenerList* cwlThreadListeners()
{
    return &CwlThreadRegistry::getInstance().getRecord()->listeners;
}

CwlThInvocation* cwlCurrentInvocation()
{
    return CwlThreadRegistry::getInstance().getRecord()->innermost;
}

char* cwlThreadTextBuffer()
{
    return CwlThreadRegistry::getInstance().getRecord()->textBuffer;
}

char* cwlFormatToThreadBuffer(const char* format, va_list args)
{
    char* buffer = cwlThreadTextBuffer();
    constexpr int size = CwlThreadRecord::textBufferSize;
    buffer[0] = '\0';
    if (format == nullptr)
        return buffer;
    va_list copy;
    va_copy(copy, args);
    const int n = narrowVsnprintf(buffer, size - 1, format, copy);
    va_end(copy);
    if (n >= 0 && n < size - 1) {
        buffer[n] = '\0';
        return buffer;
    }
    // Too long: keep size - 1 bytes, without a split UTF-8 sequence at the end.
    int end = size - 1;
    int start = end;
    while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start > 0) {
        const unsigned char lead = static_cast<unsigned char>(buffer[start - 1]);
        const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead >= 0xC0 && end - (start - 1) < need)
            end = start - 1;
    }
    buffer[end] = '\0';
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Scopes

CwlInvocation::CwlInvocation(CwlListenerList* participants, const char* name)
    : participants(participants), name(name ? name : "")
{
}

CwlInvocation::~CwlInvocation()
{
    delete participants;
}

CwlThInvocation::CwlThInvocation(const char* name) : CwlInvocation(nullptr, name), enclosing(nullptr)
{
    CwlThreadRegistry& registry = CwlThreadRegistry::getInstance();
    participants = registry.getRecord()->listeners.collectInterested(this->name);
    if (participants != nullptr)
        for (const CwlListenerNode* node = participants->first(); node != nullptr; node = node->next)
            node->listener->begin(this, this->name);
    // Only now does this scope become the innermost: a listener's begin still sees the
    // enclosing one.
    CwlThreadRecord* record = registry.getRecord();
    enclosing = record->innermost;
    record->innermost = this;
}

CwlThInvocation::~CwlThInvocation()
{
    CwlThreadRegistry& registry = CwlThreadRegistry::getInstance();
    if (enclosing != nullptr)
        registry.getRecord()->innermost = enclosing;
    else
        registry.removeRecord();  // the thread's registrations end with its outermost scope
    if (participants != nullptr) {
        for (const CwlListenerNode* node = participants->first(); node != nullptr; node = node->next)
            node->listener->end(this, name);
        delete participants;
        participants = nullptr;
    }
}

void CwlThInvocation::traceLine(CwlInvocation* origin, const char* text)
{
    if (participants == nullptr)
        return;
    for (const CwlListenerNode* node = participants->first(); node != nullptr; node = node->next)
        node->listener->line(origin, text ? text : "");
}

void CwlThInvocation::traceText(CwlInvocation* origin, const char* text)
{
    if (participants == nullptr)
        return;
    for (const CwlListenerNode* node = participants->first(); node != nullptr; node = node->next)
        node->listener->text(origin, text ? text : "");
}

// ---------------------------------------------------------------------------------------------
// Variadic entry points. Each participant gets its own copy of the argument list.

namespace {

enum class Call { message, format, error };

void dispatch(CwlInvocation* scope, CwlInvocation* origin, Call call, const char* codeName, const char* format,
              va_list args)
{
    if (scope == nullptr || !scope->isActive())
        return;
    for (const CwlListenerNode* node = scope->getParticipants()->first(); node != nullptr; node = node->next) {
        va_list copy;
        va_copy(copy, args);
        switch (call) {
        case Call::message:
            node->listener->message(origin, format, copy);
            break;
        case Call::format:
            node->listener->format(origin, format, copy);
            break;
        case Call::error:
            node->listener->error(origin, codeName ? codeName : "", format, copy);
            break;
        }
        va_end(copy);
    }
}

} // namespace

void traceMessage(CwlInvocation* scope, CwlInvocation* origin, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    dispatch(scope, origin, Call::message, nullptr, format, args);
    va_end(args);
}

void traceFormat(CwlInvocation* scope, CwlInvocation* origin, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    dispatch(scope, origin, Call::format, nullptr, format, args);
    va_end(args);
}

void reportError(CwlInvocation* scope, CwlInvocation* origin, const char* codeName, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    dispatch(scope, origin, Call::error, codeName, format, args);
    va_end(args);
}

void traceMessage(CwlInvocation* scope, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    dispatch(scope, scope, Call::message, nullptr, format, args);
    va_end(args);
}

void traceFormat(CwlInvocation* scope, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    dispatch(scope, scope, Call::format, nullptr, format, args);
    va_end(args);
}

void reportError(CwlInvocation* scope, const char* codeName, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    dispatch(scope, scope, Call::error, codeName, format, args);
    va_end(args);
}

namespace {
void reportErrorNoMessage(CwlInvocation* scope, const char* codeName, ...)
{
    va_list args;
    va_start(args, codeName);
    dispatch(scope, scope, Call::error, codeName, "", args);
    va_end(args);
}
} // namespace

void reportError(CwlInvocation* scope, const char* codeName)
{
    reportErrorNoMessage(scope, codeName);
}
