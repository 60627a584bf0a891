// Progress state between a worker and a progress display.
//
// - GuiProgressIfc: the interface of a progress display (the progress dialog of the GUI
//   framework implements it), with its state record GuiProgressState;
// - ProgressCallBack: the work a progress display's worker thread runs, as one call;
// - GuiProgressWorkerStd: a base for objects that work with an optional display attached; each
//   progress call is forwarded, or falls back to a default when none is attached (without a
//   display, progressBegin(callback, info) runs the callback at once, in the calling thread);
// - GuiProgressHandler: the process-wide registry of running displays, through which code on a
//   worker thread finds the display whose worker it is.
#pragma once

#include "foundation/core/CleanUpSingleton.h"
#include "foundation/core/UniString.h"
#include "platform/Sync.h"
#include "platform/Win32Types.h"

#include <vector>

// Copied by value between a worker and its dialog (under the display's own lock).
class GuiProgressState {
public:
    GuiProgressState() = default;
    GuiProgressState(const GuiProgressState& other) = default;
    GuiProgressState& operator=(const GuiProgressState& other) = default;
    ~GuiProgressState() = default;

    // True when any field differs.
    bool operator!=(const GuiProgressState& other) const;
    bool operator==(const GuiProgressState& other) const { return !(*this != other); }

    UniString message;      // setMessage
    BYTE visible = 1;       // setVisible
    BYTE closeCancels = 0;  // setCloseCancels
    BYTE stepFlag = 0;      // the flag given to setText
    UniString stepText;     // setText
    double value = 0.0;     // setValue
};

// The work a progress worker runs.
class ProgressCallBack {
public:
    virtual bool callBack(void* info) = 0;
    virtual ~ProgressCallBack();
};

class GuiProgressIfc {
public:
    GuiProgressIfc() = default;
    // Removes the object from GuiProgressHandler.
    virtual ~GuiProgressIfc();
    GuiProgressIfc(const GuiProgressIfc&) = delete;
    GuiProgressIfc& operator=(const GuiProgressIfc&) = delete;

    virtual void setState(const GuiProgressState& state);    // ignored
    virtual bool getState(GuiProgressState& state);          // false, nothing written
    virtual void setTitle(UniString text);                   // stores the title
    virtual void setCloseCancels(bool flag);                 // nothing
    virtual void setVisible(bool flag);                      // nothing
    virtual bool isVisible();                                // false
    virtual void setText(bool flag, UniString text);         // nothing
    virtual void setValue(double value);                     // nothing
    // The user asked to cancel.
    virtual bool isAborted() = 0;
    // False when a progress is already running.
    virtual bool progressBegin() = 0;
    // Runs callback->callBack(info) under the display.
    virtual bool progressBegin(ProgressCallBack* callback, void* info) = 0;
    virtual void progressEnd() = 0;
    virtual bool isProgress() = 0;
    virtual void setMessage(UniString text) = 0;
    virtual UniString getMessage();                          // empty
    // The id of the thread doing the work under this display (0 when there is none), stored
    // in `id` and returned. Must not call back into GuiProgressHandler.
    virtual DWORD& workerThreadId(DWORD& id) = 0;
    virtual bool isThreaded();                               // false
    // A new, default-constructed display of the same kind, owned by the caller.
    virtual GuiProgressIfc* clone() = 0;

    const UniString& getTitle() const { return title; }

private:
    UniString title;
};

class GuiProgressWorkerStd {
public:
    GuiProgressWorkerStd() = default;
    // Deletes the display when owned.
    virtual ~GuiProgressWorkerStd();
    GuiProgressWorkerStd(const GuiProgressWorkerStd&) = delete;
    GuiProgressWorkerStd& operator=(const GuiProgressWorkerStd&) = delete;

    virtual bool hasProgress();
    // Deletes the current display when owned, then attaches `display` (may be null), not owned.
    virtual void setProgress(GuiProgressIfc* display);
    // Deletes the current display when owned, then attaches display->clone() as owned
    // (nothing for null).
    virtual void setProgressCopy(GuiProgressIfc* display);
    virtual void setTitle(UniString text);
    virtual void setCloseCancels(bool flag);
    virtual void setVisible(bool flag);
    virtual bool isVisible();
    virtual void setText(bool flag, UniString text);
    virtual void setValue(double value);
    virtual bool isAborted();
    virtual bool progressBegin();
    // Without a display: callback->callBack(info) in the calling thread, then true.
    virtual bool progressBegin(ProgressCallBack* callback, void* info);
    virtual void progressEnd();
    virtual void setMessage(UniString text);
    virtual UniString getMessage();

    GuiProgressIfc* getProgress() const { return display; }
    bool ownsProgress() const { return owned != 0; }

private:
    BYTE owned = 0;
    GuiProgressIfc* display = nullptr;
};

// The registry of running progress displays (not owned), in registration order.
class GuiProgressHandler : public CleanUpSingleton {
public:
    // Created (and registered for clean-up) on first use.
    static GuiProgressHandler* getInstance();
    // The instance when there is one; never creates it.
    static GuiProgressHandler* existingInstance() { return instance.load(); }

    // Registers the display once; null is ignored.
    void add(GuiProgressIfc* display);
    // Removes the first occurrence; nothing when absent.
    void remove(GuiProgressIfc* display);
    // True when the calling thread is the worker of a registered display, which is then
    // stored in *display (when given).
    bool hasMessageLoop(GuiProgressIfc** display);
    // setMessage on the display whose worker is the calling thread; nothing when none.
    void setMessage(const UniString& text);
    int count();

    void release() override;

private:
    GuiProgressHandler();
    ~GuiProgressHandler() override;

    static std::atomic<GuiProgressHandler*> instance;

    std::vector<GuiProgressIfc*> displays;
    LPCRITICAL_SECTION lock;
};
