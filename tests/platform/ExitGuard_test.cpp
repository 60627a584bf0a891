// The exit guard: an exit() before the program's own end runs the program's end once, first of
// every exit handler (on the arming thread and on the program's workers; before the static
// objects of a library loaded later on any thread), with the status and the thread, then ends
// the process with _exit; after the normal end, exit() runs as usual.
// Each case in a child process of its own.
#include "platform/DynLib.h"
#include "platform/ExitGuard.h"
#include "platform/Workers.h"

#include "support/ChildRun.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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
            platform::ExitGuard::arm([](int status, bool onMainThread) {
                report("end " + std::to_string(status) + (onMainThread ? " main;" : " other;"));
            });
            body();
            return 99;
        },
        std::chrono::seconds(20));
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    return text;
}

} // namespace

TEST(ExitGuard, EndsTheProcessBeforeAnyExitHandlerOrStaticDestructor)
{
    struct Row {
        const char* name;
        std::function<void()> body;
        std::string reported;
        int code;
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
         "end 6 other;", 6},
        {"exit on a thread of a library's own",
         [] {
             std::thread([] { std::exit(8); }).join();
         },
         "end 8 other;", 8},
        {"a worker that returned, then exit on the arming thread",
         [] {
             std::thread([] { const platform::RunningWorker counted; }).join();
             std::exit(9);
         },
         "end 9 main;", 9},
        {"the normal end: exit runs as usual",
         [] {
             platform::ExitGuard::normalEnd();
             std::exit(7);
         },
         "later;", 42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int code = 0;
        EXPECT_EQ(runCase(row.body, code), row.reported);
        EXPECT_EQ(code, row.code);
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
        EXPECT_EQ(reported, "end 8 other;");
        EXPECT_EQ(code, 8);
    }
}
