/*
 * Builds one support mail from a certificate and an attachment and passes it to the mail client
 * through Simple MAPI. sendSupportMail runs the steps in order: prepareMail fills the texts and
 * the message record, the library is loaded, logOn opens a session, the attachment is checked, the
 * mail is sent and logOff ends the session. The record holds bare pointers into the job's own
 * strings, so these must stay unchanged until the send returns. Once logOn has succeeded, each way
 * out passes through logOff. The two result tables turn MAPI codes into catalog messages.
 */
#include "app/SupportMailJob.h"

#include "app/wInstall.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/text/Time.h"
#include "platform/ProgramFolder.h"
#include "platform/TextConv.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/WinUser.h"

#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* MAPI_LIBRARY = "MAPI32.DLL";

std::string utf8(const std::wstring& text)
{
    return platform::wideToUtf8(text);
}

// A plain message box without owner, opened on the GUI thread while this thread waits.
void showBox(const std::string& text, const std::string& caption)
{
    // The lambda may take both strings by reference because this call returns only after the box
    // is closed.
    platform::gui::callOnGuiThread([&] { return MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK); });
}

struct ResultText {
    ULONG result;
    int text;
};

// The logon results that end the send, and the boxes they show (0: none). 3 has the
// "Allgemeiner Fehler." caption, the others none.
constexpr ResultText LOGON_STOPS[] = {
    {MAPI_USER_ABORT, 0},
    {MAPI_E_FAILURE, MAIL_MAPI_E_FAILURE},
    {MAPI_E_LOGIN_FAILURE, MAIL_MAPI_E_LOGIN_FAILURE},
    {MAPI_E_INSUFFICIENT_MEMORY, MAIL_MAPI_E_INSUFFICIENT_MEMORY},
    {MAPI_E_TOO_MANY_SESSIONS, MAIL_MAPI_E_TOO_MANY_SESSIONS},
};

// The send results that show a box under "Allgemeiner Fehler."; any other shows none.
constexpr ResultText SEND_BOXES[] = {
    {MAPI_E_FAILURE, MAIL_MAPI_E_FAILURE},
    {MAPI_E_LOGIN_FAILURE, MAIL_MAPI_E_LOGIN_FAILURE},
    {MAPI_E_INSUFFICIENT_MEMORY, MAIL_MAPI_E_INSUFFICIENT_MEMORY},
    {MAPI_E_TOO_MANY_FILES, MAIL_MAPI_E_TOO_MANY_FILES},
    {MAPI_E_TOO_MANY_RECIPIENTS, MAIL_MAPI_E_TOO_MANY_RECIPIENTS},
    {MAPI_E_ATTACHMENT_NOT_FOUND, MAIL_MAPI_E_ATTACHMENT_NOT_FOUND},
    {MAPI_E_ATTACHMENT_OPEN_FAILURE, MAIL_MAPI_E_ATTACHMENT_OPEN_FAILURE},
    {MAPI_E_UNKNOWN_RECIPIENT, MAIL_MAPI_E_UNKNOWN_RECIPIENT},
    {MAPI_E_BAD_RECIPTYPE, MAIL_MAPI_E_BAD_RECIPTYPE},
    {MAPI_E_TEXT_TOO_LARGE, MAIL_MAPI_E_TEXT_TOO_LARGE},
    {MAPI_E_AMBIGUOUS_RECIPIENT, MAIL_MAPI_E_AMBIGUOUS_RECIPIENT},
    {MAPI_E_INVALID_RECIPS, MAIL_MAPI_E_INVALID_RECIPS},
};

// The text as one line of a mail header: every control character (C0, DEL, C1, and the line
// and paragraph separators) becomes a blank.
std::string oneLine(const std::string& text)
{
    // The test runs on characters, not on UTF-8 bytes: "Ä" is the bytes C3 84, and 84 taken alone
    // would fall into the C1 range and be blanked, breaking the letter.
    std::wstring wide = platform::utf8ToWide(text);
    for (wchar_t& c : wide)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            c = L' ';
    return utf8(wide);
}

