// The online-settings dialog in a running modal loop: the proxy page alone or three tabs, the
// seven proxy values in and out with OK and Cancel, the pages' own rules inside the dialog,
// the passwords kept out of the trace and out of the field until its window exists, bad input,
// and the pictures.
#include "dialogs/OnlinePropertiesPages.h"

#include "catalogs/ManageLanguage.h"
#include "gui/DlgFont.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/TextMeasure.h"

#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace gt = platform::gui::test;

namespace {

// Null for a missing item and for one whose window has not been created or is already gone;
// several tests use that null as the proof that no window exists.
HWND windowOf(DlgItem* item)
{
    return item && item->getCWnd() ? item->getCWnd()->m_hWnd : nullptr;
}

// Replaces the whole text at once instead of sending single keys, so the page reacts to the final
// text and not to each digit on the way. A failed assertion leaves this helper, not the calling
// test.
void type(DlgItem* field, const std::wstring& text)
{
    ASSERT_NE(windowOf(field), nullptr);
    ::SetWindowTextW(windowOf(field), text.c_str());
    gt::processEvents();
}

void click(DlgItem* button)
{
    ASSERT_NE(windowOf(button), nullptr);
    gt::clickButton(windowOf(button));
    gt::processEvents();
}

// Reads what the window shows, not what the item object remembers. Text beyond 255 characters is
// cut, so the long server name further down is compared through the page's values instead.
std::wstring textOf(DlgItem* item)
{
    wchar_t buffer[256] = {};
    ::GetWindowTextW(windowOf(item), buffer, 256);
    return buffer;
}

// An empty list means the dialog has no tab control. The titles come in tab order, which lets a
// test compare the order as well as the texts.
std::vector<std::wstring> tabTexts(HWND dialog)
{
    std::vector<std::wstring> texts;
    HWND tab = gt::findChild(dialog, WC_TABCONTROLW);
    if (!tab)
        return texts;
    const int count = static_cast<int>(::SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t buffer[128] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = buffer;
        item.cchTextMax = 128;
        ::SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        texts.emplace_back(buffer);
    }
    return texts;
}

// Screen coordinates, so that windows with different parents, such as a button and a field on a
// page, can be compared directly.
RECT rectOf(HWND window)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// The seven proxy values.
struct Proxy {
    int useProxy = -1;
    std::wstring server;
    int port = 0;
    int type = -1;
    bool auth = false;
    std::wstring user;
    std::wstring password;
};

// Reads all seven values in one call and turns them into plain strings for comparison. It works on
// the page object and needs no open dialog, so the tests call it after the modal loop has ended.
Proxy proxyValues(OnlinePropertiesPages& pages)
{
    Proxy p;
    UniString server, user;
    SecretUniString password;
    pages.getProxyValues(&p.useProxy, &server, &p.port, &p.type, &p.auth, &user, &password);
    p.server = server.wstr();
    p.user = user.wstr();
    p.password = password.w_str();
    return p;
}

// Counts the change events of the proxy port and passes them on to the page.
class CountingForward : public DlgHandler {
public:
    explicit CountingForward(DlgHandler* page) : page(page) {}
    int events = 0;
    void handle(DlgItem* sender) override
    {
        // Counted before it is passed on, so an event that the page causes while handling this one
        // would be counted too.
        ++events;
        page->handle(sender);
    }

private:
    // Keeps hold of the page's own handler while the field's changeHandler refers to this object
    // instead.
    RP<DlgHandler> page;
};

using Answer = std::function<void(DlgOnlinePropertiesI&, HWND)>;

class OnlinePropertiesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    // Each queued answer must have been used and no dialog may have opened without one. Clearing
    // the queue afterwards keeps a leftover answer of a failed test from being given to the next
    // test's dialog.
    void TearDown() override
    {
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        EXPECT_EQ(gt::unansweredModals(), 0);
        gt::clearModalAnswers();
        gt::processEvents();
    }

