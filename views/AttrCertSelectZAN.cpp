/*
 * Shows attribute certificates as a list with a serial number column and one column per attribute
 * type, and lets the user add one from a file or view its details. A build call creates the
 * controls, and a fill call then supplies the rows. Filling takes two passes, because the columns
 * depend on the attribute types of the whole list: the type names are collected first, then
 * columns and rows are made from them. Rows stand for store entries or for plain attribute
 * certificates, and entryMode says which list a row number indexes. Clicks and selection changes
 * come back through handle and handleNum, which resolve rows with selectionAt.
 */
#include "views/AttrCertSelectZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/DlgFileSave.h"
#include "gui/FormRows.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"
#include "views/DlgCertViewZAN.h"
#include "x509/extensions/Attribute.h"
#include "x509/store/X509Manager.h"

#include <algorithm>
#include <vector>

namespace {

// Column widths in layout units.
constexpr double ICON_COLUMN_PIXELS = 18;
constexpr double TYPE_COLUMN_WIDTH = 10;
// Lower bound for the serial column, whose computed width can become negative in a narrow list
// with several types.
constexpr double MIN_SERIAL_WIDTH = 10;

}  // namespace

AttrCertSelectZAN::AttrCertSelectZAN(const std::string& name, const StatusTimeItem& statusTime)
    : name(name), statusTime(statusTime)
{
}

AttrCertSelectZAN::~AttrCertSelectZAN() = default;

DlgRaster* AttrCertSelectZAN::buildSelectionLayout(const Layout& layout)
{
    // Must be set before buildLayout, which reads it to decide whether the list gets a selection
    // handler.
    reportSelection = layout.reportSelection;
    return buildLayout(layout);
}

DlgRaster* AttrCertSelectZAN::buildPreselectedLayout(const Layout& layout, const ObjList<X509AttributeCertificate>& list)
{
    // Only stored here: buildLayout makes no rows, they come with setAttrCertList. With
    // reportSelection off, no selection change reaches handleNum to replace this list.
    attrCerts = list;
    reportSelection = false;
    return buildLayout(layout);
}

DlgRaster* AttrCertSelectZAN::buildLayout(const Layout& layout)
{
    multiSelect = layout.multiSelect;
    clickHandler = new DlgCallHandlerIfc(this);
    // The number given here is what handleNum receives: 0 for a double click, 1 for a changed
    // selection.
    doubleClickHandler = new DlgCallHandlerNumIfc(this, 0);
    selectionHandler = new DlgCallHandlerNumIfc(this, 1);

    root = new DlgRaster;
    const DlgSize buttonSize = MUIFixedValues::getSingleton()->getButtonSizeSmall();
    addButton = new Button(getDlgMsg(DLG_ATTRCERT_BUTTON_ADD), buttonSize);
    addButton->clickHandler = clickHandler;
    addButton->setEnabled(layout.addingAllowed);
    detailsButton = new Button(getDlgMsg(DLG_ATTRCERT_BUTTON_DETAILS), buttonSize);
    detailsButton->clickHandler = clickHandler;
    detailsButton->setEnabled(true);

    root->addRow(group.build(layout.groupTitle, layout.width));
    DlgRaster* inner = group.getRaster();
    const double innerWidth =
        layout.width - GroupBoxAS::horizontalFrame() - inner->margins.left - inner->margins.right;
    // Kept for addColumns, which shares this width out among the columns on each fill.
    listWidth = innerWidth;

    inner->addRow(new FormattedLabel(layout.hint, innerWidth - 0.2, false, false));
    certList = new ListControlMSplit(UniString(name.c_str()).wstr() + L"CertList", innerWidth, 5);
    certList->doubleClickHandler = doubleClickHandler;
    if (reportSelection)
        certList->listChangedHandler = selectionHandler;
    certList->addExStyle(WS_EX_CLIENTEDGE);
    for (int kind = 0; kind < 3; ++kind)
        certList->addIcon(MfcUIManageIcons::getSingleton()->getIconByKind(kind), false, 16, 16);
    certList->setMultiSelect(multiSelect);
    inner->addRow(certList.get());
    inner->addRow(new SpaceItemXYHoldSize(0, 0.5));
    RP<DlgRaster> buttonRow;
    RP<Button> first = addButton;
    RP<Button> second = detailsButton;
    inner->addRow(buildButtonPairRow(0, innerWidth, 0, buttonSize, buttonRow, first, second).get());

    // The list takes the height the rest leaves.
    const double others = root->getSize().height - certList->getSize().height;
    // With a layout height of 20 and 8 taken by the other rows the list gets 12; with a height of
    // 9 it would get 1 and is held at 2.
    certList->setSize(DlgSize{innerWidth, std::max(2.0, layout.height - others)});
    addColumns();
    return root.get();
}

UniString AttrCertSelectZAN::getAttributeTypeName(const Attribute& attribute)
{
    UniString out;
    attribute.getTypeName(out);
    return out;
}

UniString AttrCertSelectZAN::getAttributeText(const Attribute& attribute)
{
    UniString out;
    attribute.getDisplayText(out);
    return out;
}

