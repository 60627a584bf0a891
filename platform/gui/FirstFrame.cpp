#include "platform/gui/FirstFrame.h"

#include "platform/gui/internal/Core.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <time.h>

namespace platform::gui {

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sees every event of the application; the first paint of a widget schedules the note of the
// finished frame right after the paint (and the flush that follows it) is done.
class PaintFilter : public QObject {
public:
    explicit PaintFilter(std::function<void()> painted) : painted(std::move(painted)) {}
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!noted && event->type() == QEvent::Paint && object->isWidgetType()) {
            noted = true;
            QTimer::singleShot(0, [done = painted] { done(); });
        }
        return false;
    }

private:
    std::function<void()> painted;
    bool noted = false;
};

} // namespace

struct FirstPaintWatch::State {
    Clock::time_point start = Clock::now();
    Clock::time_point frame;
    bool seen = false;
    std::function<void()> onFirstFrame;
    std::unique_ptr<PaintFilter> filter;
};

FirstPaintWatch::FirstPaintWatch(std::function<void()> onFirstFrame) : state(new State)
{
    detail::ensureApplication();
    state->onFirstFrame = std::move(onFirstFrame);
    State* s = state;
    state->filter = std::make_unique<PaintFilter>([s] {
        s->frame = Clock::now();
        s->seen = true;
        if (s->onFirstFrame)
            s->onFirstFrame();
    });
    QApplication::instance()->installEventFilter(state->filter.get());
    state->start = Clock::now();
}

FirstPaintWatch::~FirstPaintWatch()
{
    if (QApplication::instance())
        QApplication::instance()->removeEventFilter(state->filter.get());
    delete state;
}

bool FirstPaintWatch::seen() const
{
    return state->seen;
}

double FirstPaintWatch::firstFrameMs() const
{
    return state->seen ? msBetween(state->start, state->frame) : -1;
}

bool FirstPaintWatch::wait(int timeoutMs)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!state->seen && Clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return state->seen;
}

namespace {

// The bare window: a label, a line edit, a list and two buttons in layouts.
std::unique_ptr<QWidget> bareWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Bare window"));
    auto* column = new QVBoxLayout(window.get());
    column->addWidget(new QLabel(QStringLiteral("A label of a bare Qt widgets window")));
    column->addWidget(new QLineEdit(QStringLiteral("an edit field")));
    auto* list = new QListWidget;
    for (int i = 0; i < 20; ++i)
        list->addItem(QStringLiteral("entry %1").arg(i));
    column->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new QPushButton(QStringLiteral("OK")));
    row->addWidget(new QPushButton(QStringLiteral("Cancel")));
    column->addLayout(row);
    window->resize(500, 400);
    return window;
}

// The resident memory of the process in KiB (VmRSS); -1 when it cannot be read.
long residentKib()
{
    long kib = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
                break;
        std::fclose(status);
    }
    return kib;
}

void reportAndExit(const std::string& path)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (std::FILE* report = std::fopen(path.c_str(), "w")) {
        std::fprintf(report, "%lld %ld\n", nanoseconds, residentKib());
        std::fclose(report);
    }
    std::_Exit(0);
}

const char* reportPath()
{
    const char* path = std::getenv("PALVORIN_FIRST_FRAME_REPORT");
    return path && *path ? path : nullptr;
}

} // namespace

double bareWindowFirstFrameMs(int timeoutMs)
{
    detail::ensureApplication();
    FirstPaintWatch watch;
    std::unique_ptr<QWidget> window = bareWindow();
    window->show();
    const bool painted = watch.wait(timeoutMs);
    window.reset();
    return painted ? watch.firstFrameMs() : -1;
}

void exitAtFirstFrameWhenAsked()
{
    const char* path = reportPath();
    if (path == nullptr)
        return;
    // Lives to the end of the process, which it ends.
    new FirstPaintWatch([report = std::string(path)] { reportAndExit(report); });
}

int bareWindowProgram(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::unique_ptr<PaintFilter> filter;
    if (const char* path = reportPath()) {
        filter = std::make_unique<PaintFilter>([report = std::string(path)] { reportAndExit(report); });
        application.installEventFilter(filter.get());
    }
    std::unique_ptr<QWidget> window = bareWindow();
    window->show();
    return application.exec();
}

} // namespace platform::gui