    // Runs the dialog over `on`; `answer` runs inside the modal loop and ends it.
    static bool run(OnlinePropertiesPages& on, bool timeStamp, bool certificate, const Answer& answer)
    {
        // The answer must be queued before showDialog, which does not return until the dialog is
        // closed; an answer therefore has to end with OK or Cancel. The first processEvents lets
        // the dialog finish its opening messages.
        gt::answerNextModal([&](HWND window) {
            gt::processEvents();
            DlgOnlinePropertiesI* dialog = on.getOpenDialog();
            ASSERT_NE(dialog, nullptr);
            answer(*dialog, window);
        });
        const bool result = on.showDialog(UniString(L"Einstellungen Proxyserver"), timeStamp, certificate);
        // The open dialog can be reached just while the loop runs; afterwards the pages must not
        // keep a pointer to it.
        EXPECT_EQ(on.getOpenDialog(), nullptr);
        return result;
    }
    bool run(bool timeStamp, bool certificate, const Answer& answer)
    {
        return run(pages, timeStamp, certificate, answer);
    }
    static void ok(DlgOnlinePropertiesI& dialog) { click(dialog.getOkButton()); }
    static void cancel(DlgOnlinePropertiesI& dialog) { click(dialog.getCancelButton()); }
    // Has to come before typing or clicking on a page that is not in front, because the controls
    // of a page have no windows until it is first shown.
    static void showPage(DlgOnlinePropertiesI& dialog, int index)
    {
        dialog.getSheet()->setActivePage(index);
        gt::processEvents();
        EXPECT_EQ(dialog.getSheet()->getActivePage(), index);
    }
    static std::wstring titleOf(HWND window)
    {
        wchar_t title[64] = {};
        ::GetWindowTextW(window, title, 64);
        return title;
    }
    // Asks the field itself, not the page, so a test can tell whether the password sits in the
    // control or is merely kept by the page.
    static std::wstring secretOf(Edit* field)
    {
        SecretUniString value;
        field->getSecretText(value);
        return value.w_str();
    }
    // A click toggles the entry, so it is sent just when the entry is off; otherwise it would
    // switch the proxy off again.
    static void switchProxyOn(ProxyServerZAN& proxy)
    {
        DlgItem* entry = nullptr;
        ASSERT_TRUE(proxy.getProxySwitch()->getEntryItem(0, entry));
        if (!proxy.getProxySwitch()->isChecked(0))
            click(entry);
    }

    OnlinePropertiesPages pages;
};

TEST_F(OnlinePropertiesTest, ProxyPageAloneShowsItsControlsWithoutTabsAndButtonsSpacedToThem)
{
    pages.setValues(1, L"proxy.example", 3128, 0, false, L"", SecretUniString());
    ProxyServerZAN& proxy = pages.getProxyPage();
    EXPECT_TRUE(run(false, false, [&](DlgOnlinePropertiesI& dialog, HWND window) {
        EXPECT_EQ(gt::findChild(window, WC_TABCONTROLW), nullptr);
        EXPECT_EQ(windowOf(dialog.getSheet()), nullptr);  // holds the page, is not placed
        EXPECT_EQ(titleOf(window), L"Einstellungen Proxyserver");
        for (DlgItem* item : {static_cast<DlgItem*>(proxy.getServerEdit()), static_cast<DlgItem*>(proxy.getPortEdit()),
                              static_cast<DlgItem*>(proxy.getHttpRadio()), static_cast<DlgItem*>(proxy.getSocksRadio()),
                              static_cast<DlgItem*>(proxy.getAuthCheckBox()), static_cast<DlgItem*>(proxy.getUserEdit()),
                              static_cast<DlgItem*>(proxy.getPasswordEdit())})
            EXPECT_TRUE(::IsWindowVisible(windowOf(item)));
        EXPECT_EQ(textOf(proxy.getServerEdit()), L"proxy.example");
        EXPECT_EQ(textOf(proxy.getPortEdit()), L"3128");

        // Cancel at the left edge of the page's content, OK at its right edge.
        EXPECT_NEAR(dialog.getMiddleWidth(), dialog.getMiddleItem()->getSize().width, 1e-9);
        const RECT cancelRect = rectOf(windowOf(dialog.getCancelButton()));
        const RECT okRect = rectOf(windowOf(dialog.getOkButton()));
        EXPECT_EQ(textOf(dialog.getCancelButton()), L"&Abbrechen");
        EXPECT_EQ(textOf(dialog.getOkButton()), L"&OK");
        EXPECT_LT(cancelRect.right, okRect.left);
        EXPECT_EQ(okRect.top, cancelRect.top);
        // Item sizes are in dialog units and window rectangles in pixels, with dlgScale as the
        // factor between them: at a scale of 12, a width of 30 units would be 360 pixels. The
        // tolerance of 2 absorbs rounding at both edges.
        EXPECT_NEAR(okRect.right - cancelRect.left, dialog.getMiddleWidth() * dlgScale(), 2);
        EXPECT_NEAR(okRect.right - okRect.left, 9 * dlgScale(), 1);
        // The page's outermost fields must lie between the left edge of Cancel and the right edge
        // of OK.
        EXPECT_LE(rectOf(windowOf(proxy.getPortEdit())).right, okRect.right);
        EXPECT_GE(rectOf(windowOf(proxy.getServerEdit())).left, cancelRect.left);
        ok(dialog);
    }));
}

