// The diagnosis protocol field: lines appended one by one, as the card test writes them, to
// the protocol field as the diagnosis page builds it (EditP05, read-only, both scroll bars, no
// wrapping), against the same lines appended to a bare Qt QPlainTextEdit with the same set-up
// (appendPlainText), for 100 to 4,000 lines. Each run takes a fresh field, appends the lines on
// the GUI thread and then lets the window paint once.
//
//     bench_protocol_append [--runs N] [--fail-on-miss]
//
// prints, per size, the thread CPU time per line of both (the fastest of N runs, default 3),
// their ratio, and then the targets: the field's time per line stays flat from 100 to 4,000
// lines (the largest over the smallest at most 2: appending costs what the line costs, not what
// the field already holds), and it stays within twice the bare field's at every size. Without a
// display it runs on Qt's offscreen platform.
#include "gui/EditP05.h"
#include "platform/gui/AfxWnd.h"
#include "platform/gui/BareTextField.h"
#include "platform/gui/GuiTest.h"

#include "support/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The diagnosis page's size in pixels, about.
constexpr int FIELD_WIDTH = 560;
constexpr int FIELD_HEIGHT = 400;

// A window to create the field in, as the diagnosis page is.
class Host : public CWnd, public DialogInterface {
public:
    CWnd* getCWnd() override { return this; }
    bool open()
    {
        return CreateEx(WS_EX_CONTROLPARENT, nullptr, L"Protokoll", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0,
                        FIELD_WIDTH + 20, FIELD_HEIGHT + 20, nullptr, nullptr);
    }
};

// A protocol line as the card test writes them (a reader's answer, 70 to 90 characters).
std::wstring protocolLine(long i)
{
    return L"  " + std::to_wstring(i) + L": Leser 'Virtual PCD 00 00' antwortet 90 00 auf 00 A4 04 0C 06 D2 76 00 00 66 01";
}

// The fastest of `runs` runs of body(n) (thread CPU and wall time), each after a fresh setup.
bench::Times fastest(int runs, long n, const std::function<void()>& setup, const std::function<void(long)>& body,
                     const std::function<void()>& teardown)
{
    bench::Times best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int i = 0; i < runs; ++i) {
        setup();
        platform::gui::test::processEvents();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::threadCpuMilliseconds();
        body(n);
        platform::gui::test::processEvents();  // the paint of what was appended
        const double cpu = bench::threadCpuMilliseconds() - cpuStart;
        const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
        best.cpu = std::min(best.cpu, cpu);
        best.wall = std::min(best.wall, wall.count());
        teardown();
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    bool failOnMiss = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--fail-on-miss") == 0)
            failOnMiss = true;
    }
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    if (!display)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    Host host;
    if (!host.open()) {
        std::fprintf(stderr, "protocol_append: no window\n");
        return 2;
    }
    RP<EditP05> field;
    platform::gui::BareTextField* bare = nullptr;

    const std::vector<long> sizes{100, 250, 500, 1000, 2000, 4000};
    std::printf("protocol field, lines appended one by one, fastest of %d runs (%s)\n", runs,
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "display of the session");
    std::printf("  %8s  %14s  %14s  %8s  %12s  %12s\n", "lines", "field ms/line", "bare ms/line", "x bare",
                "field ms", "bare ms");
    std::vector<double> perLine;
    double worstRatio = 0;
    for (long n : sizes) {
        const bench::Times ours = fastest(
            runs, n,
            [&] {
                field = new EditP05(L"", 10, 10);
                field->vScroll = true;
                field->hScroll = true;
                field->setAutoHScroll(true);
                field->setReadOnly(true);
                field->fixedPitch = true;
                field->create(&host);
                field->getCWnd()->MoveWindow(10, 10, FIELD_WIDTH, FIELD_HEIGHT, TRUE);
            },
            [&](long lines) {
                for (long i = 0; i < lines; ++i)
                    field->appendLine(protocolLine(i));
            },
            [&] {
                field->getCWnd()->DestroyWindow();
                field = nullptr;
            });
        const bench::Times theirs = fastest(
            runs, n, [&] { bare = new platform::gui::BareTextField(FIELD_WIDTH, FIELD_HEIGHT); },
            [&](long lines) {
                for (long i = 0; i < lines; ++i)
                    bare->appendLine(protocolLine(i));
            },
            [&] {
                delete bare;
                bare = nullptr;
            });
        const double ourLine = ours.cpu / static_cast<double>(n);
        const double bareLine = theirs.cpu / static_cast<double>(n);
        const double ratio = ourLine / bareLine;
        perLine.push_back(ourLine);
        worstRatio = std::max(worstRatio, ratio);
        std::printf("  %8ld  %14.4f  %14.4f  %8.2f  %12.2f  %12.2f\n", n, ourLine, bareLine, ratio, ours.cpu,
                    theirs.cpu);
    }
    const double flat = *std::max_element(perLine.begin(), perLine.end()) / *std::min_element(perLine.begin(), perLine.end());
    const bool flatMet = flat <= 2.0;
    const bool ratioMet = worstRatio <= 2.0;
    std::printf("field ms/line, largest over smallest from %ld to %ld lines: %.2f (target at most 2): %s\n", sizes.front(),
                sizes.back(), flat, flatMet ? "met" : "MISSED");
    std::printf("field / bare field, the largest ratio: %.2f (target at most 2): %s\n", worstRatio,
                ratioMet ? "met" : "MISSED");
    host.DestroyWindow();
    return failOnMiss && !(flatMet && ratioMet) ? 1 : 0;
}
