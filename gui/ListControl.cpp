/*
 * Holds a table of columns, rows and icons in a model and mirrors it into a list view that fills a
 * host window. A change goes to the model first and reaches the list view only if that exists, so
 * a table filled early is pushed across by create: columns, then rows, then the selection. The
 * list view reports clicks, keys and selection changes to its owner, while its notifications and
 * custom draw arrive in the host's WindowProc. The derived list reads its column widths before
 * creation and writes them when the host is destroyed.
 */
#include "gui/ListControl.h"

#include "asn1/ASN1AVList.h"
#include "asn1/PobAccess.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "gui/ControlWindow.h"

#include <algorithm>

namespace {

// The highest index updateModel accepts, for rows and columns alike. It bounds how far a growing
// write can extend the model.
constexpr unsigned MAX_INDEX = 100000;

int columnFormat(int flags)
{
    return flags == 2 ? LVCFMT_RIGHT : flags == 4 ? LVCFMT_CENTER : LVCFMT_LEFT;
}

// Icon -1 marks each cell as text, so the cells are left to the list view's own drawing.
ListRow textRow(const std::vector<std::wstring>& texts)
{
    ListRow row;
    for (const std::wstring& t : texts)
        row.add(new ListControlValueEntry(t, -1));
    return row;
}

} // namespace

// ---- MfcGuiListCtrl ----

LRESULT MfcGuiListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The list view handles the click first, so its selection is up to date when the owner looks
    // at it. That handling may destroy the window, hence the check of m_hWnd before the owner is
    // called.
    if (owner && message == WM_LBUTTONDBLCLK) {
        LRESULT result = CListCtrl::WindowProc(message, wParam, lParam);
        if (m_hWnd)
            owner->onDoubleClick(static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return result;
    }
    // The owner is told before the list view. The message is not among the tracked ones below, so
    // it then takes the plain path to the base class.
    if (owner && message == WM_RBUTTONUP)
        owner->onRightButtonUp();
    // Enter on a row does what a double click on it does, where that does something: the list
    // then asks its dialog for the key, as a control that takes Enter answers WM_GETDLGCODE.
    if (owner && message == WM_GETDLGCODE && wParam == VK_RETURN && lParam &&
        reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN && owner->takesReturn())
        return CListCtrl::WindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
    // The key ends here: neither the list view nor the selection comparison below sees it.
    if (owner && message == WM_KEYDOWN && wParam == VK_RETURN && owner->takesReturn()) {
        owner->onReturn();
        return 0;
    }
    // Tracking is for multiple selection, where setMultiSelect turns it on. These are the key and
    // mouse messages after which the set of selected rows is compared.
    bool tracked = owner && trackSelection &&
                   (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP ||
                    message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN);
    if (!tracked)
        return CListCtrl::WindowProc(message, wParam, lParam);
    // The rows are noted before and compared after the list view has acted. With row 2 selected,
    // Shift+Down turns {2} into {2, 3}, which handleChangeEnd reports once; a key that leaves the
    // set as it was reports nothing.
    std::vector<int> before;
    owner->getSelectedRows(before);
    LRESULT result = CListCtrl::WindowProc(message, wParam, lParam);
    if (m_hWnd)
        owner->handleChangeEnd(before);
    return result;
}

// ---- ListControl ----

ListControl::ListControl(double width, double height)
{
    size = DlgSize{width, height};
    listCtrl.owner = this;
}

// The windows are destroyed here because their messages still reach this object's members, the
// list view's through its owner pointer.
ListControl::~ListControl()
{
    if (m_hWnd)
        DestroyWindow();  // takes the list view with it
    if (listCtrl.m_hWnd)
        listCtrl.DestroyWindow();
}

// Two numbers are used up: setId(100) gives the host 100 and the list view 101, and returns 102.
int ListControl::setId(int first)
{
    id = first;
    return first + 2;
}

// The single-selection style is chosen in create, so a later call is ignored to keep multiSelect
// in step with the window. Both fields change together because they decide which handler reports
// selections: selectionHandler for single, listChangedHandler for multiple.
void ListControl::setMultiSelect(bool on)
{
    if (m_hWnd)
        return;
    multiSelect = on;
    listCtrl.trackSelection = on;
}