// Whether the file at the attachment's path is still the one written: opened through the
// checked open (platform/ProgramFolder.h), the same device and inode as the written file held
// open.
bool isTheWrittenFile(const SupportAttachment& attachment)
{
    struct stat written {};
    // Without a descriptor there is nothing to compare with, so a job that was given no written
    // attachment never gets as far as the send.
    if (!attachment.written || ::fstat(*attachment.written, &written) != 0)
        return false;
    std::string why;
    const int fd = platform::openCheckedFile(attachment.path, why, platform::RefusedContent::mailAttachment);
    if (fd < 0)
        return false;
    struct stat st {};
    // Device and inode together identify the file, whatever its path. The comparison does not look
    // at the content.
    const bool same = ::fstat(fd, &st) == 0 && st.st_dev == written.st_dev && st.st_ino == written.st_ino;
    ::close(fd);
    return same;
}

void appendLines(std::string& body, const Name& name)
{
    std::vector<std::wstring> lines;
    name.getDisplayLines(lines, true);
    for (const std::wstring& line : lines)
        body += utf8(line) + "\n";
}

} // namespace

bool SupportMailJob::setCertificate(const X509Certificate& from)
{
    // A copy, so the job on the mail thread does not depend on the caller's object.
    certificate = from;
    return true;
}

void SupportMailJob::prepareMail()
{
    CTX_SCOPE("SupportMailJob::prepareMail");
    // The mail program's copy is made from the written file held open, never from the path
    // again (platform/Mapi.h).
    attachmentPath = attachment.written ? "/proc/self/fd/" + std::to_string(*attachment.written) : attachment.path;

    const std::string mailSubject = utf8(getMsgText(CTT_MAIL_SUBJECT));
    // The common name is outside input: a line break in it would end the header line.
    subject = oneLine(mailSubject + " | " + certificate.getSubjectLabel("2 5 4 3"));

    const std::string dashes(45, '-');
    body = mailSubject + "\n" + dashes + "\n" + "Kontakt\n" + "E-Mail: ";
    // An unparsed certificate leaves the address blank after "E-Mail: "; the name and serial
    // number block below is dropped as well.
    if (certificate.parsed)
        body += certificate.getEmailAddress();
    body += "\n";
    body += "Telefon: \n";
    body += "Fehlerbeschreibung: \n\n\n\n\n\n\n";
    body += dashes;
    if (certificate.parsed) {
        body += "\n" + utf8(getCertMsg(CE_IFC_SUBJECTNAME_INFO)) + "\n";
        appendLines(body, certificate.tbs.subject);
        body += "\n" + utf8(getCertMsg(CE_IFC_ISSUERNAME_INFO)) + "\n";
        appendLines(body, certificate.tbs.issuer);
        body += "\n\n" + utf8(getCertMsg(CE_CERT_SERIAL_NUMBER)) + "\n";
        body += utf8(getCertMsg(CE_IFC_DEZ)) + ": " + certificate.getSerialNumber(false, false) + "\n";
        body += utf8(getCertMsg(CE_IFC_HEX)) + ": " + certificate.getSerialNumber(true, false) + "\n";
    }

    conversationId = utf8(getMailMsg(MAIL_CONID));
    recipientName = utf8(getMsgText(CTT_MAIL_TKARVO));
    recipientAddress = "SMTP:" + recipientName;
    // Stays an empty string, so the originator's name pointer leads to a terminated empty text and
    // is not null.
    originatorName.clear();

    Time now;
    now.setNow();
    // The name shown to the recipient. The path may be one like "/proc/self/fd/7", whose last part
    // would give only "7".
    attachmentName = "Palvorin_Diagnose_" + Time::time2ShortGMT(now.toAsn1String()) + ".txt";

    // The records are cleared first, so fields not set below are zero or null. The pointers are
    // taken only now that the strings are final: a later change to one could move its buffer and
    // leave the record pointing at freed memory.
    message = MapiMessage{};
    originator = MapiRecipDesc{};
    recipient = MapiRecipDesc{};
    file = MapiFileDesc{};
    message.lpszSubject = subject.data();
    message.lpszNoteText = body.data();
    message.lpszConversationID = conversationId.data();
    originator.ulRecipClass = MAPI_ORIG;
    originator.lpszName = originatorName.data();
    message.lpOriginator = &originator;
    recipient.ulRecipClass = MAPI_TO;
    recipient.lpszName = recipientName.data();
    recipient.lpszAddress = recipientAddress.data();
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    // All bits set tells MAPI that the attachment has no position within the body text.
    file.nPosition = static_cast<ULONG>(-1);
    file.lpszPathName = attachmentPath.data();
    file.lpszFileName = attachmentName.data();
    message.nFileCount = 1;
    message.lpFiles = &file;
}

