/*
 * Builds a Qt window holding one plain-text field, to which lines are appended and whose block
 * count is read back.
 */
#include "platform/gui/BareTextField.h"

#include "platform/gui/internal/Core.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace platform::gui {

struct BareTextField::Parts {
    QWidget window;
    QPlainTextEdit* field = nullptr;
};

BareTextField::BareTextField(int width, int height)
{
    // Must precede the allocation of Parts: its QWidget member is constructed there, and Qt aborts
    // when a widget is made without an application object.
    detail::ensureApplication();
    parts = new Parts;
    auto* layout = new QVBoxLayout(&parts->window);
    layout->setContentsMargins(0, 0, 0, 0);
    parts->field = new QPlainTextEdit(&parts->window);
    parts->field->setReadOnly(true);
    parts->field->setLineWrapMode(QPlainTextEdit::NoWrap);
    parts->field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    parts->field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("DejaVu Sans Mono"));  // the program's fixed font
    fixed.setPixelSize(12);
    parts->field->setFont(fixed);
    layout->addWidget(parts->field);
    parts->window.resize(width, height);
    parts->window.show();
}

BareTextField::~BareTextField()
{
    // The field and layout are children of the window, so its destructor deletes them.
    delete parts;
}

void BareTextField::appendLine(const std::wstring& line)
{
    parts->field->appendPlainText(detail::toQ(line));
}

int BareTextField::lineCount() const
{
    // An empty document already has one block, so zero and one appended line both give 1.
    return parts->field->document()->blockCount();
}

} // namespace platform::gui
