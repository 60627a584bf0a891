// The certificate viewer in a running modal loop: its first view and the view change, the
// button row and title, the qualified box, the status record it uses or checks again, the
// nested viewer of the issuer, and the entry points' results and the store's compare mode.
#include "views/MfcUICertDialog.h"

#include "catalogs/MsgKeys.h"
#include "gui/GroupBoxAS.h"
#include "gui/ListControl.h"
#include "gui/MfcUIManageIcons.h"
#include "platform/gui/GuiTest.h"
#include "views/DlgCertViewZAN.h"
#include "x509/store/X509Manager.h"

#include "support/EnvOverride.h"
#include "support/FixedClock.h"
#include "support/ScratchDir.h"
#include "support/TestIcons.h"
#include "support/ViewCertificates.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <optional>

namespace gt = platform::gui::test;

namespace {

// Stands in for the installation service: it notes the encoded certificate and reports success.
// The log belongs to the caller and has to outlive this object.
class RecordingInstall : public InstallCertInterface {
public:
    explicit RecordingInstall(std::vector<ByteBuffer>* log) : log(log) {}
    bool installCert(const X509Certificate& certificate) override
    {
        log->push_back(certificate.encoded);
        return true;
    }
    std::vector<ByteBuffer>* log;
};

// Offers the viewer the installation service only. The null results for the other services are
// what leaves their buttons out of the button row.
class TestServices : public UiGenInstanceIfc {
public:
    InstallCertInterface* newInstanceInstallCertIfc() override
    {
        // Makes a new object on each call and keeps no pointer to it. The log is a member here, so
        // its entries can still be read once the viewer is gone.
        return withInstall ? new RecordingInstall(&installed) : nullptr;
    }
    UiLdapInterface* newInstanceLdapIfc() override { return nullptr; }
    UiOcspInterface* newInstanceOcspIfc() override { return nullptr; }
    UiTCInterface* newInstanceTCIfc() override { return nullptr; }
    // Read when the service is asked for, so a test has to change it before it opens the viewer.
    bool withInstall = true;
    std::vector<ByteBuffer> installed;
};

using guitest::windowText;

// Registers its own services with the interface singleton and starts from an empty store. Tests
// queue an answer first and then open the viewer; the answer runs inside that call, and results
// are checked after it.
class CertViewerTest : public GermanViewsTest {
protected:
    void SetUp() override
    {
        X509Manager::getInstance()->release();
        // The singleton gets a pointer to a member of this fixture, which is why TearDown has to
        // take it back before the fixture is destroyed.
        MUIFixedInterfaces::getSingleton()->setGenInstanceIfc(&services);
    }
    void TearDown() override
    {
        MUIFixedInterfaces::getSingleton()->setGenInstanceIfc(nullptr);
        // An answer still waiting means that a viewer or message box did not open as expected.
        // This is checked before the queue is cleared.
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        gt::clearModalAnswers();
        gt::processEvents();
        X509Manager::getInstance()->release();
    }
    // The main chain in the store.
    void storeChain()
    {
        // The entry serves as output for both calls and is not needed afterwards. The certificates
        // a test views are not stored here, except when it views "ca" itself.
        RP<ManagerCertEntry> entry;
        X509Manager::getInstance()->addCert(fixtureCertificate("root"), entry);
        X509Manager::getInstance()->addCert(fixtureCertificate("ca"), entry);
    }
    // Runs the answer inside the viewer with the viewer object, then closes it with "&Schließen".
    static void answerViewer(std::function<void(MfcUICertDialog&, HWND)> check, bool close = true)
    {
        // Captured by value because the callback runs after this function has returned. It may
        // also be called from inside a running answer, to prepare the viewer that opens next.
        gt::answerNextModal([check, close](HWND d) {
            MfcUICertDialog* dialog = MfcUICertDialog::topmost();
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->m_hWnd, d);
            check(*dialog, d);
            if (close)
                gt::clickButton(GetDlgItem(d, IDOK));
        });
    }

    // Declared first because the overrides below take its path while the members are initialised
    // in order.
    ScratchDir scratch;
    EnvOverride data{"XDG_DATA_HOME", scratch.path()};
    EnvOverride registry{"PALVORIN_REGISTRY_HKLM", scratch / "none.ini"};
    // Time of every check against "now"; it reads as 20260315143000Z in a status record.
    FixedClock clock{FixedClock::fromUtc(2026, 3, 15, 14, 30, 0)};
    TestServices services;
};

