// The lock of the certificate store. The GUI thread looks certificates up and proofs them while
// the card worker registers the certificates of a card, so every operation of the store, every
// count change of a store entry and every bracket that sets the store's name comparison mode
// runs under this one process-wide recursive lock.
//
//     {
//         CertStoreLock lock;                  // the store's lists and entries may be read now
//         ... entry->attrEntries ...
//     }                                        // released; work deferred meanwhile runs now
//
// Nothing slow runs under the lock: work that must not (file writes) is handed to
// runAfterUnlock, which runs it on the same thread once that thread holds the lock no more.
#pragma once

#include <functional>
#include <mutex>

class CertStoreLock {
public:
    CertStoreLock();
    ~CertStoreLock();
    CertStoreLock(const CertStoreLock&) = delete;
    CertStoreLock& operator=(const CertStoreLock&) = delete;

    // Runs `task` on the calling thread as soon as it no longer holds the lock; at once when it
    // holds none. Tasks run in the order given; an exception of a task is dropped.
    static void runAfterUnlock(std::function<void()> task);
    // How often the calling thread holds the lock (0: not at all).
    static int heldByThisThread();

private:
    // Never destroyed: entries may still be released while the process ends.
    static std::recursive_mutex& mutex();
};
