// The tabbed pages of the main window: a dialog item that hosts a modeless, child-style
// property sheet inside an item tree, and its pages, each an item tree created when the page
// is first shown. Neither has a dialog resource: every page runs from a small template built
// in memory.
#pragma once

#include "gui/DlgItem.h"
#include "platform/gui/AfxPropSheet.h"

class DlgPropertyPage;

// What a page reports to its sheet.
class DlgPropertySheetIfc {
public:
    virtual ~DlgPropertySheetIfc() = default;
    virtual void pageActivated(DlgPropertyPage* page) = 0;
    virtual void pageRButtonUp(DlgPropertyPage* page) = 0;
};

// The sheet window: a plain Tab goes to the parent's dialog navigation, Ctrl+Tab switches pages.
class CtlCPropertySheet : public CPropertySheet {
public:
    BOOL PreTranslateMessage(MSG* message) override;
};

class DlgPropertyPage : public CPropertyPage, public DialogInterface, public RPData {
public:
    DlgPropertyPage();
    explicit DlgPropertyPage(const std::wstring& title);
    ~DlgPropertyPage() override;

    CWnd* getCWnd() override { return this; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    void setTitle(const std::wstring& title);
    const std::wstring& getTitle() const { return title; }
    void setItem(DlgItem* item) { content = item; }
    DlgItem* getItem() const { return content.get(); }
    DlgSize getContentSize();
    DlgItem* findItem(int id);
    int setPageNumbers(int first);
    int getPageNumber() const { return pageNumber; }
    bool Create(CWnd* sheetWindow, DlgPropertySheetIfc* sheet);
    bool isContentCreated() const { return created; }
    const std::vector<WORD>& getTemplate() const { return dialogTemplate; }

    CWnd* focusWindow = nullptr;

protected:
    void OnSize(UINT type, int cx, int cy) override;

private:
    RP<DlgItem> content;
    int pageNumber = 0;
    std::vector<WORD> dialogTemplate;
    bool created = false;
    std::wstring title;
    DlgPropertySheetIfc* sheetIfc = nullptr;
};

class DlgPropertySheet : public DlgItem, public DlgPropertySheetIfc {
public:
    DlgPropertySheet();
    ~DlgPropertySheet() override;

    int setId(int first) override;
    DlgItem* findById(int id) override;
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    DlgSize getSize(bool alongRow = false) override;
    void collectItems(std::vector<RP<DlgItem>>& out, int recursive) override;
    CWnd* getCWnd() override { return &sheet; }
    virtual void pageChanged(int index);

    void pageActivated(DlgPropertyPage* page) override;
    void pageRButtonUp(DlgPropertyPage* page) override;

    void addPage(DlgPropertyPage* page);
    void setActivePage(int index);
    int getActivePage();
    // Gives every page that has no window yet its window, hidden, without activating it (a
    // page otherwise gets its window at its first activation).
    void createPageWindows();
    void enableTabControl(bool enable);
    // Before create: the tabs wrap into as many rows as their titles need, so that every title
    // shows in full (the sheet grows by the extra rows); otherwise one row that scrolls.
    void setStackedTabs(bool stacked) { sheet.EnableStackedTabs(stacked); }
    void setFocus();
    DlgSize getMaxPageSize();
    DlgSize sheetSizeToPageSize(double w, double h) const;
    DlgSize pageSizeToSheetSize(double w, double h) const;
    const int* getTabMargins() const { return tabMargins; }
    DlgSize getPageAreaSize() const { return pageAreaSize; }
    int getPageCount() const { return static_cast<int>(pages.size()); }
    DlgPropertyPage* getPage(int index) const { return pages[static_cast<size_t>(index)].get(); }

    // The margins every sheet starts with, measured once per process on a scratch sheet.
    static const int* measuredMargins();

protected:
    CtlCPropertySheet sheet;
    double scale;
    int activePage = 0;
    DlgSize tabSize;
    DlgSize pageAreaSize;
    std::vector<RP<DlgPropertyPage>> pages;
    int tabMargins[4] = {0, 0, 0, 0};

private:
    void measureLiveMargins();
};
