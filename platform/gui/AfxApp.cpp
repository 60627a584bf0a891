// CWinThread, AfxBeginThread, CWinApp.
#include "platform/gui/AfxApp.h"

#include "platform/Sync.h"
#include "platform/TextConv.h"
#include "platform/Workers.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/internal/Core.h"

#include <QApplication>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace platform::gui::detail;

// Runs worker threads on std::thread behind Windows-style handles and drives the one registered
// application object. CreateThread allocates a ThreadHandleState whose address becomes m_hThread;
// the starter, ResumeThread and the wait functions meet in it, each flag going from false to true
// under its mutex. A set of known states lets the handle functions look a pointer up before they
// read through it. AfxWinMain needs a CWinApp constructed beforehand, and goes through
// InitInstance to Run, or straight to ExitInstance when InitInstance returns FALSE.
struct ThreadHandleState {
    std::mutex lock;
    std::condition_variable changed;
    bool idKnown = false;
    bool resumed = false;
    bool finished = false;
    // Stays STILL_ACTIVE (259) until the thread ends. A procedure that itself returns 259 looks
    // the same, so only finished tells the two apart.
    DWORD exitCode = STILL_ACTIVE;
    DWORD threadId = 0;
    // Must be joined or detached before the state is deleted: destroying a joinable std::thread
    // terminates the program.
    std::thread thread;
};

namespace {

// Guards the set alone. It is not held together with a state's lock, so the two have no locking
// order.
std::mutex& handlesLock()
{
    static std::mutex m;
    return m;
}

std::set<ThreadHandleState*>& handles()
{
    // Allocated once and not freed, so threads and objects still alive during static destruction
    // find a valid set.
    static auto& h = *new std::set<ThreadHandleState*>;
    return h;
}

CWinApp* theApp = nullptr;

} // namespace

// A friend of CWinThread, which lets the static thread function reach the protected proc and
// param.
struct ThreadStarter {
    static void run(CWinThread* thread, ThreadHandleState* state)
    {
        // Declared first, so it is destroyed last and spans the suspended wait as well as the
        // self-deletion.
        const platform::RunningWorker counted;
        {
            std::unique_lock<std::mutex> guard(state->lock);
            state->threadId = GetCurrentThreadId();
            state->idKnown = true;
            state->changed.notify_all();
            // The lock is held from setting idKnown until this wait releases it, so a resume
            // cannot slip in between. The predicate ignores notifications meant for other waiters.
            state->changed.wait(guard, [state] { return state->resumed; });
        }
        UINT code = 0;
        // A procedure bypasses the virtual functions. Without one the base class ends with code 0,
        // as its InitInstance returns FALSE.
        if (thread->proc) {
            code = thread->proc(thread->param);
        } else if (thread->InitInstance()) {
            code = static_cast<UINT>(thread->Run());
        } else {
            code = static_cast<UINT>(thread->ExitInstance());
        }
        // Read before finished is published: from then on the owner of a thread that is not
        // auto-deleted may delete the object.
        bool autoDelete = thread->m_bAutoDelete;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->exitCode = code;
            state->finished = true;
            state->changed.notify_all();
        }
        if (autoDelete)
            delete thread;
    }
};

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : proc(proc), param(param) {}

CWinThread::~CWinThread()
{
    ThreadHandleState* state = handleState;
    if (!state)
        return;
    bool self = false;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (!state->resumed) {
            // created suspended and never resumed: let it end without running
            proc = nullptr;
        }
        self = state->thread.get_id() == std::this_thread::get_id();
    }
    if (state->thread.joinable()) {
        bool finished;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            finished = state->finished;
        }
        // A thread that deletes itself cannot join itself. A finished one is past its work, so the
        // join is short.
        if (self || !finished)
            state->thread.detach();  // threads are never killed; an unfinished one ends on its own
        else
            state->thread.join();
    }
    if (self || state->finished) {
        std::lock_guard<std::mutex> guard(handlesLock());
        handles().erase(state);
        delete state;
    }
    // an unfinished thread keeps its state (the handle stays valid for waiting)
}

// Works once per object; a second call returns FALSE. The stack size is ignored. It blocks until
// the new thread has reported its id, so m_nThreadID is valid even for a suspended thread.
BOOL CWinThread::CreateThread(DWORD flags, UINT)
{
    if (handleState)
        return FALSE;
    auto* state = new ThreadHandleState;
    handleState = state;
    {
        std::lock_guard<std::mutex> guard(handlesLock());
        handles().insert(state);
    }
    m_hThread = state;
    state->thread = std::thread(&ThreadStarter::run, this, state);
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait(guard, [state] { return state->idKnown; });
    m_nThreadID = state->threadId;
    if (!(flags & CREATE_SUSPENDED)) {
        state->resumed = true;
        state->changed.notify_all();
    }
    return TRUE;
}