bool SupportMailJob::logOn()
{
    CTX_SCOPE("SupportMailJob::logOn");
    // Up to three attempts: first without any dialog, then with the profile name from wInstall,
    // then with the dialog alone. The first success fills the session and skips the rest.
    ULONG rc = logon(0, nullptr, nullptr, MAPI_NEW_SESSION, 0, &session);
    if (rc != SUCCESS_SUCCESS) {
        char profile[255] = {};
        if (wInstall().getOfficePath(profile, sizeof profile) && profile[0])
            rc = logon(0, profile, nullptr, MAPI_LOGON_UI, 0, &session);
    }
    // When no profile name was found, rc still holds the first attempt's failure, so this attempt
    // runs then too.
    if (rc != SUCCESS_SUCCESS)
        rc = logon(0, nullptr, nullptr, MAPI_LOGON_UI, 0, &session);
    ctxPrintf(ctx, "MAPILogon return %u", static_cast<unsigned>(rc));
    for (const ResultText& stop : LOGON_STOPS) {
        if (stop.result != rc)
            continue;
        // A logon the user cancelled has text 0 and ends the send without a box.
        if (stop.text != 0)
            showBox(utf8(getMailMsg(stop.text)), rc == MAPI_E_LOGIN_FAILURE ? utf8(getMailMsg(MAIL_MAPI_ERROR)) : "");
        return false;
    }
    return true;
}

void SupportMailJob::logOff()
{
    // Needs the module and session of a successful logOn. A library without this function leaves
    // the session open.
    auto logoff = reinterpret_cast<LPMAPILOGOFF>(platform::mapiProcAddress(module, "MAPILogoff"));
    if (logoff)
        logoff(session, 0, 0, 0);
}

bool SupportMailJob::sendSupportMail()
{
    CTX_SCOPE("SupportMailJob::sendSupportMail");
    prepareMail();

    module = platform::loadMapiLibrary(MAPI_LIBRARY);
    if (!module) {
        ctxPrintf(ctx, "no %s", MAPI_LIBRARY);
        return false;
    }
    logon = reinterpret_cast<LPMAPILOGON>(platform::mapiProcAddress(module, "MAPILogon"));
    if (!logon)
        return false;
    if (!logOn())
        return false;

    sendMail = reinterpret_cast<LPMAPISENDMAIL>(platform::mapiProcAddress(module, "MAPISendMail"));
    if (!sendMail) {
        // The session is already open here, so it has to be closed before leaving.
        logOff();
        return true;
    }
    // Checked after the logon, whose dialogs can stay open for long, to keep the time between
    // check and send short.
    if (!isTheWrittenFile(attachment)) {
        ctxError(ctx, "%s is not the attachment written: nothing sent", attachmentPath.c_str());
        showBox(utf8(getMailMsg(MAIL_MAPI_E_ATTACHMENT_NOT_FOUND)), utf8(getMailMsg(MAIL_MAPI_ERROR)));
        logOff();
        return true;
    }
    // MAPI_DIALOG opens the client's compose window, so the user can complete the body and still
    // cancel.
    const ULONG rc = sendMail(session, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    ctxPrintf(ctx, "MAPISendMail return %u", static_cast<unsigned>(rc));
    for (const ResultText& box : SEND_BOXES)
        if (box.result == rc)
            showBox(utf8(getMailMsg(box.text)), utf8(getMailMsg(MAIL_MAPI_ERROR)));
    logOff();
    return true;
}
