// A top-level host window for an item tree, as a dialog or page is: it routes WM_COMMAND to
// the item with the control id and runs the dialog navigation on keyboard input.
#pragma once

#include "gui/DlgItem.h"
#include "platform/gui/AfxWnd.h"

class Host : public CWnd, public DialogInterface {
public:
    CWnd* getCWnd() override { return this; }
    DlgItem* root = nullptr;
    // Creates the window, 600 x 400 pixels.
    bool open()
    {
        return CreateEx(WS_EX_CONTROLPARENT, nullptr, L"Host", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 600, 400,
                        nullptr, nullptr);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND && root)
            if (DlgItem* item = root->findById(LOWORD(wParam)))
                item->handleWMCommand(HIWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
    BOOL PreTranslateMessage(MSG* message) override
    {
        if (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST)
            return ::IsDialogMessageW(m_hWnd, message);
        return FALSE;
    }
};
