// MfcUIManageIcons: the icons every dialog shares (the window icon of dialogs and the state
// icons of lists, views and message boxes), as a table of icon records (flags, resource id,
// size) loaded on demand. Flags: 1 the id may name a stock icon, 2 load from the program
// module, 4 load from the resource module (both are the executable here).
#pragma once

#include "foundation/core/CleanUpSingleton.h"
#include "platform/gui/WinGdi.h"

#include <array>
#include <atomic>
#include <string>

struct IconRecord {
    int flags = 0;
    int id = 0;
    int width = 0;   // pixels; 0 is the resource's own size
    int height = 0;
};

class MfcUIManageIcons : public CleanUpSingleton {
public:
    static constexpr int RECORDS = 23;
    static constexpr int TABLE_IDS = 21;

    static MfcUIManageIcons* getSingleton();
    void release() override;

    // The default record (the dialog icon); the application sets flags 4 and id 128.
    void setDefaultIcon(int flags, int id);
    // Stores 21 ids (in the order the application passes them) and refills every record with
    // the given flags.
    void setIconTable(int flags, const std::array<int, TABLE_IDS>& ids);

    HICON getDialogIcon();
    HICON getIcon1() { return loadRecord(1); }
    HICON getIcon2() { return loadRecord(2); }
    HICON getIcon4() { return loadRecord(4); }
    HICON getIcon5() { return loadRecord(5); }
    HICON getIcon6() { return loadRecord(6); }
    HICON getIcon7() { return loadRecord(7); }
    HICON getIcon10() { return loadRecord(10); }
    // 0 → record 1, 1 → record 3, any other kind → record 2.
    HICON getIconByKind(int kind);
    // What a state icon of the table shows, in the program's words for it, for a screen reader:
    // the check marks "gültig", the small warning triangle "Warnung", the large one (a failed
    // check) "ungültig", the section sign the qualified certificate, the "i" "Information".
    // Empty for another icon.
    std::wstring stateText(HICON icon);

    const IconRecord& getRecord(int index) const;  // the default record outside 0 … 22
    const IconRecord& getDefaultRecord() const { return defaultRecord; }
    // The icon of a record (a shared handle: callers do not destroy it); null for id 0 or when
    // nothing loads.
    HICON loadIcon(const IconRecord& record) const;

private:
    MfcUIManageIcons();
    void fillRecords(int flags);
    HICON loadRecord(int index) { return loadIcon(getRecord(index)); }

    IconRecord defaultRecord;
    std::array<IconRecord, RECORDS> records;
    HINSTANCE programModule;
    HINSTANCE resourceModule;

    static std::array<int, TABLE_IDS> idTable;  // shared by all instances
    static std::atomic<MfcUIManageIcons*> instance;
};
