// Message boxes built in code: DlgMessageBox (one to three buttons by kind, an optional large
// icon, an optional "Details" switch that unfolds a read-only text field) and the entry points
// DlgInfoBox::showInfo, DlgWarnBox::showWarning and DlgYesNoBox::ask. Kinds:
//   0 OK; 1 OK with the check-mark icon; 2 OK with the warning icon; 3 Yes/No with the warning
//   icon; 4 Yes/No; 5 OK/Cancel; 6 Retry/Cancel; 7 OK/Retry/Cancel.
// The first button ends the box with 1, the second (and Esc) with 2, the third with 3.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgItem.h"
#include "gui/EditP05.h"

#include <string>
#include <vector>

class Dialog;

class DlgMessageBox : public DlgHandlerIfc {
public:
    DlgMessageBox() = default;
    ~DlgMessageBox() override;

    // Builds and runs the box; true when it ended with 1 (the code stays in resultCode).
    bool doModal();
    void handle(DlgItem* sender) override;  // the detail switch
    void handleNum(DlgItem* sender, int number) override;  // ends the box with `number`

    int resultCode = 0;
    bool titlePrefix = false;  // title = program name | title
    bool formattedText = false;  // the message carries the object-view mark-up
    UniString title;
    UniString message;
    UniString detailLabel;
    UniString detailText;
    int kind = 1;
    UniString buttonLabels[3];
    double maxWidth = 0;
    double maxHeight = 0;
    double textWidth = 0;    // 0: not wrapped
    double detailWidth = 0;  // 0: 25 layout units
    // Lines of the message never broken when it wraps (a command the holder may paste into a
    // shell): each stays on one line, however long; the box grows wider instead.
    std::vector<std::wstring> wholeLines;

    // While doModal runs (tests reach the parts through them).
    Dialog* getDialog() const { return dialog; }
    CheckBox* getDetailSwitch() const { return detailSwitch.get(); }
    EditP05* getDetailField() const { return detailField.get(); }

private:
    Dialog* dialog = nullptr;
    RP<CheckBox> detailSwitch;
    RP<EditP05> detailField;
};

class DlgInfoBox : public DlgMessageBox {
public:
    bool showInfo(const UniString& text);
};

class DlgWarnBox : public DlgMessageBox {
public:
    bool showWarning(const UniString& text);
    bool warn(UniString text) { return showWarning(text); }
};

class DlgYesNoBox : public DlgMessageBox {
public:
    bool ask(const UniString& title, const UniString& text, bool withIcon);
};
