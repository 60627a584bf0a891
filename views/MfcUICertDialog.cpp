/*
 * Shows one certificate or attribute certificate: signature and validity state, fingerprints, a
 * filtered list of its entries with a detail text, and buttons for further actions. Both init
 * methods store their object and meet in init, which proves the status if needed, reads the data,
 * builds the areas and fills the list. The group boxes read the status member, so it must be
 * settled before they are built. Afterwards the handlers call back into the dialog: a new view
 * rebuilds the list, a selected row changes the detail text, and a button starts a check, an
 * installation or a viewer for the issuer.
 */
#include "views/MfcUICertDialog.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "crypto/HashDigest.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/text/Time.h"
#include "gui/DlgFont.h"
#include "gui/DlgMessageBox.h"
#include "gui/DlgRaster.h"
#include "gui/GroupBoxAS.h"
#include "gui/Label.h"
#include "gui/ListControl.h"
#include "gui/MUIFixedValues.h"
#include "gui/MfcUIManageIcons.h"
#include "views/CertSelectBaseZAN.h"
#include "views/DlgCertViewZAN.h"
#include "x509/store/CertStatusProof.h"
#include "x509/store/X509Manager.h"

#include <algorithm>

namespace {

// The view combo's entries, in combo order; the last only for an attribute certificate.
struct ViewEntry {
    unsigned code;
    int textId;
};
// The order matters: init selects combo position 1 for VIEW_TBS. Keeping the attribute entry last
// leaves the positions of the others the same for both kinds of certificate.
constexpr ViewEntry VIEW_ENTRIES[] = {
    {CertDlg::VIEW_ALL, CE_CERT_ALL},
    {CertDlg::VIEW_TBS, CE_CERT_TBS},
    {CertDlg::VIEW_SIGNATURE, CE_CERT_TBS_SIG},
    {CertDlg::VIEW_EXTENSIONS, CE_CERT_EXTENSIONS},
    {CertDlg::VIEW_ATTRIBUTES, CE_CERT_ATTRIBUTES},
};

// Names of the hash kinds of getHashEnum, by kind.
const wchar_t* const HASH_NAMES[] = {L"SHA-1", L"SHA-224", L"SHA-256", L"SHA-384",
                                     L"SHA-512", L"MD5",     L"MD2",     L"RIPEMD-160"};

// Identifiers are written with blanks between the numbers, the form getHashEnum and
// getSubjectLabel are given here.
const char* const SHA1_OID = "1 3 14 3 2 26";
const char* const COMMON_NAME_OID = "2 5 4 3";

// The catalog text with each "%ls" replaced, in order, by the next argument. Catalog texts are
// never used as format strings.
std::wstring fillIn(std::wstring text, std::initializer_list<std::wstring> arguments)
{
    size_t from = 0;
    for (const std::wstring& argument : arguments) {
        const size_t at = text.find(L"%ls", from);
        // Surplus arguments are dropped; surplus placeholders stay in the text as they are.
        if (at == std::wstring::npos)
            break;
        text.replace(at, 3, argument);
        // The search goes on behind the inserted text, so a "%ls" inside an argument is not
        // filled. "A %ls B %ls" with the arguments "%ls" and "x" gives "A %ls B x": the first hit
        // is at 2, the search resumes at 5 and finds the one at 8.
        from = at + argument.size();
    }
    return text;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

RP<GroupBoxAS> makeGroupBox(int titleId, DlgItem* content, double bottomMargin)
{
    RP<GroupBoxAS> box(new GroupBoxAS(getCertMsg(titleId), nullptr, DlgSize{10, 10}));
    box->setItem(content);
    box->margins = DlgMargins{0.5, 0.2, 0.5, bottomMargin};
    return box;
}

// The width a list cell needs for the text, with room for the cell's inner margins.
double cellWidth(const std::wstring& text) { return calcTextSize(UniString(text), false, nullptr).width + 1.5; }

// The usable width inside a group box of width w.
double innerBoxWidth(double w) { return w - (GroupBoxAS::horizontalFrame() + 1); }

} // namespace

MfcUICertDialog::MfcUICertDialog() = default;

// The information button of the qualified box is not in the list below, because its handler is
// made without a pointer to this dialog.
MfcUICertDialog::~MfcUICertDialog()
{
    // The handlers hold plain pointers to this dialog: cut them before the items go.
    for (Button* button : {ldapButton.get(), ocspButton.get(), installButton.get(), parentButton.get()})
        if (button)
            button->clickHandler = nullptr;
    // Combo and list are null when the dialog goes away before init has built the middle area.
    if (viewCombo)
        viewCombo->selChangeHandler = nullptr;
    if (rowList)
        rowList->selChangeHandler = nullptr;
}

void MfcUICertDialog::initCert(const X509Certificate& certificate, CertStatusInfo& statusInfo, TimeItem time,
                               double w)
{
    cert = certificate;
    isAttrCert = false;
    init(statusInfo, time, w);
}

void MfcUICertDialog::initAttrCert(const X509AttributeCertificate& certificate, CertStatusInfo& statusInfo,
                                   TimeItem time, double w)
{
    // The cert member is not filled on this path; isAttrCert tells the shared code which of the
    // two members holds the data.
    attrCert = certificate;
    isAttrCert = true;
    init(statusInfo, time, w);
}

// The order of the steps is fixed: the status is settled and copied first, then the applies flags
// are set, because the group boxes and the button row read them. The list can be filled only after
// buildMiddle has made it, and the buttons can be enabled only after buildButtons.
void MfcUICertDialog::init(CertStatusInfo& statusInfo, TimeItem time, double w)
{
    CTX_SCOPE("MfcUICertDialog::init");
    ctxPrintf(ctx, "Starte Initialisierung CertDlg");
    // Each of the four helpers is optional. A missing one is only logged here, and the buttons
    // that depend on one are then not made.
    InstallCertInterface* install = getInstallCertIfc();
    if (!install)
        ctxPrintf(ctx, "Kein instCertIfc");
    UiLdapInterface* ldap = getLdapIfc();
    if (!ldap)
        ctxPrintf(ctx, "Kein ldapIfc");
    UiOcspInterface* ocsp = getOcspIfc();
    if (!ocsp)
        ctxPrintf(ctx, "Kein ocspIfc");
    UiTCInterface* tc = getTCIfc();
    if (!tc)
        ctxPrintf(ctx, "Kein tcIfc");

    setScrollable(true);
    setAreaFlags(false, false, false, false);  // the areas keep their own heights
    width = w;
    // The columns have margins of 0.5 on the left and right, so their content is 1 narrower than
    // the dialog.
    const double inner = w - 1;

    X509Manager* manager = X509Manager::getInstance();
    // The store hands its entry back through the first argument; later steps test it for null
    // before they use it.
    if (isAttrCert)
        manager->addAttrCert(entry, attrCert);
    else
        manager->getOrAddEntry(entry, cert, true, true);

    proofTime = time;
    const std::string timeText = proofTime.getTimeText();
    // A proof is reused only for exactly the same time text. A record proofed for
    // "20250315143000Z" is proofed again when the viewer is opened for "20250315143001Z".
    if (statusInfo.certStatusIsProofed && statusInfo.timeInfo.timeToCheckAgainst == timeText) {
        ctxPrintf(ctx, "Verwende geprüften Status");
    } else {
        ctxPrintf(ctx, "Status noch nicht geprüft / Prüfe...(Parents %d).", 0);
        ctxPrintf(ctx, "vs.certStatusIsProofed : %s", boolText(statusInfo.certStatusIsProofed));
        ctxPrintf(ctx, "vs.timeToCheckAgainst : %s", statusInfo.timeInfo.timeToCheckAgainst.c_str());
        ctxPrintf(ctx, "proof time            : %s", timeText.c_str());
        if (statusInfo.timeInfo.signTime)
            proofTime.setFile(statusInfo.timeInfo.timeToCheckAgainst);
        else
            proofTime.setName(statusInfo.timeInfo.timeToCheckAgainst);
        CertStatusProof proof(proofTime);
        // Filled by proofCertificate alone, so the trace below reports 0 parents for an attribute
        // certificate.
        ManagerCertEntryList path;
        // An attribute certificate's entry holds no parsed certificate: it has its own proof.
        if (entry && isAttrCert)
            proof.proofAttributeCertificate(entry, statusInfo);
        else if (entry)
            proof.proofCertificate(entry, statusInfo, path);
        if (ctxIsTraced(ctx)) {
            ctxPrintf(ctx, "Prüfung beendet (Parents %d).", path.count());
            for (int i = 0; i < path.count(); ++i)
                ctxPrintf(ctx, "Parent %d %s", i, (*path.at(i))->cert.getSubjectLabel(COMMON_NAME_OID).c_str());
        }
    }
    // Copied after the proof, so the dialog shows the fresh result. The caller's record was passed
    // by reference and has it as well.
    status = statusInfo;

    // A missing helper makes its flag false, and buildButtons then makes no button. That is why
    // the isEnabled calls further down can use the helper pointer after testing only the button.
    ldapApplies = ldap && ldap->applies(cert);
    ocspApplies = ocsp && ocsp->applies(entry.get());
    if (tc)
        tc->applies(entry.get());

    std::wstring label;
    // The label comes back through the reference and becomes the second half of the window title.
    readCertData(label);
    ctxPrintf(ctx, "readCertData ok ...");

    setMiddle(buildMiddle(inner).get());
    setBottom(buildButtons(inner).get());

    // List and combo are set separately and must agree: position 1 is the second entry of
    // VIEW_ENTRIES, VIEW_TBS. showView itself selects no row.
    showView(VIEW_TBS);
    viewCombo->setCurSel(1);
    ctxPrintf(ctx, "Ende Initialisierung CertDlg");

    // The flag from applies decided whether the button exists; isEnabled decides whether it can be
    // pressed.
    if (ldapButton)
        ldapButton->setEnabled(ldap->isEnabled(cert));
    if (ocspButton)
        ocspButton->setEnabled(ocsp->isEnabled(entry.get()));

    ctxPrintf(ctx, "Zertifikats Subject Label=%s", UniString(label).getAnsiString().c_str());
    const std::wstring kind = isAttrCert ? getLngMsg(LNG_ATTRIBUTE_CERTIFICATE) : getCertMsg(CE_CERT_TITLE_CERT);
    setTitle(kind + L" - " + label);
    ctxPrintf(ctx, "title=%s", UniString(title).getAnsiString().c_str());
}

// Stacks the status boxes, the view combo, the row list and the detail text from top to bottom.
// The first spacer has no height and only holds the column at width w.
RP<DlgItem> MfcUICertDialog::buildMiddle(double w)
{
    RP<ItemColAS> column(new ItemColAS);
    column->margins = DlgMargins{0.5, 0.5, 0.5, 0};
    column->add(new SpaceItemXYHoldSize(w, 0));
    column->add(getSignatureGroupBox(w).get());
    column->add(new SpaceItemXYHoldSize(0, 0.2));
    column->add(getValidityGroupBox(w).get());
    column->add(new SpaceItemXYHoldSize(0, 0.2));
    column->add(getFingerprintGroupBox(w).get());
    column->add(new SpaceItemXYHoldSize(0, 0.2));
    column->add(new SpaceItemXYHoldSize(0, 0.3));

    const std::wstring showText = getCertMsg(CE_LABEL_ANZEIGEN);
    const double labelWidth = calcTextSize(UniString(showText), false, nullptr).width + 1;
    RP<ItemRowAS> viewRow(new ItemRowAS);
    // The spacer takes what the label and the 16 wide combo leave, which moves both to the right
    // edge. With w = 70 and a label width of 10 it is 44 wide.
    viewRow->add(new SpaceItemXYHoldSize(w - labelWidth - 16, 0));
    viewRow->add(new Label(showText, DlgSize{labelWidth, 1.8}));
    viewCombo = new ComboBox(DlgSize{16, 1});
    // Runs parallel to the combo: the code at index i belongs to the entry at position i. An entry
    // that is skipped must therefore be missing from both, or onViewSelected would open the wrong
    // view.
    viewCodes.clear();
    for (const ViewEntry& view : VIEW_ENTRIES) {
        if (view.code == VIEW_ATTRIBUTES && !isAttrCert)
            continue;
        viewCombo->addString(getCertMsg(view.textId));
        viewCodes.push_back(view.code);
    }
    // The handler keeps a plain pointer to the dialog, which the destructor cuts.
    viewCombo->selChangeHandler = new MfcUiCertViewSelecter(this);
    viewRow->add(viewCombo.get());
    column->add(viewRow.get());

    column->add(new Label(getCertMsg(CE_LABEL_INHALT), DlgSize{w, 1.2}));
    rowList = new ListBox(DlgSize{w, 8});
    rowList->selChangeHandler = new MfcUiCertItemSelecter(this);
    column->add(rowList.get());
    column->add(new Label(getCertMsg(CE_LABEL_DETAILS), DlgSize{w, 1.2}));
    detailEdit = new Edit(L"", DlgSize{w, 8});
    detailEdit->multiLine = true;
    detailEdit->autoVScroll = true;
    detailEdit->hScroll = true;
    detailEdit->autoHScroll = true;
    detailEdit->setReadOnly(true);
    column->add(detailEdit.get());

    // Without QCStatus there is no box at all, and qualifiedBox is not set.
    if (status.QCStatus) {
        column->add(new SpaceItemXYHoldSize(0, 0.5));
        qualifiedBox = getQualifiedGroupBox(w);
        column->add(qualifiedBox.get());
        column->add(new SpaceItemXYHoldSize(0.7, 0));
    }
    return column.get();
}

// Makes the buttons that apply and lays them out so that the close button ends at the right edge.
// The ldapApplies and ocspApplies flags must be set before the call. Installing is offered
// whenever its helper exists, but is disabled for an attribute certificate.
RP<DlgItem> MfcUICertDialog::buildButtons(double w)
{
    const double bw = MUIFixedValues::getInstance()->getButtonSize().width;
    const DlgSize buttonSize = MUIFixedValues::getInstance()->getButtonSize();
    // One handler serves all three buttons; handle tells them apart by comparing the sender with
    // the members.
    RP<DlgHandler> handler(new MfcUICertDlgHandler(this));
    RP<ItemColAS> column(new ItemColAS);
    column->margins = DlgMargins{0.5, 1.0, 0.5, 0.5};

    RP<Button> close(new OkButton(getDlgMsg(DLG_BUTTON_CLOSE), buttonSize));
    if (getInstallCertIfc()) {
        installButton = new Button(getCertMsg(CE_BUTTON_INST), buttonSize);
        installButton->clickHandler = handler;
        if (isAttrCert)
            installButton->setEnabled(false);
    }
    if (ldapApplies) {
        ldapButton = new Button(getDlgMsg(DLG_LDAPBUTTONLABEL), buttonSize);
        ldapButton->clickHandler = handler;
    }
    if (ocspApplies) {
        ocspButton = new Button(getDlgMsg(DLG_OCSPBUTTONLABEL), buttonSize);
        ocspButton->clickHandler = handler;
    }

    // The other buttons from the left: for three buttons in all the first two of LDAP, OCSP
    // and install in this order, for four the LDAP button goes in a row of its own above.
    std::vector<Button*> others;
    // The close button counts as the 1. All three others together give 4, so the branch for fewer
    // buttons never collects more than two.
    const int count = 1 + (installButton ? 1 : 0) + (ldapButton ? 1 : 0) + (ocspButton ? 1 : 0);
    if (count == 4) {
        RP<ItemRowAS> top(new ItemRowAS);
        top->add(ldapButton.get());
        column->add(top.get());
        column->add(new SpaceItemXYHoldSize(0, 0.4));
        others = {ocspButton.get(), installButton.get()};
    } else {
        for (Button* button : {ldapButton.get(), ocspButton.get(), installButton.get()})
            if (button)
                others.push_back(button);
    }

    buttonRow = new ItemRowAS;
    // Each case fills the width w exactly, whatever the number of buttons.
    if (others.empty()) {
        buttonRow->add(new SpaceItemXYHoldSize(w - bw, 0));
    } else if (others.size() == 1) {
        buttonRow->add(others[0]);
        buttonRow->add(new SpaceItemXYHoldSize(w - 2 * bw, 0));
    } else {
        // Two equal gaps between three buttons: with w = 70 and bw = 10 the gap is 20, and 10 + 20
        // + 10 + 20 + 10 is 70 again. The row below a separate LDAP button is laid out here too.
        const double gap = (w - 3 * bw) / 2;
        buttonRow->add(others[0]);
        buttonRow->add(new SpaceItemXYHoldSize(gap, 0));
        buttonRow->add(others[1]);
        buttonRow->add(new SpaceItemXYHoldSize(gap, 0));
    }
    buttonRow->add(close.get());
    column->add(buttonRow.get());
    return column.get();
}

// Lays out a state icon with its text beside it across the width g, and below, when given, in a
// line of its own. The signature box uses that for the parent button; the validity box passes
// null.
RP<DlgItem> MfcUICertDialog::statusRow(HICON iconHandle, const UniString& text, double g, RP<DlgItem> below)
{
    RP<ItemColAS> content(new ItemColAS);
    content->add(new SpaceItemXYHoldSize(g, 0));
    RP<ItemRowAS> row(new ItemRowAS);
    RP<Icon> icon(new Icon(0, 32));
    icon->setIcon(iconHandle, false);
    // Gives the icon a text for its state, so the state is not told by the picture alone.
    icon->setDescription(MfcUIManageIcons::getSingleton()->stateText(iconHandle));
    icon->setPixelSize(32, 32);
    row->add(icon.get());
    row->add(new SpaceItemXYHoldSize(1, 0));
    // What is left beside the icon, the spacer of 1 and a reserve of 0.5. With g = 60 and an icon
    // 4 wide the text gets 54.5.
    const double textWidth = g - (icon->getSize().width + 1) - 0.5;
    RP<ItemColAS> textColumn(new ItemColAS);
    textColumn->add(new SpaceItemXYHoldSize(0, 0.2));
    textColumn->add(new FormattedLabel(text, textWidth, false, false));
    row->add(textColumn.get());
    content->add(row.get());
    if (below)
        content->add(below.get());
    return content.get();
}

RP<DlgItem> MfcUICertDialog::getSignatureGroupBox(double w)
{
    CTX_SCOPE("MfcUICertDialog::getSignatureGroupBox");
    const double g = innerBoxWidth(w);
    MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
    HICON icon;
    // This flag alone picks the icon, while the text beside it also depends on the path and on
    // self-signing.
    if (status.signatureStatusHD) {
        ctxPrintf(ctx, "signOK && hasFullVerifiedCertPath");
        icon = icons->getIcon4();
    } else {
        ctxPrintf(ctx, "!(signOK && hasFullVerifiedCertPath)");
        icon = icons->getIcon5();
    }
    RP<DlgItem> parentRow;
    // A self-signed certificate is its own issuer, so it gets no parent button. Otherwise the
    // store entry must already know a path, as showParent works from the entry.
    if (!status.isSelfSigned && entry && entry->getCertPathLength() > 0) {
        ctxPrintf(ctx, "hasParent...");
        ctxPrintf(ctx, "isNotParent && hasParent...");
        const DlgSize buttonSize = MUIFixedValues::getInstance()->getButtonSize();
        parentButton = new Button(getCertMsg(CE_SHOWPARENT_BUTTON), buttonSize);
        parentButton->clickHandler = new MfcUICertDlgHandler(this);
        RP<ItemRowAS> row(new ItemRowAS);
        row->add(new SpaceItemXYHoldSize(g - buttonSize.width, 0));
        row->add(parentButton.get());
        parentRow = row.get();
    }
    return makeGroupBox(CE_CERT_SIGNATURE_VALIDITY, statusRow(icon, getSignatureText(), g, parentRow).get(), 0.5)
        .get();
}

RP<DlgItem> MfcUICertDialog::getValidityGroupBox(double w)
{
    const double g = innerBoxWidth(w);
    MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
    HICON icon = status.validityStatusHD ? icons->getIcon4() : icons->getIcon5();
    return makeGroupBox(CE_CERT_TITLE_VALIDITY, statusRow(icon, getValidityText(), g, nullptr).get(), 0).get();
}

// Gives up to two rows of hash name and hex text: SHA-1 first, then the hash belonging to the
// signature algorithm. A signature with SHA-256 gives a SHA-1 and a SHA-256 row, one with SHA-1 a
// single row. The first step that fails ends the list, so a failure with SHA-1 leaves it empty.
std::vector<std::pair<std::wstring, std::wstring>> MfcUICertDialog::fingerprintRows(const ByteBuffer& data,
                                                                                   const std::string& signatureOid)
{
    std::vector<std::pair<std::wstring, std::wstring>> out;
    const std::string oids[2] = {SHA1_OID, signatureOid};
    for (int i = 0; i < 2; ++i) {
        int kind = -1;
        if (!getHashEnum(oids[i], &kind))
            break;
        // The SHA-1 row is already there from the first pass.
        if (i == 1 && kind == HASH_SHA1)
            break;
        ByteBuffer digest;
        if (!HashDigest::init(digest, oids[i], data) || digest.size() == 0)
            break;
        // kind is the index into HASH_NAMES, so a kind beyond the table ends the list instead of
        // reading past it.
        if (kind < 0 || kind >= static_cast<int>(std::size(HASH_NAMES)))
            break;
        std::wstring text;
        for (int b = 0; b < digest.size(); ++b) {
            // High half first, then the low one: the byte 0xA7 gives the digits for 10 and 7. With
            // the blank that makes three characters per byte, 60 for the 20 bytes of SHA-1.
            text += static_cast<wchar_t>(hexDigit(digest[b] >> 4));
            text += static_cast<wchar_t>(hexDigit(digest[b] & 0x0F));
            text += L' ';
        }
        out.emplace_back(HASH_NAMES[kind], text);
    }
    return out;
}

RP<DlgItem> MfcUICertDialog::getFingerprintGroupBox(double w)
{
    const double g = innerBoxWidth(w);
    RP<DlgRaster> content(new DlgRaster);
    content->addRow(new SpaceItemXYHoldSize(g, 0));
    fingerprintList = new ListControlMSplit(L"MfcUICertDialog", g, 5.6);
    fingerprintList->addExStyle(0x200);
    ByteBuffer data;
    std::string signatureOid;
    // Both kinds of certificate are reduced to the same two inputs, the bytes to hash and the
    // identifier of the signature algorithm, so the rest needs no distinction.
    if (isAttrCert) {
        attrCert.getASN1Object().getData(data);
        signatureOid = attrCert.getSignatureAlgorithm().algorithm.oid;
    } else {
        data = cert.encoded;
        signatureOid = cert.signatureAlgorithm.algorithm.oid;
    }
    const auto fingerprints = fingerprintRows(data, signatureOid);
    // The algorithm column is wide enough for its names; a digest longer than the fingerprint
    // column wraps in it (at the blanks between the bytes), so every value reads in full.
    const std::wstring algorithmTitle = getCertMsg(CE_FINGER_PRINT_ALGORITHM);
    const std::wstring fingerprintTitle = getCertMsg(CE_FINGER_PRINT);
    // Starts from a tenth of the width or the title, whichever is wider, and grows with the names.
    // With g = 60 the start is 6; a name that needs 8.5 raises it to 8.5. The names are measured
    // first because addColumn takes the final width.
    double algorithmWidth = std::max(g * 0.1, cellWidth(algorithmTitle));
    for (const auto& [name, text] : fingerprints)
        algorithmWidth = std::max(algorithmWidth, cellWidth(name));
    fingerprintList->setWrapTexts(true);
    fingerprintList->addColumn(algorithmTitle, algorithmWidth, true);
    fingerprintList->addColumn(fingerprintTitle, std::max(g * 0.88, cellWidth(fingerprintTitle)), true);
    for (const auto& [name, text] : fingerprints) {
        ListRow row;
        row.addCopy(ListControlValueEntry(name, -1));
        row.addCopy(ListControlValueEntry(text, -1));
        fingerprintList->addRow(row);
    }
    content->addRow(fingerprintList.get());
    return makeGroupBox(CE_FINGER_PRINT, content.get(), 0.5).get();
}

RP<DlgItem> MfcUICertDialog::getQualifiedGroupBox(double w)
{
    CTX_SCOPE("MfcUICertDialog::getQualifiedGroupBox");
    const double g = innerBoxWidth(w);
    // Only the trace depends on this test; icon and layout are the same in both cases.
    if (status.QCStatus && status.validityStatusHD)
        ctxPrintf(ctx, "hasQC && hasFullVerifiedCertPath");
    else
        ctxPrintf(ctx, "!(hasQC && hasFullVerifiedCertPath)");
    RP<DlgRaster> content(new DlgRaster);
    content->addRow(new SpaceItemXYHoldSize(g, 0));
    RP<DlgRaster> row(new DlgRaster);
    MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
    RP<Icon> icon(new Icon(0, 32));
    icon->setIcon(icons->getIcon10(), false);
    icon->setDescription(icons->stateText(icons->getIcon10()));
    icon->setPixelSize(32, 32);
    row->addCol(icon.get());
    row->addCol(new SpaceItemXYHoldSize(1, 0));
    RP<DlgRaster> textRaster(new DlgRaster);
    textRaster->addRow(new SpaceItemXYHoldSize(0, 0.2));
    textRaster->addRow(new FormattedLabel(getQualifiedText(), g - (icon->getSize().width + 1) - 0.5, false, false));
    row->addCol(textRaster.get());
    content->addRow(row.get());
    RP<DlgRaster> buttonRaster(new DlgRaster);
    qualifiedInfoButton = new Button(getCertMsg(CE_LABEL_INFORMATION), MUIFixedValues::getInstance()->getButtonSizeMid());
    // This handler needs nothing from the dialog, since it shows a fixed explanation.
    qualifiedInfoButton->clickHandler = new MfcUICertDialogVQZ;
    buttonRaster->addCol(qualifiedInfoButton.get());
    content->addRow(buttonRaster.get(), 2);
    return makeGroupBox(CE_QUALIFIED_GRPTITLE, content.get(), 0.5).get();
}

// Fills the list with the rows that belong to the view and returns their number. visibleRows maps
// list positions back to rows: if only rows 1 and 3 are listed it holds {1, 3}, and list position
// 1 stands for rows[3]. List and map must change together.
int MfcUICertDialog::showView(unsigned viewCode)
{
    rowList->resetContent();
    visibleRows.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!isListed(rows[i], viewCode))
            continue;
        rowList->addString(listText(rows[i]));
        visibleRows.push_back(static_cast<unsigned>(i));
    }
    return static_cast<int>(visibleRows.size());
}

