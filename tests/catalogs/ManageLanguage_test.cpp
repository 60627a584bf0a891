/*
 * Loads small fixture catalogs through the ManageLanguage singleton and checks which text the
 * accessors then give, what failed or cut-short loads leave behind, and whether the key tables map
 * numbers and names consistently. The texts and the id of the last requested catalog are
 * process-wide state that outlives a test, so tests that read texts start from loadBasicFixture()
 * and load other catalogs on top of it. Asking for the recorded id again does nothing, a rule the
 * tests both assert and work with. The key table test reads no loaded text and needs no catalog.
 */
#include "catalogs/ManageLanguage.h"

#include "catalogs/MsgKeyTable.h"
#include "foundation/core/ContextCpp.h"

#include "fixtures/FixtureCatalogs.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

void load(int id) { ManageLanguage::getInstance()->initMsgMaps(id); }

// Loads the basic fixture afresh (a load of another id first forces the reload).
void loadBasicFixture()
{
    // Without this step a test would inherit texts changed in place while the basic id was
    // recorded, as SameCatalogIsNotLoadedAgain leaves them.
    load(FIXTURE_CATALOG_SECOND);
    load(FIXTURE_CATALOG_BASIC);
}

// One row of the table: the accessors share the signature of get, so a single parameterised test
// serves them all. The family only labels a failure.
struct TextCase {
    const char* family;
    std::wstring (*get)(int);
    int number;
    std::wstring expected;
};

class BasicFixtureTexts : public testing::TestWithParam<TextCase> {
protected:
    // Runs once before the rows of this suite, which only read, so one load serves them all.
    static void SetUpTestSuite() { loadBasicFixture(); }
};

TEST_P(BasicFixtureTexts, ReadByNumber)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(c.get(c.number), c.expected) << c.family << " " << c.number;
}

// A number with a key but no entry gives the key name, while a number without a key, or outside
// the table, gives an empty text. The test family begins at 1 and ends at 152, so its rows try 0
// and 153. In the mail row with 0xD834 and 0xDD1E the two halves of U+1D11E stay separate units,
// even where wchar_t could hold the character in one.
const TextCase basicCases[] = {
    {"cert", getCertMsg, CE_CERT_TITLE_CERT, L"Zertifikat"},
    {"cert", getCertMsg, CE_CERT_TITLE_SIGN, L"Signatur"},                    // first entry wins
    {"cert", getCertMsg, CE_CERT_TITLE_ENCRYPT, L"CE_CERT_TITLE_ENCRYPT"},    // no entry: key name
    {"cert", getCertMsg, CE_EMPTY, L" "},
    {"cert", getCertMsg, CE_IFC_KEYUSAGE_V_CRLSIGN, L"\t(cRLSign)"},
    {"cert", getCertMsg, CE_IFC_KEYUSAGE_V_CRLSIGN_STR, L"Pr\u00fcfung der Sperrlistensignatur"},
    {"cert", getCertMsg, CE_CERT_TRUSTED_STATE, L"Vertrauensstatus"},
    {"cert", getCertMsg, 343, L""},
    {"cert", getCertMsg, -1, L""},
    {"dlg", getDlgMsg, DLG_BUTTON_OK, L"&OK"},
    {"dlg", getDlgMsg, DLG_BUTTON_CLOSE, L"&Schlie\u00dfen"},                 // last entry wins
    {"dlg", getDlgMsg, DLG_BUTTON_RETRY, L"zwei\r\nZeilen"},                  // LF source, CR LF text
    {"dlg", getDlgMsg, DLG_ONLINE_UPDATE_AVAILABLE, L"Onlineaktualisierung verf\u00fcgbar"},
    {"dlg", getDlgMsg, DLL_ALL_FILE_FILTER, L"Alle Dateien (*.*)|*.*|"},
    {"dlg", getDlgMsg, DLG_SET_PDFSTAMP_TOOLTIP_SETPOS_TITEL, L"DLG_SET_PDFSTAMP_TOOLTIP_SETPOS_TITEL"},
    {"dlg", getDlgMsg, 81, L""},                                               // number without a key
    {"dlg", getDlgMsg, 670, L""},
    {"dlg", getDlgMsg, -1, L""},
    {"cardifc", getCardIfcMsg, CARDIFC_WRONG_PIN, L"Falscher PIN!"},
    {"cardifc", getCardIfcMsg, CARDIFC_PIFC_SUCCESS, L" "},
    {"cardifc", getCardIfcMsg, SIP_ERR_WRONG_TPIN, L"Die Transport-PIN ist falsch."}, // no ";"
    {"cardifc", getCardIfcMsg, SIP_ERR_BLOCKED_TPIN, L"Die Transport-PIN ist gesperrt."},
    {"cardifc", getCardIfcMsg, CARDIFC_NO_ERROR, L"CARDIFC_NO_ERROR"},
    {"cardifc", getCardIfcMsg, 72, L""},
    {"test", getMsgText, 0, L""},
    {"test", getMsgText, CTT_CERT_PAGE_TITLE, L"Zertifikat(e) der Karte"},
    {"test", getMsgText, ECWL_CARD_SYTEM_FOUND, L"Es wurde eine %s Karte gefunden."},
    {"test", getMsgText, CTT_CUP_FAIL_INTERNAL_ERROR, L""},
    {"test", getMsgText, ECWL_SET_READER_IFC, L"*****\r\n* 1. Test *\r\n"},
    {"test", getMsgText, ECERR_I_UNSUPORTED, L"Der Vorgang wird nicht unterst\u00fctzt."},
    {"test", getMsgText, 153, L""},
    {"mail", getMailMsg, MAIL_SEND, L"Message send"},
    {"mail", getMailMsg, MAIL_CONID, std::wstring(L"Generierte Mail ") + wchar_t(0xD834) + wchar_t(0xDD1E)},
    {"mail", getMailMsg, MAIL_SUBJADDR, L"MAIL_SUBJADDR"},
    {"mail", getMailMsg, 24, L""},
    {"lng", getLngMsg, LNG_YES, L"ja"},
    {"lng", getLngMsg, LNG_Yes, L"Ja"},
    {"lng", getLngMsg, LNG_Hour, L"Uhr"},
    {"lng", getLngMsg, LNG_LAST_WORD, L"LNG_LAST_WORD"},
    {"lng", getLngMsg, 56, L""},
};

