// The readers page in a host window: the rows of every reader kind, the radio buttons
// following the selected reader, "Erneut versuchen" for a held driver, the hooks every control
// calls, and the layout's widths.
#include "dialogs/ReaderSelectZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "gui/DlgFont.h"
#include "platform/DriverNotes.h"
#include "platform/Refusals.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/TextMeasure.h"

#include "support/DriverNote.h"
#include "support/EnvOverride.h"
#include "support/Host.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gt = platform::gui::test;

namespace {

// Records the hooks in the order they are called.
class RecordingPage : public ReaderSelectZAN {
public:
    RecordingPage() : ReaderSelectZAN("PalvorinReaderSelect") {}
    void onReaderSelected(int row) override { calls.push_back("selected " + std::to_string(row)); }
    void onActivateReader() override { calls.push_back("activate"); }
    void onDeactivateReader() override { calls.push_back("deactivate"); }
    void onAddReader() override { calls.push_back("add"); }
    void onRemoveReader() override { calls.push_back("remove"); }
    void onSearchReaders() override { calls.push_back("search"); }
    void onRetryReader() override { calls.push_back("retry"); }
    std::vector<std::string> calls;
};

HWSlotParam reader(int kind, const wchar_t* path, WORD port, bool active)
{
    HWSlotParam r(kind, UniString(path), port);
    r.active = active;
    return r;
}

ObjList<HWSlotParam> fourKinds()
{
    ObjList<HWSlotParam> list;
    list.addCopy(reader(HWSlotParam::PC_SC, L"", 7, true));
    list.addCopy(reader(HWSlotParam::CT_API, L"/usr/lib/libctapi.so", 1, false));
    list.addCopy(reader(HWSlotParam::PKCS11, L"opensc-pkcs11.so", 0, true));
    list.addCopy(reader(HWSlotParam::USER_DEFINED, L"Leser 1", 65535, false));
    return list;
}

class ReaderSelectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void SetUp() override { ASSERT_TRUE(host.open()); }
    void TearDown() override
    {
        host.DestroyWindow();
        gt::processEvents();
    }
    // A CT-API reader whose driver is held since the program ended in its first call.
    HWSlotParam heldReader()
    {
        const std::string library = scratch / "libctapi-fehler.so";
        writeText(library, "x");
        EXPECT_TRUE(leaveNoteOfAnEndedCall(library));
        return reader(HWSlotParam::CT_API, UniString(library).wstr().c_str(), 1, true);
    }
    DlgItem* build(ReaderSelectZAN& page, double width = 40)
    {
        DlgItem* item = page.buildPage(width, 25, 0.5, 0.5, 0.5, 0.5, UniString(L"Bekannte Schnittstellen"));
        host.root = item;
        item->setId(1000);
        EXPECT_TRUE(item->create(&host));
        item->resize(dlgScale(), true);
        gt::processEvents();
        return item;
    }
    std::vector<std::wstring> row(ReaderSelectZAN& page, int r)
    {
        std::vector<std::wstring> texts;
        for (int c = 0; c < 4; ++c) {
            const ListControlValueEntry* cell = page.getTable()->getCell(r, c);
            texts.push_back(cell ? cell->text : L"<none>");
        }
        return texts;
    }
    // The table keeps its column widths in "lc.cfg" of the data folder: a scratch one.
    ScratchDir scratch;
    EnvOverride data{"XDG_DATA_HOME", scratch.path()};
    EnvOverride registry{"PALVORIN_REGISTRY_HKLM", scratch / "none.ini"};
    PrivateStateFolder state;
    Host host;
};