TEST_F(CertViewerTest, OpensOnCertificateInformationAndAllSelectsTheFirstRow)
{
    storeChain();
    const X509Certificate ee = fixtureCertificate("ee");
    CertStatusInfo status;
    // A value other than the one expected after the call, so that the check below proves that the
    // viewer set the mode back.
    X509Manager::getInstance()->setCompareMode(X509Manager::COMPARE_VALUES);
    answerViewer([&](MfcUICertDialog& dialog, HWND d) {
        EXPECT_EQ(dialog.getViewCombo()->getCurSel(), 1);
        EXPECT_EQ(dialog.getViewCombo()->getLBText(1), L"Zertifikatsinfomationen");
        // The codes stand in the order of the combo box: index 0 is the view of everything, index
        // 1 the one the viewer opens on.
        EXPECT_EQ(dialog.getViewCodes(), std::vector<unsigned>({0, 1, 0x10000, 0x4000}));
        // The first view starts without a selected row, and so the detail field is empty. Choosing
        // a view afterwards does select its first row.
        EXPECT_EQ(dialog.getRowList()->getCurSel(), -1);
        EXPECT_EQ(dialog.getVisibleRows().size(), 7u);
        EXPECT_EQ(dialog.getDetailEdit()->getText(), L"");

        // The selection is set from code and the handler is then called directly, in the order in
        // which a user's choice would reach it.
        dialog.getViewCombo()->setCurSel(0);
        dialog.onViewSelected();
        EXPECT_EQ(dialog.getRowList()->getCurSel(), 0);
        EXPECT_EQ(dialog.getDetailEdit()->getText().substr(0, 6), L"X.509v");
        // Row 1 of the full view is the serial number, whose detail begins with the decimal form.
        dialog.getRowList()->setCurSel(1, true);
        dialog.onRowSelected();
        EXPECT_EQ(dialog.getDetailEdit()->getText().find(L"dezimal: "), 0u);

        // Buttons: install at the left, close at the right, a spacer of w - 20 between.
        ItemRowAS* row = dialog.getButtonRow();
        ASSERT_EQ(row->count(), 3);
        EXPECT_EQ(row->at(0), dialog.getInstallButton());
        EXPECT_EQ(windowText(dialog.getInstallButton()->getCWnd()->m_hWnd), L"Zertifikat installieren...");
        EXPECT_EQ(windowText(GetDlgItem(d, IDOK)), L"&Schließen");
        EXPECT_EQ(static_cast<IdButton*>(row->at(2))->getId(), IDOK);
        // With a width of 36 and 1 taken off, w is 35 and the spacer 15.
        EXPECT_NEAR(row->at(1)->getSize().width, 36 - 1 - 20, 1e-9);
        EXPECT_EQ(dialog.getLdapButton(), nullptr);
        EXPECT_EQ(dialog.getOcspButton(), nullptr);

        // The title ends in a blank after the common name, which is the attribute 2 5 4 3.
        EXPECT_EQ(windowText(d), L"Zertifikat - " + UniString(ee.getSubjectLabel("2 5 4 3")).wstr() + L" ");
        EXPECT_EQ(dialog.getFingerprintList()->getRowCount(), 2);
        // The check found no qualified status for this certificate, so the box is not created at
        // all.
        EXPECT_EQ(dialog.getQualifiedBox(), nullptr);
        // An intermediate has an issuer button; the store checked the status with the path.
        ASSERT_NE(dialog.getParentButton(), nullptr);
        EXPECT_TRUE(dialog.getStatus().hasFullCertPath);
        EXPECT_TRUE(dialog.getStatus().signatureStatusHD);

        // Installs while the viewer is still open; what the service received is checked after it
        // has closed.
        gt::clickButton(dialog.getInstallButton()->getCWnd()->m_hWnd);
    });
    // An empty TimeItem leads to a check against the current time, as the time in the record shows
    // below.
    EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, ee, status, TimeItem()));
    EXPECT_EQ(X509Manager::getInstance()->getCompareMode(), X509Manager::COMPARE_BYTES);
    // One click gives one installation, with exactly the bytes of the certificate shown.
    ASSERT_EQ(services.installed.size(), 1u);
    EXPECT_TRUE(compareByteVec(services.installed[0], ee.encoded));
    // The caller's record holds the check.
    EXPECT_TRUE(status.certStatusIsProofed);
    EXPECT_EQ(status.timeInfo.timeToCheckAgainst, "20260315143000Z");
}

