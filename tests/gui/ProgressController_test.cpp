// The progress controller: a worker thread under the modal progress dialog, its reports, the
// cooperative abort and the hand-over of the worker's error chain.
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "gui/MfcUIProgressStateThreadM.h"
#include "platform/Sync.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/SignalClose.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace gt = platform::gui::test;

namespace {

// Runs worker bodies on a second thread while progressBegin() holds the calling thread in a modal
// dialog, and checks what passes between them: abort requests, visibility changes, messages and
// the error chain. Steps for the dialog side are queued with answerNextModal() beforehand, because
// progressBegin() returns only after the dialog has ended. Where the order matters, the two sides
// keep in step through atomics, each polling for the other. The last test starts, stops and
// restarts a worker thread without any dialog.
class Work : public ProgressCallBack {
public:
    explicit Work(std::function<void()> body) : body(std::move(body)) {}
    bool callBack(void*) override
    {
        // Written on the worker; the test reads it only after progressBegin() has returned.
        thread = std::this_thread::get_id();
        body();
        return true;
    }
    std::function<void()> body;
    std::thread::id thread;
};

// Polls (on the worker) until the condition holds or 5 s pass.
bool workerWaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        Sleep(5);
    }
    // Giving up lets the worker end, and the modal dialog with it, when the other side never gets
    // as far as expected.
    return false;
}

class ProgressTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // An answer still queued means that an expected dialog never opened. It is cleared so that
        // it cannot answer a dialog of the next test.
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        gt::clearModalAnswers();
        gt::processEvents();
    }
};

TEST_F(ProgressTest, WorkerRunsElsewhereAndItsErrorReachesTheCaller)
{
    CTX_SCOPE("ProgressTest");
    MfcUIProgressStateThreadM progress;
    progress.setTitle(L"Searching");
    // These values are the opposite of the expected ones, so a worker body that never ran fails
    // the checks.
    bool secondBegin = true;
    bool stillRunning = false;
    DWORD workerId = 0;
    Work work([&] {
        CTX_SCOPE("worker");
        // A run is already in progress, so a second begin is refused and opens no other dialog.
        secondBegin = progress.progressBegin(nullptr, nullptr);
        progress.progressEnd();  // the worker still runs: no effect
        stillRunning = progress.isProgress();
        GuiProgressIfc* found = nullptr;
        EXPECT_TRUE(GuiProgressHandler::getInstance()->hasMessageLoop(&found));
        EXPECT_EQ(found, &progress);
        progress.workerThreadId(workerId);
        // Set in the worker's own context; the test finds it in its outer ctx once progressBegin()
        // has returned.
        reportFormlessError(ctx, "reader %d not found", 3);
    });
    EXPECT_TRUE(progress.progressBegin(&work, nullptr));
    EXPECT_NE(work.thread, std::this_thread::get_id());
    EXPECT_FALSE(secondBegin);
    EXPECT_TRUE(stillRunning);
    EXPECT_NE(workerId, 0u);
    EXPECT_FALSE(progress.isProgress());
    EXPECT_EQ(progress.getDialog(), nullptr);
    ErrorInfo* error = ctxGetError(ctx);
    auto* formless = dynamic_cast<FormlessError*>(error);
    ASSERT_NE(formless, nullptr);
    EXPECT_NE(formless->getMessage().find("reader 3 not found"), std::string::npos);
    ctxSetError(ctx, nullptr);
    // the object can run again
    Work quick([] {});
    EXPECT_TRUE(progress.progressBegin(&quick, nullptr));
}

TEST_F(ProgressTest, CancelButtonVisibilityAndAbort)
{
    MfcUIProgressStateThreadM progress;
    progress.setText(true, L"");  // a fresh object takes the catalog's cancel text
    // Each step waits for the other side: at 1 the abort was seen and the worker hides the dialog,
    // at 2 it was seen hidden and the worker shows it again, at 3 the message was checked and the
    // worker ends.
    std::atomic<int> phase{0};
    Work work([&] {
        workerWaitFor([&] { return phase == 1; });
        progress.setVisible(false);
        workerWaitFor([&] { return phase == 2; });
        progress.setVisible(true);
        progress.setMessage(L"Almost there");
        workerWaitFor([&] { return phase == 3; });
    });
    std::wstring buttonText;
    bool aborted = false, hidden = false, shownAgain = false;
    // An ASSERT failing in here leaves only the lambda. The phase then stays 0, and the worker
    // ends after its three waits of about 5 s each.
    gt::answerNextModal([&](HWND d) {
        DlgProgressD* dialog = progress.getDialog();
        ASSERT_NE(dialog, nullptr);
        Button* button = dialog->getCancelButton();
        // The button's window may not be there or visible yet when the answer starts to run.
        ASSERT_TRUE(gt::waitFor([&] { return button->getCWnd()->m_hWnd && button->getCWnd()->IsWindowVisible(); }));
        buttonText = button->getCWnd()->GetWindowText();
        gt::clickButton(button->getCWnd()->m_hWnd);
        // The abort is only a request: the worker goes on through its phases and the dialog stays
        // open meanwhile.
        aborted = gt::waitFor([&] { return progress.isAborted(); });
        phase = 1;
        hidden = gt::waitFor([&] { return !IsWindowVisible(d); });
        phase = 2;
        shownAgain = gt::waitFor([&] { return IsWindowVisible(d); });
        EXPECT_EQ(dialog->getMessageLabel()->getText(), L"Almost there");
        phase = 3;  // the worker ends; the next tick ends the dialog
    });
    EXPECT_TRUE(progress.progressBegin(&work, nullptr));
    EXPECT_EQ(buttonText, getDlgMsg(DLG_BUTTON_CANCEL));
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(shownAgain);
}

