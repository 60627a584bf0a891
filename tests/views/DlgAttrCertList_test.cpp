// The attribute-certificate list in a running modal loop: its frame and columns, the three
// uses, adding from a file (also files that are no attribute certificate), the Details button
// and the double click, and its pictures.
#include "views/DlgAttrCertList.h"

#include "gui/MfcUIManageIcons.h"
#include "platform/gui/GuiTest.h"
#include "sim/certs/AttributeValues.h"
#include "views/DlgCertViewZAN.h"
#include "views/MfcUICertDialog.h"
#include "x509/extensions/Attribute.h"
#include "x509/store/X509Manager.h"

#include "support/EnvOverride.h"
#include "support/FixedClock.h"
#include "support/ScratchDir.h"
#include "support/TestIcons.h"
#include "support/ViewCertificates.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace gt = platform::gui::test;
namespace attr = simcerts::attr;
using simcerts::Bytes;

namespace {

using guitest::windowText;

// Attribute types A, B and C of the tests.
Bytes typeA() { return simcerts::ac::attribute(attr::kRestriction, {attr::restriction("Nur für Testzwecke")}); }
Bytes typeB() { return simcerts::ac::attribute(attr::kAdmission, {attr::admission("Steuerberater", "12345")}); }
Bytes typeC()
{
    return simcerts::ac::attribute(attr::kRole, {attr::role("http://role.example.org", "urn:palvorin:role:tester")});
}

// The holder of the tests' attribute certificates ("Erika" of the view chain).
simcerts::CertificateSpec holderSpec()
{
    return viewSpec();
}

// The holder is named by the subject of holderSpec() and the issuer by its issuer, so the store
// can tie the result to the holder certificate of the fixture. Both names must keep coming from
// the same spec, or the lists would stay empty.
Bytes attributeCertificateDer(Bytes serial, const std::vector<Bytes>& attributes)
{
    simcerts::AttributeCertificateSpec spec;
    spec.holder = simcerts::ac::holderNames({simcerts::gn::directoryName(holderSpec().subject)});
    spec.issuer = simcerts::ac::issuerNames(holderSpec().issuer);
    spec.serial = std::move(serial);
    spec.attributes = attributes;
    return simcerts::buildAttributeCertificate(spec, simcerts::fixtureKey("ca"));
}

// The serial is given as raw bytes but read back in decimal by the tests: {0x33} comes back as
// "51" and {0x0B} as "11".
X509AttributeCertificate attributeCertificate(Bytes serial, const std::vector<Bytes>& attributes)
{
    return parsedAttributeCertificate(attributeCertificateDer(std::move(serial), attributes));
}

// Takes the expected header from the attribute of a parsed certificate, the same way the list's
// types arrive, so no test has to spell out a type name. The serial 0x77 has no bearing on the
// result.
UniString typeName(const Bytes& attribute)
{
    const X509AttributeCertificate acert = attributeCertificate({0x77}, {attribute});
    return AttrCertSelectZAN::getAttributeTypeName(*acert.getInfo().getAttributes()[0]);
}

// The header texts the list view shows.
std::vector<std::wstring> headerTexts(AttrCertSelectZAN& content)
{
    std::vector<std::wstring> out;
    // Reads the texts from the window itself and not from the control's own column data, so a
    // header that was set but not drawn is noticed.
    for (const gt::ShownText& shown : gt::shownTexts(content.getCertList()->getCWnd()->m_hWnd))
        out.push_back(shown.text);
    return out;
}

// The store is a process-wide singleton and the answers to dialogs are queued globally, so both
// are emptied around each test. A test first queues its answer and then calls the function that
// opens the dialog; the checks run inside that call.
class AttrCertListTest : public GermanViewsTest {
protected:
    void SetUp() override
    {
        // Certificates left over from an earlier test would otherwise add rows and columns here.
        X509Manager::getInstance()->release();
        gt::clearMessageBoxes();
    }
    void TearDown() override
    {
        // A remaining answer means that an expected dialog never opened; an unanswered modal means
        // that one opened which no test had prepared. Both must be read before the queue is
        // cleared below.
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        EXPECT_EQ(gt::unansweredModals(), 0);
        // A leftover answer would otherwise be taken by the first dialog of the next test.
        gt::clearModalAnswers();
        gt::processEvents();
        X509Manager::getInstance()->release();
    }
    // The holder's two attribute certificates in the store: serial 01 with A and B, 02 with B and C.
    void storeTwo()
    {
        RP<ManagerCertEntry> entry;
        // Stored in reverse, because the list starts with the last one stored: row 0 is then
        // serial 1 and the type columns come as A, B, C. Storing 01 first would put 02 on top and
        // give B, C, A.
        X509Manager::getInstance()->addAttrCert(entry, attributeCertificate({0x02}, {typeB(), typeC()}));
        X509Manager::getInstance()->addAttrCert(entry, attributeCertificate({0x01}, {typeA(), typeB()}));
    }
    // Runs the check inside the open list, then closes it with the given button.
    static void answerList(std::function<void(DlgAttrCertList&, HWND)> check, int closeWith = IDOK)
    {
        // The callback runs after this function has returned, so check and closeWith are captured
        // by value. What check itself captures by reference belongs to the test and must live
        // until the dialog has closed.
        gt::answerNextModal([check, closeWith](HWND d) {
            DlgAttrCertList* dialog = DlgAttrCertList::topmost();
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->m_hWnd, d);
            // A fatal assertion inside check leaves only check, so the dialog is still closed
            // below and the modal loop ends.
            check(*dialog, d);
            // OK goes through the real button and its handler. Other results end the dialog
            // directly, without a button being clicked.
            if (closeWith == IDOK)
                gt::clickButton(GetDlgItem(d, IDOK));
            else
                EndDialog(d, closeWith);
        });
    }
    std::string writeFile(const std::string& name, const Bytes& bytes)
    {
        const std::string path = scratch / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is used. Binary mode keeps bytes such as 0x0A unchanged on Windows, and
        // empty input makes an empty file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Queues the path as the result of the next file dialog. It has to be called before the click
    // on the add button, since that click opens the dialog and takes the answer.
    static void answerFile(const std::string& path)
    {
        gt::answerNextFileDialog([path](const gt::FileDialogRequest&) -> std::optional<std::wstring> {
            return UniString(path).wstr();
        });
    }

    // Must stay the first of these members: the overrides below are initialised from its path, in
    // the order of declaration, and are destroyed before it.
    ScratchDir scratch;
    EnvOverride data{"XDG_DATA_HOME", scratch.path()};
    EnvOverride config{"XDG_CONFIG_HOME", scratch.path()};
    // No test here writes this file, so no registry setting from the machine gets in.
    EnvOverride registry{"PALVORIN_REGISTRY_HKLM", scratch / "none.ini"};
    // The current time of these tests. It has to differ from listTime, or the Details test could
    // not tell which of the two a viewer was given.
    FixedClock clock{FixedClock::fromUtc(2026, 3, 15, 14, 30, 0)};
    X509Certificate holder = parsedCertificate(holderSpec());
    StatusTimeItem listTime{"20400101000000Z", false, true, false, UniString()};
};

// Queues the checks twice, once for the filled store and once for the emptied one, each before the
// call that opens the list.
TEST_F(AttrCertListTest, FrameAndColumnsFollowTheFirstAppearanceOfEachType)
{
    storeTwo();
    answerList([&](DlgAttrCertList& dialog, HWND d) {
        AttrCertSelectZAN& content = dialog.getContent();
        EXPECT_EQ(windowText(d), L"Attributzertifikate für Erika");
        EXPECT_NE(gt::findChild(d, L"Static", L"Verfügbare Attributzertifikate:", false), nullptr);
        EXPECT_NE(gt::findChild(d, L"Button", L"Attributzertifikate", false), nullptr);
        EXPECT_EQ(windowText(content.getAddButton()->getCWnd()->m_hWnd), L"Hinzufügen");
        EXPECT_EQ(windowText(content.getDetailsButton()->getCWnd()->m_hWnd), L"Details");
        EXPECT_FALSE(content.getAddButton()->isEnabled());
        // The icon column has no text. Serial 1 brings A and B, serial 2 brings B again and C, so
        // B gets no second column and the order is A, B, C.
        EXPECT_EQ(headerTexts(content), (std::vector<std::wstring>{L"", L"Seriennummer", typeName(typeA()).wstr(),
                                                                  typeName(typeB()).wstr(),
                                                                  typeName(typeC()).wstr()}));
        ListControlMSplit* list = content.getCertList();
        ASSERT_EQ(list->getRowCount(), 2);
        EXPECT_EQ(list->getName(), L"DlgAttrCertListCertList");
        // otherCerts hands the holder its attribute certificates from the last stored one on.
        EXPECT_EQ(list->getCell(0, 1)->text, L"1");
        EXPECT_EQ(list->getCell(0, 0)->icon, 0);
        // Type columns start at index 2. Row 0 holds A and B, so its cells 2 and 3 are filled and
        // 4 is empty; row 1 holds B and C, so there 2 is empty and 4 is filled.
        EXPECT_NE(list->getCell(0, 2)->text, L"");
        EXPECT_NE(list->getCell(0, 3)->text, L"");
        EXPECT_EQ(list->getCell(0, 4)->text, L"");
        EXPECT_EQ(list->getCell(1, 2)->text, L"");
        EXPECT_NE(list->getCell(1, 4)->text, L"");
    });
    // A starting text shows that the call replaces the title and does not append to it.
    UniString title = L"x";
    UniString hint;
    EXPECT_TRUE(showAttrCertListOfCert(title, hint, holder, false, listTime));
    EXPECT_EQ(title.wstr(), L"Attributzertifikate für Erika");
    EXPECT_EQ(hint.wstr(), L"Verfügbare Attributzertifikate:");

    // Without attribute certificates: icon and serial columns, no rows.
    X509Manager::getInstance()->release();
    answerList([&](DlgAttrCertList& dialog, HWND) {
        EXPECT_EQ(dialog.getContent().getCertList()->getColumnCount(), 2);
        EXPECT_EQ(dialog.getContent().getCertList()->getRowCount(), 0);
    });
    EXPECT_TRUE(showAttrCertListOfCert(title, hint, holder, false, listTime));
}

// Works on the list content without a dialog. The serial column's width without type columns is
// measured first, and the widths with types are then compared with it.
TEST_F(AttrCertListTest, SerialColumnGivesRoomToTheTypeColumns)
{
    const X509AttributeCertificate none = attributeCertificate({0x01}, {});
    // The same type twice in one certificate must give a single column.
    const X509AttributeCertificate one = attributeCertificate({0x02}, {typeA(), typeA()});
    const X509AttributeCertificate two = attributeCertificate({0x03}, {typeA(), typeB()});
    const X509AttributeCertificate three = attributeCertificate({0x04}, {typeA(), typeB(), typeC()});
    struct Case {
        double width;
        std::vector<const X509AttributeCertificate*> certs;
        int typeColumns;
        double narrower;  // than without type columns
    };
    for (double width : {35.0, 14.0}) {
        // An empty list laid out at the same width gives the reference value, so the expectations
        // do not depend on how the layout divides the width.
        AttrCertSelectZAN base("W", StatusTimeItem());
        AttrCertSelectZAN::Layout layout;
        layout.width = width;
        layout.height = 20;
        base.buildLayout(layout);
        base.setAttrCertList(ObjList<X509AttributeCertificate>());
        const double full = base.getCertList()->getColumnWidth(1);
        // The last case has two rows but three types: a certificate without attributes adds a row
        // and no column.
        for (const Case& c : std::vector<Case>{{width, {&none}, 0, 0},
                                               {width, {&one}, 1, 10},
                                               {width, {&two}, 2, 20},
                                               {width, {&three, &none}, 3, 20}}) {
            AttrCertSelectZAN content("W", StatusTimeItem());
            content.buildLayout(layout);
            ObjList<X509AttributeCertificate> list;
            for (const X509AttributeCertificate* cert : c.certs)
                list.addCopy(*cert);
            content.setAttrCertList(list);
            ListControlMSplit* control = content.getCertList();
            ASSERT_EQ(control->getColumnCount(), 2 + c.typeColumns);
            EXPECT_EQ(control->getRowCount(), static_cast<int>(c.certs.size()));
            // One type takes 10 from the serial column and two take 20; a third takes nothing
            // more, and the column never falls below 10. If the full width were 25, one type would
            // leave 15, and two would leave 10 and not 5.
            EXPECT_NEAR(control->getColumnWidth(1), std::max(10.0, full - c.narrower), 1e-9)
                << "width " << width << ", " << c.typeColumns << " types";
            for (int column = 2; column < control->getColumnCount(); ++column)
                EXPECT_EQ(control->getColumnWidth(column), 10);
        }
    }
}

TEST_F(AttrCertListTest, SelectionUseHandsBackTheLastSelectionAlsoOnCancel)
{
    storeTwo();
    ObjList<X509AttributeCertificate> chosen;
    // Serial 0x55, which is 85, is not one of the holder's two. It must be gone afterwards, which
    // shows that the list is replaced and not added to.
    chosen.addCopy(attributeCertificate({0x55}, {typeC()}));
    answerList(
        [&](DlgAttrCertList& dialog, HWND) {
            AttrCertSelectZAN& content = dialog.getContent();
            EXPECT_TRUE(content.getAddButton()->isEnabled());
            // The list view reports a completed change of its selection.
            ListControlMSplit* list = content.getCertList();
            // The test selects both rows and then calls this handler itself, as the list view
            // would. The chosen certificates are collected there, so without the call the
            // selection would not be taken over.
            ASSERT_NE(list->listChangedHandler, nullptr);
            list->setSelected(0, false);
            list->setSelected(1, false);
            list->listChangedHandler->handle(list);
            EXPECT_EQ(content.getAttrCerts().count(), 2);
        },
        IDCANCEL);
    UniString title;
    UniString hint;
    // The result is false because of the cancel, yet the list already holds the new selection. A
    // caller that wants to drop it has to go by the result, not by the list.
    EXPECT_FALSE(showAttrCertSelectList(title, hint, holder, chosen, true, listTime));
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[0].getInfo().getSerialNumber(), "1");
    EXPECT_EQ(chosen[1].getInfo().getSerialNumber(), "2");
}

