// The exit guard: an exit() before the program's own end runs the program's end once, first of
// every exit handler (on the arming thread and on the program's workers; before the static
// objects of a library loaded later on any thread), with the status and the thread, then ends
// the process with _exit; after the normal end, exit() runs as usual. While an end runs, a
// second exit() waits with nothing destroyed (several at the same instant too), and one inside
// the end or its last steps takes the last steps and ends with the end's status at once. The end
// is told which thread called exit(): the arming one, a watched worker, or one of a library's
// own. A child's exit() ends only the child, whatever made it (fork, _Fork, clone, vfork): its
// own output written (its own log file too), nothing of the program's written twice, no lock
// of a thread that does not exist in it waited for, the program's handler list left whole.
// Each case in a child process of its own.
#include "platform/DynLib.h"
#include "platform/ExitGuard.h"
#include "platform/LockedFiles.h"
#include "platform/ProgramEnd.h"
#include "platform/Workers.h"

#include "support/ChildRun.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int reportFd = -1;

void report(const std::string& text)
{
    [[maybe_unused]] const ssize_t n = ::write(reportFd, text.data(), text.size());
}

// Registered before the guard is armed: runs after the guard's handler, if at all.
extern "C" void laterHandler()
{
    report("later;");
    ::_exit(42);
}

// Made after the guard was armed: an exit() on the arming thread must not destroy it first.
struct Static {
    ~Static() { report("static destroyed;"); }
};

// What the end does after it has reported (a case sets it before its exit()).
std::function<void()> duringEnd;

