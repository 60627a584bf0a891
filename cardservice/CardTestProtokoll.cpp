/*
 * Filters a thread's card trace into the owner's protocol and maps protocol keys to catalog ids.
 * The listener's line and text methods drop what comes while the innermost scope is not a "[CTL]"
 * one; line translates its key first, text passes on unchanged. The key table is built at compile
 * time from the message key list, and both lookups search it linearly.
 */
#include "cardservice/CardTestProtokoll.h"

#include "cardservice/CardTestLogic.h"
#include "catalogs/MsgKeys.h"
#include "foundation/threads/CwlThInvocation.h"

#include <cstring>
#include <string>

namespace {

struct CatalogRow {
    const char* catalogKey;
    int id;
};

#define PALVORIN_CATALOG_ROW(key, number) {#key, number},
constexpr CatalogRow testTexts[] = {PALVORIN_TEST_MSG_KEYS(PALVORIN_CATALOG_ROW)};
#undef PALVORIN_CATALOG_ROW

constexpr int firstProtocolText = 65;
constexpr int lastProtocolText = 152;
// 152 - 65 + 1 = 88: the id range and the row count in the header have to change together.
static_assert(lastProtocolText - firstProtocolText + 1 == cwlKeyTextRowCount);

// The catalog rows of the protocol texts, in id order; their keys begin with "E".
const CatalogRow* protocolRow(int textId)
{
    for (const CatalogRow& row : testTexts)
        if (row.id == textId)
            return &row;
    return nullptr;
}

constexpr const char* ctlPrefix = "[CTL]";

} // namespace

CwlKeyTextRow cwlKeyTextRow(int i)
{
    const CatalogRow* row = (i >= 0 && i < cwlKeyTextRowCount) ? protocolRow(firstProtocolText + i) : nullptr;
    // A gap in the ids or a key without the leading "E" gives an empty row with id 0, not a null
    // key.
    if (row == nullptr || row->catalogKey[0] != 'E')
        return CwlKeyTextRow{"", 0};
    // Skips the "E" by pointing into the string literal, so the key stays valid for the whole
    // program run.
    return CwlKeyTextRow{row->catalogKey + 1, row->id};
}

int findCwlKeyText(const char* key)
{
    if (key == nullptr)
        return 0;
    // The id range keeps out other card-test texts whose keys happen to begin with "E".
    for (const CatalogRow& row : testTexts)
        if (row.id >= firstProtocolText && row.id <= lastProtocolText && row.catalogKey[0] == 'E' &&
            std::strcmp(row.catalogKey + 1, key) == 0)
            return row.id;
    return 0;
}

bool CardTestProtokoll::wants(const char*)
{
    return true;
}

bool CardTestProtokoll::isCtlScope()
{
    const CwlThInvocation* innermost = cwlCurrentInvocation();
    return innermost != nullptr && innermost->getName() != nullptr &&
           std::strncmp(innermost->getName(), ctlPrefix, std::strlen(ctlPrefix)) == 0;
}

void CardTestProtokoll::line(CwlInvocation*, const char* text)
{
    if (ownerLogic == nullptr || !isCtlScope())
        return;
    std::string buffer;
    ownerLogic->addProtokollLine(ownerLogic->getKeyText(text, buffer));
}

void CardTestProtokoll::text(CwlInvocation*, const char* text)
{
    if (ownerLogic == nullptr || !isCtlScope())
        return;
    ownerLogic->addProtokollLine(text);
}