TEST_F(OnlinePropertiesTest, AllPagesShowThreeTabsInOrderAndKeepTheirRules)
{
    pages.setValues(1, L"", 80, 0, false, L"", SecretUniString());
    EXPECT_FALSE(run(true, true, [&](DlgOnlinePropertiesI& dialog, HWND window) {
        EXPECT_EQ(tabTexts(window),
                  (std::vector<std::wstring>{L"Online-Zertifikatsprüfung", L"Zeitstempel", L"Proxyserver"}));
        EXPECT_EQ(titleOf(window), L"Einstellungen Proxyserver");
        EXPECT_EQ(dialog.getMiddleItem(), dialog.getSheet());
        const RECT okRect = rectOf(windowOf(dialog.getOkButton()));
        const RECT sheetRect = rectOf(windowOf(dialog.getSheet()));
        // With tabs the buttons line up with the edges of the sheet, which is now the middle item
        // itself, and not with the content of a single page.
        EXPECT_NEAR(okRect.right, sheetRect.right, 2);
        EXPECT_NEAR(rectOf(windowOf(dialog.getCancelButton())).left, sheetRect.left, 2);

        // The verification page in front: "Einzelaufforderung" in both groups.
        OnlineCertificateZAN& certificate = pages.getCertificatePage();
        EXPECT_EQ(dialog.getSheet()->getActivePage(), 0);
        EXPECT_TRUE(certificate.getLdapRadio(0)->isChecked());
        EXPECT_TRUE(certificate.getOcspRadio(0)->isChecked());
        EXPECT_EQ(textOf(certificate.getLdapRadio(0)), L"Einzelaufforderung");
        EXPECT_EQ(textOf(certificate.getOcspRadio(0)), L"Einzelaufforderung");
        EXPECT_FALSE(certificate.getTunnellingCheckBox()->isEnabled());
        // The page reacts inside the dialog as it does by itself: choosing another OCSP mode
        // enables the tunnelling box that was disabled a moment ago.
        click(certificate.getOcspRadio(1));
        EXPECT_TRUE(certificate.getTunnellingCheckBox()->isEnabled());

        // The time-stamp page: off, port 80, SHA-1; the use check box enables the rest.
        showPage(dialog, 1);
        TimeStampZAN& timeStamp = pages.getTimeStampPage();
        EXPECT_FALSE(timeStamp.getUseCheckBox()->isChecked());
        EXPECT_FALSE(timeStamp.getServerField()->isEnabled());
        EXPECT_FALSE(timeStamp.getPortField()->isEnabled());
        EXPECT_FALSE(timeStamp.getHashCombo()->isEnabled());
        EXPECT_FALSE(timeStamp.getHttpCheckBox()->isEnabled());
        EXPECT_EQ(timeStamp.getPortField()->getText(), L"80");
        EXPECT_EQ(timeStamp.getHashCombo()->getLBText(timeStamp.getHashCombo()->getCurSel()), L"SHA-1");
        click(timeStamp.getUseCheckBox());
        EXPECT_TRUE(timeStamp.getServerField()->isEnabled());
        EXPECT_TRUE(timeStamp.getHashCombo()->isEnabled());

        // The proxy page: "70000" becomes "65534" with one change event.
        showPage(dialog, 2);
        ProxyServerZAN& proxy = pages.getProxyPage();
        Edit* portEdit = proxy.getPortEdit();
        // Wraps the page's handler before anything is typed, so the limit still applies while the
        // events are counted. One event is expected although the page rewrites the text: writing
        // "65534" back must not set off a second round.
        RP<CountingForward> counter(new CountingForward(portEdit->changeHandler.get()));
        portEdit->changeHandler = counter;
        type(portEdit, L"70000");
        EXPECT_EQ(textOf(portEdit), L"65534");
        EXPECT_EQ(counter->events, 1);
        cancel(dialog);
    }));
    // The dialog was cancelled, yet the corrected port is what the page reports; the false result
    // is what tells the caller not to use it.
    EXPECT_EQ(proxyValues(pages).port, 65534);
}

