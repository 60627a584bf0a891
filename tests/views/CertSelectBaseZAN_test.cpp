// The certificate lists part: combined selection over the two lists, status lines and their
// heights, the events its observers read, and the information text.
#include "views/CertSelectBaseZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/Label.h"
#include "platform/gui/GuiTest.h"

#include "support/EnvOverride.h"
#include "support/Host.h"
#include "support/ScratchDir.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace gt = platform::gui::test;

namespace {

ObjList<CertSelectBaseZAN::ListBoxRowInfo> rows(std::vector<std::wstring> firstCells)
{
    ObjList<CertSelectBaseZAN::ListBoxRowInfo> out;
    for (const std::wstring& cell : firstCells) {
        CertSelectBaseZAN::ListBoxRowInfo row;
        row.texts.addCopy(UniString(cell.c_str()));
        row.texts.addCopy(UniString(L"2030-01-01"));
        row.texts.addCopy(UniString(L"Signatur"));
        out.addCopy(row);
    }
    return out;
}

class EventLog : public ObserverT<Observable> {
public:
    explicit EventLog(CertSelectBaseZAN* lists) : lists(lists) {}
    void update(Observable* source) override
    {
        EXPECT_EQ(source, static_cast<Observable*>(lists));
        kinds.push_back(lists->getEventKind());
    }
    CertSelectBaseZAN* lists;
    std::vector<int> kinds;
};

class CertSelectBaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void SetUp() override { ASSERT_TRUE(host.open()); }
    void TearDown() override
    {
        host.DestroyWindow();
        gt::processEvents();
    }
    // The certificate page's form (both lists) or the PIN page's (user list only).
    DlgItem* build(CertSelectBaseZAN& lists, bool issuers)
    {
        ObjList<UniString> titles;
        for (const wchar_t* t : {L"Inhaber", L"Gültig bis", L"Verwendung"})
            titles.addCopy(UniString(t));
        DlgItem* item = lists.buildPage(40, 30, 0.5, 0.5, 0.5, 0.5, UniString(L"Zertifikate"), titles, UniString(L"Info"),
                                        UniString(L"Details"), UniString(L"Attribute"), issuers, true, true, false);
        host.root = item;
        item->setId(1000);
        EXPECT_TRUE(item->create(&host));
        item->resize(dlgScale(), true);
        gt::processEvents();
        return item;
    }
    // The lists keep their column widths in "lc.cfg" of the data folder: a scratch one.
    ScratchDir scratch;
    EnvOverride data{"XDG_DATA_HOME", scratch.path()};
    EnvOverride registry{"PALVORIN_REGISTRY_HKLM", scratch / "none.ini"};
    Host host;
};

TEST_F(CertSelectBaseTest, SelectionSpansBothListsAndOneListAtATime)
{
    CertSelectBaseZAN page("PalvorinMfcGuiC", false, false);
    EventLog log(&page);
    EXPECT_EQ(page.getSelection(), -1);  // nothing built: the stored index
    page.addObserver(&log);
    page.setUserRows(rows({L"Erika", L"Max"}));
    page.setIssuerRows(rows({L"CA 1", L"CA 2"}));
    build(page, true);
    EXPECT_EQ(page.getUserList()->getName(), L"PalvorinMfcGuiCCertList");
    EXPECT_EQ(page.getIssuerList()->getName(), L"PalvorinMfcGuiCIssuerCertList");
    EXPECT_EQ(page.getUserList()->getRowCount(), 2);
    EXPECT_EQ(page.getIssuerList()->getRowCount(), 2);
    // Creating the issuer list selects its first row (the list control does so on creation);
    // the owner picks the row to show.
    page.selectRow(0, false);
    EXPECT_EQ(page.getSelection(), 0);
    EXPECT_EQ(page.getIssuerList()->getSelectedIndex(), -1);

    page.selectRow(3, false);  // second issuer row
    EXPECT_EQ(page.getUserList()->getSelectedIndex(), -1);
    EXPECT_EQ(page.getIssuerList()->getSelectedIndex(), 1);
    EXPECT_EQ(page.getSelection(), 3);
    page.selectRow(9, false);  // outside: nothing changes
    EXPECT_EQ(page.getSelection(), 3);
    page.selectRow(9, true);  // outside with selectFirst: row 0
    EXPECT_EQ(page.getSelection(), 0);
    EXPECT_EQ(page.getIssuerList()->getSelectedIndex(), -1);

    // A selection reported by one list clears the other and tells the observers.
    page.getIssuerList()->setSelected(0, false);
    log.kinds.clear();
    page.onListSelect(page.getIssuerList());
    EXPECT_EQ(page.getUserList()->getSelectedIndex(), -1);
    EXPECT_EQ(page.getSelection(), 2);
    EXPECT_EQ(log.kinds, std::vector<int>({0}));
    EXPECT_TRUE(page.isSelectionEvent());

    // With the user list empty an issuer row keeps its own index; refilled user rows select row 0.
    page.setUserRows(rows({}));
    EXPECT_EQ(page.getSelection(), 0);  // the issuer row selected before
    page.selectRow(1, false);
    EXPECT_EQ(page.getSelection(), 1);
    page.setIssuerRows(rows({L"CA 3"}));  // the selection lay in the issuer part: issuer row 0
    EXPECT_EQ(page.getIssuerList()->getSelectedIndex(), 0);
    EXPECT_EQ(page.getSelection(), 0);
    page.setUserRows(rows({L"Erika"}));
    EXPECT_EQ(page.getUserList()->getSelectedIndex(), 0);
}