TEST_F(CertViewerTest, IssuerButtonOpensANestedViewerUpToTheRoot)
{
    storeChain();
    const X509Certificate ca = fixtureCertificate("ca");
    std::wstring nestedTitle;
    // Starts as true, so that a nested viewer that never opened would fail the check at the end.
    bool rootHasParent = true;
    answerViewer([&](MfcUICertDialog& dialog, HWND) {
        ASSERT_NE(dialog.getParentButton(), nullptr);
        // The nested viewer takes the next answer, inside this click.
        answerViewer([&](MfcUICertDialog& nested, HWND n) {
            nestedTitle = windowText(n);
            // The root is its own issuer, so the way up ends here and there is no button to
            // follow.
            rootHasParent = nested.getParentButton() != nullptr;
            EXPECT_TRUE(nested.getStatus().isSelfSigned);
        });
        // Returns only when the nested viewer has closed, because that one runs its own modal loop
        // inside this click.
        gt::clickButton(dialog.getParentButton()->getCWnd()->m_hWnd);
        // With the nested viewer gone, the outer one must be the topmost again, or later lookups
        // would reach a dialog that no longer exists.
        EXPECT_EQ(MfcUICertDialog::topmost(), &dialog);
    });
    CertStatusInfo status;
    X509Manager::getInstance()->setCompareMode(X509Manager::COMPARE_VALUES);
    EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, ca, status, TimeItem()));
    EXPECT_EQ(nestedTitle.find(L"Zertifikat - "), 0u);
    EXPECT_NE(nestedTitle.find(UniString(fixtureCertificate("root").getSubjectLabel("2 5 4 3")).wstr()), std::wstring::npos);
    EXPECT_FALSE(rootHasParent);
    EXPECT_EQ(X509Manager::getInstance()->getCompareMode(), X509Manager::COMPARE_BYTES);
}

// The record is reused when it is marked as checked and its time equals the given one. Values that
// no real check would yield make it visible whether the viewer took the record over or worked it
// out anew.
TEST_F(CertViewerTest, ARecordProofedForTheGivenTimeIsUsedAsItIs)
{
    const X509Certificate cert = parsedCertificate(viewSpec());  // its issuer is in no store
    CertStatusInfo given;
    given.certStatusIsProofed = true;
    given.timeInfo.timeToCheckAgainst = "20250101000000Z";
    given.signatureStatusHD = true;  // what no check of this certificate gives
    given.hasFullCertPath = true;
    // Brings up the qualified box and its information button, although the certificate itself
    // gives no reason for them.
    given.QCStatus = true;
    given.validityResult = CertStatusInfo::INSIDE_PERIOD;
    std::vector<std::wstring> infoTexts;
    answerViewer([&](MfcUICertDialog& dialog, HWND) {
        EXPECT_EQ(dialog.getStatus(), given);
        ASSERT_NE(dialog.getQualifiedBox(), nullptr);
        ASSERT_NE(dialog.getQualifiedInfoButton(), nullptr);
        EXPECT_EQ(windowText(dialog.getQualifiedInfoButton()->getCWnd()->m_hWnd), L"Information");
        // Queued inside the viewer's answer, since the box opens from the click below. It gathers
        // the title first and then the texts of the child windows.
        gt::answerNextModal([&](HWND box) {
            infoTexts.push_back(windowText(box));
            for (HWND child : gt::childrenOf(box, true))
                infoTexts.push_back(windowText(child));
            EndDialog(box, IDOK);
        });
        gt::clickButton(dialog.getQualifiedInfoButton()->getCWnd()->m_hWnd);
    });
    // A copy, because the call may write to the record; the original stays for comparison and for
    // the second half of the test.
    CertStatusInfo status = given;
    // The same time as in the record, which is the condition for using it unchecked.
    EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, cert, status, TimeItem(false, "20250101000000Z")));
    EXPECT_EQ(status, given);
    ASSERT_FALSE(infoTexts.empty());
    EXPECT_EQ(infoTexts[0], L"Information");
    // A long message is wrapped into lines: compared without blanks and line breaks.
    const auto squashed = [](std::wstring text) {
        // Drops blanks and both line break characters, so the comparison does not depend on where
        // the box wraps its text.
        std::erase_if(text, [](wchar_t c) { return c == L' ' || c == L'\r' || c == L'\n'; });
        return text;
    };
    const std::wstring explanation = squashed(getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT1));
    bool found = false;
    for (const std::wstring& shown : infoTexts) {
        const std::wstring text = squashed(shown);
        // The explanation has to open the message and the closing text has to be in it as well,
        // both in one window. Finding them in separate windows does not count.
        if (text.find(explanation) == 0 && text.find(L"Palvorin") != std::wstring::npos &&
            text.find(squashed(getDlgMsg(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT3))) != std::wstring::npos)
            found = true;
    }
    EXPECT_TRUE(found);

    // Proofed for another time: checked again, against the record's own time.
    status = given;
    // The record now says 2024 while the call says 2025, so its claim of being checked no longer
    // holds for this call.
    status.timeInfo.timeToCheckAgainst = "20240101000000Z";
    answerViewer([&](MfcUICertDialog& dialog, HWND) {
        // The issuer is not in the store, so the new check can confirm neither signature nor path.
        // The values set by hand are gone, and with them the qualified box and the issuer button.
        EXPECT_FALSE(dialog.getStatus().signatureStatusHD);
        EXPECT_FALSE(dialog.getStatus().hasFullCertPath);
        EXPECT_EQ(dialog.getStatus().timeInfo.timeToCheckAgainst, "20240101000000Z");
        EXPECT_EQ(dialog.getQualifiedBox(), nullptr);
        EXPECT_EQ(dialog.getParentButton(), nullptr);
    });
    EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, cert, status, TimeItem(false, "20250101000000Z")));
    // The fresh result is written back to the caller's record: marked as checked, with a signature
    // that was not confirmed.
    EXPECT_TRUE(status.certStatusIsProofed);
    EXPECT_FALSE(status.signatureStatusHD);
}

