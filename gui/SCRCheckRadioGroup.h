// SCRCheckRadioGroup: a group of check boxes or radio buttons whose state is a list of
// booleans, optionally in a titled group box. Entries are collected first (addEntry), then
// build makes the items once; afterwards the values follow the buttons and the buttons follow
// setValues / setChecked. In radio mode exactly one value is true.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgRaster.h"
#include "gui/GroupBoxAS.h"

#include <vector>

struct CheckRadioLayout {
    double width = 0;          // 0 or less: natural width
    bool horizontal = false;   // entries side by side, else stacked
    UniString title;
    bool framed = false;       // a titled group box around the entries
    bool checkMode = true;     // check boxes, else radio buttons
    DlgMargins margins;        // of the result grid
    double entryHeight = 0;    // 0 or less: the small row height (1.4)
    bool enabled = true;
};

class SCRCheckRadioGroup : public DlgHandlerIfc {
public:
    SCRCheckRadioGroup() = default;

    void addEntry(const UniString& text, bool on);  // before build only
    DlgItem* build(const CheckRadioLayout& layout);  // the result grid; built once
    void handle(DlgItem* sender) override;
    void setValues(const std::vector<bool>& values);
    bool setChecked(int index, bool on);
    bool isChecked(int index) const;
    const std::vector<bool>& getValues() const { return values; }
    bool getEntryItem(int index, DlgItem*& out) const;
    int indexOf(DlgItem* sender) const;
    DlgItem* getEntriesGrid() const { return entriesGrid.get(); }
    double getInnerWidth() const { return innerWidth; }
    bool isBuilt() const { return resultGrid != nullptr; }

    RP<DlgHandler> ownerHandler;

private:
    // Only the first true value stays; with none, the first becomes true.
    void makeExclusive();
    void selectTrueRadio();

    bool checkMode = true;
    std::vector<bool> values;
    std::vector<UniString> texts;
    RP<DlgRaster> resultGrid;
    RP<DlgRaster> frameGrid;
    RP<DlgRaster> entriesGrid;
    RP<GroupBoxAS> groupBox;
    std::vector<RP<CheckBox>> checkBoxes;
    std::vector<RP<RadioButton>> radioButtons;
    RP<RadioButtonGroup> radioGroup;
    double innerWidth = 0;
};
