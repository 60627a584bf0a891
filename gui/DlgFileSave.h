// The common file and folder dialogs: DlgFileSave asks for a file to open or save and
// completes the extension of a saved file from the chosen filter; DlgSelectFolderSH asks for a
// folder. Filter texts are pairs of display name and pattern, each field followed by "|"
// ("Text files|*.txt|All files|*.*|"); a pattern may hold several masks separated by ";".
// Every road of the program's to a dialog goes through these two, which take the chosen path
// whole, however long, up to the system's limit (platform::pathWithinSystemLimits: 4,095 bytes,
// 255 for a name). A path beyond it is no choice: a box names it and says why, and the call
// returns false with an empty path, as after a cancel, but never without a word.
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
