// ListControl: a report-style list view (column headers, one row per record, text or an icon
// in each cell, single or multiple selection). The item keeps the whole table in its own
// model, so content objects can fill it before the window exists; creating the window, adding
// a column or refilling pushes the model into the list view. Icons are painted by the item
// (custom draw) at the cell's top-left corner. Long values can wrap in their cells instead of
// being cut (setWrapTexts). ListControlMSplit remembers the user's column
// widths in the settings file "lc.cfg" under the list's name.
#pragma once

#include "foundation/core/ObjList.h"
#include "gui/DlgItem.h"
#include "gui/GroupBoxAS.h"
#include "platform/gui/AfxCtrls.h"
#include "platform/gui/AfxGdi.h"
#include "platform/gui/CommCtrl.h"

#include <memory>
#include <string>
#include <vector>

class ListControlSplitEntry {
public:
    ListControlSplitEntry() = default;
    ListControlSplitEntry(const std::wstring& title, double width, int flags) : title(title), width(width), flags(flags) {}
    std::wstring title;
    double width = 0;  // layout units
    int flags = 1;     // 2 right-aligned, 4 centred, otherwise left-aligned
};

class ListControlValueEntry {
public:
    ListControlValueEntry() = default;
    ListControlValueEntry(const std::wstring& text, int icon) : text(text), icon(icon) {}
    std::wstring text;
    int icon = -1;  // index into the list's icons; -1 none
};

using ListRow = ObjList<ListControlValueEntry>;

// What the list view calls on its owner.
class MfcGuiListCtrlIfc {
public:
    virtual ~MfcGuiListCtrlIfc() = default;
    virtual void getSelectedRows(std::vector<int>& out) = 0;
    virtual void handleChangeEnd(const std::vector<int>& before) = 0;
    virtual void onDoubleClick(UINT flags, int x, int y) = 0;
    virtual void onRightButtonUp() = 0;
    // Enter: whether it does something on the list now (what a double click on the selected row
    // does), and doing it.
    virtual bool takesReturn() = 0;
    virtual void onReturn() = 0;
};

class MfcGuiListCtrl : public CListCtrl {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    MfcGuiListCtrlIfc* owner = nullptr;
    bool trackSelection = false;
};

class ListControl : public CWnd, public DlgItem, public MfcGuiListCtrlIfc {
public:
    ListControl(double width, double height);
    ~ListControl() override;

    // CWnd side (the host window)
    BOOL PreTranslateMessage(MSG* message) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual bool drawCellIcon(int row, int column, HDC dc);

    // DlgItem side
    int setId(int first) override;  // the list view takes first + 1
    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setEnabled(bool enabled) override;
    CWnd* getCWnd() override { return &listCtrl; }

    void setMultiSelect(bool on);  // before the window exists only
    // A list that shows every value in full without scrolling sideways: a text wider than its
    // column wraps at blanks onto more lines (the row grows), and the last column takes the
    // rest of the list's width. Off by default, as a Windows list view cuts such a text.
    void setWrapTexts(bool on);
    bool getWrapTexts() const { return (extendedStyle & LVS_EX_WRAPCELLTEXT) != 0; }
    void addColumn(const std::wstring& title, double width, bool leftAligned);
    void addColumn(const ListControlSplitEntry& column);
    void clearColumns();
    int getColumnCount() const { return columns.count(); }
    double getColumnWidth(int index) const;  // layout units; 0 outside the columns
    void setColumnWidth(int index, double width);
    bool addIcon(HICON icon, bool owned, int height, int width);
    bool setCell(unsigned row, unsigned column, const ListControlValueEntry& cell, bool force, bool grow);
    bool setCellText(unsigned row, unsigned column, const ListControlValueEntry& cell, bool grow);
    const ListControlValueEntry* getCell(int row, int column) const;  // null outside the model
    void addRow(const ListRow& row);
    bool insertRow(int index, const ListRow& row);
    void insertRowTexts(const std::vector<std::wstring>& texts, int index);
    void insertTwoColumnRow(const std::wstring& text0, const std::wstring& text1, int index);
    void setRows(const std::vector<std::vector<std::wstring>>& rows);
    void clearRows();
    void clearRowData();
    void refillRows();
    int getRowCount() const { return rows.count(); }
    int getSelectedIndex();
    void setSelected(int row, bool ensureVisible);
    void clearSelection();

    // MfcGuiListCtrlIfc
    void getSelectedRows(std::vector<int>& out) override;
    void handleChangeEnd(const std::vector<int>& before) override;
    void onDoubleClick(UINT flags, int x, int y) override;
    void onRightButtonUp() override {}
    bool takesReturn() override;
    void onReturn() override;

    RP<DlgHandler> selectionHandler;
    RP<DlgHandler> listChangedHandler;
    RP<DlgHandler> doubleClickHandler;

protected:
    // Whether the cell lies in the model (the ObjList indices are checked before use).
    bool inModel(unsigned row, unsigned column) const;
    bool updateModel(unsigned row, unsigned column, const ListControlValueEntry& cell, bool force, bool grow,
                     bool& unchanged, bool& iconRemoved);
    bool updateWindowCell(int row, int column, const ListControlValueEntry& cell, bool invalidate);
    void rebuildColumns();
    void buildImageList();

    MfcGuiListCtrl listCtrl;
    std::vector<std::unique_ptr<IconRessource>> icons;
    CImageList imageList;
    ObjList<ListControlSplitEntry> columns;
    ObjList<ListRow> rows;
    DWORD extendedStyle = LVS_EX_FULLROWSELECT;
    int selectedRow = 0;
    int lastSelectedRow = -1;
    bool multiSelect = false;
};

class ListControlMSplit : public ListControl {
public:
    ListControlMSplit(const std::wstring& name, double width, double height);
    ~ListControlMSplit() override;

    bool create(DialogInterface* parent) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Widths in pixels, one per column; another count is reported and ignored.
    bool setSplitSize(const std::vector<int>& widths);
    const std::wstring& getName() const { return name; }

    static constexpr int MAX_SAVED_WIDTH = 2048;

private:
    void saveWidths();

    std::wstring name;
    bool windowCreated = false;
};
