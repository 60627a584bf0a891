/*
 * Builds a path entry, made of a hint, an optional label, an edit field and a browse button, and
 * keeps path in step with it. Typing reaches handle through the forwarding handler created in
 * build, which copies the field's text into path and tells changeHandler. A click runs choose,
 * which opens the folder or file dialog near the current path and writes the result to both field
 * and path. build must come first, as it creates the controls; the other methods test for null and
 * tolerate its absence.
 */
#include "dialogs/FileOpenZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "gui/DlgFont.h"
#include "gui/MUIFixedValues.h"

FileOpenZAN::FileOpenZAN()
{
    fileDialog.initForOpen();
}

DlgItem* FileOpenZAN::buildDefault(bool folderMode, const UniString& hint, bool withGroupBox,
                                   const UniString& caption, double width, double marginLeft, double marginTop,
                                   double marginRight, double marginBottom, bool buttonInFieldRow)
{
    DlgSize size = MUIFixedValues::getSingleton()->getButtonSizeSmall();
    return build(folderMode, hint, withGroupBox, caption, width, marginLeft, marginTop, marginRight, marginBottom,
                 buttonInFieldRow, size.width, size.height);
}

DlgItem* FileOpenZAN::build(bool folderModeIn, const UniString& hint, bool withGroupBox, const UniString& caption,
                            double width, double marginLeft, double marginTop, double marginRight, double marginBottom,
                            bool buttonInFieldRow, double buttonWidth, double buttonHeight)
{
    CTX_SCOPE("FileOpenZAN::build");
    folderMode = folderModeIn;
    ownHandler = new DlgCallHandlerIfc(this);

    rootGrid = new DlgRaster;
    rootGrid->margins = DlgMargins{marginLeft, marginTop, marginRight, marginBottom};
    contentGrid = new DlgRaster;
    rowGrid = new DlgRaster;

    // The width left for content: 30 with side margins of 0.5 gives 29. A group box also takes its
    // frame and 1 more, the sum of its own left and right margins.
    double available = width - marginLeft - marginRight;
    if (withGroupBox) {
        groupBox = new GroupBoxAS(caption.wstr(), nullptr, DlgSize{10, 10});
        groupBox->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
        available -= GroupBoxAS::horizontalFrame() + 1;
    }
    contentGrid->addRow(new SpaceItemXYHoldSize(available, 0));

    RP<Label> label;
    double labelWidth = 0;
    // The caption serves twice, as the group box title and as the field's label. When it is empty
    // there is no label and its width counts as 0.
    if (!caption.wstr().empty()) {
        labelWidth = calcTextSize(caption, false, nullptr).width + 0.5;
        label = new Label(caption.wstr(), DlgSize{labelWidth, 1.0});
    }

    // A text set before the call is kept; only an empty one is replaced by the catalogue's search
    // text.
    if (buttonText.wstr().empty())
        buttonText = getDlgMsg(DLG_BUTTON_SEARCH);
    button = new Button(buttonText.wstr(), DlgSize{buttonWidth, buttonHeight});
    button->clickHandler = ownHandler;

    // With 29 available, a label of 4 and a button of 5, the field gets 19.5 when the button
    // shares its row and 25 when it does not.
    double fieldWidth = buttonInFieldRow ? available - labelWidth - 0.5 - buttonWidth : available - labelWidth;
    pathField = new EditP05(path.wstr(), fieldWidth, MUIFixedValues::getSingleton()->getRowHeight());
    pathField->multiLine = false;
    pathField->hScroll = pathField->vScroll = true;
    pathField->clientEdge = true;
    pathField->changeHandler = ownHandler;

    // Without a label the field moves to column 0. The button then goes two columns to its right
    // or two rows below it, with a spacer between.
    int column = 0;
    if (label)
        rowGrid->setItem(column++, 0, label.get(), 0x40);
    rowGrid->setItem(column, 0, pathField.get());
    if (buttonInFieldRow) {
        rowGrid->setItem(column + 1, 0, new SpaceItemXYHoldSize(0.5, 0.5));
        rowGrid->setItem(column + 2, 0, button.get(), 2);
    } else {
        rowGrid->setItem(column, 1, new SpaceItemXYHoldSize(0, 0.5));
        rowGrid->setItem(column, 2, button.get(), 2);
    }

    hintLabel = new FormattedLabel(hint, available - 0.2, false, false);
    DlgSize hintSize = hintLabel->getSize();
    if (hintSize.height > 1)
        hintLabel->setSize(DlgSize{hintSize.width, hintSize.height + 0.1});

    contentGrid->addRow(hintLabel.get());
    contentGrid->addRow(new SpaceItemXYHoldSize(0, 0.2));
    contentGrid->addRow(rowGrid.get());

    if (groupBox) {
        groupBox->setItem(contentGrid.get());
        rootGrid->addRow(groupBox.get());
    } else {
        rootGrid->addRow(contentGrid.get());
    }
    return rootGrid.get();
}

void FileOpenZAN::setEnabled(bool enabled)
{
    if (button)
        button->setEnabled(enabled);
    if (pathField)
        pathField->setEnabled(enabled);
}

UniString FileOpenZAN::folderOf(const UniString& path)
{
    const std::wstring& text = path.wstr();
    // The last backslash wins even if a slash follows it; slashes count only when there is no
    // backslash. "a/b\c" gives "a/b", and a bare file name gives an empty folder.
    size_t cut = text.rfind(L'\\');
    if (cut == std::wstring::npos)
        cut = text.rfind(L'/');
    if (cut == std::wstring::npos)
        return UniString();
    return UniString(text.substr(0, cut));
}

void FileOpenZAN::handle(DlgItem* sender)
{
    if (!sender)
        return;
    if (pathField && sender == pathField.get()) {
        // path is updated before changeHandler runs, so the handler can read the new value. It
        // receives the root grid as sender, not the field.
        path = pathField->getText();
        if (changeHandler)
            changeHandler->handle(rootGrid.get());
    } else if (button && sender == button.get()) {
        // The dialog has already closed when clickHandler is called, which happens after a cancel
        // too. Without a clickHandler the focus returns to the field.
        choose();
        if (clickHandler)
            clickHandler->handle(button.get());
        else if (pathField)
            pathField->setFocus();
    }
}

void FileOpenZAN::choose()
{
    CTX_SCOPE("FileOpenZAN::choose");
    UniString folder = folderOf(path);
    // The start folder is set only if it exists; otherwise the dialog object keeps the one it had.
    bool folderExists = !folder.wstr().empty() && File::isDirectory(folder);
    UniString chosen;
    bool ok = false;
    if (folderMode) {
        if (folderExists)
            folderDialog.startFolder = folder;
        ok = folderDialog.open(chosen, button ? button->getCWnd() : nullptr);
    } else {
        if (folderExists)
            fileDialog.initialDirectory = folder;
        ok = fileDialog.doModal(filter, chosen, defaultExtension);
    }
    // Cancelling leaves both the field and path as they were.
    if (!ok)
        return;
    // The field reports the change while its window exists; the path follows it either way.
    if (pathField)
        pathField->setText(chosen.wstr());
    path = chosen;
}
