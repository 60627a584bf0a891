// The certificate selection and the card-information page: refills and the observers, the
// status lines of the selected certificate, the status check once per record copy, details
// opening the viewer, the PIN page's form, bad certificates, and the pages as PNGs.
#include "views/CertSelectZAN.h"
#include "views/DlgAttrCertList.h"

#include "catalogs/MsgKeys.h"
#include "gui/DlgFont.h"
#include "gui/MfcUIManageIcons.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/TextMeasure.h"
#include "sim/certs/AttributeValues.h"
#include "views/CertSelectCardInfoZAN.h"
#include "views/MfcUICertDialog.h"
#include "x509/store/X509Manager.h"

#include "support/EnvOverride.h"
#include "support/Host.h"
#include "support/ScratchDir.h"
#include "support/TestIcons.h"
#include "support/ViewCertificates.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace gt = platform::gui::test;
namespace ext = simcerts::ext;

namespace {

// Turns each notification into one string, in order of arrival, so a test can check the last event
// with back() or hold every event to one expectation. The card name is the sole mark of a record
// here, which is why tests that tell records apart give them different names.
class RecordingObserver : public CSObserveSelectedCert {
public:
    void setSelection(const CardSignerKeyInfo& key, bool isUser) override
    {
        // The prefix comes from the isUser argument alone, so an issuer record reported with the
        // wrong flag would show up as "user:".
        events.push_back(std::string(isUser ? "user:" : "issuer:") + key.envCardName);
    }
    void clearSelection() override { events.push_back("clear"); }
    std::vector<std::string> events;
};

// Counts the status checks: the time of each check is asked for exactly once.
class CountingSelection : public CertSelectZAN {
public:
    using CertSelectZAN::CertSelectZAN;
    // Notes the index and then hands on to the base class, so the check itself runs as usual. A
    // repeated index in checked means the same row was checked twice.
    TimeItem getStatusTime(int index) override
    {
        checked.push_back(index);
        return CertSelectZAN::getStatusTime(index);
    }
    std::vector<int> checked;
};

// Leaves the status at its defaults, so selecting this record makes the page run its own status
// check. Use checkedRecord() where the outcome has to be fixed by the test.
CardSignerInfo record(const X509Certificate& cert, const std::string& card, const std::string& reader = "Leser 1")
{
    CardSignerInfo info;
    info.certificate = cert;
    info.keyInfo.envCardName = card;
    info.keyInfo.envReaderName = reader;
    return info;
}

// A record whose status is already checked (no check runs for it).
CardSignerInfo checkedRecord(const X509Certificate& cert, const std::string& card, bool qualified)
{
    CardSignerInfo info = record(cert, card);
    // This flag is what keeps the check from running. The values set below therefore reach the
    // status lines as they are, whatever the certificate's real signature or dates would give.
    info.status.certStatusIsProofed = true;
    info.status.QCStatus = qualified;
    info.status.signatureStatusHD = true;
    info.status.validityStatusHD = true;
    return info;
}

// Builds a certificate whose key usage has exactly the given bits, in X.509 numbering: 0
// digitalSignature, 1 nonRepudiation, 2 keyEncipherment, 3 dataEncipherment. The assignment
// replaces the extension list of viewSpec(), while empty bits leave that list as it was.
X509Certificate withKeyUsage(const std::vector<int>& bits, const std::string& name)
{
    simcerts::CertificateSpec spec = viewSpec();
    spec.subject = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", name).der();
    if (!bits.empty())
        spec.extensions = {ext::keyUsage(bits)};
    return parsedCertificate(spec);
}

// Reads the text from the native window and not from the item, so it shows what really reached the
// window. The item must already be created, because its window is dereferenced here, and a text
// longer than 255 characters is cut.
std::wstring windowTextOf(DlgItem* item)
{
    wchar_t text[256] = {};
    GetWindowTextW(item->getCWnd()->m_hWnd, text, 256);
    return text;
}

// Copies the records into the list type the page takes. The page's status results are therefore
// read back through getUserCerts() and not from the records a test passed in.
ObjList<CardSignerInfo> list(std::initializer_list<CardSignerInfo> records)
{
    ObjList<CardSignerInfo> out;
    for (const CardSignerInfo& r : records)
        out.addCopy(r);
    return out;
}

// Gives each test a fresh host window, an emptied certificate manager and its own data directory.
// The members are declared in the order they depend on each other.
class CertSelectTest : public GermanViewsTest {
protected:
    static void SetUpTestSuite()
    {
        GermanViewsTest::SetUpTestSuite();
        // Pictures are registered for four of the nine ids in the table below. The tests compare
        // getIcon1, getIcon2, getIcon6 and getIcon7.
        registerTestIcon(1001, 16, 0x00a000);
        registerTestIcon(1002, 16, 0xd00000);
        registerTestIcon(1006, 16, 0x2040c0);
        registerTestIcon(1007, 16, 0x808080);
        MfcUIManageIcons::getSingleton()->setIconTable(4, {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009});
    }
    void SetUp() override
    {
        // The manager is a process-wide singleton, so entries added by one test would still be
        // there in the next. The attributes test, for instance, expects exactly one row. TearDown
        // releases it again for whatever runs afterwards.
        X509Manager::getInstance()->release();
        ASSERT_TRUE(host.open());
    }
    void TearDown() override
    {
        // The window goes first, while the test's environment still exists. Modal answers nobody
        // used are dropped so that they cannot answer a dialog of a later test, and the event loop
        // then runs once more before the manager is emptied.
        host.DestroyWindow();
        gt::clearModalAnswers();
        gt::processEvents();
        X509Manager::getInstance()->release();
    }
    // The certificate page's form (both lists) or the PIN page's (user list only), created in
    // the host like a page.
    DlgItem* build(CertSelectZAN& selection, bool issuers)
    {
        // The last height argument decides how much room the lists get: 30.8 units for the form
        // with both lists, 18.0 for the one with the user list alone. The PIN page test compares
        // its own build against this 18.0.
        DlgItem* item = selection.buildPage(39, issuers ? 30.8 : 18.0, 0, 0, 0, 0, issuers, true, true, false);
        return show(item);
    }
    DlgItem* show(DlgItem* item)
    {
        // The host has to know its root and the item its id before create() makes the windows. The
        // resize needs those windows, and processing events at the end lets pending messages run
        // before a test looks at the result.
        host.root = item;
        item->setId(1000);
        EXPECT_TRUE(item->create(&host));
        item->resize(dlgScale(), true);
        gt::processEvents();
        return item;
    }
    // Must stay the first of these members: both overrides below take their paths from it while
    // they are constructed. Destruction runs the other way round, so the host and the overrides
    // are gone before the directory object is.
    ScratchDir scratch;
    EnvOverride data{"XDG_DATA_HOME", scratch.path()};
    EnvOverride registry{"PALVORIN_REGISTRY_HKLM", scratch / "none.ini"};
    Host host;
};

TEST_F(CertSelectTest, RefillsTellTheObserversAndTheFirstUserRowWinsOnFirstShow)
{
    CertSelectZAN page("PalvorinMfcGuiC", false);
    RecordingObserver a, b;
    // The insertion sequence is a, b, a, null. Adding a again moves it behind b instead of listing
    // it twice, and the null pointer adds nothing, which leaves {b, a}.
    page.addSelectionObserver(&a);
    page.addSelectionObserver(&b);
    page.addSelectionObserver(&a);  // once, at the end
    page.addSelectionObserver(nullptr);
    EXPECT_EQ(page.getSelectionObservers(), std::vector<CSObserveSelectedCert*>({&b, &a}));

    // Nothing handed in: the no-selection lines without icons, and clearSelection.
    build(page, true);
    CertSelectBaseZAN& lists = page.getCertList();
    EXPECT_EQ(lists.getLineText(0).wstr(), L"");
    EXPECT_EQ(lists.getLineText(1).wstr(), L"Kein Zertifikat verfügbar.");
    EXPECT_EQ(lists.getLineText(2).wstr(), L"");
    for (int line = 0; line < 3; ++line)
        EXPECT_EQ(lists.getLineIcon(line), nullptr);
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(a.events.empty());
    EXPECT_EQ(a.events.back(), "clear");
    EXPECT_EQ(b.events.back(), "clear");

    const X509Certificate erika = withKeyUsage({0, 1}, "Erika");
    const X509Certificate max = withKeyUsage({2}, "Max");
    // Drops the "clear" events of the empty page, so the loop below judges the refill alone.
    a.events.clear();
    page.setUserCerts(list({checkedRecord(erika, "Karte Erika", true), checkedRecord(max, "Karte Max", false)}));
    ASSERT_FALSE(a.events.empty());  // the list's own selection event and the refill's
    // One refill may notify more than once, so the test does not fix a count. It demands that
    // every event names the first user record, which rules out a short detour over Max.
    for (const std::string& event : a.events)
        EXPECT_EQ(event, "user:Karte Erika");
    page.setIssuerCerts(list({checkedRecord(fixtureCertificate("ca"), "CA", false)}));
    // Handing in issuers later must not move a selection that already stands on a user row.
    EXPECT_EQ(page.getSelectedIndex(), 0);
    EXPECT_EQ(a.events.back(), "user:Karte Erika");

    // An issuer row: isUserCertificate false, the user list loses its selection.
    lists.selectRow(2, false);
    // selectRow() is followed by the list's selection callback, as a click in the issuer list
    // would cause it.
    lists.onListSelect(lists.getIssuerList());
    // Both lists share one row numbering, with the issuers after the users: Erika is 0, Max is 1,
    // so the single issuer is 2.
    EXPECT_EQ(page.getSelectedIndex(), 2);
    EXPECT_EQ(lists.getUserList()->getSelectedIndex(), -1);
    EXPECT_EQ(a.events.back(), "issuer:CA");
    EXPECT_EQ(b.events.back(), "issuer:CA");
}

// Covers the opposite order of the test above: records first, windows second. Creating two filled
// lists makes each of them a candidate for the selection, and the user row has to win.
TEST_F(CertSelectTest, RecordsHandedInBeforeTheWindowsShowTheUserRowFirst)
{
    CertSelectZAN page("PalvorinMfcGuiC", false);
    RecordingObserver observer;
    page.addSelectionObserver(&observer);
    page.setUserCerts(list({checkedRecord(withKeyUsage({0}, "Erika"), "Karte Erika", false)}));
    page.setIssuerCerts(list({checkedRecord(fixtureCertificate("ca"), "CA", false)}));
    build(page, true);  // creating the issuer list selects its first row
    EXPECT_EQ(page.getSelectedIndex(), 0);
    EXPECT_EQ(page.getCertList().getUserList()->getSelectedIndex(), 0);
    EXPECT_EQ(page.getCertList().getIssuerList()->getSelectedIndex(), -1);
    EXPECT_EQ(observer.events.back(), "user:Karte Erika");
    // Checking the final event is not enough. An issuer reported in between would make an observer
    // show the wrong card for a moment, so no such event may occur at all.
    for (const std::string& event : observer.events)
        EXPECT_NE(event, "issuer:CA");
}

TEST_F(CertSelectTest, StatusLinesByQualificationUsageAndTime)
{
    CertSelectZAN page("PalvorinMfcGuiC", false);
    build(page, true);
    CertSelectBaseZAN& lists = page.getCertList();
    MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
    struct Case {
        CardSignerInfo info;
        std::wstring qualification;
        HICON icon;
    };
    CardSignerInfo signTime = checkedRecord(withKeyUsage({}, "Ohne"), "K", false);
    signTime.status.timeInfo.signTime = true;
    // The wording depends on both the qualified flag and the usage bits. Bit 1 reads
    // "qualifizierte Signatur" for a qualified certificate but "digitale Signatur" in the {1, 3}
    // case, where bit 3 adds "Verschlüsselung". Without usage bits the text ends before "für". The
    // signTime case must stay last, since the check after the loop reads the lines it leaves
    // behind.
    const Case cases[] = {
        {checkedRecord(withKeyUsage({0, 1}, "Q"), "K", true),
         L"Qualifiziertes Zertifikat für\r\nqualifizierte Signatur,\r\nAuthentifizierung, E-Mail Signatur", icons->getIcon6()},
        {checkedRecord(withKeyUsage({2}, "E"), "K", false),
         L"Fortgeschrittenes oder einfaches Zertifikat für\r\nVerschlüsselung", icons->getIcon7()},
        {checkedRecord(withKeyUsage({1, 3}, "N"), "K", false),
         L"Fortgeschrittenes oder einfaches Zertifikat für\r\ndigitale Signatur,\r\nVerschlüsselung", icons->getIcon7()},
        {signTime, L"Fortgeschrittenes oder einfaches Zertifikat", icons->getIcon7()},
    };
    for (const Case& c : cases) {
        // A refill selects the first row, so the lines follow this record without an explicit
        // selection.
        page.setUserCerts(list({c.info}));
        EXPECT_EQ(lists.getLineText(2).wstr(), c.qualification);
        EXPECT_EQ(lists.getLineIcon(2), c.icon);
        // Without this, a missing icon would go unnoticed: the comparison above also holds when
        // both sides are null.
        EXPECT_NE(c.icon, nullptr);
        EXPECT_EQ(lists.getLineText(0).wstr(), L"Status der lokalen Signaturprüfung des Zertifikates");
        EXPECT_EQ(lists.getLineIcon(0), icons->getIcon1());
        // The stored line text and the label in the window are separate, so both are compared.
        EXPECT_EQ(lists.getLineLabel(2)->getText(), c.qualification);
    }
    // Still the state of the last case, whose signTime flag is set. The refill below uses the same
    // usage without the flag and gets the other wording.
    EXPECT_EQ(lists.getLineText(1).wstr(), L"Gültigkeit zum Signaturzeitpunkt");
    page.setUserCerts(list({checkedRecord(withKeyUsage({}, "Ohne"), "K", false)}));
    EXPECT_EQ(lists.getLineText(1).wstr(), L"Gültigkeitszeitraum");

    // A failed check shows the warning icons.
    CardSignerInfo failed = checkedRecord(withKeyUsage({0}, "F"), "K", false);
    // Only the two results turn false. The record still counts as checked, so no check runs that
    // could replace them.
    failed.status.signatureStatusHD = failed.status.validityStatusHD = false;
    page.setUserCerts(list({failed}));
    EXPECT_EQ(lists.getLineIcon(0), icons->getIcon2());
    EXPECT_EQ(lists.getLineIcon(1), icons->getIcon2());
}

// A qualified certificate that carries a monetary limit or a restriction is listed as
// restricted, also where the limit or restriction cannot be read: a value its class does not
// read, an entry that is no Extension, or an identifier that cannot be read, which may be
// either. A limit nobody can read is still a limit. A certificate that is not qualified is never
// listed so.
TEST_F(CertSelectTest, ALimitOrRestrictionThatCannotBeReadStillRestricts)
{
    namespace d = simcerts::der;
    CertSelectZAN page("PalvorinMfcGuiC", true);
    build(page, true);
    CertSelectBaseZAN& lists = page.getCertList();
    // A well-formed limit. The cases below reuse its bytes in broken wrappings, so that the
    // wrapping alone is at fault there.
    const simcerts::Bytes limit = d::sequence({d::printableString("EUR"), d::integer(20), d::integer(2)});
    const simcerts::Bytes restriction = simcerts::attr::restriction("nur Testzwecke");
    // An X.509 Extension has at most three elements: identifier, critical flag and value. The
    // trailing NULL makes a fourth, so the entry is no Extension although its identifier can still
    // be read.
    const auto fourElements = [](const char* oid, const simcerts::Bytes& value) {
        return d::sequence({d::oid(oid), d::boolean(false), d::octetString(value), d::null()});
    };
    // Two entries break the encoding itself. Tag 0x33 is PrintableString, 0x13, with the
    // constructed bit 0x20 set, so the currency is not a plain string. In the padded identifier
    // the octet 80 is a needless leading octet before 04, which the encoding rules forbid; without
    // it the bytes would spell the limit's identifier 1.3.36.8.3.4.
    const struct {
        const char* what;
        std::vector<simcerts::Bytes> extensions;
        bool restricted;
    } cases[] = {
        {"nothing", {}, false},
        {"a private extension", {ext::extension("1.3.6.1.4.1.99999.1", d::null())}, false},
        {"a monetary limit", {ext::extension("1.3.36.8.3.4", limit)}, true},
        {"a monetary limit of a constructed currency",
         {ext::extension("1.3.36.8.3.4",
                         d::sequence({d::tlv(0x33, d::printableString("EUR")), d::integer(20), d::integer(2)}))},
         true},
        {"a monetary limit that is a NULL", {ext::extension("1.3.36.8.3.4", d::null())}, true},
        {"a monetary limit of four elements", {fourElements("1.3.36.8.3.4", limit)}, true},
        {"a restriction", {ext::extension("1.3.36.8.3.8", restriction)}, true},
        {"a restriction that is a NULL", {ext::extension("1.3.36.8.3.8", d::null())}, true},
        {"a restriction of four elements", {fourElements("1.3.36.8.3.8", restriction)}, true},
        {"a monetary limit under a padded identifier",
         {d::sequence({d::fromHex("06 06 2B 24 08 03 80 04"), d::octetString(limit)})}, true},
    };
    const std::wstring qualifiedFor = L"Qualifiziertes Zertifikat für\r\nqualifizierte Signatur";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simcerts::CertificateSpec spec = viewSpec();
        spec.extensions = c.extensions;
        // The key usage comes after the entry under test and is the same in each case. The
        // expected line thus differs only by the restriction text, and an unreadable entry ahead
        // of it must not keep the usage from being found.
        spec.extensions.push_back(ext::keyUsage({ext::nonRepudiation}));
        const X509Certificate cert = parsedCertificate(spec);
        // The same parsed certificate is shown twice, with only the qualified flag changed, so the
        // flag alone accounts for the different outcome.
        for (const bool qualified : {true, false}) {
            SCOPED_TRACE(qualified ? "qualified" : "not qualified");
            page.setUserCerts(list({checkedRecord(cert, "K", qualified)}));
            UniString usage, signatureTitle, validityTitle, qualificationTitle, restrictionText, onlineTitle;
            // restricted starts as the opposite of what a qualified certificate should give, so a
            // call that leaves it untouched fails in that round.
            bool signatureOk = false, validityOk = false, isQualified = false, restricted = !c.restricted;
            int onlineStatus = 0;
            page.getCurrentCertStatus(usage, signatureOk, signatureTitle, validityOk, validityTitle, isQualified,
                                      qualificationTitle, restricted, restrictionText, onlineStatus, onlineTitle);
            EXPECT_EQ(restricted, qualified && c.restricted);
            // The text below starts with the qualified wording, so it applies to the qualified
            // round alone.
            if (!qualified)
                continue;
            EXPECT_EQ(lists.getLineText(2).wstr(),
                      qualifiedFor + (c.restricted ? L"\r\nZertifikatsbeschränkungen vorhanden" : L""));
        }
    }
}