void ListControl::setWrapTexts(bool on)
{
    // The bit is kept in extendedStyle as well, so a setting made before the window exists is
    // applied by create.
    extendedStyle = on ? extendedStyle | LVS_EX_WRAPCELLTEXT : extendedStyle & ~LVS_EX_WRAPCELLTEXT;
    if (listCtrl.m_hWnd)
        listCtrl.SetExtendedStyle(extendedStyle | LVS_EX_SUBITEMIMAGES);
}

bool ListControl::create(DialogInterface* parent)
{
    CTX_SCOPE("ListControl::create");
    if (m_hWnd)
        return false;
    // The host starts with an empty rectangle and gets its real place from resize.
    if (!CreateEx(getExStyle() | WS_EX_CONTROLPARENT, nullptr, nullptr, getStyle() | WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0},
                  parent ? parent->getCWnd() : nullptr, static_cast<UINT>(id)))
        return false;
    // This style lets the dialog's keyboard navigation go into the host and reach the list view
    // inside it.
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    // The list view is created without WS_VISIBLE and shown further down, once its styles and
    // images are set. LVS_SHOWSELALWAYS keeps the selected row marked while another control has
    // the focus.
    DWORD listStyle = WS_CHILD | WS_GROUP | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | (multiSelect ? 0u : LVS_SINGLESEL);
    if (!listCtrl.Create(listStyle, RECT{0, 0, 0, 0}, this, static_cast<UINT>(id + 1)))
        return false;
    listCtrl.SetExtendedStyle(extendedStyle | LVS_EX_SUBITEMIMAGES);
    listCtrl.ModifyStyleEx(0, WS_EX_DLGMODALFRAME);
    // Passes on an enabled state that was set while there was no window.
    setEnabled(enabled);
    buildImageList();
    listCtrl.ShowWindow(SW_SHOW);
    created = true;
    // The order matters: refillRows writes one cell per column, and a row must exist before it can
    // be selected. selectedRow is 0 unless setSelected was called earlier, so the first row starts
    // selected.
    rebuildColumns();
    refillRows();
    setSelected(selectedRow, true);
    return true;
}

// The first icon's size is used for the whole image list. The cells' pictures are not taken from
// it: drawCellIcon paints them straight from icons.
void ListControl::buildImageList()
{
    if (icons.empty())
        return;
    imageList.Create(icons.front()->getWidth(), icons.front()->getHeight(), ILC_COLOR24 | ILC_MASK, 2, 20);
    for (auto& icon : icons)
        imageList.Add(icon->getIcon());
    if (imageList.GetImageCount() > 0)
        listCtrl.SetImageList(&imageList, LVSIL_SMALL);
}

// Removes the first column until none is left, then inserts the model's columns at the current
// scale: a width of 60 at scale 1.5 becomes 90 pixels. The callers refill the rows afterwards.
void ListControl::rebuildColumns()
{
    if (!listCtrl.m_hWnd)
        return;
    while (listCtrl.DeleteColumn(0)) {
    }
    double scale = dlgScale();
    for (int i = 0; i < columns.count(); ++i) {
        const ListControlSplitEntry& c = *columns.at(i);
        listCtrl.InsertColumn(i, c.title.c_str(), columnFormat(c.flags), static_cast<int>(scale * c.width));
    }
}

// The host is moved first, because the list view is then fitted to the host's new client area.
void ListControl::resize(double scale, bool repaint)
{
    RECT r = computeRect(scale);
    controlwindow::moveTo(*this, r, repaint);
    if (listCtrl.m_hWnd && m_hWnd) {
        CRect client;
        GetClientRect(&client);
        listCtrl.MoveWindow(0, 0, client.Width(), client.Height(), repaint ? TRUE : FALSE);
    }
}

void ListControl::repaintItem()
{
    controlwindow::repaintNow(*this);
    controlwindow::repaintNow(listCtrl);
}

// Only the list view is switched; the host window keeps its state.
void ListControl::setEnabled(bool e)
{
    enabled = e;
    if (listCtrl.m_hWnd) {
        listCtrl.EnableWindow(e ? TRUE : FALSE);
        listCtrl.Invalidate();
    }
}

