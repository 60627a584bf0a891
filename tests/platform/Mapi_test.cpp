// The Simple MAPI stand-in: "MAPI32.DLL" is there only with a mail program, and a mail reaches
// the mail program (the recording stand-in for xdg-email) as an argument vector, attachments
// copied under their display names into the private temporary folder.
#include "platform/Mapi.h"

#include "support/EnvOverride.h"
#include "support/LaunchRecording.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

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
    const std::string copy = scratch / "palvorin/Shown.txt";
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
                                        mail.body, "--attach", scratch / "palvorin/Named.txt", "support@example.org"}));
    EXPECT_FALSE(pathExists(scratch / "elsewhere"));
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