// An attribute certificate uses the same viewer with one more view and with installation switched
// off. The entry point takes no time and no status record, so the clock decides.
TEST_F(CertViewerTest, AttributeCertificateViewerChecksAgainstNow)
{
    storeChain();
    const X509AttributeCertificate acert =
        parsedAttributeCertificate(simcerts::FixtureSet::generated().der("ac-all-attributes"));
    answerViewer([&](MfcUICertDialog& dialog, HWND d) {
        // The first four codes are those of an ordinary certificate; 0x20000 for the attributes is
        // added as the fifth, index 4.
        EXPECT_EQ(dialog.getViewCodes(), std::vector<unsigned>({0, 1, 0x10000, 0x4000, 0x20000}));
        EXPECT_EQ(dialog.getViewCombo()->getLBText(4), L"Attribute");
        ASSERT_NE(dialog.getInstallButton(), nullptr);
        // The service is there, so the button is too, but it is disabled. Both the control's own
        // state and that of its window are checked, as they could drift apart.
        EXPECT_FALSE(dialog.getInstallButton()->isEnabled());
        EXPECT_FALSE(IsWindowEnabled(dialog.getInstallButton()->getCWnd()->m_hWnd));
        EXPECT_EQ(windowText(d).find(L"Attributzertifikat - "), 0u);
        EXPECT_EQ(dialog.getStatus().timeInfo.timeToCheckAgainst, "20260315143000Z");
        const int attributes = dialog.showView(0x20000);
        EXPECT_GE(attributes, 11);
        // The visible rows are indexes into the viewer's full row table and not rows themselves,
        // so the table has to be consulted for the kind of each one.
        for (unsigned index : dialog.getVisibleRows())
            EXPECT_TRUE(dialog.rows[index].isAttribute);
        EXPECT_EQ(dialog.getFingerprintList()->getRowCount(), 2);
    });
    X509Manager::getInstance()->setCompareMode(X509Manager::COMPARE_VALUES);
    EXPECT_TRUE(showAttrCertDialogNow(nullptr, acert));
    EXPECT_EQ(X509Manager::getInstance()->getCompareMode(), X509Manager::COMPARE_BYTES);
}

