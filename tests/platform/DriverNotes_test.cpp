// The notes of drivers' first calls: a first call noted while it runs (a private file in a
// private folder, locked by its writer, gone when the call returns, only the first), a call that
// never returned holding its driver by every name of its file at the next start and told to the
// holder until released, a note another copy of the program holds (no crash, left alone), notes
// of other runs under this process's id, calls on several threads, what is no note and a note of
// a file that is gone, a refused notes folder with and without a fallback, and the orderly end
// with a driver that hangs.
#include "platform/DriverNotes.h"

#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"

#include "support/ChildRun.h"
#include "support/DriverNote.h"
#include "support/EnvOverride.h"
#include "support/OtherUser.h"
#include "support/ScopedUmask.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::DriverCall;
using platform::DriverNotes;
using platform::DriverUse;

// A note as the program writes it.
std::string noteText(const std::string& name, const std::string& file)
{
    return "Palvorin driver call 1\nreader" + std::string(1, '\0') + name + '\0' + file + '\0';
}

// Another process holding write locks on files, as a copy of the program at work holds its note
// (and the temporary file of one it is writing), until the object goes or end().
class LocksElsewhere {
public:
    explicit LocksElsewhere(const std::vector<std::string>& paths)
    {
        int ready[2] = {-1, -1};
        int wait[2] = {-1, -1};
        if (::pipe(ready) != 0 || ::pipe(wait) != 0)
            return;
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(wait[1]);
            char held = '1';
            for (const std::string& path : paths) {
                const int fd = ::open(path.c_str(), O_RDWR);
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
                    held = '0';
            }
            (void)!::write(ready[1], &held, 1);
            char byte = 0;
            while (::read(wait[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(wait[0]);
        release = wait[1];
        char byte = 0;
        holding_ = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == '1';
        ::close(ready[0]);
    }
    ~LocksElsewhere() { end(); }
    LocksElsewhere(const LocksElsewhere&) = delete;
    LocksElsewhere& operator=(const LocksElsewhere&) = delete;
    bool holding() const { return holding_; }
    // That program ends: its locks go.
    void end()
    {
        if (release >= 0)
            ::close(release);
        release = -1;
        int status = 0;
        while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        child = -1;
    }

private:
    pid_t child = -1;
    int release = -1;
    bool holding_ = false;
};

class DriverNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::forgetRefusalsForTests();
        std::filesystem::create_directories(scratch / "Treiber f\u00fcr J\u00fcrgen");
    }
    void TearDown() override { platform::forgetRefusalsForTests(); }

    // A driver's file (any file stands for one here: the loader calls firstCall for a file that
    // passed its checks).
    std::string driver(const std::string& name) const
    {
        const std::string path = scratch / ("Treiber f\u00fcr J\u00fcrgen/" + name);
        writeText(path, "\x7f" "ELF " + name);
        return path;
    }
    // The files in a folder, by name.
    static std::vector<std::string> filesIn(const std::string& where)
    {
        std::vector<std::string> out;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(where, error))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> notes() const { return filesIn(folder); }
    static mode_t modeOf(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    ScratchDir scratch;
    const std::string folder = scratch / "Zustand/Palvorin";
};

TEST_F(DriverNotesTest, AFirstCallIsNotedWhileItRunsAndOnlyTheFirst)
{
    const ScopedUmask open(0);
    DriverNotes store(folder);
    const std::string a = driver("libctapi-a.so");
    {
        DriverCall call = store.firstCall(a, a, DriverUse::reader);
        EXPECT_TRUE(call.noted());
        const std::vector<std::string> during = notes();
        ASSERT_EQ(during.size(), 1u);
        // Named by this process and a random part, made privately whatever the umask, naming
        // the driver, and held by its writer while the call runs.
        EXPECT_TRUE(std::regex_match(during[0], std::regex(std::string(DriverNotes::notePrefix) +
                                                           std::to_string(::getpid()) + "-[0-9a-f]{16}")))
            << during[0];
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(folder + "/" + during[0]), 0600u);
        EXPECT_FALSE(readLockableInChild(folder + "/" + during[0]));
        // Read from another process: this one would let go of its lock by closing the file.
        EXPECT_EQ(runInChild([&] { return readText(folder + "/" + during[0]) == noteText(a, a) ? 0 : 1; },
                             std::chrono::seconds(20)),
                  0);
        call.returned();
    }
    EXPECT_TRUE(notes().empty());
    // Its later calls are not noted, by any name of its file.
    EXPECT_FALSE(store.firstCall(a, a, DriverUse::reader).noted());
    EXPECT_FALSE(store.firstCall(scratch / "libctapi-link.so", a, DriverUse::reader).noted());
    // A load alone is no call that returned: the next call is noted again.
    const std::string b = driver("libctapi-b.so");
    { const DriverCall load = store.firstCall(b, b, DriverUse::search); }
    EXPECT_TRUE(store.firstCall(b, b, DriverUse::search).noted());
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(store.heldDrivers().empty());
    EXPECT_EQ(store.keeping(), DriverNotes::Keeping::inFolder);
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// The program ends in a driver's first call (a child killed in it): at the next start the
// driver is held under its own name and under a link to its file, not under another's; it is
// told once as a record; "try again" by either name releases it and its note goes; its next
// call is a first call again, noted anew.
TEST_F(DriverNotesTest, ACallThatNeverReturnedHoldsItsDriverByEveryNameUntilReleased)
{
    const std::string crashing = driver("libctapi-fehler.so");
    const std::string other = driver("libctapi-gut.so");
    const std::string link = scratch / "Treiber f\u00fcr J\u00fcrgen/libctapi.so";
    ASSERT_EQ(::symlink(crashing.c_str(), link.c_str()), 0);
    for (const DriverUse use : {DriverUse::search, DriverUse::reader}) {
        SCOPED_TRACE(use == DriverUse::search ? "search" : "reader");
        const int code = runInChild(
            [&] {
                DriverNotes store(folder);
                DriverCall call = store.firstCall(link, crashing, use);
                ::raise(SIGKILL);
                return call.noted() ? 0 : 1;
            },
            std::chrono::seconds(20));
        ASSERT_EQ(code, 128 + SIGKILL);
        ASSERT_EQ(notes().size(), 1u);

        DriverNotes next(folder);
        EXPECT_TRUE(next.held(link));
        EXPECT_TRUE(next.held(crashing));
        EXPECT_FALSE(next.held(other));
        const std::vector<platform::HeldDriver> held = next.heldDrivers();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].name, link);
        EXPECT_EQ(held[0].file, crashing);
        EXPECT_EQ(held[0].use, use);
        EXPECT_EQ(held[0].notes, (std::vector<std::string>{folder + "/" + notes()[0]}));
        std::vector<platform::Refusal> told = platform::takeRefusals();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].path, crashing);
        EXPECT_EQ(told[0].library, link);
        EXPECT_EQ(told[0].reason.kind, use == DriverUse::search ? platform::RefusalKind::libraryEndedSearch
                                                                : platform::RefusalKind::libraryEndedProgram);
        EXPECT_EQ(told[0].lost, platform::RefusedContent::heldDriver);
        // Holding it calls nothing of the store's own: another driver's first call is noted.
        EXPECT_TRUE(next.firstCall(other, other, DriverUse::reader).noted());

        EXPECT_FALSE(next.release(other));
        const unsigned long long before = next.changes();
        EXPECT_TRUE(next.release(use == DriverUse::search ? crashing : link));
        EXPECT_NE(next.changes(), before);
        EXPECT_FALSE(next.held(link));
        EXPECT_TRUE(notes().empty());
        EXPECT_TRUE(DriverNotes(folder).heldDrivers().empty());
        // Tried again: its call is noted anew, until it has returned.
        {
            DriverCall call = next.firstCall(link, crashing, use);
            EXPECT_TRUE(call.noted());
            EXPECT_EQ(notes().size(), 1u);
            call.returned();
        }
        EXPECT_TRUE(notes().empty());
        EXPECT_FALSE(next.firstCall(crashing, crashing, use).noted());
        platform::forgetRefusalsForTests();
    }
}

