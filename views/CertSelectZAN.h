// The certificate selection: the card's certificate records (user certificates and, on the
// certificate page, the card's issuer certificates) shown through the lists part
// (CertSelectBaseZAN), the three status lines of the selected certificate, the viewer for it,
// and the observers of the selection (CSObserveSelectedCert: the PIN page, the card-information
// page), told of every selection change and every refill.
//
//     CertSelectZAN selection("PalvorinMfcGuiC", false);
//     DlgItem* item = selection.buildPage(width, 30.8, 0, 0, 0, 0, true, true, false, false);
//     selection.addSelectionObserver(&cardInfo);
//     selection.setUserCerts(userRecords);      // selects the first user certificate
//     selection.setIssuerCerts(issuerRecords);
//
// The selection index runs over both lists: user record i is i, issuer record i is i plus the
// number of user records (only while the issuer list is shown); anything else selects nothing.
// A record's status record is a cache: the first selection of a record copy checks it. GUI
// thread only.
#pragma once

#include "cardservice/CardSignerInfo.h"
#include "foundation/core/ObjList.h"
#include "views/CSObserveSelectedCert.h"
#include "views/CertSelectBaseZAN.h"
#include "views/Observable.h"
#include "x509/store/TimeItem.h"

#include <string>
#include <vector>

class CertSelectZAN : public ObserverT<Observable> {
public:
    CertSelectZAN(const std::string& name, bool showRestrictions);
    virtual ~CertSelectZAN();
    CertSelectZAN(const CertSelectZAN&) = delete;
    CertSelectZAN& operator=(const CertSelectZAN&) = delete;

    // The lists part's events: a selection, details (button or double click), attribute certificates.
    void update(Observable* source) override;
    // The time of the status check of the record at `index`: now.
    virtual TimeItem getStatusTime(int index);
    // Opens the viewer for the selected certificate (nothing for one that did not parse).
    virtual void handleCertDetailPressed();
    // The attribute certificates of the selected user certificate.
    virtual void handleAttrCertPressed();

    // Builds the lists part once (the argument `unused` is not read) and shows the records handed
    // in so far. The returned item selects the intended row once its windows exist.
    DlgItem* buildPage(double width, double height, double marginLeft, double marginTop, double marginRight,
                       double marginBottom, bool showIssuerList, bool appendUsage, bool unused, bool attrCertsEnabled);
    // Registers the observer once, at the end of the order; null is ignored.
    void addSelectionObserver(CSObserveSelectedCert* observer);
    void setUserCerts(const ObjList<CardSignerInfo>& records);
    void setIssuerCerts(const ObjList<CardSignerInfo>& records);

    // The status of the selected record (its status check runs here when the record has none).
    void getCurrentCertStatus(UniString& usage, bool& signatureOk, UniString& signatureTitle, bool& validityOk,
                              UniString& validityTitle, bool& qualified, UniString& qualificationTitle,
                              bool& restricted, UniString& restrictionText, int& onlineStatus,
                              UniString& onlineTitle);
    // Takes the selection from the lists, shows its status, tells the observers.
    void showCurrentCertStatus();
    void notifySelectionObservers();

    int getSelectedIndex() const { return selectedIndex; }
    CertSelectBaseZAN& getCertList() { return certList; }
    const std::vector<CSObserveSelectedCert*>& getSelectionObservers() const { return selectionObservers; }
    const ObjList<CardSignerInfo>& getUserCerts() const { return userCerts; }
    const ObjList<CardSignerInfo>& getIssuerCerts() const { return issuerCerts; }

private:
    class CreationHook;
    // The record a selection index selects, or null; `isUser` tells which list it is in.
    CardSignerInfo* recordAt(int index, bool* isUser);
    // After the lists' windows exist: the intended row again (creating a list selects its first row).
    void itemsCreated(int intended);

    HICON signOkIcon;
    HICON signFailIcon;
    HICON validOkIcon;
    HICON validFailIcon;
    HICON qualifiedIcon;
    HICON notQualifiedIcon;
    // Icons of the lists part's online line, which no instance here has.
    HICON onlineIcon0 = nullptr;
    HICON onlineIcon1 = nullptr;
    HICON onlineIcon2 = nullptr;
    int selectedIndex = -1;
    std::vector<CSObserveSelectedCert*> selectionObservers;
    CertSelectBaseZAN certList;
    ObjList<CardSignerInfo> userCerts;
    ObjList<CardSignerInfo> issuerCerts;
    bool showIssuerList = false;
    bool useAttrCertSelectList = false;
    bool noAttrCertSelection = false;
    ObjList<X509AttributeCertificate> attrCerts;
    bool creating = false;  // the lists' windows are being made: their selection events are not the user's
    RP<DlgItem> page;
};
