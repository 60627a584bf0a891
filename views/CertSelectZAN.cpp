/*
 * Keeps two lists of certificate records in step with the lists part that displays them and with
 * the observers that follow the selection. Refills and selection events both end in
 * showCurrentCertStatus, which reads the selected row back from the lists part, finds its record
 * through recordAt, has the status worked out if needed, writes texts and icons and then tells the
 * observers. The detail and attribute handlers work on the index stored there. While the lists'
 * windows are being created, events are dropped; the selection held before is put back afterwards.
 */
#include "views/CertSelectZAN.h"

#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "gui/GroupBoxAS.h"
#include "gui/MfcUIManageIcons.h"
#include "views/DlgAttrCertList.h"
#include "views/DlgCertViewZAN.h"
#include "x509/extensions/Extensions.h"
#include "x509/extensions/KeyUsage.h"
#include "x509/store/CertStatusProof.h"

#include <algorithm>

// The item buildPage returns: it holds the lists part's window and, once that window and its
// lists exist, puts the selection back where the selection object wants it.
class CertSelectZAN::CreationHook : public HoldItem {
public:
    explicit CreationHook(CertSelectZAN* owner) : owner(owner) {}
    bool create(DialogInterface* parent) override
    {
        // Taken before the windows are made, so the row to restore does not depend on anything
        // that runs inside create.
        const int intended = owner->selectedIndex;
        owner->creating = true;
        const bool ok = HoldItem::create(parent);
        // Has to be false again before itemsCreated runs, or update would also drop a selection
        // event raised by the restore.
        owner->creating = false;
        owner->itemsCreated(intended);
        return ok;
    }
    // The hook has no window of its own and hands out that of the held item, or null while it
    // holds none.
    CWnd* getCWnd() override { return getItem() ? getItem()->getCWnd() : nullptr; }

private:
    CertSelectZAN* owner;
};

namespace {

const char* const COMMON_NAME = "2 5 4 3";
const char* const ORGANISATION = "2 5 4 10";

// Identifiers are written as decimal components separated by blanks and are compared as whole
// strings with the oid text of an unknown extension.
const char* const MONETARY_LIMIT = "1 3 36 8 3 4";
const char* const RESTRICTION = "1 3 36 8 3 8";

// The separator goes in front of every entry but the first, so usages A and B give "A,\r\nB" and a
// single usage has no trailing comma.
void appendUsage(std::wstring& usage, int textId)
{
    if (!usage.empty())
        usage += L",\r\n";
    usage += getCertMsg(textId);
}

// The certificate carries a monetary limit or a restriction: one read, or one that cannot be
// read (an entry of either identifier that its class did not take, a second one among them, or
// an entry whose identifier cannot be read, which may be either). A limit nobody can read is
// still a limit.
bool carriesRestriction(const Extensions& extensions)
{
    if (extensions.restriction || extensions.monetaryLimit)
        return true;
    return std::any_of(extensions.unknownExtensions.begin(), extensions.unknownExtensions.end(),
                       [](const UnknownExtension& unknown) {
                           return unknown.identifierUnread || unknown.oid.oid == MONETARY_LIMIT ||
                                  unknown.oid.oid == RESTRICTION;
                       });
}

} // namespace

CertSelectZAN::CertSelectZAN(const std::string& name, bool showRestrictions)
    : certList(name, showRestrictions, false)
{
    // Shared handles of the icon table: never destroyed here.
    MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
    // The signature line and the validity line draw on the same two icons; the qualification line
    // has a pair of its own.
    signOkIcon = icons->getIcon1();
    signFailIcon = icons->getIcon2();
    validOkIcon = icons->getIcon1();
    validFailIcon = icons->getIcon2();
    qualifiedIcon = icons->getIcon6();
    notQualifiedIcon = icons->getIcon7();
}

CertSelectZAN::~CertSelectZAN() = default;

