/*
 * Checks three listeners that receive the events of trace scopes: one builds indented text in a
 * ByteBuffer, one keeps errors and formatted lines as entries, and one passes messages on to the
 * trace file. A listener is added to the thread's list and then hears the scopes opened after
 * that. The list lasts as long as the thread's outermost scope, so a holder scope is opened first.
 * Tests of exact buffer sizes call the listener's methods directly instead.
 */
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/threads/CwlProtokoll.h"
#include "foundation/threads/CwlThInvocation.h"

#include "support/ScratchDir.h"
#include "support/TestRegex.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The text of a memory protocol, checked against the buffer's invariant.
std::string textOf(const ByteBuffer& buffer, const CwlProtokollMem& mem)
{
    // The buffer may have spare bytes after the text, so length() and not size() tells where the
    // text ends; the byte there is zero.
    EXPECT_GE(buffer.size(), mem.length() + 1);
    EXPECT_EQ(buffer[mem.length()], 0);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(mem.length()));
}

// Registers a listener under a scope of its own for the life of the object.
class Registered {
public:
    // The holder opens before the listener is added, so it does not show up in the listener's
    // output.
    explicit Registered(CwlProtokoll* listener) : holder("Test::holder"), listener(listener)
    {
        cwlThreadListeners()->add(listener);
    }
    // The body of a destructor runs before the members are destroyed, so the listener leaves the
    // list while the holder still keeps that list alive.
    ~Registered() { cwlThreadListeners()->remove(listener); }
    // A copy's destructor would remove the listener while the original still counts on it.
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

private:
    CwlThInvocation holder;
    CwlProtokoll* listener;
};

// Opens `depth` nested scopes and writes one line in the innermost.
void lineAtDepth(int depth, const char* text)
{
    // The scopes opened by the callers are still alive at this point, so the current invocation is
    // the innermost of them.
    if (depth == 0) {
        cwlCurrentInvocation()->traceLine(text);
        return;
    }
    CwlThInvocation scope("Test::nest");
    lineAtDepth(depth - 1, text);
}

TEST(CwlProtokollMem, NestedScopesWriteIndentedLinesByteForByte)
{
    ByteBuffer buffer;
    // The first flag turns on indentation, the second the line with the scope's name.
    CwlProtokollMem mem(&buffer, true, true);
    {
        Registered registered(&mem);
        CwlThInvocation a("A::one");
        a.traceLine("first");
        {
            CwlThInvocation b("B::two");
            b.traceText("text");
            // Code and message are joined by " :"; an error without a message leaves just the
            // code.
            reportError(&b, "CERR_X", "code %d", 7);
            reportError(&b, "CERR_Y");
            traceMessage(&b, "n=%s", "v");
        }
        traceFormat(&a, "%d%%", 50);
    }
    EXPECT_EQ(textOf(buffer, mem), "  A::one\n"
                                   "  first\n"
                                   "    B::two\n"
                                   "    text\n"
                                   "    CERR_X :code 7\n"
                                   "    CERR_Y\n"
                                   "    n=v\n"
                                   "  50%\n");
    // Each closed scope took back the two blanks it had added.
    EXPECT_EQ(mem.indentation(), 0);
}

TEST(CwlProtokollMem, IndentationIsCappedAtSixtyAndOffWithoutTheFlag)
{
    ByteBuffer indented, flat;
    CwlProtokollMem withIndent(&indented, true, false);
    CwlProtokollMem without(&flat, false, true);
    {
        CwlThInvocation holder("Test::holder");
        cwlThreadListeners()->add(&withIndent);
        // The holder opened before the listener was added and adds no blanks, so 30 scopes of two
        // blanks give exactly 60.
        lineAtDepth(30, "deep");  // indentation 60
        lineAtDepth(31, "deeper");  // indentation 62, capped
        cwlThreadListeners()->remove(&withIndent);
        cwlThreadListeners()->add(&without);
        lineAtDepth(3, "flat");
        cwlThreadListeners()->remove(&without);
    }
    EXPECT_EQ(textOf(indented, withIndent), std::string(60, ' ') + "deep\n" + std::string(60, ' ') + "deeper\n");
    EXPECT_EQ(textOf(flat, without), "Test::nest\nTest::nest\nTest::nest\nflat\n");
}