TEST_F(CertSelectTest, StatusCheckRunsOncePerRecordCopy)
{
    CountingSelection page("PalvorinMfcGuiC", false);
    build(page, true);
    CertSelectBaseZAN& lists = page.getCertList();
    X509Certificate garbage;
    // The bytes announce a sequence with three content bytes, but only two follow, so parsing has
    // to fail. That gives a record whose certificate was offered data and still holds nothing
    // readable.
    EXPECT_FALSE(garbage.parse(ByteBuffer(reinterpret_cast<const BYTE*>("\x30\x03\x02\x01"), 4), false));
    page.setUserCerts(list({record(fixtureCertificate("ee"), "A"), record(fixtureCertificate("ca"), "B"),
                            record(garbage, "C")}));
    // The refill selected row 0, which runs the check for that row. The other two wait until they
    // are selected.
    EXPECT_EQ(page.checked, std::vector<int>({0}));
    EXPECT_TRUE(page.getUserCerts().at(0)->status.certStatusIsProofed);
    // Moves the row and then calls the selection handler, the step on which a check may run.
    auto select = [&](int index) {
        lists.selectRow(index, false);
        lists.onListSelect(lists.getUserList());
    };
    // Of these four selections the first alone runs a check. Rows 0 and 1 are marked as checked by
    // the time they are selected again, and row 2 has no parsed certificate to check, so the log
    // grows from {0} to {0, 1}.
    select(1);
    select(0);
    select(1);
    select(2);
    EXPECT_EQ(page.checked, std::vector<int>({0, 1}));
    // The mark stays off for the unparsed record, as no result was ever produced for it.
    EXPECT_FALSE(page.getUserCerts().at(2)->status.certStatusIsProofed);
    // The unparsed record: listed with empty texts, no icons of a check.
    const ListControlValueEntry* cell = lists.getUserList()->getCell(2, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, L"");
    // The signature line nevertheless carries the same icon that a failed check gets.
    EXPECT_EQ(lists.getLineIcon(0), MfcUIManageIcons::getSingleton()->getIcon2());

    // A refill brings new copies: checked again on their first selection.
    page.setUserCerts(list({record(fixtureCertificate("ee"), "A")}));
    // Index 0 appears a second time because the mark belongs to the record copy, not to the row or
    // the certificate.
    EXPECT_EQ(page.checked, std::vector<int>({0, 1, 0}));
}

