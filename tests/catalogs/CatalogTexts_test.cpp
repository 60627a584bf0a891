// The texts of the two compiled-in catalogs: completeness of every numbered family, the
// keys the English catalog leaves out, the object identifier names, and texts that other
// parts of the program quote by key.
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeyTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Converts char by char, which is right for ASCII only. A null pointer is not allowed, so callers
// test keyName first.
std::wstring widen(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }

// The loaded texts belong to one instance shared by the whole process. Each test therefore loads
// the catalog it needs before reading, and tests that switch to English load German again at the
// end.
void load(int id) { ManageLanguage::getInstance()->initMsgMaps(id); }

// A text that looks like a catalog key: capitals, digits and at least one underscore.
bool looksLikeKey(const std::wstring& text)
{
    // Without this test, short words in capitals such as "RSA" would count as keys. It also turns
    // away the empty text, for which all_of below would give true.
    if (text.find(L'_') == std::wstring::npos)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_'; });
}

bool isUnfinished(const std::wstring& text)
{
    for (const wchar_t* marker : {L"TODO", L"FIXME", L"XXX", L"TBD", L"Lorem"})
        if (text.find(marker) != std::wstring::npos)
            return true;
    return false;
}

// Keys whose German text is, by design, the key itself: two dialog entries the German
// catalog does not give, the no-error result whose entry is its own key, and the closing
// word of the general words, which has no entry.
const std::set<std::string> germanKeyTexts = {
    "DLG_SET_PDFSTAMP_TOOLTIP_SETPOS_TITEL",
    "DLG_SET_PDFSTAMP_TOOLTIP_SETPOS_TEXT",
    "CARDIFC_NO_ERROR",
    "LNG_LAST_WORD",
};
// The one German entry whose text is empty.
const std::set<std::string> germanEmptyTexts = {"CTT_CUP_FAIL_INTERNAL_ERROR"};

// Goes through the tables twice. The first pass collects the key names of all families, so that
// the second can also notice a text that is the key of another family. Numbers inside a range may
// have no key; keyName gives null for them and both passes leave them out.
TEST(CatalogTexts, EveryGermanKeyHasAFinishedText)
{
    load(LANGUAGE_CATALOG_GERMAN);
    std::set<std::wstring> allKeys;
    for (const MsgKeyTable* t : allMsgKeyTables())
        for (int n = t->first; n <= t->last; ++n)
            if (const char* key = t->keyName(n))
                allKeys.insert(widen(key));

    int checked = 0;
    for (const MsgKeyTable* t : allMsgKeyTables()) {
        for (int n = t->first; n <= t->last; ++n) {
            const char* key = t->keyName(n);
            if (!key)
                continue;
            ++checked;
            const std::wstring text = t->text(n);
            // The trace is added to failures up to the end of this loop round, so the plain checks
            // below need no message of their own to show family, number and key.
            SCOPED_TRACE(std::string(t->family) + " " + std::to_string(n) + " " + key);
            // The exceptions are checked for equality and not just skipped. If one of these keys
            // gets a real text in the catalog, the test fails until the key is taken out of the
            // list.
            if (germanKeyTexts.count(key)) {
                EXPECT_EQ(text, widen(key));
                continue;
            }
            // This has to come before the general checks, which would reject an empty text.
            if (germanEmptyTexts.count(key)) {
                EXPECT_TRUE(text.empty());
                continue;
            }
            EXPECT_FALSE(text.empty());
            // The two key checks complement each other: allKeys finds real key names of any shape,
            // also with small letters, while looksLikeKey finds key-shaped text that stands in no
            // table, such as a misspelt key.
            EXPECT_EQ(allKeys.count(text), 0u) << "text is a key name";
            EXPECT_FALSE(looksLikeKey(text));
            EXPECT_FALSE(isUnfinished(text));
        }
    }
    // One term per family, 1353 keys in total. The count proves that the loops really ran over the
    // full tables; with an empty table the checks above would pass without testing anything.
    // Adding or removing a key means changing its term here.
    EXPECT_EQ(checked, 343 + 706 + 72 + 152 + 24 + 56);
}

