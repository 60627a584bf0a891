// The application object and the main frame, in process over a scripted card service: the
// frame's title, style and size, the language entry of the settings file, the catalog's
// version text, fitting the frame to the work area, the focus after switching applications,
// and the shut-down order in the trace.
#include "app/MainWindow.h"
#include "app/MfcGuiApp.h"
#include "app/MfcGuiMainWin.h"
#include "app/CardTestWorkerThread.h"
#include "app/InstallCertImpl.h"
#include "app/PalvorinMfcGui.h"
#include "cardservice/CardTestLogicAccess.h"
#include "asn1/PobAccess.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "catalogs/RefusalTexts.h"
#include "foundation/core/CleanUpSingleton.h"
#include "foundation/core/ContextCpp.h"
#include "gui/Dialog.h"
#include "gui/DlgMessageBox.h"
#include "gui/MUIFixedInterfaces.h"
#include "gui/MfcUIManageIcons.h"
#include "platform/Locations.h"
#include "platform/DriverNotes.h"
#include "platform/DynLib.h"
#include "platform/Mapi.h"
#include "platform/Refusals.h"
#include "platform/Resources.h"
#include "platform/Sync.h"
#include "platform/TextConv.h"
#include "platform/Workers.h"
#include "platform/WriteAccess.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/SignalClose.h"
#include "readers/ctapi/HwSlotCTApi.h"

#include "support/ChildRun.h"
#include "support/DriverNote.h"
#include "support/EnvOverride.h"
#include "support/LaunchRecording.h"
#include "support/OtherUser.h"
#include "support/ScriptedCardService.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/TraceCapture.h"
#include "support/WindowChecks.h"
#include "support/ctapi/CtApiTestLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace gt = platform::gui::test;

namespace {

class TestApp : public MfcGuiApp {
public:
    ScriptedCardService* cards = nullptr;  // owned by the main GUI object
    std::function<void(ScriptedCardService&)> onRunCardWork;
    bool realCardService = false;
    // A card service of the test's own (else a plain scripted one).
    std::unique_ptr<ScriptedCardService> service;
    // The status the process would have ended with (the exit policy), or nothing.
    std::optional<int> endedWith;

protected:
    void endProcess(int status) override { endedWith = status; }

    std::unique_ptr<PalvorinMfcGui> makeMainGui() override
    {
        auto gui = std::make_unique<PalvorinMfcGui>();
        if (realCardService)
            return gui;
        if (!service)
            service = std::make_unique<ScriptedCardService>();
        cards = service.get();
        cards->onRunCardWork = onRunCardWork;
        gui->setCardService(std::move(service));
        return gui;
    }
};

using guitest::windowText;

// The program's temporary files of a run: an installed certificate's copy and the support
// attachment, removed at the program's end, and the mail program's copy of the attachment,
// which outlives it.
struct TemporaryFiles {
    std::vector<std::string> removedAtTheEnd;
    std::string handedOver;
};

TemporaryFiles makeTemporaryFiles(PalvorinMfcGui& gui)
{
    const BYTE der[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    TemporaryFiles files;
    files.removedAtTheEnd = {InstalledCertFiles::getInstance()->store(ByteBuffer(der, sizeof der)).getAnsiString()};
    gui.protocolText = UniString(L"Diagnose");
    EXPECT_TRUE(gui.writeSupportAttachment());
    files.removedAtTheEnd.push_back(gui.supportAttachment.path);
    LaunchRecording mailer("xdg-email");
    std::string address = "SMTP:support@example.org";
    std::string name = "Diagnose.txt";
    MapiRecipDesc to;
    to.ulRecipClass = MAPI_TO;
    to.lpszAddress = address.data();
    MapiFileDesc file;
    file.lpszPathName = files.removedAtTheEnd.back().data();
    file.lpszFileName = name.data();
    MapiMessage message;
    message.nRecipCount = 1;
    message.lpRecips = &to;
    message.nFileCount = 1;
    message.lpFiles = &file;
    EXPECT_EQ(MAPISendMail(0, 0, &message, 0, 0), SUCCESS_SUCCESS);
    files.handedOver = platform::privateTempDir() + "/handed-over/" + name;
    for (const std::string& path : files.removedAtTheEnd)
        EXPECT_TRUE(pathExists(path)) << path;
    EXPECT_EQ(readText(files.handedOver), "Diagnose");
    return files;
}

std::vector<std::string> stillThere(const std::vector<std::string>& paths)
{
    std::vector<std::string> there;
    for (const std::string& path : paths)
        if (pathExists(path))
            there.push_back(path);
    return there;
}

bool someChildShows(HWND parent, const std::wstring& part)
{
    for (HWND child : gt::childrenOf(parent, true))
        if (windowText(child).find(part) != std::wstring::npos)
            return true;
    return false;
}

// A card access that hangs deaf to the abort request, as a hung card does, until `release` (at
// most 30 s); `entered` is set once it hangs.
void hangUntilReleased(ScriptedCardService& cards, std::atomic<bool>& entered, const std::atomic<bool>& release)
{
    cards.busy = true;
    entered = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!release && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The language entry of the settings file, or nothing when the file does not load.
std::optional<std::string> storedLanguage()
{
    PobAccess settings(true);
    UniString code;
    if (!settings.load() || !settings.getUniString("lng", &code))
        return std::nullopt;
    return code.getAnsiString();
}

class MfcGuiAppTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    EnvOverride config{"XDG_CONFIG_HOME", scratch / "cfg"};
    EnvOverride data{"XDG_DATA_HOME", scratch / "data"};
    EnvOverride lcAll{"LC_ALL", std::nullopt};
    EnvOverride lcMessages{"LC_MESSAGES", std::nullopt};
    EnvOverride lang{"LANG", std::string("de_DE.UTF-8")};
    std::unique_ptr<TestApp> app;

    // An earlier case's application ended with its main window, which asked the quit: without
    // forgetting it, every modal loop of this case (the progress dialogs) would end at once.
    void SetUp() override { gt::forgetQuit(); }

    // A copy of the CT-API test library (the full build, or the build at `source`) in the test's
    // drivers folder, named `file`; its path.
    std::string driverCopy(const std::string& file, const std::string& source = CtApiTestLibrary::fullPath()) const
    {
        const std::string drivers = scratch / "Treiber f\u00fcr J\u00fcrgen";
        std::filesystem::create_directories(drivers);
        const std::string library = drivers + "/" + file;
        std::filesystem::copy_file(source, library);
        return library;
    }

    // The stored readers: a CT-API reader per (library, port), active; PC/SC inactive.
    void storeCtApiReaders(const std::vector<std::pair<std::string, int>>& readers) const
    {
        std::string text = "\"VERSION\" 1\r\n";
        for (const auto& [library, port] : readers)
            text += "\"CT_API\" \"" + library + "\" " + std::to_string(port) + " 1\r\n";
        std::filesystem::create_directories(scratch / "cfg/Palvorin");
        writeText(scratch / "cfg/Palvorin/cardreader.ini", text + "\"PCSC\" 0\r\n");
    }

    // The settings file (its place is taken once per process).
    static std::string settingsPath() { return PobAccessGlobalConfig::getInstance()->config.getPobFile().getAnsiString(); }

    MfcGuiMainWin* start(const std::wstring& commandLine = L"")
    {
        app = std::make_unique<TestApp>();
        app->m_lpCmdLine = commandLine;
        EXPECT_TRUE(app->InitInstance());
        gt::processEvents();
        return app->getFrame();
    }

    // Closes the frame as its close button does and runs the application's exit.
    int closeAndExit()
    {
        if (MfcGuiMainWin* frame = app->getFrame()) {
            frame->PostMessage(WM_CLOSE);
            EXPECT_TRUE(gt::waitFor([&] { return app->getFrame() == nullptr; }));
        }
        return app->ExitInstance();
    }

    void TearDown() override
    {
        if (app && app->getFrame())
            app->getFrame()->DestroyWindow();
        app.reset();
        platform::gui::forgetTerminationForTests();
        // Nor does a later case of another suite find the quit this case's end asked.
        gt::forgetQuit();
    }
};

} // namespace

// The program's icons as its message boxes show them, each kind its own: the check mark for a
// success (kind 1), the warning triangle for a warning and for a question before a change (kinds
// 2 and 3: "Warnung", "Überschreiben?"), none for the others. Told apart by their pixels: the
// triangle is red in its lower corners and blank in its upper ones, the check mark a green disc.
TEST(ProgramIcons, EachMessageBoxKindShowsItsOwnIcon)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    std::array<int, MfcUIManageIcons::TABLE_IDS> table{};
    for (int id = 1001; id <= 1009; ++id)
        table[static_cast<size_t>(id - 1001)] = id;
    MfcUIManageIcons::getSingleton()->setIconTable(4, table);
    const auto red = [](COLORREF c) { return GetRValue(c) > 150 && GetGValue(c) < 90 && GetBValue(c) < 90; };
    const auto green = [](COLORREF c) { return GetGValue(c) > 110 && GetRValue(c) < 90 && GetBValue(c) < 120; };
    const char* expected[] = {"none", "check mark", "warning triangle", "warning triangle",
                              "none", "none",       "none",             "none"};
    for (int kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE(kind);
        DlgMessageBox box;
        box.kind = kind;
        box.title = UniString(L"Symbol");
        box.message = UniString(L"Eine Meldung");
        std::string shown = "none";
        std::wstring name;
        gt::answerNextModal([&](HWND window) {
            gt::processEvents();
            for (HWND child : gt::childrenOf(window, true)) {
                if (SendMessageW(child, STM_GETICON, 0, 0) == 0)
                    continue;
                name = gt::accessibleInfo(child).name;
                const auto at = [&](int x, int y) { return gt::grabPixel(child, POINT{x, y}); };
                if (red(at(3, 27)) && red(at(28, 27)) && red(at(16, 6)) && !red(at(3, 3)) && !red(at(28, 3)))
                    shown = "warning triangle";
                else if (green(at(16, 3)) && green(at(3, 16)) && !green(at(2, 29)))
                    shown = "check mark";
                else
                    shown = "another icon";
                if (kind == 3)
                    guitest::saveScreenshot(window, "app", "MessageBox_question_icon");
            }
            EndDialog(window, IDCANCEL);
        });
        box.doModal();
        EXPECT_EQ(shown, expected[kind]);
        if (shown == "warning triangle") {
            EXPECT_EQ(name, L"Warnung");
        }
    }
}