TEST_F(CertSelectTest, DetailsOpenTheViewerOnlyForAParsedCertificate)
{
    CertSelectZAN page("PalvorinMfcGuiC", false);
    build(page, true);
    CertSelectBaseZAN& lists = page.getCertList();
    ASSERT_NE(lists.getAttrCertButton(), nullptr);
    // No record has been handed in, so there is no user certificate whose attributes could be
    // listed.
    EXPECT_FALSE(IsWindowEnabled(lists.getAttrCertButton()->getCWnd()->m_hWnd));
    EXPECT_EQ(windowTextOf(lists.getAttrCertButton()), L"Attributzertifikate");

    // The second record holds a default-constructed certificate, the case that must open nothing.
    page.setUserCerts(list({record(fixtureCertificate("ee"), "A"), record(X509Certificate(), "B")}));
    std::vector<std::wstring> titles;
    // Queues an answer for exactly one dialog. It has to be queued before the action, because a
    // modal dialog does not return control until it is closed; the answer notes the title and
    // presses OK.
    auto answerViewer = [&] {
        gt::answerNextModal([&](HWND d) {
            ASSERT_NE(MfcUICertDialog::topmost(), nullptr);
            wchar_t title[256] = {};
            GetWindowTextW(d, title, 256);
            titles.push_back(title);
            gt::clickButton(GetDlgItem(d, IDOK));
        });
    };
    answerViewer();
    gt::clickButton(lists.getDetailButton()->getCWnd()->m_hWnd);
    answerViewer();
    // A double click in the list has to open the viewer just as the button does.
    lists.getUserList()->doubleClickHandler->handle(lists.getUserList());
    // Stops the test before titles[0] is read from a vector that may be empty.
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].find(L"Zertifikat - "), 0u);
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
    // The viewer's check went into the record.
    EXPECT_TRUE(page.getUserCerts().at(0)->status.certStatusIsProofed);

    // An empty certificate: nothing opens.
    lists.selectRow(1, false);
    lists.onListSelect(lists.getUserList());
    // No answer is queued this time, so a dialog that opened anyway would raise this count.
    // Comparing with the value from before keeps earlier dialogs out of the result.
    const int unanswered = gt::unansweredModals();
    gt::clickButton(lists.getDetailButton()->getCWnd()->m_hWnd);
    EXPECT_EQ(titles.size(), 2u);
    EXPECT_EQ(gt::unansweredModals(), unanswered);
}

