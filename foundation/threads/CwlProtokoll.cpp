/*
 * Delivers protocol events, such as scope begin and end, lines, messages and errors, to listeners
 * held in ordered lists. The listeners here differ in what they do with an event: one appends
 * indented text to a caller's buffer, one passes it on as a trace line, and one stores errors as
 * entries that can be searched by code name. Events with a format and arguments are turned into
 * text by cwlFormatToThreadBuffer before a listener uses them. A list can also produce a smaller
 * list of just those listeners that want a given name.
 */
#include "foundation/threads/CwlProtokoll.h"

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/threads/CwlThInvocation.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Interface defaults

CwlProtokoll::~CwlProtokoll() = default;
// The defaults do nothing, so a listener overrides only the events it cares about.
void CwlProtokoll::begin(CwlInvocation*, const char*) {}
void CwlProtokoll::end(CwlInvocation*, const char*) {}
void CwlProtokoll::line(CwlInvocation*, const char*) {}
void CwlProtokoll::text(CwlInvocation*, const char*) {}
void CwlProtokoll::message(CwlInvocation*, const char*, va_list) {}
void CwlProtokoll::error(CwlInvocation*, const char*, const char*, va_list) {}
void CwlProtokoll::format(CwlInvocation*, const char*, va_list) {}

// ---------------------------------------------------------------------------------------------
// Listener lists

CwlListenerList::~CwlListenerList()
{
    // The list owns its nodes but not the listeners they point to. The next pointer is read before
    // the node that holds it is deleted.
    while (head != nullptr) {
        CwlListenerNode* next = head->next;
        delete head;
        head = next;
    }
}

void CwlListenerList::add(CwlProtokoll* listener)
{
    // Null and duplicates are ignored, so a listener is in the list at most once and one remove
    // takes it out completely.
    if (listener == nullptr || contains(listener))
        return;
    auto* node = new CwlListenerNode{listener, nullptr};
    // Walks along the links rather than the nodes, so an empty list needs no special case: the
    // first link is head itself. New listeners go to the end, which keeps the order of
    // registration.
    CwlListenerNode** tail = &head;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
}

void CwlListenerList::remove(CwlProtokoll* listener)
{
    if (listener == nullptr)
        return;
    // Holding the address of the link lets the first node be unhooked in the same way as a later
    // one. Returning right after the delete matters, since the loop step would read from the freed
    // node.
    for (CwlListenerNode** link = &head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->listener == listener) {
            CwlListenerNode* node = *link;
            *link = node->next;
            delete node;
            return;
        }
    }
}

bool CwlListenerList::contains(const CwlProtokoll* listener) const
{
    for (const CwlListenerNode* node = head; node != nullptr; node = node->next)
        if (node->listener == listener)
            return true;
    return false;
}

// Asks each listener whether it wants the name and copies those that do, in the same order, into
// new nodes. With no taker the result is null, not an empty list. Otherwise the list is a new
// object that the caller has to delete; the listeners in it are shared with this one.
CwlListenerList* CwlListenerList::collectInterested(const char* name) const
{
    CwlListenerList* result = nullptr;
    CwlListenerNode** tail = nullptr;
    for (const CwlListenerNode* node = head; node != nullptr; node = node->next) {
        if (!node->listener->wants(name))
            continue;
        if (result == nullptr) {
            result = new CwlListenerList;
            // tail is set with the first match, so it is valid whenever a node is appended.
            tail = &result->head;
        }
        *tail = new CwlListenerNode{node->listener, nullptr};
        tail = &(*tail)->next;
    }
    return result;
}

