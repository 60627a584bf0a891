// PalvorinMfcGui: the main GUI object behind the main window. It builds the window's item tree
// inside the frame (logo bar, the property sheet with its six pages, the busy bar and the close
// button), answers the window's buttons, refreshes the pages from the card service's published
// reader-card list, and keeps the configured reader list, the readers a search found, the proxy
// record and the default-needed flag. The list and the proxy record live in the reader
// configuration file:
//
//     $XDG_CONFIG_HOME/Palvorin/cardreader.ini      (folder made with mode 0700)
//     $XDG_CONFIG_HOME/Palvorin/cardreader.pwd      the proxy password, mode 0600
//
// Both files are replaced as a whole (a new file beside the old one, renamed over it), so a
// failed write leaves the old file as it was; they are made with mode 0600. A read-only
// cardreader.ini is read but never replaced. The text of cardreader.ini is ReaderConfigFile's.
// GUI thread only.
#pragma once

#include "app/PLVRCertSelectCardInfoZAN.h"
#include "app/PLVRDlgPropertySheet.h"
#include "app/PalvorinChangePin.h"
#include "app/PalvorinMainGuiIfc.h"
#include "app/PalvorinReaderSelect.h"
#include "app/ReaderConfigFile.h"
#include "cardservice/CTWReaderCard.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/StdTreeElement.h"
#include "foundation/core/UniString.h"
#include "gui/Button.h"
#include "gui/DlgRaster.h"
#include "gui/EditP05.h"
#include "gui/FadeStateItem.h"
#include "gui/MfcGuiWindow.h"
#include "gui/Tree.h"
#include "platform/Win32Types.h"
#include "readers/HWSlotParam.h"
#include "views/CertSelectZAN.h"

#include <memory>

class CardTestLogicAccessIfc;
class CWnd;
class DlgPropertyPage;
class PalvorinLogoWin;

class PalvorinMfcGui : public DlgHandlerIfc, public PalvorinMainGuiIfc {
public:
    static constexpr const char* CONFIG_FILE_NAME = "cardreader.ini";
    static constexpr const char* PASSWORD_FILE_NAME = "cardreader.pwd";
    // The built-in certificates: resources of type "certs" with these ids.
    static constexpr unsigned FIRST_BUILTIN_CERT_ID = 201;
    static constexpr unsigned LAST_BUILTIN_CERT_ID = 277;
    // Pages of the sheet (without the renewal page).
    enum Page { PAGE_CERTS = 0, PAGE_PIN = 1, PAGE_DIAGNOSIS = 2, PAGE_CARD_OBJECTS = 3, PAGE_READERS = 4, PAGE_INFO = 5 };

    // No window, no file, no card access.
    PalvorinMfcGui();
    ~PalvorinMfcGui() override;
    PalvorinMfcGui(const PalvorinMfcGui&) = delete;
    PalvorinMfcGui& operator=(const PalvorinMfcGui&) = delete;

    // The process-wide main GUI object, from createWindows on; null before.
    static PalvorinMfcGui* getMainGui();

    // Hands in the card service before createWindows (tests hand in a scripted one); without
    // it, createWindows makes the card service's facade.
    void setCardService(std::unique_ptr<CardTestLogicAccessIfc> service);
    CardTestLogicAccessIfc* getCardService() const { return cardService.get(); }

    // Builds the main window as a child of the frame and creates every page. commandLine is
    // the application's command line: holding "test" in any case, the diagnosis page opens.
    void createWindows(CWnd* frame, const UniString& commandLine);
    void buildLayout();
    // Deletes every file whose name ends in "txt" in the report folder (the folder of
    // cardreader.ini). Always true.
    bool deleteOldReports();
    // Files the built-in certificates (resources "certs" 201..277) in the certificate store;
    // a missing or empty resource is skipped, one that does not parse with a trace line.
    // Returns how many were filed.
    int loadBuiltinCertificates();

    void handle(DlgItem* sender) override;
    void onPageChanged();

    // Takes the card service's reader-card list when it changed and fills the pages from it:
    // the certificate lists of both certificate pages, the card-objects tree, the PIN page; a
    // signer with an uninitialised PIN brings the PIN page to the front with a notice.
    // keepRenewalProtocol: leave the renewal page's protocol as it is.
    void refreshPages(bool keepRenewalProtocol);
    // The card name of the current reader card; empty without a card.
    UniString getCurrentCardName() const;

