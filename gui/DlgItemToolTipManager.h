// Connects the tool-tip records of items (DlgToolTipInfo) to one tool-tip control of a
// dialog; the dialog answers the control's text requests from the records.
#pragma once

#include "foundation/core/ObjList.h"
#include "gui/DlgItem.h"
#include "platform/gui/AfxCtrls.h"

class Dialog;

class DlgItemToolTipManager : public RPData {
public:
    struct Entry {
        RP<DlgItem> item;
        RP<DlgToolTipInfo> tip;
        CWnd* window = nullptr;
    };

    explicit DlgItemToolTipManager(BYTE flags = 0) : flags(flags) {}

    void addAll(DlgItem* root);
    bool addItem(DlgItem* item, bool skipKnown);
    bool isRegistered(DlgItem* item) const;
    bool create(Dialog* dialog);
    // The text for a tool window (the first text of its item's record), empty when unknown.
    std::wstring textFor(HWND tool) const;
    CToolTipCtrl& control() { return toolTip; }

private:
    bool addTool(Entry& entry);
    Dialog* dialog = nullptr;
    BYTE flags;
    std::vector<Entry> entries;
    CToolTipCtrl toolTip;
};