TEST_F(OnlinePropertiesTest, OkWithoutEditsReturnsTheGivenValuesWithUseAndTypeOnlyZeroOrOne)
{
    struct Case {
        int useProxy, type;
        bool auth;
        int wantUse, wantType;
    };
    // Just the value 1 counts as set for use and type: 2 and 7 come back as 0 and 0, and -1 as 0
    // as well. The authentication flag comes back as given, even in the third row, where use ends
    // up as 0.
    const Case cases[] = {
        {1, 1, true, 1, 1}, {0, 0, false, 0, 0}, {2, 7, true, 0, 0}, {-1, -1, false, 0, 0}, {1, 2, true, 1, 0},
    };
    // With tabs the certificate page is in front and the proxy page is never shown, so its values
    // must survive OK without its controls ever having had windows.
    for (const bool allPages : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.useProxy) + "/" + std::to_string(c.type) + (allPages ? " tabs" : " alone"));
            OnlinePropertiesPages fresh;
            fresh.setValues(c.useProxy, L"proxy.example", 3128, c.type, c.auth, L"anna", SecretUniString("geheim"));
            EXPECT_TRUE(run(fresh, allPages, allPages, [](DlgOnlinePropertiesI& dialog, HWND) { ok(dialog); }));
            const Proxy p = proxyValues(fresh);
            EXPECT_EQ(p.useProxy, c.wantUse);
            EXPECT_EQ(p.type, c.wantType);
            EXPECT_EQ(p.server, L"proxy.example");
            EXPECT_EQ(p.port, 3128);
            EXPECT_EQ(p.auth, c.auth);
            EXPECT_EQ(p.user, L"anna");
            EXPECT_EQ(p.password, L"geheim");
        }
    }
}