// Only the first call builds anything. Later calls return the item kept in page and ignore their
// arguments, so the sizes and switches of the first call stay in force.
DlgItem* CertSelectZAN::buildPage(double width, double height, double marginLeft, double marginTop,
                                  double marginRight, double marginBottom, bool showIssuers, bool appendUsageText,
                                  bool, bool attrCertsEnabled)
{
    CTX_SCOPE("CertSelectZAN::buildPage");
    if (page)
        return page.get();
    // Must be set before setUserCerts runs below, because recordAt reaches issuer records only
    // while this is true.
    showIssuerList = showIssuers;
    ObjList<UniString> titles;
    // The column order has to match the order in which rowsOf adds the texts of a row: subject,
    // issuer, serial number.
    for (int id : {CE_CERT_SUBJECT_INFO, CE_CERT_ISSUER_INFO, CE_CERT_SERIAL_NUMBER})
        titles.addCopy(UniString(getCertMsg(id)));
    // Placed behind the early return, so this object registers with the lists part once, however
    // often buildPage is called.
    certList.addObserver(this);
    DlgItem* lists = certList.buildPage(width, height, marginLeft, marginTop, marginRight, marginBottom,
                                        UniString(getCertMsg(CE_CERT_CERTSTATUS)), titles,
                                        UniString(getCertMsg(CE_LABEL_INFORMATION)), UniString(getCertMsg(CE_LABEL_DETAILS)),
                                        UniString(getDlgMsg(DLG_CERTSELECT_BUTTON_ATTRIBUTECERTS)), showIssuerList,
                                        appendUsageText, true, attrCertsEnabled);
    RP<CreationHook> hook(new CreationHook(this));
    hook->setItem(lists);
    page = hook.get();
    // Sends the records handed in so far to the new page. A temporary list is passed because
    // setUserCerts assigns its argument to userCerts, and without it source and target would be
    // the same object.
    setUserCerts(ObjList<CardSignerInfo>(userCerts));
    return page.get();
}

void CertSelectZAN::itemsCreated(int intended)
{
    CTX_SCOPE("CertSelectZAN::itemsCreated");
    certList.setInitialSelection(intended);
    certList.selectRow(intended, true);
    // Comes last because it reads the selection back from the lists: the intended row must already
    // be selected, or another row's status would be shown and reported.
    showCurrentCertStatus();
}

void CertSelectZAN::addSelectionObserver(CSObserveSelectedCert* observer)
{
    if (!observer)
        return;
    // Removing the pointer first keeps it unique and moves it to the end: with A, B registered,
    // adding A again gives B, A. Observers are not owned, so each must stay alive for as long as
    // it is registered.
    selectionObservers.erase(std::remove(selectionObservers.begin(), selectionObservers.end(), observer),
                             selectionObservers.end());
    selectionObservers.push_back(observer);
}

namespace {

// Makes one row per record in the same order, including records whose certificate did not parse.
// Skipping one would shift the later rows against the indices that recordAt resolves.
ObjList<CertSelectBaseZAN::ListBoxRowInfo> rowsOf(const ObjList<CardSignerInfo>& records)
{
    ObjList<CertSelectBaseZAN::ListBoxRowInfo> rows;
    for (int i = 0; i < records.count(); ++i) {
        const X509Certificate& cert = records.at(i)->certificate;
        CertSelectBaseZAN::ListBoxRowInfo row;
        row.qualified = cert.isQualified();
        row.texts.addCopy(UniString(cert.getSubjectLabel(COMMON_NAME)));
        row.texts.addCopy(UniString(cert.getIssuerLabelA(ORGANISATION)));
        row.texts.addCopy(UniString(cert.getSerialNumber(false, false)));
        rows.addCopy(row);
    }
    return rows;
}

} // namespace

void CertSelectZAN::setUserCerts(const ObjList<CardSignerInfo>& records)
{
    CTX_SCOPE("CertSelectZAN::setUserCerts");
    // The records are stored before the rows are sent, so that a selection event raised while the
    // list is filled already finds the new records in recordAt.
    userCerts = records;
    certList.setUserRows(rowsOf(userCerts));
    showCurrentCertStatus();
}

void CertSelectZAN::setIssuerCerts(const ObjList<CardSignerInfo>& records)
{
    CTX_SCOPE("CertSelectZAN::setIssuerCerts");
    // Stored even while the issuer list is hidden; recordAt then does not give them out.
    issuerCerts = records;
    certList.setIssuerRows(rowsOf(issuerCerts));
    showCurrentCertStatus();
}

// The pointer leads into the stored list, so a status written through it stays with the record. It
// must not be kept across a call that replaces that list.
CardSignerInfo* CertSelectZAN::recordAt(int index, bool* isUser)
{
    // Preset to false, so a caller that gets an issuer record or null never sees a leftover true.
    if (isUser)
        *isUser = false;
    if (index < 0)
        return nullptr;
    if (index < userCerts.count()) {
        if (isUser)
            *isUser = true;
        return userCerts.at(index);
    }
    // With 2 user and 3 issuer records, index 1 is user record 1, index 3 is issuer record 1, and
    // index 5 gives issuer 3, which is past the end and selects nothing.
    const int issuer = index - userCerts.count();
    if (showIssuerList && issuer < issuerCerts.count())
        return issuerCerts.at(issuer);
    return nullptr;
}

