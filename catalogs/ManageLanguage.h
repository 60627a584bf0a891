// Loading a message catalog, and the process-wide message maps it fills with their accessors
// (getCertMsg, getDlgMsg, getOidName ...).
#pragma once

#include "catalogs/CatalogScanner.h"
#include "catalogs/DlgMsgTable.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/CleanUpSingleton.h"

#include <string>

// Resource ids of the two catalogs compiled into the program (resource type "LANGUAGE").
enum LanguageCatalogId : int {
    LANGUAGE_CATALOG_GERMAN = 130,
    LANGUAGE_CATALOG_ENGLISH = 168,
};

// Loads a message catalog once and fills the message maps from it.
class ManageLanguage : public CleanUpSingleton {
public:
    // The one instance, created (and registered for clean-up) on first use.
    static ManageLanguage* getInstance();

    // Loads the catalog with this resource id unless it is the one last asked for. The id is
    // noted before loading, so a load that fails is not tried again for the same id.
    void initMsgMaps(int catalogId);

    // Id of the catalog last asked for; -1 before the first initMsgMaps.
    int loadedCatalog() const { return loadedCatalogId; }

    void release() override;

private:
    ManageLanguage() = default;
    ~ManageLanguage() override = default;

    int loadedCatalogId = -1;
    static std::atomic<ManageLanguage*> instance;
};

// The message maps, one per catalog section. They exist, empty, from program start to exit,
// are filled on the GUI thread at start-up and only read afterwards.
extern MsgEnumMap CertMsgMap;       // section 0
extern DlgMsgTable DlgMsgTexts;     // section 1
extern OidNameTable OidNameMap;     // section 2
extern MsgEnumMap CardIfcMsgMap;    // section 3
extern MsgEnumMap TestMsgMap;       // section 4
extern MsgEnumMap MailMsgMap;       // section 5
extern MsgEnumMap LngMsgMap;        // section 6

// Builders: each empties its target, seeds it with the family's keys and scans its section.
// Only MsgTextData::readFromRes calls them.
void initCertMsgMap(const CatalogSection& section);
void initDlgMsgMap2(const CatalogSection& section);
void initOidNameMap(const CatalogSection& section);
void initCardIfcMsgMap(const CatalogSection& section);
void initTestMsgMap(const CatalogSection& section);
void initMailMsgMap(const CatalogSection& section);
void initLngMsgMap(const CatalogSection& section);

// Accessors. Each returns a copy of the text, unformatted: placeholders such as "%ls" or "%i"
// and the markup "$f(bold)" ... "$f" are left to the caller.
// A number outside the family gives an empty text; a number whose key the catalog lacks
// gives the key name.
std::wstring getCertMsg(int number);     // CertMsgId, 0..341
std::wstring getDlgMsg(int index);       // DlgMsgId, 0..641
std::wstring getCardIfcMsg(int number);  // CardIfcMsgId, 0..71
std::wstring getMsgText(int number);     // TestMsgId, 1..152
std::wstring getMailMsg(int number);     // MailMsgId, 0..23
std::wstring getLngMsg(int number);      // LngMsgId, 0..55
// The display name of an object identifier in text form ("2 5 29 15"); the identifier text
// itself, widened, when the catalog does not name it.
std::wstring getOidName(const std::string& oid);
