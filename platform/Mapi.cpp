/*
 * Turns one message struct into the argument list of one command and gives the outcome of that run
 * as the MAPI result. A caller gets a table of entry points from loadMapiLibrary, picks one with
 * mapiProcAddress, and a send then passes through MAPISendMail to sendThroughMailProgram. That
 * checks recipients and copies attachments before the launch, so a bad recipient or file returns
 * with nothing started. The shared state is two atomics, the session counter and the test library;
 * a send looks at neither, so it works without a logon.
 */
#include "platform/Mapi.h"

#include "platform/Launcher.h"
#include "platform/ProgramFolder.h"
#include "platform/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* MAIL_PROGRAM = "xdg-email";

// Not owned: the library set here must outlive its use, as loadMapiLibrary hands out this very
// pointer.
std::atomic<const platform::MapiLibrary*> libraryForTests{nullptr};
std::atomic<LHANDLE> lastSession{0};

// The regular-file test is needed because a folder that may be searched passes X_OK too.
bool isExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Folds ASCII letters only, so the locale has no say. The loop stops at the shorter text and the
// last test wants both at their end: "MAPI32" does not equal "MAPI32.DLL".
bool equalsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// Takes both separators, as names may come in the Windows shape: "C:\docs\a.pdf" gives "a.pdf". A
// path that ends in a separator gives an empty name, which callers must handle.
std::string lastPathElement(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The address xdg-email gets for a recipient: its address without "SMTP:", else its name.
// Empty when there is none or it would read as an option.
std::string recipientAddress(const MapiRecipDesc& recipient)
{
    std::string address = recipient.lpszAddress && *recipient.lpszAddress ? recipient.lpszAddress
                          : recipient.lpszName                            ? recipient.lpszName
                                                                          : "";
    if (address.size() >= 5 && equalsIgnoringCase(address.substr(0, 5), "SMTP:"))
        address.erase(0, 5);
    // Tested after the prefix is gone, so "SMTP:-x" is refused just as "-x" is.
    if (address.empty() || address[0] == '-')
        return {};
    return address;
}

// The descriptor a path "/proc/self/fd/<n>" names: one of the process's own open files; -1 for
// any other path.
int heldDescriptor(const std::string& path)
{
    const std::string prefix = "/proc/self/fd/";
    // Wants one to nine digits: the largest, 999999999, still fits an int, so the sum below cannot
    // overflow.
    if (path.size() <= prefix.size() || path.size() > prefix.size() + 9 || path.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int fd = 0;
    for (size_t i = prefix.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9')
            return -1;
        fd = fd * 10 + (path[i] - '0');
    }
    return fd;
}

// Copies the source's bytes from its start into the open file, through short reads and writes.
bool copyBytes(int source, int target)
{
    char buffer[8192];
    for (off_t at = 0;;) {
        // pread keeps its own offset: the copy starts at byte 0 wherever the descriptor stands,
        // and a held descriptor's position is left as it was for its other users.
        const ssize_t n = ::pread(source, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!platform::writeAll(target, buffer, static_cast<size_t>(n)))
            return false;
        at += n;
    }
}

// Copies an attachment under its display name into the folder of copies handed to another
// program; the copy's path, or the MAPI result that stops the send. A held descriptor is read
// as it is; any other path through the checked open (platform/ProgramFolder.h).
ULONG copyAttachment(const MapiFileDesc& file, std::string& copy)
{
    const std::string source = file.lpszPathName ? file.lpszPathName : "";
    if (source.empty())
        return MAPI_E_ATTACHMENT_NOT_FOUND;
    int fd = heldDescriptor(source);
    // Decides ownership: a descriptor the caller holds must stay open on every way out, one opened
    // here is closed on each.
    const bool held = fd >= 0;
    std::string why;
    if (!held)
        fd = platform::openCheckedFile(source, why, platform::RefusedContent::mailAttachment);
    struct stat st {};
    // Judges the open descriptor, not the path, so what is checked is what gets copied. Pipes,
    // devices and folders are refused, held or not.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0 && !held)
            ::close(fd);
        return MAPI_E_ATTACHMENT_NOT_FOUND;
    }
    // Cutting to the last element keeps the copy inside the folder: "../../a.txt" becomes "a.txt".
    std::string name = lastPathElement(file.lpszFileName ? file.lpszFileName : "");
    // No fallback for a held descriptor, as its path would only give the number, such as "12", for
    // a name.
    if ((name.empty() || name == "." || name == "..") && !held)
        name = lastPathElement(source);
    const platform::ProgramFolder folder = platform::handedOverFolder();
    platform::ReplaceRule rule;
    rule.temporaryName = platform::hiddenTemporaryName;
    rule.mode = [](const struct stat*) -> std::optional<mode_t> { return 0600; };
    // The name is tested again because the fallback may be empty too. The lambda reads fd, so the
    // close comes after this call.
    const bool copied = folder && !name.empty() && name != "." && name != ".." &&
                        folder.replaceFile(name, rule, [fd](int target) { return copyBytes(fd, target); });
    if (!held)
        ::close(fd);
    if (!copied)
        return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    // Not one of the process's temporary files: the mail program may read it after the program
    // has ended, and a later start removes it.
    copy = folder.filePath(name);
    return SUCCESS_SUCCESS;
}

ULONG sendThroughMailProgram(const MapiMessage& message)
{
    std::vector<std::string> arguments{"--utf8"};
    // Kept apart because these addresses go last, behind all options: To a, Cc b, To c gives "--cc
    // b", then "a c".
    std::vector<std::string> to;
    for (ULONG i = 0; i < message.nRecipCount; ++i) {
        // A null array counts as an error only when the count says there are entries; with a count
        // of zero the loop never looks at it.
        if (!message.lpRecips)
            return MAPI_E_INVALID_RECIPS;
        const MapiRecipDesc& recipient = message.lpRecips[i];
        const std::string address = recipientAddress(recipient);
        if (address.empty())
            return MAPI_E_INVALID_RECIPS;
        switch (recipient.ulRecipClass) {
        case MAPI_TO: to.push_back(address); break;
        case MAPI_CC: arguments.insert(arguments.end(), {"--cc", address}); break;
        case MAPI_BCC: arguments.insert(arguments.end(), {"--bcc", address}); break;
        default: return MAPI_E_BAD_RECIPTYPE;
        }
    }
    if (message.lpszSubject && *message.lpszSubject)
        arguments.insert(arguments.end(), {"--subject", message.lpszSubject});
    if (message.lpszNoteText && *message.lpszNoteText)
        arguments.insert(arguments.end(), {"--body", message.lpszNoteText});
    for (ULONG i = 0; i < message.nFileCount; ++i) {
        if (!message.lpFiles)
            return MAPI_E_ATTACHMENT_NOT_FOUND;
        std::string copy;
        if (const ULONG rc = copyAttachment(message.lpFiles[i], copy); rc != SUCCESS_SUCCESS)
            return rc;
        arguments.insert(arguments.end(), {"--attach", copy});
    }
    arguments.insert(arguments.end(), to.begin(), to.end());

    const platform::LaunchResult launched = platform::launchProgram(MAIL_PROGRAM, arguments);
    if (!launched.started)
        return MAPI_E_FAILURE;
    // The mail program may show its compose window before it ends, as MAPI_DIALOG does.
    return platform::waitForLaunched(launched.pid, INT_MAX) == 0 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

// Static, so the pointer loadMapiLibrary returns stays valid while the program runs.
const platform::MapiLibrary standIn{&MAPILogon, &MAPISendMail, &MAPILogoff};

} // namespace

ULONG MAPILogon(ULONG_PTR, LPSTR, LPSTR, FLAGS, ULONG, LPLHANDLE session)
{
    if (!session)
        return MAPI_E_FAILURE;
    *session = ++lastSession;
    return SUCCESS_SUCCESS;
}

ULONG MAPISendMail(LHANDLE, ULONG_PTR, lpMapiMessage message, FLAGS, ULONG)
{
    if (!message)
        return MAPI_E_FAILURE;
    return sendThroughMailProgram(*message);
}

ULONG MAPILogoff(LHANDLE, ULONG_PTR, FLAGS, ULONG)
{
    return SUCCESS_SUCCESS;
}

namespace platform {

std::string mailProgram()
{
    std::string program = MAIL_PROGRAM;
    if (const char* replacement = std::getenv(launchOverrideVariable(MAIL_PROGRAM).c_str()); replacement && *replacement)
        program = replacement;
    // A name with a slash is taken as a path and never looked up in PATH.
    if (program.find('/') != std::string::npos)
        return isExecutableFile(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    const std::string directories = path ? path : "";
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, 14 and the loop ends. An empty PATH
    // gets one pass, over an empty entry that is skipped.
    for (size_t start = 0; start <= directories.size();) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        const std::string directory = directories.substr(start, end - start);
        // Empty and relative entries are passed over, so the result does not hang on the current
        // folder.
        if (!directory.empty() && directory[0] == '/' && isExecutableFile(directory + "/" + program))
            return directory + "/" + program;
        start = end + 1;
    }
    return {};
}

const MapiLibrary* loadMapiLibrary(const std::string& name)
{
    if (!equalsIgnoringCase(name, "MAPI32.DLL"))
        return nullptr;
    // Asked before mailProgram, so a test library loads on a machine without a mail program.
    if (const MapiLibrary* scripted = libraryForTests.load())
        return scripted;
    return mailProgram().empty() ? nullptr : &standIn;
}

FARPROC mapiProcAddress(const MapiLibrary* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    const std::string wanted = name;
    // Exact case here, unlike the library's name. The caller must cast the pointer back to its
    // real type before calling it.
    if (wanted == "MAPILogon")
        return reinterpret_cast<FARPROC>(library->logon);
    if (wanted == "MAPISendMail")
        return reinterpret_cast<FARPROC>(library->sendMail);
    if (wanted == "MAPILogoff")
        return reinterpret_cast<FARPROC>(library->logoff);
    return nullptr;
}

void setMapiLibraryForTests(const MapiLibrary* library)
{
    libraryForTests = library;
}

} // namespace platform