TEST_F(ProgressTest, EscAbortsOnlyWhenCloseCancels)
{
    MfcUIProgressStateThreadM progress;
    std::atomic<bool> done{false};
    Work work([&] { workerWaitFor([&] { return done.load(); }); });
    bool abortedWithout = true, abortedWith = false, openAfterAbort = false;
    gt::answerNextModal([&](HWND d) {
        DlgProgressD* dialog = progress.getDialog();
        gt::pressKey(d, VK_ESCAPE);
        // two unchanged ticks step the band twice
        int start = dialog->getFadeItem()->getPhase();
        // That Esc did nothing cannot be waited for directly, so the moving band shows that the
        // dialog has gone on ticking since the key.
        gt::waitFor([&] { return dialog->getFadeItem()->getPhase() >= start + 8; });
        abortedWithout = progress.isAborted();
        progress.setCloseCancels(true);
        gt::pressKey(d, VK_ESCAPE);
        abortedWith = gt::waitFor([&] { return progress.isAborted(); });
        // Has to be read before done is set, because the end of the worker lets the dialog close.
        openAfterAbort = IsWindow(d) && IsWindowVisible(d);
        done = true;
    });
    EXPECT_TRUE(progress.progressBegin(&work, nullptr));
    EXPECT_FALSE(abortedWithout);
    EXPECT_TRUE(abortedWith);
    EXPECT_TRUE(openAfterAbort);
}

// Ending unattended (a termination signal): the worker is asked to stop, as by the cancel button,
// and the dialog stays until it has.
TEST_F(ProgressTest, EndingUnattendedAbortsTheWorkerAndTheDialogEndsWithIt)
{
    // The main window, asked to close (it stays: no quit ends every loop at once).
    class MainWindow : public CWnd {
    public:
        void OnClose() override {}
    };
    MainWindow main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, L"Main", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    CWinApp app;
    app.m_pMainWnd = &main;
    MfcUIProgressStateThreadM progress;
    std::atomic<bool> sawAbort{false};
    // The worker returns as soon as it sees the abort; sawAbort stays false if 5 s pass without
    // one.
    Work work([&] { sawAbort = workerWaitFor([&] { return progress.isAborted(); }); });
    bool openAfterTheCall = false;
    gt::answerNextModal([&](HWND d) {
        platform::gui::endUnattended();
        // Taken right after the call: the request must not close the dialog while the worker may
        // still be running.
        openAfterTheCall = IsWindow(d) && IsWindowVisible(d);
    });
    EXPECT_TRUE(progress.progressBegin(&work, nullptr));
    EXPECT_TRUE(openAfterTheCall);
    EXPECT_TRUE(sawAbort);
    // The termination request would otherwise outlast this test, and later tests run in the same
    // process.
    platform::gui::forgetTerminationForTests();
    // Detached before the window is destroyed, so that the application does not keep a pointer to
    // a dead window.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

} // namespace

namespace {

class Looper : public WorkerAfxThreadKQ04 {
public:
    // Counted on the worker thread and read by the test while it runs, hence atomic.
    std::atomic<int> rounds{0};

protected:
    void run() override
    {
        // The comma makes counting and sleeping one loop body, so the stop request is looked at
        // again after each pause of 1 ms.
        while (!isStopRequested())
            ++rounds, Sleep(1);
    }
};

TEST(WorkerAfxThreadKQ04, RunsUntilAskedToStop)
{
    Looper worker;
    ASSERT_TRUE(worker.start());
    EXPECT_FALSE(worker.start());  // one thread at a time
    EXPECT_TRUE(worker.isThread());
    // A first round proves that run() is executing, so the stop below interrupts a loop that is
    // really turning.
    ASSERT_TRUE(gt::waitFor([&] { return worker.rounds > 0; }));
    EXPECT_TRUE(worker.endThread(1000));
    EXPECT_FALSE(worker.isThread());
    ASSERT_TRUE(worker.start());  // and again after it ended
    // The thread runs on the local object, so it has to end before worker goes out of scope.
    worker.endThread(1000);
    EXPECT_FALSE(worker.isThread());
}

} // namespace
