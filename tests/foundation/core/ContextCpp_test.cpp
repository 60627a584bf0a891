/*
 * Tests the trace facility end to end: they set option text on the current ContextCpp manager,
 * open scopes with CTX_SCOPE or CTX_LIGHT_SCOPE, print through the scope's ctx and read the trace
 * file back to compare its lines. The manager and the trace file are process-wide, so the fixture
 * replaces both before each test and lets go of them afterwards. The chain of open scopes belongs
 * to a thread, which is why several tests start a thread of their own to get a clean chain. Others
 * call the formatters, the error function and setTraceFile directly, including the files that
 * setTraceFile must refuse.
 */
#include "foundation/core/ContextCpp.h"

#include "foundation/core/ErrorInfo.h"

#include "support/ScratchDir.h"
#include "support/TestRegex.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// Each test gets a fresh manager, its own trace file and the options it asks for.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops whatever manager an earlier test left, so its options and error function do not
        // carry over. The next getInstance() supplies a new one, which traces nothing until
        // options are set.
        ContextCpp::releaseInstance(nullptr);
        tracePath = dir / "trace.wri";
        std::string errMsg;
        ASSERT_EQ(setTraceFile(tracePath.c_str(), "w", errMsg), 0) << errMsg;
    }
    void TearDown() override
    {
        // Runs after the test body has left its scopes and before the fixture's members are
        // destroyed, so the trace has moved to /dev/null by the time the scratch folder object
        // goes.
        ContextCpp::releaseInstance(nullptr);
        std::string errMsg;
        setTraceFile("/dev/null", "a", errMsg);  // releases the test's file
    }

    static void options(const char* text) { ContextCpp::getInstance()->setOptions(text); }

    // Tests call this while the trace file is still set, so it relies on each printed line having
    // reached the file when ctxPrintf returns.
    std::vector<std::string> lines() const { return readLines(tracePath); }

    ScratchDir dir;
    std::string tracePath;
};

TEST_F(TraceTest, LineHasHeaderWithThreadFunctionAndLine)
{
    options("-all Trace::line");
    CTX_SCOPE("Trace::line");
    // The expected number is that of the very next line, so the ctxPrintf call must stay directly
    // below this one; a line or comment put between them makes the test fail.
    const int line = __LINE__ + 1;
    ctxPrintf(ctx, "value=%d", 42);
    auto out = lines();
    ASSERT_EQ(out.size(), 1u);
    std::smatch m;
    // Group 1 is the thread number and group 2 the source line of the print call; both are
    // compared with what the scope itself holds.
    ASSERT_TRUE(std::regex_match(out[0], m, std::regex(R"((\d+)\.Trace::line\[(\d+)\]:value=42)"))) << out[0];
    EXPECT_EQ(std::stoi(m[2]), line);
    EXPECT_EQ(std::stoi(m[1]), ctx->record->threadNumber);
    EXPECT_EQ(ctx->line, line);
}

TEST_F(TraceTest, HeaderVariantsFollowFlags)
{
    options("nohdr all");
    {
        CTX_SCOPE("Trace::hdr");
        ctxPrintf(ctx, "plain");
    }
    // The new text replaces the earlier options rather than adding to them: nohdr is not repeated
    // here, and the header is back on the second line.
    options("heap multiprocess nolf all");
    {
        CTX_SCOPE("Trace::hdr");
        ctxPrintf(ctx, "heaped");
    }
    auto out = lines();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "plain");
    // With these flags the header starts with an extra "0." in front of the thread number.
    EXPECT_TRUE(std::regex_match(out[1], std::regex(R"(0\.\d+\.Trace::hdr\[\d+\]:heaped)"))) << out[1];
}

// The limit covers the whole line, header included. A cut line keeps 4091 characters and ends in
// three dots, 4091 + 3 = 4094, so with a header fewer of the x's survive than without one. A text
// of exactly 4094 characters is left alone and gets no dots.
TEST_F(TraceTest, LongLinesAreCutAt4094WithDots)
{
    const std::string text(5000, 'x');
    options("all");
    {
        CTX_SCOPE("Trace::cut");
        ctxPrintf(ctx, "%s", text.c_str());
    }
    options("nohdr all");
    {
        CTX_SCOPE("Trace::cut");
        ctxPrintf(ctx, "%s", text.c_str());
        ctxPrintf(ctx, "%s", std::string(4094, 'y').c_str());  // fits exactly
    }
    auto out = lines();
    ASSERT_EQ(out.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].size(), 4094u);
        EXPECT_EQ(out[i].substr(4091), "...");
        EXPECT_EQ(out[i][4090], 'x');
    }
    EXPECT_TRUE(std::regex_search(out[0], std::regex(R"(^\d+\.Trace::cut\[\d+\]:xxx)")));
    EXPECT_EQ(out[2], std::string(4094, 'y'));
}

