/*
 * Finds out which CardOS 4.3 modules a card carries by searching its label files for known texts.
 * getCardTypes takes the first matching row of labelRows, turns the row's ids into card types, may
 * add one more after a key test, and then removes the types whose module is not present. The
 * second label file is read only when the first one gives no match. The key test overwrites the
 * object's own mod.
 */
#include "cards/families/cardos/CardSiemensTestMod.h"

#include "foundation/threads/CwlThInvocation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

enum class LabelFile { efCardLabel, efTrustCenterLabel };

// One row of the card-label table. A row with a second label matches only when both occur.
// keyCheckId: the type appended after the others when its public key can be read (0: none).
struct Siemens43LabelRow {
    const char* label;
    const char* secondLabel;
    LabelFile file;
    std::vector<DWORD> cardIds;
    DWORD keyCheckId;
};

// The position of a row matters: the search takes the first match, and cardLabelRows splits the
// table into two passes. A row added to the first group must raise that constant. A row with no
// ids, such as KZV card 1.1, still ends the search, so that card gets no type.
const Siemens43LabelRow labelRows[] = {
    {"KZV card 1.2 2cd", nullptr, LabelFile::efCardLabel, {0x0700004D, 0x0700004E}, 0},
    {"2.0 KZV 1.0", nullptr, LabelFile::efCardLabel, {0x0700004B, 0x0700004C}, 0},
    {"KZV card 1.1", nullptr, LabelFile::efCardLabel, {}, 0},
    {"T-KARVO card 2.0 2c", nullptr, LabelFile::efCardLabel, {0x07000043, 0x07000044}, 0x07000045},
    {"T-KARVO card 2.2 2c", nullptr, LabelFile::efCardLabel, {0x07000049, 0x0700004A}, 0},
    {"T-VELD multicard 2.0 2c", nullptr, LabelFile::efCardLabel, {0x07000046, 0x07000047}, 0x07000048},
    {"T-KARVO card 2.4 2c", nullptr, LabelFile::efCardLabel, {0x07000052, 0x07000053}, 0},
    {"T-KARVO multicard 2.3 2c", nullptr, LabelFile::efCardLabel, {0x07000050, 0x07000051}, 0},
    {"Q-Brim Karte 1.0 1", nullptr, LabelFile::efCardLabel, {0x07000054}, 0},
    {"TC TrustCenter QSign unlimited  ", nullptr, LabelFile::efTrustCenterLabel, {0x07000092, 0x07000093, 0x07000094},
     0},
    {"TC TrustCenter QSign  ", nullptr, LabelFile::efTrustCenterLabel, {0x07000091, 0x07000093, 0x07000094}, 0},
    {"Technology Nexus", "PKIBw-Karte 2.0", LabelFile::efCardLabel,
     {0x07000060, 0x07000061, 0x07000062, 0x07000063, 0x07000064}, 0},
};

// The rows tried against EF 50 32 first; the others only when none of these matched.
constexpr std::size_t cardLabelRows = 9;

bool contains(const ByteBuffer& content, const char* label)
{
    const BYTE* text = reinterpret_cast<const BYTE*>(label);
    const BYTE* end = text + std::strlen(label);
    return std::search(content.data(), content.data() + content.size(), text, end) != content.data() + content.size();
}

bool matches(const Siemens43LabelRow& row, const ByteBuffer& cardLabel, const ByteBuffer& trustCenterLabel)
{
    const ByteBuffer& content = row.file == LabelFile::efCardLabel ? cardLabel : trustCenterLabel;
    return contains(content, row.label) && (row.secondLabel == nullptr || contains(content, row.secondLabel));
}

} // namespace

CardSiemensTestMod::CardSiemensTestMod(HWSlotHandler* slotHandler) : Siemens43ModifyAble(slotHandler) {}

DWORD CardSiemensTestMod::getCardId()
{
    return 0;
}

UniString CardSiemensTestMod::getCardName()
{
    return UniString("CardSiemensTestMod");
}

void CardSiemensTestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardSiemensTestMod::getCardTypes");
    types.clear();
    const auto readLabelFile = [this](const CardFileId& fileId) {
        ByteBuffer content;
        // Starts again from the master file, because an earlier read may have left another
        // directory selected.
        selectMaster();
        // Anything unreadable becomes empty content, in which no label is found.
        if (!selectDirectory({0x50, 0x15}) || !readFileBinary(fileId, content))
            content.clear();
        return content;
    };
    const ByteBuffer cardLabel = readLabelFile({0x50, 0x32});
    // Still empty in the first pass, whose rows look only at cardLabel.
    ByteBuffer trustCenterLabel;
    const Siemens43LabelRow* found = nullptr;
    for (std::size_t i = 0; i < cardLabelRows && found == nullptr; ++i)
        if (matches(labelRows[i], cardLabel, trustCenterLabel))
            found = &labelRows[i];
    if (found == nullptr) {
        trustCenterLabel = readLabelFile({0x56, 0x00});
        for (std::size_t i = cardLabelRows; i < std::size(labelRows) && found == nullptr; ++i)
            if (matches(labelRows[i], cardLabel, trustCenterLabel))
                found = &labelRows[i];
    }
    if (found == nullptr)
        return;
    for (DWORD id : found->cardIds)
        types.push_back(CardTypeEntry{id, -1, 0});
    if (found->keyCheckId != 0) {
        setToMod(&mod, CardTypeEntry{found->keyCheckId, -1, 0});
        ByteBuffer modulus;
        ByteBuffer exponent;
        if (readPublicRsaKey(modulus, exponent))
            types.push_back(CardTypeEntry{found->keyCheckId, -1, 0});
    }
    // Runs backwards so that an erase moves only entries already checked. With three types and the
    // second missing, i = 2 erases index 1, and index 0 comes next.
    for (std::size_t i = types.size(); i > 0; --i)
        if (!isModulePresent(types[i - 1].cardId))
            types.erase(types.begin() + static_cast<std::ptrdiff_t>(i - 1));
}