void MfcUICertDialog::onViewSelected()
{
    const int position = viewCombo->getCurSel();
    // Covers a combo without a selection as well as a position without a code.
    if (position < 0 || position >= static_cast<int>(viewCodes.size()))
        return;
    if (showView(viewCodes[static_cast<size_t>(position)]) > 0) {
        // The detail text is set here directly, as showView touches only the list. The count above
        // 0 guarantees that visibleRows[0] exists.
        rowList->setCurSel(0, true);
        detailEdit->setText(rows[visibleRows[0]].detail);
    }
}

// Translates the list position through visibleRows. Without a valid selection the detail text is
// cleared, so it does not go on showing a row that is no longer selected.
void MfcUICertDialog::onRowSelected()
{
    const int index = rowList->getCurSel();
    if (index >= 0 && index < static_cast<int>(visibleRows.size()))
        detailEdit->setText(rows[visibleRows[static_cast<size_t>(index)]].detail);
    else
        detailEdit->setText(L"");
}

void MfcUICertDialog::handle(DlgItem* sender)
{
    CTX_SCOPE("MfcUICertDialog::handle");
    // Needed before the comparisons: a button that was not made is a null pointer, so a null
    // sender would match it and start its action.
    if (!sender)
        return;
    if (sender == ldapButton.get()) {
        if (UiLdapInterface* ldap = getLdapIfc()) {
            // The window takes no input while the check runs, so a second click cannot start
            // another one.
            EnableWindow(FALSE);
            ldap->check(cert, UniString(proofTime.getTimeText()));
            EnableWindow(TRUE);
        }
    } else if (sender == ocspButton.get()) {
        if (UiOcspInterface* ocsp = getOcspIfc()) {
            EnableWindow(FALSE);
            ocsp->check(entry.get(), proofTime.getTimeText());
            if (entry) {
                // The entry belongs to the store, so its status is copied under the store's lock.
                // The block ends the lock right after the copy.
                X509Manager::Lock lock;
                status = *entry->getStatus();
            }
            EnableWindow(TRUE);
        }
    } else if (sender == installButton.get()) {
        if (InstallCertInterface* install = getInstallCertIfc(); install && entry)
            install->installCert(entry->cert);  // its result is not shown
    } else if (sender == parentButton.get()) {
        showParent();
    }
}