// One row of the selection table: the option text to set, the name to ask about, and whether that
// name should be traced.
struct SelectionCase {
    const char* options;
    const char* name;
    bool traced;
};

// "all" traces every name except those listed with a minus, while "-all" traces only the names
// listed. In "-all readFile -readFile" the name is put on the list and taken off again, so it is
// not traced. "all" or "-all" also discards words before it, which is why "readFile -all" leaves
// readFile untraced. Flag words such as nohdr are not taken as names, but "optionfile=x" is.
TEST_F(TraceTest, OptionsSelectAndDeselectNames)
{
    const SelectionCase cases[] = {
        {"all", "Any::thing", true},
        {"all -ByteBuffer::insert", "ByteBuffer::insert", false},
        {"all -ByteBuffer::insert", "ByteBuffer::erase", true},
        {"all -X X", "X", true},  // a plain word in exclude mode takes the name off the list
        {"-all readFile writeFile", "readFile", true},
        {"-all readFile writeFile", "writeFile", true},
        {"-all readFile writeFile", "compareByteVec", false},
        {"-all readFile -readFile", "readFile", false},
        {"-all", "readFile", false},
        {"readFile", "readFile", true},
        {"-all readfile", "readFile", false},  // case-sensitive
        {"all;-a\r\n-b\nc", "b", false},      // ';', CR and LF separate words
        {"all;-a\r\n-b\nc", "c", true},
        {"readFile all", "readFile", true},  // "all" empties the list
        {"readFile -all", "readFile", false},
        {"optionfile=x", "optionfile=x", true},
        {"nohdr heap", "nohdr", false},
    };
    // One scope serves the whole table, because ctxIsNameTraced is asked about the row's name and
    // not about the name of the scope it is given.
    CTX_SCOPE("Trace::select");
    for (const SelectionCase& c : cases) {
        options(c.options);
        EXPECT_EQ(ctxIsNameTraced(ctx, c.name), c.traced) << "options '" << c.options << "' name " << c.name;
    }
}

TEST_F(TraceTest, NothingIsTracedWithoutOptionsOrWithoutFile)
{
    {
        CTX_SCOPE("Trace::none");
        EXPECT_FALSE(ctxIsTraced(ctx));
        ctxPrintf(ctx, "not written");
        ContextCpp::getInstance()->setOptions("");  // empty text keeps the options
        EXPECT_FALSE(ctxIsTraced(ctx));
        options("all");
        EXPECT_TRUE(ctxIsTraced(ctx));
        ContextCpp::getInstance()->setOptions("");
        EXPECT_TRUE(ctxIsTraced(ctx));
        // This context has a name but is given no thread record, so it counts as untraced even
        // though "all" is in force at this point.
        TraceContext recordless;
        recordless.functionName = "Trace::none";
        EXPECT_FALSE(ctxIsTraced(&recordless));
        EXPECT_FALSE(ctxIsTraced(nullptr));
        ctxPrintf(nullptr, "ignored");
    }
    // The one print on a real context came before any option was set, and the one after "all" had
    // a null context, so neither may leave a line.
    EXPECT_TRUE(lines().empty());
}

TEST_F(TraceTest, ScopesAreLeftWhenAnExceptionPassesThrough)
{
    options("all");
    auto level3 = [] {
        CTX_SCOPE("Trace::level3");
        throw std::runtime_error("boom");
    };
    auto level2 = [&] {
        CTX_SCOPE("Trace::level2");
        level3();
    };
    auto level1 = [&] {
        CTX_SCOPE("Trace::level1");
        level2();
    };
    CTX_SCOPE("Trace::catcher");
    // Kept under another name because the CTX_SCOPE further down declares its own ctx, which hides
    // this one.
    TraceContext* catcher = ctx;
    TraceThreadRecord* record = ctx->record;
    try {
        level1();
        FAIL() << "no exception";
    } catch (const std::runtime_error&) {
        // The exception has left level3, level2 and level1 without a normal return. Each scope
        // must have unlinked itself during unwinding, or the record would still point into a stack
        // frame that is gone.
        EXPECT_EQ(ctxCurrentScope(), ctx);
        EXPECT_EQ(record->innermost, ctx);
    }
    {
        // A scope opened after the catch must hang below the catching scope and reuse the same
        // record, which shows that the chain was really repaired.
        CTX_SCOPE("Trace::after");
        EXPECT_EQ(ctx->parent, catcher);
        EXPECT_EQ(ctx->record, record);
    }
    EXPECT_EQ(ctxCurrentScope(), ctx);
}

