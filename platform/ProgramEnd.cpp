#include "platform/ProgramEnd.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

enum class Steps { notTaken, running, taken };

// Never destroyed: a road may come while static objects are destroyed.
struct State {
    std::mutex lock;
    std::condition_variable changed;
    ProgramEnd::LastSteps steps;
    Steps where = Steps::notTaken;
    std::thread::id runner;
};

State& state()
{
    static State* const made = new State;
    return *made;
}

// Longer than the last steps ever take: they remove files and write a line.
constexpr auto LAST_STEPS_WAIT = std::chrono::seconds(3);

} // namespace

void ProgramEnd::setLastSteps(LastSteps steps)
{
    State& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    s.steps = std::move(steps);
}

void ProgramEnd::runLastSteps(EndRoad road)
{
    State& s = state();
    LastSteps steps;
    {
        std::unique_lock<std::mutex> guard(s.lock);
        if (s.where == Steps::running) {
            if (s.runner == std::this_thread::get_id())
                return;  // an exit() inside them: the guard ends the process next
            s.changed.wait_for(guard, LAST_STEPS_WAIT, [&] { return s.where != Steps::running; });
            return;
        }
        if (s.where == Steps::taken && road != EndRoad::own)
            return;
        if (!s.steps)
            return;
        s.where = Steps::running;
        s.runner = std::this_thread::get_id();
        steps = s.steps;
    }
    steps(road);
    const std::lock_guard<std::mutex> guard(s.lock);
    s.where = Steps::taken;
    s.runner = {};
    s.changed.notify_all();
}

void ProgramEnd::forgetForTests()
{
    State& s = state();
    const std::lock_guard<std::mutex> guard(s.lock);
    s.steps = {};
    s.where = Steps::notTaken;
    s.runner = {};
}

} // namespace platform
