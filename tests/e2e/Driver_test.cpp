// The end-to-end driver against a small windowed program of the test tree (argv[1]), run on
// the fixture's Xvfb display: it finds the program and its controls by role and text, types
// into a password field and clicks buttons with real input, reads a message box and list cells,
// answers Qt's file dialog by typed name and Return, grabs the screen, sees a stall of the GUI
// thread through the latency probe, and the program ends with status 0 on SIGTERM leaving no
// process behind.
#include "support/main/FilterNames.h"
#include "support/main/PrivateHome.h"
#include "support/Atspi.h"
#include "support/E2eEnvironment.h"
#include "support/LatencyProbe.h"
#include "support/Screen.h"

#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

std::string demoProgram;

std::string screenshotPath(const std::string& name)
{
    const char* dir = std::getenv("PALVORIN_E2E_SCREENSHOTS");
    return std::string(dir ? dir : "screenshots/e2e") + "/" + name + ".png";
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(E2eDriver, DrivesAWindowedProgramFromOutside)
{
    const e2e::Fixtures fx = e2e::fixtures(false);
    if (!fx.unavailable.empty()) {
        ASSERT_NE(std::string(std::getenv("CI") ? std::getenv("CI") : ""), "true") << fx.unavailable;
        GTEST_SKIP() << fx.unavailable;
    }
    ASSERT_FALSE(demoProgram.empty()) << "usage: e2e_Driver_test DEMO_PROGRAM";
    ScratchDir home;
    const std::string runId = std::to_string(getpid()) + "-demo";
    e2e::ChildProgram program;
    ASSERT_TRUE(program.start({demoProgram},
                              {{"HOME", home.path()},
                               {"XDG_CONFIG_HOME", home / "config"},
                               {"XDG_DATA_HOME", home / "data"},
                               {"TMPDIR", home.path()},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                               {"PALVORIN_E2E_RUN", runId}},
                              home / "demo.log"));
    e2e::Driver driver;
    ASSERT_TRUE(driver.attach(program.pid())) << "the program did not show on the accessibility bus\n"
                                              << fileText(home / "demo.log");

    auto frame = driver.waitFor(e2e::byName("", "Palvorin E2E Demo"));
    ASSERT_TRUE(frame) << "no frame\n" << driver.dump();
    ASSERT_TRUE(driver.waitFor(e2e::byName("label", "Bereit.")));

    // The latency probe: quick answers while idle, a stall seen as one.
    e2e::LatencyProbe probe(driver.busName());
    ASSERT_TRUE(probe.start()) << probe.error();
    ASSERT_TRUE(e2e::Driver::waitUntil([&] { return probe.result().queries >= 10; }, std::chrono::seconds(5)));
    const auto idle = probe.result();
    EXPECT_EQ(idle.failures, 0);
    EXPECT_LT(idle.longest, std::chrono::milliseconds(100)) << "idle";
    ASSERT_TRUE(driver.clickButton(*frame, "Warten"));
    ASSERT_TRUE(driver.waitFor(e2e::byName("label", "Gewartet.")));
    probe.stop();
    const auto stalled = probe.result();
    EXPECT_GE(stalled.longest, std::chrono::milliseconds(300)) << "the probe missed a stall of 400 ms";
    EXPECT_FALSE(stalled.over.empty());

    // A password field, a button, a message box.
    auto secret = driver.find(e2e::byRole("password text"), *frame);
    ASSERT_TRUE(secret) << "no password field";
    ASSERT_TRUE(driver.typeKeys(*secret, "4711"));
    ASSERT_TRUE(driver.clickButton(*frame, "Prüfen"));
    auto box = driver.waitForWindowWithText("Eingabe mit 4 Zeichen geprüft.");
    ASSERT_TRUE(box) << "no message box";
    std::string why;
    EXPECT_TRUE(e2e::screenshot(fx.screen, screenshotPath("driver/message-box"), &why)) << why;
    EXPECT_EQ(box->name(), "Prüfung");
    ASSERT_TRUE(driver.clickButton(*box, "OK"));
    EXPECT_TRUE(driver.waitFor(e2e::byName("label", "Geprüft: 4")));
    // Typed again, the field's text is replaced; the box answered by a key.
    ASSERT_TRUE(driver.typeKeys(*secret, "123456"));
    ASSERT_TRUE(driver.clickButton(*frame, "Prüfen"));
    box = driver.waitForWindowWithText("Eingabe mit 6 Zeichen geprüft.");
    ASSERT_TRUE(box) << "no message box after key input";
    ASSERT_TRUE(driver.key("Return"));
    EXPECT_TRUE(e2e::Driver::waitUntil([&] { return !box->showing(); }, std::chrono::seconds(5)));

    // List cells.
    auto table = driver.find(e2e::listView(), *frame);
    ASSERT_TRUE(table) << "no table";
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(table->cell(1, 0), "Beta");
    EXPECT_EQ(table->cell(1, 1), "22");
    EXPECT_EQ(table->columnHeader(1), "Wert");

    // Qt's file dialog.
    const std::string target = home / "saved.txt";
    ASSERT_TRUE(driver.clickButton(*frame, "Speichern"));
    ASSERT_TRUE(driver.answerFileDialog(target)) << driver.dump();
    EXPECT_TRUE(driver.waitFor(e2e::byName("label", "Gespeichert.")));
    EXPECT_EQ(fileText(target), "Inhalt der Demo\n");

    EXPECT_TRUE(e2e::screenshot(fx.screen, screenshotPath("driver/main"), &why)) << why;
    EXPECT_EQ(fileText(screenshotPath("driver/main")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // The end: SIGTERM, status 0, nothing of the run left.
    EXPECT_EQ(program.terminate(), std::optional<int>(0));
    const auto left = e2e::processesWithEnvironment("PALVORIN_E2E_RUN", runId);
    for (pid_t p : left)
        ADD_FAILURE() << "left running: " << p << " " << e2e::commandLineOf(p);
}

} // namespace

int main(int argc, char** argv)
{
    PrivateHome home;
    if (home.root().empty())
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    if (!everyFilterNameMatchesATest())
        return 1;
    if (argc > 1)
        demoProgram = argv[1];
    return RUN_ALL_TESTS();
}
