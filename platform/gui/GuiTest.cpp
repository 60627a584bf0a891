// The test hooks of GuiTest.h.
#include "platform/gui/GuiTest.h"

#include "platform/gui/internal/Core.h"

#include "platform/gui/TextMeasure.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTreeWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

using namespace platform::gui::detail;

namespace platform::gui::test {

namespace {

// Lets tests drive and inspect the GUI without a user: they queue answers for modal and file
// dialogs, send synthetic keys and clicks, and read back texts, rectangles, pixels and
// accessibility data. Most calls go from an HWND through rec() to a WindowRec and its Qt widget,
// and a handle without one gives an empty or false result. Answers wait in two first-in first-out
// queues and are used up one per dialog, so they must be queued before the dialog opens. Queues,
// records and counters belong to the whole process and last from one test to the next unless
// cleared. Effects that Qt posts are seen only after processEvents or waitFor has turned the event
// loop.
std::deque<std::function<void(HWND)>>& modalAnswers()
{
    // Allocated on first use and never freed, so the queue stays usable during exit and no
    // leftover closure is destroyed after the Qt objects it may hold.
    static auto& q = *new std::deque<std::function<void(HWND)>>;
    return q;
}

std::deque<std::function<std::optional<std::wstring>(const FileDialogRequest&)>>& fileAnswers()
{
    static auto& q = *new std::deque<std::function<std::optional<std::wstring>(const FileDialogRequest&)>>;
    return q;
}

std::vector<MessageBoxRecord>& boxes()
{
    static auto& v = *new std::vector<MessageBoxRecord>;
    return v;
}

std::vector<FileDialogRequest>& fileRequests()
{
    static auto& v = *new std::vector<FileDialogRequest>;
    return v;
}

// Counts only the dialogs that the timer in runModalAnswer cancelled; it is never reset, so
// compare it with an earlier reading.
int unanswered = 0;
int modalRunCount = 0;
// In milliseconds, and read when a dialog starts waiting: a change does not affect timers already
// running.
int unansweredLimit = 10000;
bool qtFileDialogsOffscreen = false;

// Maps a Win32 virtual key to a Qt key, or to 0 if it has no entry here; pressKey still sends the
// event then, with key 0.
int qtKeyOf(int vk)
{
    // Letters and digits have the same codes in both sets, so they pass through unchanged.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return vk;
    // Both sets number the function keys in sequence: VK_F5 is VK_F1 + 4 and becomes Qt::Key_F1 +
    // 4, which is Qt::Key_F5.
    if (vk >= VK_F1 && vk <= VK_F12)
        return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    default: return 0;
    }
}

// Finds the widget that takes keys for a window. Events are sent to it directly, so the window
// needs no real focus, and a focus proxy must be followed here because Qt does that only when it
// moves focus.
QWidget* keyTarget(HWND window)
{
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return nullptr;
    QWidget* w = r->widget;
    if (QWidget* proxy = w->focusProxy())
        return proxy;
    return w;
}

} // namespace

void recordMessageBox(const MessageBoxRecord& record)
{
    boxes().push_back(record);
}

// The two optionals differ in meaning: an empty outer one says no answer was queued, while an
// empty inner one is what the queued answer itself returned. The request is recorded in both
// cases.
std::optional<std::optional<std::wstring>> takeFileDialogAnswer(const FileDialogRequest& request)
{
    fileRequests().push_back(request);
    if (fileAnswers().empty())
        return std::nullopt;
    // Taken off the queue before it is called, so an answer that opens another file dialog finds
    // the next entry and not itself.
    auto answer = std::move(fileAnswers().front());
    fileAnswers().pop_front();
    return answer(request);
}

