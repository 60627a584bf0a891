/*
 * Exercises the error chain kept for each thread, from recording to rendered report, and then the
 * fatal stops that write such a report to disk and abort. In the chain tests CTX_SCOPE supplies
 * ctx, the error calls replace the chain or stack onto it, and the result is compared with text
 * rebuilt from the recorded call path. Leaving a thread's outermost scope releases its chain, so
 * raw error pointers are checked while a scope is open. The fatal tests fix the clock, program
 * name and data folders to make the report's path predictable; a child dies and the parent
 * inspects what it left.
 */
#include "foundation/core/ErrorInfo.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/ProductName.h"
#include "foundation/core/UniString.h"
#include "platform/Clock.h"
#include "platform/LastError.h"

#include "support/EnvOverride.h"
#include "support/OtherUser.h"
#include "support/ScratchDir.h"
#include "support/TestRegex.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

// eCalloc's failure path needs a null result from calloc instead of the sanitizer's report.
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer looks this hook up by its plain C name while it starts, so the C linkage
    // has to stay.
    return "allocator_may_return_null=1";
}

namespace {

// Renders the chain with "\r\n" between its parts, unlike ErrorInfo::internalMessageList, which
// uses "\n"; expected texts have to pick the matching line end.
std::string report(TraceContext* scope)
{
    return ErrorManager::getInternalReport(scope).getAnsiString();
}

// The "at" part of a report for one recorded call path.
std::string callPathText(const ErrorInfo* error, const char* lineEnd)
{
    std::string text;
    for (const ErrorInfo::CallPathEntry& entry : error->getCallPath()) {
        // The separator goes in front of the second and later entries, so the text has no trailing
        // line end and callers add what follows themselves.
        if (!text.empty())
            text += lineEnd;
        // The longest position needs 11 characters for the line, 18 for a 64-bit address with its
        // 0x, and 3 for the punctuation: 32, well within the buffer.
        char position[64];
        std::snprintf(position, sizeof position, "(%d/%#lx)", entry.line,
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(entry.scope)));
        text += entry.functionName + position;
    }
    return text;
}

// Follows the previous links to the error that started the chain, which is the one that carries
// the call path. The argument must not be null, since it is dereferenced before any test.
const ErrorInfo* oldest(const ErrorInfo* error)
{
    while (error->getPrevious())
        error = error->getPrevious();
    return error;
}

// Counts its destructions, to see when a chain is released.
struct CountedError : ErrorInfo {
    static int alive;
    // The tests drop the pointer that new returns: the base constructor files the object in the
    // scope's context, which then owns it. The kind decides whether it replaces the chain or
    // stacks onto it.
    CountedError(TraceContext* scope, int kind) : ErrorInfo(scope, kind, typeid(CountedError)) { ++alive; }
    ~CountedError() override { --alive; }
    std::string getText() const override { return "counted"; }
};
int CountedError::alive = 0;

class ErrorChainTest : public ::testing::Test {
protected:
    // The context is released both before and after a test, so that no test depends on errors or
    // old-style text another one left behind.
    void SetUp() override { ContextCpp::releaseInstance(nullptr); }
    void TearDown() override { ContextCpp::releaseInstance(nullptr); }
};

TEST_F(ErrorChainTest, CreateReplacesTheChain)
{
    CTX_SCOPE("ErrorTest::create");
    ctxError(ctx, "first %d", 1);
    // The expected line is computed from this one, so the failing call has to stay directly below;
    // a line put between them breaks the comparison.
    const int line = __LINE__ + 1;
    ctxError(ctx, "second %d", 2);
    ErrorInfo* error = ctxGetError(ctx);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getPrevious(), nullptr);
    // The single reference is the context's own. The pointer held here adds none, so it is valid
    // just as long as the error stays in the chain.
    EXPECT_EQ(error->getRefCount(), 1);
    EXPECT_EQ(error->getTypeTag(), typeid(FormlessError));

    ASSERT_EQ(error->getCallPath().size(), 1u);
    EXPECT_EQ(error->getCallPath()[0].functionName, "ErrorTest::create");
    EXPECT_EQ(error->getCallPath()[0].line, line);
    EXPECT_EQ(error->getCallPath()[0].scope, ctx);
    // The first message is gone from the report as well, which shows that creating an error drops
    // the older chain instead of linking to it.
    EXPECT_EQ(report(ctx), "second 2\r\nat " + callPathText(error, "\r\n"));
}

