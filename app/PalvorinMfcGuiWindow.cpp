// PalvorinMfcGui: creation of the main window, its layout, its pages and their refresh. The
// reader configuration file is in PalvorinMfcGui.cpp.
#include "app/PalvorinLogoWin.h"
#include "app/PalvorinMfcGui.h"
#include "cardservice/CardTestLogicAccess.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "dialogs/OnlinePropertiesPages.h"
#include "dialogs/SeparatedPinInitUi.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "gui/DlgMessageBox.h"
#include "gui/GroupBoxAS.h"
#include "gui/ItemLine.h"
#include "gui/Label.h"
#include "platform/DriverNotes.h"
#include "platform/ProgramFolder.h"
#include "platform/Refusals.h"
#include "platform/Resources.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/SignalClose.h"
#include "platform/gui/WinUser.h"
#include "x509/store/X509Manager.h"

#include <algorithm>
#include <cwctype>

#include <sys/stat.h>

namespace {

// Set by createWindows and cleared by the destructor, so getMainGui returns null before the first
// and after the second. The pointer owns nothing.
PalvorinMfcGui* mainGuiInstance = nullptr;

// What names a card for the holder's choices on it: its card system and its certificates,
// which stay as they are while the card is read anew (after a PIN operation, a diagnosis run).
std::string cardChoiceKey(const CTWReaderCard& card)
{
    // The key is a byte string, not text: certificate bytes may hold zeros, so it has to be
    // compared by its full length and never through c_str().
    std::string key = "card:" + card.cardSystem.getAnsiString();
    // The line break goes in even for an empty certificate, so a signer without one still changes
    // the key: card system X with two such signers gives "card:X" and two line breaks, with one
    // signer a single break.
    const auto add = [&key](const ByteBuffer& bytes) {
        key += '\n';
        if (bytes.size() > 0)
            key.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    };
    // The signers' certificates come before the card's other ones, each group in the order of its
    // list, so the same certificates in another order make another key.
    for (const CardSignerInfo* signer : card.signers)
        add(signer->keyInfo.certificateBytes);
    for (const X509Certificate* cert : card.certificates)
        add(cert->encoded);
    return key;
}

// The width of the logo bar, the sheet and the busy bar.
constexpr double BAR_WIDTH = 37;

// Callers pass on .get() of the returned holder, which lives only until the end of that statement:
// the row or column that takes the item must hold it itself by then.
RP<SpaceItemXYHoldSize> spacer(double width, double height)
{
    return RP<SpaceItemXYHoldSize>(new SpaceItemXYHoldSize(width, height));
}

// A page of the sheet: its content inside margins of 0.5 on every side.
DlgPropertyPage* newPage(int titleKey, DlgItem* content)
{
    // The margins take 0.5 on the left and 0.5 on the right, which is why the page builders make
    // their content width - 1.0 wide: a page of 36 leaves 35. A change of the margins here has to
    // be followed there.
    auto* page = new DlgPropertyPage(getMsgText(titleKey));
    RP<DlgRaster> raster(new DlgRaster(0, false, false));
    raster->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    raster->addRow(content);
    page->setItem(raster.get());
    return page;
}

} // namespace

// The base class switches the page first, so onPageChanged already finds the new active page. The
// owner is set only after the windows were created; page changes before that end in the base
// class.
void PLVRDlgPropertySheet::pageChanged(int index)
{
    DlgPropertySheet::pageChanged(index);
    if (owner)
        owner->onPageChanged();
}

void PLVRCertSelectCardInfoZAN::setSelection(const CardSignerKeyInfo& key, bool isUserCertificate)
{
    // An issuer certificate carries no card of its own: the card and reader of the last user
    // certificate stay.
    if (!isUserCertificate)
        return;
    // The key comes in as a constant and belongs to the caller, so the card name is filled into a
    // copy. The name is that of the active card at this moment, and is empty when there is none.
    CardSignerKeyInfo shown(key);
    shown.envCardName = owner->getCurrentCardName().getAnsiString();
    CertSelectCardInfoZAN::setSelection(shown, true);
}

