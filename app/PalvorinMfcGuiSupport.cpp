// PalvorinMfcGui: the diagnosis page's two ways out for the protocol, saving it as a file and
// the support mail (SupportMailJob on a thread of its own).
//
// Both files are written as a whole: a new file beside the target, renamed over it, so a
// failed write leaves the old file as it was; the failure shows, in the catalog's language, that
// the test results could not be saved and, below it, why (saveFailureReason), or, for a save the
// rule refused on its way (another user's link, platform/ProgramFolder.h), the link by its path
// with its owner and what to do. A link at the chosen name that the rule does not follow (one in
// a folder others can write) is never written through: the saved file replaces it, and a box
// says so, naming the link and the file it led to, which is unchanged (or, where the sticky bit
// kept the holder from replacing it, that nothing was saved and why). A file the holder
// protected against writing (no write permission: the system's read-only file) is kept, never
// replaced, and the box says that it is write-protected. Whatever else stands at the name (a
// folder, a FIFO, a device, a chain of more than 40 links, links in a loop) is neither asked
// about nor replaced, and the box says what it is, never the system's error number.
// The files hold the protocol's UTF-8 bytes, with no byte-order mark and no terminating zero.
// What both write is the last whole protocol, taken at the moment of writing (protocolBytes):
// while a run builds the protocol anew there is none, and neither writes anything, whatever
// road led there (the buttons are off then, but a save whose dialog was open when the run began
// comes here all the same); the box says that there is no diagnosis to save.
// The attachment lives in the program's private temporary folder (mode 0700, the user's alone,
// reached by the rule of platform/ProgramFolder.h and written inside the folder that was
// checked), never in a folder another user could change between its writing and the mail's
// reading; it is one of the process's temporary files, removed when the program ends. The mail
// program gets a copy made from the written file's descriptor (platform/Mapi.h).
#include "app/PalvorinMfcGui.h"
#include "app/SupportMailJob.h"
#include "catalogs/ManageLanguage.h"
#include "catalogs/MsgKeys.h"
#include "catalogs/RefusalTexts.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/files/File.h"
#include "gui/DlgFileSave.h"
#include "gui/DlgMessageBox.h"
#include "platform/LastError.h"
#include "platform/Locations.h"
#include "platform/PosixWrite.h"
#include "platform/ProgramFolder.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextConv.h"
#include "platform/gui/AfxApp.h"
#include "platform/gui/WinUser.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set from the start of a support mail on the GUI thread to the end of its thread. Tested and
// set in one step, so that two presses can never start two mails.
std::atomic<bool> mailBusy{false};