void processEvents()
{
    ensureApplication();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A plain processEvents can leave deleteLater objects alive, since Qt holds them back for the
    // loop level that asked. They are flushed explicitly, and the second pass handles whatever
    // their destruction posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Tests the condition at least once, even with a timeout of 0, and always after a turn of the
// event loop. The deadline is looked at only between turns, so one slow handler can make the wait
// longer than timeoutMs.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        processEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Must be called before the dialog runs: runModalAnswer looks at the queue once per call, and a
// later answer would go to the next dialog.
void answerNextModal(std::function<void(HWND)> answer)
{
    modalAnswers().push_back(std::move(answer));
}

size_t pendingModalAnswers()
{
    return modalAnswers().size();
}

// Drops both kinds of queued answers but leaves the recorded message boxes, the file requests and
// the counters as they are.
void clearModalAnswers()
{
    modalAnswers().clear();
    fileAnswers().clear();
}

int unansweredModals()
{
    return unanswered;
}

void setUnansweredModalLimit(int milliseconds)
{
    unansweredLimit = milliseconds;
}

int modalRunsShown()
{
    return modalRunCount;
}

void modalRunShown()
{
    ++modalRunCount;
}

// Gives a modal dialog its queued answer. With none queued it starts a timer that cancels the
// dialog, so that an unattended run cannot hang in it.
void runModalAnswer(HWND dialog)
{
    if (!modalAnswers().empty()) {
        // Popped before the call because the answer may itself open a dialog, which must get the
        // next entry in the queue.
        auto answer = std::move(modalAnswers().front());
        modalAnswers().pop_front();
        answer(dialog);
        return;
    }
    // On a real display a person can answer, so no time limit applies there.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        return;
    WindowRec* r = rec(dialog);
    // The dialog may be gone when the timer fires and its record may belong to another window, so
    // the serial is kept along with the pointer.
    std::uint64_t serial = r ? r->serial : 0;
    QTimer::singleShot(unansweredLimit, dispatcher(), [r, serial, dialog] {
        // The serial check comes first, as the fields of r may be read only while it is still the
        // same live record. A dialog that has no loop to quit, or whose end is already requested,
        // is left alone and not counted.
        if (liveSerial(r, serial) && r->quitLoop && !r->endRequested) {
            ++unanswered;
            std::fprintf(stderr, "platform/gui: a modal dialog found no answer and was cancelled\n");
            EndDialog(dialog, IDCANCEL);
        }
    });
}

void forgetQuit()
{
    ensureApplication();
    clearQuit();
    // Qt's quit stays asked until the application's own loop runs again, which forgets it when
    // it returns: one turn of that loop, ended at once.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // Cleared once more, so nothing the extra turn of the loop set is left for the next test.
    clearQuit();
}

// Refers to the live list: a later message box can move its elements and clearMessageBoxes empties
// it, so copy what must be kept.
const std::vector<MessageBoxRecord>& messageBoxes()
{
    return boxes();
}

void clearMessageBoxes()
{
    boxes().clear();
}

void answerNextFileDialog(std::function<std::optional<std::wstring>(const FileDialogRequest&)> answer)
{
    fileAnswers().push_back(std::move(answer));
}

// Holds the requests since the process started, answered or not, as nothing here empties the list.
const std::vector<FileDialogRequest>& fileDialogRequests()
{
    return fileRequests();
}

void showFileDialogsOffscreen(bool show)
{
    qtFileDialogsOffscreen = show;
}

bool fileDialogsShownOffscreen()
{
    return qtFileDialogsOffscreen;
}

void clickButton(HWND button)
{
    SendMessageW(button, BM_CLICK, 0, 0);
}

// Sends a press and a release straight to the target, with the text a keyboard would supply, since
// Qt edit fields insert the text of the event and not its key code.
void pressKey(HWND window, int virtualKey, bool shift, bool control)
{
    QWidget* target = keyTarget(window);
    if (!target)
        return;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    if (shift)
        mods |= Qt::ShiftModifier;
    if (control)
        mods |= Qt::ControlModifier;
    int key = qtKeyOf(virtualKey);
    // Qt reports Shift+Tab as a key of its own, and widgets that move focus backwards look for
    // Key_Backtab.
    if (key == Qt::Key_Tab && shift)
        key = Qt::Key_Backtab;
    QString text;
    // With Control held the text stays empty, so the event acts as a shortcut and inserts nothing.
    if (!control) {
        if (virtualKey >= 'A' && virtualKey <= 'Z')
            text = QString(QChar(shift ? virtualKey : virtualKey - 'A' + 'a'));
        else if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == VK_SPACE)
            text = QString(QChar(virtualKey));
        else if (virtualKey == VK_RETURN)
            text = QStringLiteral("\r");
        else if (virtualKey == VK_TAB)
            text = QStringLiteral("\t");
    }
    // The press can destroy the target, for example when Escape closes its dialog. The guard then
    // turns null and the release is skipped.
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(guard.data(), &release);
    }
}