// Looks up the issuer and opens a second viewer on top of this one. That viewer can open its own
// parent in turn, so the user can climb the path one certificate at a time. Without an entry or a
// parent nothing opens.
void MfcUICertDialog::showParent()
{
    CTX_SCOPE("MfcUICertDialog::showParent");
    if (!entry)
        return;
    X509Manager* manager = X509Manager::getInstance();
    ManagerCertEntryList parents;
    {
        // The other compare mode is meant for the lookup alone, so the scope object lives only in
        // this block.
        X509Manager::CompareModeScope mode(cert.isTCCertificate() ? X509Manager::COMPARE_VALUES
                                                                  : X509Manager::COMPARE_BYTES);
        entry->getCertPath(parents);
        // Second attempt: when the entry has no path to give, the store is searched for one
        // starting from the certificate.
        if (parents.count() == 0)
            X509Certificate::hasFullCertPath(*manager, cert, parents);
    }
    // Sets bytes explicitly, whatever mode the scope object leaves behind, before the next viewer
    // runs.
    manager->setCompareMode(X509Manager::COMPARE_BYTES);
    if (parents.count() == 0) {
        ctxPrintf(ctx, "parents.size () == 0");
        return;
    }
    // The reference keeps the issuer's entry alive during the nested modal run.
    RP<ManagerCertEntry> issuer = *parents.at(0);
    CertStatusInfo issuerStatus;
    {
        X509Manager::Lock lock;
        // A local copy lets the lock end before the modal run, and the nested viewer writes its
        // results into this copy.
        issuerStatus = *issuer->getStatus();
    }
    TimeItem issuerTime(issuerStatus.timeInfo.signTime, issuerStatus.timeInfo.timeToCheckAgainst);
    DlgCertViewZAN::showCertDialog(nullptr, issuer->cert, issuerStatus, issuerTime);
}