// Tab is handed to the parent window so that it can move the focus between controls instead of the
// key ending in the list.
BOOL ListControl::PreTranslateMessage(MSG* message)
{
    if ((message->message == WM_KEYDOWN || message->message == WM_KEYUP) && message->wParam == VK_TAB) {
        CWnd* parentWnd = GetParent();
        return parentWnd ? parentWnd->PreTranslateMessage(message) : FALSE;
    }
    return CWnd::PreTranslateMessage(message);
}

LRESULT ListControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (message == WM_NOTIFY && header) {
        // One click can send several of these notifications, including one for the row that loses
        // the selection. Going from row 2 to row 5, a moment with no selected row gives -1 and is
        // skipped, then 5 is reported once. lastSelectedRow is set before the handler runs, so a
        // further notification for the same row during the call is not reported again.
        if (!multiSelect && header->code == LVN_ITEMCHANGED && listCtrl.m_hWnd) {
            CTX_SCOPE("ListControl::WindowProc");
            int row = listCtrl.GetNextItem(-1, LVNI_SELECTED);
            if (row != -1 && row != lastSelectedRow) {
                lastSelectedRow = row;
                if (selectionHandler)
                    selectionHandler->handle(this);
                ctxPrintf(ctx, "%i", row);
            }
        } else if (header->code == NM_CUSTOMDRAW) {
            auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
            DWORD stage = draw->nmcd.dwDrawStage;
            // Asks the list view to go on notifying, first for each row and then for each cell.
            // The row and cell flags have the same value, so one answer serves both stages.
            if (stage == CDDS_PREPAINT || stage == CDDS_ITEMPREPAINT)
                return CDRF_NOTIFYSUBITEMDRAW;
            // A cell whose icon was drawn is finished, so the default drawing is skipped. For
            // other cells drawCellIcon returns false and the list view draws the text.
            if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) &&
                drawCellIcon(static_cast<int>(draw->nmcd.dwItemSpec), draw->iSubItem, draw->nmcd.hdc))
                return CDRF_SKIPDEFAULT;
        }
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

bool ListControl::drawCellIcon(int row, int column, HDC dc)
{
    if (row < 0 || column < 0 || !inModel(static_cast<unsigned>(row), static_cast<unsigned>(column)))
        return false;
    int icon = rows.at(row)->at(column)->icon;
    // Covers both -1, a text cell, and an index with no icon behind it.
    if (icon < 0 || static_cast<size_t>(icon) >= icons.size())
        return false;
    CRect bounds;
    if (!listCtrl.GetSubItemRect(row, column, LVIR_BOUNDS, bounds))
        return false;
    const IconRessource& r = *icons[static_cast<size_t>(icon)];
    DrawIconEx(dc, bounds.left, bounds.top, r.getIcon(), r.getWidth(), r.getHeight(), 0, nullptr, DI_NORMAL);
    return true;
}

// Yields flags 1 or 2; a centred column needs the overload that takes an entry.
void ListControl::addColumn(const std::wstring& title, double width, bool leftAligned)
{
    addColumn(ListControlSplitEntry(title, width, leftAligned ? 1 : 2));
}

// With a window present the columns are rebuilt from the model's widths, so a width the user has
// dragged returns to the stored one.
void ListControl::addColumn(const ListControlSplitEntry& column)
{
    columns.add(new ListControlSplitEntry(column));
    if (listCtrl.m_hWnd) {
        rebuildColumns();
        refillRows();
    }
}

// Empties the model alone. The list view keeps its columns until the next rebuildColumns.
void ListControl::clearColumns()
{
    columns.clear();
}

double ListControl::getColumnWidth(int index) const
{
    return index >= 0 && index < columns.count() ? columns.at(index)->width : 0.0;
}

// The model keeps layout units and the list view gets pixels: 120 at scale 1.25 is set as 150.
// Before the window exists the width just waits in the model for rebuildColumns.
void ListControl::setColumnWidth(int index, double width)
{
    if (index < 0 || index >= columns.count())
        return;
    columns.at(index)->width = width;
    if (listCtrl.m_hWnd)
        listCtrl.SetColumnWidth(index, static_cast<int>(width * dlgScale()) & 0xFFFF);
}

