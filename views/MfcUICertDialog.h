// The certificate viewer: a modal dialog showing one certificate or attribute certificate in
// full. At the top the results of the local status check (signature, validity) and the
// fingerprints in framed group boxes; below them the rows of the certificate (CertDlg), one
// view of them at a time, with the detail text of the selected row; the qualified-certificate
// box when the certificate is qualified; and the buttons (install, optional online checks,
// close). The issuer's certificate opens in a nested viewer from the signature box.
//
// It is opened through DlgCertViewZAN (views/DlgCertViewZAN.h), never directly:
//
//     MfcUICertDialog dialog;
//     dialog.setIcon(MfcUIManageIcons::getSingleton()->getDialogIcon());
//     dialog.initCert(cert, status, time, MUIFixedValues::getInstance()->getDialogWidth());
//     bool closed = dialog.DoModal(nullptr, true);
//
// The three status texts are composed from a status record alone (static forms), so they work
// without a window. GUI thread only.
#pragma once

#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/Edit.h"
#include "gui/MUIFixedInterfaces.h"
#include "views/CertDlg.h"
#include "views/Observable.h"
#include "x509/store/CertStatusInfo.h"
#include "x509/store/ManagerCertEntry.h"
#include "x509/store/TimeItem.h"

#include <string>
#include <utility>
#include <vector>

class ByteBuffer;
class ListControlMSplit;

class MfcUICertDialog : public Dialog, public HandleMfcUIIfcs, public ObserverT<Observable>, public CertDlg {
public:
    MfcUICertDialog();
    ~MfcUICertDialog() override;

    void initCert(const X509Certificate& certificate, CertStatusInfo& statusInfo, TimeItem time, double width);
    void initAttrCert(const X509AttributeCertificate& certificate, CertStatusInfo& statusInfo, TimeItem time,
                      double width);
    // Checks the status unless the record holds a check for exactly the given time, reads the
    // rows, builds the items and the title.
    void init(CertStatusInfo& statusInfo, TimeItem time, double width);
    // Refills the row list with the rows of the view; the number of rows listed.
    int showView(unsigned viewCode);
    // A click of one of the optional buttons (install, LDAP, OCSP, issuer); null does nothing.
    void handle(DlgItem* sender);
    // ObserverT: enables the dialog window again.
    void update(Observable* source) override;

    // Texts of the signature, validity and qualified-certificate boxes for a status record.
    static UniString getSignatureText(const CertStatusInfo& status);
    static UniString getValidityText(const CertStatusInfo& status);
    static UniString getQualifiedText(const CertStatusInfo& status);
    UniString getSignatureText() const { return getSignatureText(status); }
    UniString getValidityText() const { return getValidityText(status); }
    UniString getQualifiedText() const { return getQualifiedText(status); }

    // The fingerprint rows (algorithm name, "XX " per digest byte) of the DER `data` of an
    // object signed with `signatureOid`: SHA-1, then the signature's hash when it is another
    // one that is known.
    static std::vector<std::pair<std::wstring, std::wstring>> fingerprintRows(const ByteBuffer& data,
                                                                             const std::string& signatureOid);

    // The group boxes, each for the middle column's width w.
    RP<DlgItem> getSignatureGroupBox(double w);
    RP<DlgItem> getValidityGroupBox(double w);
    RP<DlgItem> getFingerprintGroupBox(double w);
    RP<DlgItem> getQualifiedGroupBox(double w);

    // What the handlers call.
    void onViewSelected();
    void onRowSelected();

    // Reached by tests and the handlers.
    ComboBox* getViewCombo() const { return viewCombo.get(); }
    ListBox* getRowList() const { return rowList.get(); }
    Edit* getDetailEdit() const { return detailEdit.get(); }
    Button* getInstallButton() const { return installButton.get(); }
    Button* getParentButton() const { return parentButton.get(); }
    Button* getLdapButton() const { return ldapButton.get(); }
    Button* getOcspButton() const { return ocspButton.get(); }
    Button* getQualifiedInfoButton() const { return qualifiedInfoButton.get(); }
    ListControlMSplit* getFingerprintList() const { return fingerprintList.get(); }
    DlgItem* getQualifiedBox() const { return qualifiedBox.get(); }
    ItemRowAS* getButtonRow() const { return buttonRow.get(); }
    const std::vector<unsigned>& getVisibleRows() const { return visibleRows; }
    const std::vector<unsigned>& getViewCodes() const { return viewCodes; }
    const CertStatusInfo& getStatus() const { return status; }
    const std::wstring& getTitleText() const { return title; }
    RP<ManagerCertEntry> getEntry() const { return entry; }
    // The open viewer on top of the dialog stack, if any (tests answer nested viewers so).
    static MfcUICertDialog* topmost();

    // Click handler of the install, LDAP, OCSP and issuer buttons.
    class MfcUICertDlgHandler : public DlgHandler {
    public:
        explicit MfcUICertDlgHandler(MfcUICertDialog* dialog) : dialog(dialog) {}
        void handle(DlgItem* sender) override { dialog->handle(sender); }

    private:
        MfcUICertDialog* dialog;
    };

private:
    RP<DlgItem> buildMiddle(double w);
    RP<DlgItem> buildButtons(double w);
    RP<DlgItem> statusRow(HICON icon, const UniString& text, double g, RP<DlgItem> below);
    void showParent();

    RP<ComboBox> viewCombo;
    RP<ListBox> rowList;
    RP<Button> ldapButton;
    RP<Button> ocspButton;
    RP<Button> installButton;
    RP<Button> parentButton;
    RP<Edit> detailEdit;
    std::vector<unsigned> visibleRows;
    std::vector<unsigned> viewCodes;
    TimeItem proofTime;
    RP<ManagerCertEntry> entry;
    CertStatusInfo status;
    double width = 0;

    RP<Button> qualifiedInfoButton;
    RP<ListControlMSplit> fingerprintList;
    RP<DlgItem> qualifiedBox;
    RP<ItemRowAS> buttonRow;
    bool ldapApplies = false;
    bool ocspApplies = false;
};

// Selection change of the view combo: shows that view, selects its first row.
class MfcUiCertViewSelecter : public DlgHandler {
public:
    explicit MfcUiCertViewSelecter(MfcUICertDialog* dialog) : dialog(dialog) {}
    void handle(DlgItem*) override { dialog->onViewSelected(); }

private:
    MfcUICertDialog* dialog;
};

// Selection change of the row list: shows the selected row's detail text.
class MfcUiCertItemSelecter : public DlgHandler {
public:
    explicit MfcUiCertItemSelecter(MfcUICertDialog* dialog) : dialog(dialog) {}
    void handle(DlgItem*) override { dialog->onRowSelected(); }

private:
    MfcUICertDialog* dialog;
};

// The information button of the qualified-certificate box: explains when a certificate is
// shown as qualified.
class MfcUICertDialogVQZ : public DlgHandler {
public:
    void handle(DlgItem* sender) override;
};
