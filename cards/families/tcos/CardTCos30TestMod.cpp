#include "cards/families/tcos/CardTCos30TestMod.h"

#include "foundation/threads/CwlThInvocation.h"

namespace {

// One row of the recognition: a flag and the card ids a, b and c (tested c, b, a). With the
// flag set, a counts only without c and b, and is listed after every row.
struct Tcos30TypeRow {
    bool deferred;
    DWORD a;
    DWORD b;
    DWORD c;
};

constexpr Tcos30TypeRow tcos30TypeRows[] = {
    {true, 0x09000010, 0x09000012, 0x09000011},
    {true, 0x09000017, 0x09000019, 0x09000018},
    {true, 0x0900001A, 0x0900001C, 0x0900001B},
    {true, 0x0900001D, 0x0900001F, 0x0900001E},
    {false, 0x09000025, 0x09000024, 0x09000023},
};

} // namespace

CardTCos30TestMod::CardTCos30TestMod(HWSlotHandler* slotHandler) : CardTCos30ModifyAble(slotHandler) {}

DWORD CardTCos30TestMod::getCardId()
{
    return 0;
}

UniString CardTCos30TestMod::getCardName()
{
    return UniString("CardTCos30TestMod");
}

void CardTCos30TestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardTCos30TestMod::getCardTypes");
    types.clear();
    CardTypeList deferred;
    ByteBuffer lastApplication;
    // Whether the module of a card id has a certificate: its file begins with 30.
    const auto certificatePresent = [this](DWORD cardId) {
        SignMod module;
        if (!setToMod(&module, CardTypeEntry{cardId, -1, 0}) || !selectFile(module.efSignCert))
            return false;
        ByteBuffer first;
        return readFileBinary(0, 1, 1, first) && !first.isEmpty() && first[0] == 0x30;
    };
    for (const Tcos30TypeRow& row : tcos30TypeRows) {
        SignMod module;
        if (!setToMod(&module, CardTypeEntry{row.a, -1, 0}))
            continue;
        const ByteBuffer& application = module.signDfName;
        if (application != lastApplication) {
            const bool path = !application.isEmpty() && application[0] == 0x3F;
            if (!(path ? selectPath(application) : selectDirectoryAb(application)))
                continue;
            lastApplication = application;
        }
        bool found = false;
        for (DWORD cardId : {row.c, row.b}) {
            if (certificatePresent(cardId)) {
                types.push_back(CardTypeEntry{cardId, -1, 0});
                found = true;
            }
        }
        if (row.deferred && found)
            continue;
        if (certificatePresent(row.a))
            (row.deferred ? deferred : types).push_back(CardTypeEntry{row.a, -1, 0});
    }
    types.insert(types.end(), deferred.begin(), deferred.end());
}
