// One support mail: the prepared message with the diagnosis protocol attached, handed to the
// mail client through Simple MAPI ("MAPI32.DLL", platform/Mapi.h) on the mail thread.
//
//     auto* job = new SupportMailJob;             // GUI thread
//     job->setCertificate(testCertificate);
//     AfxBeginThread(mapiThreadFunc, job);        // the thread owns and deletes it
//
// The mail: subject "Supportanfrage | <common name>" (every control character a blank), a body for the user to fill in with the
// test certificate's holder, issuer and serial number, the support address of the catalog as
// recipient, and the attachment file (PalvorinMfcGui::writeSupportAttachment's, in the private
// temporary folder) shown as "Palvorin_Diagnose_<YYMMDDhhmmss>Z.txt". Right before the send,
// the attachment must still be the file that was written (the same file, no link, the user's
// alone); otherwise nothing is sent and "Anhang nicht gefunden." shows. The mail program's copy
// is made from the written file held open ("/proc/self/fd/<n>", platform/Mapi.h). Logon and send failures
// are shown in message boxes, which the mail thread opens on the GUI thread and waits for.
#pragma once

#include "foundation/core/UniString.h"
#include "platform/Mapi.h"
#include "platform/PosixWrite.h"
#include "platform/Win32Types.h"
#include "x509/cert/X509Certificate.h"

#include <memory>
#include <string>

// The attachment as it was written: its path, and the file written there, held open so that no
// other file can take its identity (device and inode) while the mail is under way. The
// descriptor closes with its last holder.
struct SupportAttachment {
    std::string path;
    std::shared_ptr<const int> written;
};

class SupportMailJob {
public:
    SupportMailJob() = default;
    SupportMailJob(const SupportMailJob&) = delete;
    SupportMailJob& operator=(const SupportMailJob&) = delete;

    // Copies the certificate in (an empty one gives a mail without certificate block). True.
    bool setCertificate(const X509Certificate& certificate);
    // The attachment file the mail carries.
    void setAttachment(const SupportAttachment& written) { attachment = written; }

    // Prepares the mail and hands it over: true when it was handed over (whatever the send's
    // result) or the library has no MAPISendMail; false when the library or its logon is
    // unusable. Mail thread.
    bool sendSupportMail();

    // The first half of sendSupportMail: the texts and the message record.
    void prepareMail();

    // The message record and what it points into.
    MapiMessage message;
    MapiRecipDesc originator;
    MapiRecipDesc recipient;
    MapiFileDesc file;
    const platform::MapiLibrary* module = nullptr;
    LHANDLE session = 0;
    LPMAPILOGON logon = nullptr;
    LPMAPISENDMAIL sendMail = nullptr;
    std::string attachmentPath;
    std::string attachmentName;
    std::string recipientName;
    std::string originatorName;
    std::string recipientAddress;
    std::string subject;
    std::string conversationId;
    std::string body;
    X509Certificate certificate;
    SupportAttachment attachment;

private:
    bool logOn();
    void logOff();
};

// Why a file could not be written, for the line below the failed save's first line: the
// system's error (an errno value, as GetLastError holds it after a failed write) told in the
// catalog's language: no such folder, no permission, a write-protected drive, a full drive, a name
// or path too long, a drive that failed or went, a network folder out of reach, a file in use,
// more than 40 links on the way, or else the error's number and what to try. Empty for 0.
std::wstring saveFailureReason(DWORD error);
// Why a save by its path (platform::replaceFile) did not save, for the same line: the link or
// folder the rule refused on the save's way (its path, why and what to do); a link at the chosen
// name that the save did not follow and that a sticky folder kept it from replacing (the link,
// the file it leads to, unchanged, and why the program follows no such link); no file at the
// name (the path where what stands there stood, and what it is: a chain of more than 40 links or
// links in a loop beginning at the chosen name, a FIFO, a device, a socket, a folder); more than
// 40 links on the way to the folder (the folder's path, and why); a name the drive does not take
// where the file is made or renamed to (EINVAL, EILSEQ: a ':' on a FAT stick); else the system's
// error, as above. Where the drive refused the name, or the name or path was too long, the drive
// failed or the file was in use, the file's path stands above the words, and the folder's path
// for a network folder out of reach.
std::wstring saveFailureReason(const std::string& path, const platform::ReplaceResult& result);

// The mail thread: sends the job's mail, deletes the job and clears the mail-busy flag. 0.
UINT mapiThreadFunc(LPVOID job);

// Whether a support mail is under way (from its start on the GUI thread to the end of its
// thread).
bool supportMailInProgress();