TEST_F(TraceTest, OutermostScopeFreesTheRecordAndANewOneGetsANewNumber)
{
    int first = -1;
    int second = -1;
    // A new thread starts with no open scope, so "Trace::outer" is sure to be the outermost one
    // here. The two numbers are read only after join().
    std::thread([&] {
        EXPECT_EQ(ctxCurrentScope(), nullptr);
        {
            CTX_SCOPE("Trace::outer");
            first = ctx->record->threadNumber;
            {
                CTX_SCOPE("Trace::inner");
                EXPECT_EQ(ctxCurrentScope(), ctx);
                EXPECT_STREQ(ctx->parent->functionName, "Trace::outer");
            }
        }
        EXPECT_EQ(ctxCurrentScope(), nullptr);
        // The earlier outermost scope has closed and taken its record with it, so this scope is
        // outermost again and gets a record with a different number.
        CTX_SCOPE("Trace::again");
        second = ctx->record->threadNumber;
    }).join();
    EXPECT_NE(first, second);
}

TEST_F(TraceTest, LightScopeUsesTheCallersRecordAndRestoresIt)
{
    CTX_SCOPE("Trace::caller");
    TraceContext* caller = ctx;
    {
        // Takes the record from the caller's context that is passed in, yet still becomes the
        // current scope, and on leaving makes the caller current again.
        CTX_LIGHT_SCOPE(caller, "Trace::light");
        EXPECT_EQ(ctx->record, caller->record);
        EXPECT_EQ(ctx->parent, caller);
        EXPECT_EQ(ctxCurrentScope(), ctx);
    }
    EXPECT_EQ(ctxCurrentScope(), caller);
    std::thread([] {
        CTX_LIGHT_SCOPE(nullptr, "Trace::lightWithoutCaller");  // opens a full scope
        EXPECT_NE(ctx->record, nullptr);
        EXPECT_EQ(ctxCurrentScope(), ctx);
    }).join();
}

TEST_F(TraceTest, TwoThreadsTraceWithDifferentNumbers)
{
    options("all");
    auto work = [](const char* text) {
        CTX_SCOPE("Trace::worker");
        for (int i = 0; i < 50; ++i)
            ctxPrintf(ctx, "%s %d", text, i);
    };
    std::thread a(work, "alpha");
    std::thread b(work, "beta");
    a.join();
    b.join();
    auto out = lines();
    // Two threads of 50 prints each give 100 lines. As every line must also match the whole
    // pattern, text from the two threads mixed within a line would fail the test.
    ASSERT_EQ(out.size(), 100u);
    std::string alphaNumber;
    std::string betaNumber;
    std::regex form(R"((\d+)\.Trace::worker\[\d+\]:(alpha|beta) \d+)");
    for (const std::string& line : out) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        std::string& number = m[2] == "alpha" ? alphaNumber : betaNumber;
        // The first line seen for each word fixes that thread's number, and later lines with the
        // same word must repeat it. The order in which the threads' lines arrive does not matter.
        if (number.empty())
            number = m[1];
        EXPECT_EQ(number, m[1]) << line;
    }
    EXPECT_NE(alphaNumber, betaNumber);
}

