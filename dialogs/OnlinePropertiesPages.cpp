/*
 * Builds the settings dialog around page contents it borrows, runs it modally and has the pages
 * capture their values on closing. build asks each wanted page for its item tree, then moves the
 * proxy password out of its field into pendingPassword. The password returns to the field when the
 * field has a window, tried once in OnInitDialog and again whenever the sheet switches to the
 * proxy page. onClose makes the pages store what their controls hold, so the values can be read
 * after the dialog object is gone.
 */
#include "dialogs/OnlinePropertiesPages.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/GroupBoxAS.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"

#include <algorithm>

namespace {

// The margins every page content is built with: left, top, right, bottom.
constexpr DlgMargins PAGE_MARGINS{0.5, 1.0, 0.5, 0.5};

// A CWnd object can exist without a window: m_hWnd is null before creation and after destruction,
// so both levels are tested.
bool hasWindow(DlgItem* item)
{
    return item && item->getCWnd() && item->getCWnd()->m_hWnd;
}

}  // namespace

// ---- DlgOnlinePropertiesI ----

DlgOnlinePropertiesI::DlgOnlinePropertiesI(OnlineCertificateZAN* certificate, TimeStampZAN* timeStamp,
                                           ProxyServerZAN* proxy)
    : certificatePage(certificate), timeStampPage(timeStamp), proxyPage(proxy)
{
}

DlgOnlinePropertiesI::~DlgOnlinePropertiesI()
{
    // The sheet is reference-counted and may outlive this object; without detach, a late
    // pageChanged would follow a dangling owner pointer.
    if (sheet)
        sheet->detach();
    pendingPassword.resize(-1);
}

void DlgOnlinePropertiesI::Sheet::pageChanged(int index)
{
    if (owner && index == owner->proxyPageIndex)
        owner->handPasswordToField();
}

void DlgOnlinePropertiesI::addPage(const std::wstring& title, DlgItem* content)
{
    RP<DlgPropertyPage> page(new DlgPropertyPage(title));
    page->setItem(content);
    sheet->addPage(page.get());
    // Slots fill in the order the pages are added, so they match the sheet's page indices. With
    // only time stamp and proxy shown, they take slots 0 and 1, and slot 2 stays null.
    for (RP<DlgPropertyPage>& slot : pages) {
        if (!slot) {
            slot = page;
            break;
        }
    }
}

void DlgOnlinePropertiesI::build(const UniString& title, bool showTimeStamp, bool showCertificate)
{
    CTX_SCOPE("DlgOnlinePropertiesI::build");
    showTimeStampPage = showTimeStamp;
    showCertificatePage = showCertificate;
    setScrollable(true);
    setTitle(title.wstr());
    setAreaFlags(false, false, false, false);

    middleGrid = new DlgRaster;
    middleGrid->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    sheet = new Sheet(this);

    const double pageWidth = MUIFixedValues::getSingleton()->getPageWidth();
    const DlgMargins& m = PAGE_MARGINS;
    double widestPage = 0;
    if (showCertificatePage) {
        DlgItem* content = certificatePage->build(pageWidth, false, m.left, m.top, m.right, m.bottom);
        addPage(getDlgMsg(DLG_ONLINEPROPERTIES_CERTIFICATE_REQUEST), content);
        widestPage = std::max(widestPage, content->getSize().width);
    }
    if (showTimeStampPage) {
        DlgItem* content =
            timeStampPage->build(pageWidth, false, m.left, m.top, m.right, m.bottom, true, true, true);
        addPage(getDlgMsg(DLG_ONLINEPROPERTIES_TSP), content);
        widestPage = std::max(widestPage, content->getSize().width);
    }
    DlgItem* proxyContent = proxyPage->build(pageWidth, false, m.left, m.top, m.right, m.bottom);
    // Read before the page is added, the count equals the index the proxy page is about to get: 2
    // after two other pages, 0 when it is alone.
    proxyPageIndex = sheet->getPageCount();
    addPage(getDlgMsg(DLG_TCTRUSTCENTER_CONNECT_GRP), proxyContent);
    widestPage = std::max(widestPage, proxyContent->getSize().width);

    // The page put the password into its field item; the field gets it back once its window
    // exists, and until then only this wiping copy holds it.
    pendingPassword.resize(-1);
    proxyPage->getValues(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pendingPassword);
    // A separate flag is needed because an empty password is a valid value to hand over and would
    // look the same as nothing pending.
    passwordPending = true;
    if (Edit* field = proxyPage->getPasswordEdit())
        field->setSecretText(SecretUniString());

    // With no other page there is nothing to switch between, so the proxy content is placed
    // directly and its own width is used. The sheet still exists then, but is not put into the
    // dialog.
    if (showTimeStampPage || showCertificatePage) {
        middleItem = sheet.get();
        middleWidth = sheet->pageSizeToSheetSize(widestPage, PAGE_HEIGHT).width;
    } else {
        middleItem = proxyContent;
        middleWidth = proxyContent->getSize().width;
    }
    middleGrid->addRow(middleItem.get());
    setMiddle(middleGrid.get());

    const DlgSize buttonSize = MUIFixedValues::getSingleton()->getButtonSizeMid();
    buttonRow = new ItemRowAS;
    buttonRow->margins = DlgMargins{0.5, 0.5, 0, 0.5};
    cancelButton = new CancelButton(getDlgMsg(DLG_BUTTON_CANCEL), buttonSize);
    okButton = new OkButton(getDlgMsg(DLG_BUTTON_OK), buttonSize);
    buttonRow->add(cancelButton.get());
    // The gap pushes OK to the right edge of the middle area: with middleWidth 40 and buttons 8
    // wide it is 24. It is held at 0 when the two buttons are wider than the middle.
    buttonRow->add(new SpaceItemXYHoldSize(std::max(0.0, middleWidth - 2 * buttonSize.width), 0));
    buttonRow->add(okButton.get());
    setBottom(buttonRow.get());
    setIcon(MfcUIManageIcons::getSingleton()->getDialogIcon());
}