    // PalvorinMainGuiIfc: the PIN change and the reader operations run over the card worker;
    // until it is in place they do nothing.
    void onChangePin() override {}
    void onActivateReader() override {}
    void onDeactivateReader() override {}
    void onAddReader() override {}
    void onRemoveReader() override {}
    void onSearchReaders() override {}

    // Items that tests and the later parts of the shell reach.
    MfcGuiWindow* getMainWindow() const { return mainWindow.get(); }
    PLVRDlgPropertySheet* getSheet() const { return sheet.get(); }
    PalvorinLogoWin* getLogo() const { return logo.get(); }
    FadeStateItem* getBusyBar() const { return busyBar.get(); }
    Button* getCloseButton() const { return closeButton.get(); }
    Button* getTestButton() const { return testButton.get(); }
    Button* getSaveButton() const { return saveButton.get(); }
    Button* getSendButton() const { return sendButton.get(); }
    Button* getRenewalButton() const { return renewalButton.get(); }
    Button* getProxyButton() const { return proxyButton.get(); }
    EditP05* getProtocolField() const { return protocolField.get(); }
    Tree* getCardObjectTree() const { return cardObjectTree.get(); }
    CertSelectZAN& getCertSelection() { return certSelection; }
    CertSelectZAN& getPinSelection() { return pinSelection; }
    PLVRCertSelectCardInfoZAN& getCardInfo() { return cardInfo; }
    PalvorinChangePin& getChangePin() { return changePin; }
    PalvorinReaderSelect& getReaderSelect() { return readerSelect; }
    const CTWReaderCardList& getReaderCards() const { return readerCards; }

    DlgPropertyPage* createCertificatePage(double width);
    DlgPropertyPage* createPinPage(double width);
    DlgPropertyPage* createDiagnosisPage(double width);
    DlgPropertyPage* createCardObjectsPage(double width);
    DlgPropertyPage* createReadersPage(double width);
    DlgPropertyPage* createInfoPage(double width);

    // The path of cardreader.ini in the program's folder of the user's application data,
    // the folder made (mode 0700) when missing. False when the folder cannot be had.
    bool getReaderConfigPath(UniString& path);
    // Writes the PC/SC and CT-API entries of the list and the proxy record. False, leaving
    // the files as they were, when a value cannot be stored, cardreader.ini is read-only, or a
    // file cannot be written.
    bool writeReaderConfig(const ObjList<HWSlotParam>& readers);
    // Fills the list from the file (emptied first) and sets the proxy record from it, the
    // password from the side file unless an older file holds it itself. True when the list
    // holds at least one entry. A missing, unreadable or malformed file gives false.
    bool readReaderConfig(ObjList<HWSlotParam>& readers);

    bool closing = false;
    bool guiOperationInProgress = false;
    // Set at start-up when the file gave no reader: the first timer tick writes the default.
    BYTE defaultNeeded = 0;
    ObjList<HWSlotParam> configuredReaders;
    ObjList<HWSlotParam> foundReaders;
    ProxyRecord proxy;
    // The two colours of every busy bar of the main GUI object.
    COLORREF busyColour1;
    COLORREF busyColour2;
    int pinPageMode = 1;
    UniString protocolText;

private:
    bool readPasswordFile(const std::string& path);

    CTWReaderCardList readerCards;
    RP<Tree> cardObjectTree;
    RP<MfcGuiWindow> mainWindow;
    RP<EditP05> protocolField;
    RP<EditP05> renewalLogField;
    RP<DlgRaster> rootRaster;
    RP<Button> testButton;
    RP<Button> renewalButton;
    RP<Button> proxyButton;
    RP<FadeStateItem> busyBar;
    RP<PLVRDlgPropertySheet> sheet;
    RP<PalvorinLogoWin> logo;
    RP<DlgHandler> clickHandler;
    double scale = 13.0;
    std::unique_ptr<CardTestLogicAccessIfc> cardService;
    StdTreeElement treeRoot;
    CertSelectZAN certSelection;
    CertSelectZAN pinSelection;
    PLVRCertSelectCardInfoZAN cardInfo;
    PalvorinChangePin changePin;
    PalvorinReaderSelect readerSelect;
    RP<Button> sendButton;
    RP<Button> saveButton;
    RP<Button> closeButton;
};
