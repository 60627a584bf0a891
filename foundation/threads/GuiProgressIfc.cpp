/*
 * Gives progress displays their default behaviour, lets a worker report to a display it may lack,
 * and keeps a process-wide list of displays. The worker forwards each call to its current display,
 * which is either borrowed or a clone it owns, and falls back to fixed results when there is none.
 * The handler finds the display belonging to the calling thread by comparing worker thread ids
 * under its lock. Destroying a display takes it off that list, so deleting a worker's clone also
 * reaches the handler if one exists.
 */
#include "foundation/threads/GuiProgressIfc.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/threads/ThreadKQ04.h"
#include "platform/TraceAddress.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// GuiProgressState

bool GuiProgressState::operator!=(const GuiProgressState& other) const
{
    return closeCancels != other.closeCancels || visible != other.visible || stepFlag != other.stepFlag ||
           value != other.value || !(message == other.message) || !(stepText == other.stepText);
}

ProgressCallBack::~ProgressCallBack() = default;

// ---------------------------------------------------------------------------------------------
// GuiProgressIfc

GuiProgressIfc::~GuiProgressIfc()
{
    // After the clean-up at exit there is no handler, and none is created for this.
    if (GuiProgressHandler* handler = GuiProgressHandler::existingInstance())
        handler->remove(this);
}

// These defaults ignore their input, and the getters report nothing to show. False here leaves the
// caller's state object untouched.
void GuiProgressIfc::setState(const GuiProgressState&) {}
bool GuiProgressIfc::getState(GuiProgressState&)
{
    return false;
}
// Unlike the empty setters around it, this one keeps its argument, so a display that doesn't
// override it still holds its title.
void GuiProgressIfc::setTitle(UniString text)
{
    title = std::move(text);
}
void GuiProgressIfc::setCloseCancels(bool) {}
void GuiProgressIfc::setVisible(bool) {}
bool GuiProgressIfc::isVisible()
{
    return false;
}
void GuiProgressIfc::setText(bool, UniString) {}
void GuiProgressIfc::setValue(double) {}
UniString GuiProgressIfc::getMessage()
{
    return UniString();
}
bool GuiProgressIfc::isThreaded()
{
    return false;
}

// ---------------------------------------------------------------------------------------------
// GuiProgressWorkerStd

GuiProgressWorkerStd::~GuiProgressWorkerStd()
{
    // Only a clone made by setProgressCopy is deleted here; a display passed to setProgress stays
    // with its caller.
    if (owned)
        delete display;
}

bool GuiProgressWorkerStd::hasProgress()
{
    return display != nullptr;
}

// Attaches a borrowed display, which must stay alive while attached; null detaches. Passing the
// current display again changes nothing, so a clone stays owned.
void GuiProgressWorkerStd::setProgress(GuiProgressIfc* newDisplay)
{
    if (newDisplay == display)
        return;  // already attached: deleting it first would leave it dangling
    if (owned)
        delete display;
    display = newDisplay;
    owned = 0;
}

void GuiProgressWorkerStd::setProgressCopy(GuiProgressIfc* source)
{
    // The copy is made first: the source may be the display about to be deleted.
    GuiProgressIfc* copy = source ? source->clone() : nullptr;
    if (owned)
        delete display;
    display = copy;
    // A null source, or a clone that comes back null, leaves the worker without a display and with
    // nothing to delete.
    owned = copy ? 1 : 0;
}

void GuiProgressWorkerStd::setTitle(UniString text)
{
    if (display)
        display->setTitle(std::move(text));
}

void GuiProgressWorkerStd::setCloseCancels(bool flag)
{
    if (display)
        display->setCloseCancels(flag);
}

void GuiProgressWorkerStd::setVisible(bool flag)
{
    if (display)
        display->setVisible(flag);
}

bool GuiProgressWorkerStd::isVisible()
{
    return display ? display->isVisible() : false;
}

void GuiProgressWorkerStd::setText(bool flag, UniString text)
{
    if (display)
        display->setText(flag, std::move(text));
}

void GuiProgressWorkerStd::setValue(double value)
{
    if (display)
        display->setValue(value);
}