TEST_F(OnlinePropertiesTest, OkAfterTypingReturnsTheTypedValues)
{
    for (const bool allPages : {false, true}) {
        SCOPED_TRACE(allPages ? "tabs" : "alone");
        OnlinePropertiesPages fresh;
        // Starts with the proxy off and a password already given, so the test covers switching
        // everything on as well as replacing an earlier password.
        fresh.setValues(0, L"", 80, 0, false, L"", SecretUniString("alt"));
        EXPECT_TRUE(run(fresh, allPages, allPages, [&](DlgOnlinePropertiesI& dialog, HWND) {
            if (allPages)
                showPage(dialog, 2);
            ProxyServerZAN& proxy = fresh.getProxyPage();
            switchProxyOn(proxy);
            click(proxy.getSocksRadio());
            click(proxy.getAuthCheckBox());
            EXPECT_TRUE(proxy.getPasswordEdit()->isEnabled());
            // The given password is in the field once the page is shown, before anything is typed
            // over it.
            EXPECT_EQ(secretOf(proxy.getPasswordEdit()), L"alt");
            type(proxy.getServerEdit(), L"proxy.intern");
            type(proxy.getPortEdit(), L"8080");
            type(proxy.getUserEdit(), L"bob");
            type(proxy.getPasswordEdit(), L"s3cret");
            ok(dialog);
        }));
        const Proxy p = proxyValues(fresh);
        EXPECT_EQ(p.useProxy, 1);
        EXPECT_EQ(p.server, L"proxy.intern");
        EXPECT_EQ(p.port, 8080);
        EXPECT_EQ(p.type, 1);
        EXPECT_TRUE(p.auth);
        EXPECT_EQ(p.user, L"bob");
        EXPECT_EQ(p.password, L"s3cret");
    }
}

TEST_F(OnlinePropertiesTest, CancelKeepsTheEditsCapturedAndLeavesNoWindowNorCopyBehind)
{
    pages.setValues(1, L"old.example", 8080, 0, true, L"u", SecretUniString("pw-old"));
    ProxyServerZAN& proxy = pages.getProxyPage();
    // Cancel shows in the false result and not in the values: the page still hands out what was
    // typed, and the caller has to decide by the result.
    EXPECT_FALSE(run(false, false, [&](DlgOnlinePropertiesI& dialog, HWND) {
        type(proxy.getServerEdit(), L"new.example");
        type(proxy.getPortEdit(), L"3128");
        type(proxy.getPasswordEdit(), L"pw-new");
        cancel(dialog);
    }));
    // After the close the page answers from what it captured; no window is left to ask.
    for (DlgItem* item : {static_cast<DlgItem*>(proxy.getServerEdit()), static_cast<DlgItem*>(proxy.getPortEdit()),
                          static_cast<DlgItem*>(proxy.getUserEdit()), static_cast<DlgItem*>(proxy.getPasswordEdit()),
                          static_cast<DlgItem*>(proxy.getAuthCheckBox())})
        EXPECT_EQ(windowOf(item), nullptr);
    // Read twice on purpose: handing the values out must not use them up, the password included.
    for (int i = 0; i < 2; ++i) {
        const Proxy p = proxyValues(pages);
        EXPECT_EQ(p.server, L"new.example");
        EXPECT_EQ(p.port, 3128);
        EXPECT_EQ(p.password, L"pw-new");
    }
    // The page still answers with "pw-new" above, but the field has been emptied, so no second
    // copy of the password stays in the control.
    EXPECT_EQ(secretOf(proxy.getPasswordEdit()), L"");

    // Closing the window's frame is a Cancel too; the proxy page never shown keeps its values
    // and its field never held the password.
    OnlinePropertiesPages other;
    other.setValues(1, L"keep.example", 1080, 1, true, L"u", SecretUniString("pw-keep"));
    EXPECT_FALSE(run(other, true, true, [](DlgOnlinePropertiesI& dialog, HWND window) {
        ::SendMessageW(window, WM_CLOSE, 0, 0);
        gt::processEvents();
        // If the window is still visible after WM_CLOSE, Cancel ends the modal loop so that the
        // test cannot hang; both ways must give the same false result.
        if (::IsWindow(window) && ::IsWindowVisible(window))
            cancel(dialog);
    }));
    const Proxy kept = proxyValues(other);
    EXPECT_EQ(kept.server, L"keep.example");
    EXPECT_EQ(kept.password, L"pw-keep");
    EXPECT_EQ(kept.type, 1);
    EXPECT_EQ(secretOf(other.getProxyPage().getPasswordEdit()), L"");
}