TEST_F(ErrorChainTest, InsertStacksOntoTheChain)
{
    CTX_SCOPE("ErrorTest::outer");
    // The inner scope is closed again before the second error is stacked. Its name must still be
    // in the first error's path, which lists the innermost function first.
    auto inner = [] {
        CTX_SCOPE("ErrorTest::inner");
        reportFormlessError(ctx, "could not read %s", "card");
    };
    inner();
    reportFormlessErrorInsert(ctx, "reading %s failed", "certificate");
    ErrorInfo* newest = ctxGetError(ctx);
    ASSERT_NE(newest, nullptr);
    ErrorInfo* first = newest->getPrevious();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getNewer(), newest);
    EXPECT_EQ(first->getRefCount(), 1);  // held by the newer link only
    EXPECT_EQ(newest->getRefCount(), 1);
    // A stacked error records no path of its own. The report therefore prints messages from newest
    // to oldest, joined by "<=", and a single "at" part at the end, taken from the oldest error.
    EXPECT_TRUE(newest->getCallPath().empty());
    ASSERT_EQ(first->getCallPath().size(), 2u);
    EXPECT_EQ(first->getCallPath()[0].functionName, "ErrorTest::inner");
    EXPECT_EQ(first->getCallPath()[1].functionName, "ErrorTest::outer");

    EXPECT_EQ(report(ctx), "reading certificate failed\r\n<=\r\ncould not read card\r\nat " +
                               callPathText(first, "\r\n"));
    EXPECT_EQ(ErrorInfo::internalMessageList(newest),
              "reading certificate failed\n<=\ncould not read card\nat " + callPathText(first, "\n"));
}

TEST_F(ErrorChainTest, InsertIntoAnEmptyChainGetsAMetaRoot)
{
    CTX_SCOPE("ErrorTest::meta");
    // Old-style text is a plain buffer in the context record, filled here directly to stand for a
    // failure that was reported without an ErrorInfo object.
    std::snprintf(ctx->record->oldStyleText, ctx->record->oldStyleTextSize, "old text");
    // With no error to stack onto, the insert first puts a MetaErrorInfo at the root, and that
    // object picks up the old-style text as a hint at the real cause.
    reportFormlessErrorInsert(ctx, "stacked");
    const ErrorInfo* root = oldest(ctxGetError(ctx));
    EXPECT_EQ(root->getTypeTag(), typeid(MetaErrorInfo));
    // The root has an empty text but a full report, so code that prints a chain has to ask for the
    // report to show this explanation.
    EXPECT_EQ(root->getText(), "");
    const std::string meta = "There is a problem at sampling error information. The problem causing the error was "
                             "not logged. The following (possibly unreliable) internal message was found: \nold text.";
    EXPECT_EQ(root->getReport(), meta);
    EXPECT_EQ(report(ctx), "stacked\r\n<=\r\n" + meta + "\r\nat " + callPathText(root, "\r\n"));

    // Cleared first because the next MetaErrorInfo would otherwise find the same old text again.
    // With the buffer empty and true as third argument, its report ends after the first sentence.
    ctxClearOldStyleText(ctx);
    MetaErrorInfo* logged = new MetaErrorInfo(ctx, ErrorInfo::CREATE, true);
    EXPECT_EQ(logged->getReport(), "There is a problem at sampling error information.");
}

TEST_F(ErrorChainTest, ReportWithoutErrors)
{
    CTX_SCOPE("ErrorTest::empty");
    EXPECT_EQ(report(ctx), "");
    EXPECT_TRUE(ctxNoErrorPending(ctx));
    // Old-style text counts as a pending error even with an empty chain, and the report then shows
    // it under a heading of its own.
    std::snprintf(ctx->record->oldStyleText, ctx->record->oldStyleTextSize, "legacy failure");
    EXPECT_FALSE(ctxNoErrorPending(ctx));
    EXPECT_EQ(report(ctx), "Old style information:\r\nlegacy failure");
    reportFormlessError(ctx, "new style");
    EXPECT_FALSE(ctxNoErrorPending(ctx));
    // Setting a null error empties both stores, the chain and the old-style buffer; if either kept
    // its content, an error would still be pending.
    ctxSetError(ctx, nullptr);
    EXPECT_TRUE(ctxNoErrorPending(ctx));
    EXPECT_EQ(ctx->record->oldStyleText[0], '\0');
}

