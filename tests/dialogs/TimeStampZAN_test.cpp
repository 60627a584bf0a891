// The time-stamp page: the defaults it starts from, the enabling rules of the use, tunnel and
// certificate choices, the hash selection, and the values read back from the controls.
#include "dialogs/TimeStampZAN.h"

#include "catalogs/ManageLanguage.h"
#include "dialogs/OnlineCertificateZAN.h"
#include "dialogs/ProxyServerZAN.h"
#include "gui/Dialog.h"
#include "gui/DlgPropertySheet.h"
#include "platform/gui/GuiTest.h"

#include "support/Host.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <optional>

namespace gt = platform::gui::test;

namespace {

// Builds the time-stamp page and checks which controls each choice enables, first by calling the
// handlers directly, then with clicks and typed text in a modal dialog. The state of the controls
// is gathered into one Enabled value and compared flag by flag. getValues is checked as the way
// back from the controls to plain values. The last test puts the page into a sheet with two other
// settings pages and checks that the texts fit in both languages. A message catalog is loaded
// before any page is built.
HWND windowOf(DlgItem* item)
{
    return item && item->getCWnd() ? item->getCWnd()->m_hWnd : nullptr;
}

// Looks the text up in the stored entries by the selected index. A negative index or one past the
// end gives an empty string, so a wrong selection fails the comparison instead of reading outside
// the vector.
std::wstring selectedHashText(ComboBox* combo)
{
    const auto& entries = combo->storedEntries();
    const int selected = combo->getCurSel();
    return selected >= 0 && static_cast<size_t>(selected) < entries.size() ? entries[static_cast<size_t>(selected)]
                                                                             : std::wstring();
}

class TimeStampZANTest : public ::testing::Test {
protected:
    // Loaded once for all tests of the fixture; the test of the defaults compares a German button
    // text.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override
    {
        // An answer still waiting here means that the dialog it was queued for never opened.
        // EXPECT lets the function go on, so the queue is emptied and the answer cannot reach a
        // dialog of the next test.
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        gt::clearModalAnswers();
        gt::processEvents();
    }
};

// Every control that follows the use flag, with whether it is enabled.
struct Enabled {
    // The tests fill these flags by position, so a change of order changes every expectation. With
    // the use flag on, the first five are enabled, builtIn and user also need SSL, file and pkcs12
    // also need the user certificate, and the last two need the HTTP tunnel.
    bool server, port, combo, http, ssl, builtIn, user, file, pkcs12, httpUser, httpPassword;
};

Enabled enabledOf(TimeStampZAN& zan)
{
    FileOpenZAN& file = zan.getFileOpen();
    // The path field and its button must agree, which lets the single flag file stand for both.
    EXPECT_EQ(file.getPathField()->isEnabled(), file.getButton()->isEnabled());
    return Enabled{zan.getServerField()->isEnabled(),    zan.getPortField()->isEnabled(),
                   zan.getHashCombo()->isEnabled(),      zan.getHttpCheckBox()->isEnabled(),
                   zan.getSslCheckBox()->isEnabled(),    zan.getBuiltInCertButton()->isEnabled(),
                   zan.getUserCertButton()->isEnabled(), file.getButton()->isEnabled(),
                   zan.getPkcs12PasswordField()->isEnabled(), zan.getHttpUserField()->isEnabled(),
                   zan.getHttpPasswordField()->isEnabled()};
}

void expectEnabled(TimeStampZAN& zan, const Enabled& want)
{
    // One snapshot is compared with EXPECT throughout, so a failure shows all differing flags and
    // not just the first.
    const Enabled got = enabledOf(zan);
    EXPECT_EQ(got.server, want.server);
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.combo, want.combo);
    EXPECT_EQ(got.http, want.http);
    EXPECT_EQ(got.ssl, want.ssl);
    EXPECT_EQ(got.builtIn, want.builtIn);
    EXPECT_EQ(got.user, want.user);
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.pkcs12, want.pkcs12);
    EXPECT_EQ(got.httpUser, want.httpUser);
    EXPECT_EQ(got.httpPassword, want.httpPassword);
}

