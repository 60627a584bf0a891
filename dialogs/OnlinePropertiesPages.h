// The online-settings dialog: up to three pages (certificate verification, time stamp, proxy)
// in a property sheet, or the proxy page alone without tabs, with OK and Cancel.
// OnlinePropertiesPages holds the three page contents for one use of the dialog; they outlive
// the dialog window, so the values captured when it closed can still be read. Only the seven
// proxy values travel in and out; the other two pages start from their defaults every time.
// The proxy password is handed to its field only once that field's window exists and is
// held nowhere else but in SecretUniStrings. GUI thread only.
#pragma once

#include "dialogs/OnlineCertificateZAN.h"
#include "dialogs/ProxyServerZAN.h"
#include "dialogs/TimeStampZAN.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/DlgPropertySheet.h"
#include "gui/DlgRaster.h"
#include "gui/ItemLine.h"

#include <array>

// The dialog over three borrowed page contents. Dialog is already a DialogInterface.
class DlgOnlinePropertiesI : public Dialog {
public:
    static constexpr double PAGE_HEIGHT = 15;  // the page height the sheet's width is computed for

    DlgOnlinePropertiesI(OnlineCertificateZAN* certificatePage, TimeStampZAN* timeStampPage, ProxyServerZAN* proxyPage);
    ~DlgOnlinePropertiesI() override;
    DlgOnlinePropertiesI(const DlgOnlinePropertiesI&) = delete;
    DlgOnlinePropertiesI& operator=(const DlgOnlinePropertiesI&) = delete;

    // Builds the item trees and the dialog's areas; no window yet.
    void build(const UniString& title, bool showTimeStampPage, bool showCertificatePage);
    // Builds and runs the dialog modally with its parent disabled around it; true on OK.
    bool run(const UniString& title, bool showTimeStampPage, bool showCertificatePage);

    BOOL OnInitDialog() override;
    // With OK and with Cancel, while the windows exist: every shown page captures its values.
    void onClose(bool cancelled) override;

    DlgPropertySheet* getSheet() const { return sheet.get(); }
    DlgPropertyPage* getPage(int slot) const { return pages.at(static_cast<size_t>(slot)).get(); }
    DlgItem* getMiddleItem() const { return middleItem.get(); }
    double getMiddleWidth() const { return middleWidth; }
    OkButton* getOkButton() const { return okButton.get(); }
    CancelButton* getCancelButton() const { return cancelButton.get(); }

private:
    class Sheet : public DlgPropertySheet {
    public:
        explicit Sheet(DlgOnlinePropertiesI* owner) : owner(owner) {}
        void pageChanged(int index) override;
        void detach() { owner = nullptr; }

    private:
        DlgOnlinePropertiesI* owner;
    };

    // Gives the held password to the proxy page's field once its window exists.
    void handPasswordToField();
    void addPage(const std::wstring& title, DlgItem* content);

    OnlineCertificateZAN* certificatePage;
    TimeStampZAN* timeStampPage;
    ProxyServerZAN* proxyPage;
    RP<DlgRaster> middleGrid;
    RP<OkButton> okButton;
    RP<CancelButton> cancelButton;
    RP<ItemRowAS> buttonRow;
    RP<Sheet> sheet;
    std::array<RP<DlgPropertyPage>, 3> pages;
    RP<DlgItem> middleItem;
    bool showTimeStampPage = false;
    bool showCertificatePage = false;
    double middleWidth = 0;
    int proxyPageIndex = 0;
    // The proxy password from build until its field's window exists.
    SecretUniString pendingPassword;
    bool passwordPending = false;
};

class OnlinePropertiesPages {
public:
    OnlinePropertiesPages() = default;
    OnlinePropertiesPages(const OnlinePropertiesPages&) = delete;
    OnlinePropertiesPages& operator=(const OnlinePropertiesPages&) = delete;

    // All seven go to the proxy page; a use-proxy value or type other than 0 or 1 is not taken.
    void setValues(int useProxy, const UniString& server, int port, int proxyType, bool authentication,
                   const UniString& user, const SecretUniString& password);
    // True when the user closed the dialog with OK.
    bool showDialog(const UniString& title, bool showTimeStampPage, bool showCertificatePage);
    // The values the proxy page holds (captured when the dialog closed, with OK or Cancel).
    void getProxyValues(int* useProxy, UniString* server, int* port, int* proxyType, bool* authentication,
                        UniString* user, SecretUniString* password);

    OnlineCertificateZAN& getCertificatePage() { return certificatePage; }
    TimeStampZAN& getTimeStampPage() { return timeStampPage; }
    ProxyServerZAN& getProxyPage() { return proxyPage; }
    // The dialog while showDialog runs it, else null.
    DlgOnlinePropertiesI* getOpenDialog() const { return openDialog; }

private:
    // Constructed in this order, destroyed in reverse.
    OnlineCertificateZAN certificatePage;
    TimeStampZAN timeStampPage;
    ProxyServerZAN proxyPage;
    DlgOnlinePropertiesI* openDialog = nullptr;
};