void CertSelectZAN::update(Observable*)
{
    if (creating)
        return;  // a list selecting its first row as its window is made
    // The kind of event is asked of certList and not of the argument, so this object must not be
    // registered with a second subject.
    switch (certList.getEventKind()) {
    case CertSelectBaseZAN::EVENT_SELECT:
        showCurrentCertStatus();
        break;
    case CertSelectBaseZAN::EVENT_DETAIL_ALT:
    case CertSelectBaseZAN::EVENT_DETAIL:
        handleCertDetailPressed();
        break;
    case CertSelectBaseZAN::EVENT_ATTR_CERT:
        handleAttrCertPressed();
        break;
    default:
        break;
    }
}

// Used for the status check as well as for the viewer, so an override changes the time for both. A
// record that has already been checked is not checked again for a new time.
TimeItem CertSelectZAN::getStatusTime(int)
{
    return TimeItem();
}

// Without a record, restricted, restrictionText and onlineTitle are left as the caller passed
// them, and restrictionText is otherwise written only when restricted is true. Callers therefore
// have to initialise their variables, as showCurrentCertStatus does.
void CertSelectZAN::getCurrentCertStatus(UniString& usage, bool& signatureOk, UniString& signatureTitle,
                                         bool& validityOk, UniString& validityTitle, bool& qualified,
                                         UniString& qualificationTitle, bool& restricted, UniString& restrictionText,
                                         int& onlineStatus, UniString& onlineTitle)
{
    CTX_SCOPE("CertSelectZAN::getCurrentCertStatus");
    usage = UniString();
    signatureTitle = UniString(getCertMsg(CE_CERT_SIGNATURE_VALIDITY));
    validityTitle = UniString(getCertMsg(CE_CERT_VALIDITY));
    CardSignerInfo* record = recordAt(selectedIndex, nullptr);
    if (!record) {
        ctxPrintf(ctx, "No cert selected");
    } else if (record->status.timeInfo.signTime) {
        ctxPrintf(ctx, "Cert validity signTime");
        validityTitle = UniString(getCertMsg(CE_CERT_VALIDITY_SIGNTIME));
    }
    qualificationTitle = UniString(getCertMsg(CE_PRIMITIVCERT_GRPTITLE));
    if (!record) {
        signatureOk = validityOk = qualified = false;
        onlineStatus = 0;
        return;
    }
    // A certificate that did not parse has nothing to check.
    if (!record->status.certStatusIsProofed && record->certificate.parsed) {
        CertStatusProof proof(getStatusTime(selectedIndex));
        proof.getCertStatus(record->certificate, record->status);
        // Set whatever the outcome was, so a negative result is kept too and selecting the row
        // again does not repeat the check.
        record->status.certStatusIsProofed = true;
    }
    signatureOk = record->status.signatureStatusHD;
    validityOk = record->status.validityStatusHD;
    qualified = record->status.QCStatus;
    onlineStatus = record->status.ocspPerformStatus;

    const Extensions& extensions = record->certificate.tbs.extensions;
    std::wstring usageText;
    // Null when the certificate has no such extension; the usage text then stays empty.
    if (const KeyUsage* keyUsage = extensions.keyUsage.get()) {
        if (keyUsage->nonRepudiation)
            appendUsage(usageText, qualified ? CE_CERT_USAGE_Q_NON_REP : CE_CERT_USAGE_NON_REP);
        if (keyUsage->digitalSignature)
            appendUsage(usageText, CE_CERT_USAGE_DIGITAL_SIGNATURE);
        // Both encipherment bits share one text, so a certificate with both set gets a single
        // entry.
        if (keyUsage->keyEncipherment || keyUsage->dataEncipherment)
            appendUsage(usageText, CE_CERT_USAGE_DATA_ENC_OR_KEY_ENC);
    }
    usage = UniString(usageText);
    if (qualified)
        qualificationTitle = UniString(getCertMsg(CE_QUALIFIED_GRPTITLE));
    // Restrictions count only for a qualified certificate; for others the extensions are not even
    // looked at.
    restricted = qualified && carriesRestriction(extensions);
    if (restricted)
        restrictionText = UniString(getCertMsg(CE_RESTRICTIONS_AVAILABLE_LABLE));
    onlineTitle = UniString(getCertMsg(CE_CERTONLINESTATUS));
}