TEST_F(ErrorChainTest, TextsWithStreamsZerosAndCuts)
{
    CTX_SCOPE("ErrorTest::texts");
    FormlessError* streamed = new FormlessError(ctx, ErrorInfo::CREATE);
    *streamed << "count=" << 3;
    // The length is given explicitly because a string built from the bare literal would end at the
    // NUL and lose the last character.
    streamed->stream() << std::string("a\0b", 3);
    // Seven characters of "count=3" plus the three streamed bytes make 10, so the NUL is kept in
    // the text and replaced just in the report.
    EXPECT_EQ(streamed->getText(), std::string("count=3a\0b", 10));
    EXPECT_EQ(report(ctx).substr(0, 12), "count=3a0b\r\n");  // NUL shown as "0"

    new ErrorInfo(ctx, ErrorInfo::CREATE);  // no text and no report
    EXPECT_TRUE(report(ctx).starts_with("no error information available\r\nat ErrorTest::texts("));

    // The text is limited to 4095 characters, and a longer one gives up its last three to the
    // mark: 4092 characters of the input plus "..." make 4095.
    FormlessError* longOne = new FormlessError(ctx, ErrorInfo::CREATE, "%s", std::string(5000, 'z').c_str());
    EXPECT_EQ(longOne->getText().size(), 4095u);
    EXPECT_EQ(longOne->getText().substr(4092), "...");
    // Exactly 4095 characters still fit, so this text must come back whole, without the dots.
    reportFormlessError(ctx, "%s", std::string(4095, 'q').c_str());
    EXPECT_EQ(ctxGetError(ctx)->getText(), std::string(4095, 'q'));
}

TEST_F(ErrorChainTest, LoosingDisjunctionListsItsSubtransactions)
{
    CTX_SCOPE("ErrorTest::disjunction");
    reportFormlessError(ctx, "branch a");
    // The smart pointer keeps the first chain alive; the next reportFormlessError replaces the
    // context's chain and would otherwise delete it.
    RP<ErrorInfo> a = ctxGetError(ctx);
    reportFormlessError(ctx, "branch b");
    reportFormlessErrorInsert(ctx, "branch b context");
    RP<ErrorInfo> b = ctxGetError(ctx);
    // The list owns the small RP objects and each of those holds one reference to its error, so
    // the errors are shared with the disjunction, not copied.
    ObjList<RP<ErrorInfo>> alternatives;
    alternatives.add(new RP<ErrorInfo>(a));
    alternatives.add(new RP<ErrorInfo>(b));

    LoosingDisjunction* error = new LoosingDisjunction(ctx, alternatives);
    *error << "Unable to get parent path";
    EXPECT_EQ(a->getRefCount(), 3);  // a, the list and the disjunction
    // Two line ends meet here: the disjunction joins its sections with "\r\n", while each
    // alternative's own chain is rendered with "\n". Sections are numbered from 0, and the path of
    // the second comes from its oldest error.
    const std::string expected = "Unable to get parent path\r\n2 subtransaction failures reported."
                                 "\r\n---------- subtransaction 0-------------------\r\nbranch a\nat " +
                                 callPathText(a.get(), "\n") +
                                 "\r\n---------- subtransaction 1-------------------\r\nbranch b context\n<=\n"
                                 "branch b\nat " +
                                 callPathText(b->getPrevious(), "\n");
    EXPECT_EQ(error->getText(), expected);
    EXPECT_EQ(error->getReport(), expected);
    EXPECT_EQ(report(ctx), expected + "\r\nat " + callPathText(error, "\r\n"));

    // Without alternatives and without streamed text the count line stands alone, with no line end
    // before it.
    LoosingDisjunction* none = new LoosingDisjunction(ctx, std::vector<RP<ErrorInfo>>{});
    EXPECT_EQ(none->getText(), "0 subtransaction failures reported.");
}