// A second start while another copy of the program is inside a driver's first call (a forked
// child holding its note): the note is no crash. The start neither holds the driver nor tells
// of it, calls it (its own note beside the other), and neither its clean-up nor "try again"
// touch the live note. Once that program has ended in the call, its note holds the driver as
// any crash's does.
TEST_F(DriverNotesTest, ANoteAnotherProgramHoldsIsNoCrashAndIsLeftAlone)
{
    const std::string slow = driver("libctapi-langsam.so");
    DriverCallElsewhere first(slow, folder);
    ASSERT_TRUE(first.inCall());
    const std::vector<std::string> live = notes();
    ASSERT_EQ(live.size(), 1u);
    {
        DriverNotes second(folder);
        EXPECT_TRUE(second.heldDrivers().empty());
        EXPECT_FALSE(second.held(slow));
        EXPECT_FALSE(second.release(slow));
        {
            DriverCall call = second.firstCall(slow, slow, DriverUse::reader);
            EXPECT_TRUE(call.noted());
            EXPECT_EQ(notes().size(), 2u);
            call.returned();
        }
        EXPECT_EQ(notes(), live);
        EXPECT_TRUE(platform::takeRefusals().empty());
    }
    ASSERT_TRUE(first.crash());
    EXPECT_EQ(notes(), live);
    DriverNotes third(folder);
    EXPECT_TRUE(third.held(slow));
    EXPECT_TRUE(third.release(slow));
    EXPECT_TRUE(notes().empty());
}

