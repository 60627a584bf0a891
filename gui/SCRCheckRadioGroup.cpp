/*
 * Builds a group of check boxes or radio buttons from collected labels and keeps a list of
 * booleans in step with them in both directions. Entries and start values gather first; build then
 * turns them into items in nested grids and drops the labels. A click comes in through handle,
 * which reads the button states back into the list before it tells the owner; setValues and
 * setChecked go the other way. An entry has the same index in the values and in the button list of
 * the current mode, so both must keep their order.
 */
#include "gui/SCRCheckRadioGroup.h"

#include "gui/DlgFont.h"
#include "gui/MUIFixedValues.h"

void SCRCheckRadioGroup::addEntry(const UniString& text, bool on)
{
    if (isBuilt())
        return;
    texts.push_back(text);
    values.push_back(on);
}

void SCRCheckRadioGroup::makeExclusive()
{
    // {0,1,1} becomes {0,1,0} and {0,0} becomes {1,0}; an empty list stays empty.
    bool seen = false;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] && !seen)
            seen = true;
        else
            values[i] = false;
    }
    if (!seen && !values.empty())
        values[0] = true;
}

void SCRCheckRadioGroup::selectTrueRadio()
{
    for (size_t i = 0; i < values.size() && i < radioButtons.size(); ++i)
        if (values[i])
            radioGroup->select(radioButtons[i].get());
}

DlgItem* SCRCheckRadioGroup::build(const CheckRadioLayout& layout)
{
    if (isBuilt())
        return resultGrid.get();
    checkMode = layout.checkMode;
    RP<DlgHandler> forward(new DlgCallHandlerIfc(this));
    double scale = dlgScale();
    values.resize(texts.size(), false);

    frameGrid = new DlgRaster;
    if (layout.framed)
        frameGrid->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    resultGrid = new DlgRaster;
    resultGrid->margins = layout.margins;
    entriesGrid = new DlgRaster(0x11, false, false);
    double entryHeight = layout.entryHeight > 0 ? layout.entryHeight : MUIFixedValues::getSingleton()->getSmallHeight();

    double usable = layout.width;
    if (layout.framed) {
        groupBox = new GroupBoxAS(layout.title.wstr(), nullptr, DlgSize{10, 10});
        usable -= GroupBoxAS::horizontalFrame();
    }
    double inner = usable - frameGrid->margins.left - frameGrid->margins.right - layout.margins.left - layout.margins.right;

    // With a set width, entries side by side share the inner width equally: 30 units and three
    // entries give 10 each. Otherwise an entry takes its text width plus 20 pixels, converted by
    // the scale, and one unit; at scale 10 that is 3 units more than the text.
    auto entrySize = [&](const UniString& text) {
        double w = layout.width > 0 && layout.horizontal && !texts.empty()
                       ? inner / static_cast<double>(texts.size())
                       : calcTextSize(text, false, nullptr).width + 20.0 / scale + 1.0;
        return DlgSize{w, entryHeight};
    };
    std::vector<DlgItem*> entries;
    if (checkMode) {
        for (size_t i = 0; i < texts.size(); ++i) {
            RP<CheckBox> box(new CheckBox(texts[i].wstr(), entrySize(texts[i])));
            box->setMultiLine(false);
            box->setEnabled(layout.enabled);
            box->setChecked(values[i]);
            box->clickHandler = forward;
            checkBoxes.push_back(box);
            entries.push_back(box.get());
        }
    } else {
        makeExclusive();
        radioGroup = new RadioButtonGroup;
        radioGroup->handler = forward;
        for (size_t i = 0; i < texts.size(); ++i) {
            RP<RadioButton> radio(new RadioButton(radioGroup.get(), texts[i].wstr(), entrySize(texts[i]), false));
            radio->setMultiLine(false);
            radio->setEnabled(layout.enabled);
            radioButtons.push_back(radio);
            entries.push_back(radio.get());
        }
        selectTrueRadio();
    }
    for (DlgItem* entry : entries) {
        if (layout.horizontal)
            entriesGrid->addCol(entry);
        else
            entriesGrid->addRow(entry);
    }
    // This item of zero height holds the grid at the requested width even if the entries are
    // narrower.
    if (layout.width > 0)
        frameGrid->addRow(new SpaceItemXYHoldSize(inner, 0));
    frameGrid->addRow(entriesGrid.get());
    if (layout.framed) {
        groupBox->setItem(frameGrid.get());
        resultGrid->addRow(groupBox.get());
    } else {
        resultGrid->addRow(frameGrid.get());
    }
    texts.clear();
    innerWidth = inner;
    return resultGrid.get();
}

// A radio click changes two values, so the whole list is read again instead of the sender's entry
// alone. The owner is called last, when getValues is already up to date, and gets the button as
// sender; a sender outside the group is ignored.
void SCRCheckRadioGroup::handle(DlgItem* sender)
{
    int index = indexOf(sender);
    if (index < 0)
        return;
    if (checkMode) {
        for (size_t i = 0; i < checkBoxes.size() && i < values.size(); ++i)
            values[i] = checkBoxes[i]->isChecked();
    } else {
        for (size_t i = 0; i < radioButtons.size() && i < values.size(); ++i)
            values[i] = radioGroup->getCurrent() == radioButtons[i].get();
    }
    DlgItem* button = nullptr;
    if (ownerHandler && getEntryItem(index, button))
        ownerHandler->handle(button);
}

// Before the build a list of another length is kept as it is, and build cuts it or fills it with
// false to fit the entries. Afterwards such a list is dropped without effect.
void SCRCheckRadioGroup::setValues(const std::vector<bool>& newValues)
{
    if (!isBuilt()) {
        values = newValues;
        return;
    }
    if (newValues.size() != values.size())
        return;
    values = newValues;
    if (checkMode) {
        for (size_t i = 0; i < checkBoxes.size(); ++i)
            checkBoxes[i]->setChecked(values[i]);
    } else {
        makeExclusive();
        selectTrueRadio();
    }
}

bool SCRCheckRadioGroup::setChecked(int index, bool on)
{
    if (index < 0 || static_cast<size_t>(index) >= values.size())
        return false;
    std::vector<bool> next = values;
    // In radio mode, switching one on clears the others first. Switching the chosen one off leaves
    // none, and makeExclusive then picks the first: {0,1,0} with index 1 off becomes {1,0,0}.
    if (!checkMode && on)
        next.assign(next.size(), false);
    next[static_cast<size_t>(index)] = on;
    setValues(next);
    return true;
}

bool SCRCheckRadioGroup::isChecked(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < values.size() && values[static_cast<size_t>(index)];
}

// out is written only on success; otherwise the caller's pointer stays as it was.
bool SCRCheckRadioGroup::getEntryItem(int index, DlgItem*& out) const
{
    if (index < 0)
        return false;
    size_t i = static_cast<size_t>(index);
    DlgItem* item = nullptr;
    if (checkMode)
        item = i < checkBoxes.size() ? checkBoxes[i].get() : nullptr;
    else
        item = i < radioButtons.size() ? radioButtons[i].get() : nullptr;
    if (!item)
        return false;
    out = item;
    return true;
}

int SCRCheckRadioGroup::indexOf(DlgItem* sender) const
{
    if (!sender)
        return -1;
    for (size_t i = 0; i < checkBoxes.size(); ++i)
        if (checkMode && checkBoxes[i].get() == sender)
            return static_cast<int>(i);
    for (size_t i = 0; i < radioButtons.size(); ++i)
        if (!checkMode && radioButtons[i].get() == sender)
            return static_cast<int>(i);
    return -1;
}