TEST(WorkAreaFit, FrameFollowsWorkAreaAndContent)
{
    // Content 50 x 40 units at 13 pixels a unit is 651 x 521 pixels; the frame adds 10 x 30;
    // scroll bars are 1.3 units (16.9 pixels).
    struct Row {
        const char* name;
        int workWidth, workHeight;
        int width, height;
    };
    const Row rows[] = {
        {"fits", 1000, 800, 651, 521},
        {"too wide, room for the scroll bar", 500, 800, 490, 547},
        {"too wide, scroll bar just fits", 500, 578, 490, 547},  // 521 + 26.9 + 30 = 577.9
        {"too wide, scroll bar just does not fit", 500, 577, 490, 521},
        {"too tall, room for the scroll bar", 1000, 300, 677, 270},
        {"too tall, scroll bar just fits", 688, 300, 677, 270},  // 651 + 26.9 + 10 = 687.9
        {"too tall, scroll bar just does not fit", 687, 300, 651, 270},
        {"too wide and too tall", 400, 300, 390, 270},
    };
    for (const Row& row : rows) {
        WorkAreaFitInput in;
        in.workWidth = row.workWidth;
        in.workHeight = row.workHeight;
        in.frameExtraWidth = 10;
        in.frameExtraHeight = 30;
        in.contentWidth = 50;
        in.contentHeight = 40;
        in.scale = 13;
        in.vScrollWidth = 1.3;
        in.hScrollHeight = 1.3;
        const WorkAreaFit fit = fitContentToWorkArea(in);
        EXPECT_EQ(fit.width, row.width) << row.name;
        EXPECT_EQ(fit.height, row.height) << row.name;
    }
}

TEST(MainWindowF, CreationStyles)
{
    CREATESTRUCT cs{};
    cs.style = static_cast<LONG>(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    cs.dwExStyle = WS_EX_CLIENTEDGE | WS_EX_TOPMOST;
    struct Bare : MainWindowF {
        void createFrame() override {}
    } base;
    base.adjustCreateStruct(cs);
    EXPECT_EQ(static_cast<DWORD>(cs.style), static_cast<DWORD>(WS_SYSMENU));
    EXPECT_EQ(cs.dwExStyle, static_cast<DWORD>(WS_EX_CONTROLPARENT));

    cs.style = static_cast<LONG>(WS_OVERLAPPEDWINDOW);
    cs.dwExStyle = WS_EX_CLIENTEDGE | WS_EX_TOPMOST;
    MfcGuiMainWin frame(nullptr);
    frame.adjustCreateStruct(cs);
    EXPECT_EQ(static_cast<DWORD>(cs.style), static_cast<DWORD>(WS_SYSMENU | WS_MINIMIZEBOX));
    EXPECT_EQ(cs.dwExStyle, static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_CONTROLPARENT));
}

TEST_F(MfcGuiAppTest, StartBuildsAFixedFrameTitledWithTheVersion)
{
    MfcGuiMainWin* frame = start();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->m_hWnd, nullptr);
    EXPECT_EQ(app->m_pMainWnd, frame);
    EXPECT_EQ(windowText(frame->m_hWnd), L" Palvorin  |  Version 1.0");
    EXPECT_TRUE(frame->IsWindowVisible());

    const DWORD style = frame->GetStyle();
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(frame->GetExStyle() & WS_EX_CONTROLPARENT);
    // The maximise command of the system menu leaves the size as it is.
    CRect before;
    frame->GetWindowRect(&before);
    frame->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    gt::processEvents();
    CRect after;
    frame->GetWindowRect(&after);
    EXPECT_EQ(after.Width(), before.Width());
    EXPECT_EQ(after.Height(), before.Height());

    // Fitted into the work area, and the main window fills the client area.
    RECT work{};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_LE(before.Width(), work.right - work.left);
    EXPECT_LE(before.Height(), work.bottom - work.top);
    PalvorinMfcGui* gui = app->getMainGui();
    ASSERT_NE(gui->getMainWindow(), nullptr);
    CRect client;
    frame->GetClientRect(&client);
    CRect content;
    gui->getMainWindow()->GetClientRect(&content);
    EXPECT_LE(content.Width(), client.Width());
    EXPECT_GT(content.Width(), client.Width() / 2);

    // The 75 ms timer, the parent of later dialogs, the icons, the installation service.
    EXPECT_EQ(frame->getTimerId(), MfcGuiMainWin::TIMER_ID);
    EXPECT_EQ(DlgContextHandler::getDefaultContext()->getTopMost(), frame);
    EXPECT_NE(frame->SendMessage(WM_GETICON, ICON_SMALL), 0);
    EXPECT_NE(frame->SendMessage(WM_GETICON, ICON_BIG), 0);
    EXPECT_EQ(MfcUIManageIcons::getSingleton()->getDefaultRecord().id, 128);
    EXPECT_EQ(MfcUIManageIcons::getSingleton()->getRecord(1).id, 1001);
    for (int record : {1, 2, 4, 5, 6, 7, 10})
        EXPECT_NE(MfcUIManageIcons::getSingleton()->loadIcon(MfcUIManageIcons::getSingleton()->getRecord(record)),
                  nullptr)
            << "record " << record;
    EXPECT_NE(MfcUIManageIcons::getSingleton()->getDialogIcon(), nullptr);
    UiGenInstanceIfc* factory = MUIFixedInterfaces::getSingleton()->getGenInstanceIfc();
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<InstallCertInterface> install(factory->newInstanceInstallCertIfc());
    EXPECT_NE(install, nullptr);
    EXPECT_EQ(factory->newInstanceLdapIfc(), nullptr);

    const std::string png = guitest::saveScreenshot(frame->m_hWnd, "app", "MfcGuiMainWin");
    EXPECT_FALSE(png.empty());

    // Opens on the certificates; "/TEST" opens on the diagnosis page.
    EXPECT_EQ(gui->getSheet()->getActivePage(), PalvorinMfcGui::PAGE_CERTS);
    // The frame is the dialogs' parent while it lives, and leaves the dialog context with its
    // end: a later dialog never looks at the frame gone.
    DlgContextHandler* dialogs = DlgContextHandler::getDefaultContext();
    ASSERT_EQ(dialogs->getTopMost(), frame);
    const size_t others = dialogs->size() - 1;
    const CWnd* const gone = frame;
    EXPECT_EQ(closeAndExit(), 0);
    EXPECT_EQ(dialogs->size(), others);
    EXPECT_NE(findTopWindow(), gone);
    frame = start(L"/TEST");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(app->getMainGui()->getSheet()->getActivePage(), PalvorinMfcGui::PAGE_DIAGNOSIS);
    // The same factory serves the second run, after the exit released the registry.
    EXPECT_EQ(MUIFixedInterfaces::getSingleton()->getGenInstanceIfc(), factory);
}

// The frame shows with the page the program opens on; its first paint has the other pages
// made, without waiting for the timer.
TEST_F(MfcGuiAppTest, TheFirstPaintHasTheOtherPagesMade)
{
    app = std::make_unique<TestApp>();
    ASSERT_TRUE(app->InitInstance());
    MfcGuiMainWin* frame = app->getFrame();
    ASSERT_NE(frame, nullptr);
    frame->KillTimer(MfcGuiMainWin::TIMER_ID);
    PalvorinMfcGui* gui = app->getMainGui();
    ASSERT_TRUE(gui->otherPagesPending());
    EXPECT_EQ(gui->getSheet()->getPage(PalvorinMfcGui::PAGE_INFO)->GetSafeHwnd(), nullptr);
    ASSERT_TRUE(gt::waitFor([&] { return !gui->otherPagesPending(); }));
    for (int i = 0; i < gui->getSheet()->getPageCount(); ++i)
        EXPECT_NE(gui->getSheet()->getPage(i)->GetSafeHwnd(), nullptr) << "page " << i;
    EXPECT_EQ(gui->getSheet()->getActivePage(), PalvorinMfcGui::PAGE_CERTS);
}

TEST_F(MfcGuiAppTest, LanguageEntryOfTheSettingsFile)
{
    struct Row {
        const char* name;
        const char* existing;  // null: no file; "noise": bytes that do not load; else the stored code
        const char* lang;
        const char* expected;
    };
    const Row rows[] = {
        {"missing file, German system", nullptr, "de_DE.UTF-8", "DE"},
        {"missing file, C locale", nullptr, "C", "EN"},
        {"missing file, a language of no catalog", nullptr, "fr_FR.UTF-8", "EN"},
        {"EN stays EN", "EN", "de_DE.UTF-8", "EN"},
        {"noise instead of a settings file", "noise", "de_DE.UTF-8", "DE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(settingsPath());
        if (row.existing && std::string(row.existing) == "noise") {
            std::filesystem::create_directories(std::filesystem::path(settingsPath()).parent_path());
            std::ofstream(settingsPath(), std::ios::binary) << "\x30\x84\xff\xff\x00 noise \x01\x02\x03";
        } else if (row.existing) {
            PobAccess settings(true);
            settings.setUniString("lng", row.existing);
            ASSERT_TRUE(settings.save());
        }
        EnvOverride systemLanguage("LANG", std::string(row.lang));
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_ENGLISH);

        MfcGuiMainWin* frame = start();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->m_hWnd, nullptr);
        EXPECT_EQ(storedLanguage(), std::optional<std::string>(row.expected));
        // The German catalog, whatever the entry says.
        EXPECT_EQ(ManageLanguage::getInstance()->loadedCatalog(), LANGUAGE_CATALOG_GERMAN);
        EXPECT_EQ(getMsgText(CTT_APP_NAME), L"Palvorin");
        EXPECT_EQ(windowText(app->getMainGui()->getCloseButton()->getCWnd()->m_hWnd), L"Schließen");
        frame->DestroyWindow();
        app.reset();
    }
}

TEST_F(MfcGuiAppTest, TitleAndInformationPageFollowTheCatalogVersion)
{
    // The German catalog packed again with another version text, in place of the built-in one.
    const std::filesystem::path sources = scratch / "de";
    std::filesystem::create_directories(sources);
    for (const auto& entry : std::filesystem::directory_iterator(PALVORIN_SOURCE_DIR "/catalogs/src/de")) {
        std::string text = readText(entry.path().string());
        const std::string from = "msg[DLG_VERSION]=\"Version 1.0\"";
        const size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), "msg[DLG_VERSION]=\"Version 7.3 Test\"");
        writeText((sources / entry.path().filename()).string(), text);
    }
    const RunResult packed = runProgram({CATALOG_PACKER, scratch / "catalog.bin", sources.string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    static std::string catalog;
    catalog = readText(scratch / "catalog.bin");
    ASSERT_FALSE(catalog.empty());
    // The built-in catalog comes back at the end, loaded, for the cases after this one in the
    // process (a case that reads the catalog's texts without starting the application too).
    const HRSRC builtIn = FindResourceA(nullptr, MAKEINTRESOURCEA(LANGUAGE_CATALOG_GERMAN & 0xFFFF), "LANGUAGE");
    ASSERT_NE(builtIn, nullptr);
    struct RestoreCatalog {
        const unsigned char* bytes;
        size_t size;
        ~RestoreCatalog()
        {
            platform::registerResource("LANGUAGE", LANGUAGE_CATALOG_GERMAN, bytes, size);
            ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_ENGLISH);
            ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        }
    } restore{static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, builtIn))),
              SizeofResource(nullptr, builtIn)};
    platform::registerResource("LANGUAGE", LANGUAGE_CATALOG_GERMAN,
                               reinterpret_cast<const unsigned char*>(catalog.data()), catalog.size());
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_ENGLISH);

    MfcGuiMainWin* frame = start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(windowText(frame->m_hWnd), L" Palvorin  |  Version 7.3 Test");
    EXPECT_TRUE(someChildShows(frame->m_hWnd, L"Version 7.3 Test"));
    EXPECT_FALSE(someChildShows(frame->m_hWnd, L"Version 1.0"));
    // A screen reader hears the information text by the page's title: no label stands before it,
    // only the logo.
    HWND info = nullptr;
    for (HWND child : gt::childrenOf(frame->m_hWnd, true))
        if (windowText(child).find(L"Version 7.3 Test") != std::wstring::npos)
            info = child;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(gt::accessibleInfo(info).role, L"text");
    EXPECT_EQ(gt::accessibleInfo(info).name, getMsgText(CTT_INFO_PAGE_TITLE));
}