// Sends one press per character with key 0 and no release, so only handlers that look at the text
// react.
void typeText(HWND window, const std::wstring& text)
{
    for (wchar_t c : text) {
        // Looked up anew for each character, because handling the previous one may have destroyed
        // the window; typing then stops.
        QWidget* target = keyTarget(window);
        if (!target)
            return;
        QString s(QChar(static_cast<char16_t>(c)));
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, s);
        QCoreApplication::sendEvent(target, &press);
    }
}

void clickMouse(HWND window, POINT client, bool right, bool doubleClick)
{
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return;
    QWidget* w = r->widget;
    QPoint p(client.x, client.y);
    QWidget* target = w->childAt(p);
    // Inner widgets without a record of their own, such as a viewport, take the click. A child
    // that is a window in its own right does not: the click stays with the window that was asked
    // for.
    if (!target || recordOf(target) != r)
        target = w;
    QPointer<QWidget> guard(target);
    // Worked out again for each event, since a handler may have moved the widgets in between.
    auto local = [&] { return QPointF(guard ? guard->mapFrom(w, p) : p); };
    auto global = [&] { return QPointF(w->mapToGlobal(p)); };
    Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    // The guard is checked before every event, so the rest of the sequence is dropped once a
    // handler destroys the target.
    auto sendOne = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        if (!guard)
            return;
        QMouseEvent e(type, local(), global(), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(guard.data(), &e);
    };
    sendOne(QEvent::MouseButtonPress, button);
    // Qt passes the buttons still held after the event, so a release of the only button carries
    // none.
    sendOne(QEvent::MouseButtonRelease, Qt::NoButton);
    // A double click arrives as press, release, double click, release: the second press is
    // replaced, not added.
    if (doubleClick) {
        sendOne(QEvent::MouseButtonDblClick, button);
        sendOne(QEvent::MouseButtonRelease, Qt::NoButton);
    }
}

// Returns the first match in the order of childrenOf, with the class name compared in upper case.
// anyText counts only with an empty text; a text that is given must still match in full.
HWND findChild(HWND parent, const std::wstring& className, const std::wstring& text, bool anyText)
{
    for (HWND c : childrenOf(parent, true)) {
        WindowRec* r = rec(c);
        if (!r || r->className != upper(className))
            continue;
        if (anyText && text.empty())
            return c;
        int n = GetWindowTextLengthW(c);
        // One more character leaves room for the terminating null; the string is then cut to the
        // length actually copied.
        std::wstring t(static_cast<size_t>(n) + 1, L'\0');
        t.resize(static_cast<size_t>(GetWindowTextW(c, t.data(), n + 1)));
        if (t == text)
            return c;
    }
    return nullptr;
}