// The attributes action opens the attribute-certificate list of the selected user certificate,
// without adding; an issuer selection opens nothing.
TEST_F(CertSelectTest, AttributesActionOpensTheListOfTheSelectedUserCertificate)
{
    CertSelectZAN page("PalvorinMfcGuiC", false);
    build(page, true);
    const X509Certificate ee = fixtureCertificate("ee");
    RP<ManagerCertEntry> held;
    // Puts one attribute certificate for the fixture's "ee" certificate into the manager. The
    // dialog has to find it there, as the record itself carries none.
    X509Manager::getInstance()->addAttrCert(
        held, parsedAttributeCertificate(simcerts::FixtureSet::generated().der("ac-issuer-serial")));
    page.setUserCerts(list({record(ee, "A")}));
    std::wstring title;
    // The start values are ones the expectations reject, so the test also fails if the answer
    // below never runs.
    int rows = -1;
    bool addEnabled = true;
    gt::answerNextModal([&](HWND d) {
        DlgAttrCertList* dialog = DlgAttrCertList::topmost();
        ASSERT_NE(dialog, nullptr);
        wchar_t text[256] = {};
        GetWindowTextW(d, text, 256);
        title = text;
        rows = dialog->getContent().getCertList()->getRowCount();
        addEnabled = dialog->getContent().getAddButton()->isEnabled();
        gt::clickButton(GetDlgItem(d, IDOK));
    });
    page.getCertList().selectRow(0, false);
    page.getCertList().onListSelect(page.getCertList().getUserList());
    // Calls the action's handler directly instead of clicking. It returns once the queued answer
    // has closed the dialog, so the captured values are complete here.
    page.handleAttrCertPressed();
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
    // The title names the holder by the subject's common name, attribute type 2.5.4.3.
    EXPECT_EQ(title, L"Attributzertifikate f\u00fcr " + UniString(ee.getSubjectLabel("2 5 4 3")).wstr());
    EXPECT_EQ(rows, 1);
    EXPECT_FALSE(addEnabled);
}

