// The common file and folder dialogs: DlgFileSave asks for a file to open or save and
// completes the extension of a saved file from the chosen filter; DlgSelectFolderSH asks for a
// folder. Filter texts are pairs of display name and pattern, each field followed by "|"
// ("Text files|*.txt|All files|*.*|"); a pattern may hold several masks separated by ";".
#pragma once

#include "foundation/core/UniString.h"
#include "platform/gui/AfxWnd.h"

class DlgFileSave {
public:
    DlgFileSave();  // a save record
    void initForOpen();

    DWORD toFlags() const;
    void fromFlags(DWORD flags);

    bool doModal(const UniString& filter, UniString& path, const UniString& defaultExtension);
    bool doModalSave(const UniString& filter, UniString& path, const UniString& defaultExtension);
    static UniString filterForDialog(const UniString& filter);
    // The characters after the last "." of the index-th pattern (0-based); false without.
    bool getFilterExtension(int index, UniString& out) const;
    int getChosenFilter() const { return chosenFilter; }

    bool explorer = true;
    bool hideReadOnly = true;
    bool pathMustExist = true;
    bool fileMustExist = false;
    bool enableSizing = true;
    bool overwritePrompt = true;
    bool save = true;
    UniString initialDirectory;

private:
    bool run(const UniString& filter, UniString& path, const UniString& defaultExtension, bool forSave);

    UniString lastFilter;
    int chosenFilter = -1;
};

class DlgSelectFolderSH {
public:
    DlgSelectFolderSH();
    // True with the chosen folder; false with an empty path on cancel or a non-folder choice.
    bool open(UniString& path, CWnd* parent);

    UniString prompt;
    UniString startFolder;
    bool editBox = true;
    bool newDialogStyle = true;
};