// There is no suspend counter: the result is 1 for the call that releases the thread, 0 for later
// ones and -1 (as DWORD) before CreateThread.
DWORD CWinThread::ResumeThread()
{
    ThreadHandleState* state = handleState;
    if (!state)
        return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> guard(state->lock);
    DWORD previous = state->resumed ? 0 : 1;
    state->resumed = true;
    state->changed.notify_all();
    return previous;
}

// The value is only stored for GetThreadPriority; the scheduling of the thread does not change.
BOOL CWinThread::SetThreadPriority(int value)
{
    priority = value;
    return TRUE;
}

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::ExitInstance()
{
    return 0;
}

int CWinThread::Run()
{
    return ExitInstance();
}

BOOL CWinThread::PreTranslateMessage(MSG*)
{
    return FALSE;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags, void*)
{
    if (!proc)
        return nullptr;
    auto* thread = new CWinThread(proc, param);
    thread->SetThreadPriority(priority);
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize)) {
        delete thread;
        return nullptr;
    }
    // To keep the object for waiting, pass CREATE_SUSPENDED, clear m_bAutoDelete and then resume.
    // Otherwise it may be gone as soon as the procedure returns.
    if (!(flags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}

// Zero milliseconds polls: WAIT_OBJECT_0 if the thread has finished, else WAIT_TIMEOUT. A null
// handle is not in the set and gives WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto* state = static_cast<ThreadHandleState*>(handle);
    {
        std::lock_guard<std::mutex> guard(handlesLock());
        if (!handles().count(state))
            return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> guard(state->lock);
    if (milliseconds == INFINITE) {
        state->changed.wait(guard, [state] { return state->finished; });
        return WAIT_OBJECT_0;
    }
    bool done = state->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [state] { return state->finished; });
    return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// A null exitCode is allowed and still gives TRUE for a known handle.
BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    auto* state = static_cast<ThreadHandleState*>(handle);
    {
        std::lock_guard<std::mutex> guard(handlesLock());
        if (!handles().count(state))
            return FALSE;
    }
    std::lock_guard<std::mutex> guard(state->lock);
    if (exitCode)
        *exitCode = state->exitCode;
    return TRUE;
}

// ---- the application ----

namespace {
bool applicationPreTranslate(MSG* message)
{
    return theApp && theApp->PreTranslateMessage(message);
}
} // namespace

CWinApp::CWinApp(LPCWSTR appName)
{
    if (appName)
        m_pszAppName = appName;
    // The object constructed last becomes the application.
    theApp = this;
    appPreTranslateHook = applicationPreTranslate;
    m_hInstance = ::GetModuleHandleW(nullptr);
}

CWinApp::~CWinApp()
{
    // An object that was replaced by a later one must leave that one's registration alone.
    if (theApp == this) {
        theApp = nullptr;
        appPreTranslateHook = [](MSG*) { return false; };
    }
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    // Remains 0 unless quitRequested writes a code.
    int code = 0;
    quitRequested(&code);
    return code;
}

int CWinApp::Run()
{
    ensureApplication();
    platform::gui::detail::setGuiLoopEnded(false);
    // The loop is skipped if quitting was requested during InitInstance, or if there is no window
    // whose closing could end it.
    if (!quitRequested(nullptr) && (m_pMainWnd || !QApplication::topLevelWidgets().isEmpty()))
        QApplication::exec();
    // No call of another thread runs on the GUI thread from now on (GuiThreadCall.h).
    platform::gui::detail::setGuiLoopEnded(true);
    return ExitInstance();
}

BOOL CWinApp::PreTranslateMessage(MSG*)
{
    return FALSE;
}

HICON CWinApp::LoadIcon(UINT resourceId) const
{
    return ::LoadIconW(m_hInstance, MAKEINTRESOURCEW(resourceId));
}

CWinApp* AfxGetApp()
{
    return theApp;
}

CWnd* AfxGetMainWnd()
{
    return theApp ? theApp->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return ::GetModuleHandleW(nullptr);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT)
{
    CWnd* main = AfxGetMainWnd();
    std::wstring caption = theApp ? theApp->m_pszAppName : std::wstring();
    return ::MessageBoxW(main ? main->m_hWnd : nullptr, text, caption.c_str(), type);
}

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    ensureApplication();
    app->arguments.assign(argv, argv + argc);
    // Joined without quoting: "prog", "a b", "c" gives "a b c". The arguments vector keeps the
    // boundaries.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    app->m_lpCmdLine = platform::utf8ToWide(line);
    app->m_nThreadID = GetCurrentThreadId();
    if (!app->InitInstance()) {
        // InitInstance may have failed after making the main window, so it is destroyed before the
        // exit code is taken.
        if (app->m_pMainWnd)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
