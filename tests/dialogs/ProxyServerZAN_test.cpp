// The proxy page: the typed port kept within 1..65534 without a second event, the enabling
// rules for a direct connection and a proxy, the values that setValues refuses and the values
// handed back without windows.
#include "dialogs/ProxyServerZAN.h"

#include "catalogs/ManageLanguage.h"
#include "gui/Dialog.h"
#include "platform/gui/GuiTest.h"

#include <gtest/gtest.h>

namespace gt = platform::gui::test;

namespace {

// Counts the port edit's change events and passes them on to the page.
class CountingForward : public DlgHandler {
public:
    // Takes the handler that the port edit had before, so the counter can sit in front of it.
    explicit CountingForward(DlgHandler* page) : page(page) {}
    int events = 0;
    void handle(DlgItem* sender) override
    {
        // Counted before passing on, so a further event raised by the page's own correction would
        // show up as a second one.
        ++events;
        page->handle(sender);
    }

private:
    RP<DlgHandler> page;
};

// The page in a dialog that takes the values when it closes, as the settings dialog does.
class ProxyDialog : public Dialog {
public:
    ProxyServerZAN page;
    // Takes the values before the base class handles the close, and does so for a cancelled dialog
    // too.
    void onClose(bool cancelled) override
    {
        page.getValues(&useProxy, &server, &port, &type, &auth, &user, &password);
        Dialog::onClose(cancelled);
    }
    // The start values -1 and 0 differ from what the page is given, so a value that was not handed
    // back stands out.
    int useProxy = -1, port = 0, type = -1;
    bool auth = false;
    UniString server, user;
    SecretUniString password;
};


// Apart from the last test, which shows a real dialog, the tests drive the page without windows:
// they change a control's state in code and then call handle themselves, as a user's click would.
// Each test gets a new page.
class ProxyServerZANTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    void switchProxy(bool on)
    {
        zan.getProxySwitch()->setChecked(0, on);
        // The page expects the entry inside the switch as sender, so that item is fetched and not
        // the switch itself.
        DlgItem* entry = nullptr;
        ASSERT_TRUE(zan.getProxySwitch()->getEntryItem(0, entry));
        zan.handle(entry);
    }

    // The credentials flag is separate because user and password need both the proxy and
    // authentication to be on, while the other controls follow the proxy alone.
    void expectProxyControls(bool viaProxy, bool credentials)
    {
        EXPECT_EQ(zan.getServerEdit()->isEnabled(), viaProxy);
        EXPECT_EQ(zan.getPortEdit()->isEnabled(), viaProxy);
        EXPECT_EQ(zan.getHttpRadio()->isEnabled(), viaProxy);
        EXPECT_EQ(zan.getSocksRadio()->isEnabled(), viaProxy);
        EXPECT_EQ(zan.getAuthCheckBox()->isEnabled(), viaProxy);
        EXPECT_EQ(zan.getUserEdit()->isEnabled(), credentials);
        EXPECT_EQ(zan.getPasswordEdit()->isEnabled(), credentials);
    }

    ProxyServerZAN zan;
};

