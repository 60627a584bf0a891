// What assistive technology sees of the windows (Qt's accessibility interfaces, on Linux the
// AT-SPI bridge): top-level windows as frames and dialogs with their titles, radio buttons as
// radio buttons, the multi-line tab strip's tabs as page tabs, list views as tables, and for a
// control without a text of its own the name of the static label created before it (as MSAA
// names a control by the static text before it in z-order), inside a group box without such a
// label the group's caption; combo boxes named by their labels, icons telling what they show.
#include "platform/gui/internal/Core.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <utility>

namespace platform::gui::detail {

namespace {

// A frame, dialog or plain window (HostWidget): top-level windows are frames or dialogs.
class HostAccessible : public QAccessibleWidget {
public:
    HostAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
};

// A radio button: Qt's own interface calls a button that is not exclusive in Qt's sense (the
// window layer groups radio buttons by WS_GROUP, not Qt's exclusivity) a check box. Its
// action is the click a user makes, so the parent hears BN_CLICKED.
class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if ((action == pressAction() || action == toggleAction()) && widget()->isEnabled())
            button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A combo box named by its label, as on Windows: Qt's own interface names a combo box by its
// shown entry on this platform (leaving the label to a relation). Its children are the list it
// drops down and, when it has one, its edit field; its action opens the list.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->isEditable() ? combo()->lineEdit()->text() : combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return combo()->isEditable() && combo()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->isEditable())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        s.editable = combo()->isEditable();
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if ((action == showMenuAction() || action == pressAction()) && combo()->isEnabled()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// An icon or bitmap: a picture named by the text beside it (or its own text); a status icon,
// told what it shows (SetWindowAccessibleDescriptionW), by that state alone: the text beside it
// is heard on its own, and the icon would repeat it. Without a picture it shows nothing.
class ImageAccessible : public QAccessibleWidget {
public:
    explicit ImageAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override
    {
        const QString state = widget()->accessibleDescription();
        if (!state.isEmpty() && t == QAccessible::Name)
            return state;
        if (!state.isEmpty() && t == QAccessible::Description)
            return {};
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (static_cast<QLabel*>(widget())->pixmap().isNull()) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }
};

// A list view in report mode: a table (Qt's own interface for its tree widget would call it a
// tree) of cells found by their place, with the column headers as a first row while they show.
// A cell shows only while its list does and its row is in view: Qt's own cells keep saying
// they show on a page that is hidden.
class ListViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListViewAccessible(QTreeWidget* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~ListViewAccessible() override
    {
        for (const auto& [place, id] : cells)
            QAccessible::deleteAccessibleInterface(id);
    }

    QTreeWidget* view() const { return static_cast<QTreeWidget*>(widget()); }
    int headerRows() const { return view()->isHeaderHidden() ? 0 : 1; }

    // The cell at the place (row -1: the column header); null outside the table.
    QAccessibleInterface* cell(int row, int column) const;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return (rowCount() + headerRows()) * columnCount(); }
    QAccessibleInterface* child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0)
            return nullptr;
        return cell(index / columns - headerRows(), index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return current.isValid() ? cell(current.row(), current.column()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override { return row >= 0 ? cell(row, column) : nullptr; }
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> out;
        for (int row : selectedRows())
            for (int column = 0; column < columnCount(); ++column)
                out.append(cell(row, column));
        return out;
    }
    QString columnDescription(int column) const override { return view()->headerItem()->text(column); }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return view()->model()->columnCount(); }
    int rowCount() const override { return view()->model()->rowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        for (const QModelIndex& index : view()->selectionModel()->selectedRows())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return view()->selectionModel()->isRowSelected(row, QModelIndex()); }
    bool selectRow(int row) override { return changeRow(row, true); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return changeRow(row, false); }
    bool unselectColumn(int) override { return false; }
    // Cells are found by their place and read the list as it stands; those of places gone go.
    void modelChange(QAccessibleTableModelChangeEvent*) override
    {
        for (auto it = cells.begin(); it != cells.end();) {
            if (it->first.first >= rowCount() || it->first.second >= columnCount()) {
                QAccessible::deleteAccessibleInterface(it->second);
                it = cells.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    bool changeRow(int row, bool select)
    {
        if (row < 0 || row >= rowCount())
            return false;
        QItemSelectionModel::SelectionFlags flags = select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
        if (select && view()->selectionMode() == QAbstractItemView::SingleSelection)
            flags = QItemSelectionModel::ClearAndSelect;
        view()->selectionModel()->select(view()->model()->index(row, 0), flags | QItemSelectionModel::Rows);
        return true;
    }

    mutable std::map<std::pair<int, int>, QAccessible::Id> cells;
};

// One cell of a list view, or one of its column headers (row -1).
class ListCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    ListCellAccessible(QTreeWidget* view, int row, int column) : list(view), row(row), column(column) {}

    bool isValid() const override
    {
        return list && column < list->model()->columnCount() && row < list->model()->rowCount() &&
               (row >= 0 || !list->isHeaderHidden());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list ? list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return list ? QAccessible::queryAccessibleInterface(list) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        return row < 0 ? list->headerItem()->text(column) : list->model()->index(row, column).data().toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        if (row < 0) {
            const QHeaderView* header = list->header();
            const QRect r(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
            return r.translated(header->mapToGlobal(QPoint(0, 0)));
        }
        return list->visualRect(list->model()->index(row, column)).translated(list->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || !list->isVisible()) {
            s.invisible = true;
            s.offscreen = true;
            return s;
        }
        if (row < 0)
            return s;
        const QModelIndex index = list->model()->index(row, column);
        if (!list->viewport()->rect().intersects(list->visualRect(index))) {
            s.invisible = true;  // scrolled out of view
            s.offscreen = true;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.focused = list->currentIndex() == index;
        s.multiSelectable = list->selectionMode() == QAbstractItemView::MultiSelection;
        s.extSelectable = list->selectionMode() == QAbstractItemView::ExtendedSelection;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface && row >= 0)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && row >= 0 && list->selectionModel()->isSelected(list->model()->index(row, column));
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        auto* table = tableOf();
        QAccessibleInterface* header = table && table->headerRows() ? table->cell(-1, column) : nullptr;
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column; }
    int rowIndex() const override { return row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    const QTreeWidget* view() const { return list.data(); }
    int rowOf() const { return row; }
    int columnOf() const { return column; }

private:
    ListViewAccessible* tableOf() const { return dynamic_cast<ListViewAccessible*>(parent()); }

    QPointer<QTreeWidget> list;
    int row;
    int column;
};

QAccessibleInterface* ListViewAccessible::cell(int row, int column) const
{
    if (column < 0 || column >= columnCount() || row >= rowCount() || row < -headerRows())
        return nullptr;
    const auto place = std::make_pair(row, column);
    if (auto it = cells.find(place); it != cells.end())
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second))
            return known;
    auto* made = new ListCellAccessible(view(), row, column);
    cells[place] = QAccessible::registerAccessibleInterface(made);
    return made;
}

int ListViewAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    auto* c = dynamic_cast<const ListCellAccessible*>(child);
    if (!c || c->view() != view() || !c->isValid())
        return -1;
    return (c->rowOf() + headerRows()) * columnCount() + c->columnOf();
}

QAccessibleInterface* ListViewAccessible::childAt(int x, int y) const
{
    const QPoint global(x, y);
    const QHeaderView* header = view()->header();
    if (headerRows() && header->rect().contains(header->mapFromGlobal(global))) {
        const int column = header->logicalIndexAt(header->mapFromGlobal(global));
        return column >= 0 ? cell(-1, column) : nullptr;
    }
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(global));
    return index.isValid() ? cell(index.row(), index.column()) : nullptr;
}

bool isImageStatic(const WindowRec* r);

QAccessibleInterface* accessibleFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    WindowRec* r = recordOf(object);
    if (!r || r->widget.data() != widget)
        return nullptr;
    switch (r->kind) {
    case Kind::Plain:
    case Kind::Dialog: {
        if (r->style & WS_CHILD)
            return nullptr;  // a container: Qt's plain widget interface ("filler")
        const bool dialog = r->kind == Kind::Dialog || r->owner != nullptr;
        return new HostAccessible(widget, dialog ? QAccessible::Dialog : QAccessible::Window);
    }
    case Kind::Button:
        if (auto* b = qobject_cast<QRadioButton*>(widget))
            return new RadioAccessible(b);
        return nullptr;
    case Kind::ListView:
        if (auto* t = qobject_cast<QTreeWidget*>(widget))
            return new ListViewAccessible(t);
        return nullptr;
    case Kind::Tab: return accessibleTabStrip(widget);
    case Kind::ComboBox:
        if (auto* c = qobject_cast<QComboBox*>(widget))
            return new ComboAccessible(c);
        return nullptr;
    case Kind::Static:
        if (auto* l = qobject_cast<QLabel*>(widget); l && isImageStatic(r))
            return new ImageAccessible(l);
        return nullptr;
    default: return nullptr;
    }
}