// cardInfo, changePin and readerSelect get a pointer to an object still being built: their
// constructors may keep it, but must not rely on the state of the GUI yet.
PalvorinMfcGui::PalvorinMfcGui()
    : busyColour1(RGB(17, 123, 102)), busyColour2(RGB(210, 210, 210)), certSelection("PalvorinMfcGuiC", false),
      pinSelection("PalvorinMfcGuiP", false), cardInfo(this), changePin(this), readerSelect(this)
{
}

PalvorinMfcGui::~PalvorinMfcGui()
{
    // Only the registered object takes itself out; if another GUI has registered since, that one
    // stays reachable.
    if (mainGuiInstance == this)
        mainGuiInstance = nullptr;
}

// Scopes nest: handle opens one and the operation it calls may open its own, so a counter is kept
// and not a flag. Only the end of the outermost scope lets a held close go.
PalvorinMfcGui::OperationScope::OperationScope(PalvorinMfcGui& gui) : gui(gui)
{
    ++gui.operationDepth;
}

PalvorinMfcGui::OperationScope::~OperationScope()
{
    // The count goes down first, whatever follows. With a close held at depth 2, the inner scope's
    // end leaves 1 and returns; the outer one's reaches 0 and goes on to post.
    if (--gui.operationDepth > 0 || !gui.closeHeld)
        return;
    // Cleared before the message is posted: left set, closeComing would stay true and the end of
    // the next operation would post a second close.
    gui.closeHeld = false;
    CTX_SCOPE("PalvorinMfcGui::OperationScope");
    ctxPrintf(ctx, "operation ended: the held close goes to the frame");
    // Posted, not carried out here: the caller's items stay until it has returned.
    if (gui.frameWindow)
        ::PostMessageW(gui.frameWindow, WM_CLOSE, 0, 0);
}

// True tells the caller that the close is put off and must not be carried out now; the last
// OperationScope posts it again. Several closes during one operation set the same flag, so one
// WM_CLOSE follows. With no operation running nothing is held and the caller may close.
bool PalvorinMfcGui::holdClose()
{
    if (operationDepth == 0)
        return false;
    if (!closeHeld) {
        CTX_SCOPE("PalvorinMfcGui::holdClose");
        ctxPrintf(ctx, "close held until the operation has ended");
    }
    closeHeld = true;
    return true;
}

// Covers both a close the holder asked for during an operation and a termination request to the
// process. An operation asks this before it opens one more box, as onAddReader does, so that the
// box does not delay the end.
bool PalvorinMfcGui::closeComing() const
{
    return closeHeld || platform::gui::terminationRequested();
}

PalvorinMfcGui* PalvorinMfcGui::getMainGui()
{
    return mainGuiInstance;
}

// Takes over the service and destroys the one held before. To have an effect on the start it must
// come before createWindows, which makes a CardTestLogicAccess only when none is there.
void PalvorinMfcGui::setCardService(std::unique_ptr<CardTestLogicAccessIfc> service)
{
    cardService = std::move(service);
}

// The result is true on every road, also when the folder cannot be opened or a file stays: old
// reports never keep the program from starting.
bool PalvorinMfcGui::deleteOldReports()
{
    CTX_SCOPE("PalvorinMfcGui::deleteOldReports");
    platform::ProgramFolder folder;
    if (!openReaderConfigFolder(folder))
        return true;
    // Every file whose name ends in "txt" (also without a dot before it), not in subfolders;
    // a link is removed itself, never followed; a file that cannot be deleted stays.
    for (const platform::ProgramFolder::Entry& entry : folder.entries()) {
        const std::string& name = entry.name;
        // The length is tested first, since size() - 3 would wrap around for a shorter name. The
        // comparison is case-sensitive: "run.txt" and "mytxt" go, "run.TXT" stays.
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "txt") == 0 && !S_ISDIR(entry.status.st_mode))
            (void)folder.removeFile(name);
    }
    return true;
}

