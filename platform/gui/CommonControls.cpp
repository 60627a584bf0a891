// The common controls: list view (report mode), tree view, tab control and tool tips, over
// QTreeWidget, QTabBar and QToolTip. Notifications reach the parent as WM_NOTIFY.
#include "platform/gui/internal/Core.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionTabWidgetFrame>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <set>

namespace platform::gui::detail {

namespace {

// Item data kept beside Qt's own roles. Images are stored per column, while the program's lParam
// is stored in column 0 and stands for the whole row. The selected image and the callback mark are
// used by the tree view only. The numbers begin above Qt::UserRole, so they cannot collide with
// the roles Qt reads itself.
constexpr int ImageRole = Qt::UserRole + 1;
constexpr int SelImageRole = Qt::UserRole + 2;
constexpr int ParamRole = Qt::UserRole + 3;
constexpr int TextCallbackRole = Qt::UserRole + 4;

// Turns a text argument into a string without touching the callback marker, which is not a valid
// address. *callback is written in each case, so callers can store it straight away; both the
// marker and null give an empty string.
std::wstring textArg(LPCWSTR text, bool* callback)
{
    *callback = text == LPSTR_TEXTCALLBACKW;
    if (*callback || !text)
        return std::wstring();
    return std::wstring(text);
}

// Copies as much of the text as fits and terminates it: "hello" into a buffer of 4 gives "hel" and
// the zero. A missing buffer, the callback marker or a size of 0 or less leaves everything
// untouched.
void copyOut(const std::wstring& text, LPWSTR buffer, int size)
{
    if (!buffer || buffer == LPSTR_TEXTCALLBACKW || size <= 0)
        return;
    // The size is at least 1 here, so the subtraction cannot wrap around to a huge unsigned
    // number.
    size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
}

// Win32 rectangles end just outside the area, whereas QRect::right() is the last pixel inside.
// Adding the width avoids being one short: a QRect at (10, 5) of 20 by 8 becomes 10, 5, 30, 13.
RECT toRect(const QRect& q)
{
    RECT r;
    r.left = q.left();
    r.top = q.top();
    r.right = q.left() + q.width();
    r.bottom = q.top() + q.height();
    return r;
}

// For notifications that say nothing beyond their code. The return value is the parent's answer.
LRESULT notifyCode(WindowRec* r, UINT code)
{
    NMHDR nm;
    nm.code = code;
    return notifyParentNm(r, &nm);
}

// ---- list view ------------------------------------------------------------------------------------

struct ListViewState : ControlState {
    // The image lists belong to the program: they are set and handed back by message but not
    // destroyed here. The small list is the one whose images are drawn and measured; the other two
    // are only kept for LVM_GETIMAGELIST.
    HIMAGELIST small = nullptr;
    HIMAGELIST normal = nullptr;
    HIMAGELIST stateList = nullptr;
    DWORD exStyle = 0;
    // The number of columns the program has made. It can be 0 while the Qt widget still has one
    // column, so bounds checks on cells use max(columns, 1) and checks on columns use the plain
    // number.
    int columns = 0;
    // One LVCFMT_ value per program column. Inserting and deleting columns must change it together
    // with the count, because it is indexed without a further check.
    std::vector<int> formats;
    // Set while the code itself changes rows, so that the selection signals Qt sends meanwhile are
    // not passed on to the parent.
    bool quiet = false;
    std::map<int, UINT> states;  // row → LVIS_SELECTED | LVIS_FOCUSED, as last reported
};

// The cast is unchecked: call it only for a record whose state was made by createListView.
ListViewState* lvState(WindowRec* r)
{
    return static_cast<ListViewState*>(r->state.get());
}

// Null when the record has no widget or one of another kind; the window procedures rely on this to
// fall back to default handling.
QTreeWidget* treeWidget(WindowRec* r)
{
    return qobject_cast<QTreeWidget*>(r->widget.data());
}

// Reads the state from Qt at the moment of the call. A row outside the list has no item and gives
// 0.
UINT rowState(QTreeWidget* t, int row)
{
    QTreeWidgetItem* item = t->topLevelItem(row);
    if (!item)
        return 0;
    return (item->isSelected() ? LVIS_SELECTED : 0) | (t->currentItem() == item ? LVIS_FOCUSED : 0);
}

// Takes the present states as the new baseline without telling the parent. It is needed after a
// row is inserted or deleted, because the map is keyed by row number: with row 5 selected and row
// 2 removed, the same item is now row 4, and the old map would make that look like two changes.
// Rows without any state are left out.
void snapshotStates(WindowRec* r)
{
    QTreeWidget* t = treeWidget(r);
    ListViewState* s = lvState(r);
    s->states.clear();
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        if (UINT st = rowState(t, i))
            s->states[i] = st;
}

// Qt only signals that something changed, while the parent expects one LVN_ITEMCHANGED per row
// with old and new state. The two are bridged by comparing the present states with those last
// reported. A second signal for the same user action finds no difference and sends nothing.
void reportStateChanges(WindowRec* r)
{
    QTreeWidget* t = treeWidget(r);
    ListViewState* s = lvState(r);
    if (!t || s->quiet)
        return;
    std::map<int, UINT> now;
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        if (UINT st = rowState(t, i))
            now[i] = st;
    // The union of both maps, since a row that lost its state is missing from the new one and a
    // row that gained it is missing from the old one.
    std::set<int> rows;
    for (auto& e : s->states)
        rows.insert(e.first);
    for (auto& e : now)
        rows.insert(e.first);
    std::map<int, UINT> before = s->states;
    // Stored before the first notification goes out. A handler that changes the selection brings
    // this function in again, and the inner call then compares with the right baseline instead of
    // reporting the same rows twice.
    s->states = now;
    std::uint64_t serial = r->serial;
    // deselections first, as the list view reports them
    std::vector<int> order(rows.begin(), rows.end());
    // Moves the rows that lose their selection to the front and otherwise keeps the ascending
    // order. When the selection goes from row 5 to row 2, the order {2, 5} becomes {5, 2}, so a
    // handler does not see two selected rows in a single-selection list.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        bool da = (before[a] & LVIS_SELECTED) && !(now[a] & LVIS_SELECTED);
        bool db = (before[b] & LVIS_SELECTED) && !(now[b] & LVIS_SELECTED);
        return da && !db;
    });
    for (int row : order) {
        UINT o = before.count(row) ? before[row] : 0;
        UINT n = now.count(row) ? now[row] : 0;
        if (o == n)
            continue;
        NMLISTVIEW nm;
        nm.hdr.code = LVN_ITEMCHANGED;
        nm.iItem = row;
        nm.uChanged = LVIF_STATE;
        nm.uOldState = o;
        nm.uNewState = n;
        // Looked up again for each row, because a handler of an earlier notification may have
        // removed it; the lParam then stays 0.
        if (QTreeWidgetItem* item = t->topLevelItem(row))
            nm.lParam = static_cast<LPARAM>(item->data(0, ParamRole).toLongLong());
        notifyParentNm(r, &nm.hdr);
        // The handler may have destroyed the window, and with it the widget and the state used by
        // the loop. The serial number tells this from a record that is still the same window.
        if (!liveSerial(r, serial))
            return;
    }
}

// A list view's header reaches the list's right edge, as the system's header control does:
// the room after the last column is drawn as an empty header item.
// The widget of a list view or tree view. One without rows that holds the focus marks it where
// its first row would stand, as a list with rows marks its current row.
class ItemTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTreeWidget::paintEvent(event);
        if (!hasFocus() || topLevelItemCount() > 0)
            return;
        // A style option for a row that does not exist, used to ask the style how tall one would
        // be. It needs some text and the HasDisplay feature so that a line of text is counted in
        // the height.
        QStyleOptionViewItem row;
        row.initFrom(this);
        row.text = QStringLiteral("X");
        row.features = QStyleOptionViewItem::HasDisplay;
        const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), this).height();
        QPainter painter(viewport());
        // At least two pixels high, so that the mark keeps a visible shape whatever height the
        // style answers.
        drawFocusMark(&painter, QRect(0, 0, viewport()->width(), std::max(height, 2)), QColor());
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QTreeWidget::focusInEvent(event);
        // The mark for an empty list is drawn in paintEvent and depends on the focus, so a focus
        // change has to ask for a repaint; focusOutEvent does the same to remove it.
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QTreeWidget::focusOutEvent(event);
        viewport()->update();
    }
};

// Adds two things to Qt's header: it can stretch the last column to the list's edge, and it paints
// whatever room is left after the last column as an empty section. Resizing the header refits at
// once, while changes to the columns go through fitLastSectionLater.
class ListHeader : public QHeaderView {
public:
    explicit ListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    // With fillLast the last column ends where the list does, whatever the other columns and
    // the list's width do.
    bool fillLast = false;
    void fitLastSection()
    {
        if (!fillLast || count() == 0)
            return;
        // The last column as it stands on the screen, turned into its logical number, because
        // sizes and positions are asked for by logical number.
        const int last = logicalIndex(count() - 1);
        // What is left from the start of the last column to the edge: with a width of 300 and a
        // start at 220 it gets 80. If the other columns already take more than the width, it falls
        // back to the minimum and the list scrolls sideways.
        const int size = std::max(viewport()->width() - sectionPosition(last), minimumSectionSize());
        // Resizing emits sectionResized, which is connected back to the list when cells wrap.
        // Leaving an already fitting column alone keeps that from starting needless layouts.
        if (size != sectionSize(last))
            resizeSection(last, size);
    }

    // After the program has set up all its columns (a column inserted alone is the last one
    // until the next comes).
    void fitLastSectionLater()
    {
        // Queued, so it runs once control is back in the event loop. Several columns inserted in a
        // row each queue a call; the first one fits the column and the rest find the size already
        // right.
        if (fillLast)
            QMetaObject::invokeMethod(this, &ListHeader::fitLastSection, Qt::QueuedConnection);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QHeaderView::resizeEvent(e);
        fitLastSection();
    }

    void paintEvent(QPaintEvent* e) override
    {
        QHeaderView::paintEvent(e);
        // The right edge of the last column in viewport coordinates, scrolling included; without
        // columns the empty section starts at 0 and covers the whole header.
        const int end = count() > 0 ? sectionViewportPosition(logicalIndex(count() - 1)) + sectionSize(logicalIndex(count() - 1))
                                    : 0;
        if (end >= viewport()->width())
            return;
        QPainter painter(viewport());
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = QRect(end, 0, viewport()->width() - end, viewport()->height());
        // One past the last real section, so the style does not take the empty room for an
        // existing column.
        opt.section = count();
        opt.position = QStyleOptionHeader::End;
        opt.text.clear();
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &painter, this);
    }
};

// Draws the cells of both list views and tree views, with the tree flag choosing where images and
// texts come from and ruling out custom draw. Qt may still paint or measure the widget after its
// window record has ended, so the record is used only after the serial number has been checked.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(WindowRec* r, QObject* parent, bool tree) : QStyledItemDelegate(parent), record(r), serial(r->serial), tree(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // customDraw returns true when the parent has taken over the cell's content; only
        // otherwise does Qt draw it.
        if (!tree && liveSerial(record, serial) && customDraw(painter, option, index))
            return;
        QStyledItemDelegate::paint(painter, option, index);
    }

    // A wrapping list's rows: the view asks without a width, so the cell's text is laid out
    // at its column's width here.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QTreeWidget* t = !tree && liveSerial(record, serial) ? treeWidget(record) : nullptr;
        if (!t || !t->wordWrap())
            return QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem o(option);
        // The base class wraps the text at the width of this rectangle, so the column's width goes
        // in here. The height only has to be positive.
        o.rect = QRect(0, 0, t->columnWidth(index.column()), std::max(1, option.rect.height()));
        o.features |= QStyleOptionViewItem::WrapText;
        return QStyledItemDelegate::sizeHint(o, index);
    }