TEST_F(TraceTest, HexDumpLines)
{
    const BYTE bytes[20] = {'A', 'B', 0x01, 0x7F, ' ', '~', 0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x30, 0x31, 0x00, 0x80};
    // Sixteen bytes take 16 * 3 - 1 = 47 characters of hex, then a space and the text column,
    // where bytes that are not printable ASCII show as dots.
    const std::string full = "41 42 01 7F 20 7E FF 00 01 02 03 04 05 06 07 08 AB.. ~..........";
    // The 12 missing bytes are padded with three spaces each: 11 + 36 = 47, so the text column
    // starts at the same place as in a full line.
    const std::string tail = "30 31 00 80" + std::string(12 * 3, ' ') + " 01..";
    EXPECT_EQ(ctxHexLine(bytes, 16), full);
    EXPECT_EQ(ctxHexLine(bytes + 16, 4), tail);
    EXPECT_EQ(std::string(ctxHexLineHexOnly(bytes + 16, 4)), tail.substr(0, 47));
    // The length of 40 goes beyond the 20 bytes the array holds, so the limit is also what keeps
    // this read inside it.
    EXPECT_EQ(std::string(ctxHexLineHexOnly(bytes, 40)), full.substr(0, 47));  // at most 16 bytes

    options("nohdr all");
    CTX_SCOPE("Trace::hex");
    // Twenty bytes are written as one line of 16 and one of 4; the dump of length 0 below adds no
    // line.
    ctxHexDump(ctx, bytes, 20);
    ctxHexDump(ctx, bytes, 0);
    auto out = lines();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], full);
    EXPECT_EQ(out[1], tail);
}

TEST_F(TraceTest, CallPathListsScopesOutwardsAndIsCut)
{
    // These contexts are linked by hand, each naming its parent, and have no record: the path
    // needs only names, parents and line numbers.
    TraceContext a{"A::a", nullptr, 11, nullptr};
    TraceContext b{"B::b", &a, 22, nullptr};
    TraceContext c{"C::c", &b, 33, nullptr};
    EXPECT_STREQ(ctxCallPath(&c), "C::c/33:B::b/22:A::a/11");
    EXPECT_STREQ(ctxCallPath(&a), "A::a/11");
    EXPECT_STREQ(ctxCallPath(nullptr), "");

    const std::string longName(300, 'n');
    // The vector has its full size from the start, since the elements point at one another and
    // growing it would move them. Each entry is 300 characters plus "/1", so ten with nine colons
    // make 3029, well over the limit; 2044 characters and three dots remain.
    std::vector<TraceContext> chain(10);
    for (size_t i = 0; i < chain.size(); ++i)
        chain[i] = TraceContext{longName.c_str(), i ? &chain[i - 1] : nullptr, 1, nullptr};
    std::string path = ctxCallPath(&chain.back());
    EXPECT_EQ(path.size(), 2047u);
    EXPECT_EQ(path.substr(2044), "...");
    EXPECT_EQ(path.substr(0, 305), longName + "/1:nn");
}

TEST_F(TraceTest, FormatterBuffersBelongToTheirThread)
{
    TraceContext a{"Mine::path", nullptr, 1, nullptr};
    TraceContext b{"Other::path", nullptr, 2, nullptr};
    const BYTE mine[2] = {0x11, 0x22};
    const BYTE other[2] = {0x33, 0x44};
    // The returned pointers are kept while another thread runs the same formatters. Their text
    // must be unchanged afterwards, which holds only if each thread writes to its own buffers.
    const char* path = ctxCallPath(&a);
    const char* hex = ctxHexLine(mine, 2);
    const char* hexOnly = ctxHexLineHexOnly(mine, 2);
    std::thread([&] {
        ctxCallPath(&b);
        ctxHexLine(other, 2);
        ctxHexLineHexOnly(other, 2);
    }).join();
    EXPECT_STREQ(path, "Mine::path/1");
    EXPECT_TRUE(std::string(hex).starts_with("11 22 "));
    EXPECT_TRUE(std::string(hexOnly).starts_with("11 22 "));
}

TEST_F(TraceTest, CtxErrorTracesRecordsAndReturnsTheFunctionsResult)
{
    options("nohdr all");
    CTX_SCOPE("Trace::error");
    EXPECT_EQ(ctxError(ctx, "bad value %d", 7), -1);
    ASSERT_NE(ctxGetError(ctx), nullptr);
    EXPECT_EQ(ctxGetError(ctx)->getText(), "bad value 7");
    EXPECT_EQ(ctxError(nullptr, "ignored"), -1);

    // Replaces the default function, which returned -1 and recorded the error. ctxError now
    // returns 5 or 6 depending on the text it hands over.
    ContextCpp::getInstance()->setErrorFunction([](TraceContext*, const char* text) {
        return std::string(text) == "custom" ? 5 : 6;
    });
    EXPECT_EQ(ctxError(ctx, "custom"), 5);
    EXPECT_EQ(ctxGetError(ctx)->getText(), "bad value 7");  // the custom function recorded nothing

    auto out = lines();
    // Only a lower bound is checked, and the first message is looked for anywhere. "custom" must
    // be the last line, which shows that ctxError traces the text even when the error function
    // does not.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.back(), "custom");
    EXPECT_NE(std::find(out.begin(), out.end(), "bad value 7"), out.end());
}

