// One thread that runs the steps it is given, one at a time, each call waiting for its step:
// several StepThreads play the threads of a scenario in an exact order, without sleeps.
//
//     StepThread worker;
//     EXPECT_TRUE(worker.run([&] { return logic.loginAccess(CardTestLogic::accessCardWork); }));
//     logic.logoutAccess();                     // from this thread
//     worker.run([&] { logic.logoutAccess(); return true; });
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class StepThread {
public:
    StepThread() : thread([this] { loop(); }) {}
    ~StepThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        changed.notify_all();
        thread.join();
    }
    StepThread(const StepThread&) = delete;
    StepThread& operator=(const StepThread&) = delete;

    // Runs the step on this thread and returns its result.
    bool run(std::function<bool()> step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        pending = std::move(step);
        done = false;
        changed.notify_all();
        changed.wait(lock, [this] { return done; });
        return result;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return ending || pending; });
            if (!pending)
                return;
            std::function<bool()> step = std::move(pending);
            pending = nullptr;
            lock.unlock();
            const bool value = step();
            lock.lock();
            result = value;
            done = true;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<bool()> pending;
    bool done = false;
    bool result = false;
    bool ending = false;
    std::thread thread;
};
