// The main window over a scripted card service: its tabs and items, the start (page, report
// folder, built-in certificates, what the card service sees), the diagnosis and information
// pages, and the PNGs of every page.
#include "app/PalvorinLogoWin.h"
#include "app/PalvorinMfcGui.h"
#include "cardservice/CardSignerInfo.h"
#include "catalogs/ManageLanguage.h"
#include "dialogs/OnlinePropertiesPages.h"
#include "gui/DlgPropertySheet.h"
#include "platform/DynLib.h"
#include "platform/Resources.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/GuiTest.h"

#include "support/EnvOverride.h"
#include "support/ScriptedCardService.h"
#include "support/FitMainWindow.h"
#include "support/Host.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/WindowChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace gt = platform::gui::test;

namespace {

// The frame: counts the WM_CLOSE it gets instead of closing.
class Frame : public Host {
public:
    int closes = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return Host::WindowProc(message, wParam, lParam);
    }
};

using guitest::windowText;

// The texts of every window below `parent`.
std::vector<std::wstring> textsBelow(HWND parent)
{
    std::vector<std::wstring> texts;
    for (HWND child : gt::childrenOf(parent, true))
        texts.push_back(windowText(child));
    return texts;
}

bool holds(const std::vector<std::wstring>& texts, const std::wstring& wanted)
{
    for (const std::wstring& t : texts)
        if (t == wanted)
            return true;
    return false;
}

class MainGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    void SetUp() override
    {
        gt::clearModalAnswers();
        unansweredBefore = gt::unansweredModals();
    }

    std::string reportFolder() const { return scratch / "cfg/Palvorin"; }

    // Builds the main window in the frame, sized as its content asks.
    void start(const std::wstring& commandLine = L"")
    {
        ASSERT_TRUE(frame.open());
        app.m_pMainWnd = &frame;
        auto service = std::make_unique<ScriptedCardService>(&calls);
        cards = service.get();
        cards->startFolders = serviceFolders;
        gui.setCardService(std::move(service));
        gui.createWindows(&frame, UniString(commandLine));
        MfcGuiWindow* window = gui.getMainWindow();
        ASSERT_NE(window, nullptr);
        fitMainWindow(frame, *window);  // what the frame does: the window takes its content's size
        gui.createOtherPages();         // and, after its first paint, this
        gt::processEvents();
    }

    void TearDown() override
    {
        // not the main window any more when it goes, else its end posts the quit that would
        // end the next test's modal boxes at once
        app.m_pMainWnd = nullptr;
        if (frame.GetSafeHwnd())
            frame.DestroyWindow();
        // every box took an answer the test queued: one it did not expect was cancelled
        EXPECT_EQ(gt::unansweredModals(), unansweredBefore) << "a box or dialog came that the test did not expect";
        EXPECT_EQ(gt::pendingModalAnswers(), 0u);
        gt::clearModalAnswers();
    }

    ScratchDir scratch;
    EnvOverride config{"XDG_CONFIG_HOME", scratch / "cfg"};
    // The column widths (lc.cfg) and reports go to a data folder of the test, not the user's.
    EnvOverride data{"XDG_DATA_HOME", scratch / "data"};
    CWinApp app;
    Frame frame;
    std::vector<std::string> calls;
    ScriptedCardService* cards = nullptr;
    std::shared_ptr<platform::LibraryFolders> serviceFolders;
    PalvorinMfcGui gui;
    int unansweredBefore = 0;
};