void click(CheckBox* box)
{
    // Passes on the notification that a real click would cause, so the box toggles and the page
    // reacts without a window.
    box->handleWMCommand(BN_CLICKED);
}

void choose(TimeStampZAN& zan, RadioButton* button)
{
    // The group is switched first, so the page is told of a choice that already stands.
    button->getGroup()->select(button);
    zan.handle(button);
}

}  // namespace

TEST_F(TimeStampZANTest, StartsFromItsDefaultsWithEverythingDisabledBehindTheUseCheckBox)
{
    TimeStampZAN zan;
    DlgItem* root = zan.build(30, true, 0, 0, 0, 0, true, true, true);
    // A second build must return the same root and not a second set of controls.
    EXPECT_EQ(zan.build(30, true, 0, 0, 0, 0, true, true, true), root);
    EXPECT_GT(zan.getIndentation(), 0);
    EXPECT_FALSE(zan.getUseCheckBox()->isChecked());
    expectEnabled(zan, Enabled{});
    EXPECT_EQ(zan.getPortField()->getText(), L"80");
    EXPECT_EQ(selectedHashText(zan.getHashCombo()), L"SHA-1");
    EXPECT_EQ(zan.getHashCombo()->storedEntries(),
              (std::vector<std::wstring>{L"SHA-1", L"SHA-224", L"SHA-256", L"SHA-384", L"SHA-512"}));
    EXPECT_EQ(zan.getBuiltInCertButton()->getText(), L"Morvane SSL-Zertifikat");
    EXPECT_TRUE(zan.getPkcs12PasswordField()->password);
    EXPECT_TRUE(zan.getHttpPasswordField()->password);

    // Each variable starts with a value other than the expected one, so an output that getValues
    // fails to write is noticed.
    bool use = true, http = true, ssl = true, userCert = true;
    int port = 0, hash = -1;
    UniString server(L"x"), file(L"x"), httpUser(L"x");
    SecretUniString pkcs12("x"), httpPassword("x");
    zan.getValues(&use, &server, &port, &http, &ssl, &file, &pkcs12, &httpUser, &httpPassword, &userCert, &hash);
    EXPECT_FALSE(use || http || ssl || userCert);
    EXPECT_EQ(port, 80);
    EXPECT_EQ(hash, 0);
    EXPECT_TRUE(server.wstr().empty() && file.wstr().empty() && httpUser.wstr().empty());
    EXPECT_TRUE(pkcs12.isEmpty() && httpPassword.isEmpty());
}