// Compares by displayed type name, so two attributes with the same name share a column. On a miss,
// index is the count, which is the position the name gets if it is appended next.
bool AttrCertSelectZAN::findAttributeTypeName(const Attribute& attribute, const ObjList<UniString>& names, int& index,
                                              UniString& typeName)
{
    typeName = getAttributeTypeName(attribute);
    for (index = 0; index < names.count(); ++index)
        if (names[index] == typeName)
            return true;
    index = names.count();
    return false;
}

// Appends the type names not yet known and returns how many were new. Types A, B, A on an empty
// list give A index 0 and B index 1, and the result 2. Known names keep their index, which
// addRowFor relies on for its cells.
int AttrCertSelectZAN::collectTypeNames(const X509AttributeCertificate& attrCert)
{
    int added = 0;
    for (const RP<Attribute>* attribute : attrCert.getInfo().getAttributes()) {
        if (!attribute || !*attribute)
            continue;
        int index = 0;
        UniString typeName;
        if (!findAttributeTypeName(**attribute, attrTypeNames, index, typeName)) {
            attrTypeNames.addCopy(typeName);
            ++added;
        }
    }
    return added;
}

// Needs the type names of this certificate collected beforehand: the row gets one cell for each
// name known now, and an attribute whose name is unknown is left out.
void AttrCertSelectZAN::addRowFor(const X509AttributeCertificate& attrCert)
{
    ListRow row;
    row.addCopy(ListControlValueEntry(L"", 0));
    row.addCopy(ListControlValueEntry(UniString(attrCert.getInfo().getSerialNumber()).wstr(), -1));
    for (int i = 0; i < attrTypeNames.count(); ++i)
        row.addCopy(ListControlValueEntry(L"", -1));
    for (const RP<Attribute>* attribute : attrCert.getInfo().getAttributes()) {
        if (!attribute || !*attribute)
            continue;
        int index = 0;
        UniString typeName;
        // A later attribute of the same type overwrites the cell.
        if (findAttributeTypeName(**attribute, attrTypeNames, index, typeName))
            row[index + 2].text = getAttributeText(**attribute).wstr();
    }
    if (certList)
        certList->addRow(row);
}

// Empties names, entries, rows and columns together, since cell positions and row numbers are only
// valid for one fill. attrCerts is left alone; setAttrCertList replaces it itself.
void AttrCertSelectZAN::beginFill()
{
    attrTypeNames.clear();
    entries.clear();
    if (certList) {
        certList->clearRowData();
        certList->clearColumns();
    }
}

void AttrCertSelectZAN::addColumns()
{
    if (!certList)
        return;
    certList->clearColumns();
    const double iconWidth = ICON_COLUMN_PIXELS / dlgScale();
    // With a list width of 60 and an icon width of 2, 57.5 remain: no type leaves the serial
    // column 57.5, one type 47.5, two or more 37.5. From the third type on the columns together
    // are wider than the list.
    double serialWidth = listWidth - iconWidth - 0.5;
    if (attrTypeNames.count() >= 2)
        serialWidth -= 20;
    else if (attrTypeNames.count() == 1)
        serialWidth -= 10;
    certList->addColumn(L"", iconWidth, true);
    certList->addColumn(getCertMsg(CE_CERT_SERIAL_NUMBER), std::max(MIN_SERIAL_WIDTH, serialWidth), true);
    for (const UniString* typeName : attrTypeNames)
        certList->addColumn(typeName->wstr(), TYPE_COLUMN_WIDTH, true);
}

void AttrCertSelectZAN::setAttrCertList(const ObjList<X509AttributeCertificate>& list)
{
    CTX_SCOPE("AttrCertSelectZAN::setAttrCertList");
    // The list may be attrCerts itself.
    const ObjList<X509AttributeCertificate> shown = list;
    beginFill();
    for (const X509AttributeCertificate* attrCert : shown)
        if (attrCert)
            collectTypeNames(*attrCert);
    addColumns();
    for (const X509AttributeCertificate* attrCert : shown)
        if (attrCert)
            addRowFor(*attrCert);
    attrCerts = shown;
    // From here selectionAt reads attrCerts instead of entries.
    entryMode = false;
    if (certList)
        certList->refillRows();
}

void AttrCertSelectZAN::setCertificate(const X509Certificate& cert)
{
    CTX_SCOPE("AttrCertSelectZAN::setCertificate");
    RP<ManagerCertEntry> entry;
    // The lookup also attaches the stored attribute certificates that name this certificate as
    // holder. The result can be ignored: a certificate that is not stored, such as a self-signed
    // one, still yields an entry of its own.
    X509Manager::getInstance()->getOrAddEntry(entry, cert, true, true);
    setAttrCerts(entry);
}