bool GuiProgressWorkerStd::isAborted()
{
    // Without a display nobody can abort, so the work carries on.
    return display ? display->isAborted() : false;
}

bool GuiProgressWorkerStd::progressBegin()
{
    return display ? display->progressBegin() : true;
}

// With no display the callback runs right here on the calling thread and has finished before true
// is returned. A null callback also gives true.
bool GuiProgressWorkerStd::progressBegin(ProgressCallBack* callback, void* info)
{
    if (display)
        return display->progressBegin(callback, info);
    if (callback)
        callback->callBack(info);
    return true;
}

void GuiProgressWorkerStd::progressEnd()
{
    if (display)
        display->progressEnd();
}

void GuiProgressWorkerStd::setMessage(UniString text)
{
    if (display)
        display->setMessage(std::move(text));
}

UniString GuiProgressWorkerStd::getMessage()
{
    return display ? display->getMessage() : UniString();
}

// ---------------------------------------------------------------------------------------------
// GuiProgressHandler

std::atomic<GuiProgressHandler*> GuiProgressHandler::instance{nullptr};

GuiProgressHandler* GuiProgressHandler::getInstance()
{
    return instanceIn(instance, [] { return new GuiProgressHandler; });
}

GuiProgressHandler::GuiProgressHandler() : lock(nullptr)
{
    createCriticalSection(lock);
}

GuiProgressHandler::~GuiProgressHandler()
{
    // Entering and leaving once waits for a thread still inside the lock before it is deleted. The
    // listed displays are not deleted.
    enterCriticalSection(lock);
    leaveCriticalSection(lock);
    deleteCriticalSection(lock);
}

void GuiProgressHandler::release()
{
    // The pointer becomes null in one atomic step before the delete, so a second call gets null
    // and does nothing.
    delete instance.exchange(nullptr);
}

void GuiProgressHandler::add(GuiProgressIfc* display)
{
    CTX_SCOPE("GuiProgressHandler::add");
    ctxPrintf(ctx, "adding %#x to %#x at %s", platform::traceAddress32(display), platform::traceAddress32(this),
              ctxCallPath(ctx));
    if (display == nullptr)
        return;
    platform::CriticalSectionLock guard(lock);
    // Each display is listed once: after two adds count() grows by 1, and a single remove takes it
    // off again.
    if (std::find(displays.begin(), displays.end(), display) == displays.end())
        displays.push_back(display);
}

void GuiProgressHandler::remove(GuiProgressIfc* display)
{
    CTX_SCOPE("GuiProgressHandler::remove");
    ctxPrintf(ctx, "removing %#x from %#x at %s", platform::traceAddress32(display), platform::traceAddress32(this), ctxCallPath(ctx));
    platform::CriticalSectionLock guard(lock);
    auto it = std::find(displays.begin(), displays.end(), display);
    // A display that was never added is ignored, which matters because every display's destructor
    // comes through here.
    if (it != displays.end())
        displays.erase(it);
}

// Tells whether a listed display names the calling thread as its worker, and hands out the first
// such display in order of registration. When none matches, *display is left as it was.
bool GuiProgressHandler::hasMessageLoop(GuiProgressIfc** display)
{
    const DWORD self = GetCurrentThreadId();
    platform::CriticalSectionLock guard(lock);
    for (GuiProgressIfc* candidate : displays) {
        DWORD worker = 0;
        // The returned id is what counts. Windows never uses 0 as a thread id, so a display that
        // answers 0 matches no caller.
        if (candidate->workerThreadId(worker) == self) {
            if (display != nullptr)
                *display = candidate;
            return true;
        }
    }
    return false;
}

void GuiProgressHandler::setMessage(const UniString& text)
{
    const DWORD self = GetCurrentThreadId();
    platform::CriticalSectionLock guard(lock);
    for (GuiProgressIfc* candidate : displays) {
        DWORD worker = 0;
        if (candidate->workerThreadId(worker) == self) {
            // Runs with the lock held, so an implementation must not wait for another thread that
            // needs this handler. Only the first match gets the text; without a match it is
            // dropped.
            candidate->setMessage(text);
            return;
        }
    }
}

int GuiProgressHandler::count()
{
    platform::CriticalSectionLock guard(lock);
    return static_cast<int>(displays.size());
}