TEST_F(ReaderSelectTest, RowsShowKindModePathAndDecimalPort)
{
    RecordingPage page;
    EXPECT_EQ(page.getSelectedIndex(), -1);  // no table yet
    build(page);
    EXPECT_EQ(page.getTable()->getName(), L"PalvorinReaderSelectReaderList");
    EXPECT_EQ(page.getTable()->getRowCount(), 0);
    page.setReaders(fourKinds());
    ASSERT_EQ(page.getTable()->getRowCount(), 4);
    using Row = std::vector<std::wstring>;
    EXPECT_EQ(row(page, 0), (Row{L"PC SC", L"aktiv", L"", L"7"}));
    EXPECT_EQ(row(page, 1), (Row{L"CT-API", L"inaktiv", L"/usr/lib/libctapi.so", L"1"}));
    EXPECT_EQ(row(page, 2), (Row{L"Pkcs#11", L"aktiv", L"opensc-pkcs11.so", L"0"}));
    EXPECT_EQ(row(page, 3), (Row{L"Unbekannt", L"inaktiv", L"Leser 1", L"65535"}));

    // An active reader whose library was not loaded (it is gone) is not at work: "nicht geladen";
    // an inactive one stays "inaktiv".
    platform::noteLibraryRefusal("/opt/leser/libctapi.so", "", {platform::RefusalKind::libraryNotFound, -1, {}});
    ObjList<HWSlotParam> gone;
    gone.addCopy(reader(HWSlotParam::CT_API, L"/opt/leser/libctapi.so", 1, true));
    gone.addCopy(reader(HWSlotParam::CT_API, L"/opt/leser/libctapi.so", 2, false));
    page.setReaders(gone);
    EXPECT_EQ(row(page, 0), (Row{L"CT-API", L"nicht geladen", L"/opt/leser/libctapi.so", L"1"}));
    EXPECT_EQ(row(page, 1), (Row{L"CT-API", L"inaktiv", L"/opt/leser/libctapi.so", L"2"}));
    platform::forgetRefusalsForTests();

    // A new list replaces the rows; the page keeps its own copy.
    ObjList<HWSlotParam> one;
    one.addCopy(reader(HWSlotParam::PC_SC, L"", 0, false));
    page.setReaders(one);
    one.clear();
    EXPECT_EQ(page.getTable()->getRowCount(), 1);
    EXPECT_EQ(page.getReaders().count(), 1);
}

TEST_F(ReaderSelectTest, SelectionSetsTheRadiosAndReportsTheRow)
{
    RecordingPage page;
    build(page);
    page.setReaders(fourKinds());
    page.calls.clear();

    page.getTable()->setSelected(1, false);  // inactive CT-API reader
    gt::processEvents();
    EXPECT_TRUE(page.getInactiveRadio()->isChecked());
    EXPECT_FALSE(page.getActiveRadio()->isChecked());
    page.getTable()->setSelected(2, false);
    gt::processEvents();
    EXPECT_TRUE(page.getActiveRadio()->isChecked());
    EXPECT_FALSE(page.getInactiveRadio()->isChecked());
    EXPECT_EQ(page.getSelectedIndex(), 2);

    // Clearing the selection reports -1 and leaves the radios alone.
    page.getTable()->clearSelection();
    gt::processEvents();
    EXPECT_EQ(page.getSelectedIndex(), -1);
    EXPECT_TRUE(page.getActiveRadio()->isChecked());
    EXPECT_EQ(page.calls, (std::vector<std::string>{"selected 1", "selected 2", "selected -1"}));
}

TEST_F(ReaderSelectTest, EveryControlCallsItsHook)
{
    RecordingPage page;
    build(page);
    page.setReaders(fourKinds());
    page.calls.clear();
    EXPECT_EQ(page.getAddButton()->getText(), L"Hinzufügen");
    EXPECT_EQ(page.getDeleteButton()->getText(), L"Löschen");
    EXPECT_EQ(page.getScanButton()->getText(), L"Scan");
    EXPECT_EQ(page.getActiveRadio()->getText(), L"aktiv");
    EXPECT_EQ(page.getInactiveRadio()->getText(), L"inaktiv");

    gt::clickButton(page.getAddButton()->getCWnd()->m_hWnd);
    gt::clickButton(page.getDeleteButton()->getCWnd()->m_hWnd);
    gt::clickButton(page.getScanButton()->getCWnd()->m_hWnd);
    // A radio click with no row selected still reaches the hook; the owner decides.
    gt::clickButton(page.getInactiveRadio()->getCWnd()->m_hWnd);
    gt::clickButton(page.getActiveRadio()->getCWnd()->m_hWnd);
    gt::processEvents();
    EXPECT_TRUE(page.getActiveRadio()->isChecked());
    EXPECT_FALSE(page.getInactiveRadio()->isChecked());
    page.handleItem(nullptr);
    page.handleItem(page.getGroup());
    EXPECT_EQ(page.calls, (std::vector<std::string>{"add", "remove", "search", "deactivate", "activate"}));

    // A second build returns the same window.
    DlgItem* first = host.root;
    EXPECT_EQ(page.buildPage(40, 25, 0, 0, 0, 0, UniString(L"x")), first);
}