// Lists each child directly before its own descendants, so a deep search meets windows in tree
// order. An unknown parent gives an empty list.
std::vector<HWND> childrenOf(HWND parent, bool deep)
{
    std::vector<HWND> out;
    WindowRec* p = rec(parent);
    if (!p)
        return out;
    for (WindowRec* c : p->children) {
        out.push_back(handle(c));
        if (deep) {
            std::vector<HWND> inner = childrenOf(handle(c), true);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

std::vector<HWND> topLevelWindows()
{
    return allTopLevels();
}

// Also returns false when the image cannot be written, for example into a folder that does not
// exist.
bool grabWindow(HWND window, const std::string& pngPath)
{
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return false;
    return r->widget->grab().save(QString::fromStdString(pngPath), "PNG");
}

namespace {

// QRect::right() is the last pixel inside, while RECT ends one past it, so the edges come from the
// size: 20 wide at left 10 gives right 30, not 29. Negative sizes become 0, so an empty rectangle
// never turns inside out.
RECT winRect(const QRect& r)
{
    return RECT{r.left(), r.top(), r.left() + std::max(0, r.width()), r.top() + std::max(0, r.height())};
}

ShownText shown(std::wstring part, const QString& text, const LOGFONTW& font, const QRect& room, bool wraps)
{
    ShownText t;
    t.part = std::move(part);
    t.text = fromQ(text);
    t.font = font;
    t.room = winRect(room);
    t.wraps = wraps;
    return t;
}

} // namespace

// Pairs each text a control shows with the room its style leaves for it, in the control's own
// coordinates, so a test can tell whether the text fits. Which branch runs depends on the Qt type
// first and on the record's kind for list views and tabs; other controls give an empty list.
std::vector<ShownText> shownTexts(HWND window)
{
    std::vector<ShownText> out;
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return out;
    QWidget* w = r->widget.data();
    const LOGFONTW font = logfontOf(r->font);
    QStyle* style = w->style();
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->pixmap().isNull() && !l->text().isEmpty()) {
            // Qt uses a negative indent for its automatic setting; it counts as 0 here, so margin
            // 2 with indent -1 insets by 2.
            int m = l->margin() + std::max(0, l->indent());
            out.push_back(shown(L"", l->text(), font, l->contentsRect().adjusted(m, m, -m, -m), l->wordWrap()));
            // The installed measure can be read only by swapping it out, so it is put back at
            // once. Qt's own wrapped height is recorded only when none is installed, as it would
            // not follow a replaced measure.
            TextMeasure* installed = setTextMeasure(nullptr);
            setTextMeasure(installed);
            if (l->wordWrap() && !installed)
                out.back().wrappedHeight = l->heightForWidth(l->width());
        }
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        if (!g->title().isEmpty()) {
            QStyleOptionGroupBox o;
            o.initFrom(g);
            o.text = g->title();
            o.lineWidth = 1;
            o.textAlignment = g->alignment();
            o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            QRect label = style->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
            int inset = std::max(0, label.left());
            // The room is what a title may use, not what this one takes: the left inset is
            // repeated on the right, so a box 200 wide with inset 9 leaves 182.
            QRect room(inset, label.top(), g->width() - 2 * inset, label.height());
            out.push_back(shown(L"", mnemonicText(fromQ(g->title()), true), font, room, false));
        }
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // Every entry is shown in the closed box once it is chosen: each must fit its edit field.
        QStyleOptionComboBox o;
        o.initFrom(c);
        o.editable = c->isEditable();
        QRect room = style->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c);
        for (int i = 0; i < c->count(); ++i)
            out.push_back(shown(L"entry " + std::to_wstring(i), c->itemText(i), font, room, false));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (!b->text().isEmpty()) {
            QStyleOptionButton o;
            o.initFrom(b);
            o.text = b->text();
            o.icon = b->icon();
            o.iconSize = b->iconSize();
            QStyle::SubElement element = qobject_cast<QCheckBox*>(b)      ? QStyle::SE_CheckBoxContents
                                         : qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                                                          : QStyle::SE_PushButtonContents;
            QRect room = style->subElementRect(element, &o, b);
            // The contents rectangle of a push button holds icon and text together, so the icon
            // and a gap of 4 come off: a 16 pixel icon moves the left edge by 20.
            if (!b->icon().isNull() && element == QStyle::SE_PushButtonContents)
                room.setLeft(room.left() + b->iconSize().width() + 4);
            out.push_back(shown(L"", b->text(), font, room, false));  // the text is set resolved
        }
    } else if (auto* t = qobject_cast<QTreeWidget*>(w); t && r->kind == Kind::ListView) {
        QHeaderView* h = t->header();
        if (!h->isHidden()) {
            int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            QRect view = h->rect();
            for (int c = 0; c < t->columnCount(); ++c) {
                if (h->isSectionHidden(c) || h->sectionSize(c) == 0)
                    continue;
                QRect section(h->sectionViewportPosition(c), 0, h->sectionSize(c), h->height());
                // Clipped while still in header coordinates, then moved into those of the window.
                // A section at 180, 60 wide, with margin 4 in a header 220 wide runs from 184 to
                // 236 and is cut at 220, leaving 36.
                QRect room = section.adjusted(margin, 0, -margin, 0).intersected(view);
                room.translate(h->mapTo(w, QPoint(0, 0)));
                out.push_back(shown(L"column " + std::to_wstring(c), t->headerItem()->text(c), font, room, false));
            }
        }
    } else if (r->kind == Kind::Tab) {
        if (auto* bar = w->findChild<QTabBar*>()) {
            int space = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar) / 2;
            // the tab control's own rectangles: a stacked control lays its tabs out itself
            const bool stacked = (r->style & TCS_MULTILINE) != 0;
            for (int i = 0; i < bar->count(); ++i) {
                RECT cell{};
                ::SendMessageW(window, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell));
                QRect room = QRect(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top)
                                 .adjusted(space, 0, -space, 0);
                // A single row can scroll tabs partly out of the bar, so only the part inside it
                // counts as room.
                if (!stacked)
                    room = room.intersected(bar->geometry());
                out.push_back(shown(L"tab " + std::to_wstring(i), bar->tabText(i), font, room, false));
            }
        }
    }
    return out;
}

