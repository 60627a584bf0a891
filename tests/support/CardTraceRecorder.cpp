/*
 * Turns the callbacks a listener gets from a thread's scopes into one list of entries and answers
 * questions about that list. The callbacks that carry an event go through record, which copies
 * their strings and appends under the mutex. The queries take the same mutex and return copies, so
 * a result stays valid while other threads go on recording. Registration is paired with a holder
 * scope, opened before the listener is added and closed after it is removed.
 */
#include "support/CardTraceRecorder.h"

#include <cstdio>
#include <sstream>

namespace {

bool inScope(const CardTraceEntry& entry, const std::string& scope)
{
    return scope.empty() || entry.scope == scope;
}

} // namespace

const char* cardTraceKindName(CardTraceEntry::Kind kind)
{
    switch (kind) {
    case CardTraceEntry::Kind::begin:
        return "begin";
    case CardTraceEntry::Kind::end:
        return "end";
    case CardTraceEntry::Kind::line:
        return "line";
    case CardTraceEntry::Kind::text:
        return "text";
    case CardTraceEntry::Kind::message:
        return "message";
    case CardTraceEntry::Kind::format:
        return "format";
    case CardTraceEntry::Kind::error:
        return "error";
    }
    // Reached only by a value that is none of the seven enumerators. With no default label, a
    // compiler can warn when a new kind is left out above.
    return "?";
}

// Empty parts are left out together with their separators, so a begin entry of scope S prints as
// "begin [S]" and an error as "error [S] CODE: text".
std::ostream& operator<<(std::ostream& os, const CardTraceEntry& entry)
{
    os << cardTraceKindName(entry.kind) << " [" << entry.scope << "]";
    if (!entry.code.empty())
        os << " " << entry.code << ":";
    if (!entry.text.empty())
        os << " " << entry.text;
    return os;
}

// The holder is made in the initializer list, so its scope exists before the listener is added in
// the body.
CardTraceRecorder::CardTraceRecorder() : holder(std::make_unique<CwlThInvocation>("CardTraceRecorder::holder"))
{
    cwlThreadListeners()->add(this);
}

CardTraceRecorder::~CardTraceRecorder()
{
    // Removing the listener comes first, so the closing of the holder scope no longer reaches this
    // object.
    cwlThreadListeners()->remove(this);
    holder.reset();
}

// The attachment opens a holder scope of its own on the calling thread. It keeps a plain pointer
// to the recorder, which must therefore outlive it.
CardTraceRecorder::ThreadAttachment::ThreadAttachment(CardTraceRecorder* recorder)
    : holder("CardTraceRecorder::holder"), recorder(recorder)
{
    cwlThreadListeners()->add(recorder);
}

// A destructor's body runs before the members go, so the listener is removed while this thread's
// holder still exists.
CardTraceRecorder::ThreadAttachment::~ThreadAttachment()
{
    cwlThreadListeners()->remove(recorder);
}

void CardTraceRecorder::record(CardTraceEntry::Kind kind, CwlInvocation* scope, const char* code, const char* text)
{
    // A null scope, code or text is stored as an empty string. The entry is built before the lock
    // is taken, which keeps the copying outside it.
    CardTraceEntry entry{kind, scope != nullptr ? scope->getName() : "", code ? code : "", text ? text : ""};
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back(std::move(entry));
}

// Accepts any name; narrowing down by scope is left to the queries.
bool CardTraceRecorder::wants(const char*)
{
    return true;
}

void CardTraceRecorder::begin(CwlInvocation* scope, const char*)
{
    record(CardTraceEntry::Kind::begin, scope, nullptr, nullptr);
}

void CardTraceRecorder::end(CwlInvocation* scope, const char*)
{
    record(CardTraceEntry::Kind::end, scope, nullptr, nullptr);
}

void CardTraceRecorder::line(CwlInvocation* scope, const char* text)
{
    record(CardTraceEntry::Kind::line, scope, nullptr, text);
}

void CardTraceRecorder::text(CwlInvocation* scope, const char* text)
{
    record(CardTraceEntry::Kind::text, scope, nullptr, text);
}

void CardTraceRecorder::message(CwlInvocation* scope, const char* format, va_list args)
{
    // The arguments are expanded here, while args is still valid, and record keeps a copy of the
    // result.
    record(CardTraceEntry::Kind::message, scope, nullptr, cwlFormatToThreadBuffer(format, args));
}

void CardTraceRecorder::error(CwlInvocation* scope, const char* codeName, const char* format, va_list args)
{
    record(CardTraceEntry::Kind::error, scope, codeName, cwlFormatToThreadBuffer(format, args));
}