// Icons are numbered from 0 in the order they are added, and a cell's icon field refers to that
// number. Note that height comes before width.
bool ListControl::addIcon(HICON icon, bool owned, int height, int width)
{
    auto entry = std::make_unique<IconRessource>();
    entry->setPixelSize(height, width);
    entry->setIcon(icon, owned);
    icons.push_back(std::move(entry));
    return true;
}

// Rows can differ in length, so the column is checked against its own row, after the row index is
// known to be valid.
bool ListControl::inModel(unsigned row, unsigned column) const
{
    return row < static_cast<unsigned>(rows.count()) && column < static_cast<unsigned>(rows.at(static_cast<int>(row))->count());
}

// Writes one cell of the model and tells the caller what the window needs. False means the cell
// lies outside the model or above MAX_INDEX; unchanged means there is nothing to redraw.
bool ListControl::updateModel(unsigned row, unsigned column, const ListControlValueEntry& cell, bool force, bool grow,
                              bool& unchanged, bool& iconRemoved)
{
    unchanged = false;
    iconRemoved = false;
    if (row > MAX_INDEX || column > MAX_INDEX)
        return false;
    // Fills the gap up to the cell. With two rows, writing row 4, column 1 adds rows 2 to 4 and
    // gives row 4 two cells; rows 2 and 3 stay without cells.
    if (grow) {
        while (static_cast<unsigned>(rows.count()) <= row)
            rows.add(new ListRow);
        ListRow& cells = *rows.at(static_cast<int>(row));
        while (static_cast<unsigned>(cells.count()) <= column)
            cells.add(new ListControlValueEntry);
    }
    if (!inModel(row, column))
        return false;
    ListControlValueEntry& stored = *rows.at(static_cast<int>(row))->at(static_cast<int>(column));
    if (stored.text == cell.text && stored.icon == cell.icon && !force) {
        unchanged = true;
        return true;
    }
    // Must be worked out before the cell is overwritten. The list view does not know of the
    // painted icon, so updateWindowCell has to have that area redrawn.
    iconRemoved = stored.icon != -1 && cell.icon == -1;
    stored = cell;
    return true;
}

// Returns true without touching the window when the cell is unchanged or no window exists yet.
bool ListControl::setCell(unsigned row, unsigned column, const ListControlValueEntry& cell, bool force, bool grow)
{
    bool unchanged = false;
    bool iconRemoved = false;
    if (!updateModel(row, column, cell, force, grow, unchanged, iconRemoved))
        return false;
    if (unchanged || !m_hWnd || !listCtrl.m_hWnd)
        return true;
    return updateWindowCell(static_cast<int>(row), static_cast<int>(column), cell, iconRemoved);
}

// Changes the model alone, icon included, even while the window is open; refillRows brings it to
// the screen.
bool ListControl::setCellText(unsigned row, unsigned column, const ListControlValueEntry& cell, bool grow)
{
    bool unchanged = false;
    bool iconRemoved = false;
    return updateModel(row, column, cell, false, grow, unchanged, iconRemoved);
}

const ListControlValueEntry* ListControl::getCell(int row, int column) const
{
    if (row < 0 || column < 0 || !inModel(static_cast<unsigned>(row), static_cast<unsigned>(column)))
        return nullptr;
    return rows.at(row)->at(column);
}

bool ListControl::updateWindowCell(int row, int column, const ListControlValueEntry& cell, bool invalidate)
{
    // Appends empty rows until the wanted one exists: for row 3 in a list of one row, three are
    // added.
    while (listCtrl.GetItemCount() < row + 1)
        listCtrl.InsertItem(listCtrl.GetItemCount(), L"");
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    // An icon cell gets empty text, since its picture is painted by drawCellIcon. The local string
    // has to live until SetItem has returned.
    std::wstring text = cell.icon == -1 ? cell.text : std::wstring();
    item.pszText = const_cast<LPWSTR>(text.c_str());
    BOOL result = listCtrl.SetItem(&item);
    if (cell.icon != -1 || invalidate) {
        CRect bounds;
        if (listCtrl.GetSubItemRect(row, column, LVIR_BOUNDS, bounds))
            listCtrl.InvalidateRect(&bounds);
    }
    return result != FALSE;
}

// Adds to the model alone; an open window shows the row after refillRows.
void ListControl::addRow(const ListRow& row)
{
    rows.add(new ListRow(row));
}

