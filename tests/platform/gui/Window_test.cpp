// Windows, messages, input routing, modal dialogs, focus navigation, timers and threads.
#include "platform/gui/AfxApp.h"
#include "platform/gui/AfxCtrls.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/SignalClose.h"
#include "platform/Locations.h"
#include "platform/Sync.h"
#include "platform/TextConv.h"
#include "platform/gui/CommCtrl.h"
#include "platform/DriverNotes.h"

#include "support/ChildRun.h"
#include "support/DriverNote.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <chrono>
#include <thread>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace gt = platform::gui::test;

namespace {

// The folder browser's request, titled "Ordner wählen", starting in `folder` (selected by its
// callback once the browser is up; `folder` must outlive the request).
BROWSEINFOW browsingFrom(HWND owner, const std::wstring& folder)
{
    struct Start {
        static int callback(HWND window, UINT message, LPARAM, LPARAM data)
        {
            if (message == BFFM_INITIALIZED)
                SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
            return 0;
        }
    };
    BROWSEINFOW bi;
    bi.hwndOwner = owner;
    bi.lpszTitle = L"Ordner w\u00e4hlen";
    bi.lpfn = Start::callback;
    bi.lParam = reinterpret_cast<LPARAM>(folder.c_str());
    return bi;
}

// A dialog template in memory: header, no menu, default class, title, no font, no items.
std::vector<WORD> dialogTemplate(DWORD style, const std::wstring& title)
{
    std::vector<WORD> t;
    t.push_back(static_cast<WORD>(style & 0xFFFF));
    t.push_back(static_cast<WORD>(style >> 16));
    t.push_back(0);
    t.push_back(0);
    t.push_back(0);  // no controls
    for (WORD w : {10, 10, 100, 60})
        t.push_back(w);
    t.push_back(0);
    t.push_back(0);
    for (wchar_t c : title)
        t.push_back(static_cast<WORD>(c));
    t.push_back(0);
    t.push_back(0);
    return t;
}

// A frame whose OnCommand records the commands of its controls.
class RecordingWnd : public CWnd {
public:
    std::vector<std::pair<int, int>> commands;  // (id, code)
    std::vector<UINT> timers;
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override { timers.push_back(static_cast<UINT>(id)); }
};

class TestDialog : public CDialog {
public:
    std::vector<std::wstring> events;
    HWND first = nullptr;
    HWND second = nullptr;
    bool refuseCancel = false;
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        events.push_back(L"init");
        first = CreateWindowExW(0, L"BUTTON", L"One", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 60, 20, m_hWnd,
                                reinterpret_cast<HMENU>(1001), nullptr, nullptr);
        CreateWindowExW(0, L"STATIC", L"no stop", WS_CHILD | WS_VISIBLE, 5, 30, 60, 20, m_hWnd,
                        reinterpret_cast<HMENU>(1002), nullptr, nullptr);
        second = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 55, 60, 20, m_hWnd,
                                 reinterpret_cast<HMENU>(1003), nullptr, nullptr);
        CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 70, 5, 60, 20,
                        m_hWnd, reinterpret_cast<HMENU>(IDOK), nullptr, nullptr);
        return TRUE;
    }
    void OnOK() override
    {
        events.push_back(L"ok");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        events.push_back(L"cancel");
        if (!refuseCancel)
            CDialog::OnCancel();
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(frame.CreateEx(0, nullptr, L"Frame", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10, 400, 300,
                                   nullptr, nullptr));
    }
    void TearDown() override
    {
        frame.DestroyWindow();
        gt::clearModalAnswers();
        gt::processEvents();
    }
    RecordingWnd frame;
};

