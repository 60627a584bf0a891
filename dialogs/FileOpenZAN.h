// FileOpenZAN: dialog content with a path field and a browse button, an optional label in
// front of the field, a hint above it and an optional framing group box. The button opens an
// open-file dialog or a folder selection, starting in the folder of the path already typed,
// and writes the chosen path into the field.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgFileSave.h"
#include "gui/DlgRaster.h"
#include "gui/EditP05.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"

class FileOpenZAN : public DlgHandlerIfc {
public:
    FileOpenZAN();
    FileOpenZAN(const FileOpenZAN&) = delete;
    FileOpenZAN& operator=(const FileOpenZAN&) = delete;

    // Builds the item tree and returns the root grid.
    DlgItem* build(bool folderMode, const UniString& hint, bool withGroupBox, const UniString& caption, double width,
                   double marginLeft, double marginTop, double marginRight, double marginBottom, bool buttonInFieldRow,
                   double buttonWidth, double buttonHeight);
    // build with the small button size.
    DlgItem* buildDefault(bool folderMode, const UniString& hint, bool withGroupBox, const UniString& caption,
                          double width, double marginLeft, double marginTop, double marginRight, double marginBottom,
                          bool buttonInFieldRow);

    // Enables or disables the path field and the button together.
    void setEnabled(bool enabled);
    EditP05* getPathField() const { return pathField.get(); }
    Button* getButton() const { return button.get(); }
    FormattedLabel* getHintLabel() const { return hintLabel.get(); }
    UniString getPath() const { return path; }
    void handle(DlgItem* sender) override;

    // Set by the owner before the tree is built.
    void setPath(const UniString& text) { path = text; }
    void setButtonText(const UniString& text) { buttonText = text; }
    // Pairs of a description and a pattern, each followed by "|".
    void setFilter(const UniString& text) { filter = text; }
    void setDefaultExtension(const UniString& text) { defaultExtension = text; }
    // Told with the root grid when the path changes.
    void setChangeHandler(DlgHandler* handler) { changeHandler = handler; }
    // Told with the button after it was used (else the path field takes the focus).
    void setClickHandler(DlgHandler* handler) { clickHandler = handler; }
    DlgFileSave& getFileDialog() { return fileDialog; }
    DlgSelectFolderSH& getFolderDialog() { return folderDialog; }

    // The folder part of a path: the text before the last "\", else before the last "/", else
    // nothing.
    static UniString folderOf(const UniString& path);

private:
    void choose();

    UniString path;
    UniString buttonText;
    UniString filter;
    UniString defaultExtension;
    DlgFileSave fileDialog;
    DlgSelectFolderSH folderDialog;
    bool folderMode = false;
    RP<DlgHandler> changeHandler;
    RP<DlgHandler> clickHandler;
    RP<DlgHandler> ownHandler;

    RP<EditP05> pathField;
    RP<Button> button;
    RP<DlgRaster> rootGrid;
    RP<DlgRaster> contentGrid;
    RP<DlgRaster> rowGrid;
    RP<GroupBoxAS> groupBox;
    RP<FormattedLabel> hintLabel;
};