bool isImageStatic(const WindowRec* r)
{
    const UINT t = r->style & SS_TYPEMASK;
    return r->kind == Kind::Static && (t == SS_ICON || t == SS_BITMAP);
}

bool isGroupBox(const WindowRec* r)
{
    return r->kind == Kind::Button && (r->style & BS_TYPEMASK) == BS_GROUPBOX;
}

// A window that only draws (a logo): a plain child window with no text and nothing in it. Like
// a static, it stands between a control and its label without being either.
bool isPicture(const WindowRec* r)
{
    return r->kind == Kind::Plain && (r->style & WS_CHILD) && r->text.empty() && r->children.empty();
}

// A static's text as a name: without the mnemonic marks and a closing colon.
QString labelText(const WindowRec* r)
{
    QString text = mnemonicText(r->text, !(r->style & SS_NOPREFIX)).simplified();
    while (text.endsWith(QChar(':')))
        text.chop(1);
    return text.trimmed();
}

// A secret static (a PIN shown in clear) names nothing: its text is never copied into a name.
bool isTextStatic(const WindowRec* r)
{
    return r->kind == Kind::Static && !isImageStatic(r) && !(r->exStyle & WS_EX_SECRET) && !labelText(r).isEmpty();
}

// Controls whose own text is not a name (an edit's content, a list's entries).
bool takesLabel(const WindowRec* r)
{
    switch (r->kind) {
    case Kind::Edit:
    case Kind::ComboBox:
    case Kind::ListBox:
    case Kind::ListView:
    case Kind::TreeView:
    case Kind::Progress: return true;
    case Kind::Plain: return (r->style & WS_CHILD) && r->text.empty();
    default: return false;
    }
}