TEST_F(CertSelectBaseTest, ButtonsAndDoubleClickRaiseTheirEvents)
{
    CertSelectBaseZAN page("PalvorinMfcGuiC", false, false);
    EventLog log(&page);
    page.addObserver(&log);
    build(page, true);
    ASSERT_NE(page.getAttrCertButton(), nullptr);
    EXPECT_FALSE(page.getAttrCertButton()->isEnabled());

    gt::clickButton(page.getDetailButton()->getCWnd()->m_hWnd);
    EXPECT_TRUE(page.isDetailEvent());
    page.getUserList()->doubleClickHandler->handle(page.getUserList());
    page.handle(page.getAttrCertButton());
    EXPECT_TRUE(page.isAttrCertEvent());
    page.handle(page.getDetailButton());  // not a forwarded item: nothing
    EXPECT_EQ(log.kinds, std::vector<int>({2, 2, 3}));
}

TEST_F(CertSelectBaseTest, StatusLinesKeepTheirRoomAndIgnoreRepeatedValues)
{
    CertSelectBaseZAN page("PalvorinMfcGuiC", false, false);
    page.setSignatureText(UniString(L"Signatur geprüft"));  // before the build: shown by it
    build(page, true);
    auto labelHeight = [&](int line) { return page.getLineLabel(line)->getSize().height; };
    EXPECT_DOUBLE_EQ(labelHeight(1), 1.1);               // built empty: one text line
    EXPECT_DOUBLE_EQ(labelHeight(2), 4.0);               // room for the usage text: four lines of 13 px
    EXPECT_EQ(page.getLineLabel(0)->getText(), L"Signatur geprüft");

    page.setQualificationText(UniString(L"Qualifiziertes Zertifikat"), UniString(L"Signatur"));
    EXPECT_EQ(page.getLineText(2).wstr(), L"Qualifiziertes Zertifikat für\r\nSignatur");
    EXPECT_EQ(page.getLineLabel(2)->getText(), L"Qualifiziertes Zertifikat für\r\nSignatur");
    EXPECT_DOUBLE_EQ(labelHeight(2), 4.0);  // sizes stay as built
    page.setQualificationText(UniString(L"Fortgeschritten"), UniString());
    EXPECT_EQ(page.getLineText(2).wstr(), L"Fortgeschritten");

    // The same text again does not touch the window.
    page.getLineLabel(1)->getCWnd()->SetWindowTextW(L"edited");
    page.setValidityText(UniString());
    EXPECT_EQ(page.getLineLabel(1)->getText(), L"edited");
    page.setValidityText(UniString(L"gültig"));
    EXPECT_EQ(page.getLineLabel(1)->getText(), L"gültig");

    // Restrictions and the online line are off here; their setters change nothing.
    page.appendRestrictionText(UniString(L"Beschränkung"));
    page.setOnlineText(UniString(L"online"));
    EXPECT_EQ(page.getLineText(2).wstr(), L"Fortgeschritten");
}