TEST(CwlProtokollMem, BufferGrowsInStepsOfFiveHundredSpareBytes)
{
    ByteBuffer buffer;
    buffer.resize(40, 'x');
    CwlProtokollMem mem(&buffer, true, false);
    // The constructor drops the 40 old bytes and leaves just the closing zero.
    EXPECT_EQ(buffer.size(), 1);
    EXPECT_EQ(buffer[0], 0);

    CwlThInvocation scope("Test::grow");  // not collected: registered afterwards
    CwlInvocation* origin = &scope;
    mem.line(origin, "abc");
    // Three letters, LF and the closing zero need 5 bytes, and 500 spare ones are added: 505. The
    // length of 4 counts the LF but not the zero.
    EXPECT_EQ(buffer.size(), 3 + 502);
    EXPECT_EQ(mem.length(), 4);
    mem.line(origin, std::string(600, 'y').c_str());
    // 505 bytes cannot hold the second line, so the buffer grows to the 4 old bytes, 600 letters,
    // LF, zero and 500 spare bytes: 1106.
    EXPECT_EQ(buffer.size(), 4 + 600 + 502);
    mem.begin(origin, "x");  // indentation 2, no name line
    mem.line(origin, "z");
    // Two blanks, one letter and LF fit into the spare bytes, so the size stays the same.
    EXPECT_EQ(buffer.size(), 4 + 600 + 502);
    EXPECT_EQ(mem.length(), 4 + 601 + 2 + 2);

    mem.clear();
    EXPECT_EQ(buffer.size(), 1);
    // Clearing drops the text but not the indentation, because scopes that are still open will end
    // later and take their blanks back.
    EXPECT_EQ(mem.indentation(), 2);
    mem.line(origin, "q");
    EXPECT_EQ(textOf(buffer, mem), "  q\n");
}

TEST(CwlProtokollMem, SizeLimitEmptiesTheTextBeforeTheNextAppend)
{
    ByteBuffer buffer;
    CwlProtokollMem mem(&buffer, true, false);
    mem.setSizeLimit(100000);
    CwlThInvocation scope("Test::limit");
    mem.begin(&scope, "Test::limit");  // indentation 2
    const std::string line(97, 'l');   // 2 blanks + 97 + LF = 100 bytes per line
    int lines = 0;
    // The loop watches the size of the buffer, spare bytes included, and not the length of the
    // text.
    while (buffer.size() <= 100000) {
        mem.line(&scope, line.c_str());
        ++lines;
    }
    // This holds only if no text has been dropped so far: passing the limit has no effect until
    // the next append.
    EXPECT_EQ(mem.length(), lines * 100);
    // The blanks are written before the size check of the text, so they go with the old text.
    mem.line(&scope, "after");
    EXPECT_EQ(textOf(buffer, mem), "after\n");
    mem.line(&scope, "next");
    EXPECT_EQ(textOf(buffer, mem), "after\n  next\n");

    mem.clear();
    EXPECT_EQ(mem.getSizeLimit(), 100000);

    ByteBuffer unbounded;
    CwlProtokollMem noLimit(&unbounded, false, false);
    for (int i = 0; i < 1100; ++i)
        noLimit.line(&scope, line.c_str());
    // 1100 lines of 97 letters and LF are 107,800 bytes. They all stay, since no limit was set.
    EXPECT_EQ(noLimit.length(), 1100 * 98);
}