// A second exit() while the end runs, on a thread that `start` makes; the end goes on meanwhile.
void exitAgainWhileTheEndRuns(const std::function<void(std::function<void()>)>& start)
{
    duringEnd = [start] {
        start([] { std::exit(6); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        report("end went on;");
    };
}

// The last steps report their road.
void reportLastSteps()
{
    platform::ProgramEnd::setLastSteps([](platform::EndRoad road) {
        report(road == platform::EndRoad::own        ? "last own;"
               : road == platform::EndRoad::exitCall ? "last exit;"
                                                     : "last cut;");
    });
}

// A child of the process (a driver's helper, forked without exec) that answers through a pipe on
// its standard output with printf and calls exit(4) on a copy of the calling thread, while the
// program has output of its own pending, on standard output (sent nowhere here) and in a file
// stream of its own; reports how the helper ended, what its driver read, and what reached the
// program's file by then.
void forkAHelperThatAnswersAndCallsExit()
{
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(nowhere, STDOUT_FILENO);
    ::close(nowhere);
    std::FILE* programsFile = std::tmpfile();
    std::fputs("a line of the program's\n", programsFile);
    std::printf("the program's pending output;");
    int fds[2];
    if (programsFile == nullptr || ::pipe(fds) != 0) {
        report("no helper;");
        return;
    }
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::printf("the helper's answer");
        std::exit(4);
    }
    ::close(fds[1]);
    const std::string answer = readToTheEnd(fds[0]);
    int status = 0;
    ::waitpid(helper, &status, 0);
    struct stat written {};
    ::fstat(::fileno(programsFile), &written);
    report((WIFEXITED(status) ? "helper " + std::to_string(WEXITSTATUS(status)) : std::string("helper killed")) +
           " answered '" + answer + "', the program's file " + std::to_string(written.st_size) + " bytes;");
}

// How a driver makes a helper process: fork() (its handlers run in the child), _Fork() (none
// run), a raw clone (a copy of the process, nothing run), vfork (the child shares the program's
// memory until it execs or ends).
enum class Made { fork, forkWithoutHandlers, clone, vfork };

int startCloned(void* body)
{
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}

// A helper made as `made` says that runs `body`, which ends it; its process id, or -1.
pid_t makeAHelper(Made made, const std::function<void()>& body)
{
    pid_t helper = -1;
    switch (made) {
    case Made::fork:
        helper = ::fork();
        break;
    case Made::forkWithoutHandlers:
        helper = ::_Fork();
        break;
    case Made::clone: {
        // Within the calling thread's stack (its copy in the child), where the sanitizer expects
        // the child's stack to be.
        alignas(16) char stack[128 * 1024];
        return ::clone(startCloned, stack + sizeof stack, SIGCHLD, const_cast<std::function<void()>*>(&body));
    }
    case Made::vfork:
        helper = ::vfork();
        break;
    }
    if (helper == 0)
        body();
    return helper;
}

std::string howItEnded(pid_t helper)
{
    int status = 0;
    if (helper < 0 || ::waitpid(helper, &status, 0) != helper)
        return "no helper";
    return WIFEXITED(status) ? "helper " + std::to_string(WEXITSTATUS(status))
                             : "helper killed by signal " + std::to_string(WTERMSIG(status));
}

// A helper made while another thread of the program holds the lock of standard output (inside a
// printf of its own) calls exit(4); an exit() that waits for that lock in the child, where no
// thread will ever let go of it, ends by the alarm instead. Reports how it ended.
void aHelperEndsWhileAnotherThreadHoldsTheStdoutLock(Made made)
{
    std::atomic<int> step{0};
    std::thread holder([&step] {
        ::flockfile(stdout);
        step = 1;
        while (step.load() != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::funlockfile(stdout);
    });
    while (step.load() != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t helper = makeAHelper(made, [] {
        ::alarm(5);
        std::exit(4);
    });
    report(howItEnded(helper) + ";");
    step = 2;
    holder.join();
}

// The program has written a line to its standard output (a file here) and one to a file through
// the one checked open when a helper is made that writes its own log through fopen and fprintf
// and a line on its standard output, and ends with exit(0). Reports how it ended and what each
// file holds.
void aHelperWritesItsOwnLog(Made made, const std::string& folder)
{
    const std::string output = folder + "/output", programs = folder + "/program", log = folder + "/helper.log";
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    std::FILE* file = platform::openFileStream(programs.c_str(), "we");
    std::printf("the program's line\n");
    if (file != nullptr)
        std::fputs("the program's line\n", file);
    const pid_t helper = makeAHelper(made, [&log] {
        if (std::FILE* own = std::fopen(log.c_str(), "we"))
            std::fprintf(own, "the helper's line\n");
        std::printf("the helper's output\n");
        std::exit(0);
    });
    const std::string ended = howItEnded(helper);
    // What the program's streams still held now reaches their files.
    std::fflush(stdout);
    if (file != nullptr)
        std::fclose(file);
    report(ended + "; output '" + readText(output) + "', program '" + readText(programs) + "', log '" +
           readText(log) + "';");
    for (const std::string& path : {output, programs, log})
        ::unlink(path.c_str());
}

// `helpers` helpers made by vfork whose exec fails and that call exit() (as a helper does that
// gives up), one after the other, a static made before the last registration of the handler (a
// library's, made as the loader mapped it). Reports how many ended with their status.
void vforkHelpersCallExit(int helpers)
{
    static Static made;
    platform::ExitGuard::registerAgain();
    int ended = 0;
    for (int i = 0; i < helpers; ++i)
        if (howItEnded(makeAHelper(Made::vfork, [] {
                ::execl("/nonexistent/palvorin-helper", "palvorin-helper", static_cast<char*>(nullptr));
                std::exit(127);
            })) == "helper 127")
            ++ended;
    report(std::to_string(ended) + " helpers ended;");
}

std::string runCase(const std::function<void()>& body, int& code)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    code = runInChild(
        [&] {
            ::close(fds[0]);
            reportFd = fds[1];
            std::atexit(laterHandler);
            platform::ExitGuard::arm([](int status, platform::ExitThread thread) {
                report("end " + std::to_string(status) +
                       (thread == platform::ExitThread::main     ? " main;"
                        : thread == platform::ExitThread::worker ? " worker;"
                                                                 : " foreign;"));
                if (duringEnd)
                    duringEnd();
            });
            body();
            return 99;
        },
        std::chrono::seconds(20));
    ::close(fds[1]);
    return readToTheEnd(fds[0]);
}

// exit() on `threads` threads of a library's own at nearly the same instant, a static made
// before the last registration (a library's, made as the loader mapped it).
[[noreturn]] void exitsAtNearlyTheSameInstant(unsigned threads)
{
    static Static made;
    platform::ExitGuard::registerAgain();
    // Long enough for an exit() that went past the guard to destroy it meanwhile.
    duringEnd = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    // One after the other at a spacing that differs from run to run, so that one of them meets
    // the instant in which another has taken the handler off the list and not yet put it back.
    static std::atomic<unsigned> ready{0};
    const unsigned spacing = std::random_device()() % 500;
    for (unsigned t = 0; t < threads; ++t)
        std::thread([delay = t * spacing, threads] {
            ++ready;
            while (ready.load() < threads) {
            }
            [[maybe_unused]] volatile unsigned spin = 0;
            for (unsigned i = 0; i < delay; ++i)
                spin = i;
            std::exit(8);
        }).detach();
    for (;;)
        ::pause();
}

} // namespace

TEST(ExitGuard, EndsTheProcessBeforeAnyExitHandlerOrStaticDestructor)
{
    struct Row {
        std::string name;
        std::function<void()> body;
        std::string reported;
        int code;
        int runs = 1;  // a race: each run in a child of its own, until the first that fails
    };
    const Row rows[] = {
        {"exit on the arming thread, a static made later",
         [] {
             static Static made;
             std::exit(5);
         },
         "end 5 main;", 5},
        {"exit on a worker of the program, a static made later",
         [] {
             std::thread([] {
                 const platform::RunningWorker counted;
                 static Static made;
                 std::exit(6);
             }).join();
         },
         "end 6 worker;", 6},
        {"exit on a thread of a library's own",
         [] {
             std::thread([] { std::exit(8); }).join();
         },
         "end 8 foreign;", 8},
        {"exit on a thread after the worker's body on it has returned",
         [] {
             std::thread([] {
                 { const platform::RunningWorker counted; }
                 std::exit(8);
             }).join();
         },
         "end 8 foreign;", 8},
        {"a worker that returned, then exit on the arming thread",
         [] {
             std::thread([] { const platform::RunningWorker counted; }).join();
             std::exit(9);
         },
         "end 9 main;", 9},
        {"a second exit on a worker of the program while the end runs",
         [] {
             static Static made;
             exitAgainWhileTheEndRuns([](std::function<void()> body) {
                 std::thread([body] {
                     const platform::RunningWorker counted;
                     body();
                 }).detach();
             });
             std::exit(5);
         },
         "end 5 main;end went on;", 5},
        {"exits on a dozen threads of a library's own while the end runs, more than the guard "
         "keeps in reserve",
         [] {
             static Static made;
             exitAgainWhileTheEndRuns([](std::function<void()> body) {
                 for (int i = 0; i < 12; ++i)
                     std::thread(body).detach();
             });
             std::exit(5);
         },
         "end 5 main;end went on;", 5},
        {"exits at nearly the same instant on two threads of a library's own, a static made before "
         "the last registration (a library's, made as the loader mapped it)",
         [] { exitsAtNearlyTheSameInstant(2); }, "end 8 foreign;", 8, 300},
        {"exits at nearly the same instant on four threads of a library's own, a static made before "
         "the last registration",
         [] { exitsAtNearlyTheSameInstant(4); }, "end 8 foreign;", 8, 100},
        {"an exit inside the end, on its own thread",
         [] {
             static Static made;
             reportLastSteps();
             duringEnd = [] { std::exit(3); };
             std::exit(5);
         },
         "end 5 main;last exit;", 5},
        {"an exit inside the program's own end",
         [] {
             static Static made;
             reportLastSteps();
             platform::ExitGuard::ownEndBegins(0);
             std::exit(3);
         },
         "last exit;", 0},
        {"an exit inside the last steps, on their thread: the end goes on at once",
         [] {
             static Static made;
             platform::ProgramEnd::setLastSteps([](platform::EndRoad) {
                 report("last exit;");
                 // Were the exit() to wait for the steps it is inside, this would come first.
                 std::thread([] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                     report("waited;");
                 }).detach();
                 std::exit(3);
             });
             duringEnd = [] { platform::ProgramEnd::runLastSteps(platform::EndRoad::exitCall); };
             std::exit(5);
         },
         "end 5 main;last exit;", 5},
        {"an exit on a worker while the program's own end runs: it waits",
         [] {
             static Static made;
             platform::ExitGuard::ownEndBegins(0);
             std::thread([] {
                 const platform::RunningWorker counted;
                 std::exit(6);
             }).detach();
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             report("own end went on;");
             ::_exit(0);
         },
         "own end went on;", 0},
        {"an exit on a thread of a library's own while the program's own end runs: it waits",
         [] {
             static Static made;
             platform::ExitGuard::ownEndBegins(0);
             std::thread([] { std::exit(8); }).detach();
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             report("own end went on;");
             ::_exit(0);
         },
         "own end went on;", 0},
        {"a helper forked on the arming thread calls exit",
         [] {
             static Static made;
             forkAHelperThatAnswersAndCallsExit();
             std::exit(5);
         },
         "helper 4 answered 'the helper's answer', the program's file 0 bytes;end 5 main;", 5},
        {"a helper forked on a worker of the program calls exit",
         [] {
             std::thread([] {
                 const platform::RunningWorker counted;
                 static Static made;
                 forkAHelperThatAnswersAndCallsExit();
             }).join();
             std::exit(5);
         },
         "helper 4 answered 'the helper's answer', the program's file 0 bytes;end 5 main;", 5},
        {"a helper made by _Fork while another thread holds the lock of standard output",
         [] {
             aHelperEndsWhileAnotherThreadHoldsTheStdoutLock(Made::forkWithoutHandlers);
             std::exit(5);
         },
         "helper 4;end 5 main;", 5},
        {"a helper made by clone while another thread holds the lock of standard output",
         [] {
             aHelperEndsWhileAnotherThreadHoldsTheStdoutLock(Made::clone);
             std::exit(5);
         },
         "helper 4;end 5 main;", 5},
        {"40 helpers made by vfork on a thread of a library's own call exit",
         [] {
             std::thread([] { vforkHelpersCallExit(40); }).join();
             std::thread([] { std::exit(8); }).join();
         },
         "40 helpers ended;end 8 foreign;", 8},
        {"40 helpers made by vfork on a worker of the program call exit",
         [] {
             std::thread([] {
                 const platform::RunningWorker counted;
                 vforkHelpersCallExit(40);
             }).join();
             std::thread([] { std::exit(8); }).join();
         },
         "40 helpers ended;end 8 foreign;", 8},
    };
    // A helper that writes its own log, however it was made.
    const std::pair<Made, const char*> helpers[] = {{Made::fork, "fork"},
                                                    {Made::forkWithoutHandlers, "_Fork"},
                                                    {Made::clone, "clone"},
                                                    {Made::vfork, "vfork"}};
    ScratchDir folder;
    std::vector<Row> all(std::begin(rows), std::end(rows));
    for (const auto& [made, name] : helpers)
        all.push_back({std::string("a helper made by ") + name + " writes its own log and calls exit",
                       [made, &folder] {
                           aHelperWritesItsOwnLog(made, folder.path());
                           std::exit(5);
                       },
                       "helper 0; output 'the program's line\nthe helper's output\n', program 'the program's "
                       "line\n', log 'the helper's line\n';end 5 main;",
                       5});
    all.push_back(
        {"the normal end: exit runs as usual",
         [] {
             platform::ExitGuard::normalEnd();
             std::exit(7);
         },
         "later;", 42});
    for (const Row& row : all) {
        SCOPED_TRACE(row.name);
        for (int run = 0; run < row.runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            int code = 0;
            const std::string reported = runCase(row.body, code);
            EXPECT_EQ(reported, row.reported);
            EXPECT_EQ(code, row.code);
            if (reported != row.reported || code != row.code)
                break;
        }
    }
}