TEST_F(CertViewerTest, RefusedAndCancelledViewersGiveFalse)
{
    // Taken before the call because no answer is queued for it: a viewer that opened after all
    // would raise this number.
    const int unanswered = gt::unansweredModals();
    X509Certificate unparsed;
    CertStatusInfo status;
    X509Manager::getInstance()->setCompareMode(X509Manager::COMPARE_VALUES);
    EXPECT_FALSE(DlgCertViewZAN::showCertDialog(nullptr, unparsed, status, TimeItem()));
    // The mode goes back even when no viewer was opened, so a caller need not reset it after a
    // refusal.
    EXPECT_EQ(X509Manager::getInstance()->getCompareMode(), X509Manager::COMPARE_BYTES);
    EXPECT_EQ(gt::unansweredModals(), unanswered);
    // A refused certificate leaves the caller's record as it was constructed.
    EXPECT_EQ(status, CertStatusInfo());

    // Without the installation service there is no install button; Esc ends with false.
    services.withInstall = false;
    answerViewer(
        [&](MfcUICertDialog& dialog, HWND d) {
            EXPECT_EQ(dialog.getInstallButton(), nullptr);
            // Without the install button, the spacer and the close button remain.
            EXPECT_EQ(dialog.getButtonRow()->count(), 2);
            // Escape ends the viewer, which is why this answer is queued with close set to false:
            // no click on the close button may follow.
            gt::pressKey(d, VK_ESCAPE);
        },
        false);
    // Has to be set again, since the first call has already put it back to COMPARE_BYTES.
    X509Manager::getInstance()->setCompareMode(X509Manager::COMPARE_VALUES);
    EXPECT_FALSE(DlgCertViewZAN::showCertDialog(nullptr, parsedCertificate(viewSpec()), status, TimeItem()));
    EXPECT_EQ(X509Manager::getInstance()->getCompareMode(), X509Manager::COMPARE_BYTES);
}

// At the viewer's own size every fingerprint can be read without scrolling sideways: the
// SHA-1 row and the row of the signature's hash, both values whole in the value column.
TEST_F(CertViewerTest, FingerprintsShowInFullAtTheDefaultSize)
{
    storeChain();
    const struct {
        const char* fixture;
        const wchar_t* hash;
    } cases[] = {{"sig-sha256", L"SHA-256"}, {"sig-sha384", L"SHA-384"}};
    // The status record is new in each pass; one filled by the first certificate must not serve
    // for the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        CertStatusInfo status;
        answerViewer([&](MfcUICertDialog& dialog, HWND d) {
            ListControlMSplit* list = dialog.getFingerprintList();
            ASSERT_EQ(list->getRowCount(), 2);
            // Row 0 is the SHA-1 value, row 1 the one that follows the signature's hash. The
            // longer SHA-384 value is the harder case for the column's width.
            EXPECT_EQ(list->getCell(1, 0)->text, c.hash);
            guitest::expectListCellsShown(d);
            guitest::expectNoBlankBands(d);
            guitest::saveScreenshot(d, "views", std::string("cert_viewer_fingerprints_") + c.fixture);
        });
        EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, fixtureCertificate(c.fixture), status, TimeItem()));
    }
}

// A value longer than the viewer shows ends in the mark of a cut value, at the end of its line in
// the subject's details.
TEST_F(CertViewerTest, AValueOf10000CharactersEndsInTheMarkOfACutValue)
{
    simcerts::CertificateSpec spec = viewSpec();
    // 9990 letters and 10 digits make 10000 characters. The digits at the end show exactly where
    // the value was cut.
    spec.subject = simcerts::NameBuilder()
                       .add("C", "DE")
                       .add("O", simcerts::StringType::Utf8, std::string(9990, 'a') + "0123456789")
                       .add("CN", "Erika")
                       .der();
    // The final 9 is missing: 9990 letters and the digits 0 to 8 are kept, 9999 characters, and
    // then comes the mark.
    const std::wstring shownEnd = L"a012345678\u2026 (gek\u00FCrzt) \r\n";
    CertStatusInfo status;
    bool found = false;
    answerViewer([&](MfcUICertDialog& dialog, HWND d) {
        dialog.getViewCombo()->setCurSel(0);
        dialog.onViewSelected();
        // Goes through the rows until the subject's detail appears. The loop stops there so that
        // this row stays selected for the checks and the picture.
        for (std::size_t row = 0; row < dialog.getVisibleRows().size() && !found; ++row) {
            dialog.getRowList()->setCurSel(static_cast<int>(row), true);
            dialog.onRowSelected();
            found = dialog.getDetailEdit()->getText().find(L"Organisation : aaa") != std::wstring::npos;
        }
        ASSERT_TRUE(found);
        const std::wstring detail = dialog.getDetailEdit()->getText();
        EXPECT_NE(detail.find(shownEnd), std::wstring::npos);
        // The complete run of digits must not appear anywhere in the detail, not just be missing
        // from the marked line.
        EXPECT_EQ(detail.find(L"0123456789"), std::wstring::npos);
        // The end of the value in view.
        const HWND edit = dialog.getDetailEdit()->getCWnd()->m_hWnd;
        // Two less than the end of the match, to stay before the line break; the caret would
        // otherwise land on the next line.
        const std::size_t end = detail.find(shownEnd) + shownEnd.size() - 2;
        // Equal start and end set the caret without selecting anything, and EM_SCROLLCARET then
        // brings it into view.
        SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
        SendMessage(edit, EM_SCROLLCARET, 0, 0);
        gt::processEvents();
        guitest::saveScreenshot(d, "views", "cert_viewer_value_cut");
    });
    EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, parsedCertificate(spec), status, TimeItem()));
    EXPECT_TRUE(found);
}

