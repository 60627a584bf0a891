#include "platform/Workers.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> running{0};

} // namespace

RunningWorker::RunningWorker()
{
    running.fetch_add(1);
}

RunningWorker::~RunningWorker()
{
    running.fetch_sub(1);
}

int runningWorkers()
{
    return running.load();
}

} // namespace platform
