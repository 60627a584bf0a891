// The first painted frame of three windows, each in a fresh process: a bare Qt widgets window
// (the yardstick), a dialog of the GUI framework, and the program's main window as the
// program starts it. Each time runs from just before the window is built (the Qt application
// already made) to the end of its first paint. Also the load of the German catalog at start.
//
// Then the whole process: the real palvorin against a bare Qt widgets program showing the same
// window (first_frame_bare: the program's main window as it first shows, built of plain Qt
// widgets at the program's size, with the program's style and font), each started fresh,
// taking turns, from just before the spawn to the end of the first paint (each reports that
// moment, its resident memory then and the size of the window it painted, asked by
// PALVORIN_FIRST_FRAME_REPORT). This takes in what the figures above leave out: exec, loading
// and relocating the libraries, static construction and the program's globals. The bare
// program with the small bare window runs beside them, for comparison.
//
//     bench_first_frame [--runs N] [--fail-on-miss]
//
// prints the median, fastest and slowest of N runs (default 7) per variant, the ratio of the
// dialog and the program to the bare window (target: at most 1.5), of the program's main
// window to the same window in bare Qt widgets, the catalog load (target: at most 5 ms), and
// the whole process's time and resident memory against the bare program with the same window
// (targets: at most 1.5 each). Without a display it runs on Qt's offscreen platform.
#include "app/MfcGuiApp.h"
#include "app/MfcGuiMainWin.h"
#include "app/ProgramGlobals.h"
#include "catalogs/ManageLanguage.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/Edit.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"
#include "gui/ListControl.h"
#include "platform/gui/FirstFrame.h"

#include "support/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int TIMEOUT_MS = 30000;

double dialogFirstFrame()
{
    class BenchDialog : public Dialog {};
    BenchDialog dialog;
    platform::gui::FirstPaintWatch watch([&] { dialog.EndDialog(IDCANCEL); });
    dialog.setTitle(L"Framework dialog");
    RP<ItemColAS> content(new ItemColAS);
    content->add(new Label(L"A label of a framework dialog", DlgSize{25, 1}));
    content->add(new Edit(L"an edit field", DlgSize{25, 1.4}));
    RP<ListControl> list(new ListControl(25, 10));
    content->add(list.get());
    RP<ItemRowAS> row(new ItemRowAS);
    row->add(new Button(L"OK", DlgSize{8, 1.8}));
    row->add(new Button(L"Abbrechen", DlgSize{8, 1.8}));
    content->add(row.get());
    dialog.setMiddle(content.get());
    dialog.DoModal(nullptr, false);
    return watch.firstFrameMs();
}

double programFirstFrame()
{
    MfcGuiApp app;
    initProgramGlobals();
    platform::gui::FirstPaintWatch watch;
    if (!app.InitInstance())
        return -1;
    return watch.wait(TIMEOUT_MS) ? watch.firstFrameMs() : -1;
}

double catalogLoad()
{
    const auto start = std::chrono::steady_clock::now();
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int child(const std::string& variant)
{
    double ms = -1;
    if (variant == "bare")
        ms = platform::gui::bareWindowFirstFrameMs(TIMEOUT_MS);
    else if (variant == "bare_main")
        ms = platform::gui::bareWindowFirstFrameMs(TIMEOUT_MS, platform::gui::BareWindow::MainWindow);
    else if (variant == "dialog")
        ms = dialogFirstFrame();
    else if (variant == "program")
        ms = programFirstFrame();
    else if (variant == "catalog")
        ms = catalogLoad();
    std::printf("%.3f\n", ms);
    std::fflush(stdout);
    // The windows and singletons are left to the end of the process.
    std::_Exit(ms < 0 ? 1 : 0);
}

// Runs this program once as a child for the variant; its time, or a negative value.
double runChild(const std::string& self, const std::string& variant, const std::string& scratch)
{
    const std::string out = scratch + "/child.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {self, "--child", variant};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    double ms = -1;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &ms) != 1)
            ms = -1;
        std::fclose(f);
    }
    return ms;
}

