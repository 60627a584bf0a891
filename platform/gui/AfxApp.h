// The MFC-shaped application and threads: CWinThread, AfxBeginThread, CWinApp, the
// application's main window, AfxMessageBox. The GUI thread is the thread that first uses
// the GUI (it creates the Qt application); a worker never touches a window directly: its
// calls into windows are queued to the GUI thread (see WinUser.h).
#pragma once

#include "platform/gui/AfxWnd.h"

#include <atomic>
#include <string>
#include <vector>

using AFX_THREADPROC = UINT (*)(LPVOID);

#define CREATE_SUSPENDED 0x00000004u
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define STILL_ACTIVE 259u
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

struct ThreadHandleState;

// A worker thread (an std::thread; threads are never killed). With m_bAutoDelete (the
// default) the object deletes itself when its function returns; otherwise its owner
// deletes it after the thread ended (wait on m_hThread).
class CWinThread {
public:
    CWinThread();
    CWinThread(AFX_THREADPROC proc, LPVOID param);
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0);
    DWORD ResumeThread();          // starts a thread created suspended; the previous suspend count
    BOOL SetThreadPriority(int priority);
    int GetThreadPriority() const { return priority; }
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* message);

    HANDLE m_hThread = nullptr;     // a handle for WaitForSingleObject / GetExitCodeThread
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    CWnd* m_pMainWnd = nullptr;

protected:
    AFX_THREADPROC proc = nullptr;
    LPVOID param = nullptr;
    int priority = THREAD_PRIORITY_NORMAL;

private:
    friend struct ThreadStarter;
    ThreadHandleState* handleState = nullptr;
};

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, void* security = nullptr);
// The handle functions for thread handles made here (m_hThread); other handles are refused.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode);

// The application: one object per program. InitInstance makes the main window (m_pMainWnd);
// Run runs the GUI loop until the main window is destroyed or PostQuitMessage (no call of
// another thread runs on the GUI thread after it, see GuiThreadCall.h); ExitInstance gives the
// exit code.
class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;
    BOOL PreTranslateMessage(MSG* message) override;
    HICON LoadIcon(UINT resourceId) const;
    HICON LoadStandardIcon(LPCWSTR name) const { return ::LoadIconW(nullptr, name); }

    std::wstring m_pszAppName;
    std::wstring m_lpCmdLine;            // the arguments after the program name, joined by blanks
    std::vector<std::string> arguments;  // all arguments, the program first
    HINSTANCE m_hInstance = nullptr;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
// Runs the program's CWinApp: InitInstance, Run, ExitInstance. Returns the exit code.
int AfxWinMain(int argc, char** argv);
