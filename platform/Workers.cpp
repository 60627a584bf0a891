#include "platform/Workers.h"

#include "platform/ExitGuard.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> running{0};

} // namespace

RunningWorker::RunningWorker()
{
    running.fetch_add(1);
    // A driver called on this thread may call exit() (platform/ExitGuard.h).
    ExitGuard::watchThread();
}

RunningWorker::~RunningWorker()
{
    ExitGuard::threadReturns();
    running.fetch_sub(1);
}

int runningWorkers()
{
    return running.load();
}

} // namespace platform