// A reader whose driver is held (it ended the program at an earlier start) shows "nicht
// geladen"; "Erneut versuchen" beside the mode is enabled while such a reader is selected, and
// calls its hook; once the driver is released, the button is off, and the reader "wird
// versucht" while its owner says the driver is being tried (its call runs), then active.
TEST_F(ReaderSelectTest, TryAgainIsOfferedForAReaderWhoseDriverIsHeld)
{
    RecordingPage page;
    build(page);
    ObjList<HWSlotParam> list = fourKinds();
    list.addCopy(heldReader());
    page.setReaders(list);
    Button* retry = page.getRetryButton();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->getText(), L"Erneut versuchen");
    EXPECT_EQ(row(page, 4)[1], L"nicht geladen");
    EXPECT_FALSE(retry->isEnabled());
    page.getTable()->setSelected(1, false);  // a reader whose driver is not held
    gt::processEvents();
    EXPECT_FALSE(retry->isEnabled());
    page.getTable()->setSelected(4, false);
    gt::processEvents();
    EXPECT_TRUE(retry->isEnabled());
    page.calls.clear();
    gt::clickButton(retry->getCWnd()->m_hWnd);
    gt::processEvents();
    EXPECT_EQ(page.calls, (std::vector<std::string>{"retry"}));

    const std::string driver = list.at(4)->path.getAnsiString();
    platform::DriverNotes& notes = platform::DriverNotes::process();
    ASSERT_TRUE(notes.release(driver));
    page.setReaders(list);
    page.setTrying({driver});
    EXPECT_EQ(row(page, 4)[1], L"wird versucht");
    EXPECT_FALSE(retry->isEnabled());
    page.setTrying({});
    EXPECT_EQ(row(page, 4)[1], L"aktiv");
    EXPECT_FALSE(retry->isEnabled());
}

TEST_F(ReaderSelectTest, FileColumnTakesTheRestOrFiveOnANarrowPage)
{
    RecordingPage wide;
    build(wide, 40);
    const double inner = 40 - (0.5 + 0.5 + GroupBoxAS::horizontalFrame() + 1.0);
    const double pixel = 1 / dlgScale();
    // 5.0, or what "Unbekannt" needs with the cell's room beside it; the mode 6.0, or what
    // "noch nicht geladen" needs.
    const double type = std::max(5.0, calcTextSize(UniString(L"Unbekannt"), false, nullptr).width + 1.2);
    const double mode = std::max(6.0, calcTextSize(UniString(L"noch nicht geladen"), false, nullptr).width + 1.2);
    EXPECT_NEAR(wide.getTable()->getColumnWidth(0), type, pixel);
    EXPECT_NEAR(wide.getTable()->getColumnWidth(1), mode, pixel);
    EXPECT_NEAR(wide.getTable()->getColumnWidth(2), inner - 15.5 - (type - 5.0) - (mode - 6.0), pixel);
    EXPECT_NEAR(wide.getTable()->getColumnWidth(3), 4.0, pixel);
    EXPECT_NEAR(wide.getTable()->getSize().width, inner, pixel);

    RecordingPage narrow;
    narrow.buildPage(15, 25, 0, 0, 0, 0, UniString(L"x"));
    EXPECT_DOUBLE_EQ(narrow.getTable()->getColumnWidth(2), 5.0);
}

