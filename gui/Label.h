// Static text: Label ("STATIC" window), AutoSizeLabel (sized from its text) and
// FormattedLabel (wrapped to a width by the dialog text formatter).
#pragma once

#include "foundation/core/UniString.h"
#include "gui/DlgItem.h"
#include "platform/gui/AfxCtrls.h"

#include <string>
#include <vector>

class Label : public DlgItem {
public:
    Label(const std::wstring& text, const DlgSize& size);
    // Sized from the text in the font (null: the dialog font); a non-zero height replaces the
    // measured one, a non-zero extra width is added.
    Label(const std::wstring& text, double height, double extraWidth, CFont* font);

    bool create(DialogInterface* parent) override;
    void resize(double scale, bool repaint) override;
    void repaintItem() override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;
    CWnd* getCWnd() override;

    void setText(const std::wstring& text);  // the window's text once it exists, else the stored one
    std::wstring getText() const;
    void setAlignment(int alignment) { this->alignment = alignment; }  // 0 left, 1 right, 2 centred
    // The text kept until the window exists; a secret label's (setSecret) is wiped once its
    // window holds it.
    const std::wstring& storedText() const { return text; }

protected:
    CStatic wnd;
    DialogInterface* owner = nullptr;  // the host it was created in
    int alignment = 0;
    DlgMargins margins;
    double width = 0;
    double height = 0;
    bool flag = false;
};

class AutoSizeLabel : public Label {
public:
    AutoSizeLabel(const UniString& text, double extraHeight, double extraWidth);
    AutoSizeLabel(const UniString& text, double extraHeight);
    void setAutoText(const UniString& text);
};

class FormattedLabel : public Label {
public:
    // A secret label (setSecret) is made with `secret` true: the formatting traces no text either.
    // Lines of the text in `wholeLines` (commands to paste) are never broken
    // (DlgTextFormatter::wholeLines).
    FormattedLabel(const UniString& text, double width, bool bottomSpace, bool formatterFlag, bool secret = false,
                   const std::vector<std::string>& wholeLines = {});
};