TEST_F(ErrorChainTest, LeavingTheOutermostScopeReleasesTheChain)
{
    // A new thread starts with no scope open, so the block inside is certain to be the outermost
    // one and its end must release the chain.
    std::thread([] {
        {
            CTX_SCOPE("ErrorTest::outermost");
            {
                CTX_SCOPE("ErrorTest::nested");
                new CountedError(ctx, ErrorInfo::CREATE);
            }
            EXPECT_EQ(CountedError::alive, 1);  // the chain outlives inner scopes
            new CountedError(ctx, ErrorInfo::INSERT);
            EXPECT_EQ(CountedError::alive, 2);
        }
        // Both errors are gone at once: releasing the newest drops the last reference to the one
        // it was stacked on.
        EXPECT_EQ(CountedError::alive, 0);
        CTX_SCOPE("ErrorTest::later");
        new CountedError(ctx, ErrorInfo::CREATE);
        reportFormlessError(ctx, "replaces it");
        EXPECT_EQ(CountedError::alive, 0);
    }).join();
}

TEST_F(ErrorChainTest, ChainsOfTwoThreadsDoNotMix)
{
    // The barrier makes both threads finish a step before either starts the next, so their chains
    // are built at the same time and a shared chain would show mixed messages.
    std::barrier sync(2);
    std::string reports[2];
    auto work = [&](int id) {
        CTX_SCOPE("ErrorTest::thread");
        for (int round = 0; round < 20; ++round) {
            // Creating an error here starts each round afresh, so the chain holds two errors after
            // every round and the final report shows round 19 alone, not all twenty.
            reportFormlessError(ctx, "thread %d round %d", id, round);
            sync.arrive_and_wait();
            reportFormlessErrorInsert(ctx, "thread %d context %d", id, round);
            sync.arrive_and_wait();
        }
        // The report has to be taken inside the scope, since leaving it releases the thread's
        // chain. Each thread writes its own slot and the slots are read after both joins, so no
        // lock is needed.
        reports[id] = ErrorManager::getInternalReport(ctx).getAnsiString();
    };
    std::thread t0(work, 0);
    std::thread t1(work, 1);
    t0.join();
    t1.join();
    for (int id = 0; id < 2; ++id) {
        const std::string own = "thread " + std::to_string(id);
        EXPECT_TRUE(reports[id].starts_with(own + " context 19\r\n<=\r\n" + own + " round 19\r\nat ErrorTest::thread("))
            << reports[id];
        EXPECT_EQ(reports[id].find("thread " + std::to_string(1 - id)), std::string::npos);
    }
}

TEST_F(ErrorChainTest, DetachAndSetHandAChainToAnotherThread)
{
    CTX_SCOPE("ErrorTest::receiver");
    ErrorInfo* handed = nullptr;
    std::thread([&] {
        CTX_SCOPE("ErrorTest::worker");
        reportFormlessError(ctx, "worker failed");
        // Detaching takes the chain out of the context before the worker's outermost scope ends;
        // otherwise the pointer handed over would refer to deleted errors.
        handed = ctxDetachError(ctx);
        EXPECT_EQ(ctxGetError(ctx), nullptr);
    }).join();
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->getRefCount(), 0);  // survived the worker's exit, held by nobody

    std::snprintf(ctx->record->oldStyleText, ctx->record->oldStyleTextSize, "stale");
    // The receiving context takes the reference that nobody held, 0 to 1, and discards its stale
    // old-style text so that the report shows just the worker's error, with the worker's call
    // path.
    ctxSetError(ctx, handed);
    EXPECT_EQ(handed->getRefCount(), 1);
    EXPECT_EQ(ctx->record->oldStyleText[0], '\0');
    EXPECT_FALSE(ctxNoErrorPending(ctx));
    EXPECT_TRUE(report(ctx).starts_with("worker failed\r\nat ErrorTest::worker("));

    ctxSetError(ctx, handed);  // the same error again keeps it alive
    EXPECT_EQ(ctxGetError(ctx), handed);
    EXPECT_EQ(handed->getRefCount(), 1);

    // Detaching lowers the count to 0 without deleting, and the smart pointer raises it to 1.
    // Setting the error again makes the context a second holder, so either side may let go first.
    RP<ErrorInfo> held = ctxDetachError(ctx);
    EXPECT_EQ(held->getRefCount(), 1);
    ctxSetError(ctx, held.get());
    EXPECT_EQ(held->getRefCount(), 2);
}

