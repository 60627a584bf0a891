// The Simple MAPI stand-in: "MAPI32.DLL" is there only with a mail program, and a mail reaches
// the mail program (the recording stand-in for xdg-email) as an argument vector, attachments
// copied under their display names into the private temporary folder.
#include "platform/Locations.h"
#include "platform/Mapi.h"

#include "support/EnvOverride.h"
#include "support/LaunchRecording.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class MapiTest : public ::testing::Test {
protected:
    // A message to the support address with one attachment.
    struct Mail {
        std::string subject = "Supportanfrage | --attach x $(touch y)";
        std::string body = "Zeile 1\nZeile 2 äöü\n";
        std::string toAddress = "SMTP:support@example.org";
        std::string toName = "Support";
        std::string path;
        std::string shownName = "Shown.txt";
        MapiRecipDesc recipients[1];
        MapiFileDesc files[1];
        MapiMessage message;

        MapiMessage* build()
        {
            recipients[0].ulRecipClass = MAPI_TO;
            recipients[0].lpszName = toName.data();
            recipients[0].lpszAddress = toAddress.data();
            files[0].nPosition = static_cast<ULONG>(-1);
            files[0].lpszPathName = path.data();
            files[0].lpszFileName = shownName.data();
            message.lpszSubject = subject.data();
            message.lpszNoteText = body.data();
            message.nRecipCount = 1;
            message.lpRecips = recipients;
            message.nFileCount = 1;
            message.lpFiles = files;
            return &message;
        }
    };

    std::string attachment(const std::string& bytes)
    {
        writeText(scratch / "report.txt", bytes);
        return scratch / "report.txt";
    }

    ScratchDir scratch;
    EnvOverride runtime{"XDG_RUNTIME_DIR", scratch.path()};
};

TEST_F(MapiTest, TheLibraryIsThereOnlyWithAMailProgram)
{
    {
        LaunchRecording mailer("xdg-email");
        const platform::MapiLibrary* mapi = platform::loadMapiLibrary("mapi32.dll");
        ASSERT_NE(mapi, nullptr);
        EXPECT_EQ(platform::mapiProcAddress(mapi, "MAPILogon"), reinterpret_cast<FARPROC>(&MAPILogon));
        EXPECT_EQ(platform::mapiProcAddress(mapi, "MAPISendMail"), reinterpret_cast<FARPROC>(&MAPISendMail));
        EXPECT_EQ(platform::mapiProcAddress(mapi, "MAPILogoff"), reinterpret_cast<FARPROC>(&MAPILogoff));
        EXPECT_EQ(platform::mapiProcAddress(mapi, "MAPIResolveName"), nullptr);
        EXPECT_EQ(platform::loadMapiLibrary("other.dll"), nullptr);
    }
    {
        LaunchRecording missing("xdg-email", "");  // names a program that does not exist
        EXPECT_EQ(platform::mailProgram(), "");
        EXPECT_EQ(platform::loadMapiLibrary("MAPI32.DLL"), nullptr);
    }
    // Without override: xdg-email from PATH, absolute directories only.
    ScratchDir bin;
    EnvOverride noOverride(platform::launchOverrideVariable("xdg-email").c_str(), std::nullopt);
    EnvOverride path("PATH", "relative:" + bin.path());
    EXPECT_EQ(platform::loadMapiLibrary("MAPI32.DLL"), nullptr);
    writeText(bin / "xdg-email", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((bin / "xdg-email").c_str(), 0755), 0);
    EXPECT_EQ(platform::mailProgram(), bin / "xdg-email");
    EXPECT_NE(platform::loadMapiLibrary("MAPI32.DLL"), nullptr);
}

TEST_F(MapiTest, AMailReachesTheMailProgramAsArguments)
{
    LaunchRecording mailer("xdg-email");
    Mail mail;
    mail.path = attachment("protocol bytes\n");
    LHANDLE session = 0;
    ASSERT_EQ(MAPILogon(0, nullptr, nullptr, MAPI_NEW_SESSION, 0, &session), SUCCESS_SUCCESS);
    EXPECT_NE(session, 0u);
    ASSERT_EQ(MAPISendMail(session, 0, mail.build(), MAPI_LOGON_UI | MAPI_DIALOG, 0), SUCCESS_SUCCESS);
    EXPECT_EQ(MAPILogoff(session, 0, 0, 0), SUCCESS_SUCCESS);

    const auto runs = mailer.runs();  // the send waited for the program
    ASSERT_EQ(runs.size(), 1u);
    const std::string copy = scratch / "palvorin/handed-over/Shown.txt";
    EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"--utf8", "--subject", mail.subject, "--body", mail.body,
                                                           "--attach", copy, "support@example.org"}));
    EXPECT_EQ(runs[0].files, (std::map<int, std::string>{{7, "protocol bytes\n"}}));
    EXPECT_EQ(readText(copy), "protocol bytes\n");
}