bool ListControl::insertRow(int index, const ListRow& row)
{
    // An index equal to the row count is allowed and appends.
    if (index < 0 || index > rows.count())
        return false;
    return rows.insert(index, new ListRow(row));
}

// An index outside the table, such as -1, appends the row. The whole list is refilled because the
// rows after the new one move down.
void ListControl::insertRowTexts(const std::vector<std::wstring>& texts, int index)
{
    ListRow row = textRow(texts);
    if (!insertRow(index, row))
        addRow(row);
    if (listCtrl.m_hWnd)
        refillRows();
}

void ListControl::insertTwoColumnRow(const std::wstring& text0, const std::wstring& text1, int index)
{
    insertRowTexts({text0, text1}, index);
}

void ListControl::setRows(const std::vector<std::vector<std::wstring>>& texts)
{
    rows.clear();
    for (const auto& r : texts)
        rows.add(new ListRow(textRow(r)));
    if (listCtrl.m_hWnd)
        refillRows();
}

void ListControl::clearRows()
{
    rows.clear();
    refillRows();
}

// Unlike clearRows, this leaves the rows on screen, so a caller can build a new table and then
// refill once.
void ListControl::clearRowData()
{
    rows.clear();
}

void ListControl::refillRows()
{
    if (!listCtrl.m_hWnd)
        return;
    // With an equal row count the cells are overwritten in place, which keeps the selection.
    // Otherwise the rows are deleted and inserted again by updateWindowCell as their cells are
    // written.
    if (listCtrl.GetItemCount() != rows.count())
        listCtrl.DeleteAllItems();
    for (int r = 0; r < rows.count(); ++r) {
        for (int c = 0; c < columns.count(); ++c) {
            const ListRow& cells = *rows.at(r);
            if (c < cells.count()) {
                // Copied because setCell assigns its argument to this same model cell. It is
                // forced because the cell equals itself, and an unchanged cell would not be sent
                // to the window.
                ListControlValueEntry cell = *cells.at(c);
                setCell(static_cast<unsigned>(r), static_cast<unsigned>(c), cell, true, false);
            } else {
                // The row is shorter than the table, so the cell is blanked to remove text left
                // from an earlier filling.
                updateWindowCell(r, c, ListControlValueEntry(), false);
            }
        }
    }
}

// Before the window exists this is the row remembered for create. Afterwards it is the first
// selected row, or -1 if none is selected.
int ListControl::getSelectedIndex()
{
    if (!m_hWnd || !listCtrl.m_hWnd)
        return selectedRow;
    for (int i = 0; i < listCtrl.GetItemCount(); ++i)
        if (listCtrl.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED)
            return i;
    return -1;
}

void ListControl::setSelected(int row, bool ensureVisible)
{
    if (!m_hWnd || !listCtrl.m_hWnd) {
        selectedRow = row;
        return;
    }
    // An index outside the table selects row 0, so -1 does not clear the selection; clearSelection
    // does that.
    if (row < 0 || row >= rows.count())
        row = 0;
    listCtrl.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    if (ensureVisible && listCtrl.IsWindowVisible()) {
        int top = listCtrl.GetTopIndex();
        int perPage = listCtrl.GetCountPerPage();
        // Scrolls only if the row is out of view: with row 10 on top and 8 rows per page, rows 10
        // to 17 stay put and row 18 scrolls.
        if (row < top || row >= top + perPage)
            listCtrl.EnsureVisible(row, TRUE);
    }
}

void ListControl::clearSelection()
{
    if (!listCtrl.m_hWnd)
        return;
    // The search restarts from the top because each found row has just been deselected. Without
    // the break, a row that refuses the change would be found again forever.
    for (int i = listCtrl.GetNextItem(-1, LVNI_SELECTED); i != -1; i = listCtrl.GetNextItem(-1, LVNI_SELECTED))
        if (!listCtrl.SetItemState(i, 0, LVIS_SELECTED))
            break;
    // Lets the same row be reported again when it is next selected.
    lastSelectedRow = -1;
}

