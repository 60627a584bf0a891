// The item part of the certificate selection: a window with a titled group box holding the
// status lines of the selected certificate (signature check, validity, optionally the online
// status, qualification), the list of user certificates, optionally the list of issuer
// certificates, and the button row (attribute certificates at the left, details at the right).
// It turns the user's actions into events: it records the kind in `eventKind` and notifies its
// observers, which read the kind inside the notification. GUI thread only.
#pragma once

#include "foundation/core/ObjList.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgItem.h"
#include "gui/GroupBoxAS.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"
#include "gui/ListControl.h"
#include "gui/MfcGuiWindow.h"
#include "views/Observable.h"

#include <string>

class CertSelectBaseZAN : public DlgHandlerIfc, public Observable {
public:
    struct ListBoxRowInfo {
        bool qualified = false;     // decides the row icon when row icons are on
        ObjList<UniString> texts;   // cell texts in column order
    };

    enum EventKind { EVENT_SELECT = 0, EVENT_DETAIL_ALT = 1, EVENT_DETAIL = 2, EVENT_ATTR_CERT = 3 };

    CertSelectBaseZAN(const std::string& name, bool showRestrictions, bool hasOnlineLine);
    ~CertSelectBaseZAN() override;
    CertSelectBaseZAN(const CertSelectBaseZAN&) = delete;
    CertSelectBaseZAN& operator=(const CertSelectBaseZAN&) = delete;

    // Builds the item tree once and returns the window item (the same one on later calls).
    DlgItem* buildPage(double width, double height, double marginLeft, double marginTop, double marginRight,
                       double marginBottom, const UniString& groupTitle, const ObjList<UniString>& columnTitles,
                       const UniString& infoText, const UniString& detailText, const UniString& attrCertText,
                       bool showIssuerList, bool appendUsage, bool createAttrCertButton, bool attrCertButtonEnabled);

    // The combined index: a user row, or an issuer row plus the user row count; -1 for none.
    int getSelection();
    void selectRow(int index, bool selectFirst);
    void setUserRows(const ObjList<ListBoxRowInfo>& rows);
    void setIssuerRows(const ObjList<ListBoxRowInfo>& rows);

    void setSignatureText(const UniString& text);
    void setValidityText(const UniString& text);
    void setQualificationText(const UniString& title, const UniString& usage);
    void appendRestrictionText(const UniString& text);
    void setOnlineText(const UniString& text);
    void setSignatureIcon(HICON icon);
    void setValidityIcon(HICON icon);
    void setQualificationIcon(HICON icon);
    void setOnlineIcon(HICON icon);

    // DlgHandlerIfc: the information and attribute-certificate buttons.
    void handle(DlgItem* sender) override;
    void handleOther(DlgItem*) override {}
    void handleNum(DlgItem*, int) override {}
    // A row of either list was selected.
    void onListSelect(DlgItem* sender);

    bool isSelectionEvent() const { return eventKind == EVENT_SELECT; }
    bool isDetailEvent() const { return eventKind == EVENT_DETAIL_ALT || eventKind == EVENT_DETAIL; }
    bool isAttrCertEvent() const { return eventKind == EVENT_ATTR_CERT; }
    int getEventKind() const { return eventKind; }

    // The explanation the information button shows: the four texts separated by empty lines,
    // the program name in the last one.
    static UniString qualificationExplanation();

    const UniString& getLineText(int line) const { return lineTexts[line]; }
    HICON getLineIcon(int line) const { return lineIcons[line]; }
    int getQualificationLine() const { return qualificationLine; }
    void setInitialSelection(int row) { initialSelection = row; }

    // Items, once built (tests and the owner reach them here).
    ListControlMSplit* getUserList() const { return userList.get(); }
    ListControlMSplit* getIssuerList() const { return issuerList.get(); }
    FormattedLabel* getLineLabel(int line) const { return labelItems[line].get(); }
    Icon* getLineIconItem(int line) const { return iconItems[line].get(); }
    Button* getDetailButton() const { return detailButton.get(); }
    Button* getInfoButton() const { return infoButton.get(); }
    Button* getAttrCertButton() const { return attrCertButton.get(); }

    class SelectCertListener : public DlgHandler {
    public:
        explicit SelectCertListener(CertSelectBaseZAN* owner) : owner(owner) {}
        void handle(DlgItem* sender) override { owner->onListSelect(sender); }

    private:
        CertSelectBaseZAN* owner;
    };
    // Details requested by the details button; LButtonDClickListener serves the double click.
    class CertDetailListener : public DlgHandler {
    public:
        CertDetailListener(Observable* observable, int* eventKind) : observable(observable), eventKind(eventKind) {}
        void handle(DlgItem*) override
        {
            *eventKind = EVENT_DETAIL;
            observable->notifyObservers();
        }

    private:
        Observable* observable;
        int* eventKind;
    };
    class LButtonDClickListener : public CertDetailListener {
    public:
        using CertDetailListener::CertDetailListener;
    };

private:
    void setLineText(int line, const UniString& text);
    void setLineIcon(int line, HICON icon);
    void showLineIcon(int line);
    bool listsLive() const;
    void fillList(ListControlMSplit& list, const ObjList<ListBoxRowInfo>& rows, bool rowIcons);
    RP<ListControlMSplit> makeList(const std::wstring& listName, const ObjList<UniString>& columnTitles,
                                   double innerWidth, bool rowIcons);

    int initialSelection = -1;
    bool hasOnlineLine;
    int eventKind = -1;
    int qualificationLine;
    UniString lineTexts[4];
    HICON lineIcons[4] = {};
    int selectedIndex = -1;
    std::string name;
    ObjList<ListBoxRowInfo> userRows;
    ObjList<ListBoxRowInfo> issuerRows;
    RP<Icon> iconItems[4];
    RP<FormattedLabel> labelItems[4];
    RP<ItemColAS> contentColumn;
    RP<ItemColAS> outerColumn;
    RP<ListControlMSplit> userList;
    RP<ListControlMSplit> issuerList;
    RP<Button> detailButton;
    RP<Button> infoButton;
    RP<Button> attrCertButton;
    RP<GroupBoxAS> groupBox;
    RP<MfcGuiWindow> window;
    bool showIssuerList = false;
    bool appendUsage = false;
    bool restrictionAppended = false;
    bool showRestrictions;
    bool userRowIcons = false;
    bool issuerRowIcons = false;
};