// Releases the window again on a notification; before the window is created there is nothing to
// enable.
void MfcUICertDialog::update(Observable*)
{
    if (m_hWnd)
        EnableWindow(TRUE);
}

MfcUICertDialog* MfcUICertDialog::topmost()
{
    // The cast gives null when the topmost dialog is of another type, so callers must test the
    // result.
    return dynamic_cast<MfcUICertDialog*>(DlgContextHandler::getDefaultContext()->getTopMost());
}

// The full path is tested first; without it signatureStatusHD is not looked at. A self-signed
// certificate without a full path gets the bare "not verified" text, as a remark on a missing path
// is added only for others.
UniString MfcUICertDialog::getSignatureText(const CertStatusInfo& s)
{
    std::wstring text;
    if (!s.hasFullCertPath) {
        // Without a full path the signature counts as not verified.
        text = getCertMsg(CE_SIGNATURE_NOTVERIFIED);
        if (!s.isSelfSigned)
            text += getCertMsg(CE_SIGNATURE_HASNOFULLPATH);
    } else if (s.isSelfSigned) {
        text = getCertMsg(s.signatureStatusHD ? CE_SIGNATURE_VERIFIED_ROOT : CE_SIGNATURE_NOTVERIFIED_ROOT);
    } else {
        text = getCertMsg(s.signatureStatusHD ? CE_SIGNATURE_VERIFIED : CE_SIGNATURE_NOTVERIFIED) +
               getCertMsg(CE_SIGNATURE_HASFULLPATH);
    }
    return UniString(text);
}