TEST_F(WindowTest, ControlNotificationsReachTheParentAndCheckBoxesToggleOnlyWhenAutomatic)
{
    HWND push = CreateWindowExW(0, L"BUTTON", L"Push", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frame.m_hWnd,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
    HWND manual = CreateWindowExW(0, L"BUTTON", L"Manual", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 0, 30, 80, 20,
                                  frame.m_hWnd, reinterpret_cast<HMENU>(8), nullptr, nullptr);
    HWND automatic = CreateWindowExW(0, L"BUTTON", L"Auto", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 60, 80, 20,
                                     frame.m_hWnd, reinterpret_cast<HMENU>(9), nullptr, nullptr);
    gt::clickMouse(push, POINT{10, 10});
    gt::clickButton(manual);
    gt::clickButton(automatic);
    EXPECT_EQ(frame.commands, (std::vector<std::pair<int, int>>{{7, BN_CLICKED}, {8, BN_CLICKED}, {9, BN_CLICKED}}));
    EXPECT_EQ(SendMessageW(manual, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(automatic, BM_GETCHECK, 0, 0), BST_CHECKED);
    // a disabled button reports nothing
    EnableWindow(push, FALSE);
    gt::clickButton(push);
    EXPECT_EQ(frame.commands.size(), 3u);
    EXPECT_TRUE(GetWindowLongW(push, GWL_STYLE) & WS_DISABLED);
}

TEST_F(WindowTest, ModalDialogFromTemplateIsAnsweredAndLeavesItsOwnerEnabled)
{
    auto t = dialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, L"Ab");
    TestDialog dialog;
    dialog.InitModalIndirect(t.data(), &frame);
    bool ownerDisabledDuringRun = false;
    std::wstring title;
    gt::answerNextModal([&](HWND d) {
        ownerDisabledDuringRun = !IsWindowEnabled(frame.m_hWnd);
        wchar_t buffer[16] = {};
        GetWindowTextW(d, buffer, 16);
        title = buffer;
        gt::clickButton(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(ownerDisabledDuringRun);
    EXPECT_TRUE(IsWindowEnabled(frame.m_hWnd));
    EXPECT_EQ(title, L"Ab");
    EXPECT_EQ(dialog.events, (std::vector<std::wstring>{L"init", L"ok"}));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(WindowTest, DialogKeysMoveTheFocusAndEndTheDialog)
{
    auto t = dialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, L"Keys");
    TestDialog dialog;
    dialog.refuseCancel = true;
    dialog.InitModalIndirect(t.data(), &frame);
    std::vector<HWND> focus;
    gt::answerNextModal([&](HWND d) {
        SetFocus(dialog.first);
        focus.push_back(GetFocus());
        gt::pressKey(GetFocus(), VK_TAB);          // skips the static
        focus.push_back(GetFocus());
        gt::pressKey(GetFocus(), VK_TAB, true);    // Shift+Tab goes back
        focus.push_back(GetFocus());
        gt::pressKey(GetFocus(), VK_ESCAPE);       // refused by OnCancel: stays open
        EXPECT_TRUE(IsWindow(d));
        SetFocus(dialog.second);
        gt::pressKey(GetFocus(), VK_RETURN);       // the default button
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(focus.size(), 3u);
    EXPECT_EQ(focus[0], dialog.first);
    EXPECT_EQ(focus[1], dialog.second);
    EXPECT_EQ(focus[2], dialog.first);
    EXPECT_EQ(dialog.events, (std::vector<std::wstring>{L"init", L"cancel", L"ok"}));
}

TEST_F(WindowTest, NestedModalRunsDisableTheirOwnersInTurn)
{
    auto t = dialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, L"Outer");
    TestDialog outer;
    outer.InitModalIndirect(t.data(), &frame);
    bool outerDisabled = false;
    int inner = 0;
    gt::answerNextModal([&](HWND d) {
        gt::answerNextModal([&](HWND box) {
            outerDisabled = !IsWindowEnabled(d);
            gt::clickButton(GetDlgItem(box, IDNO));
        });
        inner = MessageBoxW(d, L"Sure?", L"Question", MB_YESNO | MB_ICONQUESTION);
        EXPECT_TRUE(IsWindowEnabled(d));
        EndDialog(d, IDCANCEL);
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_TRUE(outerDisabled);
    EXPECT_EQ(inner, IDNO);
    ASSERT_FALSE(gt::messageBoxes().empty());
    EXPECT_EQ(gt::messageBoxes().back().text, L"Sure?");
    EXPECT_EQ(gt::messageBoxes().back().result, IDNO);
}

// Ending unattended, as a termination signal does: every modal run ends with its cancelling
// answer (a dialog with Cancel, Qt's own dialog rejected), and every one that opens afterwards
// as soon as it runs (a message box of OK alone with OK, of Yes/No with No, of OK/Cancel with
// Cancel); a dialog that refuses Cancel, as a progress dialog whose worker runs, stays until it
// ends by itself; the main window is asked to close.
TEST_F(WindowTest, EndingUnattendedEndsEveryModalRunWithItsCancellingAnswer)
{
    class MainWindow : public CWnd {
    public:
        int closes = 0;
        void OnClose() override { ++closes; }
    };
    MainWindow main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                              nullptr));
    CWinApp app;
    app.m_pMainWnd = &main;
    auto t = dialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, L"Outer");
    TestDialog outer;
    outer.InitModalIndirect(t.data(), &frame);
    int qtOpen = -1, qtLater = -1, yesNo = 0, okAlone = 0, okCancel = 0;
    gt::answerNextModal([&](HWND d) {
        QDialog open;
        QTimer::singleShot(0, [] { platform::gui::endUnattended(); });
        qtOpen = open.exec();
        EXPECT_TRUE(platform::gui::terminationRequested());
        yesNo = MessageBoxW(d, L"Sure?", L"Question", MB_YESNO);
        okAlone = MessageBoxW(d, L"Done.", L"Info", MB_OK);
        okCancel = MessageBoxW(d, L"Go on?", L"Question", MB_OKCANCEL);
        QDialog later;
        qtLater = later.exec();
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(outer.events, (std::vector<std::wstring>{L"init", L"cancel"}));
    EXPECT_EQ(qtOpen, QDialog::Rejected);
    EXPECT_EQ(qtLater, QDialog::Rejected);
    EXPECT_EQ(yesNo, IDNO);
    EXPECT_EQ(okAlone, IDOK);
    EXPECT_EQ(okCancel, IDCANCEL);

    TestDialog refusing;
    refusing.refuseCancel = true;
    refusing.InitModalIndirect(t.data(), &frame);
    bool stayed = false;
    QTimer::singleShot(300, [&] {
        stayed = refusing.m_hWnd && IsWindowVisible(refusing.m_hWnd);
        EndDialog(refusing.m_hWnd, IDOK);
    });
    EXPECT_EQ(refusing.DoModal(), IDOK);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(refusing.events, (std::vector<std::wstring>{L"init", L"cancel"}));
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);

    gt::processEvents();
    EXPECT_EQ(main.closes, 1);
    platform::gui::forgetTerminationForTests();
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

// The program's promise after SIGTERM is status 0 in bounded time: when the close waits for a
// worker that does not end (beyond the one bounded wait of the card work), the process ends with
// status 0 END_DEADLINE_MS after the signal, with a line on the standard error. The program here
// is this test's own, in a child process: a main window whose close waits for a worker that runs
// far beyond the deadline (should it return, the child ends with status 3). The deadline is real
// time: a ticks' clock that a test has set (platform::Ticks::setNowForTests) and moves an hour on
// while the end runs neither brings it forward nor keeps it away.
TEST(SignalClose, AWorkerOutlivingTheBoundedWaitEndsTheProcessWithStatusZeroAtTheDeadline)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* name;
        bool setTicks;  // the ticks' clock fixed before the signal, an hour on in the close
    };
    const Row rows[] = {{"the ticks' clock runs", false}, {"the ticks' clock set and moved an hour on", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto program = [&row] {
            class WaitingMain : public CWnd {
            public:
                bool setTicks = false;
                void OnClose() override
                {
                    if (setTicks)
                        platform::Ticks::advanceForTests(3600 * 1000);
                    std::thread worker([] { std::this_thread::sleep_for(std::chrono::seconds(40)); });
                    worker.join();
                    DestroyWindow();
                }
            };
            ASSERT_TRUE(platform::gui::closeMainWindowOnSignals());
            WaitingMain main;
            main.setTicks = row.setTicks;
            ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10, 200, 100,
                                      nullptr, nullptr));
            CWinApp app;
            app.m_pMainWnd = &main;
            if (row.setTicks)
                platform::Ticks::setNowForTests(1000);
            ::raise(SIGTERM);
            app.Run();
            std::_Exit(3);
        };
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EXIT(program(), ::testing::ExitedWithCode(0), "did not end within the time after its end began");
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_GE(took, std::chrono::milliseconds(platform::gui::END_DEADLINE_MS));
    }
}

// A child that a driver forks without exec (a helper whose exec failed, a daemon's middle child)
// inherits the handler of the termination signals and the pipe to the program's watcher. There
// SIGTERM and SIGHUP do what they do by default: the child dies by the signal, and the program's
// end does not begin. The program here is this test's own, in a child process that reports what
// it saw; its children (support/ChildRun.h) send the signal to themselves and wait for it.
TEST(SignalClose, AChildForkedWithoutExecDiesByTheSignalAndTheProgramRunsOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto program = [] {
        if (!platform::gui::closeMainWindowOnSignals())
            ::_exit(2);
        std::string seen;
        for (const auto& [signalNumber, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"}}) {
            const int code = runInChild(
                [signalNumber = signalNumber] {
                    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the program
                    ::kill(::getpid(), signalNumber);
                    for (;;)
                        ::pause();
                    return 0;
                },
                std::chrono::seconds(4));  // both within the end's deadline, should one begin
            seen += std::string(name) + (code == 128 + signalNumber ? " ended the child, "
                                         : code == CHILD_TIMED_OUT ? " left the child running, "
                                                                   : " ended the child otherwise, ");
        }
        // What the child might have written reaches the watcher within this.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seen += platform::gui::terminationRequested() ? "the program's end began" : "the program runs on";
        std::fprintf(stderr, "seen: %s.\n", seen.c_str());
        std::fflush(stderr);
        ::_exit(0);
    };
    EXPECT_EXIT(program(), ::testing::ExitedWithCode(0),
                "seen: SIGTERM ended the child, SIGHUP ended the child, the program runs on\\.");
}

// The end by exit() before the program's own end (platform/ExitGuard.h), as it begins: no call
// of another thread runs on the GUI thread any more. A worker waiting for one is answered with 0
// in bounded time instead of hanging, the call it queued never runs, and a call made after that
// is answered with 0 at once. Once with exit() on another thread while the GUI thread runs on (a
// call queued there), once with exit() on the GUI thread inside a call it runs for a worker,
// never to come back (that call, and one queued behind it). Each in a child process of its own:
// the end holds for the rest of the process, and ends it at its deadline.
TEST(SignalClose, TheEndByExitAnswersTheCallsWaitingForTheGuiThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Calls from other threads, their answers -1 until they return. Never freed: the child
    // ends with _exit while the threads may still wait.
    struct Call {
        std::atomic<int> answer{-1};
        std::atomic<bool> ran{false};
    };
    const auto callFrom = [](std::function<int()> onGuiThread) {
        auto* call = new Call;
        std::thread([call, onGuiThread] {
            call->answer = platform::gui::callOnGuiThread([call, onGuiThread] {
                call->ran = true;
                return onGuiThread();
            });
        }).detach();
        return call;
    };
    // Waits at most `ms` for the answer without turning the GUI loop.
    const auto answerWithin = [](const Call* call, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (call->answer.load() == -1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::to_string(call->answer.load());
    };
    const auto laterCall = [&] { return "later " + answerWithin(callFrom([] { return 9; }), 1000); };
    const auto finish = [](const std::string& seen) {
        std::fprintf(stderr, "seen: %s.\n", seen.c_str());
        std::fflush(stderr);
        ::_exit(0);
    };
    struct Row {
        const char* name;
        std::function<void()> program;
        const char* seen;
    };
    const Row rows[] = {
        {"exit() on another thread, the GUI thread runs on",
         [&] {
             gt::processEvents();  // the application, made on this thread
             Call* queued = callFrom([] { return 7; });
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             std::thread([] { platform::gui::beginEndAfterExit(false, 3); }).join();
             std::string seen = "queued " + answerWithin(queued, 5000) + ", " + laterCall();
             gt::processEvents();
             finish(seen + (queued->ran ? ", the queued call ran" : ", nothing ran"));
         },
         "queued 0, later 0, nothing ran"},
        {"exit() on the GUI thread inside a worker's call",
         [&] {
             gt::processEvents();
             static Call* started = nullptr;
             started = callFrom([&] {
                 Call* queued = callFrom([] { return 7; });
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                 platform::gui::beginEndAfterExit(true, 3);
                 finish("started " + answerWithin(started, 5000) + ", queued " + answerWithin(queued, 5000) + ", " +
                        laterCall());
                 return 8;
             });
             gt::waitFor([] { return false; }, 10000);
             finish("the worker's call never ran on the GUI thread");
         },
         "started 0, queued 0, later 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(row.program(), ::testing::ExitedWithCode(0), std::string("seen: ") + row.seen + "\\.");
    }
}

// Qt's own file dialog, once it shows (inside its modal loop): `act` runs on it; a dialog still
// open afterwards is rejected, so that input that went nowhere fails the test instead of hanging it.
void whenFileDialogShows(std::function<void(QFileDialog*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        QPointer<QFileDialog> dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
        if (dialog && dialog->isVisible()) {
            ADD_FAILURE() << "the file dialog is still open";
            dialog->reject();
        }
    });
    poll->start();
}

// A key or a click as the platform delivers them: through the application, its event filters
// included.
void sendKey(QWidget* target, int key, const QString& text = {})
{
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    if (guard)
        QCoreApplication::sendEvent(guard.data(), &release);
}

void sendClick(QWidget* target)
{
    QPointer<QWidget> guard(target);
    const QPointF at = target->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    if (guard)
        QCoreApplication::sendEvent(guard.data(), &release);
}

// A disabled window refuses input to its own controls only: Qt's file dialog shown over it (a
// Qt child of its widget) takes a typed name and Return, and a click on its cancel button, while
// its owner, a frame or a modal dialog of ours, stays deaf to keys.
TEST_F(WindowTest, QtsFileDialogOverADisabledOwnerTakesKeysAndClicks)
{
    gt::showFileDialogsOffscreen(true);
    ScratchDir dir;
    HWND frameEdit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 100, 20, frame.m_hWnd,
                                     reinterpret_cast<HMENU>(30), nullptr, nullptr);
    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW ofn;
    ofn.hwndOwner = frame.m_hWnd;
    ofn.lpstrFilter = L"Text\0*.txt\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"txt";
    const std::wstring initialDir = platform::utf8ToWide(dir.path());
    ofn.lpstrInitialDir = initialDir.c_str();
    bool typed = false;
    whenFileDialogShows([&](QFileDialog* dialog) {
        EXPECT_FALSE(IsWindowEnabled(frame.m_hWnd));
        gt::typeText(frameEdit, L"x");
        EXPECT_EQ(GetWindowTextLengthW(frameEdit), 0) << "a control of the disabled frame took a key";
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->clear();
        for (QChar c : QStringLiteral("report"))
            sendKey(name, Qt::Key_unknown, QString(c));
        typed = name->text() == QStringLiteral("report");
        sendKey(name, Qt::Key_Return, QStringLiteral("\r"));
    });
    EXPECT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_TRUE(typed);
    EXPECT_EQ(std::wstring(file), initialDir + L"/report.txt");
    EXPECT_TRUE(IsWindowEnabled(frame.m_hWnd));

    // From a modal dialog of ours over the frame: the dialog and the frame are disabled, a
    // click on the file dialog's cancel button ends it.
    auto t = dialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, L"Owner");
    TestDialog owner;
    owner.InitModalIndirect(t.data(), &frame);
    bool clicked = false;
    BOOL opened = TRUE;
    gt::answerNextModal([&](HWND d) {
        whenFileDialogShows([&](QFileDialog* dialog) {
            EXPECT_FALSE(IsWindowEnabled(d));
            // the owner's own controls refuse keys meanwhile
            gt::typeText(owner.second, L"x");
            EXPECT_EQ(GetWindowTextLengthW(owner.second), 0);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
            ASSERT_NE(cancel, nullptr);
            sendClick(cancel);
            clicked = !dialog->isVisible();
        });
        ofn.hwndOwner = d;
        opened = GetOpenFileNameW(&ofn);
        EXPECT_TRUE(IsWindowEnabled(d));
        EndDialog(d, IDCANCEL);
    });
    owner.DoModal();
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(opened);
    gt::showFileDialogsOffscreen(false);
}

// What the holder types or picks in Qt's dialogs comes back as typed: a German name with
// umlauts, a space and characters beyond Latin-1, in a folder that has them too, for the file
// dialog (whose default extension is added) and for the folder browser (path and display name).
// The dialogs are grabbed as PNGs (screenshots/platform/dialogs/).
TEST_F(WindowTest, QtsDialogsGiveNamesBeyondAsciiAsTyped)
{
    gt::showFileDialogsOffscreen(true);
    ScratchDir dir;
    const std::string folder = dir / "Pr\u00fcfungen";
    const std::string subfolder = folder + "/J\u00fcrgen Gr\u00f6\u00dfmann \u2013 \u20ac";
    ASSERT_TRUE(std::filesystem::create_directories(subfolder));
    const std::filesystem::path shots = std::filesystem::path(PALVORIN_BUILD_DIR) / "screenshots" / "platform" / "dialogs";
    std::filesystem::create_directories(shots);
    const auto typeInto = [](QFileDialog* dialog, const QString& text, const std::string& png) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->clear();
        for (QChar c : text)
            sendKey(name, Qt::Key_unknown, QString(c));
        EXPECT_EQ(name->text(), text);
        EXPECT_TRUE(dialog->grab().save(QString::fromStdString(png), "PNG"));
        sendKey(name, Qt::Key_Return, QStringLiteral("\r"));
    };

    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW ofn;
    ofn.hwndOwner = frame.m_hWnd;
    ofn.lpstrFilter = L"(*.txt)\0*.txt\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"txt";
    const std::wstring initialDir = platform::utf8ToWide(folder);
    ofn.lpstrInitialDir = initialDir.c_str();
    whenFileDialogShows([&](QFileDialog* dialog) {
        typeInto(dialog, QStringLiteral("Pr\u00fcfung M\u00e4rz \u2013 \u20ac"), (shots / "save-typed.png").string());
    });
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::wstring(file), initialDir + L"/Pr\u00fcfung M\u00e4rz \u2013 \u20ac.txt");
    EXPECT_EQ(std::wstring(file + ofn.nFileOffset), L"Pr\u00fcfung M\u00e4rz \u2013 \u20ac.txt");

    BROWSEINFOW bi = browsingFrom(frame.m_hWnd, initialDir);
    wchar_t name[MAX_PATH] = {};
    bi.pszDisplayName = name;
    whenFileDialogShows([&](QFileDialog* dialog) {
        typeInto(dialog, QStringLiteral("J\u00fcrgen Gr\u00f6\u00dfmann \u2013 \u20ac"), (shots / "folder-typed.png").string());
    });
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
    ASSERT_NE(list, nullptr);
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListW(list, path));
    EXPECT_EQ(platform::wideToUtf8(path), subfolder);
    EXPECT_EQ(std::wstring(name), L"J\u00fcrgen Gr\u00f6\u00dfmann \u2013 \u20ac");
    CoTaskMemFree(list);
    gt::showFileDialogsOffscreen(false);
}