// The ASN.1 dump of an unrecognised extension shows the type beside each value that is no string,
// so that an INTEGER and a PrintableString of the same digits, or a UTCTime and a GeneralizedTime
// of the same instant, do not look alike; the serial number reads as the dump reads an INTEGER.
TEST_F(CertViewerTest, TheAsn1DumpShowsTheTypeBesideValues)
{
    namespace d = simcerts::der;
    simcerts::CertificateSpec spec = viewSpec();
    // A single byte 0xFF is -1 as a signed INTEGER, so a serial read as unsigned would show 255
    // instead.
    spec.serial = {0xFF};
    // The identifier has a padded part, which DER forbids. It must not be read as the type it
    // resembles, so its value "Evil" is expected as bytes.
    const simcerts::Bytes unreadableRdn = d::set({d::sequence({d::fromHex("06 04 55 04 80 0A"), d::printableString("Evil")})});
    // An attribute whose type is a RELATIVE-OID, and an otherName whose type-id is padded: what
    // they type is not shown as what it may be (an organisation "Bad", a mail address).
    const simcerts::Bytes relativeTypeRdn = d::set({d::sequence({d::fromHex("0D 03 55 04 0A"), d::printableString("Bad")})});
    // Inside is a well-formed name with a mail address. Since the type-id above it cannot be read,
    // the address is expected as bytes only.
    const simcerts::Bytes paddedOtherName = d::tlv(
        0xA0, d::concat({d::fromHex("06 08 02 82 06 80 01 0A 03 00"),
                         d::tlv(0xA0, d::sequence({d::set({d::sequence({d::oid("1.2.840.113549.1.9.1"),
                                                                         d::t61String("a@example.org")})})}))}));
    // The pairs share their digits or their instant and differ only in type. The INTEGER 02 02 00
    // 7F has a leading zero byte it does not need, which DER does not allow.
    spec.extensions.push_back(simcerts::ext::extension(
        "1.2.3.4.5", d::sequence({d::integer(12345), d::printableString("12345"), d::utcTime("080101000000Z"),
                                  d::generalizedTime("20080101000000Z"), d::fromHex("02 02 00 7F"),
                                  d::sequence({unreadableRdn}), paddedOtherName, d::sequence({relativeTypeRdn})})));
    CertStatusInfo status;
    bool found = false;
    answerViewer([&](MfcUICertDialog& dialog, HWND d) {
        dialog.getViewCombo()->setCurSel(0);
        dialog.onViewSelected();
        bool serialShown = false;
        // Visits every row, as the serial number and the extension stand in different ones. The
        // second loop searches again and stops on the extension.
        for (std::size_t row = 0; row < dialog.getVisibleRows().size(); ++row) {
            dialog.getRowList()->setCurSel(static_cast<int>(row), true);
            dialog.onRowSelected();
            serialShown = serialShown || dialog.getDetailEdit()->getText().find(L"dezimal: -1\r\n") != std::wstring::npos;
        }
        EXPECT_TRUE(serialShown);
        for (std::size_t row = 0; row < dialog.getVisibleRows().size() && !found; ++row) {
            dialog.getRowList()->setCurSel(static_cast<int>(row), true);
            dialog.onRowSelected();
            found = dialog.getDetailEdit()->getText().find(L"12345 (INTEGER)") != std::wstring::npos;
        }
        ASSERT_TRUE(found);
        const std::wstring detail = dialog.getDetailEdit()->getText();
        // The line breaks matter: " 12345" directly before one matches only the string, which
        // carries no type. The UTCTime's year 08 is shown as 2008. The byte lines are "Evil", the
        // relative identifier, "Bad" and the mail address.
        for (const wchar_t* line : {L" 12345 (INTEGER)\r\n", L" 12345\r\n", L" 20080101000000Z (UTCTime)\r\n",
                                    L" 20080101000000Z (GeneralizedTime)\r\n", L" 00 7F (nicht lesbar)\r\n",
                                    L"    45 76 69 6C (nicht lesbar)\r\n", L"    55 04 0A (nicht lesbar)\r\n",
                                    L"    42 61 64 (nicht lesbar)\r\n",
                                    L"61 40 65 78 61 6D 70 6C 65 2E 6F 72 67 (nicht lesbar)\r\n"})
            EXPECT_NE(detail.find(line), std::wstring::npos) << wstring2string(line);
        // The readable forms must be absent, since showing them would suggest a meaning that the
        // unreadable types do not give.
        for (const wchar_t* text : {L" Bad\r\n", L"a@example.org", L"E-Mail"})
            EXPECT_EQ(detail.find(text), std::wstring::npos) << wstring2string(text);
        guitest::saveScreenshot(d, "views", "cert_viewer_asn1_types");
        // The end of the dump in view: the value not in DER and the one under the unreadable type.
        const HWND edit = dialog.getDetailEdit()->getCWnd()->m_hWnd;
        // The end of the text as caret position scrolls the dump to its last lines.
        const std::size_t end = detail.size();
        SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
        SendMessage(edit, EM_SCROLLCARET, 0, 0);
        gt::processEvents();
        guitest::saveScreenshot(d, "views", "cert_viewer_asn1_unreadable");
        // The otherName under its padded type-id in view.
        const std::size_t typeId = detail.find(L"02 82 06 80 01 0A 03 00 (nicht lesbar)");
        // Asserted before use, because npos as a caret position would scroll to some other place
        // and give a misleading picture.
        ASSERT_NE(typeId, std::wstring::npos);
        SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(typeId), static_cast<LPARAM>(typeId));
        SendMessage(edit, EM_SCROLLCARET, 0, 0);
        gt::processEvents();
        guitest::saveScreenshot(d, "views", "cert_viewer_asn1_unread_type_id");
    });
    EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, parsedCertificate(spec), status, TimeItem()));
    EXPECT_TRUE(found);
}

