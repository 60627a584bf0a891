/*
 * Turns record numbers into icon handles. fillRecords() joins the id table with a fixed list of
 * sources into records of flags, id and size, and the getters load a record through loadIcon()
 * when asked, keeping no handle here. The default record stands apart: it supplies the dialog icon
 * and answers for record numbers out of range. stateText() goes the other way, from a handle to
 * words.
 */
#include "gui/MfcUIManageIcons.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"

#include "platform/gui/WinUser.h"

namespace {

// Which table entry (-1: none) and which size in pixels fill each record.
struct RecordSource {
    int tableEntry;
    int size;
};
// Several records may share an entry at different sizes: records 6 and 10 both use entry 4,
// initially id 1005, at 16 and 32 pixels.
constexpr RecordSource RECORD_SOURCES[MfcUIManageIcons::RECORDS] = {
    {-1, 16}, {0, 16},  {1, 16},  {7, 16},  {2, 32},  {3, 32},  {4, 16},  {5, 16},
    {6, 32},  {8, 16},  {4, 32},  {9, 32},  {10, 32}, {11, 32}, {12, 0},  {13, 0},
    {14, 0},  {15, 0},  {16, 0},  {17, 0},  {18, 0},  {19, 0},  {20, 0},
};

// The table entry of each argument of setIconTable.
constexpr int ARGUMENT_ENTRIES[MfcUIManageIcons::TABLE_IDS] = {0, 1, 2, 3, 11, 4, 5, 6, 8, 7, 9,
                                                               10, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Stock icons a record with flag 1 may name.
LPCWSTR stockIcon(int id)
{
    // Null tells loadIcon() to treat the number as an ordinary resource id.
    switch (id) {
    case 1: return IDI_APPLICATION;
    case 2:
    case 6: return IDI_INFORMATION;
    case 3:
    case 5: return IDI_ERROR;
    case 4:
    case 8: return IDI_WARNING;
    case 7: return IDI_QUESTION;
    case 9: return IDI_WINLOGO;
    default: return nullptr;
    }
}

} // namespace

std::array<int, MfcUIManageIcons::TABLE_IDS> MfcUIManageIcons::idTable = {
    1001, 1002, 1003, 1004, 1005, 1006, 1007, 1018, 1017, 1019, 1020,
    1021, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016};
std::atomic<MfcUIManageIcons*> MfcUIManageIcons::instance{nullptr};

MfcUIManageIcons* MfcUIManageIcons::getSingleton()
{
    return instanceIn(instance, [] { return new MfcUIManageIcons; });
}

void MfcUIManageIcons::release()
{
    delete instance.exchange(nullptr);
}

MfcUIManageIcons::MfcUIManageIcons()
    : programModule(GetModuleHandleW(nullptr)), resourceModule(GetModuleHandleW(nullptr))
{
    records.fill(IconRecord{4, 0, 16, 16});
    // With id 0 the dialog icon is null until setDefaultIcon() is called.
    defaultRecord = IconRecord{2, 0, 16, 16};
    fillRecords(2);
}

void MfcUIManageIcons::fillRecords(int flags)
{
    for (int i = 0; i < RECORDS; ++i) {
        const RecordSource& source = RECORD_SOURCES[i];
        int id = source.tableEntry < 0 ? 0 : idTable[static_cast<size_t>(source.tableEntry)];
        records[static_cast<size_t>(i)] = IconRecord{flags, id, source.size, source.size};
    }
}

void MfcUIManageIcons::setDefaultIcon(int flags, int id)
{
    // The size stays at 16 x 16.
    defaultRecord.flags = flags;
    defaultRecord.id = id;
}

void MfcUIManageIcons::setIconTable(int flags, const std::array<int, TABLE_IDS>& ids)
{
    // The argument order differs from the table order: the fifth id goes to entry 11. The records
    // are copies, so they must be refilled afterwards.
    for (int i = 0; i < TABLE_IDS; ++i)
        idTable[static_cast<size_t>(ARGUMENT_ENTRIES[i])] = ids[static_cast<size_t>(i)];
    fillRecords(flags);
}

const IconRecord& MfcUIManageIcons::getRecord(int index) const
{
    if (index < 0 || index >= RECORDS)
        return defaultRecord;
    return records[static_cast<size_t>(index)];
}

HICON MfcUIManageIcons::getDialogIcon()
{
    return loadIcon(defaultRecord);
}

HICON MfcUIManageIcons::getIconByKind(int kind)
{
    return loadRecord(kind == 0 ? 1 : kind == 1 ? 3 : 2);
}

std::wstring MfcUIManageIcons::stateText(HICON icon)
{
    if (!icon)
        return {};
    // Comparing handles works because LR_SHARED returns the same handle for the same resource and
    // size. If two records name the same icon, the earlier test decides.
    if (icon == loadRecord(1) || icon == loadRecord(4))
        return getCertMsg(CE_VALIDITY_STATEMENT_CURRENT_RES_OK);
    if (icon == loadRecord(2))
        return getDlgMsg(DLG_DEFAULT_WARN_TITLE);
    if (icon == loadRecord(5))
        return getCertMsg(CE_VALIDITY_STATEMENT_CURRENT_RES_FAILED);
    if (icon == loadRecord(6) || icon == loadRecord(10))
        return getCertMsg(CE_QUALIFIED_GRADE_QC);
    if (icon == loadRecord(7))
        return getDlgMsg(DLG_DEFAULT_INFO_TITLE);
    return {};
}

HICON MfcUIManageIcons::loadIcon(const IconRecord& record) const
{
    if (record.id == 0)
        return nullptr;
    bool stockAllowed = (record.flags & 1) != 0;
    // With flag 1, id 4 means the stock warning icon; without it, resource number 4.
    LPCWSTR stock = stockAllowed ? stockIcon(record.id) : nullptr;
    LPCWSTR name = stock ? stock : MAKEINTRESOURCEW(stockAllowed ? record.id : (record.id & 0xFFFF));
    auto load = [&](HINSTANCE module) {
        return static_cast<HICON>(
            LoadImageW(module, name, IMAGE_ICON, record.width, record.height, LR_DEFAULTCOLOR | LR_SHARED));
    };
    HICON icon = nullptr;
    // With separate modules, the resource module (flag 4) is tried before the program (flag 2).
    // When both are the same, either flag leads to a single attempt.
    if (resourceModule != programModule) {
        if (record.flags & 4)
            icon = load(resourceModule);
        if (!icon && (record.flags & 2))
            icon = load(programModule);
    } else if (record.flags & 6) {
        icon = load(programModule);
    }
    // The last resort, with flag 1, is the system's own icon; a null module selects the stock
    // icons.
    if (!icon && stockAllowed)
        icon = LoadIconW(nullptr, name);
    return icon;
}