// The PIN page uses the same class with the issuer list left out. Issuer records are handed in all
// the same, to show that they neither appear nor become selectable.
TEST_F(CertSelectTest, PinPageFormHasNoHeadingsAndOneTallList)
{
    CertSelectZAN pin("PalvorinMfcGuiP", false);
    RecordingObserver observer;
    pin.addSelectionObserver(&observer);
    pin.setUserCerts(list({checkedRecord(withKeyUsage({0}, "Erika"), "Karte", false)}));
    pin.setIssuerCerts(list({checkedRecord(fixtureCertificate("ca"), "CA", false)}));  // not shown
    DlgItem* item = build(pin, false);
    const std::wstring userHeading = getDlgMsg(DLG_SHOWCARDCERT_LABEL_USER_CERT);
    for (HWND child : gt::childrenOf(item->getCWnd()->m_hWnd, true)) {
        wchar_t text[256] = {};
        GetWindowTextW(child, text, 256);
        EXPECT_NE(std::wstring(text), userHeading);
    }
    // The list object still exists and can be asked, but no window was made for it.
    EXPECT_FALSE(pin.getCertList().getIssuerList()->isCreated());
    // The list takes whatever height the page has beyond its fixed parts.
    const double listHeight = pin.getCertList().getUserList()->getSize().height;
    EXPECT_GT(listHeight, 4.0);
    CertSelectZAN taller("PalvorinMfcGuiP", false);
    // Building is enough, since the sizes are known before any window exists. The page is 22.0
    // high instead of 18.0, and all of the 4.0 difference must go to the list.
    taller.buildPage(39, 22.0, 0, 0, 0, 0, false, true, true, false);
    EXPECT_NEAR(taller.getCertList().getUserList()->getSize().height, listHeight + 4.0, 1e-9);
    // The selection never reaches the issuer records.
    pin.getCertList().selectRow(1, false);
    // Row 1 would be the CA record if the issuers were counted, as the one user record is row 0.
    // The last event must still name the user's card.
    EXPECT_EQ(observer.events.back(), "user:Karte");
}

