// The catalogs compiled into the program: known texts by number in every family.
#include "catalogs/ManageLanguage.h"

#include "foundation/text/Time.h"

#include <gtest/gtest.h>

namespace {

// Holds the getter as a function pointer, so that one test body can serve all families. The family
// name takes no part in the lookup and appears only in the failure message.
struct TextCase {
    const char* family;
    std::wstring (*get)(int);
    int number;
    std::wstring expected;
};

class GermanCatalogTexts : public testing::TestWithParam<TextCase> {
protected:
    // Runs once before the first case of the suite and not before each one. That is enough because
    // the cases only read, and it is needed because an earlier suite may have left another catalog
    // loaded.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_P(GermanCatalogTexts, ReadByNumber)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(c.get(c.number), c.expected) << c.family << " " << c.number;
}

// The numbers include the edges of the ranges. In the cert family -1 and 343 lie outside and give
// an empty text, not a key name and not an error. Inside a range a key name appears where the
// catalog has no entry, as for dlg 264. A text of one blank, as for cert 197, is a real entry and
// differs from an empty one.
const TextCase germanCases[] = {
    {"cert", getCertMsg, 0, L"Zertifikat"},
    {"cert", getCertMsg, 8, L"<Alles>"},
    {"cert", getCertMsg, 70, L"Der G\u00fcltigkeitszeitraum des angezeigten Zertifikates wurde nach %ls \u00fcberschritten."},
    {"cert", getCertMsg, 95, L"\t(cRLSign)"},
    {"cert", getCertMsg, 96, L"Pr\u00fcfung der Sperrlistensignatur"},
    {"cert", getCertMsg, 197, L" "},
    {"cert", getCertMsg, 235, L"Signatur-Pr\u00fcfung der Zertifikate des Zertifikatspfades...\r\nVerifiziere das Zertifikat: %ls\r\n"},
    {"cert", getCertMsg, 328, L"Vertrauensstatus"},
    {"cert", getCertMsg, 329, L"(nicht lesbar)"},
    {"cert", getCertMsg, 330, L"(Lesart unsicher: T.61 oder Latin-1)"},
    {"cert", getCertMsg, 331, L"(kein g\u00fcltiger Hostname)"},
    {"cert", getCertMsg, 332, L"\u2026 (gek\u00fcrzt)"},
    {"cert", getCertMsg, 333, L"(BOOLEAN)"},
    {"cert", getCertMsg, 341, L"(GeneralizedTime)"},
    {"cert", getCertMsg, 343, L""},
    {"cert", getCertMsg, -1, L""},
    {"dlg", getDlgMsg, 0, L"&OK"},
    {"dlg", getDlgMsg, 1, L"&Schlie\u00dfen"},
    {"dlg", getDlgMsg, 27, L"Die neue %s muss aus %i bzw. %i Zeichen bestehen."},
    {"dlg", getDlgMsg, 264, L"DLG_SET_PDFSTAMP_TOOLTIP_SETPOS_TITEL"},
    {"dlg", getDlgMsg, 443, L"\nKeine Karte verf\u00fcgbar.\n\n\n"},
    {"dlg", getDlgMsg, 557, L"PKCS#12 (*.pfx;*.p12)|*.pfx;*.p12|"},
    {"dlg", getDlgMsg, 609, L"Onlineaktualisierung verf\u00fcgbar"},
    {"dlg", getDlgMsg, 610, L"Der Ordner ist nicht vorhanden."},
    {"dlg", getDlgMsg, 620, L"Die Datei ist schreibgesch\u00fctzt."},
    {"dlg", getDlgMsg, 644, L""},
    {"dlg", getDlgMsg, -1, L""},
    {"cardifc", getCardIfcMsg, 7, L"Falscher PIN!"},
    {"cardifc", getCardIfcMsg, 9, L"Die PIN-Eingabe ist zu oft fehlgeschlagen.\nDie Signaturfunktion der Karte ist deshalb gesperrt.\n"},
    {"cardifc", getCardIfcMsg, 25, L" "},
    {"cardifc", getCardIfcMsg, 65, L"CARDIFC_NO_ERROR"},
    {"cardifc", getCardIfcMsg, 66, L"Die Karte hat nicht mehr geantwortet, nachdem die neue PIN gesendet war.\nSie hat die neue PIN m\u00f6glicherweise \u00fcbernommen.\n\nBitte versuchen Sie zuerst die neue PIN, bevor Sie die bisherige eingeben."},
    {"cardifc", getCardIfcMsg, 67, L"Falsche PUK!"},
    {"cardifc", getCardIfcMsg, 69, L"Die PUK-Eingabe ist zu oft fehlgeschlagen.\nDie PUK ist verbraucht: Die Signaturkarte kann nicht mehr entsperrt werden."},
    {"cardifc", getCardIfcMsg, 72, L""},
    {"test", getMsgText, 0, L""},
    {"test", getMsgText, 1, L"Zertifikat(e) der Karte"},
    {"test", getMsgText, 39, L"Proxy-Konfiguration"},
    {"test", getMsgText, 55, L""},
    {"test", getMsgText, 84, L"Es wurde eine %s Karte gefunden."},
    {"test", getMsgText, 148, L"Der Vorgang wird nicht unterst\u00fctzt."},
    {"test", getMsgText, 149, L"Die Karte wurde aus dem Kartenleser genommen."},
    {"test", getMsgText, 152, L"Der Kartenleser hat die \u00dcbertragung zur Karte mit einem Fehler abgebrochen:"},
    {"test", getMsgText, 153, L""},
    {"mail", getMailMsg, 0, L"Bitte geben Sie Ihren Betrefftext ein."},
    {"mail", getMailMsg, 6, L"Message send"},
    {"mail", getMailMsg, 23, L"Allgemeiner Fehler."},
    {"mail", getMailMsg, 24, L""},
    {"lng", getLngMsg, 0, L"ja"},
    {"lng", getLngMsg, 53, L"Ja"},
    {"lng", getLngMsg, 54, L"Uhr"},
    {"lng", getLngMsg, 55, L"LNG_LAST_WORD"},
    {"lng", getLngMsg, 56, L""},
};

// ValuesIn copies the array, so a new row above becomes a test case of its own without further
// changes.
INSTANTIATE_TEST_SUITE_P(Catalog, GermanCatalogTexts, testing::ValuesIn(germanCases));

TEST(GermanCatalog, ObjectIdentifierNames)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    EXPECT_EQ(getOidName("2 5 4 3"), L"Name");
    EXPECT_EQ(getOidName("2 5 4 10"), L"Organisation");
    EXPECT_EQ(getOidName("2 5 4 97"), L"Organisationskennung"); // in current European certificates
    EXPECT_EQ(getOidName("2 5 29 15"), L"Key Usage");
    EXPECT_EQ(getOidName("1 2 840 113549 1 1 1"), L"RSA");
    // An identifier without a name comes back unchanged, so callers can show the result without
    // testing it first.
    EXPECT_EQ(getOidName("1 2 3 4 5 6 7 8 9"), L"1 2 3 4 5 6 7 8 9");
    // The lookup does not tidy blanks. With two blanks the identifier is unknown and comes back as
    // given, although "2 5 4 3" has a name.
    EXPECT_EQ(getOidName("2  5 4 3"), L"2  5 4 3");
}