// Shows a given certificate in place of the holder's stored ones. Selecting a row must change
// neither the content's list nor the caller's.
TEST_F(AttrCertListTest, PreselectionUseShowsTheGivenListAndLeavesItAsItWas)
{
    storeTwo();  // not shown: the given list is
    ObjList<X509AttributeCertificate> given;
    given.addCopy(attributeCertificate({0x33}, {typeC()}));
    answerList([&](DlgAttrCertList& dialog, HWND) {
        AttrCertSelectZAN& content = dialog.getContent();
        EXPECT_FALSE(content.isEntryMode());
        ASSERT_EQ(content.getCertList()->getRowCount(), 1);
        // 0x33 is 3 * 16 + 3 = 51 in decimal.
        EXPECT_EQ(content.getCertList()->getCell(0, 1)->text, L"51");
        // Without this handler a selection is not carried into the list of certificates, so the
        // count below stays at 1 whatever is selected.
        EXPECT_EQ(content.getCertList()->listChangedHandler, nullptr);
        content.getCertList()->setSelected(0, false);
        // Lets pending messages of the selection run first, so that a late change would still be
        // seen by the next check.
        gt::processEvents();
        EXPECT_EQ(content.getAttrCerts().count(), 1);
    });
    UniString title;
    UniString hint;
    EXPECT_TRUE(showAttrCertListPreselected(title, hint, holder, given, false, listTime));
    ASSERT_EQ(given.count(), 1);
    EXPECT_EQ(given[0].getInfo().getSerialNumber(), "51");
}

