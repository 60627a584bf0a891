// The work of a progress worker as one function, for ThreadedProgress: runs the card service's
// operations in the worker of a progress display, as the GUI does for a keypad change.
//
//     ThreadedProgress progress;
//     WorkInProgress work([&] { changed = handler.changePinKl23(session, timedOut, aborted); });
//     progress.progressBegin(&work, nullptr);
#pragma once

#include "foundation/threads/GuiProgressIfc.h"

#include <functional>
#include <utility>

class WorkInProgress : public ProgressCallBack {
public:
    explicit WorkInProgress(std::function<void()> work) : work(std::move(work)) {}
    bool callBack(void*) override
    {
        work();
        return true;
    }

private:
    std::function<void()> work;
};
