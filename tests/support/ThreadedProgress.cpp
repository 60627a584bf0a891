/*
 * Runs a callback to its end on a fresh thread while the caller waits, guarding the recorded texts
 * and thread ids with one mutex and keeping flags and counters atomic.
 */
#include "support/ThreadedProgress.h"

#include "platform/Sync.h"

#include <thread>

ThreadedProgress::~ThreadedProgress() = default;

bool ThreadedProgress::progressBegin(ProgressCallBack* callback, void* info)
{
    if (callback == nullptr)
        return false;
    ++begins;
    // Registered before the thread starts and removed only after the join, so the callback's whole
    // run falls inside the registration.
    GuiProgressHandler::getInstance()->add(this);
    std::thread thread([&] {
        worker = GetCurrentThreadId();
        // Keeps the id after worker returns to 0, the value that makes isProgress false again.
        lastWorker = worker.load();
        callback->callBack(info);
        worker = 0;
    });
    thread.join();
    GuiProgressHandler::getInstance()->remove(this);
    return true;
}

void ThreadedProgress::progressEnd()
{
    ++ends;
    std::lock_guard<std::mutex> guard(mutex);
    endThreadIds.push_back(GetCurrentThreadId());
}

void ThreadedProgress::setMessage(UniString text)
{
    std::lock_guard<std::mutex> guard(mutex);
    texts.push_back(text.getAnsiString());
}

UniString ThreadedProgress::getMessage()
{
    std::lock_guard<std::mutex> guard(mutex);
    return texts.empty() ? UniString() : UniString(texts.back());
}

DWORD& ThreadedProgress::workerThreadId(DWORD& id)
{
    id = worker.load();
    return id;
}

std::vector<std::string> ThreadedProgress::messages() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return texts;
}

std::vector<DWORD> ThreadedProgress::endThreads() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return endThreadIds;
}