void CertSelectZAN::showCurrentCertStatus()
{
    CTX_SCOPE("CertSelectZAN::showCurrentCertStatus");
    // This is the only place that changes selectedIndex. The handlers and notifySelectionObservers
    // rely on it, so a changed row has to pass through here before they run.
    selectedIndex = certList.getSelection();
    if (recordAt(selectedIndex, nullptr)) {
        UniString usage, signatureTitle, validityTitle, qualificationTitle, restrictionText, onlineTitle;
        bool signatureOk = false, validityOk = false, qualified = false, restricted = false;
        int onlineStatus = 0;
        getCurrentCertStatus(usage, signatureOk, signatureTitle, validityOk, validityTitle, qualified,
                             qualificationTitle, restricted, restrictionText, onlineStatus, onlineTitle);
        certList.setSignatureText(signatureTitle);
        certList.setValidityText(validityTitle);
        certList.setQualificationText(qualificationTitle, usage);
        certList.appendRestrictionText(restricted ? restrictionText : UniString());
        certList.setOnlineText(onlineTitle);
        certList.setSignatureIcon(signatureOk ? signOkIcon : signFailIcon);
        certList.setValidityIcon(validityOk ? validOkIcon : validFailIcon);
        certList.setQualificationIcon(qualified ? qualifiedIcon : notQualifiedIcon);
        // Status 0 takes the first icon, 3 and 4 the third, and every other value, such as 1 or 2,
        // the second.
        certList.setOnlineIcon(onlineStatus == 0 ? onlineIcon0
                               : (onlineStatus == 3 || onlineStatus == 4) ? onlineIcon2
                                                                          : onlineIcon1);
    } else {
        // With nothing selected, the message that no certificate is present takes the validity
        // line, and null icons replace those of the previous selection.
        certList.setSignatureText(UniString());
        certList.setValidityText(UniString(getCertMsg(CE_CERT_NOCERT_PRESENT)));
        certList.setQualificationText(UniString(), UniString());
        certList.setSignatureIcon(nullptr);
        certList.setValidityIcon(nullptr);
        certList.setQualificationIcon(nullptr);
        certList.setOnlineIcon(nullptr);
    }
    // Runs on both paths and after the display is up to date, so observers also hear of an empty
    // selection, and of a refill that left the index unchanged.
    notifySelectionObservers();
}

void CertSelectZAN::notifySelectionObservers()
{
    bool isUser = false;
    // The record is looked up once for the whole round and points into the stored lists, so an
    // observer must not refill those lists from within its callback.
    const CardSignerInfo* record = recordAt(selectedIndex, &isUser);
    // A copy: an observer may register or remove observers while it is told.
    const std::vector<CSObserveSelectedCert*> observers = selectionObservers;
    // An observer removed during the round is still told, as it is in the copy; it has to stay
    // alive until the loop ends.
    for (CSObserveSelectedCert* observer : observers) {
        if (record)
            observer->setSelection(record->keyInfo, isUser);
        else
            observer->clearSelection();
    }
}

void CertSelectZAN::handleCertDetailPressed()
{
    CTX_SCOPE("CertSelectZAN::handleCertDetailPressed");
    ctxPrintf(ctx, "Selected %d / %d", selectedIndex, userCerts.count());
    CardSignerInfo* record = recordAt(selectedIndex, nullptr);
    if (!record)
        return;
    certList.selectRow(selectedIndex, false);
    ctxPrintf(ctx, "Cert %s", record->certificate.getSubjectLabel(COMMON_NAME).c_str());
    if (!record->certificate.parsed)
        return;
    ctxPrintf(ctx, "show cert dialog...");
    // The status handed over is the one filled in when the row was selected; no check runs here.
    DlgCertViewZAN::showCertDialog(nullptr, record->certificate, record->status, getStatusTime(selectedIndex));
}

void CertSelectZAN::handleAttrCertPressed()
{
    CTX_SCOPE("CertSelectZAN::handleCertDetailPressed");
    ctxPrintf(ctx, "Selected %d / %d", selectedIndex, userCerts.count());
    bool isUser = false;
    CardSignerInfo* record = recordAt(selectedIndex, &isUser);
    // Issuer records are turned away here; attribute certificates are shown for user records only.
    if (!record || !isUser)
        return;
    ctxPrintf(ctx, "Cert %s", record->certificate.getSubjectLabel(COMMON_NAME).c_str());
    // The attributes button stays disabled on both pages, so only a direct call reaches this.
    const StatusTimeItem statusTime = record->status.timeInfo;
    // Certificate and status time are copied, so the calls below do not depend on the stored
    // record.
    const X509Certificate cert = record->certificate;
    UniString title;
    UniString hint;
    // This flag is tested first and wins if useAttrCertSelectList is set as well.
    if (noAttrCertSelection) {
        ctxPrintf(ctx, "Using v_noAttrCertSelection-pattern");
        showAttrCertListPreselected(title, hint, cert, attrCerts, false, statusTime);
    } else if (useAttrCertSelectList) {
        ctxPrintf(ctx, "Using showAttrCertSelectList-pattern");
        showAttrCertSelectList(title, hint, cert, attrCerts, true, statusTime);
    } else {
        ctxPrintf(ctx, "Using !v_getSelection-pattern");
        showAttrCertListOfCert(title, hint, cert, false, statusTime);
    }
}