// Connects the card page to a selection page as its observer and follows the labels through
// filling and emptying the lists.
TEST_F(CertSelectTest, CardInformationFollowsTheSelection)
{
    CertSelectCardInfoZAN info;
    info.setSelection(CardSignerKeyInfo{}, true);  // before the build: only stored
    DlgItem* item = info.buildPage(39, 0, 0, 0, 0, UniString(getDlgMsg(DLG_SHOWCARDCERT_CARDGRP_TITLE)));
    // A second build returns the item already made and does not create another one.
    EXPECT_EQ(info.buildPage(39, 0, 0, 0, 0, UniString(L"x")), item);
    show(item);
    EXPECT_NEAR(info.getCaptionWidth(),
                std::max(calcTextSize(UniString(L"Karte:"), false, nullptr).width,
                         calcTextSize(UniString(L"Kartenlesegerät:"), false, nullptr).width) +
                    1.0,
                1e-9);
    // The longer caption, "Kartenlesegerät:", has 16 characters, so it is 112 px wide. Divided by
    // the scale that gives dialog units, plus 1.0 as the gap.
    EXPECT_NEAR(info.getCaptionWidth(), 16 * 7 / dlgScale() + 1.0, 1e-9);  // the fixed metrics: 7 px a character

    CertSelectZAN page("PalvorinMfcGuiC", false);
    page.addSelectionObserver(&info);
    // The fixture's host already has the card page as its root, so the lists need a second host.
    Host listsHost;
    ASSERT_TRUE(listsHost.open());
    DlgItem* lists = page.buildPage(39, 30.8, 0, 0, 0, 0, true, true, true, false);
    listsHost.root = lists;
    lists->setId(3000);
    ASSERT_TRUE(lists->create(&listsHost));
    EXPECT_EQ(info.getCardLabel()->getText(), L"");
    page.setUserCerts(list({record(withKeyUsage({0}, "Erika"), "SignCard 2.0", "Leser 1")}));
    page.setIssuerCerts(list({record(fixtureCertificate("ca"), "Ausstellerkarte", "Leser 2")}));
    // The issuer record came in last, yet the labels keep the user's card and reader, since the
    // selection did not move.
    EXPECT_EQ(info.getCardLabel()->getText(), L"SignCard 2.0");
    EXPECT_EQ(info.getReaderLabel()->getText(), L"Leser 1");
    page.setUserCerts(ObjList<CardSignerInfo>());
    page.setIssuerCerts(ObjList<CardSignerInfo>());
    // With both lists empty the page has nothing to select, and the cleared selection must blank
    // the labels instead of leaving the previous card in view.
    EXPECT_EQ(info.getCardLabel()->getText(), L"");
    EXPECT_EQ(info.getReaderLabel()->getText(), L"");
    // TearDown closes the fixture's host alone, so this one is closed here, while the page and its
    // observer are still alive.
    listsHost.DestroyWindow();
}

