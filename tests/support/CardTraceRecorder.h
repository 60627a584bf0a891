// A card-trace listener for tests: records every begin, end, line, text, message, formatted
// message and error (code name with its message) of the scopes opened while it is registered,
// each with the name of the scope it came from.
//
//     CardTraceRecorder trace;                      // registered on this thread from here on
//     slot.cardConnect();
//     EXPECT_TRUE(trace.hasCode("CERR_E_PCSC_CONNECT"));
//     EXPECT_THAT(trace.messages("HwSlotPCSC::cardConnect"), Contains("v_hasKeyPad=false"));
//     EXPECT_FALSE(trace.containsText("123456"));   // no PIN anywhere in the trace
//
// The recorder registers itself under a holder scope of its own, so registrations last for
// its whole life even when the code under test opens and closes its outermost scopes. Create
// it before the scopes it should hear and destroy it on the same thread, after them. Work on
// other threads is heard through attachThisThread(). Recording is thread-safe.
#pragma once

#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct CardTraceEntry {
    enum class Kind { begin, end, line, text, message, format, error };

    Kind kind;
    // The scope the call came from (begin and end: the scope itself).
    std::string scope;
    // Error entries: the code name; empty otherwise.
    std::string code;
    // The formatted message or line text (begin and end: empty).
    std::string text;
};

const char* cardTraceKindName(CardTraceEntry::Kind kind);
std::ostream& operator<<(std::ostream& os, const CardTraceEntry& entry);

class CardTraceRecorder : public CwlProtokoll {
public:
    CardTraceRecorder();
    ~CardTraceRecorder() override;
    CardTraceRecorder(const CardTraceRecorder&) = delete;
    CardTraceRecorder& operator=(const CardTraceRecorder&) = delete;

    // Registration on another thread, for the life of the returned object, which must be
    // destroyed on that thread.
    class ThreadAttachment {
    public:
        explicit ThreadAttachment(CardTraceRecorder* recorder);
        ~ThreadAttachment();
        ThreadAttachment(const ThreadAttachment&) = delete;
        ThreadAttachment& operator=(const ThreadAttachment&) = delete;

    private:
        CwlThInvocation holder;
        CardTraceRecorder* recorder;
    };
    std::unique_ptr<ThreadAttachment> attachThisThread() { return std::make_unique<ThreadAttachment>(this); }

    // Queries. A scope of "" means every scope.
    std::vector<CardTraceEntry> entries() const;
    // Texts of the message entries (traceMessage), in order.
    std::vector<std::string> messages(const std::string& scope = "") const;
    // Texts of the formatted entries (traceFormat), in order.
    std::vector<std::string> formats(const std::string& scope = "") const;
    // Code names of the error entries (reportError), in order.
    std::vector<std::string> codes(const std::string& scope = "") const;
    // (code name, message) of the error entries, in order.
    std::vector<std::pair<std::string, std::string>> errors(const std::string& scope = "") const;
    // Names of the scopes that began, in order.
    std::vector<std::string> scopes() const;

    // A message, formatted or line entry with exactly this text.
    bool hasMessage(const std::string& text, const std::string& scope = "") const;
    // An error entry with this code name (and this message, when given).
    bool hasCode(const std::string& code, const std::string& scope = "") const;
    bool hasError(const std::string& code, const std::string& message, const std::string& scope = "") const;
    int countCode(const std::string& code, const std::string& scope = "") const;
    // Whether the needle occurs in any recorded text, code name or scope name.
    bool containsText(const std::string& needle) const;
    // Whether a value (a PIN) shows anywhere: as it is, or its bytes in hex with or without
    // blanks ("123456", "313233343536", "31 32 33 34 35 36").
    bool containsValue(const std::string& value) const;
    // Every entry on a line of its own ("kind [scope] code: text"), for failure messages.
    std::string allText() const;

    void clear();

    // CwlProtokoll
    bool wants(const char* name) override;
    void begin(CwlInvocation* scope, const char* name) override;
    void end(CwlInvocation* scope, const char* name) override;
    void line(CwlInvocation* scope, const char* text) override;
    void text(CwlInvocation* scope, const char* text) override;
    void message(CwlInvocation* scope, const char* format, va_list args) override;
    void error(CwlInvocation* scope, const char* codeName, const char* format, va_list args) override;
    void format(CwlInvocation* scope, const char* format, va_list args) override;

private:
    void record(CardTraceEntry::Kind kind, CwlInvocation* scope, const char* code, const char* text);
    template <class Pick>
    std::vector<std::string> collect(CardTraceEntry::Kind kind, const std::string& scope, Pick pick) const;

    mutable std::mutex mutex;
    std::vector<CardTraceEntry> recorded;
    std::unique_ptr<CwlThInvocation> holder;
};