TEST_F(AttrCertListTest, AddingAFileWithANewTypeAddsAColumnAtTheEndAndARow)
{
    storeTwo();
    // Serial 9 with types that are already shown. It is added second, after the file with the new
    // type.
    const std::string added = writeFile("neu.atz", attributeCertificateDer({0x09}, {typeA(), typeC()}));
    const Bytes typeD = simcerts::ac::attribute(attr::kDeclarationOfMajority, {attr::declarationOfMajority(18)});
    const std::string withD = writeFile("d.atc", attributeCertificateDer({0x0B}, {typeB(), typeD}));
    answerList([&](DlgAttrCertList& dialog, HWND) {
        AttrCertSelectZAN& content = dialog.getContent();
        // Two fixed columns and the three types A, B and C.
        ASSERT_EQ(content.getCertList()->getColumnCount(), 5);
        answerFile(withD);
        gt::clickButton(content.getAddButton()->getCWnd()->m_hWnd);
        gt::processEvents();
        ASSERT_EQ(content.getCertList()->getColumnCount(), 6);
        ASSERT_EQ(content.getCertList()->getRowCount(), 3);
        const std::vector<std::wstring> headers = headerTexts(content);
        ASSERT_EQ(headers.size(), 6u);
        EXPECT_EQ(content.getAttrTypeNames().count(), 4);
        // Type i stands in column i + 2, so the fourth name, index 3, heads column 5. New types
        // must be appended: putting one in front would shift the cells of the rows already shown.
        EXPECT_EQ(headers[5], content.getAttrTypeNames()[3].wstr());
        // The added certificate follows the two stored ones as row 2; its serial 0x0B is 11.
        EXPECT_EQ(content.getCertList()->getCell(2, 1)->text, L"11");
        EXPECT_NE(content.getCertList()->getCell(2, 5)->text, L"");
        EXPECT_EQ(content.getCertList()->getColumnWidth(5), 10);
        // A file of known types only: a row, no column.
        answerFile(added);
        gt::clickButton(content.getAddButton()->getCWnd()->m_hWnd);
        gt::processEvents();
        EXPECT_EQ(content.getCertList()->getColumnCount(), 6);
        EXPECT_EQ(content.getCertList()->getRowCount(), 4);
    });
    UniString title;
    UniString hint;
    ObjList<X509AttributeCertificate> selection;
    EXPECT_TRUE(showAttrCertSelectList(title, hint, holder, selection, true, listTime));
    ASSERT_GE(gt::fileDialogRequests().size(), 1u);
    const gt::FileDialogRequest& request = gt::fileDialogRequests().back();
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[1].second, L"*.atz;*.atc");
    EXPECT_EQ(request.filters[0].second, L"*.*");
    // The store kept the added one.
    RP<ManagerCertEntry> found;
    // The certificate is built and parsed anew for the search, so the entry has to be found by its
    // content and not by being the same object.
    EXPECT_TRUE(X509Manager::getInstance()->findAttrEntry(
        found, parsedAttributeCertificate(attributeCertificateDer({0x0B}, {typeB(), typeD}))));
}