// Qt's own dialogs in folders 4,000 characters deep: the name typed in the save dialog and the
// folder typed in the folder browser come back with the whole path, on the program's road.
TEST_F(WindowTest, QtsDialogsGiveAPathInDeepFoldersWhole)
{
    gt::showFileDialogsOffscreen(true);
    ScratchDir dir;
    std::string folder = dir.path();
    while (folder.size() < 3980)
        folder += "/verzeichn";
    ASSERT_TRUE(platform::makeDirectories(folder + "/Ablage", 0700));
    const auto typeInto = [](QFileDialog* dialog, const QString& text) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->clear();
        for (QChar c : text)
            sendKey(name, Qt::Key_unknown, QString(c));
        sendKey(name, Qt::Key_Return, QStringLiteral("\r"));
    };
    const std::wstring deep = platform::utf8ToWide(folder);
    OPENFILENAMEW ofn;
    ofn.hwndOwner = frame.m_hWnd;
    ofn.lpstrFilter = L"(*.txt)\0*.txt\0";
    ofn.lpstrDefExt = L"txt";
    ofn.lpstrInitialDir = deep.c_str();
    whenFileDialogShows([&](QFileDialog* dialog) { typeInto(dialog, QStringLiteral("Diagnose")); });
    const platform::gui::DialogAnswer saved = platform::gui::chooseFile(ofn, true);
    EXPECT_EQ(saved.outcome, platform::gui::DialogAnswer::Outcome::chosen);
    EXPECT_EQ(saved.path, deep + L"/Diagnose.txt");

    BROWSEINFOW bi = browsingFrom(frame.m_hWnd, deep);
    whenFileDialogShows([&](QFileDialog* dialog) { typeInto(dialog, QStringLiteral("Ablage")); });
    const platform::gui::DialogAnswer chosen = platform::gui::chooseFolder(bi);
    EXPECT_EQ(chosen.outcome, platform::gui::DialogAnswer::Outcome::chosen);
    EXPECT_EQ(chosen.path, deep + L"/Ablage");
    gt::showFileDialogsOffscreen(false);
}

