/*
 * Follows progress calls from worker code to a display: the comparison of GuiProgressState, a
 * worker object that forwards to an attached display, and a singleton handler that finds the
 * display of the calling thread. FakeDisplay stands at the end of that path; it logs calls and
 * counts live instances, so both forwarding and ownership can be checked. The handler is shared by
 * the whole process, so its first test compares with the count it found at the start.
 */
#include "foundation/threads/GuiProgressIfc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A display that records what reaches it.
class FakeDisplay : public GuiProgressIfc {
public:
    // Counts up here and down in the destructor, so a clone that is leaked shows as a wrong total.
    FakeDisplay() { ++alive; }
    ~FakeDisplay() override { --alive; }

    void setCloseCancels(bool flag) override { calls.push_back(std::string("closeCancels ") + (flag ? "1" : "0")); }
    void setVisible(bool flag) override { calls.push_back(std::string("visible ") + (flag ? "1" : "0")); }
    // The answers of isVisible, isAborted and progressBegin are the opposite of what a worker
    // gives with no display attached, so a forwarded answer can't be mistaken for the default.
    bool isVisible() override { return true; }
    void setText(bool flag, UniString text) override
    {
        calls.push_back(std::string("text ") + (flag ? "1 " : "0 ") + text.getAnsiString());
    }
    // The cast drops the fraction, so 3.0 is logged as "value 3" and not with decimals.
    void setValue(double value) override { calls.push_back("value " + std::to_string(static_cast<int>(value))); }
    bool isAborted() override { return true; }
    bool progressBegin() override
    {
        calls.push_back("begin");
        return false;
    }
    bool progressBegin(ProgressCallBack*, void*) override
    {
        calls.push_back("begin callback");
        return false;
    }
    void progressEnd() override { calls.push_back("end"); }
    bool isProgress() override { return false; }
    void setMessage(UniString text) override { message = text; }
    UniString getMessage() override { return message; }
    DWORD& workerThreadId(DWORD& id) override
    {
        id = worker.load();
        return id;
    }
    // The new display starts with an empty log, and the caller has to delete it.
    GuiProgressIfc* clone() override { return new FakeDisplay; }

    static int alive;
    std::vector<std::string> calls;
    UniString message;
    std::atomic<DWORD> worker{0};
};
int FakeDisplay::alive = 0;

class RecordingCallBack : public ProgressCallBack {
public:
    bool callBack(void* info) override
    {
        ranOn = GetCurrentThreadId();
        seen = info;
        return true;
    }
    DWORD ranOn = 0;
    void* seen = nullptr;
};

TEST(GuiProgressState, EveryFieldTakesPartInTheComparison)
{
    const GuiProgressState base;
    EXPECT_EQ(base.visible, 1);
    EXPECT_EQ(base.closeCancels, 0);
    EXPECT_EQ(base.value, 0.0);
    EXPECT_FALSE(base != GuiProgressState());

    // Each variant differs from the default in one field alone, so a field left out of operator!=
    // fails its own round. The copy check does the same for assignment: a field not copied would
    // leave copy unequal to v.
    std::vector<GuiProgressState> variants(6);
    variants[0].message = L"reading";
    variants[1].visible = 0;
    variants[2].closeCancels = 1;
    variants[3].stepFlag = 1;
    variants[4].stepText = L"step";
    variants[5].value = 0.5;
    for (const GuiProgressState& v : variants) {
        EXPECT_TRUE(v != base);
        GuiProgressState copy;
        copy = v;
        EXPECT_FALSE(copy != v);
    }
}

TEST(GuiProgressWorkerStd, WithoutADisplayRunsTheCallbackSynchronously)
{
    GuiProgressWorkerStd worker;
    RecordingCallBack callback;
    int info = 7;
    EXPECT_FALSE(worker.hasProgress());
    EXPECT_TRUE(worker.progressBegin(&callback, &info));
    EXPECT_EQ(callback.ranOn, GetCurrentThreadId());
    EXPECT_EQ(callback.seen, &info);

    EXPECT_TRUE(worker.progressBegin());
    EXPECT_FALSE(worker.isAborted());
    EXPECT_FALSE(worker.isVisible());
    EXPECT_TRUE(worker.getMessage().isEmpty());
    // Nothing to compare here: these calls just have to return when there is no display to pass
    // them to.
    worker.setTitle(L"t");
    worker.setMessage(L"m");
    worker.setText(true, L"x");
    worker.setValue(1.0);
    worker.progressEnd();
}