TEST_F(AttrCertListTest, FilesThatAreNoAttributeCertificateChangeNothing)
{
    storeTwo();
    // Broken bytes, no bytes at all, a well-formed certificate of the wrong kind, and a path where
    // no file was written: each fails at a different point of loading.
    const std::vector<std::string> files = {
        writeFile("garbage.atz", Bytes{0x30, 0x82, 0x7F, 0xFF, 0x01}),
        writeFile("empty.atz", Bytes{}),
        writeFile("cert.atz", simcerts::buildCertificate(holderSpec(), simcerts::fixtureKey("rsa512"))),
        (scratch / "missing.atz"),
    };
    answerList([&](DlgAttrCertList& dialog, HWND) {
        AttrCertSelectZAN& content = dialog.getContent();
        // All files go through the same open list, so a trace left by one of them would also fail
        // the checks of the next.
        for (const std::string& file : files) {
            answerFile(file);
            gt::clickButton(content.getAddButton()->getCWnd()->m_hWnd);
            gt::processEvents();
            EXPECT_EQ(content.getCertList()->getColumnCount(), 5) << file;
            EXPECT_EQ(content.getCertList()->getRowCount(), 2) << file;
        }
        // A cancelled file dialog.
        gt::answerNextFileDialog([](const gt::FileDialogRequest&) -> std::optional<std::wstring> { return {}; });
        gt::clickButton(content.getAddButton()->getCWnd()->m_hWnd);
        EXPECT_EQ(content.getCertList()->getRowCount(), 2);
    });
    UniString title;
    UniString hint;
    ObjList<X509AttributeCertificate> list;
    EXPECT_TRUE(showAttrCertSelectList(title, hint, holder, list, true, listTime));
    // A refused file is passed over silently, without a message.
    EXPECT_TRUE(gt::messageBoxes().empty());
    // Nothing was stored: the holder still has its two.
    RP<ManagerCertEntry> entry;
    // The store is asked as well as the view, since an entry could have been added without being
    // shown.
    X509Manager::getInstance()->getOrAddEntry(entry, holder, true, true);
    EXPECT_EQ(entry->attrEntries.count(), 2);
}