// Keys the English catalog does not have; their numbers keep the key name as text.
bool missingInEnglish(const MsgKeyTable& t, int n, const std::string& key)
{
    // rfind with position 0 can match only at the start, so this is a prefix test and does not
    // search the rest of the key.
    if (key.rfind("DLG_SET_PDFSTAMP_", 0) == 0)
        return true;
    if (key == "SIP_PRESSBUT_BUTTON1" || key == "SIP_PRESSBUT_BUTTON2" || key == "SIP_TPIN_TOPTEXT_PINLETTER" ||
        key == "SIP_ERR_BLOCKED_TPIN" || key == "LNG_LAST_WORD")
        return true;
    // Numbers repeat from family to family, so the range counts only together with the table.
    // Comparing addresses works because the accessor returns a reference to the same object that
    // allMsgKeyTables lists. Both ends are included: 64 - 39 + 1 = 26 keys.
    return &t == &testMsgKeyTable() && n >= 39 && n <= 64;
}

// Each key must fall on one side: those named by missingInEnglish show exactly their key, and the
// others must show something else. An entry added to the English catalog therefore fails the first
// branch until the rule above is adapted.
TEST(CatalogTexts, EnglishCatalogHasEveryKeyItShould)
{
    load(LANGUAGE_CATALOG_ENGLISH);
    int missing = 0;
    for (const MsgKeyTable* t : allMsgKeyTables()) {
        for (int n = t->first; n <= t->last; ++n) {
            const char* key = t->keyName(n);
            if (!key)
                continue;
            const std::wstring text = t->text(n);
            SCOPED_TRACE(std::string(t->family) + " " + std::to_string(n) + " " + key);
            if (missingInEnglish(*t, n, key)) {
                ++missing;
                EXPECT_EQ(text, widen(key));
            } else {
                EXPECT_NE(text, widen(key));
                EXPECT_FALSE(looksLikeKey(text));
                EXPECT_FALSE(isUnfinished(text));
            }
        }
    }
    // The terms follow the rules of missingInEnglish: 10 keys with the PDF stamp prefix, 4 SIP
    // keys, 26 numbers of the test family and the closing word, 41 in all. A prefix or range that
    // catches too much or too little shows up here.
    EXPECT_EQ(missing, 10 + 4 + 26 + 1);

    // Loading gives the English texts, not the German ones still held from before.
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_CERT), L"Certificate");
    EXPECT_EQ(getDlgMsg(DLG_BUTTON_CANCEL), L"&Cancel");
    EXPECT_EQ(getCardIfcMsg(CARDIFC_WRONG_PIN), L"Wrong PIN!");
    EXPECT_EQ(getMsgText(CTT_TEST_BUTTON), L"Start diagnosis");
    EXPECT_EQ(getLngMsg(LNG_Hour), L"h");
    // In German this key has an empty entry, in English it has none. The key name as text shows
    // that an absent entry and an empty one stay distinct, and that the empty German text is not
    // carried over.
    EXPECT_TRUE(getMsgText(CTT_CUP_FAIL_INTERNAL_ERROR) == L"CTT_CUP_FAIL_INTERNAL_ERROR");
    // The mail section names one key twice (the first entry counts) and has an entry with
    // a blank before "=".
    EXPECT_EQ(getMailMsg(MAIL_MAPI_E_USER_ABORT), L"Sending was cancelled by the user.");
    EXPECT_EQ(getMailMsg(MAIL_MAPI_E_UNKNOWN_RECIPIENT), L"Unknown recipient.");
    EXPECT_EQ(getMailMsg(MAIL_MAPI_ERROR), L"General error.");
    // Object identifiers: the general names are shared, the translated ones are English.
    EXPECT_EQ(getOidName("2 5 29 15"), L"Key Usage");
    // The same identifier reads "Name" in German, so this shows that identifier names are replaced
    // along with the message texts.
    EXPECT_EQ(getOidName("2 5 4 3"), L"Common Name");
    EXPECT_EQ(getOidName("1 2 840 113549 1 1 11"), L"RSA with SHA-256");

    // Switching back checks the other direction as well, and leaves German loaded for whatever
    // test runs next.
    load(LANGUAGE_CATALOG_GERMAN);
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_CERT), L"Zertifikat");
}