TEST_F(MainGuiTest, SixTabsLogoBusyBarAndCloseButton)
{
    start();
    PLVRDlgPropertySheet* sheet = gui.getSheet();
    ASSERT_NE(sheet, nullptr);
    const std::vector<std::wstring> titles = {L"Zertifikat(e) der Karte", L"PIN initialisieren / ändern / entsperren",
                                              L"Diagnose / Support",      L"Kartenobjekte / PKCS#15",
                                              L"Kartenlesegeräte",        L"Info"};
    ASSERT_EQ(sheet->getPageCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sheet->getPage(i)->getTitle(), titles[static_cast<size_t>(i)]);
    EXPECT_EQ(gui.getRenewalButton(), nullptr);
    EXPECT_EQ(gui.getProxyButton(), nullptr);
    EXPECT_EQ(sheet->getActivePage(), PalvorinMfcGui::PAGE_CERTS);
    EXPECT_EQ(gui.getLogo()->getText(), UniString(L"Palvorin"));

    // from top to bottom: logo, sheet, busy bar, close button at the right edge
    auto rectOf = [](CWnd* w) {
        CRect r;
        w->GetWindowRect(&r);
        return r;
    };
    const CRect logo = rectOf(gui.getLogo());
    const CRect sheetRect = rectOf(sheet->getCWnd());
    const CRect busy = rectOf(gui.getBusyBar());
    const CRect close = rectOf(gui.getCloseButton()->getCWnd());
    EXPECT_LE(logo.bottom, sheetRect.top);
    EXPECT_LE(sheetRect.bottom, busy.top);
    EXPECT_LE(busy.bottom, close.top);
    EXPECT_EQ(close.right, std::max({logo.right, sheetRect.right, busy.right}));
    EXPECT_EQ(windowText(gui.getCloseButton()->getCWnd()->m_hWnd), L"Schließen");

    gt::clickButton(gui.getCloseButton()->getCWnd()->m_hWnd);
    gt::processEvents();
    EXPECT_EQ(frame.closes, 1);

    // no configuration file: the card service is made and gets the dialogs of the separated
    // PIN initialisation, but no reader list
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "setSeparatedPinInitUi"}));
    EXPECT_NE(cards->separatedPinInitUi(), nullptr);
    EXPECT_EQ(gui.defaultNeeded, 1);
}

TEST_F(MainGuiTest, TestInTheCommandLineOpensTheDiagnosisPageWithItsHint)
{
    start(L"/x xTeStx");
    EXPECT_EQ(gui.getSheet()->getActivePage(), PalvorinMfcGui::PAGE_DIAGNOSIS);
    EXPECT_EQ(gui.getProtocolField()->getText(), L"Drücken Sie 'Diagnose starten', um den Test zu starten.");
    const std::vector<std::wstring> texts = textsBelow(gui.getSheet()->getPage(2)->m_hWnd);
    for (const wchar_t* label : {L"Diagnose durchfuhren:", L"Diagnoseergebnisse in Datei speichern:",
                                 L"E-Mail an T-KARVO Support generieren:"})
        EXPECT_TRUE(holds(texts, label)) << UniString(label).getAnsiString();
    EXPECT_EQ(windowText(gui.getTestButton()->getCWnd()->m_hWnd), L"Diagnose starten");
    EXPECT_TRUE(gui.getTestButton()->getCWnd()->IsWindowEnabled());
    EXPECT_FALSE(gui.getSaveButton()->getCWnd()->IsWindowEnabled());
    EXPECT_FALSE(gui.getSendButton()->getCWnd()->IsWindowEnabled());
}

TEST_F(MainGuiTest, StartKeepsOnlyNonTxtReportsAndHandsTheReadersOn)
{
    {
        PalvorinMfcGui writer;
        ObjList<HWSlotParam> readers;
        readers.addCopy(HWSlotParam(HWSlotParam::PC_SC, UniString(L""), 0));
        ASSERT_TRUE(writer.writeReaderConfig(readers));
    }
    for (const char* name : {"a.txt", "b_txt", "keep.ini"})
        std::ofstream(reportFolder() + "/" + name) << "x";
    std::filesystem::create_directories(reportFolder() + "/sub");
    std::ofstream(reportFolder() + "/sub/deep.txt") << "x";
    start();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(reportFolder()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cardreader.ini", "cardreader.ini.lock", "keep.ini", "sub"}));
    EXPECT_TRUE(std::filesystem::exists(reportFolder() + "/sub/deep.txt"));
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "setSeparatedPinInitUi", "setReaderList 1"}));
    EXPECT_EQ(gui.defaultNeeded, 0);
}