TEST_F(AttrCertListTest, DetailsUsesTheListsTimeAndADoubleClickTheCurrentTime)
{
    storeTwo();
    std::wstring detailsValidity;
    std::wstring doubleClickValidity;
    std::wstring nowValidity;
    // Queues one answer that copies the viewer's validity text and closes the viewer. It must be
    // called right before the action that opens the viewer, and the string must outlive that
    // viewer.
    const auto captureViewer = [](std::wstring* validity) {
        gt::answerNextModal([validity](HWND d) {
            MfcUICertDialog* viewer = MfcUICertDialog::topmost();
            ASSERT_NE(viewer, nullptr);
            *validity = viewer->getValidityText().wstr();
            gt::clickButton(GetDlgItem(d, IDOK));
        });
    };
    answerList([&](DlgAttrCertList& dialog, HWND) {
        AttrCertSelectZAN& content = dialog.getContent();
        // Nothing selected: Details does nothing but disable itself.
        content.getCertList()->clearSelection();
        gt::clickButton(content.getDetailsButton()->getCWnd()->m_hWnd);
        EXPECT_FALSE(content.getDetailsButton()->isEnabled());
        X509AttributeCertificate out;
        // The rows are 0 and 1, so 2 and -1 lie just outside on either side and are refused.
        EXPECT_FALSE(content.selectionAt(2, out));
        EXPECT_FALSE(content.selectionAt(-1, out));
        EXPECT_TRUE(content.selectionAt(1, out));
        // The successful call for row 1 has enabled the button again that the click without a
        // selection had disabled.
        EXPECT_TRUE(content.getDetailsButton()->isEnabled());
        EXPECT_EQ(out.getInfo().getSerialNumber(), "2");

        content.getCertList()->setSelected(0, false);
        captureViewer(&detailsValidity);
        gt::clickButton(content.getDetailsButton()->getCWnd()->m_hWnd);
        captureViewer(&doubleClickValidity);
        // Stands for a double click on row 0. The first viewer has closed by now, so this one
        // takes the second answer.
        content.handleNum(content.getCertList(), 0);
    });
    UniString title;
    UniString hint;
    EXPECT_TRUE(showAttrCertListOfCert(title, hint, holder, false, listTime));
    captureViewer(&nowValidity);
    // The same serial and types as row 0, opened directly for the current time, as the text to
    // compare the double click with.
    showAttrCertDialogNow(nullptr, attributeCertificate({0x01}, {typeA(), typeB()}));
    EXPECT_FALSE(detailsValidity.empty());
    // Details checks against listTime in 2040, the double click against the clock in 2026, so the
    // texts must differ. The clock stands still, so the last two can be compared exactly.
    EXPECT_NE(detailsValidity, doubleClickValidity);
    EXPECT_EQ(doubleClickValidity, nowValidity);
}