// Rows are named by their index, as in ReadByNumber/0, so a row inserted in the middle renumbers
// the later ones.
INSTANTIATE_TEST_SUITE_P(Fixture, BasicFixtureTexts, testing::ValuesIn(basicCases));

TEST(ManageLanguage, OidNames)
{
    loadBasicFixture();
    EXPECT_EQ(getOidName("2 5 29 15"), L"Key Usage"); // not the later "keyUsage"
    EXPECT_EQ(getOidName("2 5 4 10"), L"Organisation");
    EXPECT_EQ(getOidName("0 4 0 1862 1 1"), L"Qualifiziertes Zertifikat");
    // A number without a name comes back as it was given; the next check shows that its spacing is
    // kept too.
    EXPECT_EQ(getOidName("1 2 3 4"), L"1 2 3 4");
    EXPECT_EQ(getOidName("2  5 4 3"), L"2  5 4 3");
    EXPECT_EQ(getOidName(""), L"");
}

TEST(ManageLanguage, SameCatalogIsNotLoadedAgain)
{
    loadBasicFixture();
    EXPECT_EQ(ManageLanguage::getInstance()->loadedCatalog(), FIXTURE_CATALOG_BASIC);
    // The edit serves as a marker: a real reload would put "Zertifikat" back, so "changed"
    // surviving the next load proves that it was skipped.
    CertMsgMap[CE_CERT_TITLE_CERT] = L"changed";
    load(FIXTURE_CATALOG_BASIC);
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_CERT), L"changed");
}

TEST(ManageLanguage, AnotherCatalogReplacesEveryText)
{
    loadBasicFixture();
    load(FIXTURE_CATALOG_SECOND);
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_CERT), L"Certificate");
    // The second catalog has no text for this key, and the key name shows that "Signatur" from the
    // basic catalog was cleared, not kept.
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_SIGN), L"CE_CERT_TITLE_SIGN");
    EXPECT_EQ(getMsgText(CTT_CERT_PAGE_TITLE), L"Certificate(s) of the card");
    EXPECT_EQ(getLngMsg(LNG_YES), L"yes");
    // Sections the second catalog leaves empty are not scanned:
    EXPECT_EQ(getCardIfcMsg(CARDIFC_WRONG_PIN), L"CARDIFC_WRONG_PIN"); // key names
    EXPECT_EQ(getMailMsg(MAIL_SEND), L"MAIL_SEND");
    EXPECT_EQ(getDlgMsg(DLG_BUTTON_OK), L"");                          // empty dialog texts
    // The dialog table keeps its full length of 744, the size its key table also reports, even
    // when its texts are empty.
    EXPECT_EQ(DlgMsgTexts.count(), 744);
    EXPECT_EQ(getOidName("2 5 29 15"), L"2 5 29 15");                   // no names
}

