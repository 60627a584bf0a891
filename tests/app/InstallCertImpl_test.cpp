// The installation service: each installation writes the DER into a new ".cer" file in the
// private temporary folder and hands it to the opener (a recording stand-in for xdg-open);
// the files outlive the viewer and go at program end; failures are reported.
#include "app/InstallCertImpl.h"
#include "app/UiGenInstanceImpl.h"

#include "platform/gui/GuiTest.h"
#include "views/DlgCertViewZAN.h"
#include "views/MfcUICertDialog.h"
#include "x509/store/X509Manager.h"

#include "support/EnvOverride.h"
#include "support/LaunchRecording.h"
#include "support/ScratchDir.h"
#include "views/support/ViewCertificates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace gt = platform::gui::test;

namespace {

std::string bytesOf(const ByteBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(buffer.size()));
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class InstallCertTest : public GermanViewsTest {
protected:
    void TearDown() override
    {
        if (InstalledCertFiles* files = InstalledCertFiles::getInstance())
            files->release();
        X509Manager::getInstance()->release();
    }
    ScratchDir runtime;
    EnvOverride runtimeDir{"XDG_RUNTIME_DIR", runtime.path()};
    EnvOverride data{"XDG_DATA_HOME", runtime / "data"};
};

TEST_F(InstallCertTest, EachInstallationIsANewFileHandedToTheOpener)
{
    LaunchRecording opener("xdg-open");
    const X509Certificate ee = fixtureCertificate("ee");
    {
        InstallCertImpl service;
        EXPECT_TRUE(service.installCert(ee));
        EXPECT_TRUE(service.installCert(ee));
    }
    const auto runs = opener.waitForRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    std::vector<std::string> files;
    for (const LaunchRecording::Run& run : runs) {
        ASSERT_EQ(run.arguments.size(), 1u);
        const std::string& file = run.arguments[0];
        EXPECT_EQ(file.rfind(runtime / "palvorin/", 0), 0u) << file;
        EXPECT_EQ(file.substr(file.size() - 4), ".cer");
        EXPECT_EQ(run.files.at(1), bytesOf(ee.encoded));  // what the opener found
        files.push_back(file);
    }
    EXPECT_NE(files[0], files[1]);
    // The service is gone; the files stay until the program ends.
    for (const std::string& file : files)
        EXPECT_EQ(fileBytes(file), bytesOf(ee.encoded));
    InstalledCertFiles::getInstance()->release();
    for (const std::string& file : files)
        EXPECT_FALSE(exists(file));
}

TEST_F(InstallCertTest, FailuresAreReported)
{
    const X509Certificate ee = fixtureCertificate("ee");
    InstallCertImpl service;
    {
        LaunchRecording missing("xdg-open", "");  // the opener cannot start
        EXPECT_FALSE(service.installCert(ee));
    }
    LaunchRecording opener("xdg-open");
    // Nothing to write: no file left, nothing launched.
    EXPECT_FALSE(service.installCert(X509Certificate()));
    // No private folder can be made (a file is in the place of each): nothing launched.
    {
        ScratchDir other;
        for (const std::string& name : {std::string("palvorin"), "palvorin-" + std::to_string(::getuid()), std::string("Palvorin")})
            std::ofstream(other / name) << "x";
        EnvOverride blocked("XDG_RUNTIME_DIR", other.path());
        EnvOverride blockedTmp("TMPDIR", other.path());
        EnvOverride blockedData("XDG_DATA_HOME", other.path());
        EXPECT_FALSE(service.installCert(ee));
    }
    EXPECT_TRUE(opener.runs().empty());
    // Only the file of the first installation is there (its opener failed, not its writing).
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(runtime / "palvorin"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(InstallCertTest, FilesOfTheViewerOutliveIt)
{
    LaunchRecording opener("xdg-open");
    UiGenInstanceImpl factory;
    MUIFixedInterfaces::getSingleton()->setGenInstanceIfc(&factory);
    gt::answerNextModal([](HWND d) {
        MfcUICertDialog* dialog = MfcUICertDialog::topmost();
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->getInstallButton(), nullptr);
        gt::clickButton(dialog->getInstallButton()->getCWnd()->m_hWnd);
        gt::clickButton(dialog->getInstallButton()->getCWnd()->m_hWnd);
        gt::clickButton(GetDlgItem(d, IDOK));
    });
    CertStatusInfo status;
    EXPECT_TRUE(DlgCertViewZAN::showCertDialog(nullptr, fixtureCertificate("ee"), status, TimeItem()));
    MUIFixedInterfaces::getSingleton()->setGenInstanceIfc(nullptr);
    const auto runs = opener.waitForRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].arguments[0], runs[1].arguments[0]);
    for (const auto& run : runs)
        EXPECT_TRUE(exists(run.arguments[0]));
    InstalledCertFiles::getInstance()->release();
    for (const auto& run : runs)
        EXPECT_FALSE(exists(run.arguments[0]));
}

} // namespace