TEST_F(ReaderSelectTest, FirstReaderSelectsTheRadioWhenKnownAtBuild)
{
    RecordingPage page;
    ObjList<HWSlotParam> list;
    list.addCopy(reader(HWSlotParam::CT_API, L"a.so", 1, false));
    page.setReaders(list);
    build(page);
    EXPECT_TRUE(page.getInactiveRadio()->isChecked());
    EXPECT_FALSE(page.getActiveRadio()->isChecked());
    EXPECT_EQ(page.getTable()->getRowCount(), 1);
}

// The page as the main window shows it, with the real fonts: every text in full, the PNG kept.
class ReaderSelectLookTest : public ReaderSelectTest {
protected:
    void shoot(const std::string& name)
    {
        platform::gui::ScopedTextMeasure real(nullptr);
        resetDlgScale();
        RecordingPage page;
        // With a reader whose library is gone, one whose driver is held, selected, and one whose
        // driver is being tried again.
        platform::noteLibraryRefusal("/opt/leser/libctapi.so", "", {platform::RefusalKind::libraryNotFound, -1, {}});
        ObjList<HWSlotParam> readers = fourKinds();
        readers.addCopy(reader(HWSlotParam::CT_API, L"/opt/leser/libctapi.so", 1, true));
        readers.addCopy(heldReader());
        readers.addCopy(reader(HWSlotParam::CT_API, L"/opt/leser/libctapi-neu.so", 2, true));
        page.setReaders(readers);
        page.setTrying({"/opt/leser/libctapi-neu.so"});
        DlgItem* item = page.buildPage(36, 22, 0.5, 0.5, 0.5, 0.5, getDlgMsg(DLG_CARDPROPERTIES_KNOWN_INTERFACES));
        host.root = item;
        item->setId(1000);
        ASSERT_TRUE(item->create(&host));
        // Placed and sized as its property page does; the host (a top-level window, which can
        // be grabbed) takes the page's size.
        const DlgSize size{36, 22};
        item->setPos(DlgPos{0, 0});
        item->setSize(size);
        item->resize(dlgScale(), true);
        page.getTable()->setSelected(5, false);
        RECT outer{}, client{};
        ::GetWindowRect(host.m_hWnd, &outer);
        ::GetClientRect(host.m_hWnd, &client);
        const int frameX = (outer.right - outer.left) - client.right;
        const int frameY = (outer.bottom - outer.top) - client.bottom;
        ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, static_cast<int>(size.width * dlgScale()) + frameX,
                       static_cast<int>(size.height * dlgScale()) + frameY, SWP_NOMOVE | SWP_NOZORDER);
        gt::processEvents();
        HWND window = host.m_hWnd;
        guitest::expectAllTextsFit(window);
        guitest::saveScreenshot(window, "dialogs", name);
        platform::forgetRefusalsForTests();
        addText = page.getAddButton()->getText();
        retryText = page.getRetryButton()->getText();
        retryEnabled = page.getRetryButton()->isEnabled();
        wchar_t title[64] = {};
        ::GetWindowTextW(page.getGroup()->getCWnd()->m_hWnd, title, 64);
        groupTitle = title;
        host.DestroyWindow();
        gt::processEvents();
        resetDlgScale();
    }
    std::wstring addText;
    std::wstring retryText;
    bool retryEnabled = false;
    std::wstring groupTitle;
};

TEST_F(ReaderSelectLookTest, German)
{
    shoot("readers_page");
    EXPECT_EQ(addText, L"Hinzufügen");
    EXPECT_EQ(retryText, L"Erneut versuchen");
    EXPECT_TRUE(retryEnabled);
    EXPECT_EQ(groupTitle, L"Bekannte Schnittstellen");
}

TEST_F(ReaderSelectLookTest, English)
{
    guitest::EnglishCatalog english;
    shoot("readers_page_en");
    EXPECT_EQ(addText, L"Add");
    EXPECT_EQ(retryText, L"Try again");
    EXPECT_TRUE(retryEnabled);
    EXPECT_EQ(groupTitle, L"Known interfaces");
}

}  // namespace