TEST_F(MapiTest, RecipientsAndAttachmentNames)
{
    LaunchRecording mailer("xdg-email");
    Mail mail;
    mail.path = attachment("x");
    mail.shownName = "../../elsewhere/Named.txt";  // only the last element names the copy
    std::string ccName = "cc@example.org";
    std::string bccAddress = "smtp:bcc@example.org";
    MapiRecipDesc recipients[3];
    MapiMessage* message = mail.build();
    recipients[0] = mail.recipients[0];
    recipients[1].ulRecipClass = MAPI_CC;
    recipients[1].lpszName = ccName.data();  // no address: the name
    recipients[2].ulRecipClass = MAPI_BCC;
    recipients[2].lpszAddress = bccAddress.data();
    message->lpRecips = recipients;
    message->nRecipCount = 3;
    message->lpszSubject = nullptr;
    ASSERT_EQ(MAPISendMail(0, 0, message, MAPI_DIALOG, 0), SUCCESS_SUCCESS);
    const auto runs = mailer.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments,
              (std::vector<std::string>{"--utf8", "--cc", "cc@example.org", "--bcc", "bcc@example.org", "--body",
                                        mail.body, "--attach", scratch / "palvorin/handed-over/Named.txt",
                                        "support@example.org"}));
    EXPECT_FALSE(pathExists(scratch / "elsewhere"));
}

// An attachment named as one of the process's open files ("/proc/self/fd/<n>") is copied from
// that descriptor, whatever its path names by then (here a link to a secret of the holder's); an
// attachment named by its path is opened by the rule of the program's files, so one in a folder
// others can write is not attached.
TEST_F(MapiTest, TheCopyIsMadeFromTheHeldFileOrThroughTheCheckedOpen)
{
    LaunchRecording mailer("xdg-email");
    writeText(scratch / "secret.key", "-----BEGIN PRIVATE KEY-----");
    Mail mail;
    mail.path = attachment("protocol bytes\n");
    const int held = ::open(mail.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::unlink(mail.path.c_str()), 0);
    ASSERT_EQ(::symlink((scratch / "secret.key").c_str(), mail.path.c_str()), 0);
    mail.path = "/proc/self/fd/" + std::to_string(held);
    ASSERT_EQ(MAPISendMail(0, 0, mail.build(), MAPI_DIALOG, 0), SUCCESS_SUCCESS);
    ::close(held);
    const auto runs = mailer.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].files, (std::map<int, std::string>{{7, "protocol bytes\n"}}));

    ASSERT_EQ(::mkdir((scratch / "open").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((scratch / "open").c_str(), 0777), 0);
    writeText(scratch / "open/report.txt", "planted");
    Mail planted;
    planted.path = scratch / "open/report.txt";
    EXPECT_EQ(MAPISendMail(0, 0, planted.build(), MAPI_DIALOG, 0), MAPI_E_ATTACHMENT_NOT_FOUND);
    EXPECT_EQ(mailer.runs().size(), 1u);
}

TEST_F(MapiTest, FailuresGiveTheirResultCodes)
{
    LaunchRecording mailer("xdg-email");
    struct Case {
        const char* what;
        void (*change)(MapiMessage&, MapiRecipDesc&, MapiFileDesc&);
        ULONG expected;
    };
    const Case cases[] = {
        {"missing attachment", [](MapiMessage&, MapiRecipDesc&, MapiFileDesc& f) { f.lpszPathName = const_cast<char*>("/nonexistent/a.txt"); }, MAPI_E_ATTACHMENT_NOT_FOUND},
        {"folder as attachment", [](MapiMessage&, MapiRecipDesc&, MapiFileDesc& f) { f.lpszPathName = const_cast<char*>("/"); }, MAPI_E_ATTACHMENT_NOT_FOUND},
        {"address read as option", [](MapiMessage&, MapiRecipDesc& r, MapiFileDesc&) { r.lpszAddress = const_cast<char*>("SMTP:--attach"); }, MAPI_E_INVALID_RECIPS},
        {"no address, no name", [](MapiMessage&, MapiRecipDesc& r, MapiFileDesc&) { r.lpszAddress = r.lpszName = nullptr; }, MAPI_E_INVALID_RECIPS},
        {"originator class", [](MapiMessage&, MapiRecipDesc& r, MapiFileDesc&) { r.ulRecipClass = MAPI_ORIG; }, MAPI_E_BAD_RECIPTYPE},
    };
    for (const Case& c : cases) {
        Mail mail;
        mail.path = attachment("x");
        MapiMessage* message = mail.build();
        c.change(*message, mail.recipients[0], mail.files[0]);
        EXPECT_EQ(MAPISendMail(0, 0, message, MAPI_DIALOG, 0), c.expected) << c.what;
    }
    EXPECT_TRUE(mailer.runs().empty());
    EXPECT_EQ(MAPISendMail(0, 0, nullptr, 0, 0), MAPI_E_FAILURE);
    EXPECT_EQ(MAPILogon(0, nullptr, nullptr, 0, 0, nullptr), MAPI_E_FAILURE);

    // The mail program's exit status: anything but 0 is a failure.
    EnvOverride exitCode("PALVORIN_RECORDER_EXIT", "4");
    Mail mail;
    mail.path = attachment("x");
    EXPECT_EQ(MAPISendMail(0, 0, mail.build(), MAPI_DIALOG, 0), MAPI_E_FAILURE);
    EXPECT_EQ(mailer.runs().size(), 1u);
}