protected:
    // Both painting and measuring in the base class go through this function, so the image chosen
    // here also counts in the cell's size. The image number comes first, then its picture, and a
    // text supplied by the parent replaces the stored one.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!liveSerial(record, serial))
            return;
        int image = -1;
        HIMAGELIST list = nullptr;
        if (tree) {
            list = treeImageList();
            image = treeImage(index, option->state & QStyle::State_Selected);
        } else {
            list = lvState(record)->small;
            QVariant v = index.data(ImageRole);
            // A cell that was never given an image has no value under ImageRole; it must not be
            // read as 0, which would be the first image of the list.
            image = v.isValid() ? v.toInt() : -1;
            if (index.column() > 0 && !(lvState(record)->exStyle & LVS_EX_SUBITEMIMAGES))
                image = -1;
        }
        const QImage* picture = imageListImage(list, image);
        if (picture) {
            option->icon = QIcon(QPixmap::fromImage(*picture));
            option->decorationSize = picture->size();
            option->features |= QStyleOptionViewItem::HasDecoration;
        } else {
            // Cleared explicitly, together with the feature bit, so that no room is kept for an
            // icon in a cell without a picture.
            option->icon = QIcon();
            option->features &= ~QStyleOptionViewItem::HasDecoration;
        }
        // The item's stored text is empty in this case. The parent is asked each time the item is
        // drawn or measured, so a changed text shows up with the next repaint.
        if (tree && index.data(TextCallbackRole).toBool())
            option->text = toQ(treeCallbackText(index));
        // In a wrapping list a short text stands level with the first line of its neighbours.
        if (option->features & QStyleOptionViewItem::WrapText)
            option->displayAlignment = (option->displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    }

private:
    // These three are defined further down, after the tree's state type and dispInfo, which they
    // need.
    HIMAGELIST treeImageList() const;
    int treeImage(const QModelIndex& index, bool selected) const;
    std::wstring treeCallbackText(const QModelIndex& index) const;

    // Runs the custom draw exchange for one cell: first the list stage, then, if the parent asks
    // for it, the row stage, then the cell stage. The return value says that the parent draws the
    // content. Qt paints cell by cell, so the list and row stages are repeated for each cell and a
    // handler must not count on seeing them once per repaint.
    bool customDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        QTreeWidget* t = treeWidget(record);
        if (!t)
            return false;
        // The rectangles sent to the parent are in the control's coordinates, with header and
        // frame counted, while the painter works in the viewport. For a viewport at (1, 24) a cell
        // at the viewport's top has rc.top 24, and the origin (-1, -24) takes that offset out
        // again when drawing.
        QPoint origin = -t->viewport()->pos();
        painter->save();
        DcImpl* dc = newPainterDc(record, painter, origin, option.rect);
        NMLVCUSTOMDRAW cd;
        cd.nmcd.hdr.code = NM_CUSTOMDRAW;
        cd.nmcd.hdc = hdcOf(dc);
        cd.nmcd.dwDrawStage = CDDS_PREPAINT;
        cd.nmcd.rc = toRect(t->viewport()->rect().translated(t->viewport()->pos()));
        LRESULT result = notifyParentNm(record, &cd.nmcd.hdr);
        bool skip = false;
        // The parent can destroy the window while handling a notification, so the record is
        // checked before each further stage.
        if (liveSerial(record, serial) && (result & CDRF_NOTIFYITEMDRAW)) {
            cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index.row());
            cd.nmcd.uItemState = (option.state & QStyle::State_Selected) ? CDIS_SELECTED : 0;
            // Taken from column 0 whatever cell is painted, because the row's lParam is stored
            // only there.
            cd.nmcd.lItemlParam = static_cast<LPARAM>(index.siblingAtColumn(0).data(ParamRole).toLongLong());
            // The row stage describes the whole row, so the cell's rectangle is widened to the
            // viewport; the cell stage below goes back to the cell's own rectangle.
            QRect row = option.rect;
            row.setLeft(0);
            row.setRight(t->viewport()->width());
            cd.nmcd.rc = toRect(row.translated(t->viewport()->pos()));
            cd.iSubItem = 0;
            result = notifyParentNm(record, &cd.nmcd.hdr);
            if (liveSerial(record, serial) && (result & CDRF_NOTIFYSUBITEMDRAW)) {
                cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                cd.iSubItem = index.column();
                cd.nmcd.rc = toRect(option.rect.translated(t->viewport()->pos()));
                result = notifyParentNm(record, &cd.nmcd.hdr);
                // The last stage that was sent decides: if the cell stage was asked for, its
                // answer replaces the one given for the row.
                skip = result & CDRF_SKIPDEFAULT;
            } else {
                skip = result & CDRF_SKIPDEFAULT;
            }
        }
        // The device context draws through the painter, so it ends before the painter is restored
        // and goes on to the default drawing.
        deletePaintDc(dc);
        painter->restore();
        if (skip) {
            // the background and selection are still the list's; the content is the owner's
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            opt.text.clear();
            opt.icon = QIcon();
            // The panel carries background and selection. It covers the cell, including anything
            // the parent drew during the first exchange, which is why the parent is notified again
            // below.
            QApplication::style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
            painter->save();
            // The first context is already deleted, so the second notification needs a new one and
            // its handle has to replace the old value in the structure. A parent that skips the
            // default therefore draws its content in this second call.
            DcImpl* again = newPainterDc(record, painter, origin, option.rect);
            cd.nmcd.hdc = hdcOf(again);
            cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
            cd.iSubItem = index.column();
            cd.nmcd.rc = toRect(option.rect.translated(t->viewport()->pos()));
            if (liveSerial(record, serial))
                notifyParentNm(record, &cd.nmcd.hdr);
            deletePaintDc(again);
            painter->restore();
        }
        return skip;
    }

    // Not owned. Use it only together with liveSerial and the serial number below.
    WindowRec* record;
    std::uint64_t serial;
    bool tree;
};

void setColumnCount(QTreeWidget* t, int n)
{
    // The Qt widget keeps at least one column even when the program has none, so rows inserted
    // before the first column have a cell for their text and lParam.
    t->setColumnCount(std::max(n, 1));
}

// Copies one cell within its row. The lParam stays where it is, in column 0, because it belongs to
// the row and must not travel with a column.
void moveCell(QTreeWidgetItem* item, int from, int to)
{
    item->setText(to, item->text(from));
    item->setData(to, ImageRole, item->data(from, ImageRole));
    item->setTextAlignment(to, Qt::Alignment(QFlag(item->textAlignment(from))));
}

Qt::Alignment alignmentOf(int fmt)
{
    // Only the lowest two bits hold the alignment; other bits in fmt are ignored, and a value that
    // is neither right nor centred counts as left.
    return (fmt & 3) == LVCFMT_RIGHT ? Qt::AlignRight | Qt::AlignVCenter
         : (fmt & 3) == LVCFMT_CENTER ? Qt::AlignHCenter | Qt::AlignVCenter
                                       : Qt::AlignLeft | Qt::AlignVCenter;
}