// Object identifiers that the program names in its code, with their display names.
const char* const namedIdentifiers[] = {
    "0 2 262 1 10 3 0", "0 2 262 1 10 12", "0 2 262 1 10 12 0", "0 4 0 1862 1 1", "0 4 0 1862 1 2",
    "0 4 0 1862 1 3", "0 4 0 1862 1 4", "1 2 840 10045 2 1", "1 2 840 10045 3 0 1",
    "1 2 840 10045 3 0 2", "1 2 840 10045 3 0 3", "1 2 840 10045 3 0 4", "1 2 840 10045 3 0 5",
    "1 2 840 10045 3 0 6", "1 2 840 10045 3 0 7", "1 2 840 10045 3 0 8", "1 2 840 10045 3 0 9",
    "1 2 840 10045 3 0 10", "1 2 840 10045 3 0 11", "1 2 840 10045 3 0 12", "1 2 840 10045 3 0 13",
    "1 2 840 10045 3 0 14", "1 2 840 10045 3 0 15", "1 2 840 10045 3 0 16", "1 2 840 10045 3 0 17",
    "1 2 840 10045 3 0 18", "1 2 840 10045 3 0 19", "1 2 840 10045 3 0 20", "1 2 840 10045 3 1 1",
    "1 2 840 10045 3 1 2", "1 2 840 10045 3 1 3", "1 2 840 10045 3 1 4", "1 2 840 10045 3 1 5",
    "1 2 840 10045 3 1 6", "1 2 840 10045 3 1 7", "1 2 840 10045 4 1", "1 2 840 10045 4 3 1",
    "1 2 840 10045 4 3 2", "1 2 840 10045 4 3 3", "1 2 840 10045 4 3 4", "1 2 840 113549 1 1 1",
    "1 2 840 113549 1 1 2", "1 2 840 113549 1 1 4", "1 2 840 113549 1 1 5", "1 2 840 113549 1 1 11",
    "1 2 840 113549 1 1 12", "1 2 840 113549 1 1 13", "1 2 840 113549 1 1 14", "1 2 840 113549 1 9 1",
    "1 2 840 113549 1 12 1 3", "1 2 840 113549 1 12 1 6", "1 2 840 113549 2 2", "1 2 840 113549 2 5",
    "1 3 6 1 4 1 8301 3 5", "1 3 6 1 4 1 8301 3 5 1", "1 3 6 1 4 1 8301 3 5 2", "1 3 6 1 5 5 7 1 1",
    "1 3 6 1 5 5 7 1 3", "1 3 6 1 5 5 7 2 1", "1 3 6 1 5 5 7 2 2", "1 3 6 1 5 5 7 2 3",
    "1 3 6 1 5 5 7 3 1", "1 3 6 1 5 5 7 3 2", "1 3 6 1 5 5 7 3 3", "1 3 6 1 5 5 7 3 4",
    "1 3 6 1 5 5 7 3 5", "1 3 6 1 5 5 7 3 8", "1 3 6 1 5 5 7 3 9", "1 3 6 1 5 5 7 10 1",
    "1 3 6 1 5 5 7 10 2", "1 3 6 1 5 5 7 10 3", "1 3 6 1 5 5 7 10 4", "1 3 6 1 5 5 7 48 1",
    "1 3 6 1 5 5 7 48 2", "1 3 14 3 2 11", "1 3 14 3 2 26", "1 3 14 3 2 29", "1 3 36 3 2 1",
    "1 3 36 3 3 1 2", "1 3 36 8 1 1", "1 3 36 8 2 1", "1 3 36 8 3", "1 3 36 8 3 1", "1 3 36 8 3 2",
    "1 3 36 8 3 3", "1 3 36 8 3 4", "1 3 36 8 3 5", "1 3 36 8 3 6", "1 3 36 8 3 7", "1 3 36 8 3 8",
    "1 3 36 8 3 11", "1 3 36 8 3 15", "2 5 1 5 55", "2 5 4 3", "2 5 4 4", "2 5 4 5", "2 5 4 6",
    "2 5 4 7", "2 5 4 8", "2 5 4 10", "2 5 4 11", "2 5 4 12", "2 5 4 13", "2 5 4 42", "2 5 4 65",
    "2 5 8 1 1", "2 5 24 72", "2 5 29 9", "2 5 29 14", "2 5 29 15", "2 5 29 16", "2 5 29 17",
    "2 5 29 18", "2 5 29 19", "2 5 29 30", "2 5 29 31", "2 5 29 32", "2 5 29 33", "2 5 29 35",
    "2 5 29 36", "2 5 29 37", "2 16 840 1 101 3 4 2 1", "2 16 840 1 101 3 4 2 2",
    "2 16 840 1 101 3 4 2 3", "2 16 840 1 101 3 4 2 4",
};