TEST_F(MfcGuiAppTest, FocusComesBackAfterSwitchingApplications)
{
    MfcGuiMainWin* frame = start();
    ASSERT_NE(frame, nullptr);
    frame->SetForegroundWindow();
    HWND closeButton = app->getMainGui()->getCloseButton()->getCWnd()->m_hWnd;
    ::SetFocus(closeButton);
    ASSERT_EQ(::GetFocus(), closeButton);

    frame->SendMessage(WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_EQ(frame->getFocusWindow(), closeButton);
    // Elsewhere the focus moves on; back in the program it returns to the button.
    HWND sheet = app->getMainGui()->getSheet()->getCWnd()->m_hWnd;
    ::SetFocus(sheet);
    ASSERT_NE(::GetFocus(), closeButton);
    frame->SendMessage(WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_EQ(::GetFocus(), closeButton);
    // Focus given to the frame itself goes on to the remembered control.
    ::SetFocus(frame->m_hWnd);
    EXPECT_EQ(::GetFocus(), closeButton);
}

TEST_F(MfcGuiAppTest, CloseButtonDuringCardAccessShutsDownInOrder)
{
    TraceCapture trace(scratch / "trace.txt", "nohdr MfcGuiMainWin::OnDestroy MainApp::releaseApplication");
    // The background card work of the timer hangs in the card service until it is asked to
    // abort.
    std::atomic<bool> inCardAccess{false};
    app = std::make_unique<TestApp>();
    app->onRunCardWork = [&](ScriptedCardService& cards) {
        cards.busy = true;
        inCardAccess = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!cards.abortRequested && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cards.busy = false;
    };
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(gt::waitFor([&] { return inCardAccess.load(); }, 20000));
    PalvorinMfcGui* gui = app->getMainGui();
    ScriptedCardService* cards = app->cards;
    EXPECT_FALSE(cards->abortRequested);
    const TemporaryFiles temporaryFiles = makeTemporaryFiles(*gui);

    gt::clickButton(gui->getCloseButton()->getCWnd()->m_hWnd);
    ASSERT_TRUE(gt::waitFor([&] { return app->getFrame() == nullptr; }));
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_TRUE(cards->abortRequested);
    EXPECT_TRUE(gt::waitFor([&] { return !gui->getCardWorker().isRunning(); }));
    const int workRuns = cards->count("runCardWork");
    gt::processEvents();
    EXPECT_EQ(cards->count("runCardWork"), workRuns) << "no card work after the close";

    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_EQ(app->getMainGui(), nullptr);
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 0);
    EXPECT_FALSE(app->endedWith) << "no worker ran at exit";
    EXPECT_EQ(stillThere(temporaryFiles.removedAtTheEnd), std::vector<std::string>{});
    EXPECT_EQ(readText(temporaryFiles.handedOver), "Diagnose");  // the mail program may still read it
    const std::vector<std::string> expected = {"KillTimer 1", "card work stopped", "main GUI object deleted",
                                               "singletons released", "trace closed"};
    std::vector<std::string> seen;
    for (const std::string& line : trace.lines())
        for (const std::string& step : expected)
            if (line.find(step) != std::string::npos)
                seen.push_back(step);
    EXPECT_EQ(seen, expected) << trace.text();
}

// A card service whose PIN change does something while the card works (posts a close to the
// frame, as the close box does, or ends the program unattended, as a termination signal does).
class ClosingPinService : public ScriptedCardService {
public:
    std::function<void()> duringChange;
    int changePin(bool progress, int session, int reader, int index, bool reset, const SecretUniString& p1,
                  const SecretUniString& p2, int& retries) override
    {
        duringChange();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ScriptedCardService::changePin(progress, session, reader, index, reset, p1, p2, retries);
    }
};

// Starts the application over the service with one card whose signer's PIN is to be changed, the
// PIN page showing it and its three fields filled in; the change then answers `result`.
PalvorinMfcGui* startWithPinChangeReady(TestApp& app, std::unique_ptr<ClosingPinService> service, int result)
{
    ClosingPinService* pins = service.get();
    app.service = std::move(service);
    EXPECT_TRUE(app.InitInstance());
    PalvorinMfcGui* gui = app.getMainGui();
    gui->defaultNeeded = 0;
    CTWReaderCardList list;
    list.activeReader = 0;
    auto* card = new CTWReaderCard;
    card->kind = 1;
    card->active = true;
    card->readerName = UniString(L"Reader A");
    card->cardSystem = UniString(L"CardOS");
    auto* signer = new CardSignerInfo(0);
    signer->keyInfo.noPinRequired = false;
    signer->keyInfo.pinInitialised = true;
    signer->keyInfo.sessionNumber = 7;
    card->signers.add(signer);
    list.cards.add(card);
    pins->publish(list);
    gui->getSheet()->setActivePage(PalvorinMfcGui::PAGE_PIN);
    gui->refreshPages(false);
    gui->getPinSelection().getCertList().selectRow(0, false);
    gui->getPinSelection().showCurrentCertStatus();
    gt::processEvents();
    const std::wstring values[] = {L"12345678", L"54321", L"54321"};
    for (int i = 0; i < 3; ++i) {
        Edit* edit = gui->getChangePin().getPinEdit(i);
        EXPECT_NE(edit, nullptr);
        if (edit)
            edit->setText(values[i]);
    }
    EXPECT_TRUE(gui->getChangePin().isActionReady());
    pins->setPinResult(result, 3);
    return gui;
}

// A close that comes while a PIN change works is held: the frame stays through the card work
// and the result box, and goes once the operation has ended.
TEST_F(MfcGuiAppTest, CloseDuringAPinChangeWaitsUntilItsResultBoxHasShown)
{
    app = std::make_unique<TestApp>();
    auto service = std::make_unique<ClosingPinService>();
    ClosingPinService* pins = service.get();
    HWND frameWindow = nullptr;
    pins->duringChange = [&frameWindow] { ::PostMessageW(frameWindow, WM_CLOSE, 0, 0); };
    PalvorinMfcGui* gui = startWithPinChangeReady(*app, std::move(service), 17);
    frameWindow = app->getFrame()->m_hWnd;

    TraceCapture trace(scratch / "trace.txt", "nohdr PalvorinMfcGui::holdClose Dialog::DoModalLeavingParent");
    bool boxAnswered = false;
    bool frameAtBox = false;
    std::wstring boxText;
    gt::answerNextModal([&](HWND box) {
        boxAnswered = true;
        frameAtBox = ::IsWindow(frameWindow) && app->getFrame() != nullptr;
        HWND ok = nullptr;
        for (HWND child : gt::childrenOf(box, true)) {
            std::wstring text = windowText(child);
            boxText += text + L"|";
            std::erase(text, L'&');
            if (text == L"OK")
                ok = child;
        }
        if (ok)
            gt::clickButton(ok);
    });
    gui->getChangePin().onPinAction();
    EXPECT_EQ(pins->count("changePin 7 0 0 change"), 1);
    // The close was held, and the result box opened after that, before the frame went.
    const std::string lines = trace.text();
    const size_t held = lines.find("close held until the operation has ended");
    ASSERT_NE(held, std::string::npos) << lines;
    EXPECT_NE(lines.find("DoModalLeavingParent START", held), std::string::npos) << lines;
    // (A quit left by an earlier test of this program ends every later modal loop at once: the
    // box is then not answered.)
    if (boxAnswered) {
        EXPECT_TRUE(frameAtBox) << "the frame went inside the operation";
        EXPECT_NE(boxText.find(L"Die PIN wurde erfolgreich geändert."), std::wstring::npos)
            << UniString(boxText).getAnsiString();
    } else {
        gt::clearModalAnswers();
    }
    // The held close has been posted to the frame again, which goes when the events turn.
    EXPECT_FALSE(gui->isCloseHeld());
    EXPECT_NE(app->getFrame(), nullptr);
    ASSERT_TRUE(gt::waitFor([&] { return app->getFrame() == nullptr; }));
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_FALSE(app->endedWith);
}

// Ending unattended (a termination signal) while a PIN change works: the change runs to its end,
// its result goes to the trace instead of a box that nobody would answer (never a PIN), and the
// frame goes once the operation has ended.
TEST_F(MfcGuiAppTest, ATerminationDuringAPinChangeTracesTheResultInsteadOfItsBox)
{
    app = std::make_unique<TestApp>();
    auto service = std::make_unique<ClosingPinService>();
    ClosingPinService* pins = service.get();
    pins->duringChange = [] { platform::gui::postToGuiThread([] { platform::gui::endUnattended(); }); };
    PalvorinMfcGui* gui = startWithPinChangeReady(*app, std::move(service), 17);
    const int unansweredBefore = gt::unansweredModals();
    TraceCapture trace(scratch / "trace.txt", "nohdr PalvorinMfcGui::holdClose PalvorinMfcGui::reportPinResult");
    gui->getChangePin().onPinAction();
    EXPECT_EQ(pins->count("changePin 7 0 0 change"), 1);
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
    EXPECT_EQ(gt::unansweredModals(), unansweredBefore) << "a box was shown";
    const std::string lines = trace.text();
    const size_t held = lines.find("close held until the operation has ended");
    ASSERT_NE(held, std::string::npos) << lines;
    EXPECT_NE(lines.find("PIN result not answered (the program ends): code 17, 3 tries left: "
                         "Die PIN wurde erfolgreich geändert.",
                         held),
              std::string::npos)
        << lines;
    for (const char* pin : {"12345678", "54321"})
        EXPECT_EQ(lines.find(pin), std::string::npos) << "a PIN in the trace";
    ASSERT_TRUE(gt::waitFor([&] { return app->getFrame() == nullptr; }));
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_FALSE(app->endedWith);
}

// Ending unattended while the start-up box "Die Datei konnte nicht gespeichert werden." waits
// (the reader configuration can be read but not replaced): the box ends, no card work starts,
// and the program closes.
TEST_F(MfcGuiAppTest, ATerminationEndsTheStartUpBoxAndTheProgram)
{
    const std::filesystem::path folder = scratch / "cfg/Palvorin";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    writeText(folder / "cardreader.ini", "");
    ::chmod((folder / "cardreader.ini").c_str(), 0400);
    app = std::make_unique<TestApp>();
    std::wstring boxText;
    gt::answerNextModal([&](HWND box) {
        for (HWND child : gt::childrenOf(box, true))
            boxText += windowText(child) + L"|";
        platform::gui::endUnattended();
    });
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(gt::waitFor([&] { return app->getFrame() == nullptr; }, 20000));
    EXPECT_NE(boxText.find(L"Die Datei konnte nicht gespeichert werden."), std::wstring::npos)
        << UniString(boxText).getAnsiString();
    EXPECT_EQ(app->cards->count("runCardWork"), 0);
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_FALSE(app->endedWith);
}

namespace {

// A box's whole text, wrapped or not: every run of blanks and line breaks as one blank.
std::wstring flatText(HWND box)
{
    std::wstring text;
    for (HWND child : gt::childrenOf(box, true))
        text += windowText(child) + L"|";
    std::wstring flat;
    for (wchar_t c : text)
        if (!std::iswspace(c) || flat.empty() || flat.back() != L' ')
            flat += std::iswspace(c) ? L' ' : c;
    return flat;
}

} // namespace

// A refused folder of the holder's is told at the start, once: one box names the folder, why,
// what to change and what applies meanwhile (the default readers, until the change and a new
// start); the default list is not saved over it, and no second box says that a file could not
// be saved; no later tick shows anything again.
TEST_F(MfcGuiAppTest, ARefusedFolderIsToldToTheHolderOnce)
{
    const std::filesystem::path folder = scratch / "cfg/Palvorin";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // an earlier version's, made under umask 0
    std::vector<std::wstring> boxes;
    const auto record = [&](HWND box) {
        if (boxes.empty()) {
            EXPECT_FALSE(guitest::saveScreenshot(box, "app", "refused_folder_told").empty());
            guitest::expectAllTextsFit(box);
        }
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    };
    gt::answerNextModal(record);
    gt::answerNextModal(record);
    ASSERT_NE(start(), nullptr);
    ASSERT_TRUE(gt::waitFor([&] { return boxes.size() == 1; }, 20000)) << boxes.size();
    const std::wstring path = platform::utf8ToWide(folder.string());
    for (const std::wstring& part :
         {std::wstring(L"Diese Ordner und Dateien verwendet das Programm nicht: ") + path,
          std::wstring(L"Grund: Andere Benutzer d\u00fcrfen hineinschreiben."),
          L"chmod go-w \"" + path + L"\"",
          std::wstring(L"Bis Sie das ge\u00e4ndert und das Programm neu gestartet haben, gelten die "
                       L"Voreinstellungen (Kartenleser \u00fcber PC/SC, kein Proxy)")})
        EXPECT_NE(boxes[0].find(part), std::wstring::npos) << UniString(boxes[0]).getAnsiString();
    for (int i = 0; i < 10; ++i) {  // some ten ticks
        gt::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(boxes.size(), 1u) << "a second box: " << UniString(boxes.back()).getAnsiString();
    EXPECT_EQ(gt::pendingModalAnswers(), 1u);
    gt::clearModalAnswers();
    EXPECT_FALSE(std::filesystem::exists(folder / "cardreader.ini")) << "the defaults were saved";
    EXPECT_EQ(closeAndExit(), 0);
}

// What a start refuses is told in one box: a folder refused while the program starts (the mail
// program's copies, another user may write it) and every stored reader whose library is not
// loaded when the card work sets the readers up, each with why and what is lost: one named by a
// relative path, one named by its bare file name whose only file in the system loader's folders
// (the test's own configuration) lies in a folder another user owns (the folder told with the
// library on its way, the user by name; not told as gone), and one whose file is gone, on its
// own line with what to do.
TEST_F(MfcGuiAppTest, WhatAStartRefusesIsToldInOneBox)
{
    // A zero-width space in the folder's name: shown escaped.
    const std::string runtimeFolder = scratch / "Laufzeit\u200b";
    EnvOverride runtime("XDG_RUNTIME_DIR", runtimeFolder);
    const std::string handedOver = runtimeFolder + "/palvorin/handed-over";
    std::filesystem::create_directories(handedOver);
    ASSERT_EQ(::chmod(runtimeFolder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod((runtimeFolder + "/palvorin").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(handedOver.c_str(), 0777), 0);
    EnvOverride pcsc("PALVORIN_PCSC_LIBRARY", scratch / "missing/libpcsclite.so.1");
    const std::string drivers = scratch / "Treiber f\u00fcr J\u00fcrgen";
    ASSERT_EQ(::mkdir(drivers.c_str(), 0755), 0);
    std::filesystem::copy_file(CtApiTestLibrary::fullPath(), drivers + "/libctapi-fremd.so");
    writeText(scratch / "ld.so.conf", drivers + "\n");
    EnvOverride loader(platform::loaderConfigurationVariable, scratch / "ld.so.conf");
    const std::optional<uid_t> other = otherUser();
    if (other)
        ASSERT_EQ(::chown(drivers.c_str(), *other, static_cast<gid_t>(-1)), 0);
    else if (otherUserRequired())
        ADD_FAILURE() << "needs root and the user \"nobody\" (CI=true)";
    const std::string missing = scratch / "fehlt/libctapi.so";
    std::filesystem::create_directories(scratch / "cfg/Palvorin");
    writeText(scratch / "cfg/Palvorin/cardreader.ini",
              "\"VERSION\" 1\r\n\"CT_API\" \"Treiber/libctapi.so\" 1 1\r\n\"CT_API\" \"" + missing +
                  "\" 1 1\r\n" + (other ? "\"CT_API\" \"libctapi-fremd.so\" 1 1\r\n" : "") + "\"PCSC\" 0\r\n");
    std::vector<std::wstring> boxes;
    const auto record = [&](HWND box) {
        if (boxes.empty()) {
            EXPECT_FALSE(guitest::saveScreenshot(box, "app", "start_refusals_in_one_box").empty());
            guitest::expectAllTextsFit(box);
        }
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    };
    gt::answerNextModal(record);
    gt::answerNextModal(record);
    app = std::make_unique<TestApp>();
    app->realCardService = true;
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(gt::waitFor([&] { return boxes.size() == 1; }, 30000)) << boxes.size();
    for (int i = 0; i < 20; ++i) {  // some twenty ticks, the card work's next rounds among them
        gt::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(boxes.size(), 1u) << "a second box: " << UniString(boxes.back()).getAnsiString();
    const std::wstring lost = L"Bis dahin nicht geladen: der Kartenleser mit dieser Bibliothek.";
    std::vector<std::wstring> parts = {
        L"Diese Ordner und Dateien verwendet das Programm nicht: " +
            platform::utf8ToWide(platform::shownPath(handedOver)) + L" Grund: Andere Benutzer d\u00fcrfen hineinschreiben.",
        L"Bis dahin nicht m\u00f6glich: die Support-Mail mit den Diagnoseergebnissen als Anhang.",
        L"Treiber/libctapi.so Grund: Die Bibliothek ist mit einem relativen Pfad angegeben, den das Programm nicht "
        L"pr\u00fcfen kann.",
        L"Bibliotheksordnern des Systems. " + lost,
        L"Diese Bibliotheken von Kartenlesern wurden nicht gefunden: " + platform::utf8ToWide(missing) +
            L" Abhilfe: Installieren Sie die Software des Kartenlesers erneut, oder l\u00f6schen Sie den "
            L"Kartenleser auf der Seite \u201eKartenleseger\u00e4te\u201c. " + lost,
    };
    // Another user's folder is not searched for it: the folder is told, with the library on its
    // way.
    if (other)
        parts.push_back(platform::utf8ToWide(drivers) + L" Dieser Ordner liegt auf dem Weg zu: " +
                        platform::utf8ToWide(drivers) + L"/libctapi-fremd.so Grund: Nicht Sie sind Eigent\u00fcmer, "
                        L"sondern der Benutzer " + platform::utf8ToWide(platform::shownUser(*other)) + L".");
    for (const std::wstring& part : parts)
        EXPECT_NE(boxes[0].find(part), std::wstring::npos) << UniString(part).getAnsiString() << "\nin\n"
                                                           << UniString(boxes[0]).getAnsiString();
    EXPECT_EQ(boxes[0].find(L"verwendet das Programm nicht: " + platform::utf8ToWide(missing)), std::wstring::npos);
    EXPECT_EQ(boxes[0].find(L"libctapi-fremd.so Abhilfe: Installieren"), std::wstring::npos);
    EXPECT_EQ(boxes[0].find(L"\u200b"), std::wstring::npos);
    EXPECT_NE(platform::shownPath(handedOver).find("Laufzeit\\u200b"), std::string::npos);
    gt::clearModalAnswers();
    // On the readers page the reader whose library is gone is not loaded.
    std::vector<std::wstring> modes;
    for (const HWSlotParam* reader : app->getMainGui()->getReaderSelect().getReaders())
        modes.push_back(reader->path.wstr() + L": " + ReaderSelectZAN::rowTexts(*reader)[1]);
    EXPECT_NE(std::find(modes.begin(), modes.end(), platform::utf8ToWide(missing) + L": nicht geladen"), modes.end())
        << UniString(modes.empty() ? L"" : modes[0]).getAnsiString();
    EXPECT_EQ(closeAndExit(), 0);
    if (other) {
        ASSERT_EQ(::chown(drivers.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    }
}

// A reader stored by its bare file name whose library is refused, its file (others may write it)
// or the one configured folder it lies in (others may write that): told as refused (not as a
// library that is gone), and the readers page shows it "nicht geladen"; once the holder mended
// both as the box advised, the card work's next round loads them and the page shows them at
// work again, without a new start.
TEST_F(MfcGuiAppTest, ABareNamedReaderRefusedIsShownNotLoadedUntilARoundLoadsIt)
{
    EnvOverride pcsc("PALVORIN_PCSC_LIBRARY", scratch / "missing/libpcsclite.so.1");
    const std::string drivers = scratch / "Treiber";
    const std::string open = scratch / "Offen";
    for (const std::string& folder : {drivers, open})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string file = drivers + "/libctapi-datei.so";
    const std::string inOpen = open + "/libctapi-ordner.so";
    for (const std::string& library : {file, inOpen})
        std::filesystem::copy_file(CtApiTestLibrary::fullPath(), library);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    writeText(scratch / "ld.so.conf", drivers + "\n" + open + "\n");
    EnvOverride loader(platform::loaderConfigurationVariable, scratch / "ld.so.conf");
    std::filesystem::create_directories(scratch / "cfg/Palvorin");
    writeText(scratch / "cfg/Palvorin/cardreader.ini", "\"VERSION\" 1\r\n\"CT_API\" \"libctapi-datei.so\" 1 1\r\n"
                                                     "\"CT_API\" \"libctapi-ordner.so\" 2 1\r\n\"PCSC\" 0\r\n");
    std::vector<std::wstring> boxes;
    gt::answerNextModal([&](HWND box) {
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    app = std::make_unique<TestApp>();
    app->realCardService = true;
    ASSERT_TRUE(app->InitInstance());
    auto* service = dynamic_cast<CardTestLogicAccess*>(app->getMainGui()->getCardService());
    ASSERT_NE(service, nullptr);
    ASSERT_NE(service->getLogic(), nullptr);
    service->getLogic()->setNoReaderWaitSlices(5);  // half a second between rounds without a reader
    ASSERT_TRUE(gt::waitFor([&] { return boxes.size() == 1; }, 30000)) << boxes.size();
    gt::clearModalAnswers();
    const std::wstring others = L"Grund: Andere Benutzer d\u00fcrfen hineinschreiben.";
    for (const std::wstring& part :
         {platform::utf8ToWide(file) + L" " + others, L"chmod go-w \"" + platform::utf8ToWide(file) + L"\"",
          platform::utf8ToWide(open) + L" Dieser Ordner liegt auf dem Weg zu: " + platform::utf8ToWide(inOpen) + L" " +
              others})
        EXPECT_NE(boxes[0].find(part), std::wstring::npos) << UniString(part).getAnsiString() << "\nin\n"
                                                           << UniString(boxes[0]).getAnsiString();
    EXPECT_EQ(boxes[0].find(L"nicht gefunden"), std::wstring::npos) << UniString(boxes[0]).getAnsiString();

    const auto modes = [&] {
        std::vector<std::wstring> out;
        for (const HWSlotParam* reader : app->getMainGui()->getReaderSelect().getReaders())
            if (reader->kind == HWSlotParam::CT_API)
                out.push_back(reader->path.wstr() + L": " + ReaderSelectZAN::rowTexts(*reader)[1]);
        return out;
    };
    const auto ticksUntil = [&](const std::vector<std::wstring>& wanted) {
        for (int i = 0; i < 300 && modes() != wanted; ++i) {
            gt::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return modes();
    };
    const std::vector<std::wstring> notLoaded = {L"libctapi-datei.so: nicht geladen", L"libctapi-ordner.so: nicht geladen"};
    EXPECT_EQ(ticksUntil(notLoaded), notLoaded);

    // Mended as the box advised: the next round loads both, and the page follows.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::vector<std::wstring> atWork = {L"libctapi-datei.so: aktiv", L"libctapi-ordner.so: aktiv"};
    EXPECT_EQ(ticksUntil(atWork), atWork);
    EXPECT_EQ(closeAndExit(), 0);
}

// The note files in a folder.
std::vector<std::string> noteFilesIn(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().find(platform::DriverNotes::notePrefix) != std::string::npos)
            out.push_back(entry.path().filename().string());
    return out;
}

// A stored reader's driver in whose first call an earlier start ended (the note it left): the
// start neither loads nor calls it, its box names the driver, why and how to try it again or
// delete it on the readers page, where the reader is not loaded; "Erneut versuchen" there calls
// the driver at once, while the page stays open (no card work runs there): its reader "wird
// versucht" while the call runs (the driver takes its time, its call noted meanwhile), and once
// that call has returned it is active and no note is left. The same box in English.
TEST_F(MfcGuiAppTest, ADriverThatEndedTheProgramIsToldAtTheNextStartAndTriedAgain)
{
    const PrivateStateFolder state;
    EnvOverride pcsc("PALVORIN_PCSC_LIBRARY", scratch / "missing/libpcsclite.so.1");
    platform::forgetRefusalsForTests();
    const std::string library = driverCopy("libctapi-fehler.so");
    ASSERT_TRUE(leaveNoteOfAnEndedCall(library));
    CtApiTestLibrary driver(library);
    ASSERT_TRUE(driver.isOpen()) << driver.error();
    storeCtApiReaders({{library, 1}});
    std::vector<std::wstring> boxes;
    gt::answerNextModal([&](HWND box) {
        EXPECT_FALSE(guitest::saveScreenshot(box, "app", "start_driver_held").empty());
        guitest::expectAllTextsFit(box);
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    app = std::make_unique<TestApp>();
    app->realCardService = true;
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(gt::waitFor([&] { return boxes.size() == 1; }, 30000)) << boxes.size();
    gt::clearModalAnswers();
    for (const std::wstring& part :
         {L"Diese Ordner und Dateien verwendet das Programm nicht: " + platform::utf8ToWide(library) +
              L" Grund: Bei einem fr\u00fcheren Start endete das Programm, w\u00e4hrend es diesen Treiber aufrief.",
          std::wstring(L"Abhilfe: W\u00e4hlen Sie den Kartenleser auf der Seite \u201eKartenleseger\u00e4te\u201c "
                       L"und dann \u201eErneut versuchen\u201c"),
          std::wstring(L"Bis dahin nicht aufgerufen: der Kartenleser mit diesem Treiber.")})
        EXPECT_NE(boxes[0].find(part), std::wstring::npos) << UniString(boxes[0]).getAnsiString();
    EXPECT_EQ(driver.call_count("CT_init"), 0u);

    PalvorinMfcGui& gui = *app->getMainGui();
    PalvorinReaderSelect& page = gui.getReaderSelect();
    ASSERT_EQ(page.getReaders().count(), 2);  // the reader, and PC/SC inactive
    ASSERT_EQ(page.getReaders().at(0)->kind, HWSlotParam::CT_API);
    EXPECT_EQ(ReaderSelectZAN::rowTexts(*page.getReaders().at(0))[1], L"nicht geladen");
    const int readersPage = gui.sheetIndex(PalvorinMfcGui::PAGE_READERS);
    gui.getSheet()->setActivePage(readersPage);
    gt::processEvents();
    const auto shownMode = [&] {
        const ListControlValueEntry* cell = page.getTable()->getCell(0, 1);
        return cell ? cell->text : L"<none>";
    };
    EXPECT_EQ(shownMode(), L"nicht geladen");
    page.getTable()->setSelected(0, false);
    gt::processEvents();
    ASSERT_TRUE(page.getRetryButton()->isEnabled());
    driver.hold_init(1);
    gt::clickButton(page.getRetryButton()->getCWnd()->m_hWnd);
    EXPECT_TRUE(gt::waitFor([&] { return driver.init_waiting() == 1; }, 30000)) << "not called on the readers page";
    EXPECT_EQ(shownMode(), L"wird versucht");
    EXPECT_EQ(noteFilesIn(state.notes()).size(), 1u) << "the call runs unnoted";
    EXPECT_FALSE(page.getRetryButton()->isEnabled());
    driver.hold_init(0);
    // Active once the call of the driver has returned (its note gone before).
    EXPECT_TRUE(gt::waitFor([&] { return shownMode() == L"aktiv"; }, 30000)) << driver.logText();
    EXPECT_EQ(driver.call_count("CT_init"), 1u);
    EXPECT_EQ(gui.getSheet()->getActivePage(), readersPage);
    EXPECT_FALSE(page.getRetryButton()->isEnabled());
    EXPECT_TRUE(noteFilesIn(state.notes()).empty());
    EXPECT_EQ(closeAndExit(), 0);
    gt::forgetQuit();

    guitest::EnglishCatalog english;
    std::wstring text;
    gt::answerNextModal([&](HWND box) {
        EXPECT_FALSE(guitest::saveScreenshot(box, "app", "start_driver_held_en").empty());
        guitest::expectAllTextsFit(box);
        text = flatText(box);
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    DlgWarnBox box;
    box.warn(UniString(refusalsText({{library, {}, {platform::RefusalKind::libraryEndedProgram, -1, {}},
                                      platform::RefusedContent::heldDriver, library, {}}})));
    EXPECT_NE(text.find(L"Reason: at an earlier start the program ended while it was calling this driver."),
              std::wstring::npos)
        << UniString(text).getAnsiString();
    EXPECT_NE(text.find(L"and then \"Try again\""), std::wstring::npos) << UniString(text).getAnsiString();
}

namespace {

// A process the test did not make (its parent ended), held by a process file descriptor from
// while it runs, so that it is killed and waited for by that and never by a process id taken
// over by another process meanwhile. It is ended when the object goes. (Called by their numbers:
// this C library's header declares the two calls outside extern "C".)
class OrphanProcess {
public:
    explicit OrphanProcess(pid_t pid) : fd(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1) {}
    ~OrphanProcess() { end(); }
    OrphanProcess(const OrphanProcess&) = delete;
    OrphanProcess& operator=(const OrphanProcess&) = delete;
    bool held() const { return fd >= 0; }
    bool runs() const
    {
        pollfd ended{fd, POLLIN, 0};
        return fd >= 0 && ::poll(&ended, 1, 0) == 0;
    }
    // Kills it and waits until it has ended (at most 10 s); true when it has.
    bool end()
    {
        if (fd < 0)
            return false;
        (void)::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
        pollfd ended{fd, POLLIN, 0};
        int ready = -1;
        while ((ready = ::poll(&ended, 1, 10000)) < 0 && errno == EINTR) {
        }
        const bool done = ready == 1;
        ::close(fd);
        fd = -1;
        return done;
    }

private:
    int fd;
};

} // namespace

// A stored reader's driver whose CT_init starts a helper (a fork without exec, which keeps every
// descriptor of the process, the driver's note among them) and then ends the start, in a child
// of the test: the next start, in the test process while the helper still runs, holds the driver
// and names it in its box, and does not call it. The helper is no copy of the program at work in
// the call.
TEST_F(MfcGuiAppTest, ADriverThatEndedTheProgramIsHeldWhileAHelperItForkedRunsOn)
{
    const PrivateStateFolder state;
    EnvOverride pcsc("PALVORIN_PCSC_LIBRARY", scratch / "missing/libpcsclite.so.1");
    platform::forgetRefusalsForTests();
    const std::string library = driverCopy("libctapi-gabel.so", CtApiTestLibrary::crashPath());
    const ScratchDir control;  // the driver's control folder: fork its helper, the log
    writeText(control / "fork", "");
    storeCtApiReaders({{library, 1}});

    const int code = runInChild(
        [&] {
            const int quiet = ::open("/dev/null", O_WRONLY);  // the sanitizers' report of the crash
            ::dup2(quiet, 2);
            ::setenv("PALVORIN_CTAPI_CONTROL", control.path().c_str(), 1);
            HwSlotCTApi reader(1, HWSlotParam(HWSlotParam::CT_API, UniString(library), 1), 0);
            return reader.initReader() ? 0 : 1;
        },
        std::chrono::seconds(60));
    platform::DriverNotes::startAgainForTests();
    const std::vector<std::string> log = readLines(control / "log");
    pid_t helperId = -1;
    for (const std::string& line : log)
        if (line.rfind("CT_init forked ", 0) == 0)
            helperId = static_cast<pid_t>(std::stol(line.substr(15)));
    OrphanProcess helper(helperId);
    ASSERT_NE(code, CHILD_TIMED_OUT);
    ASSERT_NE(code, 0) << "the driver did not end the start";
    ASSERT_EQ(std::count(log.begin(), log.end(), "CT_init ends the process"), 1) << readText(control / "log");
    ASSERT_TRUE(helper.held()) << readText(control / "log");
    ASSERT_TRUE(helper.runs());
    ASSERT_EQ(noteFilesIn(state.notes()).size(), 1u);

    // Mended in this process, a call of the driver shows in its count instead of ending the test.
    CtApiTestLibrary driver(library);
    ASSERT_TRUE(driver.isOpen()) << driver.error();
    driver.mend(1);
    std::vector<std::wstring> boxes;
    bool helperRanAtTheBox = false;
    gt::answerNextModal([&](HWND box) {
        helperRanAtTheBox = helper.runs();
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    app = std::make_unique<TestApp>();
    app->realCardService = true;
    ASSERT_TRUE(app->InitInstance());
    EXPECT_TRUE(gt::waitFor([&] { return !boxes.empty() || driver.call_count("CT_init") > 0; }, 30000));
    gt::clearModalAnswers();
    EXPECT_EQ(driver.call_count("CT_init"), 0u) << "called again while its helper runs";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(helperRanAtTheBox);
    const std::wstring told = platform::utf8ToWide(library) +
                              L" Grund: Bei einem fr\u00fcheren Start endete das Programm, w\u00e4hrend es diesen "
                              L"Treiber aufrief.";
    EXPECT_NE(boxes[0].find(told), std::wstring::npos) << UniString(boxes[0]).getAnsiString();
    EXPECT_EQ(ReaderSelectZAN::rowTexts(*app->getMainGui()->getReaderSelect().getReaders().at(0))[1],
              L"nicht geladen");
    EXPECT_EQ(closeAndExit(), 0);
    gt::forgetQuit();
    EXPECT_EQ(driver.call_count("CT_init"), 0u);
    EXPECT_EQ(noteFilesIn(state.notes()).size(), 1u);
    EXPECT_TRUE(helper.end());
}

// The box's other remedy: the held driver's reader deleted on the readers page takes the
// driver's note along (the driver not called), so that the next start holds nothing and tells
// nothing; a note of a driver another reader still uses stays until that one goes too.
TEST_F(MfcGuiAppTest, DeletingTheReaderOfAHeldDriverRemovesItsNote)
{
    const PrivateStateFolder state;
    EnvOverride pcsc("PALVORIN_PCSC_LIBRARY", scratch / "missing/libpcsclite.so.1");
    platform::forgetRefusalsForTests();
    const std::string library = driverCopy("libctapi-fehler.so");
    ASSERT_TRUE(leaveNoteOfAnEndedCall(library));
    CtApiTestLibrary driver(library);
    ASSERT_TRUE(driver.isOpen()) << driver.error();
    storeCtApiReaders({{library, 1}, {library, 2}});
    int boxes = 0;
    gt::answerNextModal([&](HWND box) {
        ++boxes;
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    app = std::make_unique<TestApp>();
    app->realCardService = true;
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(gt::waitFor([&] { return boxes == 1; }, 30000)) << boxes;
    gt::clearModalAnswers();
    PalvorinReaderSelect& page = app->getMainGui()->getReaderSelect();
    ASSERT_EQ(page.getReaders().count(), 3);  // the two readers of the driver, PC/SC inactive
    const auto deleteFirst = [&] {
        page.getTable()->setSelected(0, false);
        gt::processEvents();
        gt::clickButton(page.getDeleteButton()->getCWnd()->m_hWnd);
        gt::processEvents();
    };
    deleteFirst();
    ASSERT_EQ(page.getReaders().count(), 2);
    EXPECT_EQ(noteFilesIn(state.notes()).size(), 1u) << "the other reader still uses the driver";
    EXPECT_EQ(ReaderSelectZAN::rowTexts(*page.getReaders().at(0))[1], L"nicht geladen");
    deleteFirst();
    ASSERT_EQ(page.getReaders().count(), 1);
    EXPECT_TRUE(noteFilesIn(state.notes()).empty());
    EXPECT_EQ(closeAndExit(), 0);
    gt::forgetQuit();
    EXPECT_EQ(driver.call_count("CT_init"), 0u);

    // The next start finds nothing to hold nor to tell.
    platform::DriverNotes::startAgainForTests();
    platform::forgetRefusalsForTests();
    EXPECT_TRUE(platform::DriverNotes::process().heldDrivers().empty());
    EXPECT_TRUE(platform::takeRefusals().empty());
}

// A notes folder others may write (the state folder made under umask 002 with a shared group):
// the notes go to the private temporary folder meanwhile, and the holder is told before any
// driver is called. A driver that ended a start with the notes there is named at the next start
// in the same box as the refused folder and what is kept meanwhile; the stored reader with a
// sound driver is set up only once the box has been answered. The same box in English.
TEST_F(MfcGuiAppTest, ARefusedNotesFolderIsToldBeforeAnyDriverIsCalled)
{
    const PrivateStateFolder state;
    std::filesystem::create_directories(state.notes());
    ASSERT_EQ(::chmod(state.notes().c_str(), 0777), 0);
    EnvOverride pcsc("PALVORIN_PCSC_LIBRARY", scratch / "missing/libpcsclite.so.1");
    platform::forgetRefusalsForTests();
    const std::string crashing = driverCopy("libctapi-fehler.so");
    const std::string sound = driverCopy("libctapi-gut.so");
    ASSERT_TRUE(leaveNoteOfAnEndedCall(crashing));
    const std::string fallback = platform::privateTempDir();
    EXPECT_EQ(noteFilesIn(fallback).size(), 1u);
    EXPECT_TRUE(noteFilesIn(state.notes()).empty());
    CtApiTestLibrary held(crashing);
    CtApiTestLibrary good(sound);
    ASSERT_TRUE(held.isOpen()) << held.error();
    ASSERT_TRUE(good.isOpen()) << good.error();
    storeCtApiReaders({{crashing, 1}, {sound, 1}});
    std::vector<std::wstring> boxes;
    std::optional<std::size_t> callsAtTheBox;
    gt::answerNextModal([&](HWND box) {
        callsAtTheBox = held.call_count("CT_init") + good.call_count("CT_init");
        EXPECT_FALSE(guitest::saveScreenshot(box, "app", "start_notes_refused").empty());
        guitest::expectAllTextsFit(box);
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    app = std::make_unique<TestApp>();
    app->realCardService = true;
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(gt::waitFor([&] { return boxes.size() == 1; }, 30000)) << boxes.size();
    gt::clearModalAnswers();
    EXPECT_EQ(callsAtTheBox, std::optional<std::size_t>(0));
    const std::wstring folder = platform::utf8ToWide(state.notes());
    for (const std::wstring& part :
         {folder + L" Grund: Andere Benutzer d\u00fcrfen hineinschreiben.", L"chmod go-w \"" + folder + L"\"",
          L"Bis dahin vermerkt das Programm nur vor\u00fcbergehend (in " + platform::utf8ToWide(fallback) +
              L"), welcher Treiber eines Kartenlesers das Programm beendet",
          platform::utf8ToWide(crashing) +
              L" Grund: Bei einem fr\u00fcheren Start endete das Programm, w\u00e4hrend es diesen Treiber aufrief."})
        EXPECT_NE(boxes[0].find(part), std::wstring::npos) << UniString(part).getAnsiString() << "\nin\n"
                                                           << UniString(boxes[0]).getAnsiString();
    // Answered: the sound driver is called, the held one is not.
    EXPECT_TRUE(gt::waitFor([&] { return good.call_count("CT_init") > 0; }, 60000)) << good.logText();
    EXPECT_EQ(held.call_count("CT_init"), 0u);
    EXPECT_TRUE(platform::DriverNotes::process().release(crashing));
    // The sound driver's call is noted there too until its CT_init has returned.
    EXPECT_TRUE(gt::waitFor([&] { return noteFilesIn(fallback).empty(); }, 30000));
    EXPECT_EQ(closeAndExit(), 0);
    gt::forgetQuit();

    guitest::EnglishCatalog english;
    std::wstring text;
    gt::answerNextModal([&](HWND box) {
        EXPECT_FALSE(guitest::saveScreenshot(box, "app", "start_notes_refused_en").empty());
        guitest::expectAllTextsFit(box);
        text = flatText(box);
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    // The notes in the data folder's place, another user's folder in TMPDIR passed over.
    platform::Refusal kept{state.notes(), {}, {platform::RefusalKind::writableByOthers, -1, {}},
                           platform::RefusedContent::driverNotesKept, {}, {}};
    kept.keptIn = scratch / "Daten/Palvorin/tmp";
    kept.passedOver = {{"/tmp/palvorin-1000", {platform::RefusalKind::ownedByUser, 0, {}}}};
    DlgWarnBox box;
    box.warn(UniString(refusalsText({kept})));
    for (const std::wstring& part :
         {L"Until then the program notes in " + platform::utf8ToWide(kept.keptIn) + L" which card reader driver ends "
                                                                                    L"the program; these notes are kept",
          std::wstring(L"On the way there it passed over /tmp/palvorin-1000: user root (0) made that folder first")})
        EXPECT_NE(text.find(part), std::wstring::npos) << UniString(part).getAnsiString() << "\nin\n"
                                                       << UniString(text).getAnsiString();
}

// Another user made the private temporary folder's place in TMPDIR first, and the notes folder
// is refused: the start's box tells the folder passed over once, in an entry of its own, as
// made first by that user, with where the temporary files go instead and nothing to mend (no
// copy, no hand-over, no command); the notes' entry says where the notes are kept and does not
// tell that folder again. In German at the start, the same records in English (pictures in
// screenshots/app/).
TEST_F(MfcGuiAppTest, ATemporaryFolderAnotherUserMadeFirstIsToldOnceWithoutARemedy)
{
    NEED_OTHER_USER(other);
    const PrivateStateFolder state;
    std::filesystem::create_directories(state.notes());
    ASSERT_EQ(::chmod(state.notes().c_str(), 0777), 0);
    EnvOverride pcsc("PALVORIN_PCSC_LIBRARY", scratch / "missing/libpcsclite.so.1");
    const std::string tmp = scratch / "tmp";
    const std::string theirs = tmp + "/palvorin-" + std::to_string(::getuid());
    std::filesystem::create_directories(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), *other, static_cast<gid_t>(-1)), 0);
    const EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    const EnvOverride temporary("TMPDIR", tmp);
    const std::string kept = scratch / "data/Palvorin/tmp";
    platform::forgetRefusalsForTests();
    const auto count = [](const std::wstring& text, const std::wstring& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    std::vector<std::wstring> boxes;
    gt::answerNextModal([&](HWND box) {
        EXPECT_FALSE(guitest::saveScreenshot(box, "app", "start_passed_over").empty());
        guitest::expectAllTextsFit(box);
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    app = std::make_unique<TestApp>();
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(gt::waitFor([&] { return boxes.size() == 1; }, 30000)) << boxes.size();
    gt::clearModalAnswers();
    const std::wstring user = platform::utf8ToWide(platform::shownUser(*other));
    const std::wstring folder = platform::utf8ToWide(theirs);
    const std::wstring& box = boxes[0];
    EXPECT_EQ(count(box, folder), 1u) << UniString(box).getAnsiString();
    for (const std::wstring& part :
         {folder + L" Grund: Diesen Ordner hat der Benutzer " + user +
              L" zuerst angelegt, er geh\u00f6rt ihm; deshalb hat das Programm ihn \u00fcbergangen. Daran m\u00fcssen "
              L"Sie nichts \u00e4ndern. Seine tempor\u00e4ren Dateien legt das Programm stattdessen in " +
              platform::utf8ToWide(kept) + L" ab.",
          L"Bis dahin vermerkt das Programm in " + platform::utf8ToWide(kept) + L", welcher Treiber"})
        EXPECT_NE(box.find(part), std::wstring::npos) << UniString(part).getAnsiString() << "\nin\n"
                                                      << UniString(box).getAnsiString();
    for (const std::wstring& remedy : {std::wstring(L"Kopieren"), std::wstring(L"\u00fcbergeben"),
                                       std::wstring(L"Dabei hat es"), L"chmod go-w \"" + folder})
        EXPECT_EQ(box.find(remedy), std::wstring::npos) << UniString(box).getAnsiString();
    EXPECT_EQ(closeAndExit(), 0);
    gt::forgetQuit();

    // The same two records in English.
    guitest::EnglishCatalog english;
    platform::Refusal passed{theirs, {}, {platform::RefusalKind::ownedByUser, static_cast<long long>(*other), {}},
                             platform::RefusedContent::temporaryFiles, {}, {}};
    passed.keptIn = kept;
    platform::Refusal notes{state.notes(), {}, {platform::RefusalKind::writableByOthers, -1, {}},
                            platform::RefusedContent::driverNotesKept, {}, {}};
    notes.keptIn = kept;
    notes.passedOver = {{theirs, passed.reason}};
    std::wstring text;
    gt::answerNextModal([&](HWND shown) {
        EXPECT_FALSE(guitest::saveScreenshot(shown, "app", "start_passed_over_en").empty());
        guitest::expectAllTextsFit(shown);
        text = flatText(shown);
        gt::clickButton(gt::findChild(shown, L"Button", L"&OK", false));
    });
    DlgWarnBox warning;
    warning.warn(UniString(refusalsText({passed, notes})));
    EXPECT_EQ(count(text, folder), 1u) << UniString(text).getAnsiString();
    EXPECT_NE(text.find(folder + L" Reason: user " + user + L" made this folder first, and it belongs to that user, so "
                                 L"the program passed it over. You need not change anything about it. The program "
                                 L"keeps its temporary files in " + platform::utf8ToWide(kept) + L" instead."),
              std::wstring::npos)
        << UniString(text).getAnsiString();
    for (const wchar_t* remedy : {L"copy it", L"hand it over", L"passed over "})
        EXPECT_EQ(text.find(remedy), std::wstring::npos) << UniString(text).getAnsiString();
}

// The box of a refused reader configuration whose folder's group the user database cannot tell
// (it names none of its members): it says which it is, what to do and what applies meanwhile,
// and shows a path with a line break and a right-to-left override escaped, the suggested command
// on one line. In German at the start, and the same refusal in English.
TEST_F(MfcGuiAppTest, ARefusedReaderConfigurationSaysWhatIsKnownAndWhatApplies)
{
    const std::string base = scratch / "Konfiguration\n\u202eeliF";
    EnvOverride hostile("XDG_CONFIG_HOME", base);
    const std::string folder = base + "/Palvorin";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(base.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    struct UnlistedMembers {  // a directory service that does not enumerate its users
        UnlistedMembers()
        {
            platform::setGroupLookupForTests([](gid_t) { return platform::GroupMembers::holderNotListed; });
        }
        ~UnlistedMembers() { platform::setGroupLookupForTests(nullptr); }
    } database;
    const std::string shown = "$'" + scratch.path() + "/Konfiguration\\n\\u202eeliF/Palvorin'";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    const std::wstring group = platform::utf8ToWide(platform::shownGroup(st.st_gid));
    std::vector<std::wstring> boxes;
    gt::answerNextModal([&](HWND box) {
        EXPECT_FALSE(guitest::saveScreenshot(box, "app", "refused_reader_configuration").empty());
        guitest::expectAllTextsFit(box);
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    gt::answerNextModal([&](HWND box) {
        boxes.push_back(flatText(box));
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    ASSERT_NE(start(), nullptr);
    ASSERT_TRUE(gt::waitFor([&] { return boxes.size() == 1; }, 20000));
    for (int i = 0; i < 10; ++i) {
        gt::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(boxes.size(), 1u) << UniString(boxes.back()).getAnsiString();
    gt::clearModalAnswers();
    for (const std::wstring& part :
         {L"nicht: " + platform::utf8ToWide(shown) + L" Grund: Seine Gruppe " + group +
             L" darf hineinschreiben, und die Benutzerdatenbank nennt keines ihrer Mitglieder, auch Sie nicht",
          L"z. B. mit: chmod g-w " + platform::utf8ToWide(shown) + L" Bis Sie das ge\u00e4ndert",
          std::wstring(L"neu gestartet haben, gelten die Voreinstellungen (Kartenleser \u00fcber PC/SC, kein Proxy): "
                       L"Ihre Kartenleser und Ihr Proxy werden bis dahin weder gelesen noch gespeichert. Bis dahin "
                       L"nicht gelesen: die Einstellungen der Ablaufverfolgung.")})
        EXPECT_NE(boxes[0].find(part), std::wstring::npos) << UniString(boxes[0]).getAnsiString();
    EXPECT_EQ(boxes[0].find(L"\u202e"), std::wstring::npos);
    EXPECT_EQ(closeAndExit(), 0);
    gt::forgetQuit();  // the box below runs its own loop

    // The same box in English, and each command line whole in the box's lines.
    guitest::EnglishCatalog english;
    const std::vector<platform::Refusal> refusals = {
        {folder, {}, {platform::RefusalKind::groupNotListed, static_cast<long long>(st.st_gid), {}},
         platform::RefusedContent::readerConfiguration, {}, {}}};
    std::wstring lines;
    gt::answerNextModal([&](HWND box) {
        EXPECT_FALSE(guitest::saveScreenshot(box, "app", "refused_reader_configuration_en").empty());
        guitest::expectAllTextsFit(box);
        for (HWND child : gt::childrenOf(box, true))
            lines += windowText(child) + L"\n";
        gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
    });
    DlgWarnBox box;
    box.warn(UniString(refusalsText(refusals)));
    // The path is whole in the line that shows it (twice: as the folder, and in the command),
    // and the command is followed by it.
    const std::wstring path = platform::utf8ToWide(shown);
    int whole = 0;
    std::wstring flat;
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = lines.find_first_of(L"\r\n", at);
        if (end == std::wstring::npos)
            end = lines.size();
        const std::wstring line = lines.substr(at, end - at);
        whole += line.find(path) != std::wstring::npos ? 1 : 0;
        if (!line.empty())
            flat += (flat.empty() ? L"" : L" ") + line;
        at = end + 1;
    }
    EXPECT_EQ(whole, 2) << UniString(lines).getAnsiString();
    EXPECT_NE(flat.find(L"e.g. with: chmod g-w " + path), std::wstring::npos) << UniString(lines).getAnsiString();
    EXPECT_NE(flat.find(L"the user database names none of its members"), std::wstring::npos)
        << UniString(lines).getAnsiString();
    EXPECT_NE(flat.find(L"the defaults apply (card readers through PC/SC, no proxy)"), std::wstring::npos)
        << UniString(lines).getAnsiString();
}

// The fix command of the box stays on one line, its path whole behind it, whatever the path's
// length: a path of some 80 characters no longer breaks "chmod go-w" away from it, and one of
// 200 widens the box as far as the screen allows, the rest of the line reached by the box's
// scroll bar (German and English, in the real fonts).
TEST_F(MfcGuiAppTest, TheFixCommandStaysOnOneLineWhateverThePathsLength)
{
    guitest::RealFonts fonts;
    const std::string start = "/home/j\u00fcrgen/";
    for (const bool english : {false, true}) {
        ManageLanguage::getInstance()->initMsgMaps(english ? LANGUAGE_CATALOG_ENGLISH : LANGUAGE_CATALOG_GERMAN);
        for (const std::size_t length : {80u, 83u, 85u, 200u}) {
            SCOPED_TRACE(std::to_string(length) + (english ? " en" : " de"));
            std::string path = start;
            while (path.size() < length)
                path += path.size() % 12 == 11 ? '/' : 'k';
            const std::vector<platform::Refusal> refusals = {
                {path, {}, {platform::RefusalKind::writableByOthers, -1, {}}, platform::RefusedContent::readerLibrary,
                 path, {}}};
            std::vector<std::wstring> lines;
            gt::answerNextModal([&](HWND box) {
                const std::string shot = "fix_command_" + std::to_string(length) + (english ? "_en" : "");
                if (length == 83u || length == 200u) {
                    EXPECT_FALSE(guitest::saveScreenshot(box, "app", shot).empty());
                }
                // The longest line is wider than the test's screen: the box scrolls it.
                if (length < 200u) {
                    guitest::expectAllTextsFit(box);
                }
                for (HWND child : gt::childrenOf(box, true)) {
                    const std::wstring text = windowText(child);
                    for (std::size_t at = 0; at <= text.size();) {
                        std::size_t end = text.find_first_of(L"\r\n", at);
                        if (end == std::wstring::npos)
                            end = text.size();
                        lines.push_back(text.substr(at, end - at));
                        at = end + 1;
                    }
                }
                gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
            });
            DlgWarnBox box;
            box.wholeLines = refusalCommands(refusals);
            box.warn(UniString(refusalsText(refusals)));
            const std::wstring command = L"chmod go-w \"" + platform::utf8ToWide(path) + L"\"";
            EXPECT_NE(std::find(lines.begin(), lines.end(), command), lines.end());
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::wstring& line) { return line.find(L"chmod") != std::wstring::npos; }),
                      1);
        }
    }
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
}

// The start's box for reader libraries refused for their dependencies: the folder refused, the
// library it lay on the way to and its dependency; a dependency of a dependency with the library
// that needs it. Whole, in German and in English.
TEST_F(MfcGuiAppTest, ADependencyRefusalIsToldWithTheLibraryThatNeedsIt)
{
    const std::string reader = "/opt/Kartenleser/libctapi-leser.so";
    platform::Refusal direct {reader, "/home/nachbar/Bibliotheken", {platform::RefusalKind::writableByOthers, -1, {}},
                              platform::RefusedContent::readerLibrary, {}, {}};
    direct.dependency = "/opt/Kartenleser/libleser-hilfe.so.2";
    direct.neededBy = reader;
    const std::string second = "/opt/Zweitleser/libctapi.so";
    platform::Refusal deeper {second, {}, {platform::RefusalKind::libraryRelativeDependency, -1, {}},
                              platform::RefusedContent::readerLibrary, {}, {}};
    deeper.dependency = "plugins/libkrypto.so";
    deeper.neededBy = "/opt/Zweitleser/libtreiber.so.1";
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    for (const bool english : {false, true}) {
        std::optional<guitest::EnglishCatalog> language;
        if (english)
            language.emplace();
        std::wstring lines;
        gt::answerNextModal([&](HWND box) {
            EXPECT_FALSE(
                guitest::saveScreenshot(box, "app", english ? "refused_dependency_en" : "refused_dependency").empty());
            guitest::expectAllTextsFit(box);
            for (HWND child : gt::childrenOf(box, true))
                lines += windowText(child) + L"\n";
            gt::clickButton(gt::findChild(box, L"Button", L"&OK", false));
        });
        DlgWarnBox box;
        box.warn(UniString(refusalsText({direct, deeper})));
        // The box breaks long lines where it must.
        std::replace(lines.begin(), lines.end(), L'\n', L' ');
        const std::vector<std::wstring> parts =
            english ? std::vector<std::wstring> {L"/opt/Kartenleser/libctapi-leser.so through its dependency "
                                                 L"/opt/Kartenleser/libleser-hilfe.so.2 Reason:",
                                                 L"through the library plugins/libkrypto.so, which "
                                                 L"/opt/Zweitleser/libtreiber.so.1 needs"}
                    : std::vector<std::wstring> {L"/opt/Kartenleser/libctapi-leser.so \u00fcber ihre Abh\u00e4ngigkeit "
                                                 L"/opt/Kartenleser/libleser-hilfe.so.2 Grund:",
                                                 L"\u00fcber die Bibliothek plugins/libkrypto.so, die "
                                                 L"/opt/Zweitleser/libtreiber.so.1 braucht"};
        for (const std::wstring& part : parts)
            EXPECT_NE(lines.find(part), std::wstring::npos) << UniString(part).getAnsiString() << "\nin\n"
                                                            << UniString(lines).getAnsiString();
    }
}

// A card test whose card hangs: the timer asks whether to end the access. A close that comes
// while the question is open (the close box, with "Ja" answered by the holder, or a termination
// signal that ends the question), or while the abort that "Ja" started waits for the card, opens
// nothing more: no abort after the question, no question after the abort's wait. The frame goes,
// and the close's one bounded wait stops the card work (the hung worker is left running after
// it). What opened is counted by the window layer, so that a box which a termination ends before
// any answer of the test is used counts as well.
TEST_F(MfcGuiAppTest, ClosingWithAHungCardAsksOnce)
{
    struct Case {
        const char* name;
        bool signal;
        bool whileTheAbortWaits;
        int modalRuns;  // the question (and the abort's progress dialog)
    };
    const Case cases[] = {
        {"close box and Ja at the question", false, false, 1},
        {"termination signal at the question", true, false, 1},
        {"close box while the abort waits", false, true, 2},
        {"termination signal while the abort waits", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gt::forgetQuit();
        platform::Ticks::setNowForTests(1000000);
        std::atomic<bool> inCardAccess{false};
        std::atomic<bool> release{false};
        app = std::make_unique<TestApp>();
        app->m_lpCmdLine = L"/TEST";
        ASSERT_TRUE(app->InitInstance());
        PalvorinMfcGui* gui = app->getMainGui();
        gui->defaultNeeded = 0;
        app->cards->onRunCardTest = [&](ScriptedCardService& cards) {
            hangUntilReleased(cards, inCardAccess, release);
            cards.busy = false;
        };
        gt::answerNextModal([](HWND) {});  // the start's progress dialog ends by itself
        gt::clickButton(gui->getTestButton()->getCWnd()->m_hWnd);
        ASSERT_TRUE(gt::waitFor([&] { return inCardAccess.load(); }, 20000));
        app->cards->setStatus(true, 1, 20000, 10100, false);
        TraceCapture trace(scratch / "trace.txt", "nohdr PalvorinMfcGui::onTimer PalvorinMfcGui::holdClose");
        // The close comes from the question's answer or from the answer to the abort's dialog.
        const auto close = [&] {
            if (c.signal)
                platform::gui::endUnattended();
            else
                app->getFrame()->SendMessage(WM_CLOSE);
        };
        const auto press = [](HWND box, const std::wstring& label) {
            for (HWND child : gt::childrenOf(box, true))
                if (windowText(child) == L"&" + label || windowText(child) == label)
                    gt::clickButton(child);
        };
        gt::answerNextModal([&](HWND box) {
            if (!c.whileTheAbortWaits)
                close();
            if (!c.whileTheAbortWaits && c.signal)
                return;
            press(box, L"Ja");
        });
        if (c.whileTheAbortWaits)
            gt::answerNextModal([&](HWND) { close(); });
        // Ends whatever comes after it (nothing should), so that a fault fails at once.
        gt::answerNextModal([&](HWND box) { press(box, L"Nein"); });
        const int shownBefore = gt::modalRunsShown();
        platform::Ticks::advanceForTests(5100);
        ASSERT_TRUE(gt::waitFor([&] { return app->getFrame() == nullptr; }, 20000));
        EXPECT_EQ(gt::modalRunsShown() - shownBefore, c.modalRuns);
        gt::clearModalAnswers();
        if (!c.whileTheAbortWaits) {
            EXPECT_NE(trace.text().find("card access without progress: the close stops it"), std::string::npos)
                << trace.text();
        }
        EXPECT_EQ(app->ExitInstance(), 0);
        ASSERT_TRUE(app->endedWith);
        EXPECT_EQ(*app->endedWith, 0);
        release = true;
        EXPECT_TRUE(gt::waitFor([&] { return platform::runningWorkers() == 0; }, 20000));
        CleanUpSingleton::cleanUpAll();
        app.reset();
        platform::Ticks::setNowForTests(std::nullopt);
        platform::gui::forgetTerminationForTests();
    }
}

// The copy handed to the mail program stays after the program ended (the mail program may
// still read it, its compose window open) until a later start finds it older than a day.
TEST_F(MfcGuiAppTest, TheMailProgramsCopyOutlivesTheProgramUntilALaterStart)
{
    ASSERT_TRUE(start());
    const TemporaryFiles files = makeTemporaryFiles(*app->getMainGui());
    EXPECT_EQ(closeAndExit(), 0);
    EXPECT_EQ(stillThere(files.removedAtTheEnd), std::vector<std::string>{});
    EXPECT_EQ(readText(files.handedOver), "Diagnose");

    ASSERT_TRUE(start());  // the same day
    EXPECT_EQ(closeAndExit(), 0);
    EXPECT_EQ(readText(files.handedOver), "Diagnose");

    const timespec twoDaysAgo[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, files.handedOver.c_str(), twoDaysAgo, 0), 0);
    ASSERT_TRUE(start());
    EXPECT_FALSE(pathExists(files.handedOver));
    EXPECT_EQ(closeAndExit(), 0);
}

// A worker still running at exit: the main GUI object waits for it once (10 s on the ticks),
// then the process would end with its status without releasing anything a worker may use (the
// program's temporary files removed first); the worker goes on using the singletons after that.
TEST_F(MfcGuiAppTest, AWorkerLeftRunningAtExitEndsTheProcessWithoutReleasing)
{
    std::atomic<bool> inCardAccess{false};
    std::atomic<bool> release{false};
    std::atomic<bool> usedAfterExit{false};
    app = std::make_unique<TestApp>();
    app->onRunCardWork = [&](ScriptedCardService& cards) {
        hangUntilReleased(cards, inCardAccess, release);
        // What a card worker uses on its way out: the trace and the catalogs.
        {
            CTX_SCOPE("worker after exit");
            ctxPrintf(ctx, "%ls", getMsgText(CTT_TEST_BUTTON).c_str());
        }
        usedAfterExit = !getMsgText(CTT_TEST_BUTTON).empty();
        cards.busy = false;
    };
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(gt::waitFor([&] { return inCardAccess.load(); }, 20000));
    const TemporaryFiles temporaryFiles = makeTemporaryFiles(*app->getMainGui());
    const int singletons = CleanUpSingleton::registeredCount();
    EXPECT_GT(singletons, 0);

    app->getFrame()->PostMessage(WM_CLOSE);
    ASSERT_TRUE(gt::waitFor([&] { return app->getFrame() == nullptr; }));
    platform::Ticks::setNowForTests(1000000);
    const int status = app->ExitInstance();
    platform::Ticks::setNowForTests(std::nullopt);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(app->endedWith);
    EXPECT_EQ(*app->endedWith, 0);
    EXPECT_EQ(app->getMainGui(), nullptr);
    EXPECT_EQ(CleanUpSingleton::registeredCount(), singletons) << "singletons released under a running worker";
    EXPECT_EQ(stillThere(temporaryFiles.removedAtTheEnd), std::vector<std::string>{});
    EXPECT_EQ(readText(temporaryFiles.handedOver), "Diagnose");

    release = true;
    EXPECT_TRUE(gt::waitFor([&] { return platform::runningWorkers() == 0; }, 20000));
    EXPECT_TRUE(usedAfterExit);
    CleanUpSingleton::cleanUpAll();
}

TEST_F(MfcGuiAppTest, CardTestWithoutPcscWritesItsProtocolAndEnds)
{
    // The program's own card service, without a PC/SC library to load.
    EnvOverride pcsc("PALVORIN_PCSC_LIBRARY", scratch / "missing/libpcsclite.so.1");
    app = std::make_unique<TestApp>();
    app->realCardService = true;
    app->m_lpCmdLine = L"/TEST";
    ASSERT_TRUE(app->InitInstance());
    PalvorinMfcGui* gui = app->getMainGui();
    ASSERT_EQ(gui->getSheet()->getActivePage(), PalvorinMfcGui::PAGE_DIAGNOSIS);
    HWND testButton = gui->getTestButton()->getCWnd()->m_hWnd;
    gt::answerNextModal([](HWND) {});  // the progress dialog of the start runs on its own
    gt::clickButton(testButton);
    // The timer takes the result over: the button is back, save and send are offered.
    ASSERT_TRUE(gt::waitFor(
        [&] {
            return !gui->protocolText.isEmpty() && windowText(testButton) == L"Diagnose starten" &&
                   ::IsWindowEnabled(gui->getSaveButton()->getCWnd()->m_hWnd);
        },
        60000));
    EXPECT_EQ(gt::pendingModalAnswers(), 0u);
    EXPECT_EQ(gt::unansweredModals(), 0);
    EXPECT_FALSE(guitest::saveScreenshot(app->getFrame()->m_hWnd, "app", "MfcGuiMainWin_test_protocol").empty());

    const std::string saved = scratch / "protokoll.txt";
    gt::answerNextFileDialog([&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(saved)); });
    gt::clickButton(gui->getSaveButton()->getCWnd()->m_hWnd);
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(readText(saved), platform::wideToUtf8(gui->protocolText.wstr()));
    EXPECT_NE(readText(saved).find("PCSC"), std::string::npos) << readText(saved);
    EXPECT_EQ(closeAndExit(), 0);
}