int CwlListenerList::count() const
{
    int n = 0;
    for (const CwlListenerNode* node = head; node != nullptr; node = node->next)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// CwlProtokollMem

CwlProtokollMem::CwlProtokollMem(ByteBuffer* buffer, bool indent, bool writeScopeNames)
    : buffer(buffer), indentFlag(indent ? 1 : 0), scopeNameFlag(writeScopeNames ? 1 : 0), textLength(0),
      indentDepth(0), sizeLimit(0)
{
    // Discards whatever the caller's buffer held. The pointer is used without a test from here on,
    // so it must not be null.
    emptyText();
}

void CwlProtokollMem::emptyText()
{
    textLength = 0;
    // One byte holding 0: the buffer is a terminated string even when the text is empty.
    // textLength does not count that terminator.
    buffer->resize(1);
    (*buffer)[0] = 0;
}

void CwlProtokollMem::clear()
{
    emptyText();
}

void CwlProtokollMem::writeIndentation()
{
    if (!indentFlag)
        return;
    // The cap limits just the blanks written; indentDepth itself goes on counting, so deep scopes
    // still unwind correctly.
    const int n = std::min(indentDepth, maxIndentation);
    if (n <= 0)
        return;
    // The 1 is for the terminator. growthStep adds spare room so that the next short texts fit
    // without another resize.
    if (textLength + n + 1 > buffer->size())
        buffer->resize(textLength + n + 1 + growthStep);
    std::memset(buffer->data() + textLength, ' ', static_cast<std::size_t>(n));
    textLength += n;
    (*buffer)[textLength] = 0;
}

void CwlProtokollMem::appendText(const char* text, int n)
{
    // A limit of 0 means no limit. The test looks at the buffer's size, spare room included, and
    // comes before the append, so the buffer can pass the limit once; the next append then drops
    // the whole text and starts afresh.
    if (sizeLimit != 0 && buffer->size() > sizeLimit)
        emptyText();
    if (textLength + n + 1 > buffer->size())
        buffer->resize(textLength + n + 1 + growthStep);
    if (n > 0)
        std::memcpy(buffer->data() + textLength, text, static_cast<std::size_t>(n));
    textLength += n;
    (*buffer)[textLength] = 0;
}

void CwlProtokollMem::appendLine(const char* text, int n)
{
    if (sizeLimit != 0 && buffer->size() > sizeLimit)
        emptyText();
    // Two bytes more than the text: the line feed and the terminator.
    if (textLength + n + 2 > buffer->size())
        buffer->resize(textLength + n + 2 + growthStep);
    if (n > 0)
        std::memcpy(buffer->data() + textLength, text, static_cast<std::size_t>(n));
    textLength += n;
    (*buffer)[textLength++] = 0x0A;
    (*buffer)[textLength] = 0;
}

namespace {
int textSize(const char* text)
{
    // A null text counts as empty, and the append methods do not touch the pointer when the length
    // is 0.
    return text ? static_cast<int>(std::strlen(text)) : 0;
}
} // namespace

bool CwlProtokollMem::wants(const char*)
{
    return true;
}

void CwlProtokollMem::begin(CwlInvocation*, const char* name)
{
    // Raised before the name is written, so the name of an outermost scope already stands two
    // blanks in, level with the scope's own lines. Each begin needs its end, or later lines stay
    // shifted.
    indentDepth += 2;
    if (scopeNameFlag) {
        writeIndentation();
        appendLine(name, textSize(name));
    }
}

void CwlProtokollMem::end(CwlInvocation*, const char*)
{
    indentDepth -= 2;
}

void CwlProtokollMem::line(CwlInvocation*, const char* text)
{
    writeIndentation();
    appendLine(text, textSize(text));
}

void CwlProtokollMem::text(CwlInvocation*, const char* text)
{
    writeIndentation();
    appendLine(text, textSize(text));
}

void CwlProtokollMem::message(CwlInvocation*, const char* format, va_list args)
{
    writeIndentation();
    const char* text = cwlFormatToThreadBuffer(format, args);
    appendLine(text, textSize(text));
}

void CwlProtokollMem::format(CwlInvocation*, const char* format, va_list args)
{
    writeIndentation();
    const char* text = cwlFormatToThreadBuffer(format, args);
    appendLine(text, textSize(text));
}

void CwlProtokollMem::error(CwlInvocation*, const char* codeName, const char* format, va_list args)
{
    writeIndentation();
    const char* text = cwlFormatToThreadBuffer(format, args);
    // With a format the line reads "code :text"; without one the code name stands alone. The
    // pieces go through appendText, which adds no line feed, and only the last one closes the
    // line.
    if (format != nullptr && *format != '\0') {
        appendText(codeName, textSize(codeName));
        appendText(" :", 2);
        appendLine(text, textSize(text));
    } else {
        appendLine(codeName, textSize(codeName));
    }
}

// ---------------------------------------------------------------------------------------------
// CwlProtokollLibqor

bool CwlProtokollLibqor::wants(const char*)
{
    return true;
}

// Gives each line a short-lived trace scope of its own, named after the thread's current
// invocation, or with an empty name when there is none. The scope is a local variable, so it is
// entered and left within this call.
void CwlProtokollLibqor::writeTraceLine(const char* text)
{
    CwlThInvocation* current = cwlCurrentInvocation();
    TraceContext scope;
    scope.functionName = current ? current->getName() : "";
    scope.line = 0;
    bool firstOfThread = false;
    ContextCpp::enter(&scope, firstOfThread);
    // Passed through "%s" because the text is already formatted: a percent sign in it must not be
    // read as a format again.
    ctxPrintfAt(&scope, 0, "%s", text ? text : "");
    ContextCpp::leave(&scope, firstOfThread);
}

void CwlProtokollLibqor::line(CwlInvocation*, const char* text)
{
    writeTraceLine(text);
}

void CwlProtokollLibqor::text(CwlInvocation*, const char* text)
{
    writeTraceLine(text);
}

void CwlProtokollLibqor::message(CwlInvocation*, const char* format, va_list args)
{
    writeTraceLine(cwlFormatToThreadBuffer(format, args));
}

void CwlProtokollLibqor::error(CwlInvocation*, const char*, const char* format, va_list args)
{
    // The code name is not passed on; the trace line holds just the message.
    writeTraceLine(cwlFormatToThreadBuffer(format, args));
}

void CwlProtokollLibqor::format(CwlInvocation*, const char* format, va_list args)
{
    writeTraceLine(cwlFormatToThreadBuffer(format, args));
}

// ---------------------------------------------------------------------------------------------
// CwlProtokollError

bool CwlProtokollError::wants(const char*)
{
    return true;
}

void CwlProtokollError::addEntry(const char* codeName, const char* format, va_list args)
{
    auto* entry = new CwlProtokollErrorEntry;
    const char* text = cwlFormatToThreadBuffer(format, args);
    // Without a current invocation the entry keeps its initial scope name.
    if (CwlThInvocation* current = cwlCurrentInvocation())
        entry->scopeName = current->getName();
    if (codeName != nullptr)
        entry->codeName = codeName;
    entry->message = text;
    entries.add(entry);
}

void CwlProtokollError::error(CwlInvocation*, const char* codeName, const char* format, va_list args)
{
    addEntry(codeName ? codeName : "", format, args);
}

void CwlProtokollError::format(CwlInvocation*, const char* format, va_list args)
{
    // A null code name leaves the entry's code name as constructed, whereas error always assigns
    // one, if only an empty text.
    addEntry(nullptr, format, args);
}

bool CwlProtokollError::findErrorFrom(int& position, const char* codeName, CwlProtokollErrorEntry** entry) const
{
    // position is both input and output, so repeated calls walk through all entries with the same
    // code. With matches at 1 and 4, starting from 0, it becomes 2, then 5, and then the entry
    // count when the search fails. A negative start counts as 0.
    if (position < 0)
        position = 0;
    const char* code = codeName ? codeName : "";
    for (int i = position; i < entries.count(); ++i) {
        CwlProtokollErrorEntry* candidate = entries.at(i);
        if (candidate->codeName == code) {
            // The caller may pass null to learn only whether there is a match; after a failed
            // search *entry is left untouched.
            if (entry != nullptr)
                *entry = candidate;
            position = i + 1;
            return true;
        }
    }
    position = entries.count();
    return false;
}

bool CwlProtokollError::findError(const char* codeName, CwlProtokollErrorEntry** entry) const
{
    // Begins at the first entry and drops the final position, so this gives the earliest match on
    // each call.
    int position = 0;
    return findErrorFrom(position, codeName, entry);
}