TEST_F(OnlinePropertiesTest, PasswordsStayOutOfTheTraceAndTheGivenOneWaitsForTheProxyPage)
{
    ScratchDir scratch;
    // Started before setValues, so that handing the password in is covered by the trace as well.
    TraceCapture trace(scratch / "trace.txt");
    pages.setValues(1, L"proxy.example", 3128, 0, true, L"anna", SecretUniString("Given-4711-pw"));
    ProxyServerZAN& proxy = pages.getProxyPage();
    EXPECT_TRUE(run(true, true, [&](DlgOnlinePropertiesI& dialog, HWND) {
        // Not yet shown: the field holds nothing, nothing traced.
        EXPECT_EQ(windowOf(proxy.getPasswordEdit()), nullptr);
        EXPECT_EQ(secretOf(proxy.getPasswordEdit()), L"");

        showPage(dialog, 1);
        TimeStampZAN& timeStamp = pages.getTimeStampPage();
        // Each click opens the way for the next controls, so the order matters. Both password
        // fields are checked to be enabled before text is put in, as a user could not type into a
        // disabled one.
        click(timeStamp.getUseCheckBox());
        click(timeStamp.getHttpCheckBox());
        click(timeStamp.getSslCheckBox());
        click(timeStamp.getUserCertButton());
        EXPECT_TRUE(timeStamp.getPkcs12PasswordField()->isEnabled());
        EXPECT_TRUE(timeStamp.getHttpPasswordField()->isEnabled());
        type(timeStamp.getPkcs12PasswordField(), L"Pkcs12-5823-pw");
        type(timeStamp.getHttpPasswordField(), L"Tunnel-6934-pw");
        // Taken before the proxy page is shown, so it covers the time in which the given password
        // waits in the page object without a field.
        const std::string before = trace.text();
        EXPECT_EQ(before.find("Given-4711-pw"), std::string::npos);

        // Showing the page creates the field's window, and with it the waiting password moves into
        // the field.
        showPage(dialog, 2);
        EXPECT_EQ(secretOf(proxy.getPasswordEdit()), L"Given-4711-pw");
        type(proxy.getPasswordEdit(), L"Proxy-8045-pw");
        ok(dialog);
    }));
    EXPECT_EQ(proxyValues(pages).password, L"Proxy-8045-pw");
    bool use = false, http = false, ssl = false, userCert = false;
    UniString server, file, httpUser;
    SecretUniString pkcs12Password, httpPassword;
    int port = 0, hash = 0;
    // The time-stamp page was left for the proxy page before OK, so its typed passwords must have
    // outlasted the change of tab.
    pages.getTimeStampPage().getValues(&use, &server, &port, &http, &ssl, &file, &pkcs12Password, &httpUser,
                                       &httpPassword, &userCert, &hash);
    EXPECT_TRUE(use);
    EXPECT_TRUE(http);
    EXPECT_TRUE(ssl);
    EXPECT_TRUE(userCert);
    EXPECT_EQ(std::wstring(pkcs12Password.w_str()), L"Pkcs12-5823-pw");
    EXPECT_EQ(std::wstring(httpPassword.w_str()), L"Tunnel-6934-pw");

    const std::string traced = trace.text();
    // Proves that the trace was recording at all; with an empty trace the searches below would
    // succeed and show nothing.
    EXPECT_NE(traced.find("cancelled=0"), std::string::npos);  // the capture on closing was traced
    // The digit groups are searched for on their own too, so a password traced in part, such as
    // "Given-4711" without its ending, is also found.
    for (const char* secret : {"Given-4711-pw", "Pkcs12-5823-pw", "Tunnel-6934-pw", "Proxy-8045-pw", "4711", "5823",
                               "6934", "8045"})
        EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
}