// An entry of the extensions that is no Extension (no OCTET STRING; no identifier first) has a row
// of its own: titled by its identifier where one can be read, else as an extension without one,
// its detail saying that it cannot be read (pictures in German and in English).
TEST_F(CertViewerTest, AnEntryThatIsNoExtensionIsNamedAndSaidUnreadable)
{
    namespace d = simcerts::der;
    simcerts::CertificateSpec spec = viewSpec();
    // Has an identifier, but an INTEGER where the OCTET STRING belongs, so the row can still be
    // titled "1 2 3 4 6".
    spec.extensions.push_back(d::sequence({d::oid("1.2.3.4.6"), d::integer(1)}));
    // Starts with an INTEGER, so there is no identifier to title the row with.
    spec.extensions.push_back(d::sequence({d::integer(7)}));
    // Parsed once for both languages; the row titles and the mark are expected in the language
    // that is set when the viewer opens.
    const X509Certificate cert = parsedCertificate(spec);
    const struct {
        bool english;
        std::wstring noIdentifier;
        std::wstring unreadable;
    } cases[] = {{false, L"Erweiterung ohne lesbare Kennung", L"(nicht lesbar)"},
                 {true, L"Extension without a readable identifier", L"(not readable)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english ? "English" : "German");
        // Ends with the pass, so the English texts do not outlast it.
        std::optional<guitest::EnglishCatalog> catalog;
        if (c.english)
            catalog.emplace();
        std::vector<std::wstring> shown;  // the rows that say they cannot be read
        answerViewer([&](MfcUICertDialog& dialog, HWND d) {
            dialog.getViewCombo()->setCurSel(0);
            dialog.onViewSelected();
            const HWND list = dialog.getRowList()->getCWnd()->m_hWnd;
            for (std::size_t row = 0; row < dialog.getVisibleRows().size(); ++row) {
                dialog.getRowList()->setCurSel(static_cast<int>(row), true);
                dialog.onRowSelected();
                // Rows without the mark are ordinary ones and are skipped, so the list at the end
                // holds just the unreadable entries.
                if (dialog.getDetailEdit()->getText().find(c.unreadable) == std::wstring::npos)
                    continue;
                // LB_GETTEXT takes no buffer size, so the array has to be large enough for the
                // longest row title including its terminator.
                wchar_t text[256] = {};
                SendMessage(list, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text));
                shown.push_back(text);
                gt::processEvents();
                guitest::expectAllTextsFit(d);
                // The number comes from the size after the push, so the pictures are numbered from
                // 1 in the order of the rows.
                guitest::saveScreenshot(d, "views", "cert_viewer_no_extension_" + std::to_string(shown.size()) +
                                                        (c.english ? "_en" : ""));
            }
        });
        CertStatusInfo status;
        EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, cert, status, TimeItem()));
        // Compares the complete list: both entries in the order of the certificate, and no other
        // row marked as unreadable.
        EXPECT_EQ(shown, (std::vector<std::wstring>{L"1 2 3 4 6", c.noIdentifier}));
    }
}