// Covers the non-empty cells of visible columns in top-level rows, including rows scrolled out of
// view, which get a room of no size.
std::vector<ShownText> listCellTexts(HWND listView)
{
    std::vector<ShownText> out;
    WindowRec* r = rec(listView);
    auto* t = r && r->kind == Kind::ListView ? qobject_cast<QTreeWidget*>(r->widget.data()) : nullptr;
    if (!t)
        return out;
    const LOGFONTW font = logfontOf(r->font);
    // The delegate draws the text inside this margin on either side of the cell.
    const int margin = t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1;
    const QRect view = t->viewport()->rect();
    const QPoint offset = t->viewport()->mapTo(t, QPoint(0, 0));
    for (int row = 0; row < t->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = t->topLevelItem(row);
        for (int c = 0; c < t->columnCount(); ++c) {
            if (item->text(c).isEmpty() || t->isColumnHidden(c))
                continue;
            const QRect text = t->visualRect(t->model()->index(row, c)).adjusted(margin, 0, -margin, 0);
            QRect room = text.intersected(view);
            // Gives every cell out of view the same empty rectangle, whatever the intersection
            // left; the offset then puts it at the viewport's corner.
            if (room.isEmpty())
                room = QRect();
            room.translate(offset);
            out.push_back(shown(L"row " + std::to_wstring(row) + L" column " + std::to_wstring(c), item->text(c), font,
                                room, t->wordWrap()));
            // Wrapping follows the full width of the cell, not its visible part: a cell 100 wide
            // with margin 3 wraps at 94 even if only 40 of it shows.
            if (t->wordWrap())
                out.back().wrapWidth = std::max(0, text.width());
        }
    }
    return out;
}

// Relative to the top-level window that holds the control, not to its parent or the screen.
RECT shownRect(HWND window)
{
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return RECT{};
    QWidget* w = r->widget.data();
    return winRect(QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()));
}

// Renders the whole widget for one pixel, so many calls on a large window are slow. A point
// outside the image gives CLR_INVALID.
COLORREF grabPixel(HWND window, POINT client)
{
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return CLR_INVALID;
    QImage image = r->widget->grab().toImage();
    if (!image.rect().contains(client.x, client.y))
        return CLR_INVALID;
    return colorref(image.pixelColor(client.x, client.y));
}

RECT listHeaderRect(HWND listView)
{
    RECT out{};
    WindowRec* r = rec(listView);
    auto* tree = r && r->kind == Kind::ListView ? qobject_cast<QTreeWidget*>(r->widget.data()) : nullptr;
    if (!tree || tree->isHeaderHidden() || !tree->header()->isVisible())
        return out;
    const QRect g = tree->header()->geometry();
    out.left = g.left();
    out.top = g.top();
    out.right = g.left() + g.width();
    out.bottom = g.top() + g.height();
    return out;
}

// False also for a control that is itself shown but sits in a hidden parent, as Qt counts the
// ancestors too.
bool isShownByQt(HWND window)
{
    WindowRec* r = rec(window);
    return r && r->widget && r->widget->isVisible();
}

// A timer that ticks while the event loop runs: a long time between two ticks means something kept
// the loop busy.
struct EventLoopProbe::Impl {
    QTimer* timer = nullptr;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    long long largest = 0;
    int runs = 0;

    long long sinceLast() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last).count();
    }
};