void AttrCertSelectZAN::setAttrCerts(const RP<ManagerCertEntry>& entry)
{
    CTX_SCOPE("AttrCertSelectZAN::setAttrCerts");
    ManagerCertEntryList held;
    {
        // The lock covers just the copying of the list; the slower work on the controls runs on
        // the copy. A null entry leaves the copy empty, so the view is cleared.
        CertStoreLock lock;
        if (entry)
            held = entry->attrEntries;
    }
    ctxPrintf(ctx, "Cert entry attribute certificates=%d", held.count());
    beginFill();
    for (const RP<ManagerCertEntry>* attrEntry : held)
        if (attrEntry && *attrEntry && (*attrEntry)->isAttributeCertificate())
            collectTypeNames((*attrEntry)->attrCert);
    addColumns();
    for (const RP<ManagerCertEntry>* attrEntry : held) {
        if (!attrEntry || !*attrEntry || !(*attrEntry)->isAttributeCertificate())
            continue;
        // Added in step with the row and under the same filter, so that a row number is also the
        // index into entries.
        entries.addCopy(*attrEntry);
        addRowFor((*attrEntry)->attrCert);
    }
    entryMode = true;
    if (certList)
        certList->refillRows();
}

void AttrCertSelectZAN::addAttrCertEntry(const RP<ManagerCertEntry>& entry)
{
    CTX_SCOPE("AttrCertSelectZAN::addAttrCertEntry");
    if (!entry || !entry->isAttributeCertificate())
        return;
    // Names from this index on are new. Their columns go to the right end, so cells of existing
    // rows keep their positions: with two known types, a third one takes cell 4.
    const int firstNew = attrTypeNames.count();
    collectTypeNames(entry->attrCert);
    if (certList)
        for (int i = firstNew; i < attrTypeNames.count(); ++i) {
            // Rows already there get an empty cell in the new column.
            certList->addColumn(attrTypeNames[i].wstr(), TYPE_COLUMN_WIDTH, true);
        }
    entries.addCopy(entry);
    addRowFor(entry->attrCert);
    if (certList)
        certList->refillRows();
}

// Resolves a row number by entryMode. A negative or too large row gives false and leaves out
// unchanged. As a side effect the details button is enabled or disabled according to the result.
bool AttrCertSelectZAN::selectionAt(int row, X509AttributeCertificate& out)
{
    bool found = false;
    if (row >= 0 && row < rowCount()) {
        if (entryMode) {
            const RP<ManagerCertEntry>& entry = entries[row];
            if (entry && entry->isAttributeCertificate()) {
                out = entry->attrCert;
                found = true;
            }
        } else {
            out = attrCerts[row];
            found = true;
        }
    }
    if (detailsButton)
        detailsButton->setEnabled(found);
    return found;
}

void AttrCertSelectZAN::handle(DlgItem* sender)
{
    CTX_SCOPE("AttrCertSelectZAN::handle");
    // Before the layout is built the button pointers are null, and a null sender would match them.
    if (!sender)
        return;
    if (sender == detailsButton.get()) {
        X509AttributeCertificate attrCert;
        if (certList && selectionAt(certList->getSelectedIndex(), attrCert))
            DlgCertViewZAN::showAttrCertDialog(nullptr, attrCert, statusTime);
    } else if (sender == addButton.get()) {
        addFromFile();
    }
}

void AttrCertSelectZAN::addFromFile()
{
    CTX_SCOPE("AttrCertSelectZAN::addFromFile");
    DlgFileSave fileDialog;
    fileDialog.initForOpen();
    UniString path;
    const UniString filter(getDlgMsg(DLL_ALL_FILE_FILTER) + getDlgMsg(ATTR_CERT_FILE_FILTER));
    if (!fileDialog.doModal(filter, path, UniString("atz")))
        return;
    // A file of the user's choice: one that does not parse changes nothing (the parse traces why).
    X509AttributeCertificate attrCert;
    if (!attrCert.parse(path))
        return;
    RP<ManagerCertEntry> entry;
    // If the same attribute certificate is already stored, entry becomes the existing one and the
    // store does not grow.
    X509Manager::getInstance()->addAttrCert(entry, attrCert);
    addAttrCertEntry(entry);
}

void AttrCertSelectZAN::handleNum(DlgItem* sender, int number)
{
    CTX_SCOPE("AttrCertSelectZAN::handleNum");
    if (!certList || sender != certList.get())
        return;
    if (number == 0) {
        X509AttributeCertificate attrCert;
        if (selectionAt(certList->getSelectedIndex(), attrCert))
            showAttrCertDialogNow(nullptr, attrCert);
    } else if (number == 1) {
        // In entry mode the rows are read from entries, so attrCerts can take the selection:
        // selecting rows 0 and 2 leaves copies of those two, in that order if getSelectedRows
        // gives it.
        attrCerts.clear();
        std::vector<int> selected;
        certList->getSelectedRows(selected);
        for (size_t i = 0; i < selected.size(); ++i) {
            X509AttributeCertificate attrCert;
            if (!selectionAt(selected[i], attrCert))
                continue;
            ctxPrintf(ctx, "Selected AttributeCertificate=%d/%s", static_cast<int>(i + 1),
                      attrCert.getInfo().getSerialNumber().c_str());
            attrCerts.addCopy(attrCert);
        }
    }
}
