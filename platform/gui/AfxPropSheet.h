// The MFC-shaped property sheet and its pages. A page is a dialog made from its in-memory
// template (m_psp.pResource with PSP_DLGINDIRECT) when it is first shown; the sheet is a
// window holding a tab control ("SysTabControl32") and the pages over the tab control's
// display area. A modeless child sheet (PSH_MODELESS, Create with WS_CHILD) lives inside
// another window; Ctrl+Tab and Ctrl+Shift+Tab switch its pages.
#pragma once

#include "platform/gui/AfxCtrls.h"

#include <vector>

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    CPropertyPage();
    ~CPropertyPage() override;

    PROPSHEETPAGEW m_psp;

    // Called when the page becomes the active one (after it was created); the base
    // answers TRUE. OnKillActive when it stops being the active one (FALSE keeps it).
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    CPropertySheet* GetSheet() const { return sheet; }
    // A page leaves keyboard translation to its sheet and the windows around it.
    BOOL PreTranslateMessage(MSG* message) override;
    void OnOK() override;
    void OnCancel() override;

private:
    friend class CPropertySheet;
    CPropertySheet* sheet = nullptr;
};

class CPropertySheet : public CWnd {
public:
    CPropertySheet();
    explicit CPropertySheet(LPCWSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    PROPSHEETHEADERW m_psh;

    void AddPage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    // Creates the window of a page that has none yet, sized and placed like an active page
    // but hidden and not activated (no OnSetActive, the tab stays). TRUE when the page has its
    // window afterwards.
    BOOL CreatePageWindow(int index);
    CTabCtrl* GetTabControl() const;
    // Stacked tabs (before Create): the tabs wrap into rows (TCS_MULTILINE) instead of one
    // row with scroll arrows. Off by default.
    void EnableStackedTabs(BOOL stacked) { stackedTabs = stacked != FALSE; }
    // A modeless sheet: style -1 is WS_SYSMENU | WS_POPUP | WS_CAPTION | DS_MODALFRAME |
    // WS_VISIBLE; a child sheet passes WS_CHILD. The sheet's size fits its largest page
    // template (dialog units of the default GUI font) and the tab control's margins.
    virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnSize(UINT type, int cx, int cy) override;

    // The id of the tab control inside the sheet.
    static constexpr int TAB_CONTROL_ID = 0x3020;

private:
    friend class CPropertyPage;
    bool activate(int index, bool notifyTab);
    void placePage(CPropertyPage* page);
    // Creates the page's window from its template over the tab control's display area.
    bool makePageWindow(CPropertyPage* page, UINT extraFlags);
    std::vector<CPropertyPage*> pages;
    CTabCtrl tab;
    int active = -1;
    bool stackedTabs = false;
};

// Dialog units of the dialog font (4 horizontal units per average character width, 8
// vertical units per line) in pixels.
void dialogUnitsToPixels(int& x, int& y);