// The rule for the protocol's files: a new file gets `mode` (0: 0666 less the umask). A
// replaced one keeps its read and write permissions unless its group or others may write it (a
// file planted in a shared folder): then it gets `mode`, or 0644. Execute and set-id bits are
// never kept: the protocol is text holding outside input (reader and certificate names), not a
// program.
platform::ReplaceRule protocolRule(mode_t mode)
{
    platform::ReplaceRule rule;
    rule.temporaryName = platform::hiddenTemporaryName;
    rule.mode = [mode](const struct stat* old) -> std::optional<mode_t> {
        if (old != nullptr && (old->st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return old->st_mode & 0666;
        if (mode != 0)
            return mode;
        return old != nullptr ? std::optional<mode_t>(0644) : std::nullopt;
    };
    return rule;
}

// The system's errors a holder can act on, and the text that says each. A save by its path
// names where it failed above the text: the file, or its folder for a folder out of reach.
enum class Names { nothing, file, folder };
struct SaveFailure {
    int error;
    int text;
    Names names = Names::nothing;
};
constexpr SaveFailure SAVE_FAILURES[] = {
    {ENOENT, DLG_SAVE_REASON_NO_FOLDER},     {ENOTDIR, DLG_SAVE_REASON_NO_FOLDER},
    {EACCES, DLG_SAVE_REASON_NO_PERMISSION}, {EPERM, DLG_SAVE_REASON_NO_PERMISSION},
    {EROFS, DLG_SAVE_REASON_READ_ONLY},      {ENOSPC, DLG_SAVE_REASON_DISK_FULL},
    {EDQUOT, DLG_SAVE_REASON_DISK_FULL},
    {ENAMETOOLONG, DLG_SAVE_REASON_NAME_TOO_LONG, Names::file},
    // A drive that failed or went (a USB stick pulled out while it was written).
    {EIO, DLG_SAVE_REASON_DRIVE_ERROR, Names::file},
    {ENXIO, DLG_SAVE_REASON_DRIVE_ERROR, Names::file},
    {ENODEV, DLG_SAVE_REASON_DRIVE_ERROR, Names::file},
    // A folder on the network whose server cannot be reached (NFS, SMB, sshfs).
    {ENOTCONN, DLG_SAVE_REASON_NETWORK, Names::folder},
    {ETIMEDOUT, DLG_SAVE_REASON_NETWORK, Names::folder},
    {EHOSTDOWN, DLG_SAVE_REASON_NETWORK, Names::folder},
    {EHOSTUNREACH, DLG_SAVE_REASON_NETWORK, Names::folder},
    {ENETDOWN, DLG_SAVE_REASON_NETWORK, Names::folder},
    {ENETUNREACH, DLG_SAVE_REASON_NETWORK, Names::folder},
    {ECONNRESET, DLG_SAVE_REASON_NETWORK, Names::folder},
    {ECONNABORTED, DLG_SAVE_REASON_NETWORK, Names::folder},
    {ESTALE, DLG_SAVE_REASON_NETWORK, Names::folder},
    // A file in use: one this process holds locked (platform/PosixWrite.h), a busy mount.
    {EBUSY, DLG_SAVE_REASON_IN_USE, Names::file},
    {ETXTBSY, DLG_SAVE_REASON_IN_USE, Names::file},
    // The walk to the folder met more links than it follows (what stands at the name itself is
    // told by its record, saveFailureReason below).
    {ELOOP, DLG_SAVE_REASON_WAY_TOO_MANY_LINKS},
};

// What a drive says of a name it does not take where the file is made or renamed to: a FAT,
// exFAT or NTFS drive refuses ':', '*', '?', '"', '<', '>' and '|' with EINVAL (or EILSEQ for a
// character its code page lacks). At another step the same errors say nothing of the name.
constexpr SaveFailure NAME_FAILURES[] = {
    {EINVAL, DLG_SAVE_REASON_NAME_NOT_ALLOWED, Names::file},
    {EILSEQ, DLG_SAVE_REASON_NAME_NOT_ALLOWED, Names::file},
};

// What stood at the save's name in place of a file, and the text that says so.
struct NotAFileText {
    platform::NotAFile found;
    int text;
};
constexpr NotAFileText NOT_A_FILE_TEXTS[] = {
    {platform::NotAFile::tooManyLinks, DLG_SAVE_REASON_TOO_MANY_LINKS},
    {platform::NotAFile::linkLoop, DLG_SAVE_REASON_LINK_LOOP},
    {platform::NotAFile::fifo, DLG_SAVE_REASON_FIFO},
    {platform::NotAFile::device, DLG_SAVE_REASON_DEVICE},
    {platform::NotAFile::socket, DLG_SAVE_REASON_SOCKET},
    {platform::NotAFile::folder, DLG_SAVE_REASON_FOLDER},
};

// The box of a failed save: its first line, and below it why, when there is a reason.
void showCannotSave(const std::wstring& reason)
{
    std::wstring text = getDlgMsg(DLG_SAVE_TEST_RESULTS_FAILED);
    if (!reason.empty())
        text += L"\n\n" + reason;
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
}

// The error is the thread's last error right after the failed write.
void showCannotSave(DWORD error)
{
    showCannotSave(saveFailureReason(error));
}

// No protocol to write: none before the first card test, and none while a run builds it anew.
void showNoProtocol()
{
    showCannotSave(getDlgMsg(DLG_SAVE_REASON_NO_PROTOCOL));
}

// The same for the support mail, in words of its own: nothing was saved, the mail was not made.
void showNoProtocolToMail()
{
    MessageBoxW(nullptr, getDlgMsg(DLG_MAIL_REASON_NO_PROTOCOL).c_str(), nullptr, MB_OK);
}

// Why a save the rule refused on its way was not written: the link or folder refused, as the
// holder is shown a path, then why and what to do.
std::wstring refusedSaveReason(const std::string& path, const platform::ReplaceResult& result)
{
    platform::Refusal refusal;
    refusal.path = path;
    refusal.folder = result.refusedAt == path ? std::string() : result.refusedAt;
    refusal.reason = result.refusal;
    return platform::utf8ToWide(platform::shownPath(result.refusedAt)) + L"\n" + refusalReasonText(refusal);
}

// The folder of the save's path: the path up to its last slash ("/" for a file in the root).
std::string folderOfSave(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A save that failed at a link it did not follow: the rename over it was not allowed, as in a
// sticky folder (/tmp) for a link of another user's or of root's, whose target was read.
bool linkKeptTheSave(const platform::ReplaceResult& result)
{
    using platform::RefusalKind;
    const RefusalKind kind = result.linkRefusal.kind;
    return !result.linkAt.empty() && !result.linkTarget.empty() && std::string(result.step) == "rename" &&
           result.error == EPERM &&
           (kind == RefusalKind::symbolicLinkMovedIntoStickyFolder || kind == RefusalKind::symbolicLinkOfUserInStickyFolder);
}

// A file nobody may write (the holder took away every write permission, as Windows' read-only
// attribute does), or one the holder may not write. Replacing it would succeed all the same,
// since a rename needs only the folder's permission.
bool writeProtected(const std::string& path, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

} // namespace

std::wstring saveFailureReason(DWORD error)
{
    if (error == 0)
        return {};
    const int number = platform::errorNumber(error);
    for (const SaveFailure& failure : SAVE_FAILURES)
        if (failure.error == number && (error & PLATFORM_WIN32_ERROR) == 0)
            return getDlgMsg(failure.text);
    UniString text;
    text.format(UniString(getDlgMsg(DLG_SAVE_REASON_OTHER)).getAnsiString().c_str(), number);
    return text.wstr();
}

std::wstring saveFailureReason(const std::string& path, const platform::ReplaceResult& result)
{
    if (platform::refuses(result.refusal))
        return refusedSaveReason(path, result);
    if (linkKeptTheSave(result))
        return linkAtSaveNameText(result.linkAt, result.linkTarget, false);
    // No file at the name (a FIFO, a device, a chain of links it does not follow to its end):
    // where, as the holder is shown a path, and what stands there.
    for (const NotAFileText& notAFile : NOT_A_FILE_TEXTS)
        if (notAFile.found == result.notAFile)
            return platform::utf8ToWide(platform::shownPath(result.notAFileAt)) + L"\n" + getDlgMsg(notAFile.text);
    // More links on the way to the folder than the walk follows: that folder, as the holder chose
    // it, and why, as for every other save the way kept from its folder.
    if (result.notAFile == platform::NotAFile::none && result.error == ELOOP)
        return platform::utf8ToWide(platform::shownPath(folderOfSave(path))) + L"\n" +
               getDlgMsg(DLG_SAVE_REASON_WAY_TOO_MANY_LINKS);
    // A failure the table names a place for: that place, as the holder is shown a path, above
    // the words.
    const auto named = [&](const SaveFailure& failure) {
        const std::string at = failure.names == Names::folder ? folderOfSave(path) : path;
        return platform::utf8ToWide(platform::shownPath(at)) + L"\n" + getDlgMsg(failure.text);
    };
    const std::string step = result.step != nullptr ? result.step : "";
    if (step == "create" || step == "rename")
        for (const SaveFailure& failure : NAME_FAILURES)
            if (failure.error == result.error)
                return named(failure);
    for (const SaveFailure& failure : SAVE_FAILURES)
        if (failure.error == result.error && failure.names != Names::nothing)
            return named(failure);
    return saveFailureReason(static_cast<DWORD>(result.error));
}

void PalvorinMfcGui::setProtocol(const UniString& text)
{
    protocolText = text;
    const bool haveProtocol = !protocolText.isEmpty();
    if (sendButton)
        sendButton->setEnabled(haveProtocol);
    if (saveButton)
        saveButton->setEnabled(haveProtocol);
}

std::optional<std::string> PalvorinMfcGui::protocolBytes() const
{
    if (protocolText.isEmpty())
        return std::nullopt;
    return platform::wideToUtf8(protocolText.wstr());
}

bool supportMailInProgress()
{
    return mailBusy.load();
}

UINT mapiThreadFunc(LPVOID param)
{
    CTX_SCOPE("mapiThreadFunc");
    auto* job = static_cast<SupportMailJob*>(param);
    if (job)
        job->sendSupportMail();
    delete job;
    mailBusy = false;
    return 0;
}

void PalvorinMfcGui::saveProtocol()
{
    CTX_SCOPE("PalvorinMfcGui::saveProtocol");
    if (!protocolBytes()) {
        ctxError(ctx, "no protocol: nothing to save");
        showNoProtocol();
        return;
    }
    DlgFileSave dialog;
    // The question before overwriting is the program's own box below, in the catalog's
    // language, rather than the file dialog's.
    dialog.overwritePrompt = false;
    dialog.initialDirectory = UniString(platform::desktopFolder());
    UniString chosen;
    if (!dialog.doModalSave(UniString(L"(*.txt)|*.txt|"), chosen, UniString(L"txt")) || chosen.wstr().empty())
        return;
    const std::string path = File::nativePath(chosen);
    struct stat st {};
    // Only a file is asked about: whatever else stands there (a folder, a FIFO, a device) the save
    // does not replace, and its box says what it is.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (writeProtected(path, st)) {
            ctxError(ctx, "%s is write-protected: kept", path.c_str());
            showCannotSave(getDlgMsg(DLG_SAVE_REASON_FILE_READ_ONLY));
            return;
        }
        DlgYesNoBox question;
        if (!question.ask(UniString(getDlgMsg(TITLE_OVERWRITE_FILE)), UniString(getDlgMsg(ASK_OVERWRITE_FILE)), true))
            return;
    }
    // The dialog and the question let the GUI run on: a run may have begun meanwhile to build
    // the protocol anew. What is written is what there is now, and nothing when there is none.
    const std::optional<std::string> bytes = protocolBytes();
    if (!bytes) {
        ctxError(ctx, "the protocol went while the holder chose the file: %s kept", path.c_str());
        showNoProtocol();
        return;
    }
    platform::ReplaceResult outcome;
    if (!File::replaceFile(path, protocolRule(0), bytes->data(), bytes->size(), &outcome)) {
        showCannotSave(saveFailureReason(path, outcome));
        return;
    }
    // Saved in place of a link it did not follow: the holder may have meant the file it led to.
    if (!outcome.linkAt.empty()) {
        const std::wstring text = getDlgMsg(DLG_SAVE_TEST_RESULTS_SAVED) + L"\n\n" +
                                 linkAtSaveNameText(outcome.linkAt, outcome.linkTarget, true);
        MessageBoxW(nullptr, text.c_str(), getDlgMsg(DLG_DEFAULT_INFO_TITLE).c_str(), MB_OK | MB_ICONINFORMATION);
    }
}

bool PalvorinMfcGui::writeSupportAttachment()
{
    CTX_SCOPE("PalvorinMfcGui::writeSupportAttachment");
    const std::optional<std::string> bytes = protocolBytes();
    if (!bytes) {
        ctxError(ctx, "no protocol: no attachment written");
        SetLastError(0);
        return false;
    }
    const platform::ProgramFolder folder = platform::temporaryFolder(platform::RefusedContent::mailAttachment);
    if (!folder) {
        ctxError(ctx, "no private temporary folder (%s: %s)", folder.failedAt().c_str(), folder.why().c_str());
        SetLastError(0);  // no reason of the system's to tell
        return false;
    }
    const std::string name = platform::wideToUtf8(getMsgText(CTT_MAIL_ATTACHMENT));
    // The written file stays open here (close-on-exec): the mail's copy is made from it.
    int held = -1;
    const bool written = File::replaceFile(folder, name, protocolRule(0600), [&](int fd) {
        return platform::writeAll(fd, bytes->data(), bytes->size()) && (held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) >= 0;
    });
    std::shared_ptr<const int> file;
    if (held >= 0)
        file.reset(new int(held), [](const int* fd) {
            ::close(*fd);
            delete fd;
        });
    if (!written)
        return false;
    const std::string path = folder.filePath(name);
    platform::noteTemporaryFile(path);
    supportAttachment = SupportAttachment{path, file};
    return true;
}

void PalvorinMfcGui::onSendSupportMail()
{
    CTX_SCOPE("PalvorinMfcGui::onSendSupportMail");
    if (mailBusy.exchange(true))
        return;
    auto job = std::make_unique<SupportMailJob>();
    if (!writeSupportAttachment()) {
        const DWORD error = GetLastError();
        mailBusy = false;
        job.reset();
        if (!protocolBytes())
            showNoProtocolToMail();
        else
            showCannotSave(error);
        return;
    }
    X509Certificate certificate;
    if (!m_testCertificate.isEmpty() && !certificate.parse(m_testCertificate, false))
        certificate.reset();
    job->setCertificate(certificate);
    job->setAttachment(supportAttachment);
    if (!AfxBeginThread(mapiThreadFunc, job.get())) {
        ctxError(ctx, "Starting the mail thread failed");
        mailBusy = false;
        return;
    }
    job.release();  // the thread's now
}
