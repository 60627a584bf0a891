/*
 * Builds the modal list of a certificate's attribute certificates, runs it and hands back the
 * user's selection. Three free functions each make a dialog on the stack and call showAttrCertList
 * with a different pair of flags: plain list, given rows, or selection. That method builds the
 * layout, then fills the content, then runs modally. While it runs, the dialog is linked into a
 * chain of open lists whose head topmost returns.
 */
#include "views/DlgAttrCertList.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/FormRows.h"
#include "gui/MUIFixedValues.h"

namespace {

const char* const COMMON_NAME = "2 5 4 3";
// Head of a chain linked through below, so that one list can open over another. With list A open
// and B opened on top of it, openList is B and B's below is A.
DlgAttrCertList* openList = nullptr;

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

DlgAttrCertList::DlgAttrCertList(const StatusTimeItem& statusTime) : content("DlgAttrCertList", statusTime) {}

DlgAttrCertList::~DlgAttrCertList()
{
    // Holds only when the modal run was left without a normal return, for instance by an
    // exception; the chain must not keep a pointer to a destroyed dialog.
    if (openList == this)
        openList = below;
}

DlgAttrCertList* DlgAttrCertList::topmost()
{
    return openList;
}

bool DlgAttrCertList::showAttrCertList(UniString& title, UniString& hint, const X509Certificate& cert,
                                       bool getSelectionIn, ObjList<X509AttributeCertificate>& list,
                                       bool usePreSelection, bool addingAllowed)
{
    CTX_SCOPE("DlgAttrCertList::showAttrCertList");
    ctxPrintf(ctx, "attribute certs=%d", list.count());
    ctxPrintf(ctx, "getSelection   =%s", yesNo(getSelectionIn));
    ctxPrintf(ctx, "usePreSelection=%s", yesNo(usePreSelection));
    ctxPrintf(ctx, "addingAllowed  =%s", yesNo(addingAllowed));
    getSelection = getSelectionIn;

    const DlgSize listSize = MUIFixedValues::getSingleton()->getListSize();
    const double width = listSize.width - 1;
    const double height = listSize.height - 2;
    title = UniString(wformat(getDlgMsg(DLG_ATTRCERT_DLGTITLE).c_str(),
                              UniString(cert.getSubjectLabel(COMMON_NAME)).wstr().c_str()));
    hint = UniString(getDlgMsg(DLG_ATTRCERT_HINT));
    const UniString groupTitle(getDlgMsg(DLG_ATTRCERT_GROUPTITLE));

    setScrollable(true);
    setTitle(title.wstr());
    setAreaFlags(false, false, false, false);

    AttrCertSelectZAN::Layout layout;
    layout.addingAllowed = addingAllowed;
    layout.groupTitle = groupTitle;
    layout.hint = hint;
    layout.width = width;
    layout.height = height;
    // Members hold both rasters, so they live as long as the dialog.
    middleRaster = new DlgRaster;
    middleRaster->margins = DlgMargins{0.5, 0.5, 0, 0};
    DlgRaster* tree = nullptr;
    // Given rows take precedence over getSelection in the choice of layout. The three functions
    // below never set both flags.
    if (usePreSelection) {
        layout.multiSelect = false;
        tree = content.buildPreselectedLayout(layout, list);
    } else if (getSelection) {
        layout.multiSelect = true;
        layout.reportSelection = true;
        tree = content.buildSelectionLayout(layout);
    } else {
        layout.multiSelect = false;
        tree = content.buildLayout(layout);
    }
    middleRaster->addRow(tree);
    setMiddle(middleRaster.get());

    bottomRaster = new DlgRaster;
    bottomRaster->margins = DlgMargins{0.5, 1, 0.5, 0.5};
    buttons[0] = new OkButton(getDlgMsg(DLG_BUTTON_OK), MUIFixedValues::getSingleton()->getButtonSize());
    buttons[0]->setDefault();
    RP<DlgRaster> row;
    bottomRaster->addRow(
        buildButtonRow(BUTTONS_RIGHT, width, MUIFixedValues::getSingleton()->getButtonSize(), row, buttons[0]).get());
    setBottom(bottomRaster.get());

    // The rows go in after the layout is built and before the modal run starts.
    if (usePreSelection)
        content.setAttrCertList(list);
    else
        content.setCertificate(cert);

    below = openList;
    openList = this;
    const bool ok = DoModalLeavingParent();
    openList = below;
    if (getSelection)
        list = content.getAttrCerts();
    return ok;
}

bool showAttrCertListOfCert(UniString& title, UniString& hint, const X509Certificate& cert, bool addingAllowed,
                            const StatusTimeItem& statusTime)
{
    DlgAttrCertList dialog(statusTime);
    // Only fills the reference parameter: with both flags false the list is counted for the trace,
    // but neither read for rows nor written.
    ObjList<X509AttributeCertificate> none;
    return dialog.showAttrCertList(title, hint, cert, false, none, false, addingAllowed);
}

bool showAttrCertListPreselected(UniString& title, UniString& hint, const X509Certificate& cert,
                                 ObjList<X509AttributeCertificate>& list, bool addingAllowed,
                                 const StatusTimeItem& statusTime)
{
    DlgAttrCertList dialog(statusTime);
    return dialog.showAttrCertList(title, hint, cert, false, list, true, addingAllowed);
}

bool showAttrCertSelectList(UniString& title, UniString& hint, const X509Certificate& cert,
                            ObjList<X509AttributeCertificate>& list, bool addingAllowed,
                            const StatusTimeItem& statusTime)
{
    DlgAttrCertList dialog(statusTime);
    return dialog.showAttrCertList(title, hint, cert, true, list, false, addingAllowed);
}