// Two attribute certificates whose two types fill the list's width exactly (a third type column
// would lie beyond the visible part, to be scrolled to).
TEST_F(AttrCertListTest, ScreenshotsInGermanAndEnglish)
{
    for (unsigned id = 1001; id <= 1003; ++id)
        registerTestIcon(id, 16, 0x2040c0);
    MfcUIManageIcons::getSingleton()->setIconTable(4, {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009});
    for (bool english : {false, true}) {
        // The catalog lives for one pass of the loop and is in place before the certificates are
        // parsed and the dialog is built.
        std::optional<guitest::EnglishCatalog> catalog;
        if (english)
            catalog.emplace();
        // Attribute type names are read from the catalog when the attribute certificate is parsed.
        X509Manager::getInstance()->release();
        RP<ManagerCertEntry> entry;
        X509Manager::getInstance()->addAttrCert(entry, attributeCertificate({0x02}, {typeC()}));
        // Stored last and so shown first, which makes B and C the order of the two type columns.
        X509Manager::getInstance()->addAttrCert(entry, attributeCertificate({0x01}, {typeB(), typeC()}));
        std::wstring shownTitle;
        answerList([&](DlgAttrCertList& dialog, HWND d) {
            shownTitle = windowText(d);
            EXPECT_EQ(dialog.getContent().getCertList()->getRowCount(), 2);
            guitest::expectAllTextsFit(d);
            guitest::saveScreenshot(d, "views", english ? "attr_cert_list_en" : "attr_cert_list");
        });
        UniString title;
        UniString hint;
        EXPECT_TRUE(showAttrCertListOfCert(title, hint, holder, true, listTime));
        EXPECT_EQ(shownTitle, english ? L"Attribute certificates for Erika" : L"Attributzertifikate f\u00fcr Erika");
    }
}

}  // namespace