void CardTraceRecorder::format(CwlInvocation* scope, const char* format, va_list args)
{
    record(CardTraceEntry::Kind::format, scope, nullptr, cwlFormatToThreadBuffer(format, args));
}

std::vector<CardTraceEntry> CardTraceRecorder::entries() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

// Keeps what pick returns for each entry of the given kind and scope, in recording order. pick
// runs with the mutex held and must not call back into the recorder: a std::mutex locked twice by
// one thread is undefined behaviour.
template <class Pick>
std::vector<std::string> CardTraceRecorder::collect(CardTraceEntry::Kind kind, const std::string& scope, Pick pick) const
{
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lock(mutex);
    for (const CardTraceEntry& entry : recorded)
        if (entry.kind == kind && inScope(entry, scope))
            out.push_back(pick(entry));
    return out;
}

std::vector<std::string> CardTraceRecorder::messages(const std::string& scope) const
{
    return collect(CardTraceEntry::Kind::message, scope, [](const CardTraceEntry& e) { return e.text; });
}

std::vector<std::string> CardTraceRecorder::formats(const std::string& scope) const
{
    return collect(CardTraceEntry::Kind::format, scope, [](const CardTraceEntry& e) { return e.text; });
}

std::vector<std::string> CardTraceRecorder::codes(const std::string& scope) const
{
    return collect(CardTraceEntry::Kind::error, scope, [](const CardTraceEntry& e) { return e.code; });
}

std::vector<std::pair<std::string, std::string>> CardTraceRecorder::errors(const std::string& scope) const
{
    // collect gives one string per entry, so the pairs need a loop of their own.
    std::vector<std::pair<std::string, std::string>> out;
    std::lock_guard<std::mutex> lock(mutex);
    for (const CardTraceEntry& entry : recorded)
        if (entry.kind == CardTraceEntry::Kind::error && inScope(entry, scope))
            out.emplace_back(entry.code, entry.text);
    return out;
}

std::vector<std::string> CardTraceRecorder::scopes() const
{
    // The empty scope switches the filter off. A scope opened twice is listed twice.
    return collect(CardTraceEntry::Kind::begin, "", [](const CardTraceEntry& e) { return e.scope; });
}

bool CardTraceRecorder::hasMessage(const std::string& text, const std::string& scope) const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const CardTraceEntry& entry : recorded) {
        // Entries of kind text do not count here; containsText does search them.
        const bool textual = entry.kind == CardTraceEntry::Kind::message || entry.kind == CardTraceEntry::Kind::format
                             || entry.kind == CardTraceEntry::Kind::line;
        if (textual && inScope(entry, scope) && entry.text == text)
            return true;
    }
    return false;
}

bool CardTraceRecorder::hasCode(const std::string& code, const std::string& scope) const
{
    return countCode(code, scope) > 0;
}

bool CardTraceRecorder::hasError(const std::string& code, const std::string& message, const std::string& scope) const
{
    // Code and message must match in the same entry. The loop walks the copy that errors returns,
    // so the mutex is free by then.
    for (const auto& [c, m] : errors(scope))
        if (c == code && m == message)
            return true;
    return false;
}

int CardTraceRecorder::countCode(const std::string& code, const std::string& scope) const
{
    int n = 0;
    for (const std::string& c : codes(scope))
        if (c == code)
            ++n;
    return n;
}

// The fields are searched one by one, so a needle running from the code into the text is not
// found. An empty needle is found as soon as there is one entry.
bool CardTraceRecorder::containsText(const std::string& needle) const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const CardTraceEntry& entry : recorded)
        if (entry.text.find(needle) != std::string::npos || entry.code.find(needle) != std::string::npos
            || entry.scope.find(needle) != std::string::npos)
            return true;
    return false;
}

bool CardTraceRecorder::containsValue(const std::string& value) const
{
    std::string hex;
    std::string spaced;
    for (const char c : value) {
        char two[3];
        // The cast keeps a byte such as E4 positive. Where char is signed it would otherwise print
        // as FFFFFFE4 and be cut to FF by the three-byte buffer.
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        hex += two;
        spaced += (spaced.empty() ? "" : " ") + std::string(two);
    }
    return containsText(value) || containsText(hex) || containsText(spaced);
}

std::string CardTraceRecorder::allText() const
{
    std::ostringstream out;
    // Formats a copy of the list, so recording is not held up meanwhile.
    for (const CardTraceEntry& entry : entries())
        out << entry << "\n";
    return out.str();
}

void CardTraceRecorder::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
}
