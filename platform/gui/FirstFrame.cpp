/*
 * Times how long a Qt window takes to show its first painted frame, within a running process or
 * over a whole one. An event filter on the application notices the first paint event and posts a
 * zero-delay timer, whose function runs once control is back in the event loop. That function
 * either notes the time for a FirstPaintWatch or writes a one-line report and ends the process,
 * when an environment variable names a report file. Two hand-built windows of plain widgets serve
 * as subjects. The filter writes firstFrameWindowSize and the report reads it; a QApplication must
 * exist before a filter is installed.
 */
#include "platform/gui/FirstFrame.h"

#include "platform/gui/internal/Core.h"

#include "platform/LockedFiles.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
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

// Keeps the fraction: 1500 microseconds give 1.5.
double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The size of the top-level window whose paint was the first one; empty before.
QSize firstFrameWindowSize;

// Sees every event of the application; the first paint of a widget schedules the note of the
// finished frame right after the paint (and the flush that follows it) is done.
class PaintFilter : public QObject {
public:
    explicit PaintFilter(std::function<void()> painted) : painted(std::move(painted)) {}
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The first paint may come for a child widget as well as for a window. isWidgetType() must
        // hold before the cast below, because an application filter also sees events of objects
        // that are no widgets.
        if (!noted && event->type() == QEvent::Paint && object->isWidgetType()) {
            noted = true;
            firstFrameWindowSize = static_cast<QWidget*>(object)->window()->size();
            // The paint event has not reached its widget yet at this point. A zero timer fires
            // only after control returns to the event loop, so the function runs behind the
            // painting. The timer holds its own copy of the function.
            QTimer::singleShot(0, [done = painted] { done(); });
        }
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }

private:
    std::function<void()> painted;
    // Latch: set at the first paint, so later paints neither post another timer nor change the
    // noted size.
    bool noted = false;
};

} // namespace

// Lives on the heap, so the filter's function can hold a plain pointer to it. The frame time has a
// meaning only once seen is true.
struct FirstPaintWatch::State {
    Clock::time_point start = Clock::now();
    Clock::time_point frame;
    bool seen = false;
    std::function<void()> onFirstFrame;
    std::unique_ptr<PaintFilter> filter;
};

FirstPaintWatch::FirstPaintWatch(std::function<void()> onFirstFrame) : state(new State)
{
    // Without an application, instance() below would be null and there would be nothing to install
    // the filter on.
    detail::ensureApplication();
    state->onFirstFrame = std::move(onFirstFrame);
    State* s = state;
    state->filter = std::make_unique<PaintFilter>([s] {
        // The time is taken before the caller's function runs, so its cost is not counted. Setting
        // seen first lets that function already ask for seen() and firstFrameMs().
        s->frame = Clock::now();
        s->seen = true;
        if (s->onFirstFrame)
            s->onFirstFrame();
    });
    QApplication::instance()->installEventFilter(state->filter.get());
    // Restarts the clock as the last step, so creating the application and the filter does not
    // count towards the first frame.
    state->start = Clock::now();
}

FirstPaintWatch::~FirstPaintWatch()
{
    // The application may already be gone, and then there is nothing to remove the filter from.
    // Otherwise it is removed before its owner, the state, is deleted.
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
    // The events run in slices of about 10 ms so that the time limit is checked between them. The
    // filter's timer fires inside processEvents and sets seen, which ends the loop. With a limit
    // of 0 no event is run at all.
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
    // The layout belongs to the window and gives the widgets added to it the window as parent, so
    // deleting the window frees them all.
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

// The busy bar of the program's main window: a band running from one colour to another in
// its middle and back.
class BareBusyBar : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The gradient spans the current width, so the middle colour stays in the centre at any
        // size.
        QLinearGradient band(0, 0, width(), 0);
        band.setColorAt(0, QColor(17, 123, 102));
        band.setColorAt(0.5, QColor(210, 210, 210));
        band.setColorAt(1, QColor(17, 123, 102));
        painter.fillRect(rect(), band);
        painter.setPen(palette().color(QPalette::Dark));
        // A one-pixel outline drawn by QPainter reaches one pixel past the rectangle's width and
        // height: 99 x 21 covers 100 x 22. Without the adjustment the right and bottom lines would
        // fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Returned without a parent; the layout it is added to provides one and with it the owner.
QTreeWidget* bareCertificateList()
{
    auto* list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Zertifikatsinhabername"), QStringLiteral("Zertifikatsaussteller"),
                           QStringLiteral("Seriennummer")});
    list->header()->resizeSection(0, 190);
    list->header()->resizeSection(1, 145);
    return list;
}

