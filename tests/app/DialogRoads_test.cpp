// Every road on which the holder chooses a path in a file or folder dialog, through the button
// she presses: the diagnosis saved, a file field's and a folder field's "Durchsuchen", a reader's
// library, an attribute certificate added. Each takes a path in deep folders whole, 300 and 4,000
// characters long, and tells, naming it, one beyond the system's limit, changing nothing.
#include "app/PalvorinMfcGui.h"
#include "catalogs/ManageLanguage.h"
#include "dialogs/FileOpenZAN.h"
#include "dialogs/ReaderValuesZAN.h"
#include "platform/Locations.h"
#include "platform/TextConv.h"
#include "platform/gui/GuiTest.h"
#include "sim/certs/AttributeValues.h"
#include "views/AttrCertSelectZAN.h"
#include "x509/store/X509Manager.h"

#include "support/DeepFolder.h"
#include "support/EnvOverride.h"
#include "support/FixedClock.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/ViewCertificates.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gt = platform::gui::test;

namespace {

const std::wstring PROTOCOL = L"Diagnose \u00E4\u00F6\u00FC\u00DF\r\nLeser 1: OK\r\n";

// Makes the folders above `path`, name by name (a path of the system's length is no problem to
// mkdir, but its folders are made one at a time all the same).
void makeFoldersAbove(const std::string& path)
{
    ASSERT_TRUE(platform::makeDirectories(path.substr(0, path.rfind('/')), 0700)) << path.size();
}

// An attribute certificate of the view chain's holder.
simcerts::Bytes attributeCertificateDer()
{
    simcerts::AttributeCertificateSpec spec;
    spec.holder = simcerts::ac::holderNames({simcerts::gn::directoryName(viewSpec().subject)});
    spec.issuer = simcerts::ac::issuerNames(viewSpec().issuer);
    spec.serial = {0x0D};
    spec.attributes = {simcerts::ac::attribute(simcerts::attr::kRestriction,
                                               {simcerts::attr::restriction("Nur f\u00fcr Testzwecke")})};
    return simcerts::buildAttributeCertificate(spec, simcerts::fixtureKey("ca"));
}

void writeBytes(const std::string& path, const simcerts::Bytes& bytes)
{
    writeText(path, std::string(bytes.begin(), bytes.end()));
}

class DialogRoadsTest : public GermanViewsTest {
protected:
    void SetUp() override
    {
        X509Manager::getInstance()->release();
        gt::clearMessageBoxes();
    }
    void TearDown() override
    {
        EXPECT_EQ(gt::unansweredModals(), 0);
        gt::clearModalAnswers();
        X509Manager::getInstance()->release();
    }