// Goes through the whole range of resource numbers, both ends included. A gap, an empty resource
// or one that does not parse is passed over, so one bad certificate does not cost the others.
int PalvorinMfcGui::loadBuiltinCertificates()
{
    CTX_SCOPE("PalvorinMfcGui::loadBuiltinCertificates");
    X509Manager* store = X509Manager::getInstance();
    int filed = 0;
    for (unsigned id = FIRST_BUILTIN_CERT_ID; id <= LAST_BUILTIN_CERT_ID; ++id) {
        HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "certs");
        if (!resource)
            continue;
        const DWORD size = SizeofResource(nullptr, resource);
        const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
        if (!bytes || size == 0)
            continue;
        X509Certificate cert;
        if (!cert.parse(ByteBuffer(bytes, size), false)) {
            ctxPrintf(ctx, "built-in certificate %u does not parse: skipped", id);
            continue;
        }
        RP<ManagerCertEntry> entry;
        // The entry handed back is not needed here and is let go. The count is that of
        // certificates passed to the store, whatever the store made of them.
        store->addCert(cert, entry);
        ++filed;
    }
    return filed;
}

// The order matters: the driver notes are looked at before the card service is created, the reader
// list is read before the layout shows it, and the items must exist before their windows.
void PalvorinMfcGui::createWindows(CWnd* frame, const UniString& commandLine)
{
    CTX_SCOPE("PalvorinMfcGui::createWindows");
    mainGuiInstance = this;
    frameWindow = frame ? frame->m_hWnd : nullptr;
    std::wstring command = commandLine.wstr();
    deleteOldReports();
    // The drivers an earlier start or search left noted in a call that never returned: held,
    // and told in this start's box.
    platform::DriverNotes& notes = platform::DriverNotes::process();
    for (const platform::HeldDriver& driver : notes.heldDrivers())
        ctxPrintf(ctx, "driver held since it ended the program: %s",
                  platform::shownPath(driver.file.empty() ? driver.name : driver.file).c_str());
    // Where the notes cannot be kept in their folder (only for a while, in the temporary
    // folder, or not at all) a driver that ends the program would not be named at every later
    // start: the holder is told before any driver is called, in the start's box, which then
    // comes at the first tick.
    if (notes.keeping() != platform::DriverNotes::Keeping::inFolder) {
        ctxPrintf(ctx, "the notes of drivers' calls are not kept in their folder: no driver is called before the box");
        driversWaitForBox = true;
        startRefusalsHeld = false;
    }
    // Only registers the loading; the certificates are parsed when the store is first used. It
    // stands before the card service is made, so that no use of the store by the service can come
    // too early.
    X509Manager::fillAtFirstUse([] { loadBuiltinCertificates(); });
    if (!cardService)
        cardService = std::make_unique<CardTestLogicAccess>();
    // Called for a service given through setCardService as well, so such a service must not have
    // been created by its giver.
    cardService->create();
    // The separated PIN initialisation runs its dialogs through this.
    cardService->setSeparatedPinInitUi(std::make_shared<SeparatedPinInitUi>());
    // Becomes 1 when the configuration could not be read. The card service gets no list here in
    // that case; writeDefaultReaderConfig is what makes a list with the one PC/SC entry and hands
    // it over.
    defaultNeeded = 0;
    if (readReaderConfig(configuredReaders))
        cardService->setReaderList(configuredReaders);
    else
        defaultNeeded = 1;
    closing = false;
    buildLayout();
    mainWindow->setId(1000);
    mainWindow->createByCwnd(frame);
    // buildLayout switched the forwarding off; it goes on only now that the windows exist, so the
    // frame gets nothing from a half-made window.
    mainWindow->setForwardToParent(true);
    // After the creation, so that page changes during it do not reach the GUI, and before
    // setActivePage below, so that a start on the diagnosis page can show its hint.
    sheet->setOwner(this);
    readerSelect.setReaders(configuredReaders);
    // Only the local copy of the command line is lowered, so that "/TEST" and "/test" both open
    // the diagnosis page. The word is looked for anywhere in the line.
    std::transform(command.begin(), command.end(), command.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    sheet->setActivePage(sheetIndex(command.find(L"test") != std::wstring::npos ? PAGE_DIAGNOSIS : PAGE_CERTS));
    // The windows of the other pages are still to be made: createOtherPages does it, at the latest
    // when handle gets the first click.
    pagesPending = true;
}

void PalvorinMfcGui::createOtherPages()
{
    if (!pagesPending || !sheet)
        return;
    // Cleared before the windows are made, so a call that comes in during the creation returns at
    // once and no page is created twice.
    pagesPending = false;
    CTX_SCOPE("PalvorinMfcGui::createOtherPages");
    sheet->createPageWindows();
}

// Builds the items only, no windows. It makes new objects for all of them, so pointers to items of
// an earlier layout must not be kept across a call.
void PalvorinMfcGui::buildLayout()
{
    clickHandler = RP<DlgHandler>(new DlgCallHandlerIfc(this));
    mainWindow = RP<MfcGuiWindow>(new MfcGuiWindow);
    mainWindow->setNoEraseBackground(false);
    mainWindow->setScrollable(true);
    mainWindow->setScrollFlag(true);
    mainWindow->setOffsetFlag(0x44);
    mainWindow->setForwardToParent(false);
    scale = dlgScale();
    if (scale == 0)
        scale = 13.0;

    rootRaster = RP<DlgRaster>(new DlgRaster(0, false, false));
    rootRaster->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    mainWindow->setItem(rootRaster.get());

    sheet = RP<PLVRDlgPropertySheet>(new PLVRDlgPropertySheet);
    // The PIN page may need more than the others get (its hint frame carries its title in
    // full): every page, the logo bar and the busy bar then take its width, so that they line up.
    const double baseWidth = sheet->sheetSizeToPageSize(BAR_WIDTH, 10).width;
    // Built before the others although it is added second: its content decides the width that the
    // other pages are built with.
    DlgPropertyPage* pinPage = createPinPage(baseWidth);
    // Example, with a sheet frame that takes 1: the bar of 37 gives a base width of 36. A PIN page
    // of 40 makes every page 40 and the bars 41; one of 34 leaves them at 36 and 37.
    const double pageWidth = std::max(baseWidth, pinPage->getContentSize().width);
    const double barWidth = std::max(BAR_WIDTH, sheet->pageSizeToSheetSize(pageWidth, 10).width);
    // The order of these calls fixes the page numbers that sheetIndex works out; a page put in or
    // moved here needs a change there.
    sheet->addPage(createCertificatePage(pageWidth));
    sheet->addPage(pinPage);
    // With the switch off, proxyButton, renewalButton and renewalLogField stay null, hence the
    // tests for them elsewhere. The switch must keep its value after this, because sheetIndex
    // reads it anew at each call.
    if (certRenewalSwitch)
        sheet->addPage(createRenewalPage(pageWidth));
    sheet->addPage(createDiagnosisPage(pageWidth));
    sheet->addPage(createCardObjectsPage(pageWidth));
    sheet->addPage(createReadersPage(pageWidth));
    sheet->addPage(createInfoPage(pageWidth));

    logo = RP<PalvorinLogoWin>(new PalvorinLogoWin(true));
    logo->setText(UniString(getMsgText(CTT_LOGO_TITLE)));
    logo->setNoEraseBackground(true);
    logo->setScrollable(false);
    logo->setScrollFlag(true);
    // Minimum and maximum are the same, so the layout can neither stretch nor squeeze the logo
    // bar.
    logo->setMinSize(barWidth, logo->getBitmapHeight());
    logo->setMaxSize(barWidth, logo->getBitmapHeight());

    busyBar = RP<FadeStateItem>(new FadeStateItem(true, busyColour1, busyColour2, barWidth, 2));
    busyBar->setNoEraseBackground(false);
    busyBar->setScrollFlag(true);
    busyBar->margins = DlgMargins{};
    busyBar->setStep(13);
    busyBar->setFramed(true);

    closeButton = RP<Button>(new Button(getMsgText(CTT_BUT_CLOSE_APP), DlgSize{10, 1.8}));
    closeButton->clickHandler = clickHandler;

    rootRaster->addRow(logo.get());
    rootRaster->addRow(spacer(0, 0.5).get());
    rootRaster->addRow(sheet.get());
    rootRaster->addRow(spacer(0, 0.5).get());
    rootRaster->addRow(busyBar.get());
    rootRaster->addRow(spacer(0, 0.5).get());
    rootRaster->addRow(closeButton.get(), 2);

    // The tree is set to an empty root until the first card is shown. This has to follow
    // createCardObjectsPage, which makes cardObjectTree.
    treeRoot.removeAllChildren();
    treeRoot.setText(L"");
    cardObjectTree->setRoot(&treeRoot);
}

// All buttons come here and are told apart by the address of the sender. The remaining pages get
// their windows first, since an operation may write to fields that lie on them.
void PalvorinMfcGui::handle(DlgItem* sender)
{
    if (!sender)
        return;
    createOtherPages();
    // Each return below ends this scope, and with it a close held while the button's operation
    // ran.
    OperationScope operation(*this);
    if (sender == testButton.get()) {
        onTestButton();
        return;
    }
    if (sender == closeButton.get()) {
        // Posted, so it is handled after this method has returned and its scope is gone; sent
        // directly, holdClose would find the operation still running and put it off.
        if (CWnd* frame = AfxGetMainWnd())
            frame->PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    if (proxyButton && sender == proxyButton.get()) {
        onProxyButton();
        return;
    }
    if (sender == saveButton.get()) {
        saveProtocol();
        return;
    }
    if (sender == sendButton.get()) {
        onSendSupportMail();
        return;
    }
    if (renewalButton && sender == renewalButton.get()) {
        startCertUpdate();
        return;
    }
    // Any other sender: nothing.
}

// The Page values are counted without the renewal page, which sits after the certificate and PIN
// pages. With the switch on, everything from the diagnosis page on moves by one: diagnosis from 2
// to 3, while certificates and PIN keep 0 and 1.
int PalvorinMfcGui::sheetIndex(Page page) const
{
    return certRenewalSwitch && page >= PAGE_DIAGNOSIS ? page + 1 : page;
}

void PalvorinMfcGui::onProxyButton()
{
    CTX_SCOPE("PalvorinMfcGui::onProxyButton");
    OnlinePropertiesPages settings;
    settings.setValues(proxy.useProxy, proxy.server, proxy.port, proxy.proxyType, proxy.authentication, proxy.user,
                       proxy.password);
    // Points to an object on this stack, so it is valid only while the dialog runs. It is cleared
    // before the result is looked at, so that a cancelled dialog leaves no stale pointer either.
    openProxySettings = &settings;
    const bool confirmed = settings.showDialog(UniString(getMsgText(CTT_ONLINEPROPERTIES_TITLE)), false, false);
    openProxySettings = nullptr;
    if (!confirmed)
        return;
    // Reached only after a confirmation; a cancel leaves the proxy values untouched. If the write
    // below fails, the new values still hold until the program ends.
    settings.getProxyValues(&proxy.useProxy, &proxy.server, &proxy.port, &proxy.proxyType, &proxy.authentication,
                            &proxy.user, &proxy.password);
    saveReaderConfig();
}

void PalvorinMfcGui::onPageChanged()
{
    // A protocol that is there is never overwritten by the hint. The field is tested too, since it
    // exists only once the layout is built.
    if (!protocolText.isEmpty() || !sheet || sheet->getActivePage() != sheetIndex(PAGE_DIAGNOSIS) || !protocolField)
        return;
    UniString hint;
    // The catalog text serves as the format string: it may hold one placeholder, for a narrow
    // string, which takes the label of the test button. A translation with others would read
    // arguments that are not passed.
    hint.format(UniString(getMsgText(CTT_START_TEST_INFO_LABEL)).getAnsiString().c_str(),
                UniString(getMsgText(CTT_TEST_BUTTON)).getAnsiString().c_str());
    protocolField->setText(hint.wstr());
}

// The card service fills readerCards and answers false when nothing is new, so the pages, and the
// selections on them, are rebuilt only after a change. The renewal log is emptied then too, unless
// the caller wants to keep it.
void PalvorinMfcGui::refreshPages(bool keepRenewalProtocol)
{
    OperationScope operation(*this);
    if (!cardService || !cardService->getReaderCardsIfChanged(readerCards))
        return;
    if (!keepRenewalProtocol && renewalLogField)
        renewalLogField->setText(L"");
    const int index = readerCards.activeReader;
    // An index outside the list, such as -1, gives a null card, which takes the same road as an
    // inactive one: the pages are emptied.
    const CTWReaderCard* card =
        index >= 0 && index < readerCards.cards.size() ? readerCards.cards.at(index) : nullptr;
    if (card && card->active) {
        ObjList<CardSignerInfo> users(card->signers);
        // One signer key whose PIN is not initialised is enough to lead the holder to the PIN
        // page.
        bool pinNotInitialised = false;
        for (const CardSignerInfo* signer : users)
            if (!signer->keyInfo.pinInitialised)
                pinNotInitialised = true;
        ObjList<CardSignerInfo> issuers;
        for (const X509Certificate* cert : card->certificates) {
            // The issuer list takes the same record type as the user list, so each certificate is
            // wrapped in one; its key information keeps the default values. Nothing here deletes
            // the record: it is left to the list.
            auto* record = new CardSignerInfo;
            record->certificate = *cert;
            issuers.add(record);
        }
        // The tree is pointed at the member treeRoot and not at the card's own object, because the
        // next change overwrites readerCards while the tree still shows its root.
        treeRoot = card->objectTree;
        if (cardObjectTree) {
            cardObjectTree->setRoot(&treeRoot);
            cardObjectTree->selectElementById(treeRoot.getId());
        }
        certSelection.setUserCerts(users);
        certSelection.setIssuerCerts(issuers);
        pinSelection.setUserCerts(users);
        if (pinNotInitialised) {
            if (sheet)
                sheet->setActivePage(sheetIndex(PAGE_PIN));
            DlgInfoBox box;
            box.showInfo(UniString(getMsgText(CTT_PIN_NOTINITIALIZE)));
        }
        if (renewalButton)
            renewalButton->setEnabled(card->renewable);
        changePin.showCard(cardChoiceKey(*card));
    } else {
        // changePin is not told that the card went: the same card put back gives the same key as
        // before.
        certSelection.setUserCerts(ObjList<CardSignerInfo>());
        certSelection.setIssuerCerts(ObjList<CardSignerInfo>());
        pinSelection.setUserCerts(ObjList<CardSignerInfo>());
        treeRoot.removeAllChildren();
        treeRoot.setText(L"");
        if (cardObjectTree)
            cardObjectTree->setRoot(&treeRoot);
        if (renewalButton)
            renewalButton->setEnabled(false);
    }
}

// Uses the same tests as refreshPages, so the name is empty exactly when the pages are shown
// without a card.
UniString PalvorinMfcGui::getCurrentCardName() const
{
    const int index = readerCards.activeReader;
    if (index < 0 || index >= readerCards.cards.size())
        return UniString();
    const CTWReaderCard* card = readerCards.cards.at(index);
    if (!card || !card->active)
        return UniString();
    return card->cardSystem;
}

DlgPropertyPage* PalvorinMfcGui::createCertificatePage(double width)
{
    const double usable = width - 1.0;
    RP<ItemColAS> column(new ItemColAS);
    column->add(certSelection.buildPage(usable, 30.8, 0, 0, 0, 0, true, true, false, false));
    column->add(spacer(0, 0.5).get());
    column->add(cardInfo.buildPage(usable, 0, 0, 0, 0, UniString(getDlgMsg(DLG_SHOWCARDCERT_CARDGRP_TITLE))));
    certSelection.addSelectionObserver(&cardInfo);
    return newPage(CTT_CERT_PAGE_TITLE, column.get());
}

DlgPropertyPage* PalvorinMfcGui::createPinPage(double width)
{
    const double usable = width - 1.0;
    // The mode is set before buildPage, so that the content is built with it.
    changePin.setPageMode(pinPageMode);
    RP<DlgItem> pinContent(
        changePin.buildPage(usable, 0, 0, 0, 0, UniString(getDlgMsg(DLG_PINCHANGE_GRPTITLE)), true, true, true));
    // The PIN content widens itself when its hint frame's title needs it; the selection above
    // takes the same width.
    const double selectionWidth = std::max(usable, pinContent->getSize().width);
    // Example: of a usable width of 35 and PIN content of 39 the selection takes 39. The page then
    // asks for more than its base width, which buildLayout sees and gives to all pages.
    RP<ItemColAS> column(new ItemColAS);
    column->add(pinSelection.buildPage(selectionWidth, 18, 0, 0, 0, 0, false, true, false, false));
    column->add(spacer(0, 0.5).get());
    column->add(pinContent.get());
    changePin.setSeperatedPinInitIfc(nullptr);
    pinSelection.addSelectionObserver(&changePin);
    return newPage(CTT_CHANGE_PIN_PAGE_TITLE, column.get());
}

DlgPropertyPage* PalvorinMfcGui::createDiagnosisPage(double width)
{
    const double usable = width - 1.0;
    protocolField = RP<EditP05>(new EditP05(L"", usable, 28.8));
    protocolField->vScroll = true;
    protocolField->hScroll = true;
    protocolField->setAutoHScroll(true);
    protocolField->setReadOnly(true);

    // One line of the group: held points to the member that keeps the button, so the loop fills
    // the very pointers handle compares the sender with. Save and send start disabled until
    // setProtocol gets a text.
    struct Row {
        int label;
        int button;
        RP<Button>* held;
        bool enabled;
    };
    const Row rows[] = {{CTT_TEST_LABEL, CTT_TEST_BUTTON, &testButton, true},
                        {CTT_SAVE_LABEL, CTT_SAVE_BUTTON, &saveButton, false},
                        {CTT_SEND_LABEL, CTT_SEND_BUTTON, &sendButton, false}};
    const DlgSize buttonSize{10, 1.8};
    // The label takes the rest of the group's inner width, so the buttons line up at its right edge.
    const double innerWidth = usable - 1.0 - GroupBoxAS::horizontalFrame();
    // Example: a usable width of 35 and a group frame of 1 leave 33 inside the margins; less the
    // button's 10, the label gets 23.
    const double labelWidth = innerWidth - buttonSize.width;
    RP<ItemColAS> inner(new ItemColAS);
    for (const Row& r : rows) {
        // The gap goes between lines only: the first finds the column still empty.
        if (inner->count() > 0)
            inner->add(spacer(0, 0.3).get());
        *r.held = RP<Button>(new Button(getMsgText(r.button), buttonSize));
        (*r.held)->clickHandler = RP<DlgHandler>(new DlgCallHandlerIfc(this));
        (*r.held)->setEnabled(r.enabled);
        RP<FormattedLabel> label(new FormattedLabel(UniString(getMsgText(r.label)), labelWidth, false, false));
        const double labelHeight = label->getSize().height;
        // The height is measured after the text was wrapped at the label's width. The full width
        // is then fixed, or a short text would let its button move to the left.
        label->setSize(DlgSize{labelWidth, labelHeight});
        RP<ItemColAS> labelColumn(new ItemColAS);  // the label centred on the button's height
        // A label 1.0 high beside the button of 1.8 gets 0.4 above it. One higher than the button
        // would give a negative gap, so it starts at 0.
        labelColumn->add(spacer(0, std::max(0.0, (buttonSize.height - labelHeight) / 2)).get());
        labelColumn->add(label.get());
        RP<ItemRowAS> line(new ItemRowAS);
        line->add(labelColumn.get());
        line->add(r.held->get());
        inner->add(line.get());
    }
    RP<GroupBoxAS> group(new GroupBoxAS(getMsgText(CTT_TEST_GRP), inner.get(), DlgSize{usable, 8}));
    group->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};

    RP<ItemColAS> column(new ItemColAS);
    column->add(protocolField.get());
    column->add(spacer(0, 0.5).get());
    column->add(group.get());
    return newPage(CTT_TEST_PAGE_TITLE, column.get());
}

DlgPropertyPage* PalvorinMfcGui::createCardObjectsPage(double width)
{
    const double usable = width - 1.0;
    cardObjectTree = RP<Tree>(new Tree(usable - 1.0 - GroupBoxAS::horizontalFrame(), 35.3));
    cardObjectTree->setExStyle(0x200);
    // The bit is added to the style the tree already has; setting it alone would drop the others.
    cardObjectTree->setTreeStyle(cardObjectTree->getTreeStyle() | 0x20);
    RP<GroupBoxAS> group(new GroupBoxAS(getMsgText(CTT_PKCS15_GRP_LABLE), cardObjectTree.get(), DlgSize{usable, 0}));
    group->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    return newPage(CTT_PKCS15_PAGE_TITLE, group.get());
}

DlgPropertyPage* PalvorinMfcGui::createReadersPage(double width)
{
    return newPage(CTT_READER_PAGE_TITLE, readerSelect.buildPage(width - 1.0, 25, 0, 0, 0, 0,
                                                                 UniString(getDlgMsg(DLG_CARDPROPERTIES_KNOWN_INTERFACES))));
}

DlgPropertyPage* PalvorinMfcGui::createRenewalPage(double width)
{
    const double usable = width - 1.0;
    const double innerWidth = usable - 1.0 - GroupBoxAS::horizontalFrame();
    const DlgSize buttonSize{10, 1.8};
    // One handler serves both buttons, as handle goes by the sender.
    RP<DlgHandler> handler(new DlgCallHandlerIfc(this));

    proxyButton = RP<Button>(new Button(getMsgText(CTT_PROXY_BUTTON), buttonSize));
    proxyButton->clickHandler = handler;
    RP<ItemRowAS> proxyRow(new ItemRowAS);
    // Fills the line up to the button, which so ends at the group's right edge: 23 of 33 for a
    // button of 10.
    proxyRow->add(spacer(innerWidth - buttonSize.width, 0).get());
    proxyRow->add(proxyButton.get());

    renewalLogField = RP<EditP05>(new EditP05(L"", innerWidth, 15));
    renewalLogField->setReadOnly(true);
    renewalLogField->clientEdge = false;
    renewalLogField->setExStyle(0x20000);  // static edge
    renewalLogField->vScroll = true;
    renewalLogField->hScroll = true;
    renewalLogField->setAutoHScroll(true);

    renewalButton = RP<Button>(new Button(getMsgText(CTT_CUPDATE_BUTTON), buttonSize));
    renewalButton->clickHandler = handler;
    renewalButton->setDefault();

    RP<ItemColAS> inner(new ItemColAS);
    // Has no height; it only holds the column at the full inner width.
    inner->add(spacer(innerWidth, 0).get());
    inner->add(new FormattedLabel(UniString(getMsgText(CTT_CUPDATE_INFO)), innerWidth, false, false));
    inner->add(proxyRow.get());
    inner->add(spacer(0, 0.5).get());
    inner->add(renewalLogField.get());
    inner->add(spacer(0, 0.5).get());
    inner->add(renewalButton.get());
    RP<GroupBoxAS> group(new GroupBoxAS(getMsgText(CTT_CUPDATE_GRP), inner.get(), DlgSize{usable, 8}));
    group->margins = DlgMargins{0.5, 0.5, 0.5, 0.5};
    return newPage(CTT_CERTUPDATE_PAGE_TITLE, group.get());
}

DlgPropertyPage* PalvorinMfcGui::createInfoPage(double width)
{
    CTX_SCOPE("PalvorinMfcGui::createInfoPage");
    std::wstring text = withCatalogVersion(getMsgText(CTT_TKARVO_INFO)) + UniString(CompileTime::getCompileIdent()).wstr();

    RP<PalvorinLogoWin> infoLogo(new PalvorinLogoWin(false));
    infoLogo->setNoEraseBackground(true);
    infoLogo->setScrollable(false);
    infoLogo->setScrollFlag(true);
    const double logoWidth = infoLogo->getBitmapWidth() + 2;
    const double logoHeight = infoLogo->getBitmapHeight() + 2;
    infoLogo->setMinSize(logoWidth, logoHeight);
    infoLogo->setMaxSize(logoWidth, logoHeight);

    RP<EditP05> field(new EditP05(text, 15, 15));
    field->setLabelLook(true);
    field->clientEdge = false;

    // Example: a page of 40 and a logo of 10 leave 40 - 1 - 10 - 15 - 2 = 12, so 6 on each side.
    // The 15 is the text field's width and the 2 the gap between the columns; both must match the
    // values used for them here. On a page too narrow the rest is 0 and the row starts at the
    // left.
    const double freeWidth = std::max(0.0, width - 1.0 - logoWidth - 15 - 2);
    RP<ItemColAS> logoColumn(new ItemColAS);
    logoColumn->add(spacer(0, 4).get());
    logoColumn->add(infoLogo.get());
    RP<ItemColAS> textColumn(new ItemColAS);
    textColumn->add(spacer(0, 4).get());
    textColumn->add(field.get());
    RP<ItemRowAS> row(new ItemRowAS);
    row->add(spacer(freeWidth / 2, 0).get());
    row->add(logoColumn.get());
    row->add(spacer(2, 0).get());
    row->add(textColumn.get());
    row->add(spacer(freeWidth / 2, 0).get());
    return newPage(CTT_INFO_PAGE_TITLE, row.get());
}