// The reader list read at the start looks a bare name up in the card service's reading of the
// loader's folders (its slot handler's, for the start), not in one of its own: two stored entries
// of one bare name and port make the list ask for the file, and the service's reading is the one
// read, once.
TEST_F(MainGuiTest, TheStartsReaderListSharesTheCardServicesReadingOfTheLoadersFolders)
{
    {
        PalvorinMfcGui writer;
        ObjList<HWSlotParam> readers;
        for (int i = 0; i < 2; ++i) {
            readers.addCopy(HWSlotParam(HWSlotParam::CT_API, UniString(L"libctapi-bar.so"), 1));
            readers.at(i)->active = true;
        }
        ASSERT_TRUE(writer.writeReaderConfig(readers));
    }
    std::atomic<int> readings{0};
    serviceFolders = std::make_shared<platform::LibraryFolders>([&] {
        ++readings;
        return std::vector<std::string>{scratch.path()};
    });
    start();
    EXPECT_EQ(readings.load(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "setSeparatedPinInitUi", "setReaderList 2"}));
}

// The 76 stand-in certificates leave id 250 out. Garbage in place of 240, then nothing in place
// of 230, are skipped too; both come back at the end, for the cases after this one in the
// process (resources are the process's, a registration cannot be taken back).
TEST_F(MainGuiTest, BuiltinCertificatesSkipMissingEmptyAndGarbage)
{
    struct Restore {
        unsigned id;
        const unsigned char* bytes;
        size_t size;
        ~Restore() { platform::registerResource("certs", id, bytes, size); }
    };
    const auto builtIn = [](unsigned id) {
        const HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "certs");
        return Restore{id, static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource))),
                       SizeofResource(nullptr, resource)};
    };
    const Restore restoreGarbaged = builtIn(240), restoreEmptied = builtIn(230);
    ASSERT_NE(restoreGarbaged.bytes, nullptr);
    ASSERT_NE(restoreEmptied.bytes, nullptr);

    EXPECT_EQ(gui.loadBuiltinCertificates(), 76);
    static const unsigned char garbage[] = {0x30, 0x82, 0xFF, 0xFF, 0x01, 0x02};
    platform::registerResource("certs", 240, garbage, sizeof garbage);
    EXPECT_EQ(gui.loadBuiltinCertificates(), 75);
    static const unsigned char nothing[] = {0};
    platform::registerResource("certs", 230, nothing, 0);
    EXPECT_EQ(gui.loadBuiltinCertificates(), 74);
}

TEST_F(MainGuiTest, InformationPageShowsVersionAndBuildIdentifier)
{
    start();
    bool found = false;
    for (const std::wstring& text : textsBelow(gui.getSheet()->getPage(5)->m_hWnd))
        if (text.find(L"Version 1.0") != std::wstring::npos) {
            found = true;
            const std::wstring end = L"12101150415000";
            ASSERT_GE(text.size(), end.size());
            EXPECT_EQ(text.substr(text.size() - end.size()), end);
        }
    EXPECT_TRUE(found);
}

X509Certificate builtinCertificate(unsigned id)
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "certs");
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
    X509Certificate cert;
    EXPECT_TRUE(bytes && cert.parse(ByteBuffer(bytes, SizeofResource(nullptr, resource)), false));
    return cert;
}

// One reader "Reader A" with a card "CardOS": a signer (PIN initialised or not), an issuer
// certificate and a small object tree.
CTWReaderCardList publishedCard(bool pinInitialised)
{
    CTWReaderCardList list;
    list.activeReader = 0;
    auto* card = new CTWReaderCard;
    card->active = true;
    card->readerName = UniString(L"Reader A");
    card->cardSystem = UniString(L"CardOS");
    auto* signer = new CardSignerInfo(0);
    signer->certificate = builtinCertificate(201);
    signer->keyInfo.pinInitialised = pinInitialised;
    signer->keyInfo.noPinRequired = false;
    signer->keyInfo.initOnPinPad = true; // the reader has a PIN pad
    signer->keyInfo.changeOnPinPad = true;
    signer->keyInfo.envCardName = "CardOS";
    signer->keyInfo.envReaderName = "Reader A";
    card->signers.add(signer);
    card->certificates.addCopy(builtinCertificate(202));
    card->objectTree.label = L"PKCS#15 Anwendung";
    card->objectTree.setExpanded(true);
    card->objectTree.addChild(L"Tokeninfo")->addChild(L"Version: ", L"0");
    list.cards.add(card);
    return list;
}