TEST(ManageLanguage, MissingCatalogLeavesTheTextsAndIsNotRetried)
{
    loadBasicFixture();
    load(4242);
    // The id is recorded although the load failed, so a second request for 4242 would count as
    // already loaded. The texts below still belong to the basic catalog.
    EXPECT_EQ(ManageLanguage::getInstance()->loadedCatalog(), 4242);
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_CERT), L"Zertifikat");
    EXPECT_EQ(getDlgMsg(DLG_BUTTON_OK), L"&OK");
    EXPECT_EQ(getOidName("2 5 29 15"), L"Key Usage");
}

// Resources that are not well-formed catalogs change nothing, or fill what they can.
TEST(ManageLanguage, BadResourcesLeaveTheTexts)
{
    registerTestCatalog(4301, {});                                    // size 0
    // 0x78 0x9C is a valid zlib header, so this one fails only in the data after it. In 4303 the
    // header itself is wrong: the low four bits of 'm' (0x6D) are 13, where zlib requires 8.
    registerTestCatalog(4302, {0x78, 0x9C, 0x01, 0x02, 0x03, 0x04}); // not inflatable
    registerTestCatalog(4303, {'m', 's', 'g'});                      // not zlib at all
    for (int id : {4301, 4302, 4303}) {
        // Reloaded for each id, so that damage done by one bad resource can't show up as a failure
        // of the next.
        loadBasicFixture();
        load(id);
        EXPECT_EQ(getCertMsg(CE_CERT_TITLE_CERT), L"Zertifikat") << id;
        EXPECT_EQ(getDlgMsg(DLG_BUTTON_OK), L"&OK") << id;
    }
}

TEST(ManageLanguage, DataEndingEarlyEmptiesTheSectionsAfterIt)
{
    // Section 0 complete; section 1 promises far more units than follow; nothing after.
    std::vector<unsigned char> raw = rawCatalog({sectionUnits(u"msg[CE_CERT_TITLE_CERT]=\"Early\";\r\n")});
    // The second entry stops inside its quotes, so only the first one is complete.
    const std::vector<std::uint16_t> dialog = sectionUnits(u"msg[DLG_BUTTON_OK]=\"Ok\";\r\nmsg[DLG_BUTTON_CLOSE]=\"C");
    // The count of units, low byte first: 0x7FFFFFFF, or 2147483647. Doubled to get bytes, it no
    // longer fits a signed 32-bit integer.
    for (unsigned char b : {0xFF, 0xFF, 0xFF, 0x7F})
        raw.push_back(b);
    for (std::uint16_t u : dialog) {
        // Units are stored low byte first, so 'm' (0x006D) becomes 6D 00.
        raw.push_back(static_cast<unsigned char>(u & 0xFF));
        raw.push_back(static_cast<unsigned char>(u >> 8));
    }
    // Compressed after the cut, so inflating succeeds and the shortage appears only when the
    // sections are read.
    registerTestCatalog(4304, zlibCompress(raw));
    loadBasicFixture();
    load(4304);
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_CERT), L"Early");
    // Unlike a resource that can't be inflated, this one does replace the old texts: "Signatur" is
    // gone.
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_SIGN), L"CE_CERT_TITLE_SIGN");
    EXPECT_EQ(getDlgMsg(DLG_BUTTON_OK), L"Ok");
    // This section was scanned, so the unfinished entry shows its key name, whereas an unscanned
    // dialog section gives empty texts.
    EXPECT_EQ(getDlgMsg(DLG_BUTTON_CLOSE), L"DLG_BUTTON_CLOSE");
    EXPECT_EQ(getCardIfcMsg(CARDIFC_WRONG_PIN), L"CARDIFC_WRONG_PIN");
    EXPECT_EQ(getLngMsg(LNG_YES), L"LNG_YES");
    EXPECT_EQ(getOidName("2 5 29 15"), L"2 5 29 15");
}

