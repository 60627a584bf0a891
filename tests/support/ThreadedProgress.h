// A progress display for tests in the shape of the progress dialog with its worker thread:
// progressBegin(callback, info) runs the callback in a std::thread of its own, registered with
// GuiProgressHandler meanwhile, so that code on that thread finds the display through
// GuiProgressHandler::hasMessageLoop; like the modal dialog, the call returns when the work
// is done.
//
//     ThreadedProgress progress;
//     progress.setAborted(true);                         // the cancel button, pressed at once
//     progress.progressBegin(&work, &result);            // work.callBack(&result) in a worker
//     EXPECT_EQ(progress.messages().back(), "...");      // setMessage texts, in UTF-8
//     EXPECT_EQ(progress.endCount(), 1);
//
// Thread-safe; read the records after progressBegin has returned.
#pragma once

#include "foundation/threads/GuiProgressIfc.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class ThreadedProgress : public GuiProgressIfc {
public:
    ThreadedProgress() = default;
    ~ThreadedProgress() override;

    // The user-abort flag that isAborted reports.
    void setAborted(bool flag) { aborted = flag; }

    // The setMessage texts in UTF-8, in order.
    std::vector<std::string> messages() const;
    int beginCount() const { return begins; }
    int endCount() const { return ends; }
    // The id of the worker thread of the last progressBegin (0 before the first).
    DWORD lastWorkerId() const { return lastWorker; }
    // The threads progressEnd was called on, in order.
    std::vector<DWORD> endThreads() const;

    bool isAborted() override { return aborted; }
    // Without a callback: false.
    bool progressBegin() override { return false; }
    bool progressBegin(ProgressCallBack* callback, void* info) override;
    void progressEnd() override;
    bool isProgress() override { return worker.load() != 0; }
    void setMessage(UniString text) override;
    UniString getMessage() override;
    DWORD& workerThreadId(DWORD& id) override;
    bool isThreaded() override { return true; }
    GuiProgressIfc* clone() override { return new ThreadedProgress; }

private:
    mutable std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<DWORD> endThreadIds;
    std::atomic<bool> aborted{false};
    std::atomic<DWORD> worker{0};
    std::atomic<DWORD> lastWorker{0};
    std::atomic<int> begins{0};
    std::atomic<int> ends{0};
};