// Two stores of one process (this process's notes read by another of its own): a note this
// process holds is live, neither held nor removed by the other's start, "try again" or orderly
// end, and never opened by it: closing it would let go of the writer's lock.
TEST_F(DriverNotesTest, LiveNotesOfThisProcessAreNeitherTakenNorOpened)
{
    const std::string slow = driver("libctapi-langsam.so");
    DriverNotes first(folder);
    DriverCall call = first.firstCall(slow, slow, DriverUse::reader);
    ASSERT_TRUE(call.noted());
    const std::vector<std::string> live = notes();
    ASSERT_EQ(live.size(), 1u);
    {
        DriverNotes second(folder);
        EXPECT_TRUE(second.heldDrivers().empty());
        EXPECT_FALSE(second.held(slow));
        EXPECT_FALSE(second.release(slow));
        second.endRunningCalls();
    }
    EXPECT_EQ(notes(), live);
    EXPECT_FALSE(readLockableInChild(folder + "/" + live[0])) << "the writer's lock went";
    EXPECT_TRUE(platform::takeRefusals().empty());
    call.returned();
}

// A driver whose first call forks a helper (no exec) that lives on, and then ends the program:
// while that program is in the call a second start neither holds nor tells the driver; once it
// has ended, the next start holds and tells it although the helper still has the note open.
TEST_F(DriverNotesTest, AHelperForkedInTheCallKeepsNoNoteAliveOnceTheProgramEnded)
{
    const std::string forking = driver("libctapi-gabel.so");
    int report[2] = {-1, -1};      // the program's report: the helper's process id
    int crash[2] = {-1, -1};       // a byte: the program ends in the call
    int helperWait[2] = {-1, -1};  // closed: the helper ends
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(crash), 0);
    ASSERT_EQ(::pipe(helperWait), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(helperWait[1]);
        DriverNotes store(folder);
        DriverCall call = store.firstCall(forking, forking, DriverUse::reader);
        // The driver's call: a helper forked, which keeps every descriptor of the program.
        const pid_t helper = ::fork();
        if (helper == 0) {
            char byte = 0;
            while (::read(helperWait[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        const pid_t told = call.noted() ? helper : -1;
        (void)!::write(report[1], &told, sizeof told);
        char byte = 0;
        while (::read(crash[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(helperWait[0]);
    ::close(report[1]);
    ::close(crash[0]);
    pid_t helper = -1;
    const bool reported = ::read(report[0], &helper, sizeof helper) == sizeof helper;
    ::close(report[0]);
    struct Helper {
        pid_t& pid;
        int release;
        ~Helper()
        {
            ::close(release);
            if (pid > 0)
                ::kill(pid, SIGKILL);  // not this process's child: whoever reaps orphans reaps it
        }
    } ends{helper, helperWait[1]};
    ASSERT_TRUE(reported);
    ASSERT_GT(helper, 0);

    {
        DriverNotes second(folder);
        EXPECT_FALSE(second.held(forking));
        EXPECT_TRUE(platform::takeRefusals().empty());
    }
    (void)!::write(crash[1], "x", 1);
    ::close(crash[1]);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(::kill(helper, 0), 0) << "the helper lives on";
    ASSERT_EQ(notes().size(), 1u);

    DriverNotes next(folder);
    EXPECT_TRUE(next.held(forking));
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, forking);
    EXPECT_EQ(told[0].reason.kind, platform::RefusalKind::libraryEndedProgram);
    EXPECT_EQ(::kill(helper, 0), 0);
}

// A start opens a note and its writer's call returns before the start tests the lock (a pause
// between the two): the note's name is gone by then, and it is no crash. A note whose writer
// ended in the call, opened the same way, still holds its driver.
std::optional<DriverCallElsewhere>* writerInPause = nullptr;
int pausedOpens = 0;

TEST_F(DriverNotesTest, ANoteItsWriterRemovesBetweenAStartsOpenAndLockIsNoCrash)
{
    const std::string slow = driver("libctapi-langsam.so");
    struct Hook {
        Hook()
        {
            pausedOpens = 0;
            DriverNotes::setNoteOpenHookForTests([](const std::string&) {
                ++pausedOpens;
                if (writerInPause != nullptr)
                    writerInPause->reset();  // the writer's call returns; it removes its note and ends
            });
        }
        ~Hook()
        {
            DriverNotes::setNoteOpenHookForTests(nullptr);
            writerInPause = nullptr;
        }
    } hook;
    for (const bool crashes : {false, true}) {
        SCOPED_TRACE(crashes ? "the writer ended in the call" : "the writer's call returned");
        std::optional<DriverCallElsewhere> writer;
        writer.emplace(slow, folder);
        ASSERT_TRUE(writer->inCall());
        if (crashes)
            ASSERT_TRUE(writer->crash());
        else
            writerInPause = &writer;
        pausedOpens = 0;
        DriverNotes start(folder);
        EXPECT_EQ(start.held(slow), crashes);
        EXPECT_EQ(pausedOpens, 1);
        EXPECT_EQ(writer.has_value(), crashes) << "the pause came before the lock";
        writerInPause = nullptr;
        EXPECT_EQ(start.release(slow), crashes);
        EXPECT_TRUE(notes().empty());
        platform::forgetRefusalsForTests();
    }
}

// A call returns while another copy of the program starts (a second start reading the notes
// right as the writer lets go of its note): the writer removes the note's name before its lock
// goes, so a start that finds the lock gone finds no note, and holds nothing. The writer, a
// forked child, pauses right after letting go of the lock; the start runs there.
int unlockReport = -1;  // the child's: a byte when the lock has gone
int unlockGo = -1;      // the child's: closed, it goes on

TEST_F(DriverNotesTest, AReturnedCallsNoteIsGoneBeforeItsLockIs)
{
    const std::string slow = driver("libctapi-langsam.so");
    int report[2] = {-1, -1};  // 'n' once the note is written, 'u' once its lock has gone
    int go[2] = {-1, -1};      // a byte: the call returns; closed: the writer goes on and ends
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(report[0]);
        ::close(go[1]);
        unlockReport = report[1];
        unlockGo = go[0];
        DriverNotes::setNoteUnlockHookForTests([](const std::string&) {
            (void)!::write(unlockReport, "u", 1);
            char byte = 0;
            while (::read(unlockGo, &byte, 1) < 0 && errno == EINTR) {
            }
        });
        {
            DriverNotes store(folder);
            DriverCall call = store.firstCall(slow, slow, DriverUse::reader);
            (void)!::write(report[1], call.noted() ? "n" : "-", 1);
            char byte = 0;
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            call.returned();
        }
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(go[0]);
    const auto next = [&] {
        char byte = 0;
        return ::read(report[0], &byte, 1) == 1 ? byte : '\0';
    };
    EXPECT_EQ(next(), 'n');
    EXPECT_EQ(notes().size(), 1u);
    (void)!::write(go[1], "r", 1);
    EXPECT_EQ(next(), 'u');
    {
        DriverNotes start(folder);
        EXPECT_FALSE(start.held(slow)) << "a note whose call returned held its driver";
        EXPECT_TRUE(start.heldDrivers().empty());
        EXPECT_TRUE(platform::takeRefusals().empty());
    }
    ::close(go[1]);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(writer, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(notes().empty());
}

// Files of other runs whose process had this process's id (after a reboot, in another process
// id namespace): the note of one that ended, the note of one still at work and the temporary
// file it is writing (both held by another process). This process writes its own note beside them
// and removes only its own; only the unheld note holds its driver, and "try again" removes it
// alone. What is held stays, whatever it holds; once let go of, it is judged as any other.
TEST_F(DriverNotesTest, NotesOfOtherRunsUnderThisProcessIdAreNeverTouchedWhileHeld)
{
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    const std::string pid = std::to_string(::getpid());
    const std::string ended = driver("libctapi-beendet.so");
    const std::string working = driver("libctapi-laeuft.so");
    const std::string endedNote = DriverNotes::notePrefix + pid + "-1";
    const std::string workingNote = DriverNotes::notePrefix + pid + "-2";
    const std::string writing = "." + std::string(DriverNotes::notePrefix) + pid + "-3";
    writeText(folder + "/" + endedNote, noteText(ended, ended));
    writeText(folder + "/" + workingNote, noteText(working, working));
    writeText(folder + "/" + writing, "Palvorin dri");
    for (const std::string& name : {endedNote, workingNote, writing})
        ASSERT_EQ(::chmod((folder + "/" + name).c_str(), 0600), 0);
    LocksElsewhere other({folder + "/" + workingNote, folder + "/" + writing});
    ASSERT_TRUE(other.holding());
    const std::vector<std::string> theirs = notes();

    {
        DriverNotes store(folder);
        EXPECT_TRUE(store.held(ended));
        EXPECT_FALSE(store.held(working));
        {
            DriverCall call = store.firstCall(working, working, DriverUse::reader);
            EXPECT_TRUE(call.noted());
            EXPECT_EQ(notes().size(), 4u);
            call.returned();
        }
        EXPECT_EQ(notes(), theirs);
        EXPECT_EQ(readText(folder + "/" + workingNote), noteText(working, working));
        EXPECT_FALSE(store.release(working));
        EXPECT_TRUE(store.release(ended));
        EXPECT_EQ(notes(), (std::vector<std::string>{writing, workingNote}));
        store.endRunningCalls();
        EXPECT_EQ(notes(), (std::vector<std::string>{writing, workingNote}));
    }
    EXPECT_TRUE(DriverNotes(folder).heldDrivers().empty());
    EXPECT_EQ(notes(), (std::vector<std::string>{writing, workingNote}));

    // That program ended: its note holds its driver, its half-written file goes.
    other.end();
    DriverNotes next(folder);
    EXPECT_TRUE(next.held(working));
    EXPECT_EQ(notes(), (std::vector<std::string>{workingNote}));
}

// Eight threads in the first calls of four drivers at once: one note per driver, each naming
// its own, all gone when the calls have returned.
TEST_F(DriverNotesTest, CallsOnThreadsShareTheNoteOfTheirDriver)
{
    DriverNotes store(folder);
    std::vector<std::string> drivers;
    for (int d = 0; d < 4; ++d)
        drivers.push_back(driver("libctapi-" + std::to_string(d) + ".so"));
    std::mutex lock;
    std::condition_variable changed;
    int inCall = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const std::string& d = drivers[static_cast<std::size_t>(t % 4)];
            DriverCall call = store.firstCall(d, d, DriverUse::reader);
            std::unique_lock<std::mutex> guard(lock);
            ++inCall;
            changed.notify_all();
            changed.wait(guard, [&] { return go; });
            call.returned();
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return inCall == 8; });
    }
    const std::vector<std::string> during = notes();
    std::set<std::string> named;
    for (const std::string& note : during)
        for (const std::string& d : drivers)
            if (readText(folder + "/" + note).find(d + '\0') != std::string::npos)
                named.insert(d);
    EXPECT_EQ(during.size(), 4u);
    EXPECT_EQ(named.size(), 4u);
    {
        const std::lock_guard<std::mutex> guard(lock);
        go = true;
    }
    changed.notify_all();
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(notes().empty());
}

// The first calls running now, by the names their drivers were called by, each once, the one
// that went on longest first: noted, sharing a note, or unnoted where no note can be kept (a
// driver hanging there keeps the card service busy all the same). A call counts until its
// object goes; a later call of a driver whose first call returned is none. A driver is in its
// first call by the name it was called by, or by any other name of its file (a link to it).
TEST_F(DriverNotesTest, TheFirstCallsRunningAreNamedNotedOrNot)
{
    DriverNotes store(folder);
    const std::string a = driver("libctapi-a.so");
    const std::string b = driver("libctapi-b.so");
    const std::string c = driver("libctapi-c.so");
    const std::string toA = scratch / "verweis-a.so";
    ASSERT_EQ(::symlink(a.c_str(), toA.c_str()), 0);
    EXPECT_TRUE(store.firstCallsRunning().empty());
    EXPECT_FALSE(store.inFirstCall(a));
    std::optional<DriverCall> first(store.firstCall(a, a, DriverUse::reader));
    EXPECT_TRUE(first->noted());
    DriverCall other = store.firstCall(b, b, DriverUse::search);
    DriverCall again = store.firstCall(a, a, DriverUse::reader);
    EXPECT_EQ(store.firstCallsRunning(), (std::vector<std::string>{a, b}));
    const std::pair<std::string, bool> running[] = {{a, true}, {toA, true}, {b, true}, {c, false}};
    for (const auto& [name, in] : running)
        EXPECT_EQ(store.inFirstCall(name), in) << name;
    first->returned();
    first.reset();
    EXPECT_EQ(store.firstCallsRunning(), (std::vector<std::string>{b, a}));
    EXPECT_TRUE(store.inFirstCall(toA)) << "a call of its driver still runs";
    again = DriverCall();
    other = DriverCall();
    EXPECT_TRUE(store.firstCallsRunning().empty());
    for (const std::string& name : {a, toA, b})
        EXPECT_FALSE(store.inFirstCall(name)) << name;
    EXPECT_FALSE(store.firstCall(a, a, DriverUse::reader).noted());
    {
        const DriverCall later = store.firstCall(a, a, DriverUse::reader);
        EXPECT_TRUE(store.firstCallsRunning().empty());
    }

    // Where no note can be kept (a notes folder others can write, no fallback).
    ScratchDir open;
    ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
    DriverNotes unkept(open.path());
    ASSERT_EQ(unkept.keeping(), DriverNotes::Keeping::nowhere);
    {
        DriverCall call = unkept.firstCall(b, b, DriverUse::reader);
        EXPECT_FALSE(call.noted());
        EXPECT_EQ(unkept.firstCallsRunning(), std::vector<std::string>{b});
        EXPECT_TRUE(unkept.inFirstCall(b));
        call.returned();
    }
    EXPECT_TRUE(unkept.firstCallsRunning().empty());
    EXPECT_TRUE(filesIn(open.path()).empty());
}

// Files in the folder that are no whole note of this program hold nothing back and go (a
// temporary file of a write that never ended among them), and so does a note naming a file that
// is gone (the holder removed the driver from its folder); a note of a driver that is there
// holds it; other files stay.
TEST_F(DriverNotesTest, WhatIsNoNoteAndANoteOfAFileThatIsGoneHoldNothingAndGo)
{
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    const std::string prefix = DriverNotes::notePrefix;
    const std::string there = driver("libctapi-da.so");
    const std::string gone = scratch / "Treiber f\u00fcr J\u00fcrgen/libctapi-weg.so";
    writeText(folder + "/" + prefix + "1-1", "kein Vermerk");
    writeText(folder + "/" + prefix + "1-2", std::string("Palvorin driver call 1\nreader\0libx.so\0", 37));
    writeText(folder + "/" + prefix + "1-3", "Palvorin driver call 1\nreader" + std::string(70000, '\0'));
    writeText(folder + "/." + prefix + "1-4.77-0", noteText("libx.so", ""));
    writeText(folder + "/" + prefix + "1-5", noteText(gone, gone));
    writeText(folder + "/" + prefix + "1-6", noteText(there, there));
    writeText(folder + "/andere.txt", "bleibt");
    for (const std::string& name : filesIn(folder))
        ASSERT_EQ(::chmod((folder + "/" + name).c_str(), 0600), 0);
    DriverNotes store(folder);
    const std::vector<platform::HeldDriver> held = store.heldDrivers();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, there);
    EXPECT_FALSE(store.held("libx.so"));
    EXPECT_FALSE(store.held(gone));
    EXPECT_EQ(notes(), (std::vector<std::string>{"andere.txt", prefix + "1-6"}));
}

// A start that drops the notes of many drivers whose files are gone flushes the folder once, not
// once a note.
std::vector<std::string>* flushedFolders = nullptr;

TEST_F(DriverNotesTest, DroppingTheNotesOfGoneFilesFlushesTheFolderOnce)
{
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    for (int n = 0; n < 100; ++n) {
        const std::string gone = scratch / ("Treiber f\u00fcr J\u00fcrgen/libctapi-weg-" + std::to_string(n) + ".so");
        const std::string note = folder + "/" + DriverNotes::notePrefix + "1-" + std::to_string(n);
        writeText(note, noteText(gone, gone));
        ASSERT_EQ(::chmod(note.c_str(), 0600), 0);
    }
    std::vector<std::string> flushed;
    flushedFolders = &flushed;
    DriverNotes::setFolderSyncHookForTests([](const std::string& f) { flushedFolders->push_back(f); });
    DriverNotes store(folder);
    const std::vector<platform::HeldDriver> held = store.heldDrivers();
    DriverNotes::setFolderSyncHookForTests(nullptr);
    flushedFolders = nullptr;
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(flushed, std::vector<std::string>{folder});
}

// "Try again" removes every note of the driver, in the notes folder and in the fallback, and
// flushes each folder once, not once a note and not never; the note of another driver stays.
TEST_F(DriverNotesTest, TryingADriverAgainFlushesEachFolderOnce)
{
    ScratchDir temporary;
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    const std::string crashing = driver("libctapi-fehler.so");
    const std::string other = driver("libctapi-anderer.so");
    const auto leave = [](const std::string& where, const std::string& name, const std::string& text) {
        writeText(where + "/" + DriverNotes::notePrefix + name, text);
        return ::chmod((where + "/" + DriverNotes::notePrefix + name).c_str(), 0600) == 0;
    };
    for (const std::string name : {"1-1", "2-1", "3-1"})
        ASSERT_TRUE(leave(folder, name, noteText(crashing, crashing)));
    ASSERT_TRUE(leave(folder, "4-1", noteText(other, other)));
    ASSERT_TRUE(leave(temporary.path(), "5-1", noteText(crashing, crashing)));
    DriverNotes store(folder, [&](platform::TemporaryChoice&) {
        return platform::ProgramFolder(temporary.path(), platform::FolderUse(platform::RefusedContent::temporaryFiles));
    });
    ASSERT_TRUE(store.held(crashing));
    ASSERT_EQ(store.heldDrivers().size(), 2u);
    std::vector<std::string> flushed;
    flushedFolders = &flushed;
    DriverNotes::setFolderSyncHookForTests([](const std::string& f) { flushedFolders->push_back(f); });
    const bool released = store.release(crashing);
    DriverNotes::setFolderSyncHookForTests(nullptr);
    flushedFolders = nullptr;
    EXPECT_TRUE(released);
    EXPECT_EQ(flushed, (std::vector<std::string>{folder, temporary.path()}));
    EXPECT_EQ(notes(), std::vector<std::string>{std::string(DriverNotes::notePrefix) + "4-1"});
    EXPECT_TRUE(filesIn(temporary.path()).empty());
    EXPECT_FALSE(store.held(crashing));
    EXPECT_TRUE(store.held(other));
}

// A notes folder others may write is refused and told at the first question, before any call,
// with what is kept meanwhile. Without a fallback no note is kept; with one, the notes go there
// for a while: a call that never returned holds its driver at the next start, also once the
// holder has mended the folder.
TEST_F(DriverNotesTest, ARefusedNotesFolderIsToldFirstAndItsNotesGoToTheFallback)
{
    const std::string crashing = driver("libctapi.so");
    for (const bool withFallback : {false, true}) {
        SCOPED_TRACE(withFallback ? "with a fallback" : "without a fallback");
        platform::forgetRefusalsForTests();
        ScratchDir temporary;
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        const DriverNotes::Fallback fallback =
            withFallback ? DriverNotes::Fallback([&](platform::TemporaryChoice&) {
                return platform::ProgramFolder(temporary.path(), platform::FolderUse(platform::RefusedContent::temporaryFiles));
            })
                         : DriverNotes::Fallback();
        {
            DriverNotes store(folder, fallback);
            EXPECT_EQ(store.keeping(), withFallback ? DriverNotes::Keeping::inFallback : DriverNotes::Keeping::nowhere);
            const std::vector<platform::Refusal> told = platform::takeRefusals();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].path, folder);
            EXPECT_EQ(told[0].reason.kind, platform::RefusalKind::writableByOthers);
            EXPECT_EQ(told[0].lost, withFallback ? platform::RefusedContent::driverNotesForAWhile
                                                 : platform::RefusedContent::driverNotes);
            EXPECT_EQ(told[0].keptIn, withFallback ? temporary.path() : std::string());
        }
        const int code = runInChild(
            [&] {
                DriverNotes store(folder, fallback);
                DriverCall call = store.firstCall(crashing, crashing, DriverUse::reader);
                if (!call.noted())
                    return 1;
                ::raise(SIGKILL);
                return 2;
            },
            std::chrono::seconds(20));
        EXPECT_EQ(code, withFallback ? 128 + SIGKILL : 1);
        EXPECT_TRUE(notes().empty());
        EXPECT_EQ(filesIn(temporary.path()).size(), withFallback ? 1u : 0u);
        EXPECT_EQ(DriverNotes(folder, fallback).held(crashing), withFallback);

        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        DriverNotes mended(folder, fallback);
        EXPECT_EQ(mended.keeping(), DriverNotes::Keeping::inFolder);
        EXPECT_EQ(mended.held(crashing), withFallback);
        EXPECT_EQ(mended.release(crashing), withFallback);
        EXPECT_TRUE(filesIn(temporary.path()).empty());
    }
}

// The notes folder refused, and another user made the private temporary folder's place in
// TMPDIR first: the notes go to the last place, the data folder's, which outlives the session.
// The one record says so, where, and which folder was passed over whose; that folder is told in
// no record of its own (nothing the holder chose or has to mend).
TEST_F(DriverNotesTest, NotesPassingOverAnotherUsersTemporaryFolderAreKeptInTheDataFolder)
{
    NEED_OTHER_USER(other);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string tmp = scratch / "tmp";
    const std::string theirs = tmp + "/palvorin-" + std::to_string(::getuid());
    std::filesystem::create_directories(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), *other, static_cast<gid_t>(-1)), 0);
    const EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    const EnvOverride temporary("TMPDIR", tmp);
    const EnvOverride data("XDG_DATA_HOME", scratch / "Daten");
    const std::string kept = scratch / "Daten/Palvorin/tmp";
    DriverNotes store(folder, [](platform::TemporaryChoice& choice) {
        return platform::temporaryFolder(platform::RefusedContent::temporaryFiles, &choice);
    });
    EXPECT_EQ(store.keeping(), DriverNotes::Keeping::inFallback);
    const std::vector<platform::Refusal> told = platform::takeRefusals();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, folder);
    EXPECT_EQ(told[0].lost, platform::RefusedContent::driverNotesKept);
    EXPECT_EQ(told[0].keptIn, kept);
    ASSERT_EQ(told[0].passedOver.size(), 1u);
    EXPECT_EQ(told[0].passedOver[0].path, theirs);
    EXPECT_EQ(told[0].passedOver[0].reason,
              (platform::RefusalReason{platform::RefusalKind::ownedByUser, static_cast<long long>(*other), {}}));
    EXPECT_EQ(platform::refusalTraceLine(told[0]),
              folder + " refused (writable by others), kept in " + kept + ", passed over " + theirs + " (owned by user " +
                  std::to_string(*other) + ")");
    const std::string crashing = driver("libctapi.so");
    {
        DriverCall call = store.firstCall(crashing, crashing, DriverUse::reader);
        EXPECT_TRUE(call.noted());
        EXPECT_EQ(filesIn(kept).size(), 1u);
        call.returned();
    }
    EXPECT_TRUE(filesIn(kept).empty());
}

// A driver that hangs: at the orderly end its note goes, so the next start calls it again.
TEST_F(DriverNotesTest, AtAnOrderlyEndTheNotesOfCallsStillRunningGo)
{
    DriverNotes store(folder);
    const std::string hangs = driver("libctapi-haengt.so");
    DriverCall hanging = store.firstCall(hangs, hangs, DriverUse::reader);
    ASSERT_TRUE(hanging.noted());
    ASSERT_EQ(notes().size(), 1u);
    store.endRunningCalls();
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(DriverNotes(folder).heldDrivers().empty());
    hanging = DriverCall();  // it returns after all: nothing left to remove
    EXPECT_TRUE(notes().empty());
}

} // namespace