// Runs the list against both catalogs, because a name present in one says nothing about the other.
// The identifiers must be written as in the catalog, numbers parted by single blanks, since the
// lookup compares the spelling.
TEST(CatalogTexts, EveryIdentifierTheProgramUsesHasAName)
{
    for (int id : {LANGUAGE_CATALOG_GERMAN, LANGUAGE_CATALOG_ENGLISH}) {
        load(id);
        for (const char* oid : namedIdentifiers) {
            const std::wstring name = getOidName(oid);
            // getOidName hands back the identifier itself when it knows no name, so equality with
            // the input is the sign of a missing entry. An entry with an empty name would pass
            // this line, hence the second check.
            EXPECT_NE(name, widen(oid)) << oid << " has no name in catalog " << id;
            EXPECT_FALSE(name.empty()) << oid;
        }
    }
    // The loop ends with English loaded, so German is restored here.
    load(LANGUAGE_CATALOG_GERMAN);
}

// Both members point at string literals. The expected name is compared with a std::wstring, so the
// characters are compared and not the addresses.
struct OidCase {
    const char* oid;
    const wchar_t* name;
};

// The names that take effect for common certificate identifiers. Several identifiers are
// named more than once in the catalog (also in commented-out lines that the reader reads);
// the first entry wins.
const OidCase germanOidNames[] = {
    {"2 5 4 3", L"Name"},
    {"2 5 4 4", L"Familienname"},
    {"2 5 4 5", L"Seriennummer"},
    {"2 5 4 6", L"Land"},
    {"2 5 4 7", L"Stadt"},
    {"2 5 4 8", L"Bundesland"},
    {"2 5 4 10", L"Organisation"},
    {"2 5 4 11", L"Organisationseinheit"},
    {"2 5 4 12", L"Titel"},
    {"2 5 4 42", L"Vorname"},
    {"2 5 4 65", L"Pseudonym"},
    {"1 2 840 113549 1 9 1", L"E-Mail"},
    {"2 5 29 15", L"Key Usage"},
    {"2 5 29 17", L"Subject Alternative Name"},
    {"2 5 29 19", L"Basic Constraints"},
    {"2 5 29 31", L"CRL Distribution Points"},
    {"2 5 29 32", L"Certificate Policies"},
    {"1 3 6 1 5 5 7 1 3", L"QC Statement"},
    {"0 4 0 1862 1 1", L"Qualifiziertes Zertifikat"},
    {"1 3 36 8 3 3", L"Zulassung"},
    {"1 2 840 113549 1 1 1", L"RSA"},
    {"1 2 840 113549 1 1 5", L"RSA mit SHA-1"},
    {"1 2 840 113549 1 1 11", L"RSA mit SHA-256"},
    {"1 3 14 3 2 26", L"SHA-1"},
    {"2 16 840 1 101 3 4 2 1", L"SHA-256"},
    {"1 3 36 3 2 1", L"RIPEMD-160"},
    // The hash choices of the time-stamp settings show these names.
    {"2 16 840 1 101 3 4 2 4", L"SHA-224"},
    {"2 16 840 1 101 3 4 2 2", L"SHA-384"},
    {"2 16 840 1 101 3 4 2 3", L"SHA-512"},
    // The curve names match the names of the elliptic-curve key code.
    {"1 2 840 10045 3 1 7", L"prime256v1"},
    {"1 2 840 10045 3 0 20", L"c2tnb431r1"},
};

// The expected names depend on the order of entries in the catalog. Moving a second entry for an
// identifier above the first changes the name the user sees, and this test then fails for that
// identifier.
TEST(CatalogTexts, GermanIdentifierNamesFirstEntryWins)
{
    load(LANGUAGE_CATALOG_GERMAN);
    for (const OidCase& c : germanOidNames)
        EXPECT_EQ(getOidName(c.oid), c.name) << c.oid;
}

// The table is held as a function and called when the test runs, so building the list below does
// not touch a table that another source file may not have initialised yet. Entries go by key and
// not by number, so they survive a renumbering of the family.
struct QuotedText {
    const MsgKeyTable& (*table)();
    const char* key;
    std::wstring text;
};