TEST(ManageLanguage, LoadsAreTraced)
{
    ScratchDir dir;
    std::string trace;
    {
        // Declared after dir and in an inner block, so the capture ends before its folder goes;
        // the text is copied out first.
        TraceCapture capture(dir / "trace.txt", "all");
        registerTestCatalog(4305, {});
        // No other test uses 4244 or 4305, so neither can be the recorded id and both loads really
        // run and leave their lines.
        load(4244);
        load(4305);
        loadBasicFixture();
        trace = capture.text();
    }
    // Only the presence of each piece is checked, not the order or the number of times it occurs.
    for (const char* line : {"languageID=4244", "ERROR: FindResource failed", "languageID=4305",
                             "ERROR: Resource ist leer", "languageID=901", "len(SizeofResource)=",
                             "decodeZlib : ", "exchange : ", "TIME init : ", "MsgTextData::readFromRes",
                             "initDlgMsgMap2", "time: "})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST(ManageLanguage, AccessorsReturnCopies)
{
    loadBasicFixture();
    std::wstring text = getCertMsg(CE_CERT_TITLE_CERT);
    text += L"!";
    EXPECT_EQ(getCertMsg(CE_CERT_TITLE_CERT), L"Zertifikat");
}

TEST(MsgKeyTable, FamiliesAreCompleteAndConsistent)
{
    const auto tables = allMsgKeyTables();
    // Must stop the test on a mismatch, since the loop indexes the two six-element arrays below by
    // table.
    ASSERT_EQ(tables.size(), 6u);
    const int sizes[] = {343, 744, 72, 152, 24, 56};
    // No key table uses section 2.
    const int sections[] = {0, 1, 3, 4, 5, 6};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const MsgKeyTable& t = *tables[i];
        EXPECT_EQ(t.size(), sizes[i]) << t.family;
        EXPECT_EQ(t.section, sections[i]) << t.family;
        for (int n = t.first; n <= t.last; ++n) {
            // Numbers without a key are skipped. The way back from name to number also catches a
            // name used twice in a family, as numberOf() can return only one of its numbers.
            if (const char* key = t.keyName(n)) {
                EXPECT_EQ(t.numberOf(key), n) << t.family << " " << key;
            }
        }
        EXPECT_EQ(t.keyName(t.first - 1), nullptr);
        EXPECT_EQ(t.keyName(t.last + 1), nullptr);
    }
    // The loop compares each table only with itself and would pass if two names changed places;
    // these checks tie names to fixed numbers.
    EXPECT_STREQ(certMsgKeyTable().keyName(0), "CE_CERT_TITLE_CERT");
    EXPECT_STREQ(certMsgKeyTable().keyName(328), "CE_CERT_TRUSTED_STATE");
    EXPECT_STREQ(certMsgKeyTable().keyName(329), "CE_CERT_VALUE_UNREADABLE");
    EXPECT_STREQ(certMsgKeyTable().keyName(331), "CE_CERT_NO_HOST_NAME");
    EXPECT_STREQ(certMsgKeyTable().keyName(332), "CE_CERT_VALUE_CUT");
    EXPECT_STREQ(certMsgKeyTable().keyName(341), "CE_CERT_TYPE_GENERALIZED_TIME");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(80), "DLG_ABOUT_VERSION");
    // A gap inside the range, the same number that reads as an empty text in basicCases.
    EXPECT_EQ(dlgMsgKeyTable().keyName(81), nullptr);
    for (int n = 472; n <= 476; ++n)
        EXPECT_EQ(dlgMsgKeyTable().keyName(n), nullptr) << n;
    EXPECT_STREQ(dlgMsgKeyTable().keyName(609), "DLG_ONLINE_UPDATE_AVAILABLE");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(615), "DLG_CTAPI_NO_FUNCTIONS");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(618), "DLG_READERS_LIST_PENDING");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(620), "DLG_SAVE_REASON_FILE_READ_ONLY");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(634), "DLG_CTAPI_NOT_TRUSTED");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(635), "DLG_CTAPI_RELATIVE_PATH");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(641), "DLG_REFUSED_LOST_READER_CHANGES");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(642), "DLG_CTAPI_TILDE_PATH");
    EXPECT_STREQ(dlgMsgKeyTable().keyName(643), "DLG_READER_ALREADY_LISTED");
    EXPECT_STREQ(cardIfcMsgKeyTable().keyName(65), "CARDIFC_NO_ERROR");
    EXPECT_STREQ(cardIfcMsgKeyTable().keyName(66), "CARDIFC_PIN_ANSWER_LOST");
    EXPECT_STREQ(cardIfcMsgKeyTable().keyName(71), "CARDIFC_PINS_ANSWER_LOST");
    EXPECT_EQ(testMsgKeyTable().keyName(0), nullptr);
    EXPECT_STREQ(testMsgKeyTable().keyName(1), "CTT_CERT_PAGE_TITLE");
    EXPECT_STREQ(testMsgKeyTable().keyName(148), "ECERR_I_UNSUPORTED");
    EXPECT_STREQ(testMsgKeyTable().keyName(151), "ECERR_E_CARD_NO_ANSWER");
    EXPECT_STREQ(testMsgKeyTable().keyName(152), "ECERR_E_READER_TRANSFER");
    EXPECT_STREQ(mailMsgKeyTable().keyName(7), "MAIL_SUBJADDR");
    EXPECT_STREQ(lngMsgKeyTable().keyName(55), "LNG_LAST_WORD");
    // Names are matched by case: LNG_YES and LNG_Yes are keys of their own, and this third
    // spelling is unknown, which gives -1.
    EXPECT_EQ(lngMsgKeyTable().numberOf("LNG_yes"), -1);
}

} // namespace
