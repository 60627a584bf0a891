// DlgAttrCertList: the modal attribute-certificate list of one certificate, with its content
// AttrCertSelectZAN; and the three ways the certificate selection opens it.
//
//     ObjList<X509AttributeCertificate> chosen;
//     showAttrCertSelectList(UniString(), UniString(), cert, chosen, true, statusTime);
//     // chosen: the rows selected last, however the dialog was closed
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/Dialog.h"
#include "gui/DlgRaster.h"
#include "views/AttrCertSelectZAN.h"

class DlgAttrCertList : public Dialog {
public:
    explicit DlgAttrCertList(const StatusTimeItem& statusTime);
    ~DlgAttrCertList() override;

    // title and hint are replaced by the dialog's own texts. With getSelection, list receives
    // the selection; with usePreSelection, list gives the rows (else those the store knows for
    // cert). The modal result.
    bool showAttrCertList(UniString& title, UniString& hint, const X509Certificate& cert, bool getSelection,
                          ObjList<X509AttributeCertificate>& list, bool usePreSelection, bool addingAllowed);

    AttrCertSelectZAN& getContent() { return content; }
    // The dialog open now (tests reach its content through it); null when none is.
    static DlgAttrCertList* topmost();

private:
    AttrCertSelectZAN content;
    RP<DlgRaster> middleRaster;
    RP<DlgRaster> bottomRaster;
    RP<Button> buttons[2];
    bool getSelection = false;
    DlgAttrCertList* below = nullptr;
};

// The certificate's own attribute certificates.
bool showAttrCertListOfCert(UniString& title, UniString& hint, const X509Certificate& cert, bool addingAllowed,
                            const StatusTimeItem& statusTime);
// The attribute certificates in list; the list is left as it is.
bool showAttrCertListPreselected(UniString& title, UniString& hint, const X509Certificate& cert,
                                 ObjList<X509AttributeCertificate>& list, bool addingAllowed,
                                 const StatusTimeItem& statusTime);
// The certificate's attribute certificates to choose from; list receives the selection.
bool showAttrCertSelectList(UniString& title, UniString& hint, const X509Certificate& cert,
                            ObjList<X509AttributeCertificate>& list, bool addingAllowed,
                            const StatusTimeItem& statusTime);