// The rows come out in ascending order, so handleChangeEnd can compare two results directly.
void ListControl::getSelectedRows(std::vector<int>& out)
{
    out.clear();
    if (!listCtrl.m_hWnd)
        return;
    for (int i = listCtrl.GetNextItem(-1, LVNI_SELECTED); i != -1; i = listCtrl.GetNextItem(i, LVNI_SELECTED))
        out.push_back(i);
}

void ListControl::handleChangeEnd(const std::vector<int>& before)
{
    CTX_SCOPE("ListControl::handleChangeEnd");
    std::vector<int> now;
    getSelectedRows(now);
    if (now == before)
        return;
    ctxPrintf(ctx, "ListControl list changed");
    if (listChangedHandler)
        listChangedHandler->handle(this);
}

void ListControl::onDoubleClick(UINT, int x, int y)
{
    if (!doubleClickHandler)
        return;
    // A click below the last row gives -1 and is ignored.
    int row = listCtrl.HitTest(CPoint(x, y));
    if (row >= 0 && row < rows.count()) {
        // The handler receives just the list and can ask it for the selected row, so the clicked
        // row is selected first where it differs.
        if (getSelectedIndex() != row)
            setSelected(row, true);
        doubleClickHandler->handle(this);
    }
}

// Asked both when the dialog offers the key and when the key arrives.
bool ListControl::takesReturn()
{
    return doubleClickHandler && getSelectedIndex() >= 0;
}

void ListControl::onReturn()
{
    if (takesReturn())
        doubleClickHandler->handle(this);
}

// ---- ListControlMSplit ----

ListControlMSplit::ListControlMSplit(const std::wstring& n, double width, double height)
    : ListControl(width, height), name(n)
{
}

// Once the base destructor runs, WM_DESTROY would reach ListControl::WindowProc instead of this
// class, and the widths would not be stored.
ListControlMSplit::~ListControlMSplit()
{
    if (m_hWnd)
        DestroyWindow();  // while this object still saves the widths on WM_DESTROY
}

bool ListControlMSplit::create(DialogInterface* parent)
{
    {
        // Read before the window exists, so the widths go into the model and the base class
        // creates the columns with them. The columns must already have been added, or setSplitSize
        // rejects the count.
        PobAccess settings(new PobAccessDefaultConfig(UniString(L"lc.cfg")));
        std::vector<int> widths;
        ASN1AVListOInt entry(UniString(name), &widths);
        if (settings.readEntry(entry))
            setSplitSize(widths);
    }
    bool ok = ListControl::create(parent);
    // Until this is set, WM_DESTROY writes nothing, so a failed creation leaves the stored widths
    // alone.
    if (ok)
        windowCreated = true;
    return ok;
}

bool ListControlMSplit::setSplitSize(const std::vector<int>& widths)
{
    CTX_SCOPE("ListControlMSplit::setSplitSize");
    if (ctxIsTraced(ctx))
        for (int w : widths)
            ctxPrintf(ctx, "%i", w);
    if (static_cast<int>(widths.size()) != getColumnCount()) {
        reportFormlessError(ctx, "invalid split count %i != %i", getColumnCount(), static_cast<int>(widths.size()));
        return false;
    }
    // Stored widths are pixels, while setColumnWidth expects layout units: 150 pixels at scale
    // 1.25 become 120.
    double scale = dlgScale();
    for (size_t i = 0; i < widths.size(); ++i)
        setColumnWidth(static_cast<int>(i), widths[i] / scale);
    return true;
}

// Widths are read from the list view, so columns the user has dragged are included. A width of
// 3000 is stored as 2048.
void ListControlMSplit::saveWidths()
{
    std::vector<int> widths;
    for (int i = 0; i < getColumnCount(); ++i)
        widths.push_back(std::min(listCtrl.GetColumnWidth(i), MAX_SAVED_WIDTH));
    PobAccess settings(new PobAccessDefaultConfig(UniString(L"lc.cfg")));
    ASN1AVListOInt entry(UniString(name), &widths);
    settings.writeEntry(entry);
}

LRESULT ListControlMSplit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A parent gets WM_DESTROY before its children are destroyed, so the list view can still be
    // asked for its widths here.
    if (message == WM_DESTROY && windowCreated && listCtrl.m_hWnd)
        saveWidths();
    return ListControl::WindowProc(message, wParam, lParam);
}
