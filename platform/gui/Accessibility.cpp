// What assistive technology sees of the windows (Qt's accessibility interfaces, on Linux the
// AT-SPI bridge): top-level windows as frames and dialogs with their titles, radio buttons as
// radio buttons, the multi-line tab strip's tabs as page tabs, and for a control without a
// text of its own the name of the static label created before it (as MSAA names a control by
// the static text before it in z-order).
#include "platform/gui/internal/Core.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QRadioButton>

#include <algorithm>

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
    case Kind::Tab: return accessibleTabStrip(widget);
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

QString labelFor(const WindowRec* r)
{
    const WindowRec* p = r->parent;
    if (!p)
        return {};
    const auto& sib = p->children;
    auto it = std::find(sib.begin(), sib.end(), r);
    bool first = true;
    while (it != sib.begin()) {
        const WindowRec* o = *--it;
        if (isTextStatic(o))
            return labelText(o);
        if (o->kind == Kind::Static || isGroupBox(o))
            continue;
        first = false;
        break;
    }
    // The first control of a container without a text of its own (a list with its header, a
    // tree in its host) is named as the container is.
    if (first && p->kind == Kind::Plain && (p->style & WS_CHILD) && p->text.empty())
        return labelFor(p);
    return {};
}

// An icon beside a text (a status mark) is named by that text: the one after it, else the one
// before it.
QString iconName(const WindowRec* r)
{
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

} // namespace

void installAccessibility()
{
    QAccessible::installFactory(accessibleFactory);
}

void windowCreatedForAccessibility(WindowRec* r)
{
    updateName(r);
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