TEST_F(ErrorChainTest, SystemTextsAndMemory)
{
    EXPECT_EQ(errorNumberMessage(ENOENT), platform::systemErrorText(ENOENT));
    EXPECT_FALSE(errorNumberMessage(ENOENT).empty());
    SetLastError(EACCES);
    EXPECT_EQ(lastErrorMessage(), errorNumberMessage(EACCES));

    CTX_SCOPE("ErrorTest::memory");
    // The block is 4 times 8, or 32 bytes, and has to be zeroed; it is released with std::free,
    // not delete.
    unsigned char* p = static_cast<unsigned char*>(eCalloc(4, 8));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p[i], 0);
    std::free(p);
    // The product does not overflow, so the failure comes from the sheer size of the request. No
    // context is passed in, yet the error must turn up in the scope open on this thread.
    EXPECT_EQ(eCalloc(1, SIZE_MAX / 2), nullptr);
    ASSERT_NE(ctxGetError(ctx), nullptr);
    EXPECT_EQ(ctxGetError(ctx)->getText(),
              "Out of memory. Couldn't allocate " + std::to_string(SIZE_MAX / 2) + " bytes");
}

TEST(ProductNameTest, HoldsTheProgramName)
{
    ProductName::getInstance()->setName("Palvorin");
    EXPECT_EQ(ProductName::getInstance()->getName(), "Palvorin");
    EXPECT_EQ(ProductName::getInstance()->getWideName(), L"Palvorin");
    // After the release the next getInstance yields an object with an empty name, so a test that
    // needs a name sets it itself.
    ProductName::getInstance()->release();
    EXPECT_EQ(ProductName::getInstance()->getName(), "");
}

// Fatal stops run in a child process; the parent reads the report file the child left.
class FatalStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono;
        // Fixes the time stamp in the report's name, where each field is padded to two digits:
        // month 3 gives 03 and hour 5 gives 05. With the real clock the parent could not know
        // which file to open.
        platform::Clock::setNowForTests(sys_days{year{2012} / 3 / 4} + hours{5} + minutes{6} + seconds{7});
        ProductName::getInstance()->setName("Palvorin");
        std::string errMsg;
        ASSERT_EQ(setTraceFile((dir + "/trace.wri").c_str(), "w", errMsg), 0);
        ContextCpp::releaseInstance(nullptr);
    }
    void TearDown() override
    {
        platform::Clock::setNowForTests(std::nullopt);
        std::string errMsg;
        // Points the trace away from the scratch directory, which is still there now because
        // members are destroyed after TearDown.
        setTraceFile("/dev/null", "a", errMsg);
    }

    std::string reportPath() const { return dir + "/Morvane/error_Palvorin_20120304050607.txt"; }

    // The order of these members matters: dir is read from scratch, and both overrides are built
    // from dir. They are ready before SetUp runs.
    ScratchDir scratch;
    std::string dir = scratch.path();
    EnvOverride data{"XDG_DATA_HOME", dir};
    EnvOverride runtime{"XDG_RUNTIME_DIR", dir + "/run"};
};