void applyListViewStyle(WindowRec* r)
{
    // Called at creation and again on WM_STYLECHANGED, so settings that follow from style bits
    // belong here and not in createListView.
    QTreeWidget* t = treeWidget(r);
    t->setSelectionMode((r->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    t->setHeaderHidden(r->style & LVS_NOCOLUMNHEADER);
    t->setFrameShape((r->exStyle & WS_EX_CLIENTEDGE) || (r->style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
}

// A list view's header (made in createListView).
ListHeader* listHeader(QTreeWidget* t)
{
    // The cast is unchecked and holds only for list views; a tree view keeps Qt's own header.
    return static_cast<ListHeader*>(t->header());
}

// LVS_EX_WRAPCELLTEXT: texts wrap at blanks and rows take their own heights, laid out again
// whenever a column changes its width; the last column fills the rest of the list.
void applyCellWrap(QTreeWidget* t, bool on)
{
    ListHeader* header = listHeader(t);
    t->setWordWrap(on);
    // With uniform heights Qt measures one row and uses the result for the rest, which is quicker
    // but would cut off wrapped rows.
    t->setUniformRowHeights(!on);
    header->fillLast = on;
    QObject::disconnect(header, &QHeaderView::sectionResized, t, nullptr);
    if (on) {
        QObject::connect(header, &QHeaderView::sectionResized, t, [header](int logical) {
            // The last column is excluded because fitLastSection resizes it itself; reacting to
            // that change would make the fit answer its own signal.
            if (header->count() > 0 && logical != header->logicalIndex(header->count() - 1))
                header->fitLastSection();
        });
        // Queued, so that the rows are measured after the header has finished the change, with the
        // last column already fitted.
        QObject::connect(header, &QHeaderView::sectionResized, t, &QTreeView::doItemsLayout, Qt::QueuedConnection);
    }
    header->fitLastSectionLater();
    t->doItemsLayout();
}

QWidget* createListView(WindowRec* r, QWidget* parent)
{
    // The state must exist before the widget is bound and its signals are connected, as the
    // handlers and the delegate read it without a null check.
    r->state = std::make_unique<ListViewState>();
    auto* t = new ItemTree(parent);
    // Bound before anything about it is set: the accessibility interface made at the first
    // change is then the window layer's table, not Qt's tree.
    bindWidget(r, t);
    t->setRootIsDecorated(false);
    t->setItemsExpandable(false);
    t->setUniformRowHeights(true);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setAllColumnsShowFocus(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setHeader(new ListHeader(t));
    // Qt's own stretching is turned off so that the program's column widths hold; when wrapping
    // asks for a filled last column, ListHeader does it.
    t->header()->setStretchLastSection(false);
    t->header()->setSectionsMovable(false);
    // One empty title gives the widget its single starting column while the program has not
    // inserted any.
    t->setHeaderLabels(QStringList() << QString());
    t->setItemDelegate(new ListDelegate(r, t, false));
    // Captured by value together with the record. The signals can arrive while the window is being
    // torn down, and the serial number keeps the handlers from using a record that has ended.
    std::uint64_t serial = r->serial;
    QObject::connect(t, &QTreeWidget::itemSelectionChanged, [r, serial] {
        if (liveSerial(r, serial))
            reportStateChanges(r);
    });
    // Selection and current row change through separate signals. Both lead to the same comparison,
    // which sends only what is new.
    QObject::connect(t, &QTreeWidget::currentItemChanged, [r, serial](QTreeWidgetItem*, QTreeWidgetItem*) {
        if (liveSerial(r, serial))
            reportStateChanges(r);
    });
    // Needs the widget to be bound, since it looks it up through the record.
    applyListViewStyle(r);
    return t;
}

QTreeWidgetItem* lvItem(QTreeWidget* t, int row)
{
    // The checked way from a row number to its item: null for a negative number and for one past
    // the end.
    return row >= 0 && row < t->topLevelItemCount() ? t->topLevelItem(row) : nullptr;
}

// Writes the fields named in the mask into one cell. A column outside the list is ignored without
// an error, and the lParam is accepted only with column 0. State is left to setLvState, which
// needs the row to be in the widget.
void setLvItem(WindowRec* r, QTreeWidgetItem* item, const LVITEMW* it)
{
    int col = it->iSubItem;
    ListViewState* s = lvState(r);
    if (col < 0 || col >= std::max(s->columns, 1))
        return;
    if (it->mask & LVIF_TEXT) {
        bool callback = false;
        item->setText(col, toQ(textArg(it->pszText, &callback)));
    }
    if (it->mask & LVIF_IMAGE)
        item->setData(col, ImageRole, it->iImage);
    if ((it->mask & LVIF_PARAM) && col == 0)
        item->setData(0, ParamRole, QVariant::fromValue<qlonglong>(it->lParam));
    // Applied with each write, so a new row takes over the format of its column; without any
    // program column, format 0 stands for left.
    item->setTextAlignment(col, alignmentOf(col < static_cast<int>(s->formats.size()) ? s->formats[static_cast<size_t>(col)] : 0));
}

void setLvState(WindowRec* r, int row, UINT state, UINT mask)
{
    QTreeWidget* t = treeWidget(r);
    QTreeWidgetItem* item = lvItem(t, row);
    if (!item)
        return;
    if (mask & LVIS_SELECTED) {
        // In a single-selection list the other rows are cleared first, so that at no time two rows
        // are selected.
        if ((state & LVIS_SELECTED) && (r->style & LVS_SINGLESEL)) {
            for (QTreeWidgetItem* other : t->selectedItems())
                if (other != item)
                    other->setSelected(false);
        }
        item->setSelected(state & LVIS_SELECTED);
    }
    if (mask & LVIS_FOCUSED) {
        // The row only becomes the current one. NoUpdate keeps Qt from selecting it as well, as
        // LVIS_FOCUSED and LVIS_SELECTED are independent here.
        if (state & LVIS_FOCUSED)
            t->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        else if (t->currentItem() == item)
            t->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
}

LRESULT notifyClick(WindowRec* r, UINT code, LPARAM point)
{
    QTreeWidget* t = treeWidget(r);
    NMITEMACTIVATE nm;
    nm.hdr.code = code;
    nm.ptAction.x = GET_X_LPARAM(point);
    nm.ptAction.y = GET_Y_LPARAM(point);
    // The mouse position counts from the control's corner, while Qt looks up items in the viewport
    // below the header.
    QPoint vp = QPoint(nm.ptAction.x, nm.ptAction.y) - t->viewport()->pos();
    QTreeWidgetItem* item = t->itemAt(vp);
    // A click on the empty area is reported too, with -1 as the row, so handlers must check iItem
    // before using it.
    nm.iItem = item ? t->indexOfTopLevelItem(item) : -1;
    nm.iSubItem = item ? t->columnAt(vp.x()) : 0;
    return notifyParentNm(r, &nm.hdr);
}

LRESULT listViewProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    QTreeWidget* t = r ? treeWidget(r) : nullptr;
    if (!t)
        return DefWindowProcW(h, message, wParam, lParam);
    ListViewState* s = lvState(r);
    // For most list messages wParam is a row or column. It passes through INT_PTR so that a -1
    // sent by the caller arrives as -1.
    int row = static_cast<int>(static_cast<INT_PTR>(wParam));
    std::uint64_t serial = r->serial;
    switch (message) {
    case LVM_INSERTCOLUMNW: {
        auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!c)
            return -1;
        // A position past the end appends the column, and a negative one puts it first.
        int index = std::clamp(row, 0, s->columns);
        int n = s->columns + 1;
        setColumnCount(t, n);
        // Qt adds its new column at the right end, so the cells move over to make room. Going from
        // right to left keeps the sources intact: with three columns and an insertion at 1, column
        // 2 goes to 3, then 1 to 2, and column 1 is emptied.
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = t->topLevelItem(i);
            for (int k = n - 1; k > index; --k)
                moveCell(item, k - 1, k);
            item->setText(index, QString());
            item->setData(index, ImageRole, QVariant());
        }
        QTreeWidgetItem* header = t->headerItem();
        // The old widths are collected before s->columns grows; the new one is then put in at the
        // position and all are set again, because Qt's widths did not move with the contents.
        std::vector<int> widths;
        for (int k = 0; k < s->columns; ++k)
            widths.push_back(t->columnWidth(k));
        for (int k = n - 1; k > index; --k)
            header->setText(k, header->text(k - 1));
        bool callback = false;
        header->setText(index, (c->mask & LVCF_TEXT) ? toQ(textArg(c->pszText, &callback)) : QString());
        int fmt = (c->mask & LVCF_FMT) ? c->fmt : LVCFMT_LEFT;
        s->formats.insert(s->formats.begin() + index, fmt);
        header->setTextAlignment(index, alignmentOf(fmt));
        widths.insert(widths.begin() + index, (c->mask & LVCF_WIDTH) ? c->cx : 50);
        s->columns = n;
        for (int k = 0; k < n; ++k)
            t->setColumnWidth(k, widths[static_cast<size_t>(k)]);
        // Deferred, since more columns may follow directly and this one would be stretched only
        // for a moment.
        listHeader(t)->fitLastSectionLater();
        return index;
    }
    case LVM_DELETECOLUMN: {
        if (row < 0 || row >= s->columns)
            return FALSE;
        int n = s->columns;
        // Read before the columns move, so that each remaining column can get its own width back
        // afterwards.
        std::vector<int> widths;
        for (int k = 0; k < n; ++k)
            widths.push_back(t->columnWidth(k));
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = t->topLevelItem(i);
            // From left to right, the opposite of insertion: deleting column 1 of 4 copies 2 to 1
            // and then 3 to 2. The last column is now a spare copy and goes with the column count.
            for (int k = row; k < n - 1; ++k)
                moveCell(item, k + 1, k);
        }
        QTreeWidgetItem* header = t->headerItem();
        for (int k = row; k < n - 1; ++k)
            header->setText(k, header->text(k + 1));
        widths.erase(widths.begin() + row);
        s->formats.erase(s->formats.begin() + row);
        s->columns = n - 1;
        setColumnCount(t, s->columns);
        // The widget keeps one column when the program has none left, so its title has to be
        // cleared by hand.
        if (s->columns == 0)
            header->setText(0, QString());
        for (int k = 0; k < s->columns; ++k)
            t->setColumnWidth(k, widths[static_cast<size_t>(k)]);
        listHeader(t)->fitLastSectionLater();
        return TRUE;
    }
    case LVM_SETCOLUMNWIDTH: {
        if (row < 0 || row >= std::max(s->columns, 1))
            return FALSE;
        int width = static_cast<short>(LOWORD(lParam));
        // Both automatic widths use the same Qt call, which takes the wider of the contents and a
        // visible header title.
        if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
            t->resizeColumnToContents(row);
        else
            t->setColumnWidth(row, width);
        listHeader(t)->fitLastSectionLater();
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: return row >= 0 && row < s->columns ? t->columnWidth(row) : 0;
    case LVM_GETCOLUMNW:
    case LVM_SETCOLUMNW: {
        auto* c = reinterpret_cast<LVCOLUMNW*>(lParam);
        if (!c || row < 0 || row >= s->columns)
            return FALSE;
        QTreeWidgetItem* header = t->headerItem();
        if (message == LVM_GETCOLUMNW) {
            if (c->mask & LVCF_TEXT)
                copyOut(fromQ(header->text(row)), c->pszText, c->cchTextMax);
            if (c->mask & LVCF_WIDTH)
                c->cx = t->columnWidth(row);
            if (c->mask & LVCF_FMT)
                c->fmt = s->formats[static_cast<size_t>(row)];
        } else {
            bool callback = false;
            if (c->mask & LVCF_TEXT)
                header->setText(row, toQ(textArg(c->pszText, &callback)));
            if (c->mask & LVCF_WIDTH) {
                t->setColumnWidth(row, c->cx);
                listHeader(t)->fitLastSectionLater();
            }
            if (c->mask & LVCF_FMT)
                s->formats[static_cast<size_t>(row)] = c->fmt;
        }
        return TRUE;
    }
    case LVM_INSERTITEMW: {
        auto* it = reinterpret_cast<const LVITEMW*>(lParam);
        // A row starts with its column 0; the other cells are filled afterwards through
        // LVM_SETITEMW or LVM_SETITEMTEXTW.
        if (!it || it->iSubItem != 0)
            return -1;
        // A position past the end appends, so a caller can pass a very large number to add a row
        // last. The position really used is returned.
        int index = std::clamp(it->iItem, 0, t->topLevelItemCount());
        auto* item = new QTreeWidgetItem;
        // Inserting can make Qt change the current row. That is the widget's doing and not the
        // user's, so it stays unreported, as does an initial state given with the row.
        s->quiet = true;
        // The item goes in before it is filled, because setLvState finds it by its row number.
        // From here on the widget owns it.
        t->insertTopLevelItem(index, item);
        LVITEMW copy = *it;
        copy.iSubItem = 0;
        setLvItem(r, item, &copy);
        if (it->mask & LVIF_STATE)
            setLvState(r, index, it->state, it->stateMask);
        s->quiet = false;
        // The rows below have new numbers now, so the baseline for later comparisons is taken
        // afresh.
        snapshotStates(r);
        return index;
    }
    case LVM_SETITEMW:
    case LVM_SETITEMTEXTW: {
        auto* it = reinterpret_cast<const LVITEMW*>(lParam);
        if (!it)
            return FALSE;
        // LVM_SETITEMW names the row inside the structure, LVM_SETITEMTEXTW in wParam.
        int index = message == LVM_SETITEMW ? it->iItem : row;
        QTreeWidgetItem* item = lvItem(t, index);
        if (!item)
            return FALSE;
        LVITEMW copy = *it;
        // The text message does not require the caller to set a mask, so whatever is in it is
        // replaced.
        if (message == LVM_SETITEMTEXTW)
            copy.mask = LVIF_TEXT;
        setLvItem(r, item, &copy);
        if (message == LVM_SETITEMW && (it->mask & LVIF_STATE))
            setLvState(r, index, it->state, it->stateMask);
        return TRUE;
    }
    case LVM_GETITEMW:
    case LVM_GETITEMTEXTW: {
        auto* it = reinterpret_cast<LVITEMW*>(lParam);
        if (!it)
            return FALSE;
        int index = message == LVM_GETITEMW ? it->iItem : row;
        QTreeWidgetItem* item = lvItem(t, index);
        if (!item || it->iSubItem < 0 || it->iSubItem >= std::max(s->columns, 1))
            return message == LVM_GETITEMW ? FALSE : 0;
        std::wstring text = fromQ(item->text(it->iSubItem));
        if (message == LVM_GETITEMTEXTW) {
            copyOut(text, it->pszText, it->cchTextMax);
            // The number of characters copied without the terminator: a text of 5 in a buffer of 4
            // gives 3, and a size of 0 gives 0.
            return static_cast<LRESULT>(std::min<size_t>(text.size(), static_cast<size_t>(std::max(it->cchTextMax - 1, 0))));
        }
        if (it->mask & LVIF_TEXT)
            copyOut(text, it->pszText, it->cchTextMax);
        if (it->mask & LVIF_IMAGE) {
            QVariant v = item->data(it->iSubItem, ImageRole);
            it->iImage = v.isValid() ? v.toInt() : -1;
        }
        if (it->mask & LVIF_PARAM)
            it->lParam = static_cast<LPARAM>(item->data(0, ParamRole).toLongLong());
        if (it->mask & LVIF_STATE)
            it->state = rowState(t, index) & it->stateMask;
        return TRUE;
    }
    case LVM_GETITEMCOUNT: return t->topLevelItemCount();
    case LVM_DELETEITEM: {
        QTreeWidgetItem* item = lvItem(t, row);
        if (!item)
            return FALSE;
        // Removing a selected or current row makes Qt pick another one and signal it; the parent
        // is not told, and the baseline is rebuilt below.
        s->quiet = true;
        // Taking the item out hands its ownership back to the caller, so it is deleted here.
        delete t->takeTopLevelItem(row);
        s->quiet = false;
        snapshotStates(r);
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        s->quiet = true;
        t->clear();
        s->quiet = false;
        s->states.clear();
        return TRUE;
    case LVM_GETNEXTITEM: {
        UINT flags = static_cast<UINT>(lParam);
        int n = t->topLevelItemCount();
        // The search begins after the given row, so -1 starts at the top and each result can be
        // passed in again to find the next. With rows 1 and 4 selected, LVNI_SELECTED gives 1,
        // then 4, then -1. If both flags are set, a row has to meet both.
        for (int i = row + 1; i < n; ++i) {
            UINT st = rowState(t, i);
            if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED))
                continue;
            if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED))
                continue;
            return i;
        }
        return -1;
    }
    case LVM_SETITEMSTATE: {
        auto* it = reinterpret_cast<const LVITEMW*>(lParam);
        if (!it)
            return FALSE;
        if (row == -1) {
            for (int i = 0; i < t->topLevelItemCount(); ++i)
                setLvState(r, i, it->state, it->stateMask);
        } else if (!lvItem(t, row)) {
            return FALSE;
        } else {
            setLvState(r, row, it->state, it->stateMask);
        }
        return TRUE;
    }
    case LVM_GETITEMSTATE: return static_cast<LRESULT>(rowState(t, row) & static_cast<UINT>(lParam));
    case LVM_GETSELECTEDCOUNT: return static_cast<LRESULT>(t->selectedItems().size());
    case LVM_ENSUREVISIBLE:
        if (QTreeWidgetItem* item = lvItem(t, row))
            t->scrollToItem(item);
        return TRUE;
    case LVM_GETTOPINDEX: {
        // One pixel inside the viewport, which lies on the first row even when there is a border
        // at the very edge.
        QTreeWidgetItem* top = t->itemAt(QPoint(1, 1));
        return top ? t->indexOfTopLevelItem(top) : 0;
    }
    case LVM_GETCOUNTPERPAGE: {
        int rowHeight = t->topLevelItemCount() > 0 ? t->visualItemRect(t->topLevelItem(0)).height() : 0;
        // Without a row to measure, an estimate from the font is used; it also keeps the division
        // below from dividing by zero.
        if (rowHeight <= 0)
            rowHeight = t->fontMetrics().height() + 4;
        return std::max(t->viewport()->height() / rowHeight, 0);
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        QTreeWidgetItem* item = lvItem(t, row);
        if (!out || !item)
            return FALSE;
        // Column and code come in through the rectangle that will receive the answer, so they are
        // read before anything is written to it.
        int sub = message == LVM_GETSUBITEMRECT ? out->top : 0;
        int code = out->left;
        if (sub < 0 || sub >= std::max(s->columns, 1))
            return FALSE;
        QRect v = t->visualItemRect(item);
        // Column 0 with LVIR_BOUNDS means the whole row and keeps the rectangle found above. Other
        // combinations take the single cell.
        if (message == LVM_GETSUBITEMRECT && !(sub == 0 && code == LVIR_BOUNDS)) {
            QModelIndex index = t->model()->index(row, sub);
            v = t->visualRect(index);
            if (code == LVIR_ICON) {
                QVariant image = item->data(sub, ImageRole);
                // A cell without an image, or a list without small images, answers with an icon
                // area of width 0 at the cell's left edge.
                int w = 0;
                if (image.isValid() && image.toInt() >= 0 && s->small) {
                    int cx = 0;
                    ImageList_GetIconSize(s->small, &cx, nullptr);
                    w = cx;
                }
                v.setWidth(w);
            }
        } else if (code == LVIR_ICON || code == LVIR_LABEL) {
            v = t->visualRect(t->model()->index(row, 0));
        }
        *out = toRect(v.translated(t->viewport()->pos()));
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        QPoint vp = QPoint(info->pt.x, info->pt.y) - t->viewport()->pos();
        // The viewport check keeps a point on the header from being matched with a row.
        QTreeWidgetItem* item = t->viewport()->rect().contains(vp) ? t->itemAt(vp) : nullptr;
        info->iItem = item ? t->indexOfTopLevelItem(item) : -1;
        // To the right of the last column there is no column and Qt answers -1; the hit then
        // counts for column 0.
        info->iSubItem = item ? std::max(t->columnAt(vp.x()), 0) : 0;
        info->flags = item ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
        return info->iItem;
    }
    case LVM_SETIMAGELIST: {
        // Picks the member to replace by reference, so reading the old handle and storing the new
        // one work alike for the three kinds. The old handle is returned because the program still
        // owns it.
        HIMAGELIST& slot = wParam == LVSIL_SMALL ? s->small : wParam == LVSIL_STATE ? s->stateList : s->normal;
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        t->viewport()->update();
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == LVSIL_SMALL ? s->small : wParam == LVSIL_STATE ? s->stateList : s->normal);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = s->exStyle;
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        // Bits outside the mask keep their value: mask 0x20 with value 0x20 turns on full row
        // selection and leaves the rest alone, and mask 0x20 with value 0 turns it off.
        s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Switching the wrapping rebuilds connections and lays out the rows, so it is done only
        // when that bit has really changed.
        if ((old ^ s->exStyle) & LVS_EX_WRAPCELLTEXT)
            applyCellWrap(t, (s->exStyle & LVS_EX_WRAPCELLTEXT) != 0);
        t->viewport()->update();
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    case LVM_SETBKCOLOR: return TRUE;
    case LVM_GETBKCOLOR: return RGB(255, 255, 255);
    case LVM_REDRAWITEMS: t->viewport()->update(); return TRUE;
    case LVM_GETHEADER: return 0;
    case LVM_SETITEMCOUNT: return TRUE;
    case LVM_SCROLL:
        t->horizontalScrollBar()->setValue(t->horizontalScrollBar()->value() + static_cast<int>(wParam));
        // lParam is a distance in pixels, but the vertical scroll bar of this widget counts rows
        // by default, so it is divided by the height of the font. With a height of 16, 40 pixels
        // scroll by 2 rows.
        t->verticalScrollBar()->setValue(t->verticalScrollBar()->value() + static_cast<int>(lParam) / std::max(1, t->fontMetrics().height()));
        return TRUE;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_STYLECHANGED: applyListViewStyle(r); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: notifyCode(r, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS); return 0;
    case WM_KEYDOWN: {
        NMLVKEYDOWN nm;
        nm.hdr.code = LVN_KEYDOWN;
        nm.wVKey = static_cast<WORD>(wParam);
        // The parent hears of the key before the list acts on it. If its handler closes the
        // window, the key must not be passed on, hence the check that follows.
        notifyParentNm(r, &nm.hdr);
        if (liveSerial(r, serial))
            DefWindowProcW(h, message, wParam, lParam);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK: {
        // The list handles the button first, so that the selection is already up to date when the
        // parent receives the click.
        DefWindowProcW(h, message, wParam, lParam);
        if (liveSerial(r, serial))
            notifyClick(r, message == WM_LBUTTONUP ? NM_CLICK : message == WM_RBUTTONUP ? NM_RCLICK : NM_DBLCLK, lParam);
        return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

// ---- tree view ------------------------------------------------------------------------------------

struct TreeState : ControlState {
    // Owned by the program, like the image lists of a list view.
    HIMAGELIST normal = nullptr;
    bool quiet = false;
    // The items that exist, which makes it the test of a handle's validity: handles are plain item
    // pointers, so each insertion must add to this set and each deletion must take out.
    std::set<QTreeWidgetItem*> items;
    QTreeWidgetItem* current = nullptr;
    // Why the selection is about to change. It is set around the default handling of a key or a
    // mouse press and passed on by selectionChanged.
    UINT action = TVC_UNKNOWN;
};

TreeState* tvState(WindowRec* r)
{
    return static_cast<TreeState*>(r->state.get());
}

HTREEITEM hOf(QTreeWidgetItem* item)
{
    return reinterpret_cast<HTREEITEM>(item);
}

QTreeWidgetItem* itemOf(WindowRec* r, HTREEITEM h)
{
    // The pointer is only compared with those in the set and not followed, so a handle of a
    // deleted item, or a marker such as TVI_ROOT, gives null instead of reading freed memory.
    auto* item = reinterpret_cast<QTreeWidgetItem*>(h);
    return tvState(r)->items.count(item) ? item : nullptr;
}

UINT tvItemState(QTreeWidget* t, QTreeWidgetItem* item)
{
    // Null is allowed, since there may be no previous or no new selection to describe.
    if (!item)
        return 0;
    return (item->isExpanded() ? TVIS_EXPANDED : 0) | (t->currentItem() == item ? TVIS_SELECTED : 0) |
           (item->font(0).bold() ? TVIS_BOLD : 0);
}

// Describes an item for a notification, with zeros when there is none. The text is not included; a
// handler that needs it asks with TVM_GETITEMW.
void fillTvItem(WindowRec* r, QTreeWidgetItem* item, TVITEMW& out)
{
    QTreeWidget* t = treeWidget(r);
    out.hItem = hOf(item);
    out.state = tvItemState(t, item);
    out.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
    out.lParam = item ? static_cast<LPARAM>(item->data(0, ParamRole).toLongLong()) : 0;
    out.iImage = item ? item->data(0, ImageRole).toInt() : 0;
    out.iSelectedImage = item ? item->data(0, SelImageRole).toInt() : 0;
    out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
}

// Asks the parent for the parts of an item named in the mask. The parent may write into the buffer
// or point pszText at a string of its own, so callers read result->pszText and not the buffer.
LRESULT dispInfo(WindowRec* r, QTreeWidgetItem* item, UINT mask, TVITEMW* result, wchar_t* buffer, int size)
{
    NMTVDISPINFOW info;
    info.hdr.code = TVN_GETDISPINFOW;
    fillTvItem(r, item, info.item);
    // Replaces the mask set by fillTvItem, so that the parent sees only what is wanted from it.
    info.item.mask = mask;
    info.item.pszText = buffer;
    info.item.cchTextMax = size;
    LRESULT l = notifyParentNm(r, &info.hdr);
    *result = info.item;
    return l;
}

} // namespace

HIMAGELIST ListDelegate::treeImageList() const
{
    return tvState(record)->normal;
}

int ListDelegate::treeImage(const QModelIndex& index, bool selected) const
{
    QTreeWidget* t = treeWidget(record);
    QTreeWidgetItem* item = t ? t->itemFromIndex(index) : nullptr;
    if (!item)
        return -1;
    int image = item->data(0, selected ? SelImageRole : ImageRole).toInt();
    // An ordinary image number is used directly. Only items marked with I_IMAGECALLBACK cost a
    // notification each time they are drawn.
    if (image != I_IMAGECALLBACK)
        return image;
    TVITEMW got;
    // Both images are asked for in one go, and the one that fits the selection state is taken from
    // the answer.
    dispInfo(record, item, TVIF_IMAGE | TVIF_SELECTEDIMAGE, &got, nullptr, 0);
    return selected ? got.iSelectedImage : got.iImage;
}

std::wstring ListDelegate::treeCallbackText(const QModelIndex& index) const
{
    QTreeWidget* t = treeWidget(record);
    QTreeWidgetItem* item = t ? t->itemFromIndex(index) : nullptr;
    if (!item)
        return std::wstring();
    // Stays alive until the result has been copied into a string, since got.pszText normally
    // points into it.
    wchar_t buffer[1024] = {};
    TVITEMW got;
    dispInfo(record, item, TVIF_TEXT, &got, buffer, 1024);
    return got.pszText ? std::wstring(got.pszText) : std::wstring();
}

namespace {

// Qt reports the change after making it, whereas TVN_SELCHANGINGW must be refusable. So the
// question is put to the parent afterwards, and a nonzero answer is carried out by selecting the
// previous item again. TVN_SELCHANGEDW follows only after consent.
void selectionChanged(WindowRec* r, QTreeWidgetItem* now, QTreeWidgetItem* before)
{
    TreeState* s = tvState(r);
    QTreeWidget* t = treeWidget(r);
    if (s->quiet)
        return;
    std::uint64_t serial = r->serial;
    NMTREEVIEWW nm;
    nm.action = s->action;
    // The previous item may be one that has just been deleted; the set is asked before its data is
    // read.
    if (before && s->items.count(before))
        fillTvItem(r, before, nm.itemOld);
    if (now)
        fillTvItem(r, now, nm.itemNew);
    nm.hdr.code = TVN_SELCHANGINGW;
    if (notifyParentNm(r, &nm.hdr)) {
        if (liveSerial(r, serial)) {
            // Going back is itself a change of the current item; without the flag it would start
            // another round of questions.
            s->quiet = true;
            t->setCurrentItem(before && s->items.count(before) ? before : nullptr);
            s->quiet = false;
        }
        return;
    }
    if (!liveSerial(r, serial))
        return;
    nm.hdr.code = TVN_SELCHANGEDW;
    notifyParentNm(r, &nm.hdr);
}

// Works like selectionChanged: Qt has already opened or closed the item when the parent is asked,
// and a refusal turns it back.
void expansionChanged(WindowRec* r, QTreeWidgetItem* item, bool expanded)
{
    TreeState* s = tvState(r);
    if (s->quiet || !s->items.count(item))
        return;
    std::uint64_t serial = r->serial;
    NMTREEVIEWW nm;
    nm.action = expanded ? TVE_EXPAND : TVE_COLLAPSE;
    fillTvItem(r, item, nm.itemNew);
    // The item has changed already, so its state is rewritten to what it was before: closed while
    // it is about to open, open while it is about to close.
    nm.itemNew.state &= ~TVIS_EXPANDED;
    if (!expanded)
        nm.itemNew.state |= TVIS_EXPANDED;
    nm.hdr.code = TVN_ITEMEXPANDINGW;
    if (notifyParentNm(r, &nm.hdr)) {
        if (liveSerial(r, serial)) {
            s->quiet = true;
            item->setExpanded(!expanded);
            s->quiet = false;
        }
        return;
    }
    if (!liveSerial(r, serial))
        return;
    // Filled again for the second notification, because the state now has to show the result and
    // the parent may have changed the item in between.
    fillTvItem(r, item, nm.itemNew);
    nm.hdr.code = TVN_ITEMEXPANDEDW;
    notifyParentNm(r, &nm.hdr);
    if (liveSerial(r, serial) && treeWidget(r))
        treeWidget(r)->viewport()->update();
}

void applyTreeStyle(WindowRec* r)
{
    QTreeWidget* t = treeWidget(r);
    // Either style brings the expand buttons at the top level, since Qt has one setting for both.
    t->setRootIsDecorated(r->style & (TVS_LINESATROOT | TVS_HASBUTTONS));
    t->setFrameShape((r->exStyle & WS_EX_CLIENTEDGE) || (r->style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
}

QWidget* createTreeView(WindowRec* r, QWidget* parent)
{
    r->state = std::make_unique<TreeState>();
    auto* t = new ItemTree(parent);
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setItemDelegate(new ListDelegate(r, t, true));
    std::uint64_t serial = r->serial;
    // The connections carry the serial number so that signals sent while the widget is going away
    // do not reach a record that has ended.
    QObject::connect(t, &QTreeWidget::currentItemChanged, [r, serial](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (liveSerial(r, serial))
            selectionChanged(r, now, before);
    });
    QObject::connect(t, &QTreeWidget::itemExpanded, [r, serial](QTreeWidgetItem* item) {
        if (liveSerial(r, serial))
            expansionChanged(r, item, true);
    });
    QObject::connect(t, &QTreeWidget::itemCollapsed, [r, serial](QTreeWidgetItem* item) {
        if (liveSerial(r, serial))
            expansionChanged(r, item, false);
    });
    bindWidget(r, t);
    // After bindWidget, because it finds the widget through the record.
    applyTreeStyle(r);
    return t;
}

// Announces the end of an item and its descendants, children before their parent, and takes them
// out of the handle set. It does not free anything; the caller deletes the items afterwards. Each
// handle stays valid during its own TVN_DELETEITEMW, so that the parent can still look the item up
// and release what its lParam refers to.
void forgetItems(WindowRec* r, QTreeWidgetItem* item)
{
    std::uint64_t serial = r->serial;
    for (int i = 0; i < item->childCount(); ++i)
        forgetItems(r, item->child(i));
    NMTREEVIEWW nm;
    nm.hdr.code = TVN_DELETEITEMW;
    fillTvItem(r, item, nm.itemOld);
    if (liveSerial(r, serial)) {
        notifyParentNm(r, &nm.hdr);
        if (liveSerial(r, serial))
            tvState(r)->items.erase(item);
    }
}

void setTvItem(WindowRec* r, QTreeWidgetItem* item, const TVITEMW& it)
{
    if (it.mask & TVIF_TEXT) {
        bool callback = false;
        item->setText(0, toQ(textArg(it.pszText, &callback)));
        // Stored with each text, so that giving an item an ordinary text also ends an earlier
        // callback.
        item->setData(0, TextCallbackRole, callback);
    }
    if (it.mask & TVIF_IMAGE)
        item->setData(0, ImageRole, it.iImage);
    if (it.mask & TVIF_SELECTEDIMAGE)
        item->setData(0, SelImageRole, it.iSelectedImage);
    if (it.mask & TVIF_PARAM)
        item->setData(0, ParamRole, QVariant::fromValue<qlonglong>(it.lParam));
    if (it.mask & TVIF_CHILDREN)
        item->setChildIndicatorPolicy(it.cChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (it.mask & TVIF_STATE) {
        TreeState* s = tvState(r);
        // The former value is put back instead of false, because the function may be called while
        // notifications are already held back.
        bool quiet = s->quiet;
        s->quiet = true;
        if (it.stateMask & TVIS_EXPANDED)
            item->setExpanded(it.state & TVIS_EXPANDED);
        if (it.stateMask & TVIS_BOLD) {
            QFont f = item->font(0);
            f.setBold(it.state & TVIS_BOLD);
            item->setFont(0, f);
        }
        s->quiet = quiet;
        // Outside the quiet part: a selection made through the item state is reported to the
        // parent, unlike opening the item above.
        if ((it.stateMask & TVIS_SELECTED) && (it.state & TVIS_SELECTED))
            treeWidget(r)->setCurrentItem(item);
    }
}

LRESULT treeViewProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    QTreeWidget* t = r ? treeWidget(r) : nullptr;
    if (!t)
        return DefWindowProcW(h, message, wParam, lParam);
    TreeState* s = tvState(r);
    std::uint64_t serial = r->serial;
    switch (message) {
    case TVM_INSERTITEMW: {
        auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        if (!ins)
            return 0;
        // Null and TVI_ROOT both mean the top level. Any other value has to be a known item, and
        // if it is not, nothing is inserted.
        QTreeWidgetItem* parent = (ins->hParent == TVI_ROOT || !ins->hParent) ? nullptr : itemOf(r, ins->hParent);
        if (ins->hParent && ins->hParent != TVI_ROOT && !parent)
            return 0;
        auto* item = new QTreeWidgetItem;
        // Items without images given use image 0, so the value is stored here and not left empty.
        item->setData(0, ImageRole, 0);
        item->setData(0, SelImageRole, 0);
        int count = parent ? parent->childCount() : t->topLevelItemCount();
        int at = count;
        if (ins->hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (ins->hInsertAfter == TVI_SORT) {
            // Finds the place by going past the siblings that sort before the new text or equal
            // it, ignoring case: between "apple" and "Cherry", "banana" gets position 1. This
            // expects the siblings to be in order already.
            bool callback = false;
            QString text = toQ(textArg(ins->item.pszText, &callback));
            at = 0;
            while (at < count && QString::compare((parent ? parent->child(at) : t->topLevelItem(at))->text(0), text,
                                                  Qt::CaseInsensitive) <= 0)
                ++at;
        } else if (ins->hInsertAfter != TVI_LAST && ins->hInsertAfter) {
            if (QTreeWidgetItem* after = itemOf(r, ins->hInsertAfter))
                at = (parent ? parent->indexOfChild(after) : t->indexOfTopLevelItem(after)) + 1;
        }
        // The first item put into an empty tree can become the current one by itself; that is not
        // reported as a selection.
        s->quiet = true;
        if (parent)
            parent->insertChild(at, item);
        else
            t->insertTopLevelItem(at, item);
        // The handle is registered before the fields are set, because selecting the item there
        // notifies the parent, which may use the new handle at once.
        s->items.insert(item);
        s->quiet = false;
        TVITEMW it = ins->item;
        setTvItem(r, item, it);
        return reinterpret_cast<LRESULT>(hOf(item));
    }
    case TVM_DELETEITEM: {
        auto hItem = reinterpret_cast<HTREEITEM>(lParam);
        // Qt moves the current item while items disappear. The parent gets the deletion notices
        // but no selection changes for this.
        s->quiet = true;
        if (!hItem || hItem == TVI_ROOT) {
            for (int i = 0; i < t->topLevelItemCount(); ++i)
                forgetItems(r, t->topLevelItem(i));
            // If a handler destroyed the window, the state went with it, so even resetting the
            // quiet flag would touch freed memory.
            if (!liveSerial(r, serial))
                return TRUE;
            t->clear();
            s->items.clear();
        } else if (QTreeWidgetItem* item = itemOf(r, hItem)) {
            forgetItems(r, item);
            if (!liveSerial(r, serial))
                return TRUE;
            // Deleting an item removes it from its parent or the tree and frees its children too;
            // forgetItems has already taken their handles out.
            delete item;
        } else {
            s->quiet = false;
            return FALSE;
        }
        s->quiet = false;
        return TRUE;
    }
    case TVM_EXPAND: {
        QTreeWidgetItem* item = itemOf(r, reinterpret_cast<HTREEITEM>(lParam));
        if (!item)
            return FALSE;
        // Opening or closing by message sends no TVN_ITEMEXPANDING or TVN_ITEMEXPANDED; those are
        // kept for what the user does.
        s->quiet = true;
        // The action is in the lowest two bits, where toggle is 3 and so has the bits of both
        // collapse and expand; it must be compared as a number.
        UINT code = static_cast<UINT>(wParam) & 3u;
        if (code == TVE_EXPAND)
            item->setExpanded(true);
        else if (code == TVE_COLLAPSE)
            item->setExpanded(false);
        else if (code == TVE_TOGGLE)
            item->setExpanded(!item->isExpanded());
        s->quiet = false;
        return TRUE;
    }
    case TVM_GETNEXTITEM: {
        QTreeWidgetItem* item = itemOf(r, reinterpret_cast<HTREEITEM>(lParam));
        QTreeWidgetItem* result = nullptr;
        switch (static_cast<UINT>(wParam)) {
        case TVGN_ROOT: result = t->topLevelItem(0); break;
        // Asking for the child of null or TVI_ROOT gives the first top-level item, while an
        // unknown handle gives null.
        case TVGN_CHILD: result = item ? item->child(0) : (lParam == 0 || reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT ? t->topLevelItem(0) : nullptr); break;
        case TVGN_NEXT:
        case TVGN_PREVIOUS:
            if (item) {
                // Top-level items have no parent item, so their neighbours are looked up in the
                // tree itself. Stepping past either end gives null.
                QTreeWidgetItem* p = item->parent();
                int i = p ? p->indexOfChild(item) : t->indexOfTopLevelItem(item);
                int j = wParam == TVGN_NEXT ? i + 1 : i - 1;
                result = p ? (j >= 0 && j < p->childCount() ? p->child(j) : nullptr)
                           : (j >= 0 && j < t->topLevelItemCount() ? t->topLevelItem(j) : nullptr);
            }
            break;
        case TVGN_PARENT: result = item ? item->parent() : nullptr; break;
        case TVGN_CARET: result = t->currentItem(); break;
        case TVGN_FIRSTVISIBLE: result = t->itemAt(QPoint(1, 1)); if (!result) result = t->topLevelItem(0); break;
        case TVGN_NEXTVISIBLE: result = item ? t->itemBelow(item) : nullptr; break;
        case TVGN_PREVIOUSVISIBLE: result = item ? t->itemAbove(item) : nullptr; break;
        case TVGN_LASTVISIBLE: {
            // Goes down from the last top-level item to the last child as long as the items are
            // open. In an empty tree the index is -1 and the result null.
            QTreeWidgetItem* last = t->topLevelItem(t->topLevelItemCount() - 1);
            while (last && last->isExpanded() && last->childCount())
                last = last->child(last->childCount() - 1);
            result = last;
            break;
        }
        default: break;
        }
        return reinterpret_cast<LRESULT>(result ? hOf(result) : nullptr);
    }
    case TVM_SELECTITEM: {
        QTreeWidgetItem* item = itemOf(r, reinterpret_cast<HTREEITEM>(lParam));
        switch (static_cast<UINT>(wParam)) {
        case TVGN_CARET:
            // The program asks for this change, so a cause left from a key or the mouse must not
            // be reported with it.
            s->action = TVC_UNKNOWN;
            // An unknown or null handle arrives here as null and clears the current item.
            t->setCurrentItem(item);
            return TRUE;
        case TVGN_FIRSTVISIBLE:
            if (item)
                t->scrollToItem(item, QAbstractItemView::PositionAtTop);
            return item != nullptr;
        default: return TRUE;
        }
    }
    case TVM_GETITEMW: {
        auto* it = reinterpret_cast<TVITEMW*>(lParam);
        QTreeWidgetItem* item = it ? itemOf(r, it->hItem) : nullptr;
        if (!item)
            return FALSE;
        UINT mask = it->mask;
        if (mask & TVIF_TEXT) {
            std::wstring text = fromQ(item->text(0));
            // An item with a callback text has nothing stored, so the parent is asked here just as
            // when the item is drawn.
            if (item->data(0, TextCallbackRole).toBool()) {
                TVITEMW got;
                std::wstring buffer(1024, L'\0');
                dispInfo(r, item, TVIF_TEXT, &got, buffer.data(), 1024);
                text = got.pszText ? std::wstring(got.pszText) : std::wstring();
            }
            copyOut(text, it->pszText, it->cchTextMax);
        }
        if (mask & TVIF_IMAGE)
            it->iImage = item->data(0, ImageRole).toInt();
        if (mask & TVIF_SELECTEDIMAGE)
            it->iSelectedImage = item->data(0, SelImageRole).toInt();
        if (mask & TVIF_PARAM)
            it->lParam = static_cast<LPARAM>(item->data(0, ParamRole).toLongLong());
        // A caller that leaves stateMask at 0 gets the full state instead of nothing.
        if (mask & TVIF_STATE)
            it->state = tvItemState(t, item) & (it->stateMask ? it->stateMask : 0xFFFFu);
        // True also for an item without children that was marked as having some, so the answer
        // matches the button shown.
        if (mask & TVIF_CHILDREN)
            it->cChildren = item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator ? 1 : 0;
        return TRUE;
    }
    case TVM_SETITEMW: {
        auto* it = reinterpret_cast<const TVITEMW*>(lParam);
        QTreeWidgetItem* item = it ? itemOf(r, it->hItem) : nullptr;
        if (!item)
            return FALSE;
        setTvItem(r, item, *it);
        return TRUE;
    }
    case TVM_GETITEMSTATE: {
        QTreeWidgetItem* item = itemOf(r, reinterpret_cast<HTREEITEM>(wParam));
        return item ? static_cast<LRESULT>(tvItemState(t, item) & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(s->items.size());
    case TVM_SETIMAGELIST: {
        HIMAGELIST old = s->normal;
        if (wParam == 0)
            s->normal = reinterpret_cast<HIMAGELIST>(lParam);
        if (s->normal) {
            // Starting values in case the image list gives no size; the tree's icon size then
            // stays at 16 by 16.
            int cx = 16;
            int cy = 16;
            ImageList_GetIconSize(s->normal, &cx, &cy);
            t->setIconSize(QSize(cx, cy));
        }
        t->viewport()->update();
        return reinterpret_cast<LRESULT>(wParam == 0 ? old : nullptr);
    }
    case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wParam == 0 ? s->normal : nullptr);
    case TVM_GETITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out)
            return FALSE;
        // The caller puts the item's handle at the start of the rectangle. It is read before the
        // result overwrites it.
        QTreeWidgetItem* item = itemOf(r, *reinterpret_cast<HTREEITEM*>(out));
        if (!item)
            return FALSE;
        QRect v = t->visualItemRect(item);
        // An item inside a closed parent has an empty rectangle, which counts as failure.
        if (v.isEmpty())
            return FALSE;
        *out = toRect(v.translated(t->viewport()->pos()));
        return TRUE;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        QPoint vp = QPoint(info->pt.x, info->pt.y) - t->viewport()->pos();
        QTreeWidgetItem* item = t->itemAt(vp);
        info->hItem = item ? hOf(item) : nullptr;
        info->flags = item ? TVHT_ONITEMLABEL : TVHT_NOWHERE;
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_ENSUREVISIBLE:
        if (QTreeWidgetItem* item = itemOf(r, reinterpret_cast<HTREEITEM>(lParam))) {
            s->quiet = true;
            // Each ancestor has to be open before the item can be scrolled to. This happens
            // quietly, like other changes made by message.
            for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
                p->setExpanded(true);
            s->quiet = false;
            t->scrollToItem(item);
            return TRUE;
        }
        return FALSE;
    // An estimate from the font's height plus 2 pixels, so it also works for an empty tree.
    case TVM_GETVISIBLECOUNT: return t->viewport()->height() / std::max(1, t->fontMetrics().height() + 2);
    case TVM_SETINDENT: t->setIndentation(static_cast<int>(wParam)); return 0;
    case TVM_GETINDENT: return t->indentation();
    case TVM_GETEDITCONTROL:
    case TVM_EDITLABELW:
    case TVM_ENDEDITLABELNOW: return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_STYLECHANGED: applyTreeStyle(r); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: notifyCode(r, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS); return 0;
    case WM_KEYDOWN: {
        NMTVKEYDOWN nm;
        nm.hdr.code = TVN_KEYDOWN;
        nm.wVKey = static_cast<WORD>(wParam);
        notifyParentNm(r, &nm.hdr);
        // The parent saw the key first and may have closed the window; nothing of it may be used
        // after that.
        if (!liveSerial(r, serial))
            return 0;
        // The default handling moves the selection before it returns, so selectionChanged reads
        // this value in between. It is reset afterwards so that a later change by the program is
        // not taken for the user's.
        s->action = TVC_BYKEYBOARD;
        DefWindowProcW(h, message, wParam, lParam);
        if (liveSerial(r, serial))
            s->action = TVC_UNKNOWN;
        return 0;
    }
    case WM_LBUTTONDOWN:
        s->action = TVC_BYMOUSE;
        DefWindowProcW(h, message, wParam, lParam);
        if (liveSerial(r, serial))
            s->action = TVC_UNKNOWN;
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK: {
        // Selection and opening come first, so that the parent finds the tree in its new state
        // when the click is reported.
        DefWindowProcW(h, message, wParam, lParam);
        if (!liveSerial(r, serial))
            return 0;
        notifyCode(r, message == WM_LBUTTONUP ? NM_CLICK : message == WM_RBUTTONUP ? NM_RCLICK : NM_DBLCLK);
        return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

// ---- tab control ---------------------------------------------------------------------------------

class TabWidget;
// Declared ahead because the strip calls it on focus, while its body needs the finished class.
void announceCurrentTab(TabWidget* strip);

// The strip of tabs with the frame of the display area below. In both modes the QTabBar holds the
// tabs and the current index, so other code changes tabs through it and then calls
// invalidateLayout. With one row the bar is visible and handles its own input; in rows it is
// hidden and this class does the placing, painting, mouse and arrow keys.
class TabWidget : public QWidget {
public:
    // multiLine (TCS_MULTILINE): the bar only keeps the tabs, their texts and the current index;
    // this widget lays the tabs out in rows and paints them itself.
    TabWidget(QWidget* parent, bool multiLine) : QWidget(parent), bar(new QTabBar(this)), multiLine(multiLine)
    {
        bar->setDrawBase(false);
        bar->setExpanding(false);
        bar->setFocusPolicy(Qt::TabFocus);
        if (multiLine)
            bar->hide();
    }
    QTabBar* bar;
    const bool multiLine;

    // An empty bar has no useful size to offer, so the height comes from the font, with 10 pixels
    // for the tab's edges.
    int rowHeight() const { return bar->count() ? bar->sizeHint().height() : bar->fontMetrics().height() + 10; }
    // In rows the result depends on the last layout, so call ensureLaidOut first when the tabs or
    // the width may have changed. Three rows of 24 give 72.
    int barHeight() const { return multiLine ? rows * rowHeight() : rowHeight(); }
    int rowCount() const { return multiLine ? rows : 1; }
    // The rectangle of tab i in this widget's coordinates.
    QRect tabRect(int i) const
    {
        if (!multiLine)
            return bar->tabRect(i).translated(bar->pos());
        return i >= 0 && i < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(i)] : QRect();
    }
    int tabAt(QPoint p) const
    {
        if (!multiLine)
            return bar->tabAt(p - bar->pos());
        // Reads the rectangles from the last layout, hence callers run ensureLaidOut before
        // asking.
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].contains(p))
                return static_cast<int>(i);
        return -1;
    }

    // Places the bar, or in rows the tabs: each row takes as many tabs as fit the width, the
    // rows are stretched to the full width, and the row of the current tab is the lowest.
    // The rows for the present width: a hidden widget gets its resize event only when shown,
    // but its size (and so the display area a caller asks for) counts from the moment it is set.
    void ensureLaidOut()
    {
        if (dirty || (multiLine && laidOutWidth != width()))
            relayout();
    }
    // The tabs changed: the rows are laid out again when next asked for or painted, once for
    // a run of changes (adding n tabs one by one would otherwise measure every tab n times).
    // A single row places its bar at once, since the bar paints itself.
    void invalidateLayout()
    {
        if (!multiLine) {
            relayout();
            return;
        }
        dirty = true;
        update();
    }

    void relayout()
    {
        // Cleared at the start, together with the stored width, so that ensureLaidOut finds the
        // layout current once this has run.
        dirty = false;
        laidOutWidth = width();
        if (!multiLine) {
            bar->setGeometry(0, 0, width(), barHeight());
            return;
        }
        const int count = bar->count();
        const int avail = std::max(1, width());
        std::vector<int> widths(static_cast<size_t>(count));
        std::vector<std::vector<int>> lines(1);
        int used = 0;
        for (int i = 0; i < count; ++i) {
            // A tab wider than the strip is cut to its width and so fills a row of its own.
            const int w = std::min(avail, naturalWidth(i));
            widths[static_cast<size_t>(i)] = w;
            // Starts a new row when the tab does not fit, but not while the row is empty, so no
            // row stays without a tab. With a width of 200 and tabs of 80, 90 and 60, the first
            // two share a row and the third begins the next.
            if (!lines.back().empty() && used + w > avail) {
                lines.emplace_back();
                used = 0;
            }
            lines.back().push_back(i);
            used += w;
        }
        const int current = bar->currentIndex();
        // Turns the rows round until the current tab's row is last, next to the display area: A,
        // B, C with the current tab in B becomes C, A, B. When the loop meets that row again at
        // the end, it rotates by the full length, which changes nothing.
        for (size_t l = 0; l < lines.size(); ++l)
            if (std::find(lines[l].begin(), lines[l].end(), current) != lines[l].end())
                std::rotate(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(l) + 1, lines.end());
        rows = static_cast<int>(lines.size());
        cells.assign(static_cast<size_t>(count), QRect());
        const int h = rowHeight();
        for (size_t l = 0; l < lines.size(); ++l) {
            int sum = 0;
            for (int i : lines[l])
                sum += widths[static_cast<size_t>(i)];
            const int n = static_cast<int>(lines[l].size());
            // The unused width of a row, shared out among its tabs. A single row keeps its natural
            // widths.
            const int extra = rows > 1 ? std::max(0, avail - sum) : 0;
            int x = 0;
            for (int k = 0; k < n; ++k) {
                const int i = lines[l][static_cast<size_t>(k)];
                int w = widths[static_cast<size_t>(i)] + extra / std::max(1, n);
                // The last tab takes what the division left over, so the row ends exactly at the
                // edge. With 31 spare pixels for two tabs, each gets 15 and the last one pixel
                // more.
                if (k == n - 1 && rows > 1)
                    w = avail - x;
                cells[static_cast<size_t>(i)] = QRect(x, static_cast<int>(l) * h, w, h);
                x += w;
            }
        }
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void paintEvent(QPaintEvent*) override
    {
        // Must come first, as the number of rows decides where the frame begins.
        ensureLaidOut();
        QPainter p(this);
        QStyleOptionTabWidgetFrame opt;
        opt.initFrom(this);
        // Starts on the bar's lowest line, so that frame and tabs overlap by one pixel and the
        // current tab can join the page.
        opt.rect = QRect(0, barHeight() - 1, width(), height() - barHeight() + 1);
        opt.shape = QTabBar::RoundedNorth;
        if (!multiLine)
            opt.tabBarSize = bar->size();
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
        if (!multiLine)
            return;
        const int current = bar->currentIndex();
        for (int pass = 0; pass < 2; ++pass)  // the current tab last, over its neighbours
            for (int i = 0; i < bar->count(); ++i) {
                // The first pass leaves out the current tab and the second draws nothing else.
                if ((i == current) != (pass == 1))
                    continue;
                QStyleOptionTab tab;
                tabOption(i, tab);
                tab.rect = cells[static_cast<size_t>(i)];
                const bool first = tab.rect.left() == 0;
                const bool last = tab.rect.right() >= width() - 1;
                tab.position = first && last ? QStyleOptionTab::OnlyOneTab
                               : first      ? QStyleOptionTab::Beginning
                               : last       ? QStyleOptionTab::End
                                            : QStyleOptionTab::Middle;
                if (i == current)
                    tab.state |= QStyle::State_Selected;
                if (!isEnabled())
                    tab.state &= ~QStyle::State_Enabled;
                // The style paints a selected tab's joint with the frame further down than the
                // bar: keep it to the tab and the frame's top line.
                p.setClipRect(tab.rect.adjusted(0, 0, 0, i == current ? 2 : 0));
                // The bar is passed as the widget although it is hidden, so that the style draws
                // with the bar's font and settings, the same ones naturalWidth measures with.
                style()->drawControl(QStyle::CE_TabBarTab, &tab, &p, bar);
                p.setClipping(false);
                if (i == current && hasFocus()) {
                    // the focused strip marks its current tab, as a property sheet does
                    QStyleOptionFocusRect focus;
                    focus.initFrom(this);
                    focus.state |= QStyle::State_KeyboardFocusChange;
                    focus.rect = tab.rect.adjusted(4, 3, -4, -2);
                    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
                }
            }
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QWidget::focusInEvent(e);
        update();
        // Taking the focus does not change the current tab, so a screen reader would otherwise
        // hear nothing about which tab now has it.
        announceCurrentTab(this);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QWidget::focusOutEvent(e);
        update();
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (!multiLine || e->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(e);
        const int i = tabAt(e->position().toPoint());
        // Goes through the bar, whose currentChanged signal starts the same exchange with the
        // parent as a click on a single-row strip.
        if (i >= 0)
            bar->setCurrentIndex(i);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const int step = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : 0;
        if (!multiLine || step == 0 || bar->count() == 0)
            return QWidget::keyPressEvent(e);
        // Steps through the tabs in their own order, whatever row they are in, and stops at the
        // first and last one.
        bar->setCurrentIndex(std::clamp(bar->currentIndex() + step, 0, bar->count() - 1));
    }

private:
    void tabOption(int i, QStyleOptionTab& tab) const
    {
        tab.initFrom(bar);
        tab.text = bar->tabText(i);
        tab.shape = QTabBar::RoundedNorth;
        tab.position = QStyleOptionTab::Middle;
    }
    int naturalWidth(int i) const
    {
        QStyleOptionTab tab;
        // Measured with the same option that is used for painting, so that the text fits the tab
        // it gets.
        tabOption(i, tab);
        const QFontMetrics fm = bar->fontMetrics();
        const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &tab, bar);
        const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &tab, bar);
        // TextShowMnemonic leaves the & of a shortcut out of the width, as it is not drawn.
        const QSize content(fm.size(Qt::TextShowMnemonic, tab.text).width() + hframe, fm.height() + vframe);
        return style()->sizeFromContents(QStyle::CT_TabBarTab, &tab, content, bar).width();
    }

    // One rectangle per tab, indexed by tab number and not by row. Filled only in rows, and valid
    // only after relayout.
    std::vector<QRect> cells;
    int rows = 1;
    // -1 matches no real width, so the first request in rows always leads to a layout.
    int laidOutWidth = -1;
    bool dirty = false;
};

// The multi-line strip on the accessibility bus: a page tab list whose children are its tabs
// (Qt's own tab bar, which only keeps the tabs here, stays hidden and out of the tree). Each
// tab shows where the strip draws it and selects its page when pressed.
class PageTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PageTabAccessible(TabWidget* strip, int index) : strip(strip), index(index) {}

    // The object stands for a position, not for a certain tab: after a deletion it describes the
    // tab that moved there, and it becomes invalid once the position is past the end.
    bool isValid() const override { return strip && index < strip->bar->count(); }
    // There is no QObject behind a single painted tab; the interface is registered by itself, and
    // its owner has to remove it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return strip ? strip->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return strip ? QAccessible::queryAccessibleInterface(strip.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? strip->bar->tabText(index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool current = strip->bar->currentIndex() == index;
        s.focusable = true;
        s.selectable = true;
        s.selected = current;
        s.focused = current && strip->hasFocus();
        s.disabled = !strip->isEnabled() || !strip->bar->isTabEnabled(index);
        s.invisible = !strip->isVisible();
        s.offscreen = s.invisible;
        return s;
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // A tool may ask for the place of a tab before the strip has been painted since its last
        // change.
        strip->ensureLaidOut();
        const QRect r = strip->tabRect(index);
        return QRect(strip->mapToGlobal(r.topLeft()), r.size());
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        // Selecting goes through the bar, so the parent is asked and informed as with a click.
        if (action == pressAction() && isValid() && !state().disabled)
            strip->bar->setCurrentIndex(index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Becomes null when the strip is destroyed, which isValid and the other functions check for,
    // as an interface may outlive its widget.
    QPointer<TabWidget> strip;
    int index;
};

class TabStripAccessible : public QAccessibleWidget {
public:
    explicit TabStripAccessible(TabWidget* strip) : QAccessibleWidget(strip, QAccessible::PageTabList) {}
    ~TabStripAccessible() override
    {
        // The tab interfaces were registered by hand and belong to no widget, so nothing else
        // would remove them.
        for (QAccessible::Id id : tabs)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return strip()->bar->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The interfaces are made when first asked for. An id of 0 marks a position that has none
        // yet, and later calls get the same interface again, which lets a client recognise it.
        if (static_cast<size_t>(index) >= tabs.size())
            tabs.resize(static_cast<size_t>(index) + 1, 0);
        QAccessible::Id& id = tabs[static_cast<size_t>(index)];
        if (!id) {
            auto* tab = new PageTabAccessible(strip(), index);
            QAccessible::registerAccessibleInterface(tab);
            id = QAccessible::uniqueId(tab);
        }
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i] && QAccessible::accessibleInterface(tabs[i]) == child)
                return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        strip()->ensureLaidOut();
        const int i = strip()->tabAt(strip()->mapFromGlobal(QPoint(x, y)));
        return i >= 0 ? child(i) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        return strip()->hasFocus() ? child(strip()->bar->currentIndex()) : nullptr;
    }
    // The current tab's text, as Qt's own tab bar names itself.
    QString text(QAccessible::Text t) const override
    {
        // A name the program has set on the widget goes before the tab's text.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return strip()->bar->tabText(strip()->bar->currentIndex());
        return QAccessibleWidget::text(t);
    }

private:
    TabWidget* strip() const { return static_cast<TabWidget*>(widget()); }
    // Mutable because child() is const by Qt's interface but has to remember what it makes.
    mutable std::vector<QAccessible::Id> tabs;
};

// The current tab changed (or the strip took the focus): the bus hears the selection and,
// when the strip has the focus, the focus on the new tab.
void announceCurrentTab(TabWidget* strip)
{
    // Without a listening client the work is saved, and a single-row strip leaves the
    // announcements to Qt's own bar.
    if (!QAccessible::isActive() || !strip->multiLine)
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(strip);
    QAccessibleInterface* tab = list ? list->child(strip->bar->currentIndex()) : nullptr;
    if (!tab)
        return;
    QAccessibleEvent selection(tab, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
    // The focus event is sent only when the strip really has it; otherwise a change made by the
    // program would pull a screen reader away from where the user is.
    if (strip->hasFocus()) {
        QAccessibleEvent focus(tab, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

struct TabState : ControlState {
    // The program's value for each tab, in tab order. It must grow and shrink together with the
    // bar's tabs.
    std::vector<LPARAM> params;
    bool quiet = false;
    // The selection as the parent knows it, -1 for none. The bar can be ahead of it for a moment
    // while the parent is being asked, so messages answer from here.
    int current = -1;
};

TabWidget* tabWidget(WindowRec* r)
{
    // TabWidget has no meta-object of its own, so qobject_cast could not tell it from another
    // widget.
    return dynamic_cast<TabWidget*>(r->widget.data());
}

// The bar has already switched when this is called. It is set back to the old tab first, so that
// the parent finds the old state during TCN_SELCHANGING; only after consent does it switch for
// good and send TCN_SELCHANGE.
void tabChanged(WindowRec* r, int index)
{
    auto* s = static_cast<TabState*>(r->state.get());
    TabWidget* w = tabWidget(r);
    if (s->quiet || !w)
        return;
    int old = s->current;
    std::uint64_t serial = r->serial;
    s->quiet = true;
    w->bar->setCurrentIndex(old);
    s->quiet = false;
    NMHDR nm;
    nm.code = TCN_SELCHANGING;
    // A nonzero answer refuses the change, and the old tab is already in place again. The serial
    // number is checked in the same step, as nothing may be used after the window has gone.
    if (notifyParentNm(r, &nm) || !liveSerial(r, serial))
        return;
    s->quiet = true;
    w->bar->setCurrentIndex(index);
    // Updated before TCN_SELCHANGE, because handlers usually ask for TCM_GETCURSEL to learn which
    // page to show.
    s->current = index;
    s->quiet = false;
    nm.code = TCN_SELCHANGE;
    notifyParentNm(r, &nm);
}

QWidget* createTab(WindowRec* r, QWidget* parent)
{
    r->state = std::make_unique<TabState>();
    auto* w = new TabWidget(parent, (r->style & TCS_MULTILINE) != 0);
    std::uint64_t serial = r->serial;
    QObject::connect(w->bar, &QTabBar::currentChanged, [r, serial, w](int index) {
        // The parent is dealt with first and may close the window, hence the second check before
        // the strip is touched. The part below also runs for quiet changes, so TCM_SETCURSEL moves
        // the row too.
        if (liveSerial(r, serial))
            tabChanged(r, index);
        if (liveSerial(r, serial) && w->multiLine) {
            w->relayout();  // the current tab's row moves next to the display area
            announceCurrentTab(w);
        }
    });
    bindWidget(r, w);
    // With a single row the bar takes the focus itself; in rows the bar is hidden and the strip
    // has to take it instead.
    w->setFocusPolicy(Qt::NoFocus);
    w->bar->setFocusPolicy((r->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (w->multiLine)
        w->setFocusPolicy((r->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    return w;
}

LRESULT tabProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    TabWidget* w = r ? tabWidget(r) : nullptr;
    if (!w)
        return DefWindowProcW(h, message, wParam, lParam);
    auto* s = static_cast<TabState*>(r->state.get());
    int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    int count = w->bar->count();
    switch (message) {
    case TCM_INSERTITEMW: {
        auto* it = reinterpret_cast<const TCITEMW*>(lParam);
        if (!it || index < 0)
            return -1;
        index = std::min(index, count);
        // QTabBar makes the first tab current by itself; that must not look like a choice of the
        // user.
        s->quiet = true;
        bool callback = false;
        w->bar->insertTab(index, (it->mask & TCIF_TEXT) ? mnemonicText(textArg(it->pszText, &callback), true) : QString());
        s->params.insert(s->params.begin() + index, (it->mask & TCIF_PARAM) ? it->lParam : 0);
        // The first tab becomes the current one. After that, a tab put at or before the current
        // position moves it along: with tab 1 current, inserting at 0 makes it 2, so the same page
        // stays selected.
        if (s->current < 0)
            s->current = 0;
        else if (index <= s->current)
            ++s->current;
        w->bar->setCurrentIndex(s->current);
        s->quiet = false;
        w->invalidateLayout();
        w->update();
        return index;
    }
    case TCM_DELETEITEM: {
        if (index < 0 || index >= count)
            return FALSE;
        s->quiet = true;
        w->bar->removeTab(index);
        s->params.erase(s->params.begin() + index);
        // Deleting the current tab leaves none selected until the program chooses one; deleting an
        // earlier tab moves the number down by one.
        if (s->current == index)
            s->current = -1;
        else if (s->current > index)
            --s->current;
        w->bar->setCurrentIndex(s->current);
        s->quiet = false;
        w->invalidateLayout();
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        s->quiet = true;
        while (w->bar->count())
            w->bar->removeTab(0);
        s->params.clear();
        s->current = -1;
        s->quiet = false;
        w->invalidateLayout();
        return TRUE;
    case TCM_GETITEMCOUNT: return count;
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS: return s->current;
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
        int old = s->current;
        if (index < 0 || index >= count)
            return -1;
        // A choice by message is not announced to the parent with TCN_ notifications; the program
        // has to switch the page itself. The former index is returned.
        s->quiet = true;
        w->bar->setCurrentIndex(index);
        s->current = index;
        s->quiet = false;
        return old;
    }
    case TCM_GETITEMW:
    case TCM_SETITEMW: {
        auto* it = reinterpret_cast<TCITEMW*>(lParam);
        if (!it || index < 0 || index >= count)
            return FALSE;
        if (message == TCM_GETITEMW) {
            if (it->mask & TCIF_TEXT)
                copyOut(fromQ(w->bar->tabText(index)), it->pszText, it->cchTextMax);
            if (it->mask & TCIF_PARAM)
                it->lParam = s->params[static_cast<size_t>(index)];
        } else {
            bool callback = false;
            if (it->mask & TCIF_TEXT)
                w->bar->setTabText(index, mnemonicText(textArg(it->pszText, &callback), true));
            if (it->mask & TCIF_PARAM)
                s->params[static_cast<size_t>(index)] = it->lParam;
            // A changed text can alter the tab's width and so the arrangement of the rows.
            w->invalidateLayout();
        }
        return TRUE;
    }
    case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return 0;
        // The height taken off depends on the number of rows, which may be out of date after tabs
        // were added or the strip was resized while hidden.
        w->ensureLaidOut();
        // The tabs plus 2 pixels of frame. With one row of 24, a window rectangle of 0, 0, 300,
        // 200 becomes the display area 2, 26, 298, 198, and the other direction adds the same
        // amounts back.
        int top = w->barHeight() + 2;
        if (wParam) {
            rect->left -= 2;
            rect->top -= top;
            rect->right += 2;
            rect->bottom += 2;
        } else {
            rect->left += 2;
            rect->top += top;
            rect->right -= 2;
            rect->bottom -= 2;
        }
        return 0;
    }
    case TCM_GETITEMRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out || index < 0 || index >= count)
            return FALSE;
        w->ensureLaidOut();
        *out = toRect(w->tabRect(index));
        return TRUE;
    }
    case TCM_HITTEST: {
        auto* pt = reinterpret_cast<const POINT*>(lParam);
        w->ensureLaidOut();
        return pt ? w->tabAt(QPoint(pt->x, pt->y)) : -1;
    }
    case TCM_GETROWCOUNT: w->ensureLaidOut(); return w->rowCount();
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFONT:
        DefWindowProcW(h, message, wParam, lParam);
        w->bar->setFont(qfontOf(r->font));
        // Laid out at once, as a new font changes both the row height and the widths of the tabs.
        w->relayout();
        return 0;
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

// ---- tool tips -------------------------------------------------------------------------------------

struct Tool {
    HWND window = nullptr;
    // A number chosen by the program, or a window handle when flags has TTF_IDISHWND.
    UINT_PTR id = 0;
    UINT flags = 0;
    RECT rect;
    std::wstring text;
    // The text is then fetched from the tool's window each time the tip is shown.
    bool callback = false;
    LPARAM lParam = 0;
};

struct ToolTipState : ControlState {
    std::vector<Tool> tools;
    bool active = true;
    // Kept so that it can be returned when the width is set again; -1 stands for no limit.
    int maxWidth = -1;
};

std::vector<std::pair<WindowRec*, std::uint64_t>>& toolTipControls()
{
    // Allocated once and deliberately left undestroyed, so that it can still be used by windows
    // that go away during program exit.
    static auto& v = *new std::vector<std::pair<WindowRec*, std::uint64_t>>;
    return v;
}

QWidget* createToolTip(WindowRec* r, QWidget*)
{
    r->state = std::make_unique<ToolTipState>();
    // The control's own widget only gives the window something to be bound to; the tips themselves
    // are shown by QToolTip.
    auto* w = new QWidget(nullptr, Qt::ToolTip);
    bindWidget(r, w);
    // Entered here so that showToolTipFor can search the tools of each control; WM_DESTROY takes
    // the entry out again.
    toolTipControls().emplace_back(r, r->serial);
    return w;
}

bool sameTool(const Tool& t, const TOOLINFOW* ti)
{
    // Only the window and the id identify a tool, so the text and rectangle in the caller's
    // structure may differ from the stored ones.
    return t.window == ti->hwnd && t.id == ti->uId;
}

LRESULT toolTipProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    if (!r)
        return 0;
    auto* s = static_cast<ToolTipState*>(r->state.get());
    // Formed before the message is known, but followed only in the cases where lParam really is a
    // TOOLINFOW.
    auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
    switch (message) {
    case TTM_ADDTOOLW: {
        if (!ti)
            return FALSE;
        Tool t;
        t.window = ti->hwnd;
        t.id = ti->uId;
        t.flags = ti->uFlags;
        t.rect = ti->rect;
        t.text = textArg(ti->lpszText, &t.callback);
        t.lParam = ti->lParam;
        s->tools.push_back(t);
        return TRUE;
    }
    case TTM_DELTOOLW:
        if (ti)
            s->tools.erase(std::remove_if(s->tools.begin(), s->tools.end(), [ti](const Tool& t) { return sameTool(t, ti); }),
                           s->tools.end());
        return 0;
    case TTM_UPDATETIPTEXTW:
        if (ti)
            for (Tool& t : s->tools)
                if (sameTool(t, ti))
                    t.text = textArg(ti->lpszText, &t.callback);
        return 0;
    case TTM_ACTIVATE:
        s->active = wParam != 0;
        if (!s->active)
            QToolTip::hideText();
        return 0;
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
    case TTM_SETMAXTIPWIDTH: {
        int old = s->maxWidth;
        s->maxWidth = static_cast<int>(lParam);
        return old;
    }
    case TTM_POP: QToolTip::hideText(); return 0;
    case TTM_RELAYEVENT:
    case TTM_SETDELAYTIME: return 0;
    case WM_DESTROY: {
        auto& v = toolTipControls();
        v.erase(std::remove_if(v.begin(), v.end(), [r](auto& e) { return e.first == r; }), v.end());
        return 0;
    }
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

} // namespace

// Called with a window and a global position; shows the tip of the first tool that matches and
// returns true, or false when no active control has one there. An empty text still counts as a
// match and hides a tip that is showing.
bool showToolTipFor(WindowRec* r, const QPoint& globalPos)
{
    // Walks over a copy, because asking a window for its text runs program code that may create or
    // destroy tool tip controls. The serial number sorts out those that have ended.
    for (auto [tipRec, serial] : std::vector<std::pair<WindowRec*, std::uint64_t>>(toolTipControls())) {
        if (!liveSerial(tipRec, serial))
            continue;
        auto* s = static_cast<ToolTipState*>(tipRec->state.get());
        if (!s->active)
            continue;
        for (const Tool& t : s->tools) {
            bool match = false;
            if (t.flags & TTF_IDISHWND) {
                match = reinterpret_cast<HWND>(t.id) == handle(r);
            } else if (t.window == handle(r) && r->widget) {
                QPoint local = r->widget->mapFromGlobal(globalPos);
                // Left and top belong to the tool, right and bottom do not, so of two tools side
                // by side only one matches on the shared edge.
                match = local.x() >= t.rect.left && local.x() < t.rect.right && local.y() >= t.rect.top &&
                        local.y() < t.rect.bottom;
            }
            if (!match)
                continue;
            std::wstring text = t.text;
            if (t.callback) {
                NMTTDISPINFOW info;
                info.hdr.hwndFrom = handle(tipRec);
                info.hdr.idFrom = t.id;
                info.hdr.code = TTN_GETDISPINFOW;
                info.lParam = t.lParam;
                info.uFlags = t.flags;
                // Without a window to ask, the structure keeps its empty text and no tip is shown.
                WindowRec* target = rec(t.window);
                if (target)
                    send(target, WM_NOTIFY, static_cast<WPARAM>(t.id), reinterpret_cast<LPARAM>(&info));
                // A small number in place of a pointer is a resource id and must not be read as a
                // string. In that case, and when the pointer was left alone, the text is taken
                // from szText.
                if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(info.lpszText))
                    text = info.lpszText;
                else
                    text = info.szText;
            }
            if (text.empty())
                QToolTip::hideText();
            else
                QToolTip::showText(globalPos, mnemonicText(text, false), r->widget);
            // Leaves at once, so the list of tools is not walked any further after program code
            // may have changed it.
            return true;
        }
    }
    return false;
}

QAccessibleInterface* accessibleTabStrip(QWidget* widget)
{
    auto* strip = dynamic_cast<TabWidget*>(widget);
    // Null for other widgets and for a single-row strip, whose visible QTabBar already has Qt's
    // own interface.
    return strip && strip->multiLine ? new TabStripAccessible(strip) : nullptr;
}

void registerCommonControls()
{
    // Each entry ties a class name to its kind, its window procedure and the function that makes
    // its widget. The names are given in upper case, unlike the WC_ names in the header.
    registerControlClass(L"SYSLISTVIEW32", {Kind::ListView, listViewProc, createListView});
    registerControlClass(L"SYSTREEVIEW32", {Kind::TreeView, treeViewProc, createTreeView});
    registerControlClass(L"SYSTABCONTROL32", {Kind::Tab, tabProc, createTab});
    registerControlClass(L"TOOLTIPS_CLASS32", {Kind::ToolTip, toolTipProc, createToolTip});
}

} // namespace platform::gui::detail

void InitCommonControls()
{
    platform::gui::detail::ensureApplication();
}