struct Result {
    double median = -1, fastest = -1, slowest = -1;
};

// One fresh process of the program at `path` until its first frame: milliseconds from just
// before the spawn to the end of that frame, and its resident memory then (KiB). Negative
// time when it failed.
struct ProcessRun {
    double ms = -1;
    long residentKib = -1;
    int width = 0;
    int height = 0;
};

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

ProcessRun runProcess(const std::string& path, const std::vector<std::string>& arguments, const std::string& scratch)
{
    const std::string report = scratch + "/first-frame.report";
    std::remove(report.c_str());
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back("PALVORIN_FIRST_FRAME_REPORT=" + report);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const long long start = monotonicNanoseconds();
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    ProcessRun run;
    long long frame = 0;
    if (FILE* f = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(f, "%lld %ld %d %d", &frame, &run.residentKib, &run.width, &run.height) == 4)
            run.ms = static_cast<double>(frame - start) / 1e6;
        std::fclose(f);
    }
    return run;
}

struct ProcessResult {
    Result time;
    Result residentMib;
    int width = 0;
    int height = 0;
};

ProcessResult summary(const std::vector<ProcessRun>& runs)
{
    std::vector<double> times;
    std::vector<double> resident;
    for (const ProcessRun& r : runs) {
        times.push_back(r.ms);
        resident.push_back(static_cast<double>(r.residentKib) / 1024.0);
    }
    return {{bench::quantile(times, 0.5), bench::quantile(times, 0), bench::quantile(times, 1)},
            {bench::quantile(resident, 0.5), bench::quantile(resident, 0), bench::quantile(resident, 1)},
            runs.empty() ? 0 : runs.back().width,
            runs.empty() ? 0 : runs.back().height};
}

// The whole-process comparison, the programs taking turns: the bare program with the same
// window (the yardstick), palvorin, and the bare program with the small window. False when a
// run failed.
bool wholeProcess(const std::string& scratch, int runs, bool& missed)
{
    struct Program {
        const char* label;
        std::string path;
        std::vector<std::string> arguments;
        std::vector<ProcessRun> runs;
    };
    Program programs[] = {{"bare Qt, the same window", FIRST_FRAME_BARE_PROGRAM, {}, {}},
                          {"palvorin", PALVORIN_PROGRAM, {}, {}},
                          {"bare Qt, the small window", FIRST_FRAME_BARE_PROGRAM, {"--small"}, {}}};
    for (int i = 0; i < runs; ++i)
        for (Program& p : programs) {
            const ProcessRun run = runProcess(p.path, p.arguments, scratch);
            if (run.ms < 0 || run.residentKib < 0) {
                std::fprintf(stderr, "first_frame: the whole-process run of %s failed\n", p.label);
                return false;
            }
            p.runs.push_back(run);
        }
    std::printf("\nwhole process, exec to first painted frame, %d fresh processes each, taking turns\n", runs);
    std::printf("  %-28s %10s %10s %10s %12s %10s %10s\n", "program", "median ms", "fastest", "slowest",
                "resident MiB", "range", "window");
    ProcessResult results[3];
    for (int i = 0; i < 3; ++i) {
        const ProcessResult r = results[i] = summary(programs[i].runs);
        std::printf("  %-28s %10.2f %10.2f %10.2f %12.1f %4.1f-%5.1f %5dx%d\n", programs[i].label, r.time.median,
                    r.time.fastest, r.time.slowest, r.residentMib.median, r.residentMib.fastest, r.residentMib.slowest,
                    r.width, r.height);
    }
    const ProcessResult& bare = results[0];
    const ProcessResult& program = results[1];
    const double timeRatio = program.time.median / bare.time.median;
    const double memoryRatio = program.residentMib.median / bare.residentMib.median;
    std::printf("palvorin / bare program with the same window, exec to first frame: %.2f (target at most 1.5): %s\n",
                timeRatio, timeRatio <= 1.5 ? "met" : "MISSED");
    std::printf("palvorin / bare program with the same window, resident memory at the first frame: %.2f (target at "
                "most 1.5): %s\n",
                memoryRatio, memoryRatio <= 1.5 ? "met" : "MISSED");
    std::printf("palvorin / bare program with the small window (for comparison): time %.2f, resident memory %.2f\n",
                program.time.median / results[2].time.median,
                program.residentMib.median / results[2].residentMib.median);
    missed = missed || timeRatio > 1.5 || memoryRatio > 1.5;
    return true;
}