TEST_F(CertSelectBaseTest, StatusTextsSetAfterTheBuildAreShownInFull)
{
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "German");
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        guitest::RealFonts fonts;
        CertSelectBaseZAN page("X", true, true);
        page.setUserRows(rows({L"Erika Mustermann", L"Max Mustermann"}));
        DlgItem* item = build(page, false);
        // Placed and sized as its page does, in a host as large as it.
        item->setPos(DlgPos{0, 0});
        item->setSize(DlgSize{40, 30});
        item->resize(dlgScale(), true);
        host.SetWindowPos(nullptr, 0, 0, static_cast<int>(40 * dlgScale()) + 20, static_cast<int>(30 * dlgScale()) + 40,
                          SWP_NOMOVE | SWP_NOZORDER);
        page.setSignatureText(UniString(L"Die Signatur des Zertifikats ist mathematisch korrekt."));
        page.setValidityText(UniString(L"Das Zertifikat ist gültig."));
        page.setOnlineText(UniString(L"Das Zertifikat wurde online geprüft."));
        page.setQualificationText(UniString(L"Qualifiziertes Zertifikat"), UniString(L"Signatur"));
        for (int line = 0; line <= 3; ++line) {
            RECT r{};
            GetWindowRect(page.getLineLabel(line)->getCWnd()->m_hWnd, &r);
            EXPECT_GT(r.right - r.left, 0) << "line " << line;
        }
        EXPECT_EQ(page.getLineLabel(0)->getText(), L"Die Signatur des Zertifikats ist mathematisch korrekt.");
        guitest::expectAllTextsFit(host.m_hWnd);
        guitest::saveScreenshot(host.m_hWnd, "views", english ? "CertSelectBaseZAN_en" : "CertSelectBaseZAN_de");
        host.DestroyWindow();
        gt::processEvents();
        ASSERT_TRUE(host.open());
    }
}

TEST_F(CertSelectBaseTest, OnlineLineAndRestrictions)
{
    CertSelectBaseZAN page("X", true, true);
    EXPECT_EQ(page.getQualificationLine(), 3);
    build(page, false);
    EXPECT_DOUBLE_EQ(page.getLineLabel(3)->getSize().height, 5.0);  // five lines with the restriction
    page.setOnlineText(UniString(L"online geprüft"));
    EXPECT_EQ(page.getLineLabel(2)->getText(), L"online geprüft");
    page.setQualificationText(UniString(L"Qualifiziert"), UniString());
    page.appendRestrictionText(UniString(L"nur bis 500 EUR"));
    EXPECT_EQ(page.getLineLabel(3)->getText(), L"Qualifiziert\r\nnur bis 500 EUR");
    page.appendRestrictionText(UniString(L"Qualifiziert\r\nnur bis 500 EUR"));  // equal to the line: no change
    EXPECT_EQ(page.getLineText(3).wstr(), L"Qualifiziert\r\nnur bis 500 EUR");
}

TEST_F(CertSelectBaseTest, PinPageFormHasOneListWithTheWholeRemainingHeight)
{
    CertSelectBaseZAN pin("PalvorinMfcGuiP", false, false);
    CertSelectBaseZAN page("PalvorinMfcGuiC", false, false);
    build(pin, false);
    build(page, true);
    const double pinHeight = pin.getUserList()->getSize().height;
    EXPECT_GT(pinHeight, 0);
    EXPECT_FALSE(pin.getIssuerList()->isCreated());
    // Two lists share about what one list gets, less the headings and the gap between them.
    EXPECT_LT(page.getUserList()->getSize().height, pinHeight / 2);
    EXPECT_NEAR(page.getUserList()->getSize().height, (pinHeight - 2 * 1.1 - 0.4) / 2, 1e-9);
    // Column shares 40 %, 30 %, 30 % of the width left after the spacing and 0.3.
    ListControlMSplit* list = pin.getUserList();
    ASSERT_EQ(list->getColumnCount(), 3);
    const double available = 40 - (0.5 + 0.5 + GroupBoxAS::horizontalFrame() + 1.0) - 1.5 - 0.3;
    const double pixel = 1 / dlgScale();  // the window keeps whole pixels
    EXPECT_NEAR(list->getColumnWidth(0), available * 0.4, pixel);
    EXPECT_NEAR(list->getColumnWidth(1), available * 0.3, pixel);
    EXPECT_NEAR(list->getColumnWidth(2), available * 0.3, pixel);
}

TEST(CertSelectBaseExplanation, FourTextsWithTheProgramName)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    const std::wstring text = CertSelectBaseZAN::qualificationExplanation().wstr();
    std::wstring last = getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT4);
    last.replace(last.find(L"%ls"), 3, L"Palvorin");
    EXPECT_EQ(text, getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT1) + L"\r\n\r\n" +
                        getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT2) + L"\r\n\r\n" +
                        getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT3) + L"\r\n\r\n" + last);
}

} // namespace