TEST(CwlProtokollError, CollectsErrorsAndFormatsOnly)
{
    CwlProtokollError errors;
    {
        Registered registered(&errors);
        CwlThInvocation scope("Card::verify");
        scope.traceLine("line");
        scope.traceText("text");
        traceMessage(&scope, "message");
        reportError(&scope, "CERR_PIN", "retries %d", 2);
        traceFormat(&scope, "formatted %s", "ä");
        reportError(&scope, "CERR_IO");
        reportError(&scope, "CERR_PIN", "again");
    }
    // The two errors for CERR_PIN, the one for CERR_IO and the formatted line count; the line, the
    // text and the message are ignored.
    ASSERT_EQ(errors.count(), 4);
    const CwlProtokollErrorEntry& first = *errors.entryAt(0);
    EXPECT_EQ(first.scopeName.getAnsiString(), "Card::verify");
    EXPECT_EQ(first.codeName.getAnsiString(), "CERR_PIN");
    EXPECT_EQ(first.message.getAnsiString(), "retries 2");
    // A formatted line has no error code, so its entry has an empty code name.
    EXPECT_TRUE(errors.entryAt(1)->codeName.isEmpty());
    EXPECT_EQ(errors.entryAt(1)->message, UniString(L"formatted \u00e4"));
    EXPECT_TRUE(errors.entryAt(2)->message.isEmpty());

    // A negative position searches from the start. A hit moves it to one past the entry found, 0
    // to 1 and 3 to 4, so the same call can be repeated to walk through the matches.
    int position = -5;
    CwlProtokollErrorEntry* found = nullptr;
    ASSERT_TRUE(errors.findErrorFrom(position, "CERR_PIN", &found));
    EXPECT_EQ(found, errors.entryAt(0));
    EXPECT_EQ(position, 1);
    ASSERT_TRUE(errors.findErrorFrom(position, "CERR_PIN", &found));
    EXPECT_EQ(found, errors.entryAt(3));
    EXPECT_EQ(position, 4);
    EXPECT_FALSE(errors.findErrorFrom(position, "CERR_PIN", &found));
    EXPECT_EQ(position, 4);
    EXPECT_EQ(found, errors.entryAt(3));  // left alone

    EXPECT_TRUE(errors.findError("CERR_IO"));
    EXPECT_FALSE(errors.findError("CERR_NONE", &found));
    errors.clear();
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(errors.findError("CERR_IO"));
}

// Each test gets its own trace file.
class LibqorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string message;
        // Mode "w" empties the file, so lines() sees the output of this test alone.
        ASSERT_EQ(setTraceFile(tracePath.c_str(), "w", message), 0) << message;
    }
    void TearDown() override
    {
        // Options and trace file belong to the whole process and would otherwise carry over into
        // later tests.
        ContextCpp::getInstance()->resetOptions();
        std::string message;
        // TearDown runs before the fixture's members are destroyed, so tracing has left the file
        // before the ScratchDir goes.
        setTraceFile("/dev/null", "a", message);
    }
    std::vector<std::string> lines() const { return readLines(tracePath); }

    // Must be declared before tracePath, whose initializer uses it.
    ScratchDir dir;
    std::string tracePath = dir / "trace.wri";
};

void writeEveryKind()
{
    // Declared before the registration so that it is destroyed after it and no dead listener stays
    // in the list.
    CwlProtokollLibqor libqor;
    Registered registered(&libqor);
    CwlThInvocation scope("Card::select");
    scope.traceLine("plain line");
    traceMessage(&scope, "value %d", 5);
    reportError(&scope, "CERR_HIDDEN", "failed %s", "here");
}

TEST_F(LibqorTest, ForwardsMessagesAsFrameTraceLinesOfTheInnermostScope)
{
    ContextCpp::getInstance()->setOptions("all");
    writeEveryKind();
    const auto out = lines();
    // One line for each of the three calls; opening and closing the scope writes none.
    ASSERT_EQ(out.size(), 3u);
    const std::regex header(R"(\d+\.Card::select\[0\]:(.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out[0], m, header)) << out[0];
    EXPECT_EQ(m[1], "plain line");
    ASSERT_TRUE(std::regex_match(out[1], m, header)) << out[1];
    EXPECT_EQ(m[1], "value 5");
    ASSERT_TRUE(std::regex_match(out[2], m, header)) << out[2];
    EXPECT_EQ(m[1], "failed here");  // the code name is not written
}

TEST_F(LibqorTest, WritesNothingWhenTheFrameTraceIsOff)
{
    ContextCpp::getInstance()->resetOptions();
    writeEveryKind();
    EXPECT_TRUE(lines().empty());
    // Everything is on except this one scope, which is enough to silence its messages.
    ContextCpp::getInstance()->setOptions("all -Card::select");
    writeEveryKind();
    EXPECT_TRUE(lines().empty());
}

} // namespace