TEST_F(CertViewerTest, ScreenshotsInGermanAndEnglish)
{
    registerTestIcon(1003, 32, 0x00a000);  // record 4: check passed
    registerTestIcon(1004, 32, 0xd00000);  // record 5: check failed
    registerTestIcon(1006, 32, 0x2040c0);  // record 10: qualified
    MfcUIManageIcons::getSingleton()->setIconTable(4, {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009});
    storeChain();
    const X509Certificate qualified = fixtureCertificate("qc-compliance");
    const X509AttributeCertificate acert =
        parsedAttributeCertificate(simcerts::FixtureSet::generated().der("ac-all-attributes"));
    for (bool english : {false, true}) {
        std::optional<guitest::EnglishCatalog> catalog;
        if (english)
            catalog.emplace();
        const std::string suffix = english ? "_en" : "";
        CertStatusInfo status;
        // Marked as checked for the very time passed to the call below, so the viewer takes the
        // record as it is. The pictures then show a good, qualified result that does not depend on
        // a check.
        status.certStatusIsProofed = true;
        status.timeInfo.timeToCheckAgainst = "20260315143000Z";
        status.timeInfo.schale = false;
        status.signatureStatusHD = status.hasFullCertPath = status.validityStatusHD = status.QCStatus = true;
        status.validityResult = CertStatusInfo::INSIDE_PERIOD;
        std::wstring allText;
        answerViewer([&](MfcUICertDialog& dialog, HWND d) {
            ASSERT_NE(dialog.getQualifiedBox(), nullptr);
            guitest::expectAllTextsFit(d);
            guitest::expectListCellsShown(d);
            guitest::saveScreenshot(d, "views", "cert_viewer_qualified" + suffix);
            dialog.getViewCombo()->setCurSel(0);
            dialog.onViewSelected();
            gt::processEvents();
            // Noted while the combo box exists and compared after the viewer has closed.
            allText = dialog.getViewCombo()->getLBText(0);
            guitest::expectAllTextsFit(d);
            guitest::saveScreenshot(d, "views", "cert_viewer_qualified_all" + suffix);
        });
        EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, qualified, status, TimeItem(false, "20260315143000Z")));
        EXPECT_EQ(allText, english ? L"<All>" : L"<Alles>");

        std::wstring title;
        answerViewer([&](MfcUICertDialog& dialog, HWND d) {
            title = windowText(d);
            // Index 4 is the view of the attributes, the one that ordinary certificates do not
            // have.
            dialog.getViewCombo()->setCurSel(4);
            dialog.onViewSelected();
            gt::processEvents();
            guitest::expectAllTextsFit(d);
            guitest::expectListCellsShown(d);
            guitest::saveScreenshot(d, "views", "cert_viewer_attribute" + suffix);
        });
        EXPECT_TRUE(showAttrCertDialogNow(nullptr, acert));
        // Only the beginning is compared, as the name of the certificate follows it.
        EXPECT_EQ(title.find(english ? L"Attribute certificate" : L"Attributzertifikat"), 0u) << title;
    }
}

} // namespace