bool DlgOnlinePropertiesI::run(const UniString& title, bool showTimeStamp, bool showCertificate)
{
    CTX_SCOPE("DlgOnlinePropertiesI::run");
    build(title, showTimeStamp, showCertificate);
    const bool ok = DoModalLeavingParent();
    // If the proxy page was never opened, the password is still pending at this point; it is
    // dropped whatever the result.
    pendingPassword.resize(-1);
    passwordPending = false;
    return ok;
}

BOOL DlgOnlinePropertiesI::OnInitDialog()
{
    // The base class goes first so that the controls it creates exist. If the password field has
    // no window yet, the hand-over returns without effect and the password stays pending for
    // pageChanged.
    const BOOL result = Dialog::OnInitDialog();
    // The proxy page alone is created with the dialog; in the sheet it is created when first shown.
    handPasswordToField();
    return result;
}

void DlgOnlinePropertiesI::handPasswordToField()
{
    Edit* field = proxyPage->getPasswordEdit();
    // The hand-over happens at most once per build. Clearing the flag afterwards keeps a later
    // return to the proxy page from overwriting what the user has typed there.
    if (!passwordPending || !hasWindow(field))
        return;
    CTX_SCOPE("DlgOnlinePropertiesI::handPasswordToField");
    field->setSecretText(pendingPassword);
    pendingPassword.resize(-1);
    passwordPending = false;
}

// The local variables are thrown away; the calls are made because getValues also stores the
// control contents in the page objects. This has to happen before the base class closes the
// dialog.
void DlgOnlinePropertiesI::onClose(bool cancelled)
{
    CTX_SCOPE("DlgOnlinePropertiesI::onClose");
    ctxPrintf(ctx, "cancelled=%d", cancelled ? 1 : 0);
    {
        int ldapMode = 0, ocspMode = 0, ocspPort = 0;
        UniString ldapServer, ocspServer;
        bool tunnelling = false;
        // No check for a shown page is needed: getValues reads the controls only if the page has a
        // window.
        certificatePage->getValues(&ldapMode, &ldapServer, &ocspMode, &ocspServer, &ocspPort, &tunnelling);
    }
    if (showTimeStampPage) {
        bool use = false, httpTunnel = false, sslTunnel = false, userCertificate = false;
        UniString server, certificateFile, httpUser;
        SecretUniString certificatePassword, httpPassword;
        int port = 0, hashAlgorithm = 0;
        timeStampPage->getValues(&use, &server, &port, &httpTunnel, &sslTunnel, &certificateFile,
                                 &certificatePassword, &httpUser, &httpPassword, &userCertificate, &hashAlgorithm);
    }
    {
        int useProxy = 0, port = 0, proxyType = 0;
        bool authentication = false;
        UniString server, user;
        SecretUniString password;
        // This must come before the field is emptied below, or the empty text would be captured as
        // the password.
        proxyPage->getValues(&useProxy, &server, &port, &proxyType, &authentication, &user, &password);
    }
    // The page holds the password now; the field's window, about to go, is emptied.
    if (Edit* field = proxyPage->getPasswordEdit(); hasWindow(field))
        field->setSecretText(SecretUniString());
    Dialog::onClose(cancelled);
}

// ---- OnlinePropertiesPages ----

void OnlinePropertiesPages::setValues(int useProxy, const UniString& server, int port, int proxyType,
                                      bool authentication, const UniString& user, const SecretUniString& password)
{
    // Call this before showDialog, because building the dialog takes the password and the field
    // contents from the page.
    proxyPage.setValues(useProxy, server, port, proxyType, authentication, user, password);
}

bool OnlinePropertiesPages::showDialog(const UniString& title, bool showTimeStampPage, bool showCertificatePage)
{
    CTX_SCOPE("OnlinePropertiesPages::showDialog");
    DlgOnlinePropertiesI dialog(&certificatePage, &timeStampPage, &proxyPage);
    // The dialog lives on the stack, so this pointer is valid only while run is active and is
    // reset before returning.
    openDialog = &dialog;
    const bool ok = dialog.run(title, showTimeStampPage, showCertificatePage);
    openDialog = nullptr;
    ctxPrintf(ctx, "ok=%d", ok ? 1 : 0);
    return ok;
}

void OnlinePropertiesPages::getProxyValues(int* useProxy, UniString* server, int* port, int* proxyType,
                                           bool* authentication, UniString* user, SecretUniString* password)
{
    // Values are captured on Cancel too, so the caller has to use the result of showDialog to
    // decide whether to adopt them.
    proxyPage.getValues(useProxy, server, port, proxyType, authentication, user, password);
}
