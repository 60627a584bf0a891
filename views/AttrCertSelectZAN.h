// AttrCertSelectZAN: the content of the attribute-certificate list (DlgAttrCertList). One row
// per attribute certificate, one column per attribute type (in order of first appearance),
// after an icon column and the serial number. The rows are either store entries (entry mode,
// the certificate's own attribute certificates) or a given list (list mode). The Add button
// reads an attribute certificate from a file the user picks and stores it; Details and a
// double click open the certificate viewer. GUI thread only.
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgRaster.h"
#include "gui/GroupBoxRaster.h"
#include "gui/ListControl.h"
#include "x509/cert/X509AttributeCertificate.h"
#include "x509/cert/X509Certificate.h"
#include "x509/store/CertStatusInfo.h"
#include "x509/store/ManagerCertEntry.h"

#include <string>

class Attribute;

class AttrCertSelectZAN : public DlgHandlerIfc {
public:
    // What buildLayout needs.
    struct Layout {
        bool multiSelect = false;
        bool addingAllowed = false;
        UniString groupTitle;
        UniString hint;
        double width = 0;
        double height = 0;
        bool reportSelection = false;  // buildSelectionLayout only
    };

    // name: the list is named name + "CertList" and keeps its column widths under that name.
    AttrCertSelectZAN(const std::string& name, const StatusTimeItem& statusTime);
    ~AttrCertSelectZAN() override;
    AttrCertSelectZAN(const AttrCertSelectZAN&) = delete;
    AttrCertSelectZAN& operator=(const AttrCertSelectZAN&) = delete;

    DlgRaster* buildLayout(const Layout& layout);
    // Reports the selection changes when layout.reportSelection is set.
    DlgRaster* buildSelectionLayout(const Layout& layout);
    // Shows the given list (copied into attrCerts); the selection is not reported.
    DlgRaster* buildPreselectedLayout(const Layout& layout, const ObjList<X509AttributeCertificate>& list);

    // List mode: the rows are the given attribute certificates.
    void setAttrCertList(const ObjList<X509AttributeCertificate>& list);
    // Entry mode: the rows are the attribute certificates the store knows for the certificate.
    void setCertificate(const X509Certificate& cert);
    void setAttrCerts(const RP<ManagerCertEntry>& entry);
    // One more row (and a column for each new attribute type) for an attribute-certificate entry.
    void addAttrCertEntry(const RP<ManagerCertEntry>& entry);
    // The attribute certificate of the row; enables Details when there is one, else disables it.
    bool selectionAt(int row, X509AttributeCertificate& out);

    static UniString getAttributeTypeName(const Attribute& attribute);
    static UniString getAttributeText(const Attribute& attribute);
    // typeName := the attribute's type name; its first position in names (true), else false
    // with index = names.count().
    static bool findAttributeTypeName(const Attribute& attribute, const ObjList<UniString>& names, int& index,
                                      UniString& typeName);

    void handle(DlgItem* sender) override;
    void handleNum(DlgItem* sender, int number) override;

    ListControlMSplit* getCertList() const { return certList.get(); }
    Button* getAddButton() const { return addButton.get(); }
    Button* getDetailsButton() const { return detailsButton.get(); }
    const ObjList<UniString>& getAttrTypeNames() const { return attrTypeNames; }
    const ObjList<X509AttributeCertificate>& getAttrCerts() const { return attrCerts; }
    bool isEntryMode() const { return entryMode; }
    int rowCount() const { return entryMode ? entries.count() : attrCerts.count(); }

private:
    // Adds the type names of the attribute certificate not yet known; how many were added.
    int collectTypeNames(const X509AttributeCertificate& attrCert);
    void addRowFor(const X509AttributeCertificate& attrCert);
    void beginFill();
    void addColumns();
    void addFromFile();

    std::string name;
    RP<DlgRaster> root;
    GroupBoxRaster group;
    RP<ListControlMSplit> certList;
    RP<Button> addButton;
    RP<Button> detailsButton;
    ObjList<UniString> attrTypeNames;
    ManagerCertEntryList entries;
    bool entryMode = true;
    bool multiSelect = false;
    bool reportSelection = false;
    ObjList<X509AttributeCertificate> attrCerts;
    StatusTimeItem statusTime;
    double listWidth = 0;
    RP<DlgHandler> clickHandler;
    RP<DlgHandler> doubleClickHandler;
    RP<DlgHandler> selectionHandler;
};