TEST_F(TraceTest, CtxErrorMessageIsCutAt4096)
{
    CTX_SCOPE("Trace::longError");
    std::string seen;
    // The lambda captures nothing, so it reaches the local string through this static pointer,
    // which is cleared at the end because the string dies with the test.
    static std::string* sink = nullptr;
    sink = &seen;
    ContextCpp::getInstance()->setErrorFunction([](TraceContext*, const char* text) {
        *sink = text;
        return -1;
    });
    ctxError(ctx, "%s", std::string(5000, 'e').c_str());
    EXPECT_EQ(seen.size(), 4096u);
    EXPECT_EQ(seen.substr(4093), "...");
    sink = nullptr;
}

// When the file cannot be opened, the message names the path and the mode; unlike the refusals
// tested further down, it has no reason in brackets.
TEST_F(TraceTest, SetTraceFileReportsFailure)
{
    std::string errMsg;
    EXPECT_EQ(setTraceFile("/nonexistent-dir/x/trace.txt", "a", errMsg), -1);
    EXPECT_EQ(errMsg, "could not open /nonexistent-dir/x/trace.txt with mode a");
    EXPECT_EQ(setTraceFile("/nonexistent-dir/x/trace.txt", "w", errMsg), -1);
    EXPECT_EQ(errMsg, "could not open /nonexistent-dir/x/trace.txt with mode w");

    // Appending keeps what the file held; lines go to the newly set file.
    ASSERT_EQ(setTraceFile(tracePath.c_str(), "a", errMsg), 0);
    options("nohdr all");
    CTX_SCOPE("Trace::file");
    ctxPrintf(ctx, "one");
    // Sets the same file a second time. Mode "a" must continue after "one" instead of starting the
    // file again.
    ASSERT_EQ(setTraceFile(tracePath.c_str(), "a", errMsg), 0);
    ctxPrintf(ctx, "two");
    EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(TraceTest, ReleaseInstanceInstallsTheReplacementAndKeepsScopesWorking)
{
    CTX_SCOPE("Trace::release");
    // The scope above was opened under the previous manager. Printing through it must follow
    // whichever manager is installed at the time of the call.
    ContextCpp* replacement = new ContextCpp();
    replacement->setOptions("nohdr all");
    ContextCpp::releaseInstance(replacement);
    EXPECT_EQ(ContextCpp::getInstance(), replacement);
    ctxPrintf(ctx, "through the replacement");
    ContextCpp::releaseInstance(nullptr);
    ctxPrintf(ctx, "dropped");  // no manager: nothing is traced
    EXPECT_EQ(lines(), std::vector<std::string>{"through the replacement"});
}

// A thread that was let go may hold the manager it loaded and read its options after the
// exit step released it: the released manager stays as it was (AddressSanitizer would report
// a read of a deleted one).
TEST_F(TraceTest, AReleasedManagerStaysReadable)
{
    ContextCpp* held = ContextCpp::getInstance();
    held->setOptions("nohdr Trace::late");
    ContextCpp::releaseInstance(nullptr);
    EXPECT_TRUE(held->getOptions().isListed("Trace::late"));
    // The flags must equal TRACE_NOHDR exactly, so the name in the option text may not have set a
    // flag as well.
    EXPECT_EQ(held->getOptions().flags, TRACE_NOHDR);
    EXPECT_NE(ContextCpp::getInstance(), nullptr);
}

// The trace holds APDU dumps: only its owner reads it, and programs the process starts
// (xdg-open, xdg-email) do not inherit it. A file with a second name is also a file elsewhere:
// it is written, but its mode is not the trace's to change.
TEST_F(TraceTest, TheTraceFileIsPrivateAndClosedOnExec)
{
    {
        const std::string path = dir / "twice-named.wri";
        writeText(path, "older lines\n");
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        // A hard link gives the file its second name, so its mode must still be 0644 after it is
        // set as the trace file.
        ASSERT_EQ(::link(path.c_str(), (dir / "second name").c_str()), 0);
        std::string errMsg;
        ASSERT_EQ(setTraceFile(path.c_str(), "a", errMsg), 0) << errMsg;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
    }
    // Mode "w" creates its file, while "a" meets an existing one with mode 0644. Both must end up
    // as 0600.
    for (const char* mode : {"w", "a"}) {
        SCOPED_TRACE(mode);
        const std::string path = dir / (std::string("private-") + mode + ".wri");
        if (std::string(mode) == "a") {
            writeText(path, "older lines\n");
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        }
        std::string errMsg;
        ASSERT_EQ(setTraceFile(path.c_str(), mode, errMsg), 0) << errMsg;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // The one descriptor open on the file carries FD_CLOEXEC.
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            // Each entry is a link to what the descriptor has open. With the error_code overload,
            // a descriptor that vanishes during the scan yields an empty path and is skipped
            // instead of throwing.
            if (std::filesystem::read_symlink(entry.path(), ec).string() != path)
                continue;
            ++found;
            const int fd = std::stoi(entry.path().filename().string());
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        }
        // Without this count the flag check above would pass unnoticed if the scan matched no
        // descriptor.
        EXPECT_EQ(found, 1);
    }
    CTX_SCOPE("Trace::private");
    options("nohdr all");
    ctxPrintf(ctx, "appended");
    // The loop ended with mode "a", so private-a.wri is the current trace file and the line is
    // added after its old content.
    EXPECT_EQ(readText(dir / "private-a.wri"), "older lines\nappended\n");
}

