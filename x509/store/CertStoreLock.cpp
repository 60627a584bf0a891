#include "x509/store/CertStoreLock.h"

#include <utility>
#include <vector>

namespace {

thread_local int depth = 0;
thread_local std::vector<std::function<void()>> deferred;

void runDeferred()
{
    while (depth == 0 && !deferred.empty()) {
        std::vector<std::function<void()>> tasks;
        tasks.swap(deferred);
        for (std::function<void()>& task : tasks) {
            try {
                task();
            } catch (...) {
                // A deferred task reports through its own error path; the releasing
                // operation has already finished.
            }
        }
    }
}

} // namespace

std::recursive_mutex& CertStoreLock::mutex()
{
    static std::recursive_mutex* const lock = new std::recursive_mutex;
    return *lock;
}

CertStoreLock::CertStoreLock()
{
    mutex().lock();
    ++depth;
}

CertStoreLock::~CertStoreLock()
{
    --depth;
    mutex().unlock();
    if (depth == 0)
        runDeferred();
}

void CertStoreLock::runAfterUnlock(std::function<void()> task)
{
    deferred.push_back(std::move(task));
    if (depth == 0)
        runDeferred();
}

int CertStoreLock::heldByThisThread() { return depth; }