// The program's main window as it first shows, built of plain Qt widgets: the logo bar, the
// sheet with its six tabs and the certificate page (the status group with its two lists and
// buttons, the card and reader group), the busy bar and the close button, at the size the
// program's frame takes with the same font.
std::unique_ptr<QWidget> bareMainWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral(" Palvorin  |  Version 1.0"));
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(6, 6, 6, 6);

    auto* logo = new QWidget;
    // A plain child widget does not fill its background by itself, so without this the white set
    // below would not show.
    logo->setAutoFillBackground(true);
    QPalette white = logo->palette();
    white.setColor(QPalette::Window, Qt::white);
    logo->setPalette(white);
    logo->setFixedHeight(40);
    auto* logoRow = new QHBoxLayout(logo);
    logoRow->addWidget(new QLabel(QStringLiteral("Palvorin")), 0, Qt::AlignTop);
    logoRow->addStretch();
    QPixmap card(90, 34);
    // A new pixmap has undefined content, so it is filled before anything is drawn on it.
    card.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&card);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(30, 80, 160));
        painter.drawRoundedRect(QRectF(1, 1, 60, 32), 4, 4);
        painter.setBrush(QColor(220, 180, 60));
        painter.drawRect(QRectF(10, 10, 14, 11));
    }
    auto* picture = new QLabel;
    picture->setPixmap(card);
    logoRow->addWidget(picture);
    column->addWidget(logo);

    auto* sheet = new QTabWidget;
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    auto* status = new QGroupBox(QStringLiteral("Zertifikat(e) und Status"));
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->addWidget(new QLabel(QStringLiteral("Kein Zertifikat verfügbar.")));
    auto* infoRow = new QHBoxLayout;
    infoRow->addStretch();
    infoRow->addWidget(new QPushButton(QStringLiteral("Information")));
    statusColumn->addLayout(infoRow);
    statusColumn->addWidget(new QLabel(QStringLiteral("Inhaberzertifikate")));
    statusColumn->addWidget(bareCertificateList());
    statusColumn->addWidget(new QLabel(QStringLiteral("Ausstellerzertifikate")));
    statusColumn->addWidget(bareCertificateList());
    auto* buttonRow = new QHBoxLayout;
    auto* attributes = new QPushButton(QStringLiteral("Attributzertifikate"));
    attributes->setEnabled(false);
    buttonRow->addWidget(attributes);
    buttonRow->addStretch();
    buttonRow->addWidget(new QPushButton(QStringLiteral("Details zum Zertifikat")));
    statusColumn->addLayout(buttonRow);
    // The stretch of 1 gives spare height to the status group, while the card group keeps the
    // height it asks for.
    pageColumn->addWidget(status, 1);
    auto* card2 = new QGroupBox(QStringLiteral("Information Karte / Kartenlesegerät"));
    auto* cardColumn = new QVBoxLayout(card2);
    cardColumn->addWidget(new QLabel(QStringLiteral("Karte:")));
    cardColumn->addWidget(new QLabel(QStringLiteral("Kartenlesegerät:")));
    pageColumn->addWidget(card2);
    sheet->addTab(page, QStringLiteral("Zertifikat(e) der Karte"));
    // These five tabs hold empty pages. The titles are narrow literals with umlauts, hence the
    // conversion from UTF-8.
    for (const char* title : {"PIN initialisieren / ändern / entsperren", "Diagnose / Support",
                              "Kartenobjekte / PKCS#15", "Kartenlesegeräte", "Info"})
        sheet->addTab(new QWidget, QString::fromUtf8(title));
    column->addWidget(sheet, 1);

    auto* busy = new BareBusyBar;
    busy->setFixedHeight(22);
    column->addWidget(busy);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(new QPushButton(QStringLiteral("Schließen")));
    column->addLayout(closeRow);
    window->resize(557, 686);
    return window;
}

// The resident memory of the process in KiB (VmRSS); -1 when it cannot be read.
long residentKib()
{
    long kib = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        // A line counts only if it begins with the literal and a number follows; on other lines
        // sscanf leaves kib at -1. The blank in the format also matches the tab and padding before
        // the number.
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
                break;
        std::fclose(status);
    }
    return kib;
}

void reportAndExit(const std::string& path)
{
    // The clock is read first, so reading the memory figure and opening the file do not delay the
    // reported moment.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become one number: 12 s and 345 ns give 12000000345.
    const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (std::FILE* report = platform::openFileStream(path.c_str(), "w")) {
        std::fprintf(report, "%lld %ld %d %d\n", nanoseconds, residentKib(), firstFrameWindowSize.width(),
                     firstFrameWindowSize.height());
        std::fclose(report);
    }
    // Ends the process without running destructors or exit handlers, also when the report could
    // not be opened. Buffered output would be lost here, which is why the report is closed before.
    std::_Exit(0);
}

const char* reportPath()
{
    const char* path = std::getenv("PALVORIN_FIRST_FRAME_REPORT");
    // An unset and an empty variable both count as not asked.
    return path && *path ? path : nullptr;
}

} // namespace

double bareWindowFirstFrameMs(int timeoutMs, BareWindow which)
{
    detail::ensureApplication();
    // Created before the window, so building the window is part of the measured time, while
    // creating the application is not.
    FirstPaintWatch watch;
    std::unique_ptr<QWidget> window = which == BareWindow::MainWindow ? bareMainWindow() : bareWindow();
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

int bareWindowProgram(int argc, char** argv, BareWindow which)
{
    // This program makes its own QApplication instead of calling ensureApplication().
    QApplication application(argc, argv);
    if (which == BareWindow::MainWindow) {
        // the look the window layer gives the program: its style and its dialog font
        QApplication::setStyle(detail::windowLayerStyle());
        QApplication::setFont(detail::qfontOf(nullptr));
    }
    std::unique_ptr<PaintFilter> filter;
    if (const char* path = reportPath()) {
        filter = std::make_unique<PaintFilter>([report = std::string(path)] { reportAndExit(report); });
        application.installEventFilter(filter.get());
    }
    // Declared after the application and so destroyed before it, as Qt requires of widgets.
    std::unique_ptr<QWidget> window = which == BareWindow::MainWindow ? bareMainWindow() : bareWindow();
    window->show();
    // By default Qt leaves this loop when the last window is closed.
    return application.exec();
}

} // namespace platform::gui
