/*
 * Loads one message catalog into process-wide tables and answers text lookups from them. A load
 * reads the resource and runs one builder per section; a numbered family is first seeded with its
 * key names, because the scanner finds an entry's place by that name. The accessors read the same
 * tables without a lock, so a load must not run while another thread looks up texts.
 */
#include "catalogs/ManageLanguage.h"

#include "catalogs/MsgKeyTable.h"
#include "catalogs/MsgTextData.h"
#include "catalogs/OnlineMsgMaps.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "foundation/text/Time.h"
#include "platform/TextConv.h"

MsgEnumMap CertMsgMap;
DlgMsgTable DlgMsgTexts;
OidNameTable OidNameMap;
MsgEnumMap CardIfcMsgMap;
MsgEnumMap TestMsgMap;
MsgEnumMap MailMsgMap;
MsgEnumMap LngMsgMap;

std::atomic<ManageLanguage*> ManageLanguage::instance{nullptr};

ManageLanguage* ManageLanguage::getInstance()
{
    return instanceIn(instance, [] { return new ManageLanguage; });
}

void ManageLanguage::release()
{
    // The exchange needs a modifiable expected value, and it clears the shared pointer only if
    // that still refers to this object. After the delete no member may be touched.
    ManageLanguage* self = this;
    instance.compare_exchange_strong(self, nullptr);
    delete this;
}

void ManageLanguage::initMsgMaps(int catalogId)
{
    CTX_SCOPE("ManageLanguage::initMsgMaps");
    if (catalogId == loadedCatalogId)
        return;
    loadedCatalogId = catalogId;
    MsgTextData data;
    data.readFromRes(catalogId);
    // Time display texts take their hour word from the loaded catalog.
    Time::setHourWordSource([] { return platform::wideToUtf8(getLngMsg(LNG_Hour)); });
}

namespace {

// Stores each key name as the provisional text of its number, so a key that the catalog lacks
// shows its own name. Numbers without a key get no element. They are visited in ascending order,
// which makes the end of the map the right insertion hint.
void seed(MsgEnumMap& map, const MsgKeyTable& table)
{
    map.clear();
    for (int n = table.first; n <= table.last; ++n)
        if (const char* key = table.keyName(n))
            map.emplace_hint(map.end(), n, std::wstring(key, key + std::char_traits<char>::length(key)));
}

void buildEnumMap(MsgEnumMap& map, const MsgKeyTable& table, const CatalogSection& section)
{
    seed(map, table);
    CatalogScanner::scanSection(L"msg", section, map);
}

// The numbered families' texts, through the shared lookup (empty for a number without text).
std::wstring msgMapText(const MsgEnumMap& map, int number)
{
    std::wstring text;
    msgMapGet(map, text, number);
    return text;
}

} // namespace

void initCertMsgMap(const CatalogSection& section) { buildEnumMap(CertMsgMap, certMsgKeyTable(), section); }
void initCardIfcMsgMap(const CatalogSection& section) { buildEnumMap(CardIfcMsgMap, cardIfcMsgKeyTable(), section); }
void initTestMsgMap(const CatalogSection& section) { buildEnumMap(TestMsgMap, testMsgKeyTable(), section); }
void initMailMsgMap(const CatalogSection& section) { buildEnumMap(MailMsgMap, mailMsgKeyTable(), section); }
void initLngMsgMap(const CatalogSection& section) { buildEnumMap(LngMsgMap, lngMsgKeyTable(), section); }

void initDlgMsgMap2(const CatalogSection& section)
{
    CTX_SCOPE("initDlgMsgMap2");
    const bool traced = ctxIsTraced(ctx);
    PerformanceTimer timer;
    const MsgKeyTable& table = dlgMsgKeyTable();
    DlgMsgTexts.resize(0);
    // One entry per number from 0 to last, so the message number is the index itself. Numbers
    // without a key keep an empty one.
    DlgMsgTexts.resize(table.last + 1);
    for (int n = table.first; n <= table.last; ++n)
        if (const char* key = table.keyName(n))
            DlgMsgTexts.at(n).key.assign(key, key + std::char_traits<char>::length(key));
    CatalogScanner::scanSection(L"msg", section, DlgMsgTexts);
    // The time covers the build above as well as 100 rounds of reading each text; with last at 743
    // that is 74,400 lookups.
    if (traced) {
        for (int round = 0; round < 100; ++round)
            for (int n = 0; n <= table.last; ++n)
                (void)getDlgMsg(n);
        ctxPrintf(ctx, "time: %i", static_cast<int>(timer.elapsedMs()));
    }
}

void initOidNameMap(const CatalogSection& section)
{
    // Identifiers have no key list to seed from. The clearing matters because the scanner keeps a
    // name that is already present, so names from the previous catalog would otherwise survive.
    OidNameMap.clear();
    CatalogScanner::scanSection(L"oid", section, OidNameMap);
}

std::wstring getCertMsg(int number) { return msgMapText(CertMsgMap, number); }
std::wstring getDlgMsg(int index) { return DlgMsgTexts.getText(index); }
std::wstring getCardIfcMsg(int number) { return msgMapText(CardIfcMsgMap, number); }
std::wstring getMsgText(int number) { return msgMapText(TestMsgMap, number); }
std::wstring getMailMsg(int number) { return msgMapText(MailMsgMap, number); }
std::wstring getLngMsg(int number) { return msgMapText(LngMsgMap, number); }

std::wstring getOidName(const std::string& oid)
{
    const auto it = OidNameMap.find(oid);
    if (it != OidNameMap.end())
        return it->second;
    return string2wstring(oid);
}
