// The base of every modal dialog: a CDialog run from a template built in memory, whose
// content is an item tree of up to three areas (top, middle in a drawn window that can
// scroll, bottom) stacked in a root column; and the stack of open dialogs through which a
// new dialog finds its parent.
#pragma once

#include "gui/DlgItem.h"
#include "gui/ItemLine.h"
#include "gui/MfcGuiWindow.h"

class DlgItemToolTipManager;

class Dialog : public CDialog, public DialogInterface {
public:
    Dialog();
    ~Dialog() override;

    CWnd* getCWnd() override { return this; }

    // CWnd / CDialog side
    BOOL PreTranslateMessage(MSG* message) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void OnSetFont(CFont* font) override;
    void OnOK() override;
    void OnCancel() override;
    virtual void onClose(bool cancelled);
    virtual bool canOk();
    virtual bool canCancel();
    virtual void onTimer(UINT id);

    void setTitle(const std::wstring& title);
    void setIcon(HICON icon);
    void setScrollable(bool on) { scrollable = on; }
    void setShowOnInit(bool on) { showOnInit = on; }
    void setCloseDisabled(bool on) { closeDisabled = on; }
    void setPlainKeys(bool on) { plainKeys = on; }
    void setAreaFlags(bool distributeX, bool distributeY, bool equalWidth, bool equalHeight);
    void setMaxSize(double width, double height);
    void setTop(DlgItem* item) { top = item; }
    void setMiddle(DlgItem* item) { middle = item; }
    void setBottom(DlgItem* item) { bottom = item; }
    void setToolTips(DlgItemToolTipManager* manager);

    // True when the dialog ended with IDOK. Without a parent (and with useContext) the
    // parent is the window below this dialog on the context stack, else the main window.
    bool DoModal(CWnd* parent, bool useContext);
    INT_PTR DoModal() override { return DoModal(nullptr, true) ? IDOK : IDCANCEL; }
    // The usual way to run a dialog: the parent is the top window, left disabled afterwards
    // when it was disabled before.
    bool DoModalLeavingParent();
    DlgItem* findItem(int id);
    void CalculateDialogSizes();

    ItemColAS* getRoot() const { return root.get(); }
    MfcGuiWindow* getMiddleWindow() const { return middleWindow.get(); }
    const std::vector<WORD>& getTemplate() const { return dialogTemplate; }
    int getResult() const { return result; }

    CWnd* focusWindow = nullptr;
    std::vector<RP<DlgItem>> eraseExcluded;
    bool positioned = false;
    bool topMost = false;
    bool minimizeBox = false;
    bool maximizeBox = false;
    bool resizable = false;
    bool hasCaption = true;
    int frameWidth = 0;
    int frameHeight = 0;

protected:
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
    void OnTimer(UINT_PTR id) override;
    BOOL OnEraseBkgnd(CDC* dc) override;

    std::wstring title;
    RP<DlgItemToolTipManager> toolTips;
    bool areaAlignment[4] = {false, true, true, true};
    bool showOnInit = true;
    CWnd* parent = nullptr;
    int result = 0;
    bool scrollable = false;
    bool closeDisabled = false;
    bool plainKeys = false;
    RP<MfcGuiWindow> middleWindow;
    RP<ItemColAS> root;
    RP<DlgItem> top;
    RP<DlgItem> middle;
    RP<DlgItem> bottom;
    HICON icon = nullptr;
    double maxWidth = 0;
    double maxHeight = 0;

private:
    void buildTemplate();
    std::vector<WORD> dialogTemplate;
};

// The process-wide stack of open dialog windows, bottom first (the main frame at the bottom).
class DlgContextHandler : public RPData {
public:
    static DlgContextHandler* getDefaultContext();
    void addDlg(CWnd* window);
    void exitDlg();
    // Takes the window out wherever it stands (a window that goes leaves no entry behind).
    void removeDlg(CWnd* window);
    CWnd* getTopMost() const;
    CWnd* getParent() const;
    size_t size() const { return windows.size(); }

private:
    std::vector<CWnd*> windows;
};

// The top window of the context when it exists, else the main window when it exists, else null.
CWnd* findTopWindow();