// Texts that other parts of the program quote by key; the catalog must give exactly these.
const QuotedText quotedTexts[] = {
    {certMsgKeyTable, "CE_IFC_NOVALUES", L"keine Angaben"},
    {certMsgKeyTable, "CE_IFC_SUBALT_REGID", L"Registered ID:"},
    {certMsgKeyTable, "CE_IFC_SUBALT_DIRECTORYNAME", L"Verzeichnisname:"},
    {certMsgKeyTable, "CERT_KEYSIZE", L"(%ls Bit)"},
    {certMsgKeyTable, "CERT_ALGORITHMSTRENGTH_UEBERGANGSFRIST", L"\u00dcbergangsfrist bis einschlie\u00dflich %ls."},
    {certMsgKeyTable, "CE_IFC_MONETARYLIMIT_LIM", L"Beschr\u00e4nkungswert:"},
    {certMsgKeyTable, "CE_IFC_PROCURATION_SIGNINGFOR", L"Vertretungsmacht f\u00fcr eine dritte Person:"},
    {certMsgKeyTable, "CE_IFC_DECLARATIONOFMAJORITY_FAAC_C", L"Lang:"},
    {certMsgKeyTable, "CE_IFC_ADMISSION_REGNO", L"Registrationnumber:"},
    {certMsgKeyTable, "CE_CERT_ROLE_NAME", L"Rollenobrigkeit:"},
    {certMsgKeyTable, "CE_CERT_ROLE_AUTHORITY", L"Rollenname:"},
    {certMsgKeyTable, "CE_CERT_CLASSLIST_TOPSECRET", L"Streng Geheim"},
    {certMsgKeyTable, "CE_SIGNATURE_HASFULLPATH", L"Die Pr\u00fcfung erfolgte gegen\u00fcber einem lokal bis zum Wurzelzertifikat vorhandenen Zertifizierungspfad. "},
    {certMsgKeyTable, "CE_VALIDITY_STATEMENT_MODEL_CHAIN", L"Kettenmodell (SigG Profile)"},
    {certMsgKeyTable, "CE_CERT_USAGE_DIGITAL_SIGNATURE", L"Authentifizierung, E-Mail Signatur"},
    {certMsgKeyTable, "CE_IFC_VALIDITYMODE", L"Gueltigkeitsmodell"},
    {certMsgKeyTable, "CE_CERT_TBS", L"Zertifikatsinfomationen"},
    {certMsgKeyTable, "CE_IFC_KEYUSAGE_V_DIGSIGN", L"\t(digitalSignature)"},
    {certMsgKeyTable, "CE_IFC_BASICCONSTRAINTS_PLC0", L"Im Zertifizierungspfad kann nur ein Endanwenderzertifikat folgen."},
    {dlgMsgKeyTable, "DLG_PININIT_DLL_HINT", L"Bet\u00e4tigen Sie zuerst \"PIN initialisieren\" und geben Sie dann die neue PIN direkt \u00fcber die Tastatur des Kartenlesers ein."},
    {dlgMsgKeyTable, "DLG_ONLINEPROPERTIES_CERTIFICATE_REQUEST_HINT", L"Es wird automatisch die LDAP- bzw. OCSP-Adresse aus dem Zertifikat f\u00fcr die Abfrage verwendet. Ist keine Adresse eingetragen, k\u00f6nnen Sie zwischen folgenden Optionen w\u00e4hlen:\n- Einzelaufforderung: Manuelle Adresseingabe bei jedem Aufruf\n- Automatische Serveransprache: Verwendung der eingetragenen Adresse\n- Keine Abfrage starten"},
    {dlgMsgKeyTable, "DLG_CARDPROPERTIES_KNOWN_INTERFACES", L"Bekannte Schnittstellen"},
    {dlgMsgKeyTable, "DLG_ONLINEPROPERTIES_SSLCERT", L"%ls SSL-Zertifikat"},
    {dlgMsgKeyTable, "ATTR_CERT_FILE_FILTER", L"Attributes-Zertifikat (*.atz;*.atc)|*.atz;*.atc|"},
    {dlgMsgKeyTable, "DLG_ONLINEPROPERTIES_OCSP_AUTO_TUNELLING", L"http Tunnelling"},
    {cardIfcMsgKeyTable, "CARDIFC_PIN_ENTRY_TIMED_OUT", L"Der Vorgang wurde wegen Zeit\u00fcberschreitung abgebrochen."},
    {cardIfcMsgKeyTable, "SIP_ERR_WRONG_TPIN", L"$f(bold)ACHTUNG!$f\r\n\r\nDie Transport PIN wurde falsch eingegeben.\r\n\r\nBitte best\u00e4tigen Sie erst mit 'OK' und geben dann die Transport PIN korrekt ein!"},
    {cardIfcMsgKeyTable, "SIP_ERR_USER_WARN_ABORT_DESTROY", L"ACHTUNG!\r\n\r\nDer Abbruch des Initialisierungsvorgangs f\u00fchrt zur Zerst\u00f6rung der Signaturkarte!"},
    {cardIfcMsgKeyTable, "CHP_LABEL_FINSIH", L"Der Vorgang wird mit \"PIN initialisieren\" abgeschlossen."},
    {cardIfcMsgKeyTable, "SIP_STEP_SIGCARDPINPUK", L"Bitte geben Sie die %ls  (%ls Stellen) ein."},
    {testMsgKeyTable, "ECERR_I_INVALID_PARAMETER", L"Ein interner Fehler ist aufgetreten. (invalid parameter)"},
    {testMsgKeyTable, "ECERR_E_PCSC_CONNECT_SHARING", L"Eine andere Anwendung verhindert den Zugriff auf die Karte."},
    {testMsgKeyTable, "ECERR_I_CTAPI_GET_STATUS_ICC", L" "},
    {testMsgKeyTable, "ECERR_I_UNSUPPORTED_SLOT_TYPE", L"Ein interner Fehler verhindert die Ansprache des Kartenleser. (unsuported slot)"},
    {testMsgKeyTable, "ECERR_E_PCSC_LIST_READERS", L"Beim Ermitteln der Kartenlesegeraete ist ein Fehler aufgetreten."},
    {testMsgKeyTable, "CTT_SEND_LABEL", L"E-Mail an T-KARVO Support generieren:"},
    {testMsgKeyTable, "CTT_MAIL_ATTACHMENT", L"Palvorin_Supportanfrage.txt"},
    {testMsgKeyTable, "CTT_TEST_LABEL", L"Diagnose durchfuhren:"},
    {testMsgKeyTable, "CTT_CUPDATE_PINDLG_TEXT", L"Bitte geben Sie f\u00fcr die Zertifikatsaktualisierung die '%ls' ein."},
    {mailMsgKeyTable, "MAIL_MAPI_E_LOGIN_FAILURE", L"Die Anmeldung beim Mailclient ist fehlgeschlagen.\nPr\u00fcfen Sie bitte, ob ein Mail-Konto vorhanden ist."},
    {mailMsgKeyTable, "MAIL_CONID", L"Generierte Mail"},
    {lngMsgKeyTable, "LNG_AUTH", L"Authentifikation"},
};