// A group box's or a page's title as a name.
QString captionOf(const WindowRec* r)
{
    return mnemonicText(r->text, true).simplified();
}

// The group box a control sits in: the nearest one created before it among its siblings whose
// frame holds the control's middle (a group box's controls are its siblings, not its children).
const WindowRec* enclosingGroup(const WindowRec* r)
{
    if (!r->parent || !r->widget)
        return nullptr;
    const auto& sib = r->parent->children;
    auto it = std::find(sib.begin(), sib.end(), r);
    const QPoint middle = r->widget->geometry().center();
    while (it != sib.begin()) {
        const WindowRec* o = *--it;
        if (isGroupBox(o) && o->widget && o->widget->geometry().contains(middle))
            return o;
    }
    return nullptr;
}

QString labelFor(const WindowRec* r)
{
    const WindowRec* p = r->parent;
    if (!p)
        return {};
    const WindowRec* group = enclosingGroup(r);
    const auto& sib = p->children;
    auto it = std::find(sib.begin(), sib.end(), r);
    bool first = true;
    while (it != sib.begin()) {
        const WindowRec* o = *--it;
        if (o == group)
            break;
        if (isTextStatic(o))
            return labelText(o);
        if (o->kind == Kind::Static || isGroupBox(o) || isPicture(o))
            continue;
        first = false;
        break;
    }
    // No label of its own before it in its group: the group's caption.
    if (group)
        return captionOf(group);
    // The first control of a container without a text of its own (a list with its header, a
    // tree in its host) is named as the container is; the first of a page (a protocol field
    // above the page's buttons) by the page's title.
    if (first && p->kind == Kind::Plain && (p->style & WS_CHILD) && p->text.empty())
        return labelFor(p);
    if (first && p->kind == Kind::Dialog && (p->style & WS_CHILD))
        return captionOf(p);
    return {};
}

