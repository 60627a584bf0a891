// The look of the controls: Qt's Fusion style, with the focus mark Windows draws. Fusion marks
// the focus only after keys moved it within Qt's own focus chain; here the window layer moves the
// focus itself (Tab, arrows, SetFocus), so a focused control would look like any other. Every
// control that holds the focus shows it as on Windows instead: a dotted rectangle inside it (a
// push button's face, a check box's or radio button's text, a drop-down list's field, a list's
// current row, the inside of a read-only multi-line edit and of a list without rows; Controls.cpp
// and CommonControls.cpp draw the last two).
#include "platform/gui/internal/Core.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace platform::gui::detail {

// Every other pixel of the rectangle's edge, from its top-left corner on, in black, or in white
// on a dark background (a selected row), as Windows' inverted dots show there.
void drawFocusMark(QPainter* painter, const QRect& r, const QColor& background)
{
    if (r.width() < 2 || r.height() < 2)
        return;
    const bool dark = background.isValid() && background.alpha() > 0 && background.lightness() < 128;
    QPolygon dots;
    const auto dot = [&](int x, int y) {
        if ((x - r.left() + y - r.top()) % 2 == 0)
            dots << QPoint(x, y);
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        dot(x, r.top());
        dot(x, r.bottom());
    }
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        dot(r.left(), y);
        dot(r.right(), y);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(dark ? Qt::white : Qt::black, 0));
    painter->drawPoints(dots);
    painter->restore();
}

namespace {

class WindowsFocusStyle : public QProxyStyle {
public:
    WindowsFocusStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_FrameFocusRect) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Asked for by the controls that hold the focus: buttons, check boxes, radio buttons,
        // tabs and the current item of a list or tree.
        const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        drawFocusMark(painter, option->rect, focus ? focus->backgroundColor : QColor());
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButton || !button || !(option->state & State_HasFocus)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Fusion marks a push button's focus only after a focus change by its own keys: the
        // button is drawn without it, then the mark inside its face.
        QStyleOptionButton plain(*button);
        plain.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &plain, painter, widget);
        drawFocusMark(painter, subElementRect(SE_PushButtonFocusRect, button, widget), QColor());
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // A drop-down list (no edit field of its own) marks its shown entry.
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (control == CC_ComboBox && combo && !combo->editable && (option->state & State_HasFocus)) {
            const QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
            drawFocusMark(painter, field.adjusted(0, 2, -1, -2), QColor());
        }
    }
};

} // namespace

QStyle* windowLayerStyle()
{
    return new WindowsFocusStyle;
}

} // namespace platform::gui::detail