// German is loaded first on purpose, so that there are old texts which the English load has to
// displace. Without that step, texts left over from the previous language could go unnoticed.
TEST(GermanCatalog, EnglishCatalogReplacesTheTexts)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_ENGLISH);
    EXPECT_NE(getCertMsg(0), L"Zertifikat");
    // An emptied map would also differ from the German word, so the text must be present as well
    // as different.
    EXPECT_FALSE(getCertMsg(0).empty());
    EXPECT_EQ(getMsgText(39), L"CTT_PROXY_BUTTON"); // the English catalog lacks it
    EXPECT_EQ(getOidName("2 5 4 97"), L"Organization Identifier");
    // Loading German a second time shows that the switch works in both directions, and hands the
    // shared instance back in German.
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    EXPECT_EQ(getCertMsg(0), L"Zertifikat");
}

// The hour word comes from the loaded catalog, "h" in English and "Uhr" in German. The same time
// is formatted before and after the switch, so a word remembered from the first call would make
// the last check fail.
TEST(GermanCatalog, TimeTextsTakeTheHourWordOfTheLoadedCatalog)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_ENGLISH);
    EXPECT_EQ(Time::asn1Time2guiTime("20260315143000Z", true).find("Uhr"), std::string::npos);
    // The blanks on both sides are part of the search: they keep an h inside another word from
    // matching, and they require that the hour word is set off from the text around it.
    EXPECT_NE(Time::asn1Time2guiTime("20260315143000Z", true).find(" h "), std::string::npos);
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    EXPECT_NE(Time::asn1Time2guiTime("20260315143000Z", true).find(" Uhr "), std::string::npos);
}

} // namespace