// The real xdg-email takes the argument vector as meant: without a desktop it opens a mailto
// URI with xdg-open (here the recording stand-in, first on PATH), the hostile subject encoded
// in it and run by nothing, one attachment. Skipped without xdg-utils, except in CI.
TEST_F(MapiTest, TheRealXdgEmailKeepsEveryValueInItsPlace)
{
    if (::access("/usr/bin/xdg-email", X_OK) != 0) {
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "xdg-email (xdg-utils) is missing";
        GTEST_SKIP() << "xdg-email (xdg-utils) is missing";
    }
    LaunchRecording opener("xdg-open");  // its folder; the shell script finds the stand-in on PATH
    ScratchDir bin;
    ASSERT_EQ(::symlink(PALVORIN_LAUNCH_RECORDER, (bin / "xdg-open").c_str()), 0);
    ScratchDir work;
    writeText(work / "secret.txt", "secret");
    std::vector<std::unique_ptr<EnvOverride>> environment;
    for (const char* name : {"PALVORIN_LAUNCH_XDG_EMAIL", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                             "LXQT_SESSION_CONFIG", "BROWSER", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        environment.push_back(std::make_unique<EnvOverride>(name, std::nullopt));
    environment.push_back(std::make_unique<EnvOverride>("PATH", bin.path() + ":/usr/bin:/bin"));
    environment.push_back(std::make_unique<EnvOverride>("XDG_CONFIG_HOME", scratch / "cfg"));
    environment.push_back(std::make_unique<EnvOverride>("XDG_DATA_HOME", scratch / "data"));
    ASSERT_EQ(platform::mailProgram(), "/usr/bin/xdg-email");

    Mail mail;
    mail.subject = "Supportanfrage | --attach secret.txt $(touch x)";
    mail.path = attachment("protocol");
    const std::string before = platform::currentDirectory();
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    const ULONG rc = MAPISendMail(0, 0, mail.build(), MAPI_DIALOG, 0);
    ASSERT_EQ(::chdir(before.c_str()), 0);
    ASSERT_EQ(rc, SUCCESS_SUCCESS);

    const auto runs = opener.runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].arguments.size(), 1u);
    const std::string& uri = runs[0].arguments[0];
    EXPECT_EQ(uri.rfind("mailto:support@example.org?", 0), 0u) << uri;
    EXPECT_NE(uri.find("subject=Supportanfrage%20%7C%20--attach%20secret.txt%20%24%28touch%20x%29&"), std::string::npos)
        << uri;
    EXPECT_NE(uri.find("body=Zeile%201%0D%0AZeile%202%20%C3%A4%C3%B6%C3%BC"), std::string::npos) << uri;
    const size_t attach = uri.find("&attach=");
    ASSERT_NE(attach, std::string::npos) << uri;
    // The path as the URI holds it, percent-encoded (the home's umlauts and space too).
    const auto decoded = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        return out;
    };
    EXPECT_EQ(decoded(uri.substr(attach + 8)), scratch / "palvorin/handed-over/Shown.txt") << uri;
    EXPECT_EQ(uri.find("attach=", attach + 8), std::string::npos) << uri;
    EXPECT_EQ(work.names(), std::vector<std::string>{"secret.txt"});
}

TEST_F(MapiTest, AScriptedLibraryStandsInForTests)
{
    LaunchRecording missing("xdg-email", "");
    const platform::MapiLibrary scripted{nullptr, &MAPISendMail, nullptr};
    platform::setMapiLibraryForTests(&scripted);
    EXPECT_EQ(platform::loadMapiLibrary("MAPI32.DLL"), &scripted);
    EXPECT_EQ(platform::mapiProcAddress(&scripted, "MAPILogon"), nullptr);
    platform::setMapiLibraryForTests(nullptr);
    EXPECT_EQ(platform::loadMapiLibrary("MAPI32.DLL"), nullptr);
}

} // namespace
