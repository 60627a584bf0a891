#include "x509/store/CertStoreLock.h"

#include <utility>
#include <vector>

namespace {

using Tasks = std::vector<std::function<void()>>;

// Plain thread_local values (no destructor): an entry reference may still be dropped while the
// thread's other thread_local objects are being destroyed.
thread_local int depth = 0;
thread_local Tasks* deferred = nullptr;

void runDeferred()
{
    while (depth == 0 && deferred != nullptr) {
        Tasks* tasks = deferred;
        deferred = nullptr;
        for (std::function<void()>& task : *tasks) {
            try {
                task();
            } catch (...) {
                // A deferred task reports through its own error path; the releasing
                // operation has already finished.
            }
        }
        delete tasks;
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
    if (deferred == nullptr)
        deferred = new Tasks;
    deferred->push_back(std::move(task));
    if (depth == 0)
        runDeferred();
}

int CertStoreLock::heldByThisThread() { return depth; }