TEST_F(MainGuiTest, RefreshFillsAndEmptiesThePages)
{
    start();
    std::vector<std::wstring> boxTexts;
    int boxes = 0;
    gt::answerNextModal([&](HWND box) {
        ++boxes;
        boxTexts.push_back(windowText(box));
        for (HWND child : gt::childrenOf(box, true))
            boxTexts.push_back(windowText(child));
        EndDialog(box, IDOK);
    });
    cards->publish(publishedCard(false));
    gui.refreshPages(false);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
    ASSERT_FALSE(boxTexts.empty());
    EXPECT_EQ(boxTexts[0], L"Information");
    EXPECT_TRUE(holds(boxTexts, L"Die PIN ist noch nicht initialisiert!\nBitte führen Sie die PIN-Initialisierung durch.") ||
                holds(boxTexts, L"Die PIN ist noch nicht initialisiert!\r\nBitte führen Sie die PIN-Initialisierung durch."));
    EXPECT_EQ(gui.getSheet()->getActivePage(), PalvorinMfcGui::PAGE_PIN);
    EXPECT_EQ(gui.getCurrentCardName(), UniString(L"CardOS"));
    EXPECT_EQ(gui.getCardInfo().getCardText(), UniString(L"CardOS"));
    EXPECT_EQ(gui.getCardInfo().getReaderText(), UniString(L"Reader A"));
    EXPECT_TRUE(gui.getChangePin().useSecurePinPad());
    // both certificate pages and the card-objects tree are filled
    CertSelectBaseZAN& certList = gui.getCertSelection().getCertList();
    EXPECT_EQ(certList.getUserList()->getRowCount(), 1);
    EXPECT_EQ(certList.getIssuerList()->getRowCount(), 1);
    EXPECT_EQ(gui.getPinSelection().getCertList().getUserList()->getRowCount(), 1);
    CTreeCtrl* tree = gui.getCardObjectTree()->getTreeCtrl();
    ASSERT_NE(tree, nullptr);
    EXPECT_GE(tree->GetCount(), 2u);
    EXPECT_NE(tree->GetSelectedItem(), nullptr);

    // an issuer certificate keeps the card and reader of the last user certificate
    certList.selectRow(0, false);
    gui.getCertSelection().showCurrentCertStatus();
    certList.selectRow(1, false);
    gui.getCertSelection().showCurrentCertStatus();
    EXPECT_EQ(gui.getCertSelection().getSelectedIndex(), 1);
    EXPECT_EQ(gui.getCardInfo().getCardText(), UniString(L"CardOS"));
    EXPECT_EQ(gui.getCardInfo().getReaderText(), UniString(L"Reader A"));
    for (int i = 0; i < 6; ++i) {
        gui.getSheet()->setActivePage(i);
        gt::processEvents();
        const char* names[] = {"certificates", "pin", "diagnosis", "card_objects", "readers", "info"};
        SCOPED_TRACE(names[i]);
        guitest::expectAllTextsFit(frame.m_hWnd);
        guitest::saveScreenshot(frame.m_hWnd, "app", std::string("main_card_") + names[i]);
    }

    // an unchanged list changes nothing, not even the PIN-pad box
    gui.getChangePin().setSecurePinPad(false);
    gui.getSheet()->setActivePage(PalvorinMfcGui::PAGE_CERTS);
    const UINT treeCount = tree->GetCount();
    gui.refreshPages(false);
    EXPECT_FALSE(gui.getChangePin().useSecurePinPad());
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(gui.getSheet()->getActivePage(), PalvorinMfcGui::PAGE_CERTS);
    EXPECT_EQ(gui.getCertSelection().getSelectedIndex(), 1);
    EXPECT_EQ(tree->GetCount(), treeCount);

    // the card goes: the card information and the name empty
    cards->publish(CTWReaderCardList());
    gui.refreshPages(false);
    EXPECT_EQ(gui.getCurrentCardName(), UniString());
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(certList.getUserList()->getRowCount(), 0);
    EXPECT_EQ(certList.getIssuerList()->getRowCount(), 0);
    EXPECT_EQ(gui.getPinSelection().getCertList().getUserList()->getRowCount(), 0);
    EXPECT_LE(tree->GetCount(), 1u);
    EXPECT_EQ(gui.getCardInfo().getCardText(), UniString());
    EXPECT_EQ(gui.getCardInfo().getReaderText(), UniString());
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file before its PROXY entry (the last one; its protected password may wrap onto more
// lines), and that entry.
std::pair<std::string, std::string> splitProxyLine(const std::string& bytes)
{
    const size_t at = bytes.find("\"PROXY\"");
    if (at == std::string::npos)
        return {bytes, std::string()};
    return {bytes.substr(0, at), bytes.substr(at)};
}

// With the renewal switch on (tests only): the renewal page is the third tab, the refresh
// looks after its protocol and button, and its proxy button edits the proxy record in the
// online-settings dialog; confirmed, cardreader.ini is written again, cancelled, it stays.
TEST_F(MainGuiTest, RenewalPageBehindItsSwitchWithTheProxyButton)
{
    {
        PalvorinMfcGui writer;
        ObjList<HWSlotParam> readers;
        readers.addCopy(HWSlotParam(HWSlotParam::PC_SC, UniString(L"Reader A"), 0));
        ASSERT_TRUE(writer.writeReaderConfig(readers));
    }
    const std::string configPath = reportFolder() + "/cardreader.ini";
    const std::string before = fileBytes(configPath);
    ASSERT_FALSE(before.empty());

    gui.setRenewalSwitchForTest(true);
    start(L"xTeStx");
    PLVRDlgPropertySheet* sheet = gui.getSheet();
    ASSERT_EQ(sheet->getPageCount(), 7);
    EXPECT_EQ(sheet->getPage(2)->getTitle(), L"Zertifikatsaktualisierung");
    EXPECT_EQ(sheet->getPage(3)->getTitle(), L"Diagnose / Support");
    EXPECT_EQ(sheet->getActivePage(), 3);  // "test" still opens the diagnosis page
    ASSERT_NE(gui.getProxyButton(), nullptr);
    ASSERT_NE(gui.getRenewalButton(), nullptr);
    EXPECT_EQ(windowText(gui.getProxyButton()->getCWnd()->m_hWnd), L"Proxy-Konfiguration");
    EXPECT_EQ(windowText(gui.getRenewalButton()->getCWnd()->m_hWnd), L"Aktualisieren");
    sheet->setActivePage(2);
    gt::processEvents();
    guitest::expectAllTextsFit(frame.m_hWnd);
    guitest::saveScreenshot(frame.m_hWnd, "app", "main_renewal");

    // the refresh: the protocol emptied unless kept, the button follows the card
    CTWReaderCardList list = publishedCard(true);
    list.cards.at(0)->renewable = true;
    gui.getRenewalLogField()->setText(L"old protocol");
    cards->publish(list);
    gui.refreshPages(true);
    EXPECT_EQ(gui.getRenewalLogField()->getText(), L"old protocol");
    EXPECT_TRUE(gui.getRenewalButton()->getCWnd()->IsWindowEnabled());
    list.cards.at(0)->renewable = false;
    cards->publish(list);
    gui.refreshPages(false);
    EXPECT_EQ(gui.getRenewalLogField()->getText(), L"");
    EXPECT_FALSE(gui.getRenewalButton()->getCWnd()->IsWindowEnabled());

    // cancelled: nothing changes, not a byte of the file
    std::wstring title;
    gt::answerNextModal([&](HWND dialog) {
        gt::processEvents();
        title = windowText(dialog);
        OnlinePropertiesPages* settings = gui.getOpenProxySettings();
        ASSERT_NE(settings, nullptr);
        ::SetWindowTextW(settings->getProxyPage().getServerEdit()->getCWnd()->m_hWnd, L"proxy.example");
        gt::clickButton(settings->getOpenDialog()->getCancelButton()->getCWnd()->m_hWnd);
    });
    gt::clickButton(gui.getProxyButton()->getCWnd()->m_hWnd);
    gt::processEvents();
    EXPECT_EQ(title, L"Einstellungen Proxyserver");
    EXPECT_EQ(gui.getOpenProxySettings(), nullptr);
    EXPECT_EQ(fileBytes(configPath), before);
    EXPECT_EQ(gui.proxy.server, UniString());

    // confirmed: the same reader lines and a new PROXY line
    gt::answerNextModal([&](HWND) {
        gt::processEvents();
        OnlinePropertiesPages* settings = gui.getOpenProxySettings();
        ASSERT_NE(settings, nullptr);
        ProxyServerZAN& page = settings->getProxyPage();
        DlgItem* use = nullptr;
        ASSERT_TRUE(page.getProxySwitch()->getEntryItem(0, use));
        if (!page.getProxySwitch()->isChecked(0))
            gt::clickButton(use->getCWnd()->m_hWnd);
        ::SetWindowTextW(page.getServerEdit()->getCWnd()->m_hWnd, L"proxy.example");
        ::SetWindowTextW(page.getPortEdit()->getCWnd()->m_hWnd, L"3128");
        gt::processEvents();
        gt::clickButton(settings->getOpenDialog()->getOkButton()->getCWnd()->m_hWnd);
    });
    gt::clickButton(gui.getProxyButton()->getCWnd()->m_hWnd);
    gt::processEvents();
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
    EXPECT_EQ(gui.proxy.server, UniString(L"proxy.example"));
    EXPECT_EQ(gui.proxy.port, 3128);
    const std::string after = fileBytes(configPath);
    EXPECT_EQ(splitProxyLine(after).first, splitProxyLine(before).first);
    EXPECT_NE(splitProxyLine(after).second, splitProxyLine(before).second);
    EXPECT_NE(splitProxyLine(after).second.find("\"proxy.example\""), std::string::npos);
    EXPECT_EQ(splitProxyLine(after).second.rfind("\"PROXY\" 3128 ", 0), 0u);
}

TEST_F(MainGuiTest, PicturesOfEveryPageAndEveryTextFits)
{
    const char* names[] = {"certificates", "pin", "diagnosis", "card_objects", "readers", "info"};
    start();
    for (int i = 0; i < 6; ++i) {
        gui.getSheet()->setActivePage(i);
        gt::processEvents();
        SCOPED_TRACE(names[i]);
        // Without a card the PIN page's notice ends in blank lines that its label cuts; the
        // page is checked with a card (RefreshFillsAndEmptiesThePages).
        if (i != PalvorinMfcGui::PAGE_PIN)
            guitest::expectAllTextsFit(frame.m_hWnd);
        guitest::expectNoBlankBands(frame.m_hWnd);
        guitest::saveScreenshot(frame.m_hWnd, "app", std::string("main_") + names[i]);
    }
}

// Measured with the real fonts, as a user sees the window: with a card, every page's texts fit.
TEST_F(MainGuiTest, EveryTextFitsWithTheRealFonts)
{
    guitest::RealFonts fonts;
    start();
    cards->publish(publishedCard(true));
    gui.refreshPages(false);
    const char* names[] = {"certificates", "pin", "diagnosis", "card_objects", "readers", "info"};
    for (int i = 0; i < 6; ++i) {
        gui.getSheet()->setActivePage(i);
        gt::processEvents();
        SCOPED_TRACE(names[i]);
        guitest::expectAllTextsFit(frame.m_hWnd);
        guitest::expectNoBlankBands(frame.m_hWnd);
        guitest::saveScreenshot(frame.m_hWnd, "app", std::string("main_realfonts_") + names[i]);
    }
}

TEST(MainGuiEnglish, PagesShowEnglishTexts)
{
    const int unansweredBefore = gt::unansweredModals();
    ScratchDir scratch;
    EnvOverride config{"XDG_CONFIG_HOME", scratch / "cfg"};
    // The column widths (lc.cfg) and reports go to a data folder of the test, not the user's.
    EnvOverride data{"XDG_DATA_HOME", scratch / "data"};
    guitest::EnglishCatalog english;
    CWinApp app;
    Frame frame;
    ASSERT_TRUE(frame.open());
    std::vector<std::string> calls;
    PalvorinMfcGui gui;
    gui.setCardService(std::make_unique<ScriptedCardService>(&calls));
    gui.createWindows(&frame, UniString(L""));
    MfcGuiWindow* window = gui.getMainWindow();
    const DlgSize size = window->getItem()->getSize();
    frame.MoveWindow(0, 0, static_cast<int>(size.width * dlgScale()) + 40, static_cast<int>(size.height * dlgScale()) + 60);
    window->setMinSize(size.width, size.height);
    window->setMaxSize(size.width, size.height);
    window->setSize(window->getSize());
    window->setPos(DlgPos{0, 0});
    window->resize(dlgScale(), true);
    EXPECT_NE(gui.getSheet()->getPage(2)->getTitle(), L"Diagnose / Support");
    const char* names[] = {"certificates", "pin", "diagnosis", "card_objects", "readers", "info"};
    for (int i = 0; i < 6; ++i) {
        gui.getSheet()->setActivePage(i);
        gt::processEvents();
        SCOPED_TRACE(names[i]);
        if (i != PalvorinMfcGui::PAGE_PIN)
            guitest::expectAllTextsFit(frame.m_hWnd);
        guitest::expectNoBlankBands(frame.m_hWnd);
        guitest::saveScreenshot(frame.m_hWnd, "app", std::string("main_") + names[i] + "_en");
    }
    frame.DestroyWindow();
    EXPECT_EQ(gt::unansweredModals(), unansweredBefore) << "a box or dialog came that the test did not expect";
}

} // namespace

// Built in a frame not yet shown, as the program builds it: the sheet takes the rows of the
// tab strip at its final width, so no band of the tab control shows below the pages.
TEST_F(MainGuiTest, BuiltBeforeTheFrameShowsLeavesNoBandBelowThePages)
{
    ASSERT_TRUE(frame.CreateEx(WS_EX_CONTROLPARENT, nullptr, L"Host", WS_OVERLAPPED | WS_CAPTION, 0, 0, 600, 400, nullptr,
                               nullptr));
    app.m_pMainWnd = &frame;
    gui.setCardService(std::make_unique<ScriptedCardService>(&calls));
    gui.createWindows(&frame, UniString(L""));
    MfcGuiWindow* window = gui.getMainWindow();
    ASSERT_NE(window, nullptr);
    fitMainWindow(frame, *window);
    frame.ShowWindow(SW_SHOW);
    gt::processEvents();
    guitest::expectNoBlankBands(frame.m_hWnd);
    guitest::saveScreenshot(frame.m_hWnd, "app", "main_built_hidden");
}

// The window shows with the page it opens on; the other pages get their windows afterwards,
// hidden, with what was set on their items meanwhile, and at the first timer tick at the
// latest (the program's frame has it done right after its first paint).
TEST_F(MainGuiTest, OtherPagesGetTheirWindowsAfterTheFirstAndKeepWhatWasSetMeanwhile)
{
    ASSERT_TRUE(frame.open());
    app.m_pMainWnd = &frame;
    gui.setCardService(std::make_unique<ScriptedCardService>(&calls));
    gui.createWindows(&frame, UniString(L""));
    PLVRDlgPropertySheet* sheet = gui.getSheet();
    ASSERT_EQ(sheet->getPageCount(), 6);
    EXPECT_NE(sheet->getPage(PalvorinMfcGui::PAGE_CERTS)->GetSafeHwnd(), nullptr);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(sheet->getPage(i)->GetSafeHwnd(), nullptr) << "page " << i;
    EXPECT_TRUE(gui.otherPagesPending());
    gui.getProtocolField()->setText(L"written before the page had its window");
    gui.getTestButton()->setEnabled(false);

    gui.onTimer();
    EXPECT_FALSE(gui.otherPagesPending());
    std::vector<HWND> windows;
    for (int i = 0; i < 6; ++i) {
        windows.push_back(sheet->getPage(i)->GetSafeHwnd());
        ASSERT_NE(windows.back(), nullptr) << "page " << i;
        EXPECT_EQ(::IsWindowVisible(windows.back()) != FALSE, i == PalvorinMfcGui::PAGE_CERTS) << "page " << i;
    }
    EXPECT_EQ(sheet->getActivePage(), PalvorinMfcGui::PAGE_CERTS);
    EXPECT_EQ(windowText(gui.getProtocolField()->getCWnd()->m_hWnd), L"written before the page had its window");
    EXPECT_FALSE(::IsWindowEnabled(gui.getTestButton()->getCWnd()->m_hWnd));
    gui.createOtherPages();  // once done, nothing more
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sheet->getPage(i)->GetSafeHwnd(), windows[static_cast<size_t>(i)]);

    // A page made earlier shows as one made at its activation does.
    sheet->setActivePage(PalvorinMfcGui::PAGE_DIAGNOSIS);
    gt::processEvents();
    EXPECT_TRUE(::IsWindowVisible(gui.getTestButton()->getCWnd()->m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(windows[PalvorinMfcGui::PAGE_CERTS]));
    guitest::expectNoBlankBands(frame.m_hWnd);
}
