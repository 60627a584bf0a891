// ReaderSelectZAN: the content of the readers page. It shows the configured reader interfaces
// as a table (type, mode, library file, port) with the "aktiv" / "inaktiv" choice of the
// selected reader, beside it "Erneut versuchen" for a reader whose driver is held since it ended
// the program (platform/DriverNotes.h; enabled only for such a reader), and the add, delete and
// scan buttons. A reader whose driver the owner is trying again shows "wird versucht" for as long
// as the owner says (setTrying). It changes nothing itself: every control calls one of seven hooks, which the
// main window's subclass forwards to the main GUI object; that object changes the list and hands
// it back with setReaders. GUI thread only.
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/GroupBoxAS.h"
#include "gui/ItemLine.h"
#include "gui/ListControl.h"
#include "gui/MfcGuiWindow.h"
#include "readers/HWSlotParam.h"

#include <set>
#include <string>
#include <vector>

class ReaderSelectZAN {
public:
    // Passes the events of the table, the radio group and the buttons on to handleItem.
    class ReaderSelectListener : public DlgHandler {
    public:
        explicit ReaderSelectListener(ReaderSelectZAN* owner) : owner(owner) {}
        void handle(DlgItem* sender) override;
        void detach() { owner = nullptr; }

    private:
        ReaderSelectZAN* owner;
    };

    // name: the page's name; the table keeps its column widths under name + "ReaderList".
    explicit ReaderSelectZAN(const std::string& name);
    ~ReaderSelectZAN();
    ReaderSelectZAN(const ReaderSelectZAN&) = delete;
    ReaderSelectZAN& operator=(const ReaderSelectZAN&) = delete;

    // Hooks, empty here.
    virtual void onReaderSelected(int row);
    virtual void onActivateReader();
    virtual void onDeactivateReader();
    virtual void onAddReader();
    virtual void onRemoveReader();
    virtual void onSearchReaders();
    virtual void onRetryReader();

    // Builds the page window once (sizes in layout units) and returns it; later calls return
    // the same window.
    DlgItem* buildPage(double width, double height, double marginLeft, double marginTop, double marginRight,
                       double marginBottom, const UniString& title);
    // Keeps a copy of the list and shows it in the table when the table exists.
    void setReaders(const ObjList<HWSlotParam>& list);
    // The library paths of the readers whose driver is being tried again ("Erneut versuchen":
    // the call runs): their rows say "wird versucht". Shown at once; empty when none is.
    void setTrying(const std::set<std::string>& paths);
    const std::set<std::string>& getTrying() const { return trying; }
    // The table's selected row; -1 for none or without a table.
    int getSelectedIndex();
    void handleItem(DlgItem* sender);

    // The cell texts of one table row: type, mode (modeKey's text), file, port.
    static std::vector<std::wstring> rowTexts(const HWSlotParam& reader, bool trying = false);
    // The mode of a row: "aktiv", "inaktiv", "nicht geladen" for an active reader whose library
    // was not loaded in this process or whose driver is held, "wird versucht" for one whose
    // driver is being tried again (`trying`) or is inside its first call (by its name or its
    // file; platform::DriverNotes::inFirstCall), loaded or not. While a driver's first call keeps
    // the card service busy, every other library not loaded yet in this process is "noch nicht
    // geladen": the run has not come to it.
    static int modeKey(const HWSlotParam& reader, bool trying = false);
    // Whether the reader's driver is held since it ended the program at an earlier start or
    // search (a CT-API library; platform/DriverNotes.h): "Erneut versuchen" takes it up again.
    static bool driverHeld(const HWSlotParam& reader);

    // Items, once built.
    ListControlMSplit* getTable() const { return readerTable.get(); }
    RadioButton* getActiveRadio() const { return activeRadio.get(); }
    RadioButton* getInactiveRadio() const { return inactiveRadio.get(); }
    Button* getAddButton() const { return addButton.get(); }
    Button* getDeleteButton() const { return deleteButton.get(); }
    Button* getScanButton() const { return scanButton.get(); }
    Button* getRetryButton() const { return retryButton.get(); }
    GroupBoxAS* getGroup() const { return mainGroup.get(); }
    const ObjList<HWSlotParam>& getReaders() const { return readers; }

private:
    void showRows();
    // "Erneut versuchen" enabled for a selected reader whose driver is held.
    void enableRetry();

    std::string name;
    RP<GroupBoxAS> mainGroup;
    RP<ListControlMSplit> readerTable;
    RP<MfcGuiWindow> window;
    RP<ItemColAS> outerColumn;
    RP<ItemColAS> innerColumn;
    RP<RadioButton> activeRadio;
    RP<RadioButton> inactiveRadio;
    RP<RadioButtonGroup> radioGroup;
    RP<Button> addButton;
    RP<Button> deleteButton;
    RP<Button> scanButton;
    RP<Button> retryButton;
    ObjList<HWSlotParam> readers;
    std::set<std::string> trying;
    // One listener per item; cut from the page when it goes, as the items may outlive it.
    std::vector<RP<ReaderSelectListener>> listeners;
};