// The program's file dialogs (a file to open, a folder to choose) listing the notes folder while
// a driver's first call of this process runs: Qt's dialog reads no file it lists, whatever its
// name filter shows (its own icons and types would read a file with no extension; closing it
// would let go of the note's lock), so the note stays live: another process finds it locked,
// and a second start takes the driver for no crash. The listing is grabbed as a PNG.
TEST_F(WindowTest, QtsFileDialogsListingTheNotesFolderKeepALiveNoteLive)
{
    const PrivateStateFolder state;
    gt::showFileDialogsOffscreen(true);
    ScratchDir drivers;
    const std::string driver = drivers / "libctapi-langsam.so";
    writeText(driver, "\x7f" "ELF langsam");
    platform::DriverCall call = platform::DriverNotes::process().firstCall(driver, driver, platform::DriverUse::reader);
    ASSERT_TRUE(call.noted());
    const std::string folder = state.notes();
    std::string note;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        note = entry.path().string();
    ASSERT_NE(note.find(platform::DriverNotes::notePrefix), std::string::npos) << note;
    writeText(folder + "/Protokoll.txt", "Test");
    std::filesystem::create_directories(folder + "/Unterordner");
    // Another process: a read lock is refused while the writer holds its note; and a start
    // there (its notes read anew, none of them this process's) holds no driver.
    const auto lockedElsewhere = [&] { return !readLockableInChild(note); };
    const auto heldBySecondStart = [&] {
        return runInChild(
                   [&] {
                       platform::DriverNotes::startAgainForTests();
                       return platform::DriverNotes::process().held(driver) ? 1 : 0;
                   },
                   std::chrono::seconds(20)) != 0;
    };
    ASSERT_TRUE(lockedElsewhere());
    const std::filesystem::path shots = std::filesystem::path(PALVORIN_BUILD_DIR) / "screenshots" / "platform" / "dialogs";
    std::filesystem::create_directories(shots);
    // Waits until the dialog has listed the folder (a row the filter shows is there: the files
    // of the folder came in one batch), looks, and cancels.
    const auto listed = [&](QFileDialog* dialog, const std::string& png) {
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QModelIndex root = model->index(QString::fromStdString(folder));
        EXPECT_TRUE(gt::waitFor([&] { return model->rowCount(root) > 0; }, 10000));
        gt::processEvents();
        if (!png.empty()) {
            dialog->setViewMode(QFileDialog::Detail);
            gt::processEvents();
            EXPECT_TRUE(dialog->grab().save(QString::fromStdString((shots / png).string()), "PNG"));
        }
        dialog->reject();
    };

    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW ofn;
    ofn.hwndOwner = frame.m_hWnd;
    ofn.lpstrFilter = L"Textdateien (*.txt)\0*.txt\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    const std::wstring initialDir = platform::utf8ToWide(folder);
    ofn.lpstrInitialDir = initialDir.c_str();
    whenFileDialogShows([&](QFileDialog* dialog) { listed(dialog, "notes-folder-listed.png"); });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_TRUE(lockedElsewhere()) << "the file dialog let go of the note's lock";
    EXPECT_FALSE(heldBySecondStart());

    BROWSEINFOW bi = browsingFrom(frame.m_hWnd, initialDir);
    whenFileDialogShows([&](QFileDialog* dialog) { listed(dialog, {}); });
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    EXPECT_TRUE(lockedElsewhere()) << "the folder browser let go of the note's lock";
    EXPECT_FALSE(heldBySecondStart());
    gt::showFileDialogsOffscreen(false);
    call.returned();
}