// Takes the path from key to number to text, whereas the tests above start from the number. A key
// that is renamed or moved to another family is noticed here, even if its text is unchanged.
TEST(CatalogTexts, TextsQuotedElsewhereMatchByKey)
{
    load(LANGUAGE_CATALOG_GERMAN);
    for (const QuotedText& q : quotedTexts) {
        const MsgKeyTable& t = q.table();
        const int n = t.numberOf(q.key);
        // A result below the first number means that the key was not found. Reading a text for it
        // would be pointless, so the test ends here and the quotes further down are not checked in
        // that run.
        ASSERT_GE(n, t.first) << q.key;
        // The match is exact, including blanks, line breaks and unusual spellings.
        // SIP_STEP_SIGCARDPINPUK, for example, has two blanks between its first %ls and the
        // bracket. Changing such a text in the catalog means changing it here as well.
        EXPECT_EQ(t.text(n), q.text) << q.key;
    }
}

// The operator's values (support address, version, provider) are neutral placeholders.
TEST(CatalogTexts, OperatorValuesArePlaceholders)
{
    load(LANGUAGE_CATALOG_GERMAN);
    EXPECT_EQ(getMsgText(CTT_MAIL_TKARVO), L"support@example.org");
    // The mail family holds the same address as the line above, but with the address type in
    // front, so the two entries have to be changed together.
    EXPECT_EQ(getMailMsg(MAIL_SUBJADDR), L"SMTP:support@example.org");
    const std::wstring info = getMsgText(CTT_TKARVO_INFO);
    // Position 0 ties the match to the start of the text: product name, an empty line, then the
    // version.
    EXPECT_EQ(info.rfind(L"Palvorin\r\n\r\nVersion ", 0), 0u);
    EXPECT_NE(info.find(L"example.org"), std::wstring::npos);
    const std::wstring label = L"Ident.-Nr.: "; // the build identifier follows it on the same line
    // Guards the subtraction below. The sizes are unsigned, so a text shorter than the 12
    // characters of the label would wrap to a huge start position and substr would throw.
    ASSERT_GT(info.size(), label.size());
    // The label must be the very end, with its trailing blank, because whatever is appended
    // continues on that line. A line break or a word after it in the catalog would break the
    // layout.
    EXPECT_EQ(info.substr(info.size() - label.size()), label);
}

} // namespace