TEST_F(ProxyServerZANTest, TypedPortIsKeptInRange)
{
    zan.build(30, true, 0, 0, 0, 0);
    // Without a call of setValues the page starts with port 80.
    EXPECT_EQ(zan.getPortEdit()->getText(), L"80");
    RP<DlgHandler> own = zan.getPortEdit()->changeHandler;
    ASSERT_TRUE(own);

    struct Case {
        const wchar_t* typed;
        const wchar_t* shown;
    };
    // Numbers below 1 and text without a number become 1, numbers above 65534 become 65534. "80ab"
    // stays as typed, since its leading 80 is in range. The 20-digit number is too large for a
    // 64-bit integer and must still end at the upper limit, not wrap round to some other port.
    const Case cases[] = {
        {L"0", L"1"},          {L"-5", L"1"},         {L"", L"1"},           {L"ab", L"1"},
        {L"65535", L"65534"},  {L"70000", L"65534"},  {L"443", L"443"},      {L"80ab", L"80ab"},
        {L"65534", L"65534"},  {L"99999999999999999999", L"65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.typed).size());
        zan.getPortEdit()->setText(c.typed);

        zan.getPortEdit()->changeHandler = own;
        zan.handle(zan.getPortEdit());
        EXPECT_EQ(zan.getPortEdit()->getText(), c.shown);
        // The handler must be the same after a correction. If it were lost, later typing would no
        // longer be checked.
        EXPECT_EQ(zan.getPortEdit()->changeHandler.get(), own.get());
    }
}

TEST_F(ProxyServerZANTest, EnablingFollowsProxySwitchAndAuthentication)
{
    zan.setValues(0, L"proxy.example", 3128, 1, true, L"anna", SecretUniString("geheim"));
    zan.build(30, false, 0, 0, 0, 0);
    // Authentication is on in the values, yet user and password stay disabled while the proxy is
    // off.
    expectProxyControls(false, false);
    EXPECT_TRUE(zan.getSocksRadio()->isChecked());
    EXPECT_TRUE(zan.getAuthCheckBox()->isChecked());

    // Authentication already on: user and password become editable with the switch.
    switchProxy(true);
    expectProxyControls(true, true);

    zan.getAuthCheckBox()->setChecked(false);
    zan.handle(zan.getAuthCheckBox());
    expectProxyControls(true, false);

    // Only handle is called here, without setChecked: the sender alone makes the page store type 0
    // in place of 1.
    zan.handle(zan.getHttpRadio());
    // Each start value differs from the result expected below, so a value left unwritten fails the
    // check.
    int useProxy = -1, port = 0, type = -1;
    bool auth = true;
    UniString server, user;
    SecretUniString password;
    zan.getValues(&useProxy, &server, &port, &type, &auth, &user, &password);
    EXPECT_EQ(useProxy, 1);
    EXPECT_EQ(type, 0);
    EXPECT_FALSE(auth);

    // Switching off keeps the stored values.
    switchProxy(false);
    expectProxyControls(false, false);
    zan.getValues(&useProxy, &server, &port, &type, &auth, &user, &password);
    EXPECT_EQ(useProxy, 0);
    EXPECT_EQ(server.wstr(), L"proxy.example");
    EXPECT_EQ(port, 3128);
    EXPECT_EQ(user.wstr(), L"anna");
    EXPECT_EQ(std::wstring(password.w_str()), L"geheim");
}

TEST_F(ProxyServerZANTest, SetValuesKeepsUseProxyAndTypeOutsideZeroOrOne)
{
    // The first call sets 1 for both useProxy and type. The second passes 2 and -1, which are
    // refused one by one, while the other values of the same call, such as server "b" and port
    // 8081, are still taken.
    zan.setValues(1, L"a", 8080, 1, false, L"", SecretUniString());
    zan.setValues(2, L"b", 8081, -1, true, L"u", SecretUniString("pw"));
    int useProxy = -1, port = 0, type = -1;
    bool auth = false;
    UniString server, user;
    SecretUniString password;
    zan.getValues(&useProxy, &server, &port, &type, &auth, &user, &password);
    EXPECT_EQ(useProxy, 1);
    EXPECT_EQ(type, 1);
    EXPECT_TRUE(auth);
    EXPECT_EQ(server.wstr(), L"b");
    EXPECT_EQ(port, 8081);
    EXPECT_EQ(std::wstring(password.w_str()), L"pw");

    // The page follows the values once built; a null sender changes nothing.
    zan.build(30, true, 0, 0, 0, 0);
    zan.handle(nullptr);
    EXPECT_TRUE(zan.getProxySwitch()->isChecked(0));
    // The password field hands its text out only as a secret.
    SecretUniString shown;
    zan.getPasswordEdit()->getSecretText(shown);
    EXPECT_EQ(std::wstring(shown.w_str()), L"pw");
    EXPECT_EQ(zan.getPasswordEdit()->getText(), L"");
    EXPECT_TRUE(zan.getPasswordEdit()->password);
    expectProxyControls(true, true);
}

TEST_F(ProxyServerZANTest, CorrectedPortCausesNoSecondEventAndCloseTakesTheTypedValues)
{
    ProxyDialog dialog;
    dialog.page.setValues(1, L"", 80, 0, true, L"", SecretUniString());
    dialog.setMiddle(dialog.page.build(30, true, 0.5, 0.5, 0.5, 0.5));
    // Has to come after build, when the port edit has the page's handler to pass events on to.
    RP<CountingForward> counter = new CountingForward(dialog.page.getPortEdit()->changeHandler.get());
    dialog.page.getPortEdit()->changeHandler = counter;

    gt::answerNextModal([&](HWND) {
        // Setting the window text raises a real change event: the counter goes to 1 and the page
        // replaces 70000 with 65534. That replacement changes the text again but must not reach
        // the counter.
        SetWindowTextW(dialog.page.getPortEdit()->getCWnd()->m_hWnd, L"70000");
        gt::processEvents();
        SetWindowTextW(dialog.page.getServerEdit()->getCWnd()->m_hWnd, L"proxy.intern");
        SetWindowTextW(dialog.page.getUserEdit()->getCWnd()->m_hWnd, L"bob");
        SetWindowTextW(dialog.page.getPasswordEdit()->getCWnd()->m_hWnd, L"s3cret");
        gt::processEvents();
        // Closing runs onClose, which fills the dialog's fields that are checked after DoModal.
        dialog.OnOK();
    });
    dialog.DoModal(nullptr, false);

    // The edits of server, user and password do not count, as the counter sits on the port edit
    // only.
    EXPECT_EQ(counter->events, 1);
    EXPECT_EQ(dialog.port, 65534);
    EXPECT_EQ(dialog.server.wstr(), L"proxy.intern");
    EXPECT_EQ(dialog.user.wstr(), L"bob");
    EXPECT_EQ(std::wstring(dialog.password.w_str()), L"s3cret");
    EXPECT_TRUE(dialog.auth);
}

}  // namespace