TEST_F(FatalStopTest, ErrorByteBufferWritesTheReportFileAndAborts)
{
    ContextCpp::getInstance()->setOptions("-all nothingElse");
    auto failing = [] {
        CTX_SCOPE("ByteBuffer::insert");
        ctxError(ctx, "position %d outside", 9);
        errorByteBuffer();
    };
    // The empty pattern accepts whatever the child prints, so this proves just that the child
    // died; what it reported is checked in the file below.
    EXPECT_DEATH(failing(), "");

    const std::string content = readText(reportPath());
    // The whole file has to match, and "position 9 outside" has no place in the pattern: this stop
    // replaces the chain, and its new error records both the handler and its caller. The name
    // comes first as a title, then again as the chain's message.
    std::regex form("errorByteBuffer\n\nerrorByteBuffer\r\nat errorByteBuffer\\(\\d+/0x[0-9a-f]+\\)\r\n"
                    "ByteBuffer::insert\\(\\d+/0x[0-9a-f]+\\)\n");
    EXPECT_TRUE(std::regex_match(content, form)) << content;

    // The handler's own name is added to the trace selection, so its three lines are traced.
    const std::string trace = readText(dir + "/trace.wri");
    EXPECT_NE(trace.find(".errorByteBuffer["), std::string::npos) << trace;
    EXPECT_EQ(trace.find("ByteBuffer::insert["), std::string::npos) << trace;
}

TEST_F(FatalStopTest, ErrorAbortStacksOntoTheChain)
{
    auto failing = [] {
        CTX_SCOPE("Worker::run");
        reportFormlessError(ctx, "card removed");
        // Unlike errorByteBuffer, this stop stacks its message onto the existing chain, so the
        // cause stays in the report and the path is that of the first error, without errorAbort in
        // it.
        errorAbort();
    };
    EXPECT_DEATH(failing(), "");
    const std::string content = readText(reportPath());
    std::regex form("errorAbort\n\nerrorAbort\r\n<=\r\ncard removed\r\nat Worker::run\\(\\d+/0x[0-9a-f]+\\)\n");
    EXPECT_TRUE(std::regex_match(content, form)) << content;
}

TEST_F(FatalStopTest, ObjListIndexIsFatal)
{
    auto failing = [] {
        ObjList<int> list;
        list.add(new int(1));
        // With one element the valid index is 0, so 1 equals the count and is the nearest index
        // that must fail.
        list.at(1);
    };
    EXPECT_DEATH(failing(), "");
    EXPECT_TRUE(readText(reportPath()).starts_with("errorObjList\n\nerrorObjList\r\nat errorObjList("));
}