// A trace path in a shared folder is no way into another user's file, nor, through a planted
// link, into one of the user's own: refused before a byte is written or truncated, said once on
// stderr, and the trace goes on into the file it had.
TEST_F(TraceTest, APlantedLinkOrAForeignFileIsRefusedUntouched)
{
    const std::string victim = dir / "victim.txt";
    writeText(victim, "keep me\n");
    // A line break in the name is shown escaped: it cannot forge a line of its own.
    const std::string link = dir / "link\ntrace file refused: forged.wri";
    // The expected display form is shell-style $'...' quoting, with the line break written as a
    // backslash and an n.
    const std::string shownLink = "$'" + dir.path() + "/link\\ntrace file refused: forged.wri'";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    const std::string fifo = dir / "fifo.wri";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string shown;
        std::string reason;
    };
    std::vector<Case> cases = {{link, shownLink, "a symbolic link"}, {fifo, fifo, "not a regular file"}};
    // Another user's file: only root can make one here (and only root's writes the kernel would
    // let through, which makes root the case that matters).
    const std::string foreign = dir / "foreign.wri";
    // Changing a file's owner needs root, so the third case is added only then; the note at the
    // end of the test says when it was left out.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        writeText(foreign, "their lines\n");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({foreign, foreign, "owned by user 65534"});
    }

    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        for (const char* mode : {"w", "a"}) {
            SCOPED_TRACE(c.path + " " + mode);
            std::string errMsg;
            EXPECT_EQ(setTraceFile(c.path.c_str(), mode, errMsg), -1);
            EXPECT_EQ(errMsg, "could not open " + c.shown + " with mode " + mode + " (" + c.reason + ")");
        }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readText(victim), "keep me\n");
    if (asRoot) {
        EXPECT_EQ(readText(foreign), "their lines\n");
    }
    // Said at most once per process (an earlier test of this program may have been first).
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // If anything was said, it must be about the link with mode "w", as that is the first case the
    // loop tries.
    if (!said.empty()) {
        EXPECT_EQ(said, "trace file refused: " + shownLink + " (a symbolic link)\n");
    }

    options("nohdr all");
    CTX_SCOPE("Trace::refused");
    ctxPrintf(ctx, "still here");
    // The refused calls must have left the file from SetUp in place, so this line lands there.
    EXPECT_EQ(lines(), std::vector<std::string>{"still here"});
    if (!asRoot)
        std::printf("note: not root, the case of another user's file was not run\n");
}

TEST(CompileTimeTest, Ident)
{
    // Compared as text with a fixed literal, so any other value fails; the trace fixture is not
    // needed for this.
    EXPECT_STREQ(CompileTime::getCompileIdent(), "12101150415000");
}

} // namespace