// Joins three parts: the validity model, the result for the point in time, and a closing verdict
// on the whole path. The middle part is nested, since the text for the point in time is filled
// first and then put into the sentence around it.
UniString MfcUICertDialog::getValidityText(const CertStatusInfo& s)
{
    CTX_SCOPE("MfcUICertDialog::getValidityText");
    s.dump(ctx, 0);
    std::wstring text = fillIn(getCertMsg(CE_VALIDITY_STATEMENT_MODEL_MAIN),
                               {getCertMsg(s.timeInfo.schale ? CE_VALIDITY_STATEMENT_MODEL_SHELL
                                                             : CE_VALIDITY_STATEMENT_MODEL_CHAIN)});
    const std::wstring timeText = UniString(Time::asn1Time2guiTime(s.timeInfo.timeToCheckAgainst, false)).wstr();
    std::wstring pointInTime;
    // With signTime the text names the time and the item it comes from, a file or a certificate;
    // otherwise it gives the time alone, as local time.
    if (s.timeInfo.signTime) {
        const std::wstring item = fillIn(getCertMsg(s.timeInfo.isFile ? CE_VALIDITY_STATEMENT_CURRENT_ITEM_FILE
                                                                      : CE_VALIDITY_STATEMENT_CURRENT_ITEM_CERT),
                                         {s.timeInfo.name.wstr()});
        // fillIn works from left to right, so the catalog text must have the time before the item.
        pointInTime = fillIn(getCertMsg(CE_VALIDITY_STATEMENT_CURRENT_SIGN), {timeText, item});
    } else {
        pointInTime = fillIn(getCertMsg(CE_VALIDITY_STATEMENT_CURRENT_LOCAL), {timeText});
    }
    // Each result other than INSIDE_PERIOD gives the failed text, without telling too early from
    // too late.
    const int result = s.validityResult == CertStatusInfo::INSIDE_PERIOD ? CE_VALIDITY_STATEMENT_CURRENT_RES_OK
                                                                         : CE_VALIDITY_STATEMENT_CURRENT_RES_FAILED;
    text += fillIn(getCertMsg(CE_VALIDITY_STATEMENT_CURRENT_MAIN), {pointInTime, getCertMsg(result)});
    // The order sets the priority: a missing path hides a failed check, and a failed check hides
    // self-signing. A self-signed certificate with a full path and a false validityStatusHD gets
    // the failed text.
    if (!s.hasFullCertPath)
        text += getCertMsg(CE_VALIDITY_STATEMENT_PATH_NOTFULL);
    else if (!s.validityStatusHD)
        text += getCertMsg(CE_VALIDITY_STATEMENT_RES_FAILED);
    else if (s.isSelfSigned)
        text += getCertMsg(CE_VALIDITY_STATEMENT_RES_OK_SELFSIGNED);
    else
        text += getCertMsg(CE_VALIDITY_STATEMENT_RES_OK);
    return UniString(text);
}

// The two halves are chosen independently, so QCStatus and the full path give four possible texts.
UniString MfcUICertDialog::getQualifiedText(const CertStatusInfo& s)
{
    return UniString(getCertMsg(s.QCStatus ? CE_QUALIFIED_HASQC : CE_QUALIFIED_HASNOQC) +
                     getCertMsg(s.hasFullCertPath ? CE_QUALIFIED_HASFULL : CE_QUALIFIED_HASNOFULL));
}

void MfcUICertDialogVQZ::handle(DlgItem*)
{
    DlgInfoBox box;
    box.showInfo(CertSelectBaseZAN::qualificationExplanation());
}