    ScratchDir scratch;
    EnvOverride homeDir{"HOME", scratch / "home"};
    EnvOverride config{"XDG_CONFIG_HOME", scratch / "cfg"};
    EnvOverride data{"XDG_DATA_HOME", scratch / "data"};
    EnvOverride runtime{"XDG_RUNTIME_DIR", scratch / "run"};
    EnvOverride registry{"PALVORIN_REGISTRY_HKCU", scratch / "registry.ini"};
    EnvOverride machine{"PALVORIN_REGISTRY_HKLM", scratch / "none.ini"};
    FixedClock clock{FixedClock::fromUtc(2026, 3, 15, 14, 30, 0)};
};

// A road: what stands at the chosen path before (a file, a folder), and the press of the button
// that opens the dialog, with what the road made of the path when it took it (empty when it did
// not). `pressing` runs right before the press, inside whatever the road has opened on the way.
struct Road {
    const char* what;
    std::function<void(const std::string& path)> plant;
    std::function<std::string(const std::string& path, const std::function<void()>& pressing)> take;
};

TEST_F(DialogRoadsTest, EveryRoadTakesADeepPathWholeOrSaysWhyNot)
{
    const std::string holds = "the holder's own";
    const Road roads[] = {
        {"Diagnose speichern", [](const std::string&) {},
         [](const std::string& path, const std::function<void()>& pressing) {
             PalvorinMfcGui gui;
             gui.protocolText = UniString(PROTOCOL);
             pressing();
             gui.saveProtocol();
             return ::access(path.c_str(), F_OK) == 0 && readText(path) == platform::wideToUtf8(PROTOCOL) ? path
                                                                                                     : std::string();
         }},
        {"a file field's Durchsuchen", [&](const std::string& path) { writeText(path, holds); },
         [](const std::string&, const std::function<void()>& pressing) {
             FileOpenZAN field;
             field.buildDefault(false, L"Hinweis", false, L"Datei:", 30, 0, 0, 0, 0, true);
             pressing();
             field.handle(field.getButton());
             EXPECT_EQ(field.getPathField()->getText(), field.getPath().wstr());
             return field.getPath().getAnsiString();
         }},
        {"a folder field's Durchsuchen", [](const std::string& path) { ASSERT_TRUE(platform::makeDirectories(path, 0700)); },
         [](const std::string&, const std::function<void()>& pressing) {
             FileOpenZAN field;
             field.buildDefault(true, L"Hinweis", false, L"Ordner:", 30, 0, 0, 0, 0, true);
             pressing();
             field.handle(field.getButton());
             return field.getPath().getAnsiString();
         }},
        {"a reader's library, Durchsuchen", [&](const std::string& path) { writeText(path, holds); },
         [](const std::string&, const std::function<void()>& pressing) {
             DlgReaderValuesI dialog;
             std::wstring typed;
             gt::answerNextModal([&](HWND) {
                 pressing();
                 gt::clickButton(dialog.getBrowseButton()->getCWnd()->m_hWnd);
                 gt::processEvents();
                 typed = dialog.getPathEdit()->getText();
                 dialog.OnCancel();
             });
             dialog.show(false);
             return platform::wideToUtf8(typed);
         }},
        {"an attribute certificate, Hinzuf\u00fcgen", [](const std::string& path) { writeBytes(path, attributeCertificateDer()); },
         [](const std::string&, const std::function<void()>& pressing) {
             StatusTimeItem now{"20400101000000Z", false, true, false, UniString()};
             AttrCertSelectZAN list("roads", now);
             AttrCertSelectZAN::Layout layout;
             layout.addingAllowed = true;
             layout.width = 60;
             layout.height = 30;
             list.buildLayout(layout);
             pressing();
             list.handle(list.getAddButton());
             RP<ManagerCertEntry> found;
             return X509Manager::getInstance()->findAttrEntry(found, parsedAttributeCertificate(attributeCertificateDer()))
                        ? std::string("stored")
                        : std::string();
         }},
    };
    const struct {
        const char* what;
        size_t length;
        bool taken;
    } lengths[] = {
        {"300 characters", 300, true},
        {"4,000 characters", 4000, true},
        {"4,096 characters: beyond the system's limit", 4096, false},
    };
    const std::wstring why = L"Dieser Pfad ist l\u00e4nger, als das Betriebssystem zul\u00e4sst";
    for (const Road& road : roads) {
        for (const auto& length : lengths) {
            SCOPED_TRACE(std::string(road.what) + ", " + length.what);
            const std::string path = deepPathTo(scratch / "tief", length.length, "/Bericht.txt");
            ASSERT_EQ(path.size(), length.length);
            if (length.taken) {
                makeFoldersAbove(path);
                road.plant(path);
            }
            gt::clearMessageBoxes();
            const std::string made = road.take(path, [&] {
                gt::answerNextFileDialog(
                    [&](const gt::FileDialogRequest&) { return std::optional(platform::utf8ToWide(path)); });
                if (!length.taken)
                    gt::answerNextModal([](HWND box) { gt::clickButton(GetDlgItem(box, IDOK)); });
            });
            if (length.taken) {
                EXPECT_TRUE(made == path || made == "stored") << made.size();
                EXPECT_TRUE(gt::messageBoxes().empty());
            } else {
                EXPECT_EQ(made, "");
                ASSERT_EQ(gt::messageBoxes().size(), 1u);
                EXPECT_EQ(gt::messageBoxes()[0].text.rfind(platform::utf8ToWide(path) + L"\n" + why, 0), 0u)
                    << "the box does not begin with the path and why";
            }
            X509Manager::getInstance()->release();
            std::error_code ignored;
            std::filesystem::remove_all(scratch / "tief", ignored);
        }
    }
}

} // namespace
