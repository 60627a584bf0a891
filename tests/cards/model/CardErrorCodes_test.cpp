/*
 * Checks the path from a card error code name to its message number and on to the German catalog
 * text. The expected texts stand in a table keyed by name, and the test walks the list of reported
 * names against it, then compares the counts so that neither side can hold an entry the other
 * lacks. A name without text yields -1 instead of a number, and such a value is not passed on to
 * the text lookup. The catalog is loaded through the shared ManageLanguage instance, which has to
 * happen before the first text is read.
 */
#include "cards/model/CardErrorCodes.h"

#include "catalogs/ManageLanguage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The German catalog text of every code name the card and reader code reports; the two codes
// without text map to nothing.
const std::map<std::string, std::wstring> germanTexts = {
    {"CERR_E_CTAPI_CONNECT_NO_CARD", L"Es befindet sich keine Karte im Kartenleser."},
    {"CERR_E_CTAPI_CTDATA", L"Beim Senden von Daten an die Karte/Kartenleser ist ein Fehler aufgetreten."},
    {"CERR_E_CTAPI_CTINIT", L"Die CT-API Schnittstelle konnte nicht initialisiert werden."},
    {"CERR_E_CTAPI_GET_READER_INFO", L"Beim Abfragen von Kartenleserinformationen ist ein Fehler aufgetreten."},
    {"CERR_E_CTAPI_GET_STATUS_ICC", L"Beim Abfragen des Zustandes des Kartenlesers ist ein Fehler aufgetreten."},
    {"CERR_E_CTAPI_RESET_ATR", L"Beim Zugriff auf den Kartenleser ist ein Fehler aufgetreten."},
    {"CERR_E_CTAPI_RESET_CT", L"Beim Zugriff auf den Kartenleser ist ein Fehler aufgetreten."},
    {"CERR_E_CTAPI_RESET_READER", L"Beim Zugriff auf den Kartenleser ist ein Fehler aufgetreten."},
    {"CERR_E_PCSC_CONNECT", L"Beim Initialisieren der Karte ist ein Fehler aufgetreten."},
    {"CERR_E_PCSC_CONNECT_NO_CARD", L"Es befindet sich keine Karte im Kartenleser."},
    {"CERR_E_PCSC_CONNECT_SHARING", L"Eine andere Anwendung verhindert den Zugriff auf die Karte."},
    {"CERR_E_PCSC_CREATE_HCONTEXT",
     L"Beim Ansprechen der Betriebssystemschnittstelle (PCSC) ist ein Fehler aufgetreten."},
    {"CERR_E_PCSC_LIST_READERS", L"Beim Ermitteln der Kartenlesegeraete ist ein Fehler aufgetreten."},
    {"CERR_I_CTAPI_DLL_LOAD", L"Die Bibliothek (CT-API) konnte nicht geladen werden."},
    {"CERR_I_CTAPI_GET_READER_INFO", L" "},
    {"CERR_I_CTAPI_GET_STATUS_ICC", L" "},
    {"CERR_I_INVALID_PARAMETER", L"Ein interner Fehler ist aufgetreten. (invalid parameter)"},
    {"CERR_I_NO_READER_FOUND", L"Es wurden kein Kartenleser gefunden."},
    {"CERR_I_NO_READER_SYSTEM", L"Es wurden kein Kartenleser gefunden (durch das System)."},
    {"CERR_I_PCSC_CREATE_HCONTEXT",
     L"Beim Ansprechen der Betriebssystemschnittstelle (PCSC) ist ein interner Fehler aufgetreten."},
    {"CERR_I_PCSC_DLL_LOAD", L"Die Systembibliothek (PCSC) konnte nicht geladen werden."},
    {"CERR_I_UNSUPORTED", L"Der Vorgang wird nicht unterst\u00fctzt."},
};

TEST(CardErrorCodes, EveryNameFindsItsCatalogText)
{
    // The expected strings are German, so this catalog must be chosen before getMsgText is called.
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    int withText = 0;
    for (const char* name : cardErrorCodeNames()) {
        SCOPED_TRACE(name);
        const int number = cardErrorMessageNumber(name);
        const auto expected = germanTexts.find(name);
        if (expected == germanTexts.end()) {
            EXPECT_EQ(number, -1);
            continue;
        }
        ++withText;
        // Ends the test on a negative number, so that getMsgText is not asked for a message that
        // does not exist.
        ASSERT_GE(number, 0);
        EXPECT_EQ(getMsgText(number), expected->second);
    }
    // Covers the opposite direction: a table entry whose name is no longer reported is not met in
    // the loop and leaves the count short.
    EXPECT_EQ(withText, static_cast<int>(germanTexts.size()));
    // With 22 texts the list must hold 24 names. A new code without text would pass the loop with
    // -1, but it fails here.
    EXPECT_EQ(cardErrorCodeNames().size(), germanTexts.size() + 2);

    EXPECT_EQ(cardErrorMessageNumber(CERR_I_CARD_UNKNOWN), -1);
    EXPECT_EQ(cardErrorMessageNumber(CERR_I_INTERNAL), -1);
    EXPECT_EQ(cardErrorMessageNumber(nullptr), -1);
    // An unknown name gives the same -1 as a null pointer or a known code without text, so the
    // result does not tell these cases apart.
    EXPECT_EQ(cardErrorMessageNumber("CERR_I_NO_SUCH_CODE"), -1);
    // Texts the catalog holds for codes nobody reports are found as well.
    EXPECT_EQ(getMsgText(cardErrorMessageNumber("CERR_E_CTAPI_EJECTICC")),
              L"Beim Zugriff auf den Kartenleser ist ein Fehler aufgetreten.");
}

} // namespace