TEST_F(OnlinePropertiesTest, BadInputIsClampedOrKeptWhole)
{
    pages.setValues(1, L"", 80, 0, false, L"", SecretUniString());
    // The numbered parts "host0.host1.host2." and so on differ from each other, so a piece that is
    // lost or moved shows in the comparison, which a run of one letter would hide. The last part
    // is cut to reach exactly 5000 characters.
    const std::wstring longServer = [] {
        std::wstring s;
        for (int i = 0; s.size() < 5000; ++i)
            s += L"host" + std::to_wstring(i) + L".";
        s.resize(5000);
        return s;
    }();
    EXPECT_TRUE(run(false, false, [&](DlgOnlinePropertiesI& dialog, HWND) {
        ProxyServerZAN& proxy = pages.getProxyPage();
        // Forty nines do not fit into a 64-bit integer, so the limit has to hold for a number that
        // overflows on conversion. The same digits with a minus sign must end at the lower limit,
        // 1, and not wrap round to a large port.
        type(proxy.getPortEdit(), std::wstring(40, L'9'));
        EXPECT_EQ(textOf(proxy.getPortEdit()), L"65534");
        type(proxy.getPortEdit(), L"-" + std::wstring(40, L'9'));
        EXPECT_EQ(textOf(proxy.getPortEdit()), L"1");
        type(proxy.getPortEdit(), std::wstring(40, L'9'));
        // Not read back from the window here, as textOf would cut it; the full length is compared
        // after the dialog has closed.
        type(proxy.getServerEdit(), longServer);
        ok(dialog);
    }));
    const Proxy p = proxyValues(pages);
    EXPECT_EQ(p.port, 65534);
    EXPECT_EQ(p.server.size(), 5000u);
    EXPECT_EQ(p.server, longServer);
}

// The dialog with the real fonts: every text in full, the PNGs kept (each tab in front, then
// the proxy page alone).
class OnlinePropertiesLookTest : public OnlinePropertiesTest {
protected:
    void shoot(const std::string& suffix, const std::vector<std::wstring>& tabs)
    {
        platform::gui::ScopedTextMeasure real(nullptr);
        // Reset after the text measure is switched and again at the end, so that a scale worked
        // out with one set of fonts is not used for dialogs measured with the other.
        resetDlgScale();
        {
            OnlinePropertiesPages all;
            all.setValues(1, L"proxy.example", 3128, 0, true, L"anna", SecretUniString("geheim"));
            run(all, true, true, [&](DlgOnlinePropertiesI& dialog, HWND window) {
                EXPECT_EQ(tabTexts(window), tabs);
                const char* names[] = {"online_properties_certificate", "online_properties_timestamp",
                                       "online_properties_proxy"};
                // The page index also picks the picture's name, so the names must stand in tab
                // order: 0 certificate, 1 time stamp, 2 proxy.
                for (int page = 0; page < 3; ++page) {
                    showPage(dialog, page);
                    guitest::expectAllTextsFit(window);
                    guitest::saveScreenshot(window, "dialogs", names[page] + suffix);
                }
                cancel(dialog);
            });
        }
        {
            OnlinePropertiesPages alone;
            alone.setValues(0, L"", 80, 0, false, L"", SecretUniString());
            run(alone, false, false, [&](DlgOnlinePropertiesI& dialog, HWND window) {
                // Checked again without tabs, since the dialog then takes its width from the proxy
                // page alone and a text could be cut here that fits in the sheet.
                guitest::expectAllTextsFit(window);
                guitest::saveScreenshot(window, "dialogs", "online_properties_proxy_alone" + suffix);
                cancel(dialog);
            });
        }
        resetDlgScale();
    }
};

TEST_F(OnlinePropertiesLookTest, German)
{
    shoot("", {L"Online-Zertifikatsprüfung", L"Zeitstempel", L"Proxyserver"});
}

TEST_F(OnlinePropertiesLookTest, English)
{
    // Must live until shoot returns, because the dialogs take their texts from the catalog as they
    // are built; the suite itself loads the German one. The "_en" suffix keeps these pictures from
    // overwriting the German ones.
    guitest::EnglishCatalog english;
    shoot("_en", {L"Online certificate check", L"Time stamp", L"Proxy server"});
}

}  // namespace