// Renders both pages once in German and once in English, and checks that the texts fit before
// saving each picture.
TEST_F(CertSelectTest, ScreenshotsInGermanAndEnglish)
{
    X509Manager::getInstance()->release();
    for (bool english : {false, true}) {
        platform::gui::ScopedTextMeasure real(nullptr);
        // Reset here and again at the end of the round, so that no scale is carried over between
        // different text measures or languages.
        resetDlgScale();
        // Holds the English catalog for one round only. It stays empty in the German round, and
        // reset() ends it after the inner block has destroyed the pages that use its texts.
        std::optional<guitest::EnglishCatalog> catalog;
        if (english)
            catalog.emplace();
        const std::string suffix = english ? "_en" : "";
        {
            Host pageHost;
            ASSERT_TRUE(pageHost.open());
            CertSelectZAN page("PalvorinMfcGuiC", false);
            CertSelectCardInfoZAN info;
            page.addSelectionObserver(&info);
            page.setUserCerts(list({checkedRecord(withKeyUsage({0, 1}, "Erika Mustermann"), "SignCard", true),
                                    checkedRecord(withKeyUsage({2}, "Erika Verschlüsselung"), "SignCard", false)}));
            page.setIssuerCerts(list({checkedRecord(fixtureCertificate("ca"), "SignCard", false),
                                      checkedRecord(fixtureCertificate("root"), "SignCard", false)}));
            DlgItem* item = page.buildPage(39, 30.8, 0, 0, 0, 0, true, true, true, false);
            pageHost.root = item;
            item->setId(1000);
            ASSERT_TRUE(item->create(&pageHost));
            const DlgSize size = item->getSize();
            // The host is fitted to the page in pixels. The cast cuts off fractions, so one pixel
            // is added: a width of 292.5 px would become 292 and then 293, and the page's edge
            // stays in the picture.
            pageHost.SetWindowPos(nullptr, 0, 0, static_cast<int>(size.width * dlgScale()) + 1,
                                  static_cast<int>(size.height * dlgScale()) + 1, SWP_NOMOVE | SWP_NOZORDER);
            // Lays the page out again now that the host has its final size, and lets pending
            // messages run before the picture is taken.
            item->resize(dlgScale(), true);
            gt::processEvents();
            EXPECT_EQ(page.getSelectedIndex(), 0);
            guitest::expectAllTextsFit(pageHost.m_hWnd);
            guitest::saveScreenshot(pageHost.m_hWnd, "views", "cert_select_page" + suffix);

            Host infoHost;
            ASSERT_TRUE(infoHost.open());
            DlgItem* infoItem = info.buildPage(39, 0, 0, 0, 0, UniString(getDlgMsg(DLG_SHOWCARDCERT_CARDGRP_TITLE)));
            // Passes the key of the first user record directly, so the labels have their content
            // before the card page's windows are created.
            info.setSelection(page.getUserCerts().at(0)->keyInfo, true);
            infoHost.root = infoItem;
            infoItem->setId(2000);
            ASSERT_TRUE(infoItem->create(&infoHost));
            const DlgSize infoSize = infoItem->getSize();
            infoHost.SetWindowPos(nullptr, 0, 0, static_cast<int>(infoSize.width * dlgScale()) + 1,
                                  static_cast<int>(infoSize.height * dlgScale()) + 1, SWP_NOMOVE | SWP_NOZORDER);
            infoItem->resize(dlgScale(), true);
            gt::processEvents();
            EXPECT_EQ(info.getCardLabel()->getText(), L"SignCard");
            guitest::expectAllTextsFit(infoHost.m_hWnd);
            guitest::saveScreenshot(infoHost.m_hWnd, "views", "card_info_page" + suffix);
            // Both hosts are closed while page and info still exist, and the events left over are
            // processed before the inner block ends.
            infoHost.DestroyWindow();
            pageHost.DestroyWindow();
            gt::processEvents();
        }
        catalog.reset();
        resetDlgScale();
    }
}

} // namespace