TEST(GuiProgressWorkerStd, ForwardsEveryCallToTheAttachedDisplay)
{
    FakeDisplay display;
    GuiProgressWorkerStd worker;
    worker.setProgress(&display);
    ASSERT_TRUE(worker.hasProgress());
    RecordingCallBack callback;

    worker.setTitle(L"Title");
    worker.setCloseCancels(true);
    worker.setVisible(false);
    worker.setText(true, L"step");
    worker.setValue(3.0);
    EXPECT_FALSE(worker.progressBegin());
    EXPECT_FALSE(worker.progressBegin(&callback, nullptr));
    worker.progressEnd();
    worker.setMessage(L"msg");
    EXPECT_TRUE(worker.isAborted());
    EXPECT_TRUE(worker.isVisible());
    EXPECT_EQ(worker.getMessage(), UniString(L"msg"));
    EXPECT_EQ(display.getTitle(), UniString(L"Title"));
    EXPECT_EQ(callback.ranOn, 0u);  // the display runs it, not the worker
    // Title and message are missing from this list because FakeDisplay does not log them; they are
    // checked through their getters above.
    const std::vector<std::string> expected = {"closeCancels 1", "visible 0", "text 1 step", "value 3",
                                               "begin", "begin callback", "end"};
    EXPECT_EQ(display.calls, expected);

    worker.setProgress(nullptr);
    EXPECT_FALSE(worker.hasProgress());
}

TEST(GuiProgressWorkerStd, OwnsOnlyTheCopiesItMakes)
{
    FakeDisplay::alive = 0;
    {
        FakeDisplay original;
        GuiProgressWorkerStd worker;
        worker.setProgressCopy(&original);
        EXPECT_EQ(FakeDisplay::alive, 2);
        EXPECT_TRUE(worker.ownsProgress());
        EXPECT_NE(worker.getProgress(), &original);

        // The source is the object about to be replaced, so the clone must be made before the old
        // copy is deleted. The total stays at 2.
        worker.setProgressCopy(worker.getProgress());  // copy of its own copy
        EXPECT_EQ(FakeDisplay::alive, 2);

        worker.setProgressCopy(nullptr);  // deletes the owned copy, attaches nothing
        EXPECT_EQ(FakeDisplay::alive, 1);
        EXPECT_FALSE(worker.hasProgress());

        worker.setProgressCopy(&original);
        worker.setProgress(&original);  // deletes the copy, attaches without owning
        EXPECT_EQ(FakeDisplay::alive, 1);
        EXPECT_FALSE(worker.ownsProgress());

        // Destroyed at the end of the block with its copy still attached, so the 0 below also
        // covers deletion by the worker's destructor.
        GuiProgressWorkerStd owning;
        owning.setProgressCopy(&original);
        EXPECT_EQ(FakeDisplay::alive, 2);
    }
    EXPECT_EQ(FakeDisplay::alive, 0);
}

TEST(GuiProgressHandler, FindsTheDisplayOfTheCallingWorkerThread)
{
    GuiProgressHandler* handler = GuiProgressHandler::getInstance();
    ASSERT_EQ(handler, GuiProgressHandler::getInstance());
    const int before = handler->count();
    FakeDisplay idle, running;
    handler->add(&idle);
    handler->add(&running);
    // The repeated add and the null add are ignored: four calls raise the count by 2.
    handler->add(&running);
    handler->add(nullptr);
    EXPECT_EQ(handler->count(), before + 2);

    // From this (the GUI) thread nothing matches.
    GuiProgressIfc* found = &idle;
    // found starts at a real display, which shows that a failed lookup leaves the caller's pointer
    // as it was.
    EXPECT_FALSE(handler->hasMessageLoop(&found));
    EXPECT_EQ(found, &idle);
    handler->setMessage(L"ignored");
    EXPECT_TRUE(running.message.isEmpty());

    std::atomic<bool> sawLoop{false};
    GuiProgressIfc* seen = nullptr;
    std::thread worker([&] {
        // From here on running reports the id of this thread, while idle still reports 0, so the
        // lookup has one match.
        running.worker = GetCurrentThreadId();
        sawLoop = GuiProgressHandler::getInstance()->hasMessageLoop(&seen);
        GuiProgressHandler::getInstance()->hasMessageLoop(nullptr);
        GuiProgressHandler::getInstance()->setMessage(L"from worker");
    });
    // The join makes the thread's writes to seen and message visible to the checks below.
    worker.join();
    EXPECT_TRUE(sawLoop);
    EXPECT_EQ(seen, &running);
    EXPECT_EQ(running.message, UniString(L"from worker"));
    EXPECT_TRUE(idle.message.isEmpty());

    handler->remove(&running);
    handler->remove(&running);
    EXPECT_EQ(handler->count(), before + 1);
    {
        FakeDisplay shortLived;
        handler->add(&shortLived);
    }  // its destructor unregisters it
    EXPECT_EQ(handler->count(), before + 1);
    handler->remove(&idle);
    EXPECT_EQ(handler->count(), before);
}

TEST(GuiProgressHandler, ReleasedAtCleanUpAndNotRecreatedByADisplayGoingAway)
{
    auto* display = new FakeDisplay;
    GuiProgressHandler::getInstance()->add(display);
    CleanUpSingleton::cleanUpAll();
    EXPECT_EQ(GuiProgressHandler::existingInstance(), nullptr);
    // The destructor runs with the handler already gone; unregistering must cope with that and not
    // bring a new handler into being.
    delete display;
    EXPECT_EQ(GuiProgressHandler::existingInstance(), nullptr);
}

} // namespace