// The report holds the error chain of a program that holds PINs: a new private file in a
// private folder, whatever was planted in its place.
TEST_F(FatalStopTest, TheReportIsANewPrivateFileThatFollowsNoPlantedLink)
{
    // A folder that was there open to others is closed; a link on the report's name is left
    // alone, and so is the file it points to.
    const std::string folder = dir + "/Morvane";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // mkdir applies the process's umask, so the mode is set again to be sure that the folder
    // really starts out open to others.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const std::string victim = dir + "/victim.txt";
    { std::ofstream(victim) << "keep me\n"; }
    // Occupies the first name the report would take. Writing through the link would change the
    // victim, whose content is compared afterwards.
    ASSERT_EQ(symlink(victim.c_str(), reportPath().c_str()), 0);
    // Occupies the second name too, with a regular file. Names go from no suffix to _1 to _2, so
    // the report has to end up under _2 without touching either earlier entry.
    const std::string second = dir + "/Morvane/error_Palvorin_20120304050607_1.txt";
    { std::ofstream(second) << "an older report\n"; }

    EXPECT_DEATH(errorAbort(), "");
    EXPECT_EQ(readText(victim), "keep me\n");
    EXPECT_EQ(readText(second), "an older report\n");
    const std::string report = dir + "/Morvane/error_Palvorin_20120304050607_2.txt";
    EXPECT_TRUE(readText(report).starts_with("errorAbort\n\nerrorAbort\r\n")) << readText(report);
    struct stat info {};
    ASSERT_EQ(stat(report.c_str(), &info), 0);
    // st_mode also holds the file type, so the mask cuts out the nine permission bits before the
    // comparison.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FatalStopTest, AFreshFolderIs0700AndTheReport0600)
{
    // No folder exists yet, so both modes below come from creating it, not from tightening an
    // existing one.
    EXPECT_DEATH(errorAbort(), "");
    struct stat info {};
    ASSERT_EQ(stat(reportPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/Morvane").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A data folder the user may not write into (root would write regardless, so the report is
// made by another user): the report goes to the private temporary folder, not to the current
// directory the user could write into.
TEST_F(FatalStopTest, AsAnotherUserAnUnwritableDataFolderFallsBackToThePrivateFolder)
{
    const std::optional<uid_t> user = unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "cannot drop privileges to another user: not run";
    const std::string data = dir + "/data";
    const std::string run = dir + "/run-other";
    const std::string cwd = dir + "/cwd-other";
    // Gives others the right to pass through to the folders below without listing them; the other
    // user needs that to reach its own run and working folders.
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(data.c_str(), 0555), 0);
    for (const std::string& own : {run, cwd}) {
        ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
        // A group of -1 tells chown to leave the group alone; just the owner changes.
        ASSERT_EQ(chown(own.c_str(), *user, static_cast<gid_t>(-1)), 0);
    }
    const int code = runAsUnprivileged([&] {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        // A failed chdir ends with code 1, which differs from the expected 128 + SIGABRT, so a
        // broken set-up cannot pass for a proper abort.
        if (chdir(cwd.c_str()) != 0)
            return 1;
        errorAbort();
    });
    // Makes the folder writable for its owner again, now that the other user's run is over.
    chmod(data.c_str(), 0700);
    if (code == -1)
        GTEST_SKIP() << "cannot drop privileges to another user: not run";
    EXPECT_EQ(code, 128 + SIGABRT);
    EXPECT_TRUE(readText(run + "/palvorin/error_Palvorin_20120304050607.txt").starts_with("errorAbort\n"));
    EXPECT_TRUE(std::filesystem::is_empty(cwd));
    EXPECT_FALSE(std::filesystem::exists(data + "/Morvane"));
}

// When the maker's folder cannot be had, the report goes to the private temporary folder; it
// never lands in the current directory, even when no folder at all is usable.
TEST_F(FatalStopTest, UnusableFolderFallsBackToThePrivateTemporaryFolder)
{
    // The data folder is a file, so the maker folder cannot be created below it.
    const std::string blocker = dir + "/blocker";
    { std::ofstream(blocker) << "x"; }
    const std::string cwd = dir + "/cwd";
    ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
    const std::string runtime = dir + "/run";
    // Runs in the child, so the changed environment and working directory do not reach the parent.
    // If chdir fails the lambda returns, the child survives and the death check fails.
    auto failing = [&](const std::string& runtimeDir) {
        setenv("XDG_DATA_HOME", blocker.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        if (chdir(cwd.c_str()) != 0)
            return;
        errorAbort();
    };
    EXPECT_DEATH(failing(runtime), "");
    const std::string fallback = runtime + "/palvorin/error_Palvorin_20120304050607.txt";
    // No error was pending, so errorAbort stacked its message onto a meta root, whose explanation
    // follows the "<=".
    EXPECT_TRUE(readText(fallback).starts_with("errorAbort\n\nerrorAbort\r\n<=\r\nThere is a problem"));
    struct stat info {};
    ASSERT_EQ(stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // No usable folder at all: no report, and still nothing in the current directory.
    EXPECT_DEATH(failing(blocker), "");
    EXPECT_TRUE(std::filesystem::is_empty(cwd));

    // A maker's folder of another user (only root can plant one here) is not written into.
    if (::geteuid() != 0) {
        std::printf("note: not root, the case of another user's folder was not run\n");
        return;
    }
    // The last case: a maker's folder that exists but has another owner. It is created with wide
    // permission bits, so ownership is what must rule it out.
    const std::string theirs = dir + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((theirs + "/Morvane").c_str(), 0777), 0);
    ASSERT_EQ(chown((theirs + "/Morvane").c_str(), 65534, 65534), 0);
    auto foreign = [&] {
        setenv("XDG_DATA_HOME", theirs.c_str(), 1);
        errorAbort();
    };
    // Removed so that the existence check below can be met by a new report alone, not by the one
    // from the first run. The runtime folder is still the one the fixture set, hence the same
    // path.
    std::filesystem::remove(fallback);
    EXPECT_DEATH(foreign(), "");
    EXPECT_TRUE(std::filesystem::is_empty(theirs + "/Morvane"));
    EXPECT_TRUE(std::filesystem::exists(fallback));
}

} // namespace