TEST_F(WindowTest, TimersDeliverWmTimerUntilKilled)
{
    EXPECT_EQ(frame.SetTimer(42, 5), 42u);
    ASSERT_TRUE(gt::waitFor([&] { return frame.timers.size() >= 2; }));
    EXPECT_EQ(frame.timers.front(), 42u);
    EXPECT_TRUE(frame.KillTimer(42));
    EXPECT_FALSE(frame.KillTimer(42));
    size_t seen = frame.timers.size();
    gt::processEvents();
    EXPECT_EQ(frame.timers.size(), seen);
}

struct WorkerCall {
    HWND target;
    std::atomic<int> done{0};
};

UINT workerSetsText(LPVOID param)
{
    auto* call = static_cast<WorkerCall*>(param);
    for (int i = 0; i < 50; ++i)
        SetWindowTextW(call->target, (L"line " + std::to_wstring(i)).c_str());
    {
        std::wstring mark(L"!");  // gone before the GUI thread handles the message
        SendMessageW(call->target, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(mark.c_str()));
        mark.assign(L"?");
    }
    call->done = 1;
    return 7;
}

TEST_F(WindowTest, CallsFromAWorkerAreQueuedToTheGuiThreadInOrder)
{
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, frame.m_hWnd, nullptr, nullptr,
                                nullptr);
    WorkerCall call{edit};
    CWinThread* thread = AfxBeginThread(workerSetsText, &call, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 20), static_cast<DWORD>(WAIT_TIMEOUT));  // still suspended
    thread->ResumeThread();
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 7u);
    delete thread;
    // nothing reached the window yet: the worker did not touch it
    wchar_t before[32] = {};
    GetWindowTextW(edit, before, 32);
    EXPECT_STREQ(before, L"");
    gt::processEvents();
    wchar_t after[32] = {};
    GetWindowTextW(edit, after, 32);
    EXPECT_STREQ(after, L"line 49!");
}

// A call that reads a window from a worker (not one of the queued calls) is reported with its
// name; without a report installed a build with assertions stops.
std::atomic<int> wrongThreadCalls{0};
std::string firstWrongThreadCall;
void countWrongThread(const char* call)
{
    if (wrongThreadCalls++ == 0)
        firstWrongThreadCall = call;
}

TEST_F(WindowTest, WindowCallsFromAnotherThreadAreReportedByName)
{
    HWND edit = CreateWindowExW(0, L"EDIT", L"x", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, frame.m_hWnd, nullptr, nullptr,
                                nullptr);
    auto previous = platform::gui::setWrongThreadReport(countWrongThread);
    std::thread([edit] {
        SetWindowTextW(edit, L"queued");  // meant for other threads: no report
        (void)GetWindowTextLengthW(edit);
    }).join();
    platform::gui::setWrongThreadReport(previous);
    EXPECT_GE(wrongThreadCalls.load(), 1);  // the report returned: the call went on (and was reported again inside)
    EXPECT_NE(firstWrongThreadCall.find("GetWindowTextLengthW"), std::string::npos) << firstWrongThreadCall;
    gt::processEvents();

#ifndef NDEBUG
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([edit] { (void)IsWindowVisible(edit); }).join(),
                 "window call .*IsWindowVisible.* off the GUI thread");
#endif
}

TEST_F(WindowTest, AWorkerWaitsForItsCallOnTheGuiThread)
{
    const DWORD guiThread = GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = platform::gui::callOnGuiThread([&] {
            ranOn = GetCurrentThreadId();
            return 42;
        });
    });
    EXPECT_TRUE(gt::waitFor([&] { return answer.load() == 42; }));
    worker.join();
    EXPECT_EQ(ranOn.load(), guiThread);
    // On the GUI thread itself the call runs at once.
    EXPECT_EQ(platform::gui::callOnGuiThread([] { return 5; }), 5);
}

TEST_F(WindowTest, SendMessageFromAWorkerWaitsForTheAnswerOfTheGuiThread)
{
    HWND edit = CreateWindowExW(0, L"EDIT", L"from the GUI", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, frame.m_hWnd,
                                nullptr, nullptr, nullptr);
    HWND box = CreateWindowExW(0, L"BUTTON", L"Box", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 30, 80, 20,
                               frame.m_hWnd, nullptr, nullptr, nullptr);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    struct Answers {
        LRESULT length = -1, copied = -1, check = -1, afterQueuedText = -1, gone = -1;
        std::wstring text, queuedText;
    };
    Answers answers;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The buffers live on the heap and are freed when the worker ends: an answer written
        // after the call returned would land in freed memory.
        std::vector<wchar_t> buffer(64, L'?');
        answers.length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
        answers.copied = SendMessageW(edit, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
        answers.text = buffer.data();
        answers.check = SendMessageW(box, BM_GETCHECK, 0, 0);
        // A queued text goes in before a later message that waits.
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"from the worker"));
        std::vector<wchar_t> second(64, L'?');
        answers.afterQueuedText =
            SendMessageW(edit, WM_GETTEXT, second.size(), reinterpret_cast<LPARAM>(second.data()));
        answers.queuedText = second.data();
        answers.gone = SendMessageW(reinterpret_cast<HWND>(&answers), WM_GETTEXTLENGTH, 0, 0);
        done = true;
    });
    EXPECT_TRUE(gt::waitFor([&] { return done.load(); }));
    worker.join();
    gt::processEvents();  // nothing of the worker's is still queued
    EXPECT_EQ(answers.length, 12);
    EXPECT_EQ(answers.copied, 12);
    EXPECT_EQ(answers.text, L"from the GUI");
    EXPECT_EQ(answers.check, BST_CHECKED);
    EXPECT_EQ(answers.afterQueuedText, 15);
    EXPECT_EQ(answers.queuedText, L"from the worker");
    EXPECT_EQ(answers.gone, 0);  // no such window
}