// Whether the icon is the only one in its group box.
bool soleIconIn(const WindowRec* group, const WindowRec* icon)
{
    const auto& sib = group->parent->children;
    const QRect frame = group->widget->geometry();
    for (auto it = std::find(sib.begin(), sib.end(), group); it != sib.end(); ++it)
        if (*it != icon && isImageStatic(*it) && (*it)->widget && frame.contains((*it)->widget->geometry().center()))
            return false;
    return true;
}

// An icon with a text of its own (a message box's icon: its kind) is named by it; the only icon
// of a group box (a check's result beside its paragraph) by the group's caption; one beside a
// text (a status mark on its line) by that text: the one after it, else the one before it.
QString iconName(const WindowRec* r)
{
    if (!r->text.empty())
        return mnemonicText(r->text, false).simplified();
    if (const WindowRec* group = enclosingGroup(r); group && soleIconIn(group, r))
        return captionOf(group);
    const WindowRec* p = r->parent;
    if (!p)
        return {};
    const auto& sib = p->children;
    auto it = std::find(sib.begin(), sib.end(), r);
    if (it == sib.end())
        return {};
    if (it + 1 != sib.end() && isTextStatic(*(it + 1)))
        return labelText(*(it + 1));
    if (it != sib.begin() && isTextStatic(*(it - 1)))
        return labelText(*(it - 1));
    return {};
}

void updateName(WindowRec* r)
{
    if (!r->widget)
        return;
    QString name;
    if (isImageStatic(r))
        name = iconName(r);
    else if (takesLabel(r))
        name = labelFor(r);
    else
        return;
    if (r->widget->accessibleName() != name)
        r->widget->setAccessibleName(name);
}

void updateTree(WindowRec* parent)
{
    for (WindowRec* c : parent->children) {
        updateName(c);
        if (!c->children.empty())
            updateTree(c);
    }
}

// Names that depend on where windows stand (a control inside a group box) are taken anew when a
// window is laid out after its creation: a group box, everything beside it; another window,
// itself and what it holds.
class LayoutWatch : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Move && event->type() != QEvent::Resize)
            return false;
        WindowRec* r = recordOf(object);
        if (!r || r->widget.data() != object || !r->parent)
            return false;
        if (isGroupBox(r)) {
            updateTree(r->parent);
        } else {
            updateName(r);
            updateTree(r);
        }
        return false;
    }
};

} // namespace

void installAccessibility()
{
    QAccessible::installFactory(accessibleFactory);
}

// With a screen reader listening, a widget's first changes (its constructor's, before it was
// bound to its window) may already have given it Qt's own interface, which Qt would keep for
// good: a list view would stay a tree. Whatever interface it has when it is bound goes; the next
// question makes the layer's.
void widgetBoundForAccessibility(WindowRec* r)
{
    if (!QAccessible::isActive() || !r->widget)
        return;
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(r->widget.data()))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void windowCreatedForAccessibility(WindowRec* r)
{
    static LayoutWatch* watch = new LayoutWatch;
    if (r->widget && (r->style & WS_CHILD))
        r->widget->installEventFilter(watch);
    updateName(r);
    // a new icon or group box can rename the icons and controls beside it
    if ((isImageStatic(r) || isGroupBox(r)) && r->parent) {
        updateTree(r->parent);
        return;
    }
    // an icon before a new text takes it as its name
    if (WindowRec* p = r->parent) {
        auto it = std::find(p->children.begin(), p->children.end(), r);
        if (it != p->children.begin() && isImageStatic(*(it - 1)))
            updateName(*(it - 1));
    }
}

void labelChangedForAccessibility(WindowRec* r)
{
    if (r->parent)
        updateTree(r->parent);
}

} // namespace platform::gui::detail

using namespace platform::gui::detail;

BOOL SetWindowAccessibleDescriptionW(HWND window, LPCWSTR description)
{
    WindowRec* r = rec(window);
    if (!r || !r->widget)
        return FALSE;
    const QString text = toQ(description ? description : L"");
    if (r->widget->accessibleDescription() == text)
        return TRUE;
    r->widget->setAccessibleDescription(text);
    if (isImageStatic(r) && QAccessible::isActive()) {
        QAccessibleEvent renamed(r->widget.data(), QAccessible::NameChanged);  // a status icon's name
        QAccessible::updateAccessibility(&renamed);
    }
    return TRUE;
}