TEST_F(TimeStampZANTest, WithoutTheUseCheckBoxTheServiceIsAlwaysUsedAndNothingIsIndented)
{
    TimeStampZAN zan;
    // The second argument, false, leaves out the use check box.
    zan.build(30, false, 0, 0, 0, 0, true, false, true);
    EXPECT_EQ(zan.getUseCheckBox(), nullptr);
    EXPECT_EQ(zan.getIndentation(), 0);
    expectEnabled(zan, Enabled{true, true, true, true, true, false, false, false, false, false, false});
    click(zan.getHttpCheckBox());
    expectEnabled(zan, Enabled{true, true, true, true, true, false, false, false, false, true, true});
    bool use = false;
    // Null is accepted for each output that is not wanted. With no check box to read, use must
    // still come back true.
    zan.getValues(&use, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(use);
}

TEST_F(TimeStampZANTest, TheTunnelAndCertificateChoicesEnableTheirFields)
{
    TimeStampZAN zan;
    zan.build(30, true, 0, 0, 0, 0, true, true, true);
    click(zan.getUseCheckBox());
    expectEnabled(zan, Enabled{true, true, true, true, true, false, false, false, false, false, false});
    click(zan.getSslCheckBox());
    // the built-in certificate needs neither a file nor a password
    expectEnabled(zan, Enabled{true, true, true, true, true, true, true, false, false, false, false});
    choose(zan, zan.getUserCertButton());
    expectEnabled(zan, Enabled{true, true, true, true, true, true, true, true, true, false, false});
    click(zan.getHttpCheckBox());
    expectEnabled(zan, Enabled{true, true, true, true, true, true, true, true, true, true, true});
    // Going back to the built-in certificate disables the file and its password again, while the
    // HTTP fields keep their state.
    choose(zan, zan.getBuiltInCertButton());
    expectEnabled(zan, Enabled{true, true, true, true, true, true, true, false, false, true, true});

    // updateStates enables the file and its password with the SSL tunnel alone; the next event
    // from the SSL check box applies the certificate choice again.
    zan.updateStates();
    EXPECT_TRUE(zan.getPkcs12PasswordField()->isEnabled());
    EXPECT_TRUE(zan.getFileOpen().getButton()->isEnabled());
    // The first click clears SSL and the second sets it again, so the tunnel ends as it was and
    // only the certificate rule has been applied anew.
    click(zan.getSslCheckBox());
    click(zan.getSslCheckBox());
    EXPECT_FALSE(zan.getPkcs12PasswordField()->isEnabled());
    EXPECT_FALSE(zan.getFileOpen().getButton()->isEnabled());

    click(zan.getUseCheckBox());
    expectEnabled(zan, Enabled{false, false, false, false, false, true, true, false, false, false, false});
    bool use = true, http = false, ssl = false;
    // Switching the use off does not clear the tunnel boxes: both are still reported as checked.
    zan.getValues(&use, nullptr, nullptr, &http, &ssl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(use);
    EXPECT_TRUE(http);
    EXPECT_TRUE(ssl);
}

TEST_F(TimeStampZANTest, HashValuesOutsideTheTableSelectTheFirstEntry)
{
    TimeStampZAN zan;
    EXPECT_EQ(zan.getHashAlgorithm(), 0);  // no combo box yet
    zan.build(30, false, 0, 0, 0, 0, false, true, true);
    // The table has five entries, so 0 to 4 are valid. The values 6, 9 and -1 each follow a valid
    // one, which makes the fall back to 0 a visible change; 7 arrives when 0 is already selected.
    const struct {
        int value;
        int selected;
    } cases[] = {{3, 3}, {6, 0}, {4, 4}, {9, 0}, {2, 2}, {-1, 0}, {7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        zan.setHashAlgorithm(c.value);
        EXPECT_EQ(zan.getHashCombo()->getCurSel(), c.selected);
        EXPECT_EQ(zan.getHashAlgorithm(), c.selected);
    }
}

TEST_F(TimeStampZANTest, ReadsTheValuesBackFromTheControlsWhileTheirWindowsExist)
{
    TimeStampZAN zan;
    Dialog dialog;
    dialog.setMiddle(zan.build(36, true, 0, 0, 0, 0, true, true, true));
    bool use = false, http = false, ssl = false, userCert = false;
    int port = 0, hash = 0;
    UniString server, file, httpUser;
    SecretUniString pkcs12, httpPassword;
    // The answer must be queued before DoModal, which returns only after the dialog has ended. The
    // references it captures stay valid, as the variables outlive that call.
    gt::answerNextModal([&](HWND d) {
        // The clicks come before the typing because the password and tunnel fields are disabled
        // until their choices are made.
        gt::clickButton(windowOf(zan.getUseCheckBox()));
        gt::clickButton(windowOf(zan.getSslCheckBox()));
        gt::clickButton(windowOf(zan.getHttpCheckBox()));
        gt::clickButton(windowOf(zan.getUserCertButton()));
        EXPECT_TRUE(zan.getPkcs12PasswordField()->isEnabled());
        gt::typeText(windowOf(zan.getServerField()), L"tsp.example.org");
        // The port field already holds 80, so its text is replaced as a whole.
        zan.getPortField()->setText(L"318");
        gt::typeText(windowOf(zan.getPkcs12PasswordField()), L"p12-secret");
        gt::typeText(windowOf(zan.getHttpUserField()), L"anna");
        gt::typeText(windowOf(zan.getHttpPasswordField()), L"tunnel-secret");
        zan.getFileOpen().getPathField()->setText(L"/home/anna/client.p12");
        zan.setHashAlgorithm(2);
        // Read while the dialog is still open; the checks after DoModal use only these copies.
        zan.getValues(&use, &server, &port, &http, &ssl, &file, &pkcs12, &httpUser, &httpPassword, &userCert, &hash);
        if (IsWindow(d))
            dialog.EndDialog(IDOK);
    });
    dialog.DoModal(nullptr, true);
    EXPECT_TRUE(use && http && ssl && userCert);
    EXPECT_EQ(server.wstr(), L"tsp.example.org");
    EXPECT_EQ(port, 318);
    EXPECT_EQ(file.wstr(), L"/home/anna/client.p12");
    EXPECT_EQ(std::wstring(pkcs12.w_str()), L"p12-secret");
    EXPECT_EQ(httpUser.wstr(), L"anna");
    EXPECT_EQ(std::wstring(httpPassword.w_str()), L"tunnel-secret");
    // Index 2 is SHA-256, the third entry of the combo box.
    EXPECT_EQ(hash, 2);
}

// The three settings pages in one property sheet, each shown in turn, in German and English.
TEST(SettingsPagesInASheet, TextsFitInGermanAndEnglish)
{
    // This test does not use the fixture, so it loads the catalog itself.
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    for (bool english : {false, true}) {
        // Filled only in the second pass. Declared ahead of the fonts, pages and sheet, it is
        // destroyed after them, so the English catalog lasts as long as they do.
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        guitest::RealFonts fonts;
        ProxyServerZAN proxy;
        OnlineCertificateZAN verification;
        TimeStampZAN timeStamp;
        RP<DlgPropertySheet> sheet(new DlgPropertySheet);
        const std::pair<const wchar_t*, DlgItem*> pages[] = {
            {L"Proxy", proxy.build(30, true, 0.5, 0.5, 0.5, 0.5)},
            {L"Zertifikatsprüfung", verification.build(30, true, 0.5, 0.5, 0.5, 0.5)},
            {L"Zeitstempel", timeStamp.build(30, true, 0.5, 0.5, 0.5, 0.5, true, true, true)},
        };
        for (const auto& [title, content] : pages) {
            RP<DlgPropertyPage> page(new DlgPropertyPage(title));
            page->setItem(content);
            sheet->addPage(page.get());
        }
        Host host;
        ASSERT_TRUE(host.open());
        host.root = sheet.get();
        sheet->setId(1000);
        sheet->setPos(DlgPos{0, 0});
        ASSERT_TRUE(sheet->create(&host));
        sheet->resize(dlgScale(), true);
        // The host as large as the sheet, as the settings dialog is.
        RECT sheetRect{};
        GetWindowRect(sheet->getCWnd()->m_hWnd, &sheetRect);
        // GetWindowRect gives screen coordinates, so the size is the difference of the edges: a
        // sheet of 600 by 400 makes a host of 610 by 440. The flags make the call ignore the null
        // window and the position 0, 0.
        host.SetWindowPos(nullptr, 0, 0, sheetRect.right - sheetRect.left + 10, sheetRect.bottom - sheetRect.top + 40,
                          SWP_NOMOVE | SWP_NOZORDER);
        // Must keep the order of pages, since the same index picks the page and its name.
        const char* names[] = {"ProxyServerZAN", "OnlineCertificateZAN", "TimeStampZAN"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(names[i]) + (english ? " English" : " German"));
            sheet->setActivePage(i);
            // Lets the page change take effect before the texts are measured and the picture is
            // taken.
            gt::processEvents();
            guitest::expectAllTextsFit(host.m_hWnd);
            guitest::saveScreenshot(host.m_hWnd, "dialogs", std::string(names[i]) + (english ? "_en" : "_de"));
        }
        // The windows are destroyed and their events handled while the page objects still exist.
        host.DestroyWindow();
        gt::processEvents();
    }
}