Result measure(const std::string& self, const std::string& variant, const std::string& scratch, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = runChild(self, variant, scratch);
        if (ms < 0) {
            std::fprintf(stderr, "first_frame: the %s run failed\n", variant.c_str());
            return {};
        }
        times.push_back(ms);
    }
    return {bench::quantile(times, 0.5), bench::quantile(times, 0), bench::quantile(times, 1)};
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    bool failOnMiss = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--child") == 0 && i + 1 < argc)
            return child(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--fail-on-miss") == 0)
            failOnMiss = true;
    }

    // The children run with a private home (the program writes its settings there), no PC/SC
    // library (no reader is touched before the first timer tick anyway) and, without a
    // display, on the offscreen platform.
    char pattern[] = "/tmp/palvorin-first-frame-XXXXXX";
    const char* scratch = ::mkdtemp(pattern);
    if (!scratch) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = scratch;
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("PALVORIN_PCSC_LIBRARY", (dir + "/missing/libpcsclite.so.1").c_str(), 1);
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    if (!display)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    std::printf("first painted frame, %d fresh processes per variant (%s)\n", runs,
                platformName ? platformName : "display of the session");

    char selfPath[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    const std::string self = n > 0 ? std::string(selfPath, static_cast<size_t>(n)) : std::string(argv[0]);

    struct Variant {
        const char* name;
        const char* label;
        Result result;
    };
    Variant variants[] = {{"bare", "bare Qt widgets window", {}},
                          {"dialog", "framework dialog", {}},
                          {"program", "the program's main window", {}},
                          {"bare_main", "bare Qt, the same window", {}}};
    std::printf("  %-28s %10s %10s %10s %8s\n", "variant", "median ms", "fastest", "slowest", "x bare");
    bool missed = false;
    for (Variant& v : variants) {
        v.result = measure(self, v.name, dir, runs);
        const double bare = variants[0].result.median;
        const double ratio = bare > 0 && v.result.median > 0 ? v.result.median / bare : -1;
        std::printf("  %-28s %10.2f %10.2f %10.2f %8.2f\n", v.label, v.result.median, v.result.fastest,
                    v.result.slowest, ratio);
        if (v.result.median < 0)
            missed = true;
    }
    const double bare = variants[0].result.median;
    for (int i = 1; i < 3; ++i) {
        const double ratio = bare > 0 && variants[i].result.median > 0 ? variants[i].result.median / bare : -1;
        const bool met = ratio > 0 && ratio <= 1.5;
        missed = missed || !met;
        std::printf("%s / bare window: %.2f (target at most 1.5): %s\n", variants[i].label, ratio,
                    met ? "met" : "MISSED");
    }
    {
        const double same = variants[3].result.median;
        const double ratio = same > 0 && variants[2].result.median > 0 ? variants[2].result.median / same : -1;
        std::printf("the program's main window / the same window in bare Qt widgets: %.2f\n", ratio);
    }
    const Result catalog = measure(self, "catalog", dir, runs);
    const bool catalogMet = catalog.median >= 0 && catalog.median <= 5.0;
    missed = missed || !catalogMet;
    std::printf("German catalog load at start: %.2f ms median (fastest %.2f, slowest %.2f; target at most 5 ms): %s\n",
                catalog.median, catalog.fastest, catalog.slowest, catalogMet ? "met" : "MISSED");

    if (!wholeProcess(dir, runs, missed))
        missed = true;

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failOnMiss && missed ? 1 : 0;
}