// A library loaded after the guard was armed makes a static object of its own as the loader maps
// it, and registers its destructor then. On a thread of a library's own the guard's handler runs
// only where it was registered: the loader registers it again after every load, on either of its
// roads, so that an exit() there ends the program before that library's static object goes.
TEST(ExitGuard, EndsTheProcessBeforeTheStaticObjectsOfALibraryLoadedLater)
{
    ScratchDir folder;
    const std::string library = folder.copyIn(PALVORIN_STATIC_TESTLIB, "libpalvorinstatic.so");
    ASSERT_FALSE(library.empty());
    const platform::LibraryInterface reportsItsEnd{{"palvorin_static_report_to"},
                                                   platform::RefusalKind::libraryWithoutCtApi};
    struct Row {
        const char* name;
        std::function<HMODULE()> load;
    };
    const Row rows[] = {
        {"a reader library, by the checked load",
         [&] { return platform::loadCheckedLibrary(library, reportsItsEnd).module; }},
        {"any other library, by LoadLibraryA", [&] { return LoadLibraryA(library.c_str()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int code = 0;
        const std::string reported = runCase(
            [&] {
                const auto reportTo =
                    reinterpret_cast<void (*)(int)>(GetProcAddress(row.load(), "palvorin_static_report_to"));
                if (reportTo == nullptr) {
                    report("not loaded: " + platform::lastLoaderError() + ";");
                    ::_exit(98);
                }
                reportTo(reportFd);
                std::thread([] { std::exit(8); }).join();
            },
            code);
        EXPECT_EQ(reported, "end 8 foreign;");
        EXPECT_EQ(code, 8);
    }
}