// After the application's GUI loop has ended, a call of another thread that has not started is
// answered with 0 and never runs, and a new one returns 0 at once; the next loop takes calls
// again.
TEST_F(WindowTest, CallsAfterTheGuiLoopHasEndedReturnZeroAtOnce)
{
    // The quit and the ended loop are the program's state until it ends: the tests after this
    // one run as if neither had come, however this one ends.
    struct RunsOnAfterwards {
        ~RunsOnAfterwards()
        {
            platform::gui::detail::setGuiLoopEnded(false);
            gt::forgetQuit();
        }
    } runsOn;
    CWinApp app;
    std::atomic<bool> ran{false};
    std::atomic<int> answer{-1};
    std::thread waiting([&] {
        answer = platform::gui::callOnGuiThread([&] {
            ran = true;
            return 7;
        });
    });
    // The call is queued; the loop ends before the GUI thread takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ran.load());
    PostQuitMessage(0);  // the loop ends at once
    app.Run();
    EXPECT_TRUE(platform::gui::guiLoopEnded());
    waiting.join();
    EXPECT_EQ(answer.load(), 0);
    gt::processEvents();
    EXPECT_FALSE(ran.load()) << "the caller had gone on";

    std::atomic<int> late{-1};
    std::thread after([&] { late = platform::gui::callOnGuiThread([] { return 9; }); });
    after.join();  // without the GUI thread turning
    EXPECT_EQ(late.load(), 0);

    platform::gui::detail::setGuiLoopEnded(false);
    std::thread again([&] { late = platform::gui::callOnGuiThread([] { return 9; }); });
    EXPECT_TRUE(gt::waitFor([&] { return late.load() == 9; }));
    again.join();
}

TEST_F(WindowTest, PostedCallsRunOnTheGuiThreadInOrderWithoutWaiting)
{
    const DWORD guiThread = GetCurrentThreadId();
    std::vector<int> order;  // GUI thread only
    std::atomic<bool> wrongThread{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            platform::gui::postToGuiThread([&, i] {
                wrongThread = wrongThread || GetCurrentThreadId() != guiThread;
                order.push_back(i);
            });
    });
    worker.join();  // returned without the GUI thread turning
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(gt::waitFor([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_FALSE(wrongThread);
}

TEST_F(WindowTest, EventLoopProbeShowsHowLongTheLoopWasHeldUp)
{
    // While the loop turns the probe runs; how often in a given time depends on the machine's
    // load, so the turning loop is judged by its runs and by a gap shorter than the time waited.
    const auto started = std::chrono::steady_clock::now();
    gt::EventLoopProbe probe;
    EXPECT_TRUE(gt::waitFor([&] { return probe.runs() > 5; }, 10000));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(probe.largestGapMs(), waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the GUI thread held up
    gt::processEvents();
    EXPECT_GE(probe.largestGapMs(), 150);
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildrenAndDetachesObjects)
{
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, L"child", WS_VISIBLE, CRect(0, 0, 10, 10), &frame, 5));
    HWND childHandle = child.m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(childHandle), &child);
    EXPECT_EQ(frame.GetDlgItem(5), &child);
    frame.DestroyWindow();
    EXPECT_FALSE(IsWindow(childHandle));
    EXPECT_EQ(child.m_hWnd, nullptr);
    EXPECT_EQ(frame.m_hWnd, nullptr);
}

} // namespace

namespace {

// A dialog of check boxes, two radio groups, a labelled edit and a labelled list in a control
// container, and a default button in a container: what the keyboard and assistive technology
// reach. The commands its children report are recorded (id, code).
class ControlsDialog : public CDialog {
public:
    std::vector<std::pair<int, int>> commands;
    std::vector<std::pair<int, int>> boxCommands;  // those the container hears
    HWND manual = nullptr, automatic = nullptr, radio1 = nullptr, radio2 = nullptr, radio3 = nullptr;
    HWND label = nullptr, edit = nullptr, listLabel = nullptr, list = nullptr, icon = nullptr, iconText = nullptr;
    HWND go = nullptr, close = nullptr;
    RecordingWnd box;

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        int y = 2;
        auto make = [&](LPCWSTR cls, LPCWSTR text, DWORD style, int id, HWND parent = nullptr) {
            HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 4, y, 120, 18, parent ? parent : m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
            y += 20;
            return h;
        };
        manual = make(L"BUTTON", L"Manual", WS_TABSTOP | BS_CHECKBOX, 11);
        automatic = make(L"BUTTON", L"&Keypad", WS_TABSTOP | BS_AUTOCHECKBOX, 12);
        radio1 = make(L"BUTTON", L"One", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 13);
        radio2 = make(L"BUTTON", L"Two", BS_AUTORADIOBUTTON, 14);
        radio3 = make(L"BUTTON", L"Other group", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 15);
        label = make(L"STATIC", L"&Neue PIN:", WS_GROUP, 16);
        edit = make(L"EDIT", L"", WS_TABSTOP | ES_PASSWORD, 17);
        icon = make(L"STATIC", L"", SS_ICON, 18);
        iconText = make(L"STATIC", L"Karte gesperrt", 0, 19);
        box.CreateEx(WS_EX_CONTROLPARENT, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(130, 0, 300, 200), this, 20);
        y = 2;
        listLabel = make(L"STATIC", L"Zertifikate des Ausstellers", 0, 21, box.m_hWnd);
        RecordingWnd* inner = new RecordingWnd;
        inner->CreateEx(WS_EX_CONTROLPARENT, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(4, y, 160, y + 60), &box, 22);
        list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, 0, 0, 150, 60,
                               inner->m_hWnd, reinterpret_cast<HMENU>(23), nullptr, nullptr);
        inners.reset(inner);
        y += 64;
        go = make(L"BUTTON", L"Start", WS_TABSTOP | BS_DEFPUSHBUTTON, 24, box.m_hWnd);
        y = 180;
        close = make(L"BUTTON", L"Close", WS_TABSTOP, IDCANCEL);
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (LOWORD(wParam) != IDCANCEL)
            commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
    void OnOK() override {}

private:
    std::unique_ptr<RecordingWnd> inners;
};

} // namespace