EventLoopProbe::EventLoopProbe() : impl(std::make_unique<Impl>())
{
    ensureApplication();
    impl->timer = new QTimer;
    impl->timer->setInterval(2);
    // The callback keeps a plain pointer to the heap object, which stays at its address until the
    // destructor has deleted the timer.
    Impl* state = impl.get();
    QObject::connect(impl->timer, &QTimer::timeout, [state] {
        // The gap must be measured before last is renewed, or it would always come out near 0.
        state->largest = std::max(state->largest, state->sinceLast());
        state->last = std::chrono::steady_clock::now();
        ++state->runs;
    });
    // Starts the clock just before the timer, so the time spent on setup does not count as a gap.
    impl->last = std::chrono::steady_clock::now();
    impl->timer->start();
}

EventLoopProbe::~EventLoopProbe()
{
    // The timer goes before impl is freed, so no tick can reach a destroyed state.
    impl->timer->stop();
    delete impl->timer;
}

// Includes the gap still open, so a block is seen even before the next tick: with 12 recorded and
// the last tick 40 ms ago the result is 40.
int EventLoopProbe::largestGapMs() const
{
    return static_cast<int>(std::max(impl->largest, impl->sinceLast()));
}

int EventLoopProbe::runs() const
{
    return impl->runs;
}

namespace {

std::wstring roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Window: return L"frame";
    case QAccessible::Dialog: return L"dialog";
    case QAccessible::Client: return L"filler";
    case QAccessible::RadioButton: return L"radio button";
    case QAccessible::CheckBox: return L"check box";
    case QAccessible::PushButton: return L"push button";
    case QAccessible::PageTabList: return L"page tab list";
    case QAccessible::PageTab: return L"page tab";
    case QAccessible::EditableText: return L"text";
    case QAccessible::StaticText: return L"label";
    case QAccessible::Graphic: return L"image";
    case QAccessible::ComboBox: return L"combo box";
    case QAccessible::List: return L"list";
    case QAccessible::Tree: return L"tree";
    case QAccessible::Table: return L"table";
    case QAccessible::Cell: return L"table cell";
    case QAccessible::ColumnHeader: return L"column header";
    case QAccessible::ProgressBar: return L"progress bar";
    case QAccessible::Grouping: return L"panel";
    // A role without a name here keeps its number, so a test still sees which one it was.
    default: return L"role " + std::to_wstring(static_cast<int>(role));
    }
}

// A null or invalid interface gives a default AccessibleInfo, so callers may pass on a lookup that
// failed.
AccessibleInfo infoOf(QAccessibleInterface* i)
{
    AccessibleInfo info;
    if (!i || !i->isValid())
        return info;
    info.role = roleName(i->role());
    info.name = fromQ(i->text(QAccessible::Name));
    info.description = fromQ(i->text(QAccessible::Description));
    const QAccessible::State s = i->state();
    info.showing = !s.invisible;
    info.checked = s.checked;
    info.selected = s.selected;
    info.focused = s.focused;
    return info;
}

// Qt keeps ownership of the interface, so callers must not delete it.
QAccessibleInterface* interfaceOf(HWND window)
{
    WindowRec* r = rec(window);
    return r && r->widget ? QAccessible::queryAccessibleInterface(r->widget.data()) : nullptr;
}

} // namespace

AccessibleInfo accessibleInfo(HWND window)
{
    return infoOf(interfaceOf(window));
}

std::vector<AccessibleInfo> accessibleChildren(HWND window)
{
    std::vector<AccessibleInfo> out;
    if (QAccessibleInterface* i = interfaceOf(window))
        for (int k = 0; k < i->childCount(); ++k)
            out.push_back(infoOf(i->child(k)));
    return out;
}

// A negative child means the window itself. Returns false without acting if the element does not
// offer the action under exactly this name.
bool accessibleAction(HWND window, const std::wstring& action, int child)
{
    QAccessibleInterface* i = interfaceOf(window);
    if (i && child >= 0)
        i = i->child(child);
    QAccessibleActionInterface* a = i ? i->actionInterface() : nullptr;
    if (!a || !a->actionNames().contains(toQ(action)))
        return false;
    a->doAction(toQ(action));
    // Lets posted effects of the action happen before the caller checks them.
    processEvents();
    return true;
}

} // namespace platform::gui::test
