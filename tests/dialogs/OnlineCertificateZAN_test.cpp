// The certificate-verification page: the fresh page, the controls that follow the LDAP and OCSP
// look-up modes, and the values the dialog takes when it closes (the port without a range).
#include "dialogs/OnlineCertificateZAN.h"

#include "catalogs/ManageLanguage.h"
#include "gui/Dialog.h"
#include "platform/gui/GuiTest.h"

#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {

class OnlineCertificateZANTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    // There is no window to deliver a click, so both halves are done by hand: the group is
    // switched first, then the page is told, and it finds the new selection when it updates its
    // controls.
    void choose(RadioButton* radio)
    {
        radio->getGroup()->select(radio);
        zan.handle(radio);
    }

    // The three OCSP controls are enabled and disabled together; a mismatch in one of them fails
    // here.
    void expectOcspEditable(bool editable)
    {
        EXPECT_EQ(zan.getOcspServerEdit()->isEnabled(), editable);
        EXPECT_EQ(zan.getOcspPortEdit()->isEnabled(), editable);
        EXPECT_EQ(zan.getTunnellingCheckBox()->isEnabled(), editable);
    }

    OnlineCertificateZAN zan;
};

TEST_F(OnlineCertificateZANTest, ControlsFollowTheLookupModes)
{
    zan.build(30, true, 0, 0, 0, 0);
    EXPECT_TRUE(zan.getLdapRadio(0)->isChecked());
    EXPECT_TRUE(zan.getOcspRadio(0)->isChecked());
    EXPECT_EQ(zan.getLdapRadio(0)->getText(), L"Einzelaufforderung");
    EXPECT_FALSE(zan.getLdapServerEdit()->isEnabled());
    expectOcspEditable(false);
    EXPECT_FALSE(zan.getTunnellingCheckBox()->isChecked());
    EXPECT_EQ(zan.getOcspPortEdit()->getText(), L"80");

    // The OCSP choice leaves LDAP alone and the reverse.
    choose(zan.getOcspRadio(OnlineCertificateZAN::USE_ENTERED_SERVER));
    expectOcspEditable(true);
    EXPECT_FALSE(zan.getLdapServerEdit()->isEnabled());
    zan.getOcspServerEdit()->setText(L"ocsp.example");
    choose(zan.getLdapRadio(OnlineCertificateZAN::USE_ENTERED_SERVER));
    EXPECT_TRUE(zan.getLdapServerEdit()->isEnabled());
    expectOcspEditable(true);

    // Turning the look-up off disables the server field but must not empty it, so the name typed
    // earlier is still there.
    choose(zan.getOcspRadio(OnlineCertificateZAN::NO_LOOKUP));
    expectOcspEditable(false);
    EXPECT_EQ(zan.getOcspServerEdit()->getText(), L"ocsp.example");
    choose(zan.getLdapRadio(OnlineCertificateZAN::NO_LOOKUP));
    EXPECT_FALSE(zan.getLdapServerEdit()->isEnabled());

    // The port and tunnelling start with values other than those expected below, so an output that
    // getValues left unwritten would be noticed.
    int ldapMode = -1, ocspMode = -1, port = -1;
    bool tunnelling = true;
    UniString ldapServer, ocspServer;
    // A null sender matches none of the page's controls; the values read afterwards must still be
    // those of the last choices.
    zan.handle(nullptr);
    zan.getValues(&ldapMode, &ldapServer, &ocspMode, &ocspServer, &port, &tunnelling);
    EXPECT_EQ(ldapMode, OnlineCertificateZAN::NO_LOOKUP);
    EXPECT_EQ(ocspMode, OnlineCertificateZAN::NO_LOOKUP);
    EXPECT_EQ(port, 80);
    EXPECT_FALSE(tunnelling);
}

// The page in a dialog that takes the values when it closes.
class CertificateDialog : public Dialog {
public:
    OnlineCertificateZAN page;
    // The values are read before the base class handles the close, and for OK and Cancel alike,
    // since the flag is just passed on.
    void onClose(bool cancelled) override
    {
        page.getValues(&ldapMode, &ldapServer, &ocspMode, &ocspServer, &port, &tunnelling);
        Dialog::onClose(cancelled);
    }
    int ldapMode = -1, ocspMode = -1, port = -1;
    bool tunnelling = false;
    UniString ldapServer, ocspServer;
};

TEST_F(OnlineCertificateZANTest, ClosingTakesTheTypedValuesAndThePortWithoutRange)
{
    struct Case {
        const wchar_t* typed;
        int port;
    };
    // Text without leading digits gives 0, "8080x" gives the digits before the letter, and 70000
    // comes back unchanged although it is above the highest TCP port, 65535.
    const Case cases[] = {{L"abc", 0}, {L"70000", 70000}, {L"8080x", 8080}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        CertificateDialog dialog;
        dialog.setMiddle(dialog.page.build(34, true, 0.5, 0.5, 0.5, 0.5));
        // Queued here but run inside DoModal below, when the controls have windows; before that
        // there would be no handles to click or fill.
        gt::answerNextModal([&](HWND) {
            // This choice has to come first and its events have to be processed, because the
            // tunnelling check box is disabled until the entered OCSP server is selected.
            gt::clickButton(dialog.page.getOcspRadio(OnlineCertificateZAN::USE_ENTERED_SERVER)->getCWnd()->m_hWnd);
            gt::processEvents();
            gt::clickButton(dialog.page.getTunnellingCheckBox()->getCWnd()->m_hWnd);
            gt::processEvents();
            SetWindowTextW(dialog.page.getOcspServerEdit()->getCWnd()->m_hWnd, L"ocsp.intern");
            SetWindowTextW(dialog.page.getOcspPortEdit()->getCWnd()->m_hWnd, c.typed);
            gt::processEvents();
            dialog.OnOK();
        });
        dialog.DoModal(nullptr, false);
        EXPECT_EQ(dialog.ocspMode, OnlineCertificateZAN::USE_ENTERED_SERVER);
        // Nothing touched the LDAP group, so it must still report the mode of a fresh page.
        EXPECT_EQ(dialog.ldapMode, OnlineCertificateZAN::ASK_EVERY_TIME);
        EXPECT_TRUE(dialog.tunnelling);
        EXPECT_EQ(dialog.ocspServer.wstr(), L"ocsp.intern");
        EXPECT_EQ(dialog.port, c.port);
    }
}

}  // namespace