// Every change of a check box or radio button a user makes (mouse, key, the accessible
// action) reaches the parent as the one BN_CLICKED a click gives; the program's own changes
// (BM_SETCHECK) give none.
TEST_F(WindowTest, EveryUserChangeOfACheckBoxIsOneClickAndTheProgramsNone)
{
    auto t = dialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, L"Buttons");
    ControlsDialog dialog;
    dialog.InitModalIndirect(t.data(), &frame);
    gt::answerNextModal([&](HWND d) {
        using Commands = std::vector<std::pair<int, int>>;
        // the accessible toggle: the automatic box changes, the manual one is the program's to change
        EXPECT_TRUE(gt::accessibleAction(dialog.automatic, L"Toggle"));
        EXPECT_EQ(SendMessageW(dialog.automatic, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_TRUE(gt::accessibleInfo(dialog.automatic).checked);
        EXPECT_TRUE(gt::accessibleAction(dialog.manual, L"Toggle"));
        EXPECT_EQ(SendMessageW(dialog.manual, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        EXPECT_FALSE(gt::accessibleInfo(dialog.manual).checked);
        EXPECT_EQ(dialog.commands, (Commands{{12, BN_CLICKED}, {11, BN_CLICKED}}));
        // the keyboard: Space
        SetFocus(dialog.automatic);
        gt::pressKey(dialog.automatic, VK_SPACE);
        EXPECT_EQ(SendMessageW(dialog.automatic, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        // the program's own changes
        dialog.commands.clear();
        CheckDlgButton(d, 11, BST_CHECKED);
        CheckDlgButton(d, 12, BST_CHECKED);
        SendMessageW(dialog.radio3, BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_TRUE(gt::accessibleInfo(dialog.manual).checked);
        EXPECT_EQ(dialog.commands, Commands{});
        // radio buttons: the accessible action, then the arrows inside the group, which leave
        // the other group alone
        EXPECT_EQ(gt::accessibleInfo(dialog.radio1).role, L"radio button");
        EXPECT_EQ(gt::accessibleInfo(dialog.radio1).name, L"One");
        EXPECT_TRUE(gt::accessibleAction(dialog.radio2, L"Press"));
        EXPECT_EQ(SendMessageW(dialog.radio2, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_TRUE(gt::accessibleInfo(dialog.radio2).checked);
        SetFocus(dialog.radio2);
        gt::pressKey(dialog.radio2, VK_DOWN);  // round inside the group
        EXPECT_EQ(GetFocus(), dialog.radio1);
        EXPECT_EQ(SendMessageW(dialog.radio1, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(SendMessageW(dialog.radio2, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        gt::pressKey(dialog.radio1, VK_UP);
        EXPECT_EQ(GetFocus(), dialog.radio2);
        EXPECT_EQ(SendMessageW(dialog.radio3, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(dialog.commands, (Commands{{14, BN_CLICKED}, {13, BN_CLICKED}, {14, BN_CLICKED}}));
        EndDialog(d, IDCANCEL);
    });
    dialog.DoModal();
}

// Tab and Shift+Tab walk every tab stop in creation order, into control containers and out
// again; Enter presses the default button wherever it sits, and its container hears it.
TEST_F(WindowTest, TabWalksEveryStopInCreationOrderAndEnterPressesTheDefaultButton)
{
    auto t = dialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, L"Order");
    ControlsDialog dialog;
    dialog.InitModalIndirect(t.data(), &frame);
    gt::answerNextModal([&](HWND d) {
        const std::vector<HWND> expected{dialog.manual, dialog.automatic, dialog.radio1, dialog.radio3,
                                         dialog.edit,   dialog.list,      dialog.go,     dialog.close};
        SetFocus(dialog.manual);
        std::vector<HWND> forward{GetFocus()};
        for (size_t i = 1; i <= expected.size(); ++i) {
            gt::pressKey(GetFocus(), VK_TAB);
            forward.push_back(GetFocus());
        }
        std::vector<HWND> round = expected;
        round.push_back(dialog.manual);
        EXPECT_EQ(forward, round);
        std::vector<HWND> backward;
        for (size_t i = 0; i < expected.size(); ++i) {
            gt::pressKey(GetFocus(), VK_TAB, true);
            backward.push_back(GetFocus());
        }
        EXPECT_EQ(backward, (std::vector<HWND>(expected.rbegin(), expected.rend())));
        // Enter in the edit: the default button in the container
        SetFocus(dialog.edit);
        gt::pressKey(dialog.edit, VK_RETURN);
        EXPECT_EQ(dialog.box.commands, (std::vector<std::pair<int, int>>{{24, BN_CLICKED}}));
        EndDialog(d, IDCANCEL);
    });
    dialog.DoModal();
}

// What a screen reader hears: frames and dialogs by their titles, a control without a text
// of its own by the static label before it (inside containers too), an icon by the text
// beside it; a label's new text renames its control.
TEST_F(WindowTest, WindowsAndLabelledControlsAreNamedForAssistiveTechnology)
{
    EXPECT_EQ(gt::accessibleInfo(frame.m_hWnd).role, L"frame");
    EXPECT_EQ(gt::accessibleInfo(frame.m_hWnd).name, L"Frame");
    auto t = dialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, L"Namen");
    ControlsDialog dialog;
    dialog.InitModalIndirect(t.data(), &frame);
    gt::answerNextModal([&](HWND d) {
        EXPECT_EQ(gt::accessibleInfo(d).role, L"dialog");
        EXPECT_EQ(gt::accessibleInfo(d).name, L"Namen");
        EXPECT_EQ(gt::accessibleInfo(dialog.edit).name, L"Neue PIN");
        EXPECT_EQ(gt::accessibleInfo(dialog.list).name, L"Zertifikate des Ausstellers");
        EXPECT_EQ(gt::accessibleInfo(dialog.icon).name, L"Karte gesperrt");
        EXPECT_EQ(gt::accessibleInfo(dialog.automatic).name, L"Keypad");
        SetWindowTextW(dialog.label, L"PIN:");
        EXPECT_EQ(gt::accessibleInfo(dialog.edit).name, L"PIN");
        EndDialog(d, IDCANCEL);
    });
    dialog.DoModal();
}

// What a screen reader hears of a control without a label of its own in a group box (the
// group's caption, not the last text before the group), of a combo box (its label, never its
// entry), of status icons (one on each line of a group by its line's text, the only one of a
// group by the group's caption; one told its state by that state alone, the text beside it not
// again; nothing while it shows no picture) and of a message box's icon (its kind, not the
// message again).
TEST_F(WindowTest, GroupsComboBoxesAndIconsAreToldByWhatTheyAre)
{
    int id = 40;
    auto make = [&](LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int w, int h) {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, frame.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id++)), nullptr, nullptr);
    };
    make(L"BUTTON", L"Status", BS_GROUPBOX, 5, 5, 300, 70);
    HWND validity = make(L"STATIC", L"", SS_ICON, 15, 25, 16, 16);
    make(L"STATIC", L"Gültigkeitszeitraum", 0, 40, 25, 250, 20);
    HWND qualified = make(L"STATIC", L"", SS_ICON, 15, 50, 16, 16);
    make(L"STATIC", L"Qualifiziertes Zertifikat", 0, 40, 50, 250, 20);
    make(L"BUTTON", L"Gültigkeit", BS_GROUPBOX, 5, 80, 300, 40);
    HWND check = make(L"STATIC", L"", SS_ICON, 15, 95, 16, 16);
    make(L"STATIC", L"Das Zertifikat ist gültig.", 0, 40, 95, 250, 20);
    make(L"BUTTON", L"&Fingerabdruck", BS_GROUPBOX, 5, 125, 300, 80);
    HWND prints = make(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT, 15, 145, 280, 50);
    HWND below = make(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT, 5, 210, 280, 30);
    make(L"STATIC", L"gewünschte Operation:", 0, 5, 245, 130, 20);
    HWND combo = make(L"COMBOBOX", L"", WS_TABSTOP | CBS_DROPDOWNLIST, 140, 245, 120, 100);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"PIN ändern"));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    gt::processEvents();

    EXPECT_EQ(gt::accessibleInfo(prints).name, L"Fingerabdruck");
    EXPECT_EQ(gt::accessibleInfo(below).name, L"") << "a list below the group is not in it";
    EXPECT_EQ(gt::accessibleInfo(combo).role, L"combo box");
    EXPECT_EQ(gt::accessibleInfo(combo).name, L"gewünschte Operation");

    EXPECT_EQ(gt::accessibleInfo(validity).role, L"image");
    EXPECT_EQ(gt::accessibleInfo(validity).name, L"Gültigkeitszeitraum");
    EXPECT_EQ(gt::accessibleInfo(qualified).name, L"Qualifiziertes Zertifikat");
    EXPECT_EQ(gt::accessibleInfo(check).name, L"Gültigkeit");
    EXPECT_FALSE(gt::accessibleInfo(validity).showing) << "an empty mark shows nothing";
    SendMessageW(validity, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
    EXPECT_TRUE(SetWindowAccessibleDescriptionW(validity, L"gültig"));
    EXPECT_TRUE(gt::accessibleInfo(validity).showing);
    EXPECT_EQ(gt::accessibleInfo(validity).name, L"gültig");
    EXPECT_EQ(gt::accessibleInfo(validity).description, L"");
    EXPECT_TRUE(SetWindowAccessibleDescriptionW(validity, L"ungültig"));
    EXPECT_EQ(gt::accessibleInfo(validity).name, L"ungültig");

    std::vector<gt::AccessibleInfo> icons;
    gt::answerNextModal([&](HWND box) {
        for (HWND c : gt::childrenOf(box))
            if (gt::accessibleInfo(c).role == L"image")
                icons.push_back(gt::accessibleInfo(c));
        EndDialog(box, IDOK);
    });
    MessageBoxW(frame.m_hWnd, L"Die Karte ist gesperrt.", L"Karte", MB_OK | MB_ICONEXCLAMATION);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_TRUE(icons[0].name == L"Warning" || icons[0].name == L"Warnung")
        << "named by the message: " << (icons[0].name.find(L"Karte") != std::wstring::npos);
}

// The first control of a page with no label before it, only a drawing (a logo), is named by the
// page's title, also a title the page is given after the control was made.
TEST_F(WindowTest, APagesFirstControlBehindALogoIsNamedByThePagesTitle)
{
    HWND page = CreateWindowExW(WS_EX_CONTROLPARENT, L"#32770", L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200,
                                frame.m_hWnd, nullptr, nullptr, nullptr);
    CWnd logo;
    ASSERT_TRUE(logo.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 60, 60, page, nullptr));
    HWND text = CreateWindowExW(0, L"EDIT", L"Palvorin 1.0", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 70, 5,
                                200, 100, page, reinterpret_cast<HMENU>(71), nullptr, nullptr);
    SetWindowTextW(page, L"Info");
    gt::processEvents();
    EXPECT_EQ(gt::accessibleInfo(text).name, L"Info");
    logo.DestroyWindow();
    DestroyWindow(page);
}

// A list view in report mode is heard as a table: its column headers, then its cells row by
// row, each by its text. A cell shows while its list shows and its row is in view; on a page
// that is hidden, none does.
TEST_F(WindowTest, ListViewsAreTablesWhoseCellsShowOnlyWithTheirList)
{
    HWND page = CreateWindowExW(WS_EX_CONTROLPARENT, L"#32770", L"Seite", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200,
                                frame.m_hWnd, nullptr, nullptr, nullptr);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, 5, 5, 280, 70,
                                page, reinterpret_cast<HMENU>(70), nullptr, nullptr);
    for (int column = 0; column < 2; ++column) {
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.cx = 120;
        c.pszText = const_cast<LPWSTR>(column == 0 ? L"Leser" : L"Status");
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
    }
    for (int row = 0; row < 12; ++row) {
        const std::wstring name = L"Leser " + std::to_wstring(row);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = const_cast<LPWSTR>(name.c_str());
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = const_cast<LPWSTR>(L"aktiv");
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    gt::processEvents();
    EXPECT_EQ(gt::accessibleInfo(list).role, L"table");
    std::vector<gt::AccessibleInfo> cells = gt::accessibleChildren(list);
    ASSERT_EQ(cells.size(), 26u);  // the header row and 12 rows of 2 cells
    EXPECT_EQ(cells[0].role, L"column header");
    EXPECT_EQ(cells[1].name, L"Status");
    EXPECT_EQ(cells[2].role, L"table cell");
    EXPECT_EQ(cells[2].name, L"Leser 0");
    EXPECT_EQ(cells[3].name, L"aktiv");
    EXPECT_TRUE(cells[2].showing);
    EXPECT_FALSE(cells[25].showing) << "the last row is below the list's end";
    ShowWindow(page, SW_HIDE);
    for (const gt::AccessibleInfo& cell : gt::accessibleChildren(list))
        EXPECT_FALSE(cell.showing) << platform::wideToUtf8(cell.name) << " shows on a hidden page";
    ShowWindow(page, SW_SHOW);
    EXPECT_TRUE(gt::accessibleChildren(list)[2].showing);
    // rows deleted: their cells go
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    gt::processEvents();
    EXPECT_EQ(gt::accessibleChildren(list).size(), 2u);
    DestroyWindow(page);
}

TEST_F(WindowTest, TextExtentsFollowTheSelectedFontAndRepeatThemselves)
{
    HDC dc = ::GetDC(frame.m_hWnd);
    ASSERT_NE(dc, nullptr);
    auto extent = [&](const LOGFONTW& lf, const std::wstring& text) {
        HFONT font = ::CreateFontIndirectW(&lf);
        HGDIOBJ old = ::SelectObject(dc, font);
        SIZE s{};
        EXPECT_TRUE(::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s));
        ::SelectObject(dc, old);
        ::DeleteObject(font);
        return s;
    };
    LOGFONTW normal{};
    normal.lfHeight = -13;
    std::wcscpy(normal.lfFaceName, L"Tahoma");
    LOGFONTW bold = normal;
    bold.lfWeight = FW_BOLD;
    LOGFONTW large = normal;
    large.lfHeight = -26;
    // What follows the face name's end is no part of the font.
    LOGFONTW trailing = normal;
    trailing.lfFaceName[8] = L'x';

    const std::wstring text = L"Zertifikat(e) der Karte";
    const SIZE first = extent(normal, text);
    EXPECT_GT(first.cx, 0);
    EXPECT_GT(first.cy, 0);
    for (const LOGFONTW& same : {normal, trailing}) {
        const SIZE again = extent(same, text);
        EXPECT_EQ(again.cx, first.cx);
        EXPECT_EQ(again.cy, first.cy);
    }
    EXPECT_GT(extent(bold, text).cx, first.cx);
    EXPECT_GT(extent(large, text).cx, first.cx);
    EXPECT_GT(extent(large, text).cy, first.cy);
    EXPECT_LT(extent(normal, L"Zertifikat").cx, first.cx);
    EXPECT_EQ(extent(normal, L"").cx, 0);
    ::ReleaseDC(frame.m_hWnd, dc);
}
